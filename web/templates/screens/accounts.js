// The owner's account statements for a chosen period (net sales, gross
// profit, profit and loss, each line beside the equally long period before),
// the breakdowns, the drill-down from a line to the bills, returns, repairs,
// expenses and payments behind it, and the live trial balance.
import { html, useState, useMemo, useEffect, useRef } from '../lib/html.js';
import { get, query } from '../api.js';
import { num, money, today } from '../lib/format.js';
import { useLoad, Loading, Tabs, TextInput, Money } from '../components/ui.js';
import { Chart } from '../components/chart.js';

// Quick periods: [label, from, to] for a given day.
function quickPeriods(day) {
  const y = Number(day.slice(0, 4));
  const m = Number(day.slice(5, 7));
  const p = (n) => String(n).padStart(2, '0');
  const monthEnd = (yy, mm) => `${yy}-${p(mm)}-${p(new Date(yy, mm, 0).getDate())}`;
  const [ly, lm] = m === 1 ? [y - 1, 12] : [y, m - 1];
  return [
    ['This month', `${y}-${p(m)}-01`, day],
    ['Last month', `${ly}-${p(lm)}-01`, monthEnd(ly, lm)],
    ['This year', `${y}-01-01`, day],
    ['Last year', `${y - 1}-01-01`, `${y - 1}-12-31`],
  ];
}

// The change in percent, as the program works it out: none when the
// previous figure is nil.
export function pct(cur, prev) {
  if (Math.abs(num(prev)) < 0.005) return null;
  return Math.round(((num(cur) - num(prev)) / Math.abs(num(prev))) * 1000) / 10;
}

// Which ledger list stands behind a statement line.
const LEDGER_OF = {
  gross_incl_vat: 'bills', vat: 'bills', subtotal: 'bills', discounts: 'bills', gross: 'bills', phone_cost: 'bills',
  phone_sales: 'bills', device_cost: 'bills', bills: 'bills', net_sales: 'bills', gross_profit: 'bills',
  returns_net: 'returns', returns: 'returns', returns_cost: 'returns', returned_cost: 'returns',
  repair_income: 'repairs', repairs: 'repairs',
  expenses: 'expenses', collected: 'payments', collected_cash: 'payments', collected_other: 'payments',
};

export function Statements() {
  const day = today();
  const quick = quickPeriods(day);
  const [period, setPeriod] = useState({ from: quick[2][1], to: day });
  const [draft, setDraft] = useState(period);
  const acc = useLoad(() => get('/api/accounts' + query(period)), [period.from, period.to]);
  const pick = (from, to) => { setDraft({ from, to }); setPeriod({ from, to }); };
  return html`<div class="accounts">
    <form class="filters no-print" onSubmit=${(e) => { e.preventDefault(); setPeriod({ ...draft }); }}>
      <${TextInput} label="From" type="date" value=${draft.from} onValue=${(v) => setDraft((d) => ({ ...d, from: v }))} />
      <${TextInput} label="To" type="date" value=${draft.to} onValue=${(v) => setDraft((d) => ({ ...d, to: v }))} />
      <div class="filter-actions">
        <button type="submit">Show</button>
        ${quick.map(([t, f, to]) => html`<button type="button" class=${period.from === f && period.to === to ? 'current' : ''} onClick=${() => pick(f, to)}>${t}</button>`)}
      </div>
    </form>
    <${Loading} state=${acc}>${(a) => html`<${StatementsBody} a=${a} />`}<//>
  </div>`;
}

function StatementsBody({ a }) {
  const [drill, setDrill] = useState(null); // {kind, title, filter}
  const open = (key, title, filter) => { const kind = LEDGER_OF[key] || key; setDrill({ kind, title, filter }); };
  return html`<div>
    <p class="muted">${a.from} to ${a.to} · compared with ${a.prev_from} to ${a.prev_to} · in ${a.home}</p>
    <div class="statements">
      <${NetStatement} a=${a} open=${open} />
      <${GpStatement} a=${a} open=${open} />
      <${PlStatement} a=${a} open=${open} />
    </div>
    ${drill ? html`<${Drill} ledger=${a.ledger} drill=${drill} onClose=${() => setDrill(null)} />` : null}
    <${Monthly} rows=${a.pl.monthly} />
    <${Breakdowns} net=${a.net} />
  </div>`;
}

