// Returns: scan a sold phone to take it back with a refund, and the list of returns.
import { html, useState } from '../lib/html.js';
import { get, lookupPath } from '../api.js';
import { phoneName } from '../lib/format.js';
import { useLoad, Loading, ScanBox, Money } from '../components/ui.js';
import { ReturnForm } from './bill.js';

export function Returns() {
  const list = useLoad(() => get('/api/returns'), []);
  const [phone, setPhone] = useState(null);
  const scan = async (code) => {
    const p = await get(lookupPath(code));
    if (p.status !== 'Sold') throw new Error(`Only Sold phones can be returned (this one is '${p.status}').`);
    // The refund offered is what the customer paid for it on its bill.
    const bill = p.sale ? await get(`/api/sales/${p.sale.id}`) : null;
    const item = bill && bill.items.find((i) => i.phone_id === p.id);
    setPhone({ ...p, refund: item ? item.paid_for : '' });
    return `${p.code} ${phoneName(p)} — sold on ${p.sale ? p.sale.invoice_no : 'no bill'}.`;
  };
  return html`<div class="returns">
    <section class="panel">
      <h3>Take a phone back</h3>
      <${ScanBox} id="return-scan" onScan=${scan} label="Scan the phone being returned" />
      ${phone ? html`<${ReturnForm} key=${phone.id} phoneId=${phone.id} suggested=${phone.refund} onSaved=${() => { setPhone(null); list.reload(); }} />` : null}
    </section>
    <${Loading} state=${list}>${(rows) => rows && rows.length ? html`<div class="table-wrap"><table class="table">
      <thead><tr><th>Date</th><th>Phone</th><th>Bill</th><th>Reason</th><th>Now</th><th class="num">Refund</th></tr></thead>
      <tbody>${rows.map((r) => html`<tr key=${r.id}>
        <td>${r.date}</td><td>${r.code || '—'} ${r.brand || ''} ${r.model || ''}</td>
        <td>${r.sale_id ? html`<a href=${'#/bills/' + r.sale_id}>${r.invoice_no || r.sale_id}</a>` : '—'}</td>
        <td>${r.reason}${r.notes ? html`<br /><small class="muted">${r.notes}</small>` : null}</td>
        <td>${r.condition_after}</td><td class="num"><${Money} value=${r.refund_amount} /></td>
      </tr>`)}</tbody></table></div>` : html`<p class="empty">No returns yet.</p>`}<//>
  </div>`;
}
