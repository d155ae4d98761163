// Purchase bills: entering a supplier's invoice line by line, with the IMEIs
// of each line pasted or scanned into its box, the list of bills and one bill
// with the phones it put into stock. Also the pieces the shipment forms share:
// the line editor with its IMEI box, the currency and money-source choices,
// the warnings looked at before saving, and a list shown a page at a time.
import { html, useState } from '../lib/html.js';
import { get, post, del, query } from '../api.js';
import { num, round2, money, today } from '../lib/format.js';
import { imeiCheckFails, IMEI_CHECK_WARNING } from '../lib/imei.js';
import { useShop, useLoad, useAction, Loading, Status, TextInput, Select, Field, ActionButton, Money, Dialog, Pager } from '../components/ui.js';
import { ModelSuggest, suggestIds } from '../components/model-suggest.js';
import { CONDITIONS, paySourceOptions, splitImeis } from './phone-form.js';
import { PhoneFile, badgeClass } from './phone-file.js';
import { SupplierForm, focusLater } from './suppliers.js';

export const PAGE = 100;
const MAX_UNITS = 500;

// A list the program answers whole is shown a page at a time here; a list it
// pages itself ({rows, count}) is asked for one page.
export function usePaged(path) {
  const [offset, setOffset] = useState(0);
  const state = useLoad(async () => {
    const data = await get(path + query({ limit: PAGE, offset }));
    if (Array.isArray(data)) return { rows: data.slice(offset, offset + PAGE), count: data.length };
    return { rows: data.rows || [], count: data.count || 0 };
  }, [path, offset]);
  return { state, offset, setOffset };
}

// The rates the owner may buy in: home first, then every usable rate.
export function useRates() {
  return useLoad(() => get('/api/fx'), []);
}

export function CurrencyPick({ value, onValue, fx, home, label = 'Currency' }) {
  const usable = fx && fx.rates ? fx.rates.filter((r) => r.usable && !r.home) : [];
  const known = !value || usable.some((r) => r.code === value);
  return html`<${Select} label=${label} value=${value || ''} onValue=${onValue}
    options=${[['', `${home} (home)`], ...usable.map((r) => [r.code, `${r.code} (1 = ${r.rate} ${home})`]), ...(known ? [] : [[value, value]])]} />`;
}

export const rateOf = (fx, code) => {
  const r = code && fx && fx.rates ? fx.rates.find((x) => x.code === code) : null;
  return r ? num(r.rate) : 1;
};

export function PaySource({ value, onValue, label = 'Paid from' }) {
  const { lists } = useShop();
  return html`<${Select} label=${label} value=${value} onValue=${onValue}
    options=${[['', 'Not paid'], ...paySourceOptions(lists.pay_sources || [])]} />`;
}

// Each line's IMEIs as the program will read them, with what looks wrong:
// a check digit that fails, an IMEI met before on the form. `units` is the
// line's quantity (one when left empty), raised to its number of IMEIs as
// the program raises it.
export function readLines(lines) {
  const seen = new Map();
  return lines.map((l, n) => {
    const imeis = splitImeis(l.imeis || '');
    const repeats = [];
    for (const i of imeis) {
      if (seen.has(i)) repeats.push([i, seen.get(i)]);
      else seen.set(i, n + 1);
    }
    // An empty quantity is one unit, as its placeholder says.
    const typed = String(l.quantity ?? '').trim() === '' ? 1 : parseInt(l.quantity, 10) || 0;
    return { imeis, failing: imeis.filter(imeiCheckFails), repeats, units: Math.max(typed, imeis.length) };
  });
}

// What a save asks about before sending: IMEIs whose check digit fails and
// lines bought for nothing. The user may save past them.
export function lineWarnings(lines, info, priceKey) {
  const out = [];
  info.forEach((x, n) => {
    for (const i of x.failing) out.push(`Line ${n + 1}, ${i}: ${IMEI_CHECK_WARNING}`);
    if (num(lines[n][priceKey]) === 0) out.push(`Line ${n + 1}: the buy price is 0 — save anyway?`);
  });
  return out;
}