// One statement line: label, this period, the period before and the change.
// A line with rows behind it opens them.
function Line({ label, cur, prev, k, open, total, plain, filter }) {
  const change = prev === undefined ? null : pct(cur, prev);
  const show = (v) => (plain ? num(v).toLocaleString('en-US') : money(v));
  return html`<tr class=${total ? 'total' : ''}>
    <th scope="row">${k && LEDGER_OF[k] ? html`<button type="button" class="link" onClick=${() => open(k, label, filter)}>${label}</button>` : label}</th>
    <td class="num">${show(cur)}</td>
    <td class="num muted">${prev === undefined ? '' : show(prev)}</td>
    <td class=${'num ' + (change === null ? 'muted' : change < 0 ? 'bad-text' : 'ok-text')}>${change === null ? '–' : `${change > 0 ? '+' : ''}${change.toFixed(1)}%`}</td>
  </tr>`;
}

function Statement({ title, head, children }) {
  return html`<section class="card statement">
    <h2>${title}</h2>
    ${head}
    <table class="statement-table">
      <thead><tr><th></th><th class="num">This period</th><th class="num">Before</th><th class="num">Change</th></tr></thead>
      <tbody>${children}</tbody>
    </table>
  </section>`;
}

// Lines taken from the period totals: [key, label, sign, total?, plain?].
function metricLines(cur, prev, lines, open) {
  return lines.map(([k, label, sign = 1, total, plain]) => html`<${Line} k=${k} label=${label} cur=${sign * num(cur[k])}
    prev=${prev ? sign * num(prev[k]) : undefined} open=${open} total=${total} plain=${plain} />`);
}

function NetStatement({ a, open }) {
  const n = a.net;
  return html`<${Statement} title="Net sales" head=${html`<p class="figure small"><${Money} value=${n.net_sales} code=${a.home} /></p>`}>
    ${metricLines(a.metrics, a.prev, [
      ['gross_incl_vat', 'Bills with VAT'], ['vat', 'VAT', -1], ['gross', 'Sales without VAT'],
      ['returns_net', 'Returns (without VAT)', -1], ['repair_income', 'Repair income'], ['net_sales', 'Net sales', 1, true],
      ['bills', 'Bills', 1, false, true], ['units', 'Handsets', 1, false, true], ['avg_bill', 'Average bill'], ['collected', 'Collected'],
    ], open)}
    <tr><th scope="row">Still due (${n.due_n} ${n.due_n === 1 ? 'bill' : 'bills'})</th><td class="num">${money(n.due)}</td><td></td><td class="num muted">${n.collection_rate}% settled</td></tr>
  <//>`;
}

function GpStatement({ a, open }) {
  const g = a.gp;
  return html`<${Statement} title="Gross profit" head=${html`<p class="figure small"><${Money} value=${g.gross_profit} code=${a.home} /> <small class="muted">${g.margin}% margin</small></p>`}>
    ${metricLines(a.metrics, a.prev, [
      ['net_sales', 'Net sales'], ['phone_cost', 'Cost of devices sold', -1], ['returns_cost', 'Cost of returned devices'],
      ['cogs', 'Cost of sales', -1], ['gross_profit', 'Gross profit', 1, true], ['margin', 'Margin %', 1, false, true],
    ], open)}
    <tr><th scope="row">Per handset · per bill</th><td class="num">${money(g.avg_unit_gp)} · ${money(g.avg_bill_gp)}</td><td></td><td></td></tr>
    <tr><th scope="row">Bills at a loss</th><td class="num">${g.loss_bills}</td><td></td><td></td></tr>
    ${g.stock ? html`<tr><th scope="row">Profit still in stock (${g.stock.units})</th><td class="num">${money(g.stock.potential)}</td><td></td><td class="num muted">${g.stock.margin}%</td></tr>` : null}
  <//>`;
}

