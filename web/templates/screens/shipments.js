// Shipments: stock ordered from a supplier that waits as "Pending" until it
// arrives. Ordering and editing one, its list, and its page, where the boxes
// that arrive are checked by scanning their IMEIs against its lines before it
// is received into stock; a received shipment can be taken back or deleted
// while none of its phones has moved.
import { html, useState } from '../lib/html.js';
import { get, post, put, del } from '../api.js';
import { num, money, today } from '../lib/format.js';
import { imeiCheckFails } from '../lib/imei.js';
import { useShop, useLoad, useAction, Loading, Status, ScanBox, TextInput, ActionButton, Money, Pager } from '../components/ui.js';
import { splitImeis } from './phone-form.js';
import { focusLater } from './suppliers.js';
import { PAGE, usePaged, useRates, rateOf, CurrencyPick, PaySource, readLines, lineWarnings, LineEditor, SaveBar, saveOnCtrlEnter } from './purchase-bill.js';

const SHIP_FIELDS = [
  ['brand', 'Brand', 'text'], ['model', 'Model', 'text'], ['variant', 'Variant', 'text'], ['storage', 'Storage', 'text'],
  ['ram', 'RAM', 'text'], ['color', 'Colour', 'text'], ['condition', 'Condition', 'condition'],
  ['battery_health', 'Battery health', 'text'], ['warranty', 'Warranty', 'text'], ['buy_price', 'Buy price (each)', 'price'],
  ['quantity', 'Quantity', 'quantity'],
];
const TEXTS = SHIP_FIELDS.filter(([, , kind]) => kind === 'text').map(([k]) => k);
const blankLine = () => ({ ...Object.fromEntries(TEXTS.map((k) => [k, ''])), condition: 'New', buy_price: '', quantity: '', imeis: '' });
const SCAN_ID = 'receive-scan';

const statusBadge = (status) => {
  const s = status || 'Pending';
  return html`<span class=${'badge ' + (s === 'Received' ? 'ok' : 'warn')}>${s}</span>`;
};
const lineName = (l) => [l.brand, l.model, l.variant].filter(Boolean).join(' ');
const lineSpec = (l) => [l.storage, l.ram, l.color, l.condition, l.battery_health && `battery ${l.battery_health}`, l.warranty && `warranty ${l.warranty}`]
  .filter(Boolean).join(' · ');