// The box a line's IMEIs go into: pasted one per line, or scanned one after
// another (a scanner types the IMEI and Enter, which starts the next line).
function ImeiBox({ id, n, value, onValue, info }) {
  const keyDown = (e) => {
    if (e.key !== 'Enter' || e.ctrlKey || e.metaKey) return;
    const t = e.currentTarget;
    const before = t.value.slice(0, t.selectionStart);
    // No empty lines: a second Enter, or one on an empty box, does nothing.
    if (before === '' || before.endsWith('\n')) e.preventDefault();
  };
  const without = info.units - info.imeis.length;
  return html`<${Field} label=${`IMEIs of line ${n + 1}, one per line (scan them one after another)`} wide=${true}
      hint=${html`${info.imeis.length} IMEI(s)${without > 0 ? `, ${without} unit(s) without` : ''}
        ${info.failing.map((i) => html`<span class="warn-text imei-warn">${i}: ${IMEI_CHECK_WARNING}</span>`)}
        ${info.repeats.map(([i, at]) => html`<span class="warn-text imei-warn">${i} is already on line ${at}.</span>`)}`}>
    <textarea id=${id} class="imei-box" rows="4" value=${value} spellcheck="false" autocomplete="off"
      onKeyDown=${keyDown} onInput=${(e) => onValue(e.currentTarget.value)}></textarea>
  <//>`;
}

// The lines of a bill or shipment. `fields` lists [key, label, kind] with
// kind 'text', 'price', 'condition' or 'quantity'; `blank` makes a new line.
export function LineEditor({ prefix, lines, setLines, info, fields, blank }) {
  const setLine = (n, k, v) => setLines((all) => all.map((l, i) => {
    if (i !== n) return l;
    const next = { ...l, [k]: v };
    // The quantity follows the IMEIs as they are scanned or pasted.
    if (k === 'imeis') {
      const count = splitImeis(v).length;
      if (count > 0) next.quantity = String(count);
    }
    return next;
  }));
  const add = () => {
    setLines((all) => [...all, blank()]);
    focusLater(`${prefix}-${lines.length}-brand`);
  };
  const remove = (n) => {
    setLines((all) => all.filter((_, i) => i !== n));
    focusLater(`${prefix}-add-line`);
  };
  const input = (n, l, [k, label, kind]) => {
    const id = `${prefix}-${n}-${k}`;
    if (kind === 'condition') {
      return html`<${Select} label=${label} value=${l[k]} onValue=${(v) => setLine(n, k, v)} id=${id}
        options=${CONDITIONS.includes(l[k]) ? CONDITIONS : [l[k], ...CONDITIONS]} />`;
    }
    const numeric = kind === 'price' || kind === 'quantity';
    const suggest = suggestIds(`${prefix}-${n}`);
    const list = k === 'brand' ? suggest.brands : k === 'model' ? suggest.models : undefined;
    return html`<${TextInput} label=${label} value=${l[k]} onValue=${(v) => setLine(n, k, v)} id=${id} list=${list} autocomplete=${list ? 'off' : undefined}
      inputmode=${kind === 'price' ? 'decimal' : kind === 'quantity' ? 'numeric' : undefined}
      placeholder=${numeric ? (kind === 'price' ? '0.00' : '1') : ''} maxlength=${k === 'grade' ? 5 : undefined} />`;
  };
  return html`<div class="lines">
    ${lines.map((l, n) => html`<fieldset class="line panel" key=${n}>
      <legend>Line ${n + 1}</legend>
      <div class="grid">
        ${fields.map((f) => input(n, l, f))}
        <${ModelSuggest} prefix=${`${prefix}-${n}`} brand=${l.brand} />
        <${ImeiBox} id=${`${prefix}-${n}-imeis`} n=${n} value=${l.imeis} onValue=${(v) => setLine(n, 'imeis', v)} info=${info[n]} />
      </div>
      ${lines.length > 1 ? html`<button type="button" class="ghost" onClick=${() => remove(n)}>Remove line ${n + 1}</button>` : null}
    </fieldset>`)}
    <button type="button" id=${`${prefix}-add-line`} onClick=${add}>Add line</button>
  </div>`;
}