function PlStatement({ a, open }) {
  const pl = a.pl;
  const s = pl.summary;
  const prev = a.prev;
  // The previous period's figure of each revenue and cost line.
  const before = {
    phone_sales: prev.subtotal, discounts: -num(prev.discounts), returns: -num(prev.returns_net), repairs: prev.repair_income,
    device_cost: prev.phone_cost, returned_cost: -num(prev.returns_cost),
  };
  const line = (l) => html`<${Line} k=${l.key} label=${l.label} cur=${l.amount} prev=${before[l.key]} open=${open} />`;
  return html`<${Statement} title="Profit and loss" head=${html`<p class=${'figure small ' + (num(s.net_profit) < 0 ? 'bad-text' : '')}><${Money} value=${s.net_profit} code=${a.home} /> <small class="muted">${s.net_margin}% net</small></p>`}>
    ${pl.revenue_lines.map(line)}
    <${Line} label="Revenue" cur=${s.revenue} prev=${prev.net_sales} total=${true} />
    ${pl.cost_lines.map(line)}
    <${Line} label="Gross profit" cur=${s.gross_profit} prev=${prev.gross_profit} total=${true} />
    ${pl.expense_lines.map((e) => html`<${Line} k="expenses" filter=${e.category} label=${`${e.category} (${e.n})`} cur=${e.amount} open=${open} />`)}
    <${Line} k="expenses" label="Expenses" cur=${s.expenses} prev=${prev.expenses} open=${open} total=${true} />
    <${Line} label="Net profit" cur=${s.net_profit} prev=${prev.net_profit} total=${true} />
    <tr><th scope="row">Break-even revenue</th><td class="num">${s.breakeven === null ? '–' : money(s.breakeven)}</td><td></td><td></td></tr>
    <tr><th scope="row">Cash over / short (${a.metrics.closing_n} closings)</th><td class="num">${money(a.metrics.closing_diff)}</td><td></td><td></td></tr>
  <//>`;
}

function Monthly({ rows }) {
  return html`<section class="card">
    <h2>Six months</h2>
    <${Chart} name="monthly" type="bar" money=${true} height=${240} label="Revenue, gross profit and net profit by month"
      labels=${rows.map((r) => `${r.label} ${r.month.slice(2, 4)}`)}
      series=${[{ label: 'Revenue', data: rows.map((r) => num(r.revenue)), tone: 'accent' },
        { label: 'Gross profit', data: rows.map((r) => num(r.gross_profit)), tone: 'ok' },
        { label: 'Expenses', data: rows.map((r) => num(r.expenses)), tone: 'warn' },
        { label: 'Net profit', data: rows.map((r) => num(r.net_profit)), tone: 'bad', type: 'line' }]} />
  </section>`;
}

// Breakdowns: [key, tab, columns]; a column is [field, head, kind].
const M = 'money';
const BREAKDOWNS = [
  ['by_day', 'By day', [['date', 'Day'], ['bills', 'Bills'], ['units', 'Units'], ['gross', 'Sales', M], ['returns_net', 'Returns', M],
    ['repair_income', 'Repairs', M], ['net_sales', 'Net sales', M], ['gp', 'Gross profit', M], ['collected', 'Collected', M]]],
  ['by_brand', 'Brand', [['name', 'Brand'], ['units', 'Units'], ['revenue', 'Revenue', M], ['cogs', 'Cost', M], ['gp', 'Gross profit', M], ['margin', 'Margin %']]],
  ['by_model', 'Model', [['brand', 'Brand'], ['model', 'Model'], ['units', 'Units'], ['revenue', 'Revenue', M], ['cogs', 'Cost', M], ['gp', 'Gross profit', M], ['margin', 'Margin %']]],
  ['by_supplier', 'Supplier', [['name', 'Supplier'], ['units', 'Units'], ['revenue', 'Revenue', M], ['cogs', 'Cost', M], ['gp', 'Gross profit', M], ['margin', 'Margin %']]],
  ['by_staff', 'Staff', [['name', 'Sold by'], ['bills', 'Bills'], ['units', 'Units'], ['revenue', 'Revenue', M], ['gp', 'Gross profit', M], ['margin', 'Margin %']]],
  ['by_customer', 'Customer', [['name', 'Customer'], ['phone', 'Phone'], ['bills', 'Bills'], ['units', 'Units'], ['revenue', 'Revenue', M], ['due', 'Due', M]]],
  ['by_method', 'Method', [['method', 'Method'], ['bills', 'Bills'], ['units', 'Units'], ['revenue', 'Revenue', M], ['gp', 'Gross profit', M], ['margin', 'Margin %']]],
];

function Breakdowns({ net }) {
  const [which, setWhich] = useState('by_day');
  const [, , cols] = BREAKDOWNS.find(([k]) => k === which);
  // An entry's name is kept under the field its kind names it by.
  const cell = (e, f) => (e[f] !== undefined ? e[f] : f === 'name' ? (e.brand ?? e.method ?? '') : '');
  return html`<section class="card">
    <div class="card-head"><h2>Breakdowns</h2>
      <${Tabs} tabs=${BREAKDOWNS.map(([k, t]) => [k, t])} current=${which} onPick=${setWhich} label="Breakdowns" /></div>
    <${DataTable} cols=${cols} rows=${(net[which] || []).map((e) => cols.map(([f, , kind]) => (kind === M ? money(e[f]) : cell(e, f))))}
      nums=${cols.map(([f, , kind], i) => (kind === M || ['bills', 'units', 'margin'].includes(f) ? i : -1))} />
  </section>`;
}

