// The first screen: the day at a glance and the two things a shop does most,
// selling and stocking, one key press away. Below them the shop in figures
// and charts. Staff get the same call without money and profit, and every
// panel that would hold such a figure is left out, not shown empty.
import { html, useState } from '../lib/html.js';
import { get, query, lookupPath } from '../api.js';
import { num, money, firstOfMonth, today } from '../lib/format.js';
import { useShop, useLoad, Loading, ScanBox, Money } from '../components/ui.js';
import { Chart } from '../components/chart.js';
import { PhoneFile } from './phone-file.js';
import { FirstRun } from './first-run.js';
import { SendButton } from '../components/send.js';

const SPANS = [['day', 'Days'], ['week', 'Weeks'], ['month', 'Months'], ['year', 'Years']];
const PERIODS = ['day', 'week', 'month', 'year'];
const WEEKDAYS = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'];
const bills = (n) => `${n} ${n === 1 ? 'bill' : 'bills'}`;

export function Dashboard() {
  const shop = useShop();
  const [open, setOpen] = useState(null);
  const dash = useLoad(() => get('/api/dashboard'), []);
  const scan = async (code) => { await get(lookupPath(code)); setOpen(code); return true; };
  return html`<div class="dashboard">
    <h1>${shop.settings.shop_name || 'Celvano Pro'}</h1>
    <${FirstRun} />
    <div class="quick">
      <a class="button primary big" href="#/bills/new">New bill</a>
      <a class="button big" href="#/inventory">Stock</a>
      <a class="button big" href="#/bills/list">Bills</a>
      ${shop.isOwner ? html`<${SendButton} kind="daily" label="Send today's report…" />` : null}
    </div>
    <${ScanBox} id="home-scan" onScan=${scan} autofocus=${true} label="Find a phone: scan or type its code, IMEI or serial" />
    <${Loading} state=${dash}>${(d) => html`<${Board} d=${d} owner=${shop.isOwner && 'revenue' in d} />`}<//>
    ${open ? html`<${PhoneFile} code=${open} onClose=${() => setOpen(null)} onChanged=${dash.reload} />` : null}
  </div>`;
}