// The save button of a long form: Ctrl+Enter presses it too. Warnings stop the
// first save and are listed with "Save anyway"; a changed form asks again.
export function SaveBar({ id, label, busyText, warnings, onSave }) {
  const act = useAction();
  const [asked, setAsked] = useState('');
  const now = warnings.join('\n');
  const save = (anyway) => {
    if (act.busy) return;
    if (now && !anyway) { setAsked(now); return; }
    setAsked('');
    act.run(onSave);
  };
  const showing = asked && asked === now;
  return html`<div class="save-bar">
    ${showing ? html`<div class="panel" role="alert">${warnings.map((t) => html`<p class="warn-text">${t}</p>`)}</div>` : null}
    <div class="form-actions">
      <button type="button" class="primary big" id=${id} disabled=${act.busy} onClick=${() => save(false)}>${label}</button>
      ${showing ? html`<button type="button" onClick=${() => save(true)}>Save anyway</button>` : null}
      <${Status} state=${act} busyText=${busyText} />
    </div>
    <small class="hint">Ctrl+Enter saves.</small>
  </div>`;
}

export const saveOnCtrlEnter = (id) => (e) => {
  if ((e.ctrlKey || e.metaKey) && e.key === 'Enter') {
    e.preventDefault();
    document.getElementById(id)?.click();
  }
};

const BILL_FIELDS = [
  ['brand', 'Brand', 'text'], ['model', 'Model', 'text'], ['storage', 'Storage', 'text'], ['color', 'Colour', 'text'],
  ['condition', 'Condition', 'condition'], ['grade', 'Grade', 'text'], ['purchase_price', 'Buy price (each)', 'price'],
  ['sale_price', 'Sell price (each)', 'price'], ['quantity', 'Quantity', 'quantity'],
];
const blankBillLine = () => ({ brand: '', model: '', storage: '', color: '', condition: 'New', grade: '', purchase_price: '', sale_price: '', quantity: '', imeis: '' });
const asNumber = (v) => (String(v ?? '').trim() === '' ? 0 : v);

