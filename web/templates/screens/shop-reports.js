// The owner's shop reports (stock, best sellers, expenses, sellers, the day
// book of one date, the all-time profit and loss, what customers owe and how
// long they have owed it) and the insights (when the shop sells, what sits in
// stock too long, what to order again).
import { html, useState } from '../lib/html.js';
import { get, query } from '../api.js';
import { num, money, today } from '../lib/format.js';
import { useLoad, Loading, TextInput } from '../components/ui.js';
import { Chart } from '../components/chart.js';
import { DataTable } from './accounts.js';
import { PrintAreaButton } from '../lib/print.js';

const AGES = ['0-30', '31-60', '61-90', '90+'];

export function ShopReports() {
  const [draft, setDraft] = useState(today());
  const [day, setDay] = useState(today());
  const rep = useLoad(() => get('/api/reports' + query({ date: day })), [day]);
  return html`<div class="shop-reports">
    <form class="filters no-print" onSubmit=${(e) => { e.preventDefault(); setDay(draft); }}>
      <${TextInput} label="Day book of" type="date" value=${draft} onValue=${setDraft} />
      <div class="filter-actions"><button type="submit">Show</button><button type="button" onClick=${() => window.print()}>Print</button><${PrintAreaButton} target=".shop-reports .board-grid" title=${'Shop reports ' + day} /></div>
    </form>
    <${Loading} state=${rep}>${(r) => html`<${ReportsBody} r=${r} />`}<//>
  </div>`;
}

function Panel({ title, wide, children }) {
  return html`<section class=${'card' + (wide ? ' wide-card' : '')}><h2>${title}</h2>${children}</section>`;
}

function ReportsBody({ r }) {
  const db = r.day_book;
  const pl = r.pl;
  return html`<div class="board-grid">
    <${Panel} title=${'Day book · ' + db.date}>
      <dl class="figures">
        <div><dt>Bills (${db.sales_n})</dt><dd>${money(db.sales_total)}</dd></div>
        <div><dt>Expenses (${db.exp_n})</dt><dd>${money(db.exp_total)}</dd></div>
        <div><dt>Repairs delivered (${db.repairs_n})</dt><dd>${money(db.repairs_total)}</dd></div>
        ${db.payments.map((p) => html`<div class="aside"><dt>${p.method || 'Cash'} (${p.n})</dt><dd>${money(p.t)}</dd></div>`)}
      </dl>
    <//>
    <${Panel} title="Profit and loss, all time">
      <dl class="figures">
        <div><dt>Income</dt><dd>${money(pl.income)}</dd></div>
        <div><dt>Gross profit</dt><dd>${money(pl.gross_profit)}</dd></div>
        <div><dt>Repair income</dt><dd>${money(pl.repairs_income)}</dd></div>
        <div><dt>Expenses</dt><dd>${money(-pl.expenses)}</dd></div>
        <div><dt>Refunds</dt><dd>${money(-pl.refunds)}</dd></div>
        <div class="grand"><dt>Net</dt><dd>${money(pl.net)}</dd></div>
      </dl>
    <//>
    <${Panel} title="Stock by brand" wide=${true}>
      <${DataTable} empty="No phones in stock." cols=${['Brand', 'Units', 'Cost', 'Retail', 'Profit in stock']}
        rows=${r.by_brand.map((b) => [b.brand || 'Unbranded', b.units, money(b.cost), money(b.retail), money(b.pot_profit)])} nums=${[1, 2, 3, 4]} />
    <//>
    <${Panel} title="Phones by status">
      <${Chart} name="status" type="doughnut" height=${200} label="Phones by status" labels=${r.by_status.map((s) => s.status)}
        series=${[{ label: 'Phones', data: r.by_status.map((s) => s.c) }]} />
    <//>
    <${Panel} title="Phones by condition">
      <${DataTable} empty="No phones." cols=${['Condition', 'Phones']} rows=${r.by_condition.map((c) => [c.condition_ || '—', c.c])} nums=${[1]} />
    <//>
    <${Panel} title="Best sellers by revenue">
      <${DataTable} empty="Nothing sold yet." cols=${['Phone', 'Sold', 'Revenue']}
        rows=${r.top_profit.map((m) => [`${m.brand} ${m.model}`, m.times, money(m.revenue)])} nums=${[1, 2]} />
    <//>
    <${Panel} title="Expenses by category">
      <${DataTable} empty="No expenses." cols=${['Category', 'Count', 'Amount']} rows=${r.by_category.map((c) => [c.category || 'Other', c.n, money(c.t)])} nums=${[1, 2]} />
    <//>
    <${Panel} title="Sales by user">
      <${DataTable} empty="No bills yet." cols=${['Seller', 'Bills', 'Total']} rows=${r.sales_by_user.map((u) => [u.who, u.n, money(u.t)])} nums=${[1, 2]} />
    <//>
    <${Panel} title=${`Owed by customers · ${money(r.dues_total)}`} wide=${true}>
      <dl class="report-totals">${AGES.map((k) => html`<div><dt>${k} days</dt><dd>${money(r.aging[k])}</dd></div>`)}</dl>
      <${DataTable} empty="No customer owes anything." cols=${['Bill', 'Date', 'Customer', 'Phone', 'Total', 'Balance', 'Days']}
        rows=${r.receivables.map((b) => [html`<a href=${'#/bills/' + b.id}>${b.invoice_no}</a>`, String(b.date).slice(0, 10), b.customer_name || 'Walk-in', b.customer_phone,
          money(b.total), money(b.balance), b.age])} nums=${[4, 5, 6]} />
    <//>
    <${Panel} title="Sales by model" wide=${true}>
      <${DataTable} empty="Nothing sold yet." cols=${['Brand', 'Model', 'Units', 'Revenue', 'Cost', 'Profit']}
        rows=${r.sales_by_model.map((m) => [m.brand, m.model, m.units, money(m.revenue), money(m.cost), money(m.profit)])} nums=${[2, 3, 4, 5]} />
    <//>
    <${Panel} title="Stock by model" wide=${true}>
      <${DataTable} empty="No phones in stock." cols=${['Brand', 'Model', 'Units', 'Cost', 'Retail']}
        rows=${r.stock_by_model.map((m) => [m.brand, m.model, m.units, money(m.cost), money(m.retail)])} nums=${[2, 3, 4]} />
    <//>
  </div>`;
}

