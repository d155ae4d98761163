// The seven sale reports for a date range. Costs and profit appear only for
// the owner; the profit report is not offered to staff at all, nor are the
// owner's accounts: statements, trial balance, shop reports and insights.
import { html, useState } from '../lib/html.js';
import { get, query } from '../api.js';
import { firstOfMonth, today } from '../lib/format.js';
import { useShop, useLoad, Loading, Tabs, TextInput, Money } from '../components/ui.js';
import { Statements, TrialBalance } from './accounts.js';
import { ShopReports, Insights } from './shop-reports.js';
import { PrintAreaButton } from '../lib/print.js';

const KINDS = [
  ['invoices', 'Invoices'], ['items', 'Items sold'], ['summary', 'By model'], ['net', 'Net sales by day'],
  ['collection', 'Collection'], ['detail', 'One bill'], ['profit', 'Profit'],
];

// The owner's views beside the sale reports: key, tab, component.
const OWNER_VIEWS = [
  ['statements', 'Statements', Statements], ['trial', 'Trial balance', TrialBalance],
  ['shop', 'Shop reports', ShopReports], ['insights', 'Insights', Insights],
];

export function Reports({ rest }) {
  const shop = useShop();
  const kinds = [...KINDS.filter(([k]) => k !== 'profit' || shop.isOwner), ...(shop.isOwner ? OWNER_VIEWS : [])];
  const kind = (kinds.find(([k]) => k === rest[0]) || kinds[0])[0];
  const View = shop.isOwner && (OWNER_VIEWS.find(([k]) => k === kind) || [])[2];
  const tabs = html`<${Tabs} tabs=${kinds.map(([k, t]) => [k, t])} current=${kind} onPick=${(k) => shop.go('reports/' + k)} label="Report kinds" />`;
  if (View) {
    return html`<div class="reports">
      <div class="screen-head"><h1>Reports</h1>${tabs}</div>
      <${View} key=${kind} />
    </div>`;
  }
  return html`<${SaleReports} kind=${kind} tabs=${tabs} />`;
}

function SaleReports({ kind, tabs }) {
  const [f, setF] = useState({ from: firstOfMonth(), to: today(), q: '' });
  const [applied, setApplied] = useState(f);
  const report = useLoad(() => get('/api/sale_reports' + query({ kind, ...applied })), [kind, applied]);
  const set = (k, v) => setF((o) => ({ ...o, [k]: v }));
  return html`<div class="reports">
    <div class="screen-head">
      <h1>Reports</h1>
      ${tabs}
    </div>
    <form class="filters no-print" onSubmit=${(e) => { e.preventDefault(); setApplied({ ...f }); }}>
      <${TextInput} label="From" type="date" value=${f.from} onValue=${(v) => set('from', v)} />
      <${TextInput} label="To" type="date" value=${f.to} onValue=${(v) => set('to', v)} />
      ${kind === 'detail' ? html`<${TextInput} label="Bill number or IMEI" value=${f.q} onValue=${(v) => set('q', v)} type="search" />` : null}
      <div class="filter-actions"><button type="submit">Show</button><button type="button" onClick=${() => window.print()}>Print</button><${PrintAreaButton} target=".reports .print-area" title=${'Report ' + kind} /></div>
    </form>
    <div class="print-area">
      <${Loading} state=${report}>${(r) => html`<div>
        <p class="muted">${KINDS.find(([k]) => k === r.kind)[1]} · ${r.from} to ${r.to}</p>
        <${ReportBody} r=${r} onPickBill=${(no) => { set('q', no); setApplied({ ...f, q: no }); }} />
      </div>`}<//>
    </div>
  </div>`;
}