// Orders a shipment, or edits `shipment` when one is given.
export function ShipmentForm({ shipment }) {
  const shop = useShop();
  const book = useLoad(() => get('/api/suppliers'), []);
  const fx = useRates();
  const [f, setF] = useState(() => {
    const s = shipment || {};
    const currency = s.currency && s.currency !== shop.currency ? s.currency : '';
    return { ship_no: s.ship_no || '', supplier: s.supplier || '', date: s.date || today(), currency, notes: s.notes || '',
      payment_source: s.payment_source || '', payment_person: s.payment_person || '' };
  });
  const [lines, setLines] = useState(() => (shipment && shipment.lines.length
    ? shipment.lines.map((l) => ({ ...blankLine(), ...Object.fromEntries(TEXTS.map((k) => [k, l[k] || ''])), condition: l.condition || 'New',
      buy_price: String(l.buy_price ?? ''), quantity: String(l.quantity ?? ''), imeis: (l.imeis || []).join('\n') }))
    : [blankLine()]));
  const set = (k, v) => setF((o) => ({ ...o, [k]: v }));
  const info = readLines(lines);
  const cur = f.currency || shop.currency;
  const units = info.reduce((t, x) => t + x.units, 0);
  const total = lines.reduce((t, l, n) => t + num(l.buy_price) * info[n].units, 0);
  const received = shipment && shipment.status === 'Received';

  const save = async () => {
    const body = {
      ...f,
      lines: lines.map((l, n) => ({
        ...Object.fromEntries(TEXTS.map((k) => [k, l[k]])), condition: l.condition,
        buy_price: String(l.buy_price).trim() === '' ? 0 : l.buy_price, quantity: info[n].units, imeis: info[n].imeis,
      })),
    };
    const res = shipment ? await put(`/api/shipments/${shipment.id}`, body) : await post('/api/shipments', body);
    shop.go(`purchasing/shipments/${res.id ?? shipment.id}`);
    return `Saved ${res.ship_no}.`;
  };

  return html`<div class="purchase-form" onKeyDown=${saveOnCtrlEnter('save-shipment')}>
    <p><a href=${shipment ? `#/purchasing/shipments/${shipment.id}` : '#/purchasing/shipments'}>← ${shipment ? `Back to ${shipment.ship_no}` : 'All shipments'}</a></p>
    <h2>${shipment ? `Edit shipment ${shipment.ship_no}` : 'Order a shipment'}</h2>
    ${received
      ? html`<p class="panel warn-text">This shipment is received. Correcting its number, supplier, date or notes keeps its phones; changing its lines or currency takes its phones and payment out and receives it again with new stock codes (refused while one of its phones is sold or reserved).</p>`
      : html`<p class="muted">Nothing goes into stock and nothing is paid until the shipment is received.</p>`}
    <div class="grid">
      <${TextInput} label="Supplier" value=${f.supplier} onValue=${(v) => set('supplier', v)} list="supplier-names" autocomplete="off" />
      <datalist id="supplier-names">${(book.data || []).map((s) => html`<option value=${s.name} />`)}</datalist>
      <${TextInput} label="Shipment number" value=${f.ship_no} onValue=${(v) => set('ship_no', v)} placeholder=${shipment ? '' : 'given on saving when empty'} />
      <${TextInput} label="Date" type="date" value=${f.date} onValue=${(v) => set('date', v)} />
      <${CurrencyPick} value=${f.currency} onValue=${(v) => set('currency', v)} fx=${fx.data} home=${shop.currency} />
      <${PaySource} label="Paid from at receipt" value=${f.payment_source} onValue=${(v) => set('payment_source', v)} />
      <${TextInput} label="Who pays" value=${f.payment_person} onValue=${(v) => set('payment_person', v)} />
      <${TextInput} label="Notes" value=${f.notes} onValue=${(v) => set('notes', v)} wide=${true} />
    </div>
    <h3>Lines <small class="muted">(buy prices in ${cur})</small></h3>
    <${LineEditor} prefix="ship-line" lines=${lines} setLines=${setLines} info=${info} fields=${SHIP_FIELDS} blank=${blankLine} />
    <dl class="totals purchase-totals" aria-label="Shipment totals">
      <dt>Units</dt><dd>${units}</dd>
      <dt class="grand">Total</dt><dd class="grand"><${Money} value=${total} code=${cur} /></dd>
      ${f.currency ? html`<dt>In ${shop.currency}, about</dt><dd><${Money} value=${total * rateOf(fx.data, f.currency)} /></dd>` : null}
    </dl>
    <${SaveBar} id="save-shipment" label=${shipment ? 'Save shipment' : 'Order shipment'} busyText="Saving…"
      warnings=${lineWarnings(lines, info, 'buy_price')} onSave=${save} />
  </div>`;
}

export function ShipmentList() {
  const { state, offset, setOffset } = usePaged('/api/shipments');
  return html`<div>
    <div class="toolbar"><a class="button primary" href="#/purchasing/shipments/new">Order a shipment</a></div>
    <${Loading} state=${state}>${({ rows, count }) => (!count
      ? html`<p class="empty">No shipments yet.</p>`
      : html`<div>
        <div class="table-wrap"><table class="table shipments">
          <thead><tr><th>Shipment</th><th>Date</th><th>Supplier</th><th class="num">Units</th><th class="num">Total</th><th>Status</th><th>Paid from</th><th>Received</th></tr></thead>
          <tbody>${rows.map((s) => html`<tr key=${s.id}>
            <td><a href=${'#/purchasing/shipments/' + s.id}>${s.ship_no}</a></td>
            <td class="nowrap">${s.date}</td>
            <td>${s.supplier || '—'}</td>
            <td class="num">${s.units}</td>
            <td class="num"><${Money} value=${s.total} />${num(s.fx_rate) !== 1 ? html`<br /><small class="muted">${s.currency} ${money(s.total_orig)}</small>` : null}</td>
            <td>${statusBadge(s.status)}</td>
            <td>${s.payment_source || 'Not paid'}</td>
            <td class="nowrap">${s.received_at || '—'}</td>
          </tr>`)}</tbody>
        </table></div>
        <${Pager} offset=${offset} page=${PAGE} shown=${rows.length} count=${count} onOffset=${setOffset} label="Pages of shipments" />
      </div>`)}<//>
  </div>`;
}

export function ShipmentEdit({ id }) {
  const s = useLoad(() => get(`/api/shipments/${id}`), [id]);
  return html`<${Loading} state=${s}>${(x) => html`<${ShipmentForm} shipment=${x} key=${x.id} />`}<//>`;
}