export function Insights() {
  const ins = useLoad(() => get('/api/insights'), []);
  return html`<${Loading} state=${ins}>${(r) => html`<div class="board-grid">
    <${Panel} title="Sales by weekday">
      <${Chart} name="weekday" type="bar" money=${true} height=${220} label="Sales by weekday" labels=${r.by_weekday.map((w) => w.day)}
        series=${[{ label: 'Sales', data: r.by_weekday.map((w) => num(w.t)), tone: 'accent' }]} />
    <//>
    <${Panel} title="Sales by hour">
      <${Chart} name="hour" type="bar" money=${true} height=${220} label="Sales by hour of the day" labels=${r.by_hour.map((h) => h.hour)}
        series=${[{ label: 'Sales', data: r.by_hour.map((h) => num(h.t)), tone: 'ok' }]} />
    <//>
    <${Panel} title="To order again" wide=${true}>
      <p class="muted">Models that will run out within two weeks at the pace of the last 30 days.</p>
      <${DataTable} empty="Nothing will run out soon." cols=${['Brand', 'Model', 'Sold in 30 days', 'In stock', 'Weeks left']}
        rows=${r.reorder.map((m) => [m.brand, m.model, m.sold_30d, m.stock, num(m.weeks_left).toFixed(1)])} nums=${[2, 3, 4]} />
    <//>
    <${Panel} title=${`In stock ${r.dead_days} days or more`} wide=${true}>
      <${DataTable} empty="No phone has sat that long." cols=${['Phone', 'IMEI', 'Bought', 'Days', 'Cost', 'Price']}
        rows=${r.dead.map((p) => [`${p.brand} ${p.model}`, p.imei1, String(p.purchase_date || p.created_at || '').slice(0, 10), p.days,
          money(p.purchase_price), money(p.sale_price)])} nums=${[3, 4, 5]} />
    <//>
  </div>`}<//>`;
}
