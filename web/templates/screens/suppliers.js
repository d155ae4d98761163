// The supplier book: every supplier with what the shop bought from them
// (worked out by the program from the stock, the purchase bills and the
// shipments), one supplier's page with its stock-in history, and adding,
// editing and deleting a supplier.
import { html, useState } from '../lib/html.js';
import { get, post, put, del } from '../api.js';
import { useShop, useLoad, Loading, Form, TextInput, Field, ActionButton, Money, Dialog } from '../components/ui.js';

// The dialogs of this screen hand the focus back here when they close.
export const focusLater = (id) => setTimeout(() => { const el = document.getElementById(id); if (el) el.focus(); }, 0);

const whole = (n) => Number(n || 0).toLocaleString('en-US');
const FIELDS = [['name', 'Name'], ['phone', 'Phone'], ['email', 'Email'], ['address', 'Address'], ['trn', 'TRN (tax number)']];

// Adds a supplier, or edits `supplier` when one is given; `onSaved` gets the
// supplier as saved.
export function SupplierForm({ supplier, onSaved }) {
  const [f, setF] = useState(() => Object.fromEntries([...FIELDS, ['notes']].map(([k]) => [k, (supplier && supplier[k]) || ''])));
  const set = (k, v) => setF((o) => ({ ...o, [k]: v }));
  const save = async () => {
    if (supplier) {
      await put(`/api/suppliers/${supplier.id}`, f);
      onSaved({ ...supplier, ...f });
      return 'Saved.';
    }
    const row = await post('/api/suppliers', f);
    onSaved(row);
    return `Added ${row.name}.`;
  };
  return html`<${Form} onSubmit=${save} submitLabel=${supplier ? 'Save changes' : 'Add supplier'} id="supplier-form">
    <div class="grid">
      ${FIELDS.map(([k, label]) => html`<${TextInput} label=${label} value=${f[k]} onValue=${(v) => set(k, v)}
        autofocus=${k === 'name'} type=${k === 'email' ? 'email' : 'text'} inputmode=${k === 'phone' ? 'tel' : undefined} />`)}
      <${Field} label="Notes" wide=${true}>
        <textarea rows="2" value=${f.notes} onInput=${(e) => set('notes', e.currentTarget.value)}></textarea>
      <//>
    </div>
  <//>`;
}

