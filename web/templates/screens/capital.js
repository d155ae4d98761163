// Capital: money put into the shop (own funds, a loan, a partner's) and where
// it sits, loans paid back from the drawer or the bank, and how stock was
// paid for.
import { html, useState } from '../lib/html.js';
import { get, post, del } from '../api.js';
import { num, isDue, today } from '../lib/format.js';
import { useLoad, Loading, TextInput, Select, Field, Form, Money, Dialog, ActionButton } from '../components/ui.js';
import { useOpener } from './cash-books.js';

const SOURCES = ['Own funds', 'Loan', 'Partner'];
const ACCOUNTS = [['Drawer', 'Drawer (cash in the till)'], ['Bank', 'Bank'], ['Outside', 'Outside (held elsewhere)']];

export function Capital() {
  const cap = useLoad(() => get('/api/capital'), []);
  const repay = useOpener();
  const [said, setSaid] = useState('');
  return html`<div class="capital">
    <${PutIn} onSaved=${cap.reload} />
    <${Loading} state=${cap}>${(d) => html`<div>
      <h2>Capital put in</h2>
      ${said ? html`<p class="status ok" role="status">${said}</p>` : null}
      ${d.capital.length ? html`<div class="table-wrap"><table class="table">
        <thead><tr><th>Date</th><th>Source</th><th>Person</th><th>Into</th><th class="num">Amount</th><th class="num">Repaid</th>
          <th class="num">Remaining</th><th>Notes</th><th>By</th><th></th></tr></thead>
        <tbody>${d.capital.map((c) => html`<tr key=${c.id}>
          <td>${c.date}</td><td>${c.source}</td><td>${c.person}</td><td>${c.account}</td>
          <td class="num"><${Money} value=${c.amount} /></td>
          <td class="num">${c.source === 'Loan' ? html`<${Money} value=${c.repaid} />` : '—'}</td>
          <td class=${'num' + (c.source === 'Loan' && isDue(c.remaining) ? ' warn-text' : '')}>${c.source === 'Loan' ? html`<${Money} value=${c.remaining} />` : '—'}</td>
          <td>${c.notes}</td><td>${c.by}</td>
          <td><span class="row-actions">
            ${c.source === 'Loan' && isDue(c.remaining) ? html`<button type="button" onClick=${() => repay.show(c)}>Repay</button>` : null}
            <${ActionButton} label="Delete" kind="ghost" busyText="Deleting…"
              confirm=${`Delete ${c.source} ${num(c.amount).toFixed(2)} of ${c.date}${c.person ? ` (${c.person})` : ''}? Its repayments and the drawer rows of both go with it.`}
              onRun=${async () => { await del(`/api/capital/${c.id}`); cap.reload(); return 'Deleted.'; }} />
          </span></td>
        </tr>`)}</tbody>
      </table></div>` : html`<p class="empty">No capital recorded yet.</p>`}
      <${Repayments} rows=${d.repayments} capital=${d.capital} onChanged=${cap.reload} />
      <details><summary>Stock payments (the newest ${d.payments.length})</summary>
        ${d.payments.length ? html`<div class="table-wrap"><table class="table">
          <thead><tr><th>Date</th><th>For</th><th>Kind</th><th>Paid from</th><th>Person</th><th class="num">Amount</th></tr></thead>
          <tbody>${d.payments.map((p) => html`<tr key=${p.id}><td>${p.date}</td><td>${p.ref}</td><td>${p.kind}</td><td>${p.source}</td><td>${p.person}</td>
            <td class="num"><${Money} value=${p.amount} /></td></tr>`)}</tbody>
        </table></div>` : html`<p class="empty">No stock payments yet.</p>`}
      </details>
    </div>`}<//>
    ${repay.open ? html`<${RepayDialog} loan=${repay.open} onClose=${repay.close} onSaved=${(text) => { setSaid(text); cap.reload(); }} />` : null}
  </div>`;
}