// A long list shows its first rows, and more on demand: a year of bills or
// every phone on hand would otherwise be thousands of rows at once.
const PAGE = 200;
function useShown(total) {
  const [shown, setShown] = useState(PAGE);
  const more = total > shown
    ? html`<p class="toolbar"><span class="muted">${shown} of ${total} shown</span>
        <button type="button" onClick=${() => setShown(shown + PAGE)}>Show ${Math.min(PAGE, total - shown)} more</button></p>`
    : null;
  return [shown, more];
}

export function DataTable({ cols, rows, nums = [], empty = 'Nothing in this period.' }) {
  const [shown, more] = useShown(rows.length);
  if (!rows.length) return html`<p class="empty">${empty}</p>`;
  return html`<div class="table-wrap"><table class="table compact">
    <thead><tr>${cols.map((c, i) => html`<th class=${nums.includes(i) ? 'num' : ''}>${Array.isArray(c) ? c[1] : c}</th>`)}</tr></thead>
    <tbody>${rows.slice(0, shown).map((r) => html`<tr>${r.map((v, i) => html`<td class=${nums.includes(i) ? 'num' : ''}>${v}</td>`)}</tr>`)}</tbody>
  </table></div>${more}`;
}

// The rows behind a statement line, from the period's ledger.
function Drill({ ledger, drill, onClose }) {
  const { kind, title, filter } = drill;
  const [openBill, setOpenBill] = useState(null);
  const [shown, more] = useShown(kind === 'bills' ? ledger.bills.length : 0);
  // The rows open under the statements: brought into sight.
  const box = useRef(null);
  useEffect(() => { if (box.current) box.current.scrollIntoView({ block: 'nearest' }); }, [drill]);
  let body;
  if (kind === 'bills') {
    body = html`<div class="table-wrap"><table class="table compact drill-bills">
      <thead><tr><th>Bill</th><th>Date</th><th>Customer</th><th>Sold by</th><th class="num">Units</th><th class="num">Sales</th>
        <th class="num">VAT</th><th class="num">Cost</th><th class="num">Profit</th><th class="num">Due</th></tr></thead>
      <tbody>${ledger.bills.slice(0, shown).map((b) => html`<tr class=${openBill === b.id ? 'open' : ''}>
          <td><button type="button" class="link code" aria-expanded=${openBill === b.id} onClick=${() => setOpenBill(openBill === b.id ? null : b.id)}>${b.invoice_no}</button></td>
          <td>${b.date}</td><td>${b.customer_name || 'Walk-in'}</td><td>${b.sold_by}</td><td class="num">${b.units}</td>
          <td class="num">${money(b.gross)}</td><td class="num">${money(b.vat)}</td><td class="num">${money(b.cost)}</td>
          <td class=${'num ' + (num(b.profit) < 0 ? 'bad-text' : '')}>${money(b.profit)}</td><td class="num">${money(b.due)}</td>
        </tr>
        ${openBill === b.id ? html`<tr class="drill-items"><td colspan="10"><${BillItems} b=${b} /></td></tr>` : null}`)}</tbody>
    </table></div>${more}`;
  } else if (kind === 'returns') {
    body = html`<${DataTable} cols=${['Date', 'Bill', 'Phone', 'Refund', 'Without VAT', 'Cost', 'Profit effect']}
      rows=${ledger.returns.map((r) => [r.date, r.invoice_no, `${r.brand || ''} ${r.model || ''} ${r.phone_code || ''}`, money(r.refund), money(r.refund_net), money(r.cost), money(r.profit_effect)])} nums=${[3, 4, 5, 6]} />`;
  } else if (kind === 'repairs') {
    body = html`<${DataTable} cols=${['Delivered', 'Job', 'Customer', 'Device', 'Advance', 'Income', 'Balance']}
      rows=${ledger.repairs.map((r) => [r.date, r.job_no, r.customer_name, [r.brand, r.model].filter(Boolean).join(' '), money(r.advance), money(r.income), money(r.balance)])} nums=${[4, 5, 6]} />`;
  } else if (kind === 'expenses') {
    const rows = ledger.expenses.filter((e) => !filter || ((e.category || '').trim() || 'Other') === filter);
    body = html`<${DataTable} cols=${['Date', 'Category', 'Method', 'Notes', 'Amount']}
      rows=${rows.map((e) => [e.date, e.category || 'Other', e.method, e.notes, money(e.amount)])} nums=${[4]} />`;
  } else {
    body = html`<${DataTable} cols=${['Date', 'Bill', 'Customer', 'Method', 'Amount']}
      rows=${ledger.payments.map((p) => [p.date, p.invoice_no, p.customer_name, p.method || 'Cash', money(p.amount)])} nums=${[4]} />`;
  }
  return html`<section ref=${box} class="card drill" aria-label=${'Rows behind ' + title}>
    <div class="card-head"><h2>${title}: the rows behind it</h2><button type="button" onClick=${onClose}>Close</button></div>
    ${body}
  </section>`;
}

