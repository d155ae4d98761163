// Cash (owner): the day's closing, where the money stands, the drawer book,
// expenses, capital and loans, and the staff's scoreboard and audit trail.
// The second part of the route picks the tab (#/cash/drawer).
import { html, useState } from '../lib/html.js';
import { get, post, query } from '../api.js';
import { num, round2, money, today, firstOfMonth } from '../lib/format.js';
import { useShop, useLoad, Loading, Tabs, TextInput, Field, Form, Money } from '../components/ui.js';
import { DrawerBook, Expenses } from './cash-books.js';
import { Capital } from './capital.js';
import { StaffWatch } from './staff-watch.js';

const TABS = [['closing', 'Closing'], ['position', 'Cash position'], ['drawer', 'Drawer book'],
  ['expenses', 'Expenses'], ['capital', 'Capital'], ['staff', 'Staff']];

export function Cash({ rest }) {
  const shop = useShop();
  const tab = (TABS.find(([k]) => k === rest[0]) || TABS[0])[0];
  return html`<div class="cash">
    <div class="screen-head">
      <h1>Cash</h1>
      <${Tabs} tabs=${TABS} current=${tab} onPick=${(k) => shop.go('cash/' + k)} label="Cash sections" />
    </div>
    ${tab === 'closing' ? html`<${Closing} day=${rest[1]} />`
      : tab === 'position' ? html`<${Position} />`
      : tab === 'drawer' ? html`<${DrawerBook} />`
      : tab === 'expenses' ? html`<${Expenses} />`
      : tab === 'capital' ? html`<${Capital} />`
      : html`<${StaffWatch} />`}
  </div>`;
}

// Over or short, worded and coloured: positive is cash over, negative short.
export function OverShort({ diff, code }) {
  const d = round2(diff);
  if (Math.abs(d) < 0.005) return html`<span class="over-short even">Exact: nothing over or short</span>`;
  return html`<span class=${'over-short ' + (d > 0 ? 'over' : 'short')}>${d > 0 ? 'over' : 'short'} <${Money} value=${Math.abs(d)} code=${code} /></span>`;
}

// A count as typed: a number, or null while the box is empty or not a number.
const typedAmount = (text) => {
  const t = String(text).trim().replace(/,/g, '');
  return t !== '' && Number.isFinite(Number(t)) ? Number(t) : null;
};

const CLOSING_LINES = [
  ['cash_sales', 'Cash sales', '+'], ['card_total', 'Card and other', ''], ['repair_cash', 'Repair cash', '+'],
  ['drawer_in', 'Paid in', '+'], ['drawer_out', 'Paid out and deposits', '−'], ['expenses_cash', 'Cash expenses', '−'],
];

function Closing({ day: routeDay }) {
  const shop = useShop();
  // The day lives in the address, so Back returns to the day counted before.
  const day = /^\d{4}-\d{2}-\d{2}$/.test(routeDay || '') ? routeDay : today();
  const figures = useLoad(() => get('/api/closing' + query({ date: day })), [day]);
  const recent = useLoad(() => get('/api/audit' + query({ action: 'closing', limit: 60 })), []);
  const pick = (d) => { if (d) shop.go('cash/closing/' + d); };
  const saved = () => { figures.reload(); recent.reload(); };
  return html`<div class="closing-screen">
    <div class="filters">
      <${TextInput} label="Day" type="date" value=${day} onValue=${pick} max=${today()} />
      <div class="filter-actions">
        ${day !== today() ? html`<button type="button" onClick=${() => pick(today())}>Today</button>` : null}
      </div>
    </div>
    <div class="columns">
      <${Loading} state=${figures}>${(f) => html`<div>
        <${ClosingCount} key=${f.date} f=${f} onSaved=${saved} />
        ${f.saved ? html`<${SavedClosing} c=${f.saved} expectedNow=${f.expected_cash} />`
          : html`<p class="muted">${f.date} has not been closed yet.</p>`}
      </div>`}<//>
      <${RecentClosings} state=${recent} current=${day} onPick=${pick} />
    </div>
  </div>`;
}

