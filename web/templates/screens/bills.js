// Bills & Invoices: the till, the list of bills, one bill, customers, and for
// the owner the dues and returns. The second part of the route picks the tab.
import { html, useState, useMemo } from '../lib/html.js';
import { get } from '../api.js';
import { num, isDue } from '../lib/format.js';
import { useShop, useLoad, Loading, Tabs, TextInput, Check, Money } from '../components/ui.js';
import { Till } from './till.js';
import { Bill } from './bill.js';
import { Customers } from './customers.js';
import { Dues } from './dues.js';
import { Returns } from './returns.js';

export function Bills({ rest }) {
  const shop = useShop();
  const tabs = [['new', 'New bill'], ['list', 'Bills'], ['customers', 'Customers']];
  if (shop.isOwner) tabs.push(['dues', 'Dues'], ['returns', 'Returns']);
  const sub = rest[0] || 'new';
  const billId = /^\d+$/.test(sub) ? sub : null;
  const current = billId ? 'list' : (tabs.find((t) => t[0] === sub) || tabs[0])[0];
  return html`<div class="bills">
    <div class="screen-head">
      <h1>Bills & Invoices</h1>
      <${Tabs} tabs=${tabs} current=${current} onPick=${(k) => shop.go('bills/' + k)} label="Bills sections" />
    </div>
    ${billId ? html`<${Bill} id=${billId} key=${billId} />`
      : current === 'new' ? html`<${Till} addCode=${rest[1] || ''} key=${rest[1] || 'till'} />`
      : current === 'list' ? html`<${BillList} />`
      : current === 'customers' ? html`<${Customers} />`
      : current === 'dues' ? html`<${Dues} />`
      : html`<${Returns} />`}
  </div>`;
}

function BillList() {
  const shop = useShop();
  const bills = useLoad(() => get('/api/sales'), []);
  const [f, setF] = useState({ q: '', from: '', to: '', due: false });
  const set = (k, v) => setF((o) => ({ ...o, [k]: v }));
  return html`<div>
    <div class="filters">
      <${TextInput} label="Search" type="search" value=${f.q} onValue=${(v) => set('q', v)} placeholder="bill no., customer, phone, IMEI" />
      <${TextInput} label="From" type="date" value=${f.from} onValue=${(v) => set('from', v)} />
      <${TextInput} label="To" type="date" value=${f.to} onValue=${(v) => set('to', v)} />
      <div class="filter-actions"><${Check} label="Only with money due" checked=${f.due} onValue=${(v) => set('due', v)} /></div>
    </div>
    <${Loading} state=${bills}>${(rows) => html`<${BillTable} rows=${filterBills(rows || [], f)} isOwner=${shop.isOwner} />`}<//>
  </div>`;
}

function filterBills(rows, f) {
  const q = f.q.trim().toLowerCase();
  return rows.filter((b) => {
    if (f.from && b.date.slice(0, 10) < f.from) return false;
    if (f.to && b.date.slice(0, 10) > f.to) return false;
    if (f.due && !isDue(b.balance)) return false;
    if (!q) return true;
    const hay = [b.invoice_no, b.customer_name, b.customer_phone, ...(b.items || []).flatMap((i) => [i.imei1, i.brand, i.model])].join(' ').toLowerCase();
    return hay.includes(q);
  });
}

function BillTable({ rows, isOwner }) {
  const [limit, setLimit] = useState(200);
  const totals = useMemo(() => rows.reduce((t, b) => ({ total: t.total + num(b.total), paid: t.paid + num(b.paid), due: t.due + Math.max(num(b.balance), 0) }), { total: 0, paid: 0, due: 0 }), [rows]);
  if (!rows.length) return html`<p class="empty">No bills match.</p>`;
  return html`<div>
    <p class="muted count">${rows.length} bill(s) · total <${Money} value=${totals.total} /> · paid <${Money} value=${totals.paid} /> · due <${Money} value=${totals.due} /></p>
    <div class="table-wrap"><table class="table">
      <thead><tr><th>Bill</th><th>Date</th><th>Customer</th><th>Items</th><th>Payment</th><th>By</th>
        <th class="num">Total</th><th class="num">Paid</th><th class="num">Due</th>${isOwner ? html`<th class="num">Profit</th>` : null}</tr></thead>
      <tbody>${rows.slice(0, limit).map((b) => html`<tr key=${b.id}>
        <td><a href=${'#/bills/' + b.id}>${b.invoice_no}</a></td>
        <td class="nowrap">${b.date}</td>
        <td>${b.customer_name || 'Walk-in'}${b.customer_phone ? html`<br /><small class="muted">${b.customer_phone}</small>` : null}</td>
        <td>${(b.items || []).map((i) => `${i.brand} ${i.model}`.trim()).join(', ')}</td>
        <td>${b.payment_method}</td>
        <td>${b.sold_by}</td>
        <td class="num"><${Money} value=${b.total} /></td>
        <td class="num"><${Money} value=${b.paid} /></td>
        <td class=${'num' + (isDue(b.balance) ? ' warn-text' : '')}><${Money} value=${b.balance} /></td>
        ${isOwner ? html`<td class="num"><${Money} value=${b.profit} /></td>` : null}
      </tr>`)}</tbody>
    </table></div>
    ${rows.length > limit ? html`<button type="button" onClick=${() => setLimit(limit + 200)}>Show more</button>` : null}
  </div>`;
}