export function ShipmentPage({ id }) {
  const shop = useShop();
  const ship = useLoad(() => get(`/api/shipments/${id}`), [id]);
  const [receiving, setReceiving] = useState(false);
  const [done, setDone] = useState('');
  return html`<${Loading} state=${ship}>${(s) => {
    const pending = s.status !== 'Received';
    const after = (text) => { setDone(text); setReceiving(false); ship.reload(); };
    return html`<div class="shipment">
      <p><a href="#/purchasing/shipments">← All shipments</a></p>
      <div class="bill-head">
        <div>
          <h2 class="invoice-no">Shipment ${s.ship_no} ${statusBadge(s.status)}</h2>
          <p class="muted">${s.date} · ${s.supplier || 'no supplier named'} · ordered ${s.created_at}${s.received_at ? ` · received ${s.received_at}` : ''}</p>
          <p>${s.units} unit(s) · <${Money} value=${s.total} />${num(s.fx_rate) !== 1 ? ` (${s.currency} ${money(s.total_orig)} at ${s.fx_rate})` : ''}${' · '}paid from at receipt: <strong>${s.payment_source || 'Not paid'}</strong>${s.payment_person ? ` (${s.payment_person})` : ''}</p>
          ${s.received_count != null ? html`<p>${s.received_count} phone(s) of this shipment in the books. <a href="#/inventory">Open the stock</a></p>` : null}
          ${s.notes ? html`<p class="pre">${s.notes}</p>` : null}
        </div>
        <div class="toolbar">
          ${pending && !receiving ? html`<button type="button" class="primary" onClick=${() => { setDone(''); setReceiving(true); }}>Receive…</button>` : null}
          <a class="button" href=${`#/purchasing/shipments/${s.id}/edit`}>Edit</a>
          ${pending ? null : html`<${ActionButton} label="Take back to pending" busyText="Taking back…"
            confirm=${`Take ${s.ship_no} back to pending? Its phones leave the stock and its payment is reversed.`}
            onRun=${async () => { const r = await post(`/api/shipments/${s.id}/unreceive`); after(`${r.removed} unit(s) taken out of stock; ${s.ship_no} is pending again.`); return ''; }} />`}
          <${ActionButton} label="Delete" kind="danger" busyText="Deleting…"
            confirm=${`Delete shipment ${s.ship_no}?${pending ? '' : ' Its phones leave the stock and its payment is reversed.'}`}
            onRun=${async () => { await del(`/api/shipments/${s.id}`); shop.go('purchasing/shipments'); return 'Deleted.'; }} />
        </div>
      </div>
      ${done ? html`<p class="status ok" role="status">${done}</p>` : null}
      ${receiving
        ? html`<${Receive} s=${s} onDone=${after} onCancel=${() => setReceiving(false)} />`
        : html`<${ShipmentLines} lines=${s.lines} />`}
    </div>`;
  }}<//>`;
}

function ShipmentLines({ lines, checked }) {
  return html`<div class="table-wrap"><table class="table shipment-lines">
    <thead><tr><th>Line</th><th>Phone</th><th class="num">Qty</th><th class="num">Buy (each)</th><th>IMEIs</th></tr></thead>
    <tbody>${lines.map((l, n) => {
      const imeis = l.imeis || [];
      const ticked = checked ? imeis.filter((i) => checked.has(i)).length : 0;
      return html`<tr key=${n} class=${checked && imeis.length && ticked === imeis.length ? 'all-checked' : ''}>
        <td>${n + 1}</td>
        <td>${lineName(l)}<br /><small class="muted">${lineSpec(l)}</small></td>
        <td class="num">${l.quantity}</td>
        <td class="num">${money(l.buy_price)}</td>
        <td>${checked
          ? html`<span aria-label=${`Line ${n + 1} checked`}>${ticked} of ${imeis.length} scanned</span>${l.quantity > imeis.length ? html`<br /><small class="muted">${l.quantity - imeis.length} unit(s) without an IMEI</small>` : null}`
          : imeis.length ? html`<details><summary>${imeis.length} IMEI(s)</summary><span class="mono">${imeis.join(', ')}</span></details>` : '—'}</td>
      </tr>`;
    })}</tbody>
  </table></div>`;
}