function BillItems({ b }) {
  return html`<div class="bill-items">
    <p class="muted">Subtotal ${money(b.subtotal)} · discount ${money(b.discount)} · VAT ${money(b.vat)} · total ${money(b.total)} · paid ${money(b.paid)}
      · <a href=${'#/bills/' + b.id}>open the bill</a></p>
    <${DataTable} cols=${['Phone', 'Code', 'IMEI', 'Price', 'Net price', 'Buy', 'Repairs', 'Discounts', 'Cost', 'Profit']}
      rows=${(b.items || []).map((i) => [`${i.brand} ${i.model}`, i.phone_code, i.imei1, money(i.price), money(i.net_price),
        money(i.purchase_price), money(i.repairs), money(i.discounts), money(i.cost), money(i.profit)])} nums=${[3, 4, 5, 6, 7, 8, 9]} />
  </div>`;
}

// The live books of the whole history: accounts by group, each with its
// entries on demand, the totals and whether they tie.
export function TrialBalance() {
  // The books are the whole history whatever the period: one day keeps the
  // statements and ledger that come with them small.
  const acc = useLoad(() => get('/api/accounts' + query({ from: today(), to: today() })), []);
  return html`<${Loading} state=${acc}>${(a) => html`<${TbBody} tb=${a.tb} home=${a.home} />`}<//>`;
}

function TbBody({ tb, home }) {
  const [openLine, setOpenLine] = useState(null);
  const s = tb.summary;
  const balanced = s.balanced;
  const position = useMemo(() => [['Assets', s.assets], ['Liabilities', s.liabilities], ['Equity', s.equity], ['Net profit (all time)', s.net_profit]], [s]);
  return html`<div class="trial">
    <p class=${'tb-state ' + (balanced ? 'ok-text' : 'bad-text')} role="status">
      ${balanced ? 'The books are balanced' : `The books are out by ${money(tb.totals.diff)}`} · as at ${tb.as_at} · in ${home}
    </p>
    <dl class="report-totals">${position.map(([k, v]) => html`<div><dt>${k}</dt><dd>${money(v)}</dd></div>`)}
      ${s.duplicate_devices ? html`<div><dt>Devices on more than one bill</dt><dd>${s.duplicate_devices}</dd></div>` : null}</dl>
    ${tb.groups.length ? html`<div class="table-wrap"><table class="table compact tb-table">
      <thead><tr><th>Account</th><th class="num">Debit</th><th class="num">Credit</th></tr></thead>
      ${tb.groups.map((g) => html`<tbody>
        <tr class="tb-group"><th scope="rowgroup">${g.name}</th><td class="num">${money(g.debit)}</td><td class="num">${money(g.credit)}</td></tr>
        ${g.lines.map((l) => html`<tr class=${l.key === 'variance' ? 'tb-line variance' : 'tb-line'}>
            <td><button type="button" class="link" aria-expanded=${openLine === l.key} onClick=${() => setOpenLine(openLine === l.key ? null : l.key)}>${l.label}</button>
              <small class="muted"> ${l.note}</small></td>
            <td class="num">${num(l.debit) ? money(l.debit) : ''}</td><td class="num">${num(l.credit) ? money(l.credit) : ''}</td>
          </tr>
          ${openLine === l.key ? html`<tr class="tb-entries"><td colspan="3"><${DataTable} empty="No entries."
            cols=${['Date', 'Entry', 'Detail', 'Ref', 'Amount']}
            rows=${l.entries.map((e) => [e.date, e.label, e.sub, e.ref, money(e.amount)])} nums=${[4]} /></td></tr>` : null}`)}
      </tbody>`)}
      <tfoot><tr class="total"><th scope="row">Totals</th><td class="num">${money(tb.totals.debit)}</td><td class="num">${money(tb.totals.credit)}</td></tr></tfoot>
    </table></div>` : html`<p class="empty">No accounts yet: the shop has no records.</p>`}
  </div>`;
}
