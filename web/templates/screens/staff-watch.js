// Keeping an eye on the staff: the sellers' scoreboard and the audit trail,
// filtered by action, user, days and text.
import { html, useState } from '../lib/html.js';
import { get, query } from '../api.js';
import { useLoad, Loading, TextInput, Select, Money } from '../components/ui.js';

// Action families offered as suggestions; any action typed is sent as it is.
const ACTIONS = ['sale', 'due.collect', 'customer', 'phone', 'qc', 'purchase', 'shipment', 'supplier',
  'expense', 'drawer', 'capital', 'closing', 'user', 'settings', 'fx'];
const LIMITS = ['50', '200', '500'];

export function StaffWatch() {
  const board = useLoad(() => get('/api/scoreboard'), []);
  return html`<div class="staff-watch">
    <h2>Scoreboard</h2>
    <${Loading} state=${board}>${(rows) => rows.length ? html`<div class="table-wrap"><table class="table">
      <thead><tr><th>Seller</th><th class="num">Bills</th><th class="num">Sold</th><th class="num">Discounts</th>
        <th class="num">Still owed</th><th class="num">Repairs opened</th><th class="num">Repairs delivered</th></tr></thead>
      <tbody>${rows.map((s) => html`<tr key=${s.who}>
        <td>${s.who}</td><td class="num">${s.n}</td><td class="num"><${Money} value=${s.t} /></td>
        <td class="num"><${Money} value=${s.disc} /></td><td class="num"><${Money} value=${s.dues} /></td>
        <td class="num">${s.repairs_opened}</td><td class="num">${s.repairs_done}</td>
      </tr>`)}</tbody>
    </table></div>` : html`<p class="empty">No bills yet.</p>`}<//>
    <h2>Audit trail</h2>
    <${Audit} />
  </div>`;
}

function Audit() {
  const empty = { action: '', user: '', from: '', to: '', q: '', limit: '200' };
  const [f, setF] = useState(empty);
  const [applied, setApplied] = useState(empty);
  const trail = useLoad(() => get('/api/audit' + query(applied)), [applied]);
  const users = useLoad(() => get('/api/users'), []);
  const set = (k, v) => setF((o) => ({ ...o, [k]: v }));
  return html`<div>
    <form class="filters" onSubmit=${(e) => { e.preventDefault(); setApplied({ ...f }); }}>
      <${TextInput} label="Action" value=${f.action} onValue=${(v) => set('action', v)} list="audit-actions" placeholder="sale, drawer…" />
      <datalist id="audit-actions">${ACTIONS.map((a) => html`<option value=${a} />`)}</datalist>
      <${TextInput} label="User" value=${f.user} onValue=${(v) => set('user', v)} autocomplete="off" list="audit-users" />
      <datalist id="audit-users">${(users.data || []).map((u) => html`<option value=${u.username} />`)}</datalist>
      <${TextInput} label="From" type="date" value=${f.from} onValue=${(v) => set('from', v)} />
      <${TextInput} label="To" type="date" value=${f.to} onValue=${(v) => set('to', v)} />
      <${TextInput} label="Detail contains" type="search" value=${f.q} onValue=${(v) => set('q', v)} />
      <${Select} label="Show at most" value=${f.limit} onValue=${(v) => set('limit', v)} options=${LIMITS} />
      <div class="filter-actions"><button type="submit">Show</button>
        <button type="button" onClick=${() => { setF(empty); setApplied(empty); }}>Clear</button></div>
    </form>
    <${Loading} state=${trail}>${(rows) => rows.length ? html`<div>
      <p class="muted count">${rows.length} entr${rows.length === 1 ? 'y' : 'ies'}, newest first${String(rows.length) === applied.limit ? '; there may be older ones' : ''}.</p>
      <div class="table-wrap"><table class="table">
        <thead><tr><th>When</th><th>User</th><th>Action</th><th>Detail</th></tr></thead>
        <tbody>${rows.map((a) => html`<tr key=${a.id}><td>${a.created_at}</td><td>${a.username || '—'}</td><td><code>${a.action}</code></td><td class="detail">${a.detail}</td></tr>`)}</tbody>
      </table></div>
    </div>` : html`<p class="empty">No entries match.</p>`}<//>
  </div>`;
}