export function SupplierList({ shop }) {
  const list = useLoad(() => get('/api/suppliers'), []);
  const [q, setQ] = useState('');
  const [adding, setAdding] = useState(false);
  const close = () => { setAdding(false); focusLater('add-supplier'); };
  const wanted = q.trim().toLowerCase();
  return html`<div>
    <div class="toolbar">
      <button type="button" class="primary" id="add-supplier" onClick=${() => setAdding(true)}>Add supplier</button>
      <label class="inline-search"><span class="sr-only">Find a supplier</span>
        <input type="search" value=${q} onInput=${(e) => setQ(e.currentTarget.value)} placeholder="Find a supplier" aria-label="Find a supplier" /></label>
    </div>
    <${Loading} state=${list}>${(rows) => {
      const shown = (rows || []).filter((s) => !wanted || [s.name, s.phone, s.email].some((x) => (x || '').toLowerCase().includes(wanted)));
      if (!shown.length) return html`<p class="empty">${rows && rows.length ? 'No supplier matches.' : 'No suppliers yet. Add one, or enter stock with a supplier name and it joins the book.'}</p>`;
      return html`<div class="table-wrap"><table class="table suppliers">
        <thead><tr><th>Name</th><th>Phone</th><th class="num">Units</th><th class="num">In stock</th><th class="num">Purchased</th>
          <th class="num">Avg unit</th><th class="num">Bills</th><th class="num">Shipments</th><th>Last purchase</th></tr></thead>
        <tbody>${shown.map((s) => html`<tr key=${s.id}>
          <td><a href=${'#/purchasing/suppliers/' + s.id}>${s.name}</a></td>
          <td>${s.phone || '—'}</td>
          <td class="num">${whole(s.units)}</td>
          <td class="num">${whole(s.in_stock)}</td>
          <td class="num"><${Money} value=${s.purchased} /></td>
          <td class="num"><${Money} value=${s.avg_unit} /></td>
          <td class="num">${whole(s.bills)}</td>
          <td class="num">${whole(s.shipments)}</td>
          <td class="nowrap">${s.last_purchase || '—'}</td>
        </tr>`)}</tbody>
      </table></div>`;
    }}<//>
    ${adding ? html`<${Dialog} title="Add a supplier" onClose=${close}>
      <${SupplierForm} onSaved=${(row) => { list.reload(); setAdding(false); shop.go('purchasing/suppliers/' + row.id); }} />
    <//>` : null}
  </div>`;
}

// One supplier: the book has no single-supplier answer, so the page reads
// its row (with its figures) from the book.
export function SupplierPage({ id, shop }) {
  const book = useLoad(() => get('/api/suppliers'), [id]);
  const history = useLoad(() => get(`/api/suppliers/${id}/stock-ins`), [id]);
  const [editing, setEditing] = useState(false);
  const close = () => { setEditing(false); focusLater('edit-supplier'); };
  return html`<${Loading} state=${book}>${(rows) => {
    const s = (rows || []).find((r) => String(r.id) === String(id));
    if (!s) return html`<p class="status error" role="alert">Supplier not found.</p>`;
    return html`<div class="supplier-page">
      <p><a href="#/purchasing/suppliers">← All suppliers</a></p>
      <div class="bill-head">
        <div>
          <h2 class="invoice-no">${s.name}</h2>
          <dl class="facts">
            ${FIELDS.slice(1).map(([k, label]) => (s[k] ? html`<dt>${label}</dt><dd>${s[k]}</dd>` : null))}
            ${s.notes ? html`<dt>Notes</dt><dd class="pre">${s.notes}</dd>` : null}
            <dt>In the book since</dt><dd>${s.created_at || '—'}</dd>
          </dl>
        </div>
        <div class="toolbar">
          <a class="button primary" href=${'#/purchasing/bills/new/' + s.id}>Enter a purchase bill</a>
          <button type="button" id="edit-supplier" onClick=${() => setEditing(true)}>Edit</button>
          <${ActionButton} label="Delete" kind="danger" busyText="Deleting…" confirm=${`Delete ${s.name} from the supplier book?`}
            onRun=${async () => { await del(`/api/suppliers/${s.id}`); shop.go('purchasing/suppliers'); return 'Deleted.'; }} />
        </div>
      </div>
      <dl class="report-totals">
        <div><dt>Units</dt><dd>${whole(s.units)}</dd></div>
        <div><dt>In stock</dt><dd>${whole(s.in_stock)}</dd></div>
        <div><dt>Purchased</dt><dd><${Money} value=${s.purchased} /></dd></div>
        <div><dt>Avg unit</dt><dd><${Money} value=${s.avg_unit} /></dd></div>
        <div><dt>Bills</dt><dd>${whole(s.bills)}</dd></div>
        <div><dt>Shipments</dt><dd>${whole(s.shipments)}</dd></div>
        <div><dt>Last purchase</dt><dd>${s.last_purchase || '—'}</dd></div>
      </dl>
      <h3>Stock in</h3>
      <${Loading} state=${history}>${(h) => html`<${StockIns} h=${h} />`}<//>
      ${editing ? html`<${Dialog} title=${`Edit ${s.name}`} onClose=${close}>
        <${SupplierForm} supplier=${s} onSaved=${() => { book.reload(); history.reload(); close(); }} />
      <//>` : null}
    </div>`;
  }}<//>`;
}

const KINDS = { bill: 'Purchase bill', shipment: 'Shipment', stock: 'Added to stock' };

function StockIns({ h }) {
  if (!h.entries.length) return html`<p class="empty">Nothing has come in from this supplier yet.</p>`;
  return html`<div>
    <p class="muted count">${whole(h.units)} unit(s) in all, <${Money} value=${h.amount} />${h.entries.length >= 20 ? ' · the latest 20 entries below' : ''}</p>
    <div class="table-wrap"><table class="table stock-ins">
      <thead><tr><th>Date</th><th>How</th><th>Reference</th><th class="num">Units</th><th class="num">Amount</th><th>Status</th></tr></thead>
      <tbody>${h.entries.map((e, n) => html`<tr key=${n}>
        <td class="nowrap">${e.date || '—'}</td>
        <td>${KINDS[e.kind] || e.kind}</td>
        <td>${e.ref}</td>
        <td class="num">${whole(e.units)}</td>
        <td class="num"><${Money} value=${e.total} /></td>
        <td>${e.status}</td>
      </tr>`)}</tbody>
    </table></div>
  </div>`;
}