// Receiving: the boxes are scanned as they come out of the carton, each IMEI
// ticked against the shipment's lines; an IMEI the shipment does not list is
// flagged. Receive takes the payment source chosen here.
function Receive({ s, onDone, onCancel }) {
  const [checked, setChecked] = useState(() => new Set());
  const [unknown, setUnknown] = useState([]);
  const [pay, setPay] = useState({ payment_source: s.payment_source || '', payment_person: s.payment_person || '' });
  const act = useAction();
  const where = new Map();
  s.lines.forEach((l, n) => (l.imeis || []).forEach((i) => where.set(i, n)));
  const expected = where.size;

  // A scan is one IMEI; a paste may be several, each judged on its own.
  const scan = async (text) => {
    const next = new Set(checked);
    const ticks = [];
    const problems = [];
    const strangers = [];
    for (const imei of splitImeis(text)) {
      const n = where.get(imei);
      if (n === undefined) {
        strangers.push(imei);
        problems.push(`${imei} is not on this shipment${imeiCheckFails(imei) ? ' (and fails its check digit: a misread?)' : ''}.`);
      } else if (next.has(imei)) {
        problems.push(`${imei} was scanned already (line ${n + 1}).`);
      } else {
        next.add(imei);
        ticks.push(`✓ ${imei}: line ${n + 1}, ${lineName(s.lines[n])}.`);
      }
    }
    setChecked(next);
    if (strangers.length) setUnknown((u) => [...u, ...strangers.filter((i) => !u.includes(i))]);
    if (problems.length) throw new Error([...ticks, ...problems].join(' '));
    return ticks.join(' ');
  };
  const missing = expected - checked.size;
  const receive = () => {
    if (missing > 0 && !window.confirm(`${missing} IMEI(s) of this shipment were not scanned. Receive it all anyway?`)) { focusLater(SCAN_ID); return; }
    act.run(async () => {
      try {
        const r = await post(`/api/shipments/${s.id}/receive`, pay);
        onDone(`Received: ${r.created} phone(s) into stock${r.paid_from ? `, paid from ${r.paid_from}` : ''}.`);
        return '';
      } finally {
        focusLater(SCAN_ID);
      }
    });
  };

  return html`<section class="panel receive" aria-label="Receive the shipment">
    <h3>Receive ${s.ship_no}</h3>
    <${ScanBox} id=${SCAN_ID} onScan=${scan} autofocus=${true} label="Check the boxes: scan each IMEI as it comes out of the carton" />
    <p class="count" role="status" aria-label="Scanned so far">${checked.size} of ${expected} IMEI(s) scanned${unknown.length ? html`, <span class="warn-text">${unknown.length} not on this shipment</span>` : ''}</p>
    ${unknown.length ? html`<ul class="plain unknown" aria-label="Scanned IMEIs not on this shipment">
      ${unknown.map((i) => html`<li class="warn-text">⚠ <span class="mono">${i}</span> is not on this shipment${imeiCheckFails(i) ? ' · fails its check digit' : ''}</li>`)}
    </ul>` : null}
    <${ShipmentLines} lines=${s.lines} checked=${checked} />
    <div class="grid">
      <${PaySource} value=${pay.payment_source} onValue=${(v) => setPay((p) => ({ ...p, payment_source: v }))} />
      <${TextInput} label="Who pays" value=${pay.payment_person} onValue=${(v) => setPay((p) => ({ ...p, payment_person: v }))} />
    </div>
    <div class="form-actions">
      <button type="button" class="primary big" disabled=${act.busy} onClick=${receive}>Receive into stock</button>
      <button type="button" onClick=${onCancel}>Not now</button>
      <${Status} state=${act} busyText="Receiving…" />
    </div>
  </section>`;
}