function ReportBody({ r, onPickBill }) {
  const shop = useShop();
  const owner = shop.isOwner;
  const M = (v) => html`<${Money} value=${v} />`;
  switch (r.kind) {
    case 'invoices': return html`
      <${Totals} rows=${[['Bills', r.totals.count], ['Total', M(r.totals.total)], ['Paid', M(r.totals.paid)], ['Due', M(r.totals.due)]]} />
      <${Table} head=${['Bill', 'Date', 'Customer', 'Payment', 'Items', 'Total', 'Paid', 'Due', ...(owner ? ['Profit'] : [])]}
        rows=${r.invoices.map((b) => [html`<a href=${'#/bills/' + b.id}>${b.invoice_no}</a>`, b.date, b.customer_name || 'Walk-in', b.payment_method, b.n,
          M(b.total), M(b.paid), M(b.due), ...(owner ? [M(b.profit)] : [])])} nums=${[5, 6, 7, 8]} />`;
    case 'items': return html`
      <${Totals} rows=${[['Units', r.totals.units], ['Revenue', M(r.totals.revenue)], ...(owner && 'cost' in r.totals ? [['Cost', M(r.totals.cost)], ['Profit', M(r.totals.profit)]] : [])]} />
      <${Table} head=${['Bill', 'Date', 'Customer', 'Phone', 'IMEI', 'Price', ...(owner ? ['Cost'] : [])]}
        rows=${r.items.map((i) => [i.invoice_no, i.date, i.customer_name || 'Walk-in', [i.brand, i.model, i.storage, i.color, i.grade].filter(Boolean).join(' '),
          i.imei1, M(i.price), ...(owner ? [M(i.cost)] : [])])} nums=${[5, 6]} />`;
    case 'summary': return html`
      <${Table} head=${['Brand', 'Model', 'Units', 'Revenue', ...(owner ? ['Cost', 'Profit'] : [])]}
        rows=${r.summary.map((s) => [s.brand, s.model, s.units, M(s.revenue), ...(owner ? [M(s.cost), M(s.profit)] : [])])} nums=${[2, 3, 4, 5]} />`;
    case 'net': return html`
      <${Totals} rows=${[['Bills', r.totals.invoices], ['Gross', M(r.totals.gross)], ['Refunds', M(r.totals.refunds)], ['Net', M(r.totals.net)]]} />
      <${Table} head=${['Date', 'Bills', 'Gross', 'Refunds', 'Net']}
        rows=${r.days.map((d) => [d.date, d.n, M(d.gross), M(d.refunds), M(d.net)])} nums=${[1, 2, 3, 4]} />`;
    case 'collection': return html`
      <${Totals} rows=${[['Net sales', M(r.totals.net_sales)], ['Collected on these', M(r.totals.collected_on_these)], ['Still due', M(r.totals.still_due)], ['Received in the period', M(r.totals.received_in_period)]]} />
      <h3>Received by method</h3>
      <${Table} head=${['Method', 'Payments', 'Amount']} rows=${r.by_method.map((m) => [m.method || '—', m.n, M(m.t)])} nums=${[1, 2]} />
      <h3>Bills of the period</h3>
      <${Table} head=${['Bill', 'Date', 'Customer', 'Total', 'Paid', 'Due']}
        rows=${r.invoices.map((b) => [html`<a href=${'#/bills/' + b.id}>${b.invoice_no}</a>`, b.date, b.customer_name || 'Walk-in', M(b.total), M(b.paid), M(b.due)])} nums=${[3, 4, 5]} />`;
    case 'profit':
      if (r.masked) return html`<p class="muted">Profit figures are for the owner.</p>`;
      return html`
      <${Totals} rows=${[['Income', M(r.totals.income)], ['Refunds', M(r.totals.refunds)], ['Net sales', M(r.totals.net_sales)], ['Cost', M(r.totals.cost)], ['Profit', M(r.totals.profit)], ['Margin', `${r.totals.margin}%`]]} />
      <${Table} head=${['Brand', 'Model', 'Units', 'Revenue', 'Cost', 'Profit']}
        rows=${r.models.map((m) => [m.brand, m.model, m.units, M(m.revenue), M(m.cost), M(m.profit)])} nums=${[2, 3, 4, 5]} />`;
    case 'detail':
      if (r.list) return html`<p class="muted">The newest bills; pick one, or type a bill number or IMEI above.</p>
        <${Table} head=${['Bill', 'Date', 'Customer', 'Items', 'Total']}
          rows=${r.list.map((b) => [html`<button type="button" class="link" onClick=${() => onPickBill(b.invoice_no)}>${b.invoice_no}</button>`, b.date, b.customer_name || 'Walk-in', b.n, M(b.total)])} nums=${[3, 4]} />`;
      return html`<${DetailBill} s=${r.sale} />`;
    default: return null;
  }
}

function DetailBill({ s }) {
  const shop = useShop();
  const owner = shop.isOwner;
  const M = (v) => html`<${Money} value=${v} />`;
  return html`<div>
    <h2><a href=${'#/bills/' + s.id}>${s.invoice_no}</a></h2>
    <p>${s.date} · ${s.customer_name || 'Walk-in'} ${s.customer_phone || ''} · ${s.payment_method}</p>
    <${Table} head=${['Phone', 'IMEI', 'Price', ...(owner ? ['Cost'] : [])]}
      rows=${s.items.map((i) => [`${i.brand} ${i.model}`, i.imei1, M(i.price), ...(owner ? [M(i.cost)] : [])])} nums=${[2, 3]} />
    <${Totals} rows=${[['Subtotal', M(s.subtotal)], ['Discount', M(s.discount)], ['VAT', M(s.vat_amount)], ['Total', M(s.total)], ...(owner && 'profit' in s ? [['Profit', M(s.profit)]] : [])]} />
    <h3>Payments</h3>
    <${Table} head=${['Date', 'Method', 'Amount', 'Notes']} rows=${s.payments.map((p) => [p.date, p.method, M(p.amount), p.notes])} nums=${[2]} />
    ${s.returns.length ? html`<h3>Returns</h3><${Table} head=${['Date', 'Reason', 'Now', 'Refund']}
      rows=${s.returns.map((x) => [x.date, x.reason, x.condition_after, M(x.refund_amount)])} nums=${[3]} />` : null}
  </div>`;
}

function Totals({ rows }) {
  return html`<dl class="report-totals">${rows.map(([k, v]) => html`<div><dt>${k}</dt><dd>${v}</dd></div>`)}</dl>`;
}

function Table({ head, rows, nums = [] }) {
  if (!rows.length) return html`<p class="empty">Nothing in this period.</p>`;
  return html`<div class="table-wrap"><table class="table">
    <thead><tr>${head.map((h, i) => html`<th class=${nums.includes(i) ? 'num' : ''}>${h}</th>`)}</tr></thead>
    <tbody>${rows.map((r) => html`<tr>${r.map((c, i) => html`<td class=${nums.includes(i) ? 'num' : ''}>${c}</td>`)}</tr>`)}</tbody>
  </table></div>`;
}