function Repayments({ rows, capital, onChanged }) {
  const loan = (id) => capital.find((c) => c.id === id);
  return html`<h2>Loan repayments</h2>
    ${rows.length ? html`<div class="table-wrap"><table class="table">
      <thead><tr><th>Date</th><th>Loan</th><th>Paid from</th><th class="num">Amount</th><th>Notes</th><th></th></tr></thead>
      <tbody>${rows.map((r) => {
        const l = loan(r.capital_id);
        return html`<tr key=${r.id}>
          <td>${r.date}</td>
          <td>${r.person || 'Loan'}${l ? html` <small class="muted">of ${l.date}</small>` : null}</td>
          <td>${r.account}</td><td class="num"><${Money} value=${r.amount} /></td><td>${r.notes}</td>
          <td><${ActionButton} label="Undo" kind="ghost" busyText="Undoing…"
            confirm=${`Undo the repayment of ${num(r.amount).toFixed(2)} of ${r.date}? The loan is owed that much again.`}
            onRun=${async () => { await del(`/api/capital/repay/${r.id}`); onChanged(); return 'Repayment undone.'; }} /></td>
        </tr>`;
      })}</tbody>
    </table></div>` : html`<p class="empty">No loan repaid yet.</p>`}`;
}

function PutIn({ onSaved }) {
  const empty = { source: 'Own funds', account: 'Drawer', amount: '', date: today(), person: '', notes: '' };
  const [f, setF] = useState(empty);
  const set = (k, v) => setF((o) => ({ ...o, [k]: v }));
  const save = async () => {
    await post('/api/capital', f);
    setF({ ...empty, date: f.date });
    onSaved();
    return `${f.source} put into ${f.account === 'Outside' ? 'outside funds' : f.account}.`;
  };
  return html`<section class="panel"><h3>Put capital in</h3>
    <${Form} onSubmit=${save} submitLabel="Put in" id="capital-form">
      <div class="grid">
        <${Select} label="Source" value=${f.source} onValue=${(v) => set('source', v)} options=${SOURCES} />
        <${Select} label="Into" value=${f.account} onValue=${(v) => set('account', v)} options=${ACCOUNTS} />
        <${TextInput} label="Amount" value=${f.amount} onValue=${(v) => set('amount', v)} inputmode="decimal" autocomplete="off" />
        <${TextInput} label="Date" type="date" value=${f.date} onValue=${(v) => set('date', v)} />
        <${TextInput} label=${f.source === 'Loan' ? 'Lender' : f.source === 'Partner' ? 'Partner' : 'Person (optional)'} value=${f.person} onValue=${(v) => set('person', v)} />
        <${Field} label="Notes" wide=${true}><input value=${f.notes} onInput=${(e) => set('notes', e.currentTarget.value)} /><//>
      </div>
    <//>
  </section>`;
}

function RepayDialog({ loan, onClose, onSaved }) {
  const [f, setF] = useState({ amount: String(loan.remaining), account: 'Drawer', date: today(), notes: '' });
  const set = (k, v) => setF((o) => ({ ...o, [k]: v }));
  const save = async () => {
    const r = await post(`/api/capital/${loan.id}/repay`, f);
    onSaved(`Repaid ${num(f.amount).toFixed(2)} from ${f.account}${loan.person ? ` to ${loan.person}` : ''}; ${num(r.remaining).toFixed(2)} still owed.`);
    onClose();
  };
  return html`<${Dialog} title=${`Repay the loan${loan.person ? ' from ' + loan.person : ''}`} onClose=${onClose}>
    <p>Lent <${Money} value=${loan.amount} /> on ${loan.date}; <strong><${Money} value=${loan.remaining} /></strong> still owed.</p>
    <${Form} onSubmit=${save} submitLabel="Repay" id="repay-form">
      <div class="grid">
        <${TextInput} label="Amount" value=${f.amount} onValue=${(v) => set('amount', v)} inputmode="decimal" autocomplete="off" autofocus />
        <${Select} label="Paid from" value=${f.account} onValue=${(v) => set('account', v)} options=${['Drawer', 'Bank']} />
        <${TextInput} label="Date" type="date" value=${f.date} onValue=${(v) => set('date', v)} />
        <${Field} label="Notes" wide=${true}><input value=${f.notes} onInput=${(e) => set('notes', e.currentTarget.value)} /><//>
      </div>
    <//>
  <//>`;
}