// The day's figures, the count, and the over or short while it is typed.
function ClosingCount({ f, onSaved }) {
  const [counted, setCounted] = useState('');
  const [notes, setNotes] = useState('');
  const value = typedAmount(counted);
  const save = async () => {
    if (String(counted).trim() === '') throw new Error('Type the cash you counted first.');
    // A count typed with thousands commas goes as its number; anything else
    // as typed, for the program to accept or word its refusal.
    const r = await post('/api/closing', { date: f.date, counted: value ?? String(counted).trim(), notes });
    onSaved();
    return `Closing of ${r.date} saved: ${r.diff > 0 ? 'over' : r.diff < 0 ? 'short' : 'exact'}${r.diff ? ' ' + money(Math.abs(r.diff)) : ''}.`;
  };
  return html`<section class="panel closing-count" aria-label=${`Closing of ${f.date}`}>
    <h2>Closing of ${f.date}</h2>
    <dl class="figures">
      ${CLOSING_LINES.map(([k, label, sign]) => html`<div class=${sign ? '' : 'aside'}>
        <dt>${label}${sign ? null : html` <small class="muted">(not in the drawer)</small>`}</dt>
        <dd>${sign && num(f[k]) ? sign + ' ' : ''}<${Money} value=${f[k]} /></dd></div>`)}
      <div class="grand"><dt>Expected cash</dt><dd data-figure="expected"><${Money} value=${f.expected_cash} /></dd></div>
    </dl>
    <p class="hint">What the day added to the drawer; the cash it held when the day began is not in it.</p>
    <${Form} onSubmit=${save} submitLabel="Save closing" okText="Closing saved.">
      <div class="grid two">
        <${TextInput} label="Counted cash" value=${counted} onValue=${setCounted} inputmode="decimal" autocomplete="off" id="closing-counted" />
        <div class="field" aria-live="polite">
          <span class="field-label">Over / short</span>
          <span class="count-result">${value === null ? html`<span class="muted">Type the count</span>` : html`<${OverShort} diff=${value - num(f.expected_cash)} />`}</span>
        </div>
        <${Field} label="Notes" wide=${true}><textarea rows="2" value=${notes} onInput=${(e) => setNotes(e.currentTarget.value)}></textarea><//>
      </div>
    <//>
  </section>`;
}