export function BillForm({ supplierId }) {
  const shop = useShop();
  const book = useLoad(() => get('/api/suppliers'), []);
  const fx = useRates();
  const [f, setF] = useState({ supplier_id: supplierId || '', bill_no: '', date: today(), currency: '', discount: '', payment_source: '', payment_person: '', notes: '' });
  const [lines, setLines] = useState([blankBillLine()]);
  const [adding, setAdding] = useState(false);
  const set = (k, v) => setF((o) => ({ ...o, [k]: v }));
  const info = readLines(lines);
  const cur = f.currency || shop.currency;
  const rate = rateOf(fx.data, f.currency);
  const units = info.reduce((t, x) => t + x.units, 0);
  const subtotal = lines.reduce((t, l, n) => t + num(l.purchase_price) * info[n].units, 0);
  const total = Math.max(subtotal - num(f.discount), 0);
  const home = Math.max(lines.reduce((t, l, n) => t + round2(num(l.purchase_price) * rate) * info[n].units, 0) - round2(num(f.discount) * rate), 0);

  const save = async () => {
    const res = await post('/api/purchases', {
      supplier_id: f.supplier_id ? Number(f.supplier_id) : null,
      bill_no: f.bill_no, date: f.date, notes: f.notes, discount: asNumber(f.discount), currency: f.currency,
      payment_source: f.payment_source, payment_person: f.payment_person,
      lines: lines.map((l, n) => ({
        brand: l.brand, model: l.model, storage: l.storage, color: l.color, condition: l.condition, grade: l.grade,
        purchase_price: asNumber(l.purchase_price), sale_price: asNumber(l.sale_price), quantity: info[n].units, imeis: info[n].imeis,
      })),
    });
    shop.go(`purchasing/bills/${res.id}`);
    return `Saved: ${res.units} phone(s) in stock.`;
  };
  const closeAdd = () => { setAdding(false); focusLater('bill-supplier'); };

  return html`<div class="purchase-form" onKeyDown=${saveOnCtrlEnter('save-bill')}>
    <p><a href="#/purchasing/bills">← All purchase bills</a></p>
    <h2>Enter a purchase bill</h2>
    <p class="muted">Every unit goes into stock with its own stock code when the bill is saved. Goods ordered but not yet here are a shipment instead.</p>
    <div class="grid">
      <${Loading} state=${book}>${(rows) => html`<${Select} label="Supplier" id="bill-supplier" value=${String(f.supplier_id)} onValue=${(v) => set('supplier_id', v)}
        options=${[['', 'Pick a supplier…'], ...(rows || []).map((s) => [String(s.id), s.name])]} />`}<//>
      <div class="filter-actions field-button"><button type="button" onClick=${() => setAdding(true)}>New supplier</button></div>
      <${TextInput} label="Bill number" value=${f.bill_no} onValue=${(v) => set('bill_no', v)} placeholder="the supplier's invoice no." />
      <${TextInput} label="Date" type="date" value=${f.date} onValue=${(v) => set('date', v)} />
      <${CurrencyPick} value=${f.currency} onValue=${(v) => set('currency', v)} fx=${fx.data} home=${shop.currency} />
      <${TextInput} label=${`Discount (${cur})`} value=${f.discount} onValue=${(v) => set('discount', v)} inputmode="decimal" placeholder="0.00" />
      <${PaySource} value=${f.payment_source} onValue=${(v) => set('payment_source', v)} />
      <${TextInput} label="Paid by (person)" value=${f.payment_person} onValue=${(v) => set('payment_person', v)} />
      <${TextInput} label="Notes" value=${f.notes} onValue=${(v) => set('notes', v)} wide=${true} />
    </div>
    <h3>Lines <small class="muted">(buy prices in ${cur}, sell prices in ${shop.currency})</small></h3>
    <${LineEditor} prefix="bill-line" lines=${lines} setLines=${setLines} info=${info} fields=${BILL_FIELDS} blank=${blankBillLine} />
    <dl class="totals purchase-totals" aria-label="Bill totals">
      <dt>Units</dt><dd>${units}${units > MAX_UNITS ? html` <span class="warn-text">(at most ${MAX_UNITS} on one bill)</span>` : null}</dd>
      <dt>Subtotal</dt><dd><${Money} value=${subtotal} code=${cur} /></dd>
      ${num(f.discount) > 0 ? html`<dt>Discount</dt><dd>− <${Money} value=${num(f.discount)} code=${cur} /></dd>` : null}
      <dt class="grand">Total</dt><dd class="grand"><${Money} value=${total} code=${cur} /></dd>
      ${f.currency ? html`<dt>In ${shop.currency}, about</dt><dd><${Money} value=${home} /></dd>` : null}
    </dl>
    <${SaveBar} id="save-bill" label="Save bill" busyText="Saving the bill…" warnings=${lineWarnings(lines, info, 'purchase_price')} onSave=${save} />
    ${adding ? html`<${Dialog} title="Add a supplier" onClose=${closeAdd}>
      <${SupplierForm} onSaved=${(row) => { book.reload(); set('supplier_id', String(row.id)); closeAdd(); }} />
    <//>` : null}
  </div>`;
}

const billName = (b) => (b.bill_no || '').trim() || `BILL-${b.id}`;
const paidText = (b) => (b.payment_source ? `${b.payment_source}${b.payment_person ? ` (${b.payment_person})` : ''}` : 'Not paid');

export function BillList() {
  const { state, offset, setOffset } = usePaged('/api/purchases');
  return html`<div>
    <div class="toolbar"><a class="button primary" href="#/purchasing/bills/new">Enter a bill</a></div>
    <${Loading} state=${state}>${({ rows, count }) => (!count
      ? html`<p class="empty">No purchase bills yet.</p>`
      : html`<div>
        <div class="table-wrap"><table class="table purchases">
          <thead><tr><th>Bill</th><th>Date</th><th>Supplier</th><th class="num">Units</th><th class="num">Total</th><th>Paid from</th><th>Notes</th></tr></thead>
          <tbody>${rows.map((b) => html`<tr key=${b.id}>
            <td><a href=${'#/purchasing/bills/' + b.id}>${billName(b)}</a></td>
            <td class="nowrap">${b.date}</td>
            <td>${b.supplier_name ?? html`<span class="muted">(supplier gone)</span>`}</td>
            <td class="num">${b.units}</td>
            <td class="num"><${Money} value=${b.total} />${b.currency && num(b.fx_rate) !== 1 ? html`<br /><small class="muted">${b.currency} ${money(b.total_orig)}</small>` : null}</td>
            <td>${paidText(b)}</td>
            <td>${b.notes}</td>
          </tr>`)}</tbody>
        </table></div>
        <${Pager} offset=${offset} page=${PAGE} shown=${rows.length} count=${count} onOffset=${setOffset} label="Pages of purchase bills" />
      </div>`)}<//>
  </div>`;
}

export function BillPage({ id }) {
  const shop = useShop();
  const bill = useLoad(() => get(`/api/purchases/${id}`), [id]);
  const [open, setOpen] = useState(null); // the code whose phone file is open
  const close = () => { const code = open; setOpen(null); focusLater(`item-${code}`); };
  return html`<${Loading} state=${bill}>${(b) => {
    const foreign = num(b.fx_rate) !== 1 && b.currency;
    return html`<div class="purchase-bill">
      <p><a href="#/purchasing/bills">← All purchase bills</a></p>
      <div class="bill-head">
        <div>
          <h2 class="invoice-no">Purchase bill ${billName(b)}</h2>
          <p class="muted">${b.date} · ${b.supplier_name
            ? html`<a href=${'#/purchasing/suppliers/' + b.supplier_id}>${b.supplier_name}</a>`
            : 'supplier no longer in the book'} · entered ${b.created_at}</p>
          <p>Paid from: <strong>${paidText(b)}</strong>${foreign ? html` · in ${b.currency} at ${b.fx_rate}` : null}</p>
          ${b.notes ? html`<p class="pre">${b.notes}</p>` : null}
        </div>
        <div class="toolbar">
          <a class="button" href="#/purchasing/bills/new">Enter another bill</a>
          <${ActionButton} label="Delete bill" kind="danger" busyText="Deleting…"
            confirm=${`Delete purchase bill ${billName(b)}? Its ${b.items.length} phone(s) leave the stock and its payment is reversed.`}
            onRun=${async () => { await del(`/api/purchases/${b.id}`); shop.go('purchasing/bills'); return 'Deleted.'; }} />
        </div>
      </div>
      <p class="hint">A bill is not edited once saved. If it is wrong and none of its phones has been sold or reserved, delete it and enter it again: deleting takes its phones out of stock and reverses its payment.</p>
      <dl class="totals purchase-totals">
        <dt>Subtotal</dt><dd><${Money} value=${b.subtotal} />${foreign ? html` <small class="muted">(${b.currency} ${money(b.subtotal_orig)})</small>` : null}</dd>
        ${num(b.discount) > 0 ? html`<dt>Discount</dt><dd>− <${Money} value=${b.discount} />${foreign ? html` <small class="muted">(${b.currency} ${money(b.discount_orig)})</small>` : null}</dd>` : null}
        <dt class="grand">Total</dt><dd class="grand"><${Money} value=${b.total} />${foreign ? html` <small class="muted">(${b.currency} ${money(b.total_orig)})</small>` : null}</dd>
      </dl>
      <h3>${b.items.length} phone(s)</h3>
      <div class="table-wrap"><table class="table purchase-items">
        <thead><tr><th>Code</th><th>Phone</th><th>IMEI</th><th class="num">Buy</th><th>Status</th></tr></thead>
        <tbody>${b.items.map((i) => html`<tr key=${i.id}>
          <td>${i.code ? html`<button type="button" class="link code" id=${`item-${i.code}`} onClick=${() => setOpen(i.code)}>${i.code}</button>` : '—'}</td>
          <td>${i.code ? `${i.brand} ${i.model}` : html`<span class="muted">phone no longer in stock</span>`}<br /><small class="muted">${[i.storage, i.color].filter(Boolean).join(' · ')}</small></td>
          <td class="mono">${i.imei1 || '—'}</td>
          <td class="num"><${Money} value=${i.buy_price} />${foreign ? html`<br /><small class="muted">${b.currency} ${money(i.buy_price_orig)}</small>` : null}</td>
          <td>${i.status ? html`<span class=${'badge ' + badgeClass(i.status)}>${i.status}</span>` : '—'}</td>
        </tr>`)}</tbody>
      </table></div>
      ${open ? html`<${PhoneFile} code=${open} onClose=${close} onChanged=${bill.reload} />` : null}
    </div>`;
  }}<//>`;
}