function Board({ d, owner }) {
  return html`<div class="board">
    <div class=${owner ? 'kpis six' : 'kpis'}>
      <${Kpi} title="Today's bills" figure=${d.today.c} href="#/bills/list">
        ${owner ? html`<p><${Money} value=${d.today.t} /></p>
          ${d.today.c ? html`<p class="muted">largest <${Money} value=${d.today.hi} /> · smallest <${Money} value=${d.today.lo} /></p>` : null}` : null}
      <//>
      <${Kpi} title="In stock" figure=${d.in_stock} href="#/inventory">
        ${owner ? html`<p class="muted">at cost <${Money} value=${d.stock_value} /></p>
          <p class="muted">profit in stock <${Money} value=${d.potential_profit} /></p>` : html`<p class="muted">of ${d.total} phones</p>`}
      <//>
      <${Kpi} title="Sold" figure=${d.sold}>
        <p class="muted">${d.reserved} reserved · ${d.repair} at repair</p>
        <p class="muted">${d.returns_count} returned</p>
      <//>
      <${Kpi} title="Repair jobs open" figure=${d.repairs_open}>
        <p class="muted">next bill ${d.next_invoice}</p>
      <//>
      ${owner ? html`
        <${Kpi} title="Money" figure=${html`<${Money} value=${d.money.cash} />`} small=${true}>
          <p class="muted">in the drawer</p>
          <p>bank <${Money} value=${d.money.bank} /></p>
          <p class=${num(d.money.outstanding) > 0.005 ? 'warn-text' : 'muted'}>owed by customers <${Money} value=${d.money.outstanding} /></p>
        <//>
        <${Kpi} title="All-time sales" figure=${html`<${Money} value=${d.revenue} />`} small=${true}>
          <p class="muted">${bills(d.sales_count)} · net profit <${Money} value=${d.net_profit} /></p>
          <p class=${d.dues_count ? 'warn-text' : 'muted'}>${bills(d.dues_count)} due · <${Money} value=${d.dues_total} /></p>
        <//>` : null}
    </div>
    <${WeekStrip} week=${d.week} today=${d.today.d} owner=${owner} />
    ${owner ? html`<${Periods} pl=${d.pl_periods} expensesMonth=${d.expenses_month} />` : null}
    <div class="board-grid">
      ${owner ? html`<${SalesChart} series=${d.series} />` : null}
      ${owner ? html`<${MethodsChart} />` : null}
      <${BrandsChart} brands=${d.brands} />
      <${LowStock} d=${d} />
      ${owner ? html`<${TopModels} rows=${d.top_models} />` : html`<${RecentBills} rows=${d.recent_sales} />`}
      ${owner ? html`<${RecentPhones} rows=${d.per_phone} />` : null}
    </div>
  </div>`;
}

function Kpi({ title, figure, href, small, children }) {
  const head = html`<h2>${title}</h2>`;
  return html`<section class="card kpi">
    ${href ? html`<a href=${href} class="kpi-link">${head}</a>` : head}
    <p class=${'figure' + (small ? ' small' : '')}>${figure}</p>
    ${children}
  </section>`;
}

// Monday to Sunday of this week: bills a day (and their total for the owner).
function WeekStrip({ week, today: day, owner }) {
  return html`<section class="card week-strip" aria-label="This week">
    ${week.map((w, i) => html`<div class=${'week-day' + (w.d === day ? ' today' : '') + (w.future ? ' future' : '')}>
      <span class="muted">${WEEKDAYS[i]} ${w.d.slice(8)}</span>
      <strong>${w.future ? '–' : w.c}</strong>
      ${owner && !w.future ? html`<small>${money(w.t)}</small>` : null}
    </div>`)}
  </section>`;
}

function Periods({ pl, expensesMonth }) {
  const rows = [['rev', 'Sales'], ['gp', 'Gross profit'], ['repairs_income', 'Repairs'], ['expenses', 'Expenses'], ['refunds', 'Refunds']];
  return html`<section class="card periods" aria-label="Profit and loss">
    <h2>Profit and loss</h2>
    <div class="period-grid">
      ${PERIODS.map((k) => {
        const p = pl[k];
        return html`<div class="period" data-period=${k}>
          <h3>${p.lbl}</h3>
          <p class=${'figure small ' + (num(p.net) < 0 ? 'bad-text' : '')}><${Money} value=${p.net} /></p>
          <p class="muted">net · ${bills(p.units)}</p>
          <dl class="figures">${rows.map(([f, t]) => html`<div><dt>${t}</dt><dd>${money(p[f])}</dd></div>`)}</dl>
        </div>`;
      })}
    </div>
    <p class="muted">Expenses booked this month: <${Money} value=${expensesMonth} /></p>
  </section>`;
}

function SalesChart({ series }) {
  const [span, setSpan] = useState('day');
  const rows = series[span] || [];
  return html`<section class="card wide-card">
    <div class="card-head">
      <h2>Sales and gross profit</h2>
      <div class="segmented" role="group" aria-label="Chart period">
        ${SPANS.map(([k, t]) => html`<button type="button" class=${k === span ? 'current' : ''} aria-pressed=${k === span} onClick=${() => setSpan(k)}>${t}</button>`)}
      </div>
    </div>
    <${Chart} name="sales" type="bar" money=${true} height=${260} label="Sales and gross profit"
      labels=${rows.map((r) => r.lbl)}
      series=${[{ label: 'Sales', data: rows.map((r) => num(r.rev)), tone: 'accent' },
        { label: 'Gross profit', data: rows.map((r) => num(r.gp)), tone: 'ok', type: 'line' }]} />
  </section>`;
}

// This month's money in, by way of payment, from the cash view.
function MethodsChart() {
  const cash = useLoad(() => get('/api/cash' + query({ from: firstOfMonth(), to: today() })), []);
  return html`<section class="card">
    <h2>Money in this month, by method</h2>
    <${Loading} state=${cash}>${(c) => (c.proceeds.length
      ? html`<${Chart} name="methods" type="doughnut" money=${true} height=${220} label="Money in this month by method"
          labels=${c.proceeds.map((p) => p.method)} series=${[{ label: 'Received', data: c.proceeds.map((p) => num(p.total)) }]} />`
      : html`<p class="empty">No money taken this month yet.</p>`)}<//>
  </section>`;
}

function BrandsChart({ brands }) {
  // Most first reads better in a bar list; the answer comes fewest first.
  const rows = [...brands].reverse().slice(0, 12);
  return html`<section class="card">
    <h2>Stock by brand</h2>
    ${rows.length
      ? html`<${Chart} name="brands" type="bar" horizontal=${true} height=${Math.max(140, rows.length * 26 + 40)} label="Phones in stock by brand"
          labels=${rows.map((b) => b.brand || 'Unbranded')} series=${[{ label: 'In stock', data: rows.map((b) => b.c), tone: 'accent' }]} />`
      : html`<p class="empty">No phones in stock.</p>`}
  </section>`;
}

function LowStock({ d }) {
  const limit = num(d.settings && d.settings.low_stock_limit) || 5;
  return html`<section class="card">
    <h2>Running low</h2>
    ${d.low_models.length || d.low_brands.length ? html`
      <p class="muted">${limit} or fewer in stock</p>
      <ul class="low-list">
        ${d.low_models.slice(0, 10).map((m) => html`<li><span>${m.brand} ${m.model}</span><strong class="warn-text">${m.c}</strong></li>`)}
      </ul>
      ${d.low_brands.length ? html`<p class="muted">Brands: ${d.low_brands.map((b) => `${b.brand || 'Unbranded'} (${b.c})`).join(', ')}</p>` : null}`
      : html`<p class="empty">Nothing is running low.</p>`}
  </section>`;
}

function RecentPhones({ rows }) {
  return html`<section class="card wide-card">
    <h2>Handsets sold lately</h2>
    ${rows.length ? html`<div class="table-wrap"><table class="table compact">
      <thead><tr><th>Phone</th><th>Bill</th><th>Customer</th><th class="num">Price</th><th class="num">Cost</th><th class="num">Profit</th></tr></thead>
      <tbody>${rows.map((r) => html`<tr>
        <td>${r.brand} ${r.model} <small class="muted">${[r.storage, r.color, r.grade].filter(Boolean).join(' · ')}</small></td>
        <td>${r.invoice_no} <small class="muted">${String(r.date || '').slice(0, 10)}</small></td>
        <td>${r.customer_name || 'Walk-in'}</td>
        <td class="num">${money(r.price)}</td><td class="num">${money(r.cost)}</td>
        <td class=${'num ' + (num(r.profit) < 0 ? 'bad-text' : 'ok-text')}>${money(r.profit)}</td>
      </tr>`)}</tbody></table></div>` : html`<p class="empty">No handsets sold yet.</p>`}
  </section>`;
}

function TopModels({ rows }) {
  return html`<section class="card">
    <h2>Top models this month</h2>
    ${rows.length ? html`<ol class="top-list">${rows.map((m) => html`<li>
      <span>${m.brand} ${m.model} <small class="muted">× ${m.units}</small></span>
      <span class="num"><${Money} value=${m.profit} /><small class="muted"> of ${money(m.revenue)}</small></span>
    </li>`)}</ol>` : html`<p class="empty">No sales this month yet.</p>`}
  </section>`;
}

// For staff: the latest bills by number and customer, without their money.
function RecentBills({ rows }) {
  return html`<section class="card">
    <h2>Latest bills</h2>
    ${rows.length ? html`<ul class="low-list">${rows.map((b) => html`<li>
      <a href=${'#/bills/' + b.id}>${b.invoice_no}</a><span class="muted">${String(b.date || '').slice(0, 16)} · ${b.customer_name || 'Walk-in'}</span>
    </li>`)}</ul>` : html`<p class="empty">No bills yet.</p>`}
  </section>`;
}