function SavedClosing({ c, expectedNow }) {
  const changed = Math.abs(num(c.expected_cash) - num(expectedNow)) >= 0.005;
  return html`<section class="panel saved-closing" aria-label="Saved closing">
    <h3>Saved closing</h3>
    <dl class="figures">
      <div><dt>Expected when saved</dt><dd><${Money} value=${c.expected_cash} /></dd></div>
      <div><dt>Counted</dt><dd><${Money} value=${c.counted_cash} /></dd></div>
      <div class="grand"><dt>Over / short</dt><dd><${OverShort} diff=${c.diff} /></dd></div>
      <div><dt>Card and other</dt><dd><${Money} value=${c.card_total} /></dd></div>
    </dl>
    ${c.notes ? html`<p>${c.notes}</p>` : null}
    <p class="muted">Saved by ${c.by} at ${c.created_at}. Saving again replaces it.</p>
    ${changed ? html`<p class="warn-text">The day's rows changed since: the expected cash is now <${Money} value=${expectedNow} />.</p>` : null}
  </section>`;
}

// The newest closings, read from the audit trail (each save writes one
// entry; a day saved twice shows its latest).
const CLOSING_DETAIL = /^(\S+) expected=(-?[\d.]+) counted=(-?[\d.]+) diff=(-?[\d.]+)$/;

function RecentClosings({ state, current, onPick }) {
  return html`<section class="panel recent-closings"><h3>Recent closings</h3>
    <${Loading} state=${state}>${(rows) => {
      const seen = new Set();
      const list = [];
      for (const a of rows) {
        const m = CLOSING_DETAIL.exec(a.detail || '');
        if (!m || seen.has(m[1])) continue;
        seen.add(m[1]);
        list.push({ date: m[1], counted: m[3], diff: m[4], by: a.username, at: a.created_at });
        if (list.length === 10) break;
      }
      if (!list.length) return html`<p class="empty">No day closed yet.</p>`;
      return html`<ul class="plain closings-list">${list.map((c) => html`<li class=${c.date === current ? 'current' : ''}>
        <button type="button" class="link" onClick=${() => onPick(c.date)}>${c.date}</button>
        <${OverShort} diff=${c.diff} />
        <small class="muted">counted ${money(c.counted)}${c.by ? ` · ${c.by}` : ''}</small>
      </li>`)}</ul>`;
    }}<//>
  </section>`;
}

// The period's money in, and where the shop's money stands over all time.
const PRESETS = [['Today', () => [today(), today()]], ['This month', () => [firstOfMonth(), today()]],
  ['This year', () => [today().slice(0, 5) + '01-01', today()]]];

function Position() {
  const [range, setRange] = useState({ from: today(), to: today() });
  const cash = useLoad(() => get('/api/cash' + query(range)), [range.from, range.to]);
  const set = (k, v) => setRange((r) => ({ ...r, [k]: v }));
  return html`<div>
    <div class="filters">
      <${TextInput} label="From" type="date" value=${range.from} onValue=${(v) => set('from', v)} />
      <${TextInput} label="To" type="date" value=${range.to} onValue=${(v) => set('to', v)} />
      <div class="filter-actions">${PRESETS.map(([label, span]) => {
        const [from, to] = span();
        const on = range.from === from && range.to === to;
        return html`<button type="button" class=${on ? 'primary' : ''} aria-pressed=${on} onClick=${() => setRange({ from, to })}>${label}</button>`;
      })}</div>
    </div>
    <${Loading} state=${cash}>${(c) => html`<${PositionView} c=${c} />`}<//>
  </div>`;
}

function PositionView({ c }) {
  const M = (v) => html`<${Money} value=${v} code=${c.home} />`;
  const fig = (label, v, note) => html`<div class="card"><h2>${label}</h2><p class="figure money-figure">${M(v)}</p>${note ? html`<p class="muted">${note}</p>` : null}</div>`;
  const t = c.closing;
  return html`<div class="position">
    <h2>Received ${c.from === c.to ? `on ${c.from}` : `from ${c.from} to ${c.to}`}</h2>
    <dl class="report-totals"><div><dt>Received</dt><dd>${M(c.received)}</dd></div><div><dt>In cash</dt><dd>${M(c.received_cash)}</dd></div></dl>
    ${c.proceeds.length ? html`<div class="table-wrap"><table class="table">
      <thead><tr><th>Method</th><th class="num">Count</th><th class="num">Amount</th></tr></thead>
      <tbody>${c.proceeds.map((p) => html`<tr><td>${p.method}</td><td class="num">${p.n}</td><td class="num">${M(p.total)}</td></tr>`)}</tbody>
    </table></div>` : html`<p class="empty">Nothing received in this period.</p>`}
    <h2>Where the money is now</h2>
    <div class="cards">
      ${fig('Cash on hand', c.cash_on_hand, 'in the drawer, by the books')}
      ${fig('In the bank', c.in_bank)}
      ${fig('Outside funds', c.outside_funds, 'held outside the shop')}
      ${fig('Owed by customers', c.outstanding)}
      ${fig('Loans open', c.loans_open)}
    </div>
    <div class="columns two-even">
      <section class="panel"><h3>Capital put in, by where it went</h3>
        <dl class="figures">
          <div><dt>Drawer</dt><dd>${M(c.cap_drawer)}</dd></div><div><dt>Bank</dt><dd>${M(c.cap_bank)}</dd></div>
          <div><dt>Outside</dt><dd>${M(c.cap_outside)}</dd></div>
        </dl></section>
      <section class="panel"><h3>Stock paid, by source</h3>
        <dl class="figures">
          <div><dt>Drawer</dt><dd>${M(c.stock_paid.drawer)}</dd></div><div><dt>Bank</dt><dd>${M(c.stock_paid.bank)}</dd></div>
          <div><dt>Outside</dt><dd>${M(c.stock_paid.outside)}</dd></div><div><dt>Partner</dt><dd>${M(c.stock_paid.partner)}</dd></div>
        </dl></section>
    </div>
    <p class="panel">Today (${t.date}): expected cash ${M(t.expected)}.
      ${t.saved ? html` Closed by ${t.by}: counted ${M(t.counted)}, <${OverShort} diff=${t.diff} code=${c.home} />.`
        : html` Not closed yet. <a href=${'#/cash/closing/' + t.date}>Count the drawer</a>`}</p>
  </div>`;
}
