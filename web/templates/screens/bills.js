// Bills & Invoices: the till, the list of bills, one bill, customers, and for
// the owner the dues and returns. The second part of the route picks the tab.
import { html, useState, useEffect } from '../lib/html.js';
import { get, query } from '../api.js';
import { isDue } from '../lib/format.js';
import { useShop, useLoad, Loading, Tabs, TextInput, Check, Money, Pager } from '../components/ui.js';
import { Till } from './till.js';
import { Bill } from './bill.js';
import { Customers } from './customers.js';
import { Dues } from './dues.js';
import { Returns } from './returns.js';
import { WarrantyLookup } from './warranty.js';

export function Bills({ rest }) {
  const shop = useShop();
  const tabs = [['new', 'New bill'], ['list', 'Bills'], ['customers', 'Customers'], ['warranty', 'Warranty']];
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
      : current === 'warranty' ? html`<${WarrantyLookup} />`
      : html`<${Returns} />`}
  </div>`;
}

// The list asks the program for one page of the matching bills at a time;
// the count and the sums cover every match, not just the page.
const PAGE = 100;

function BillList() {
  const shop = useShop();
  const [f, setF] = useState({ q: '', from: '', to: '', due: false });
  const [q, setQ] = useState('');
  const [offset, setOffset] = useState(0);
  const set = (k, v) => { setF((o) => ({ ...o, [k]: v })); setOffset(0); };
  // The search goes out once typing pauses, not on every key.
  useEffect(() => {
    const wait = setTimeout(() => { setQ(f.q.trim()); setOffset(0); }, 300);
    return () => clearTimeout(wait);
  }, [f.q]);
  const page = useLoad(() => get('/api/sales' + query({ q, from: f.from, to: f.to, due: f.due ? 1 : '', limit: PAGE, offset })),
    [q, f.from, f.to, f.due, offset]);
  return html`<div>
    <div class="filters">
      <${TextInput} label="Search" type="search" value=${f.q} onValue=${(v) => setF((o) => ({ ...o, q: v }))} placeholder="bill no., customer, phone, IMEI" />
      <${TextInput} label="From" type="date" value=${f.from} onValue=${(v) => set('from', v)} />
      <${TextInput} label="To" type="date" value=${f.to} onValue=${(v) => set('to', v)} />
      <div class="filter-actions"><${Check} label="Only with money due" checked=${f.due} onValue=${(v) => set('due', v)} /></div>
    </div>
    <${Loading} state=${page}>${(p) => html`<${BillTable} page=${p} isOwner=${shop.isOwner} onOffset=${setOffset} />`}<//>
  </div>`;
}

function BillTable({ page, isOwner, onOffset }) {
  const { rows, count, offset, sums } = page;
  if (!count) return html`<p class="empty">No bills match.</p>`;
  return html`<div>
    <p class="muted count">${count} bill(s) · total <${Money} value=${sums.total} /> · paid <${Money} value=${sums.paid} /> · due <${Money} value=${sums.due} /></p>
    <div class="table-wrap"><table class="table">
      <thead><tr><th>Bill</th><th>Date</th><th>Customer</th><th>Items</th><th>Payment</th><th>By</th>
        <th class="num">Total</th><th class="num">Paid</th><th class="num">Due</th>${isOwner ? html`<th class="num">Profit</th>` : null}</tr></thead>
      <tbody>${rows.map((b) => html`<tr key=${b.id}>
        <td><a href=${'#/bills/' + b.id}>${b.invoice_no}</a></td>
        <td class="nowrap">${b.date}</td>
        <td>${b.customer_name || 'Walk-in'}${b.customer_phone ? html`<br /><small class="muted">${b.customer_phone}</small>` : null}</td>
        <td>${(b.items || []).map((i) => `${i.brand} ${i.model}`.trim()).join(', ')}</td>
        <td>${b.payment_method}</td>
        <td>${b.sold_by}</td>
        <td class="num"><${Money} value=${b.total} /></td>
        <td class="num"><${Money} value=${b.paid} /></td>
        <td class=${'num' + (isDue(b.due) ? ' warn-text' : '')}><${Money} value=${b.due} /></td>
        ${isOwner ? html`<td class="num"><${Money} value=${b.profit} /></td>` : null}
      </tr>`)}</tbody>
    </table></div>
    <${Pager} offset=${offset} page=${PAGE} shown=${rows.length} count=${count} onOffset=${onOffset} label="Pages of bills" />
  </div>`;
}
