// Dues: every bill with money still owing, oldest first, with collection.
// The total covers every bill owing; the table shows them a hundred at a time,
// since laying out hundreds of rows at once held the screen up for a second.
import { html, useState } from '../lib/html.js';
import { get } from '../api.js';
import { num } from '../lib/format.js';
import { useLoad, Loading, Money } from '../components/ui.js';
import { CollectForm } from './bill.js';
import { SendButton } from '../components/send.js';

const SHOWN = 100; // rows shown before "Show more"

export function Dues() {
  const dues = useLoad(() => get('/api/dues'), []);
  const [open, setOpen] = useState(null);
  const [shown, setShown] = useState(SHOWN);
  return html`<${Loading} state=${dues}>${(rows) => {
    if (!rows || !rows.length) return html`<p class="empty">Nothing is owed. Every bill is paid.</p>`;
    const total = rows.reduce((t, r) => t + num(r.due), 0);
    return html`<div>
      <p class="muted count">${rows.length} bill(s) owe <${Money} value=${total} /> in all.</p>
      <div class="table-wrap"><table class="table">
        <thead><tr><th>Bill</th><th>Date</th><th>Customer</th><th>By</th><th class="num">Total</th><th class="num">Paid</th><th class="num">Due</th><th></th></tr></thead>
        <tbody>${rows.slice(0, shown).map((r) => html`<tr key=${r.id}>
          <td><a href=${'#/bills/' + r.id}>${r.invoice_no}</a></td><td>${r.date}</td>
          <td>${r.customer_name || 'Walk-in'}${r.customer_phone ? html`<br /><small>${r.customer_phone}</small>` : null}</td>
          <td>${r.sold_by}</td>
          <td class="num"><${Money} value=${r.total} /></td><td class="num"><${Money} value=${r.paid} /></td>
          <td class="num warn-text"><${Money} value=${r.due} /></td>
          <td><button type="button" onClick=${() => setOpen(open === r.id ? null : r.id)} aria-expanded=${open === r.id}>Collect</button>
            <${SendButton} kind="due" id=${r.id} label="Remind…" title=${`Remind ${r.customer_name || 'the customer'} of ${r.invoice_no}`} /></td>
        </tr>`)}</tbody>
      </table></div>
      ${rows.length > shown ? html`<button type="button" onClick=${() => setShown(shown + SHOWN)}>Show more bills (${rows.length - shown} left)</button>` : null}
      ${open ? html`<section class="panel"><h3>Collect on ${rows.find((r) => r.id === open)?.invoice_no}</h3>
        <${CollectForm} key=${open} saleId=${open} due=${rows.find((r) => r.id === open)?.due} onSaved=${() => { setOpen(null); dues.reload(); }} /></section>` : null}
    </div>`;
  }}<//>`;
}
