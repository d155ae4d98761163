// The till: scan or pick phones into the cart, price each line, find the
// customer by phone number, take the payment (one method or several, with the
// cash tendered and the change), then save the bill and print its receipt.
// The program's price and loss guards come back as a question before anything
// is saved.
import { html, useState, useEffect, useRef } from '../lib/html.js';
import { get, post, query, lookupPath, billPdfUrl } from '../api.js';
import { PrintBillButton } from '../lib/print.js';
import { num, round2, money, phoneName, phoneSpec, today } from '../lib/format.js';
import { useShop, useLoad, useAction, Status, ScanBox, TextInput, Select, Field, Money, Dialog, Loading } from '../components/ui.js';
import { showOnDisplay, clearDisplay } from '../lib/display-feed.js';

export const PAYMENT_METHODS = ['Cash', 'Card', 'Bank Transfer', 'Cheque', 'Online'];
const MAX_PAYMENTS = 5;
const SCAN_ID = 'till-scan';

// Once whatever closed (a dialog, a pick) has left the page, the next scan
// goes to the scan box.
const focusScan = () => setTimeout(() => { const box = document.getElementById(SCAN_ID); if (box) box.focus(); }, 0);

// What each payment row takes, as the program will: its amount (an empty one
// is what is left after the rows above), never more than is still left; cash
// beyond that is change.
export function splitPayments(rows, total) {
  let left = round2(total);
  return rows.map((r) => {
    const asked = r.amount === '' ? left : Math.max(0, num(r.amount));
    const taken = round2(Math.min(asked, left));
    left = round2(left - taken);
    return { method: r.method, amount: taken };
  });
}

const freshBill = (s) => ({
  discount: '', vat_percent: s.vat_percent ?? '5', currency: '',
  date: today(), warranty_days: s.warranty_default_days ?? '365', notes: '', points_redeem: '',
});
const noCustomer = { phone: '', name: '', found: null, looked: false };
// A line as the customer display names it.
const displayName = (p) => [phoneName(p), p.storage, p.color].filter((x) => x && String(x).trim()).join(' ');
const displayLines = (cart) => cart.map((l) => ({ name: displayName(l.phone), price: round2(l.price) }));
const firstPayment = () => [{ method: 'Cash', amount: '' }];

export function Till({ addCode }) {
  const shop = useShop();
  const s = shop.settings;
  const [cart, setCart] = useState([]);
  const [bill, setBill] = useState(() => freshBill(s));
  const [customer, setCustomer] = useState(noCustomer);
  const [pays, setPays] = useState(firstPayment);
  const [tendered, setTendered] = useState('');
  const [confirm, setConfirm] = useState(null);
  const [pinAsk, setPinAsk] = useState(null); // what the owner is asked to approve, with the loss confirmation
  const [done, setDone] = useState(null); // the sale just saved, for its receipt
  const save = useAction();
  const fx = useLoad(() => get('/api/fx'), []);
  const setB = (k, v) => setBill((o) => ({ ...o, [k]: v }));

  const newSale = () => {
    setCart([]);
    setBill(freshBill(s));
    setCustomer(noCustomer);
    setPays(firstPayment());
    setTendered('');
    setDone(null);
    save.clear();
    focusScan();
  };

  // A phone whose quality check failed is still sold, but the line says so.
  const addPhone = async (p) => {
    if (p.status !== 'In Stock') throw new Error(`${phoneName(p)} (${p.code}) is '${p.status}' — only In Stock phones can be sold.`);
    if (!done && cart.some((l) => l.phone.id === p.id)) throw new Error(`${p.code} is already on this bill.`);
    const qc = await get(`/api/phones/${p.id}/qc`).catch(() => null);
    const failed = qc && qc.verdict === 'failed' ? Object.keys(qc.items || {}).filter((k) => qc.items[k] === 'fail') : null;
    if (done) newSale();
    setCart((c) => (c.some((l) => l.phone.id === p.id) ? c
      : [...c, { phone: p, price: p.sale_price > 0 ? String(p.sale_price) : '', qcFailed: failed }]));
    return `Added ${p.code} ${phoneName(p)}.` + (failed ? ' Its quality check FAILED.' : '');
  };
  const scan = async (code) => addPhone(await get(lookupPath(code)));

  // A phone sent here from its file ("Sell this phone").
  const [preload, setPreload] = useState(addCode ? 'busy' : '');
  useEffect(() => {
    if (!addCode) return;
    get(lookupPath(addCode)).then(addPhone).then(() => setPreload('')).catch((e) => setPreload(e.message));
  }, [addCode]);

  // Preview of the figures; the program computes the real ones when saving.
  const subtotal = cart.reduce((t, l) => t + num(l.price), 0);
  const pointValue = num(s.loyalty_value) > 0 ? num(s.loyalty_value) : 1;
  const held = customer.found ? customer.found.points : 0;
  let discount = shop.isOwner ? num(bill.discount) : 0;
  const asked = Math.max(0, Math.floor(num(bill.points_redeem)));
  let used = Math.min(asked, held);
  const cap = Math.max(subtotal - discount, 0);
  if (used * pointValue > cap) used = Math.floor(cap / pointValue);
  discount += used * pointValue;
  const taxable = Math.max(subtotal - discount, 0);
  const vat = round2(taxable * num(bill.vat_percent) / 100);
  const total = round2(taxable + vat);
  const rates = fx.data ? fx.data.rates.filter((r) => r.usable && !r.home) : [];
  const rate = rates.find((r) => r.code === bill.currency);
  const split = splitPayments(pays, total);
  const left = round2(total - split.reduce((t, p) => t + p.amount, 0));
  const takesCash = pays.some((p) => p.method === 'Cash');
  const cashOwed = round2(split.filter((p) => p.method === 'Cash').reduce((t, p) => t + p.amount, 0));
  const change = tendered === '' ? 0 : Math.max(0, round2(num(tendered) - cashOwed));

  // The customer display follows the bill: its lines and total as they are
  // rung up, a thank-you once it is saved, its welcome while the bill is empty.
  const shown = done ? { items: done.lines, total: done.total, message: done.message }
    : cart.length ? { items: displayLines(cart), total, message: '' } : null;
  const shownText = JSON.stringify(shown);
  useEffect(() => { if (shown) showOnDisplay(shown); else clearDisplay(); }, [shownText]);
  useEffect(() => clearDisplay, []);

  const findCustomer = async () => {
    const phone = customer.phone.trim();
    if (!phone) { setCustomer(noCustomer); return; }
    const list = await get('/api/customers' + query({ q: phone }));
    const found = (list || []).find((c) => c.phone === phone) || null;
    setCustomer((c) => ({ ...c, found, looked: true, name: found ? found.name : c.name }));
  };

  const submit = (confirmLoss, approval) => save.run(async () => {
    if (!cart.length) throw new Error('Scan or pick at least one phone first.');
    const body = {
      phone_ids: cart.map((l) => l.phone.id),
      prices: Object.fromEntries(cart.map((l) => [String(l.phone.id), l.price === '' ? 0 : l.price])),
      customer_phone: customer.phone.trim(),
      customer_name: customer.name.trim(),
      vat_percent: bill.vat_percent,
      date: bill.date,
      warranty_days: bill.warranty_days,
      notes: bill.notes,
      currency: bill.currency,
      confirm_loss: !!confirmLoss,
    };
    // One untouched row is paid in full at the program's own total; otherwise
    // each row is sent, an empty one as the whole total (the program takes only
    // what is left), and what is owed is sent, not the cash tendered.
    if (pays.length === 1 && pays[0].amount === '') body.payment_method = pays[0].method;
    else body.payments = pays.map((p) => ({ method: p.method, amount: p.amount === '' ? total : p.amount }));
    if (approval) body.owner_approval = approval;
    if (customer.found) body.customer_id = customer.found.id;
    if (shop.isOwner && bill.discount !== '') body.discount = bill.discount;
    if (asked > 0) body.points_redeem = asked;
    try {
      const res = await post('/api/sales', body);
      setConfirm(null);
      setPinAsk(null);
      const sale = await get(`/api/sales/${res.id}`).catch(() => null);
      setCart([]);
      const cashGiven = takesCash && tendered !== '';
      const given = cashGiven ? change : 0;
      setDone({ id: res.id, invoice_no: res.invoice_no, sale, tendered: cashGiven ? num(tendered) : null, change: given,
        lines: displayLines(cart), total: sale ? num(sale.total) : total,
        message: 'Thank you for your purchase!' + (given > 0 ? ` Your change: ${shop.currency} ${money(given)}` : '') });
      focusScan();
      return `Saved ${res.invoice_no}.`;
    } catch (e) {
      if (e.body && e.body.needs_confirm) {
        setConfirm(confirmText(e.message, shop.isOwner));
        return 'Waiting for your answer…';
      }
      if (e.body && e.body.needs_pin) {
        setConfirm(null);
        setPinAsk({ text: e.message, confirmLoss: !!confirmLoss });
        return 'Waiting for the owner…';
      }
      throw e;
    }
  });
  const goBack = (close) => { close(null); save.clear(); focusScan(); };

  const onKey = (e) => { if ((e.ctrlKey || e.metaKey) && e.key === 'Enter') { e.preventDefault(); submit(false); } };

  return html`<div class="till" onKeyDown=${onKey}>
    <div class="till-main">
      <${ScanBox} id=${SCAN_ID} onScan=${scan} autofocus=${!addCode} label="Scan a phone onto the bill (code, IMEI or serial + Enter)" />
      ${preload === 'busy' ? html`<p class="status busy" role="status">Adding the phone…</p>` : preload ? html`<p class="status error" role="alert">${preload}</p>` : null}
      ${done ? html`<${SaleDone} done=${done} onNew=${newSale} />` : html`<${Cart} cart=${cart} setCart=${setCart} />`}
      <${PickFromStock} onPick=${async (p) => { try { await addPhone(p); } catch (e) { return e.message; } finally { focusScan(); } return ''; }}
        inCart=${cart.map((l) => l.phone.id)} />
    </div>
    <aside class="till-side" aria-label="Customer and payment">
      <h2>Customer</h2>
      <div class="grid two">
        <${Field} label="Phone number">
          <input value=${customer.phone} inputmode="tel" autocomplete="off"
            onInput=${(e) => setCustomer({ ...customer, phone: e.currentTarget.value, found: null, looked: false })}
            onBlur=${() => findCustomer().catch(() => {})}
            onKeyDown=${(e) => { if (e.key === 'Enter') { e.preventDefault(); findCustomer().catch(() => {}); } }} />
        <//>
        <${TextInput} label="Name" value=${customer.name} onValue=${(v) => setCustomer({ ...customer, name: v })} placeholder="Walk-in" />
      </div>
      ${customer.found ? html`<p class="muted">${customer.found.name} · ${customer.found.visits} visit(s) · <strong>${customer.found.points} point(s)</strong></p>`
        : customer.looked ? html`<p class="muted">New customer: saved with this bill.</p>` : null}
      ${held > 0 ? html`<${TextInput} label=${`Points to use (of ${held}, 1 point = ${money(pointValue)})`} value=${bill.points_redeem}
          onValue=${(v) => setB('points_redeem', v)} inputmode="numeric" />` : null}

      <h2>Bill</h2>
      <div class="grid two">
        ${shop.isOwner ? html`<${TextInput} label=${`Discount (${shop.currency})`} value=${bill.discount} onValue=${(v) => setB('discount', v)} inputmode="decimal" placeholder="0.00" />` : null}
        <${TextInput} label="VAT %" value=${bill.vat_percent} onValue=${(v) => setB('vat_percent', v)} inputmode="decimal" />
        <${Select} label="Bill currency" value=${bill.currency} onValue=${(v) => setB('currency', v)}
          options=${[['', `${shop.currency} (home)`], ...rates.map((r) => [r.code, r.code])]} />
        <${TextInput} label="Date" type="date" value=${bill.date} onValue=${(v) => setB('date', v)} />
        <${TextInput} label="Warranty days" value=${bill.warranty_days} onValue=${(v) => setB('warranty_days', v)} inputmode="numeric" />
        <${TextInput} label="Notes" value=${bill.notes} onValue=${(v) => setB('notes', v)} />
      </div>
      <dl class="totals">
        <dt>Subtotal</dt><dd><${Money} value=${subtotal} /></dd>
        ${discount > 0 ? html`<dt>Discount${used ? ` (incl. ${used} pts)` : ''}</dt><dd>− <${Money} value=${discount} /></dd>` : null}
        <dt>VAT ${bill.vat_percent || 0}%</dt><dd><${Money} value=${vat} /></dd>
        <dt class="grand">Total</dt><dd class="grand"><${Money} value=${total} /></dd>
        ${rate ? html`<dt>In ${rate.code}</dt><dd>${rate.code} ${money(total / rate.rate)}</dd>` : null}
      </dl>

      <h2>Payment</h2>
      <${Payments} pays=${pays} setPays=${setPays} split=${split} />
      ${takesCash ? html`<${TextInput} label="Cash tendered" value=${tendered} onValue=${setTendered} inputmode="decimal" placeholder=${money(cashOwed)} />` : null}
      <dl class="totals">
        ${takesCash && tendered !== '' ? html`<dt>Change due</dt><dd class="change" role="status" aria-label="Change due"><${Money} value=${change} /></dd>` : null}
        ${takesCash && tendered !== '' && num(tendered) < cashOwed ? html`<dt class="warn-text">Cash short by</dt><dd class="warn-text"><${Money} value=${cashOwed - num(tendered)} /></dd>` : null}
        ${left > 0.005 ? html`<dt class="warn-text">Left to pay</dt><dd class="warn-text"><${Money} value=${left} /></dd>` : null}
      </dl>
      <div class="till-save">
        <div class="form-actions">
          <button type="button" class="primary big" disabled=${save.busy || !cart.length} onClick=${() => submit(false)}>Save bill</button>
          <${Status} state=${save} busyText="Saving the bill…" />
        </div>
        <small class="hint">Ctrl+Enter saves the bill.</small>
      </div>
    </aside>
    ${confirm ? html`<${ConfirmDialog} text=${confirm} busy=${save.busy}
        onYes=${() => submit(true)} onNo=${() => goBack(setConfirm)} />` : null}
    ${pinAsk ? html`<${OwnerPinDialog} text=${pinAsk.text}
        onApproved=${(approval) => submit(pinAsk.confirmLoss, approval)} onNo=${() => goBack(setPinAsk)} />` : null}
  </div>`;
}

// The payment rows: a method and an amount each; an empty amount shows what
// it will take.
function Payments({ pays, setPays, split }) {
  const setRow = (n, k, v) => setPays((rows) => rows.map((r, i) => (i === n ? { ...r, [k]: v } : r)));
  const add = () => setPays((rows) => [...rows, { method: PAYMENT_METHODS.find((m) => !rows.some((r) => r.method === m)) || 'Cash', amount: '' }]);
  return html`<div class="payments">
    ${pays.map((p, n) => html`<div class="pay-row" key=${n}>
      <${Select} label=${`Payment ${n + 1}`} value=${p.method} onValue=${(v) => setRow(n, 'method', v)} options=${PAYMENT_METHODS} />
      <${TextInput} label=${`Amount ${n + 1}`} value=${p.amount} onValue=${(v) => setRow(n, 'amount', v)} inputmode="decimal" placeholder=${money(split[n].amount)} />
      ${n > 0 ? html`<button type="button" class="ghost" aria-label=${`Remove payment ${n + 1}`} onClick=${() => setPays((rows) => rows.filter((_, i) => i !== n))}>✕</button>` : null}
    </div>`)}
    ${pays.length < MAX_PAYMENTS ? html`<button type="button" onClick=${add}>Add payment</button>` : null}
    <small class="hint">An empty amount takes what is left of the total; 0 leaves it owed.</small>
  </div>`;
}

// The sale just saved: its receipt (80 mm, printed by the browser), the A4
// bill, the bill page, and a fresh till.
function SaleDone({ done, onNew }) {
  const printReceipt = () => {
    const page = document.createElement('style');
    page.id = 'receipt-page';
    page.textContent = '@page { size: 80mm 297mm; margin: 3mm; }';
    document.head.append(page);
    document.documentElement.classList.add('print-receipt');
    const after = () => {
      page.remove();
      document.documentElement.classList.remove('print-receipt');
      window.removeEventListener('afterprint', after);
    };
    window.addEventListener('afterprint', after);
    window.print();
  };
  return html`<section class="panel sale-done" aria-label="Sale saved">
    <h2>Saved ${done.invoice_no}</h2>
    ${done.change > 0 ? html`<p class="change-due">Change due: <${Money} value=${done.change} /></p>` : null}
    <div class="toolbar">
      <button type="button" class="primary" onClick=${onNew}>New sale</button>
      ${done.sale ? html`<button type="button" onClick=${printReceipt}>Print receipt</button>` : null}
      <a class="button" href=${billPdfUrl(done.id)} download=${`${done.invoice_no}.pdf`}>Download PDF</a>
      <${PrintBillButton} id=${done.id} label="Print bill" />
      <a href=${`#/bills/${done.id}`}>Open bill ${done.invoice_no}</a>
    </div>
    ${done.sale ? html`<${Receipt} sale=${done.sale} tendered=${done.tendered} change=${done.change} />` : null}
  </section>`;
}

function Receipt({ sale, tendered, change }) {
  const shop = useShop();
  const s = sale.settings || shop.settings;
  const line = (label, value, cls) => html`<tr class=${cls}><td>${label}</td><td class="num">${money(value)}</td></tr>`;
  return html`<div class="receipt" aria-label="Receipt">
    <p class="receipt-shop">${s.shop_name || 'Celvano Pro'}</p>
    ${s.shop_address ? html`<p>${s.shop_address}</p>` : null}
    ${s.shop_phone ? html`<p>${s.shop_phone}</p>` : null}
    <p>Bill ${sale.invoice_no}<br />${sale.date}${sale.created_at ? ` ${String(sale.created_at).slice(11, 16)}` : ''}</p>
    <table>
      <tbody>${sale.items.map((i) => html`<tr key=${i.id}>
        <td>${`${i.brand || ''} ${i.model || ''}`.trim() || 'Item'}${i.imei1 ? html`<br /><small>${i.imei1}</small>` : null}</td>
        <td class="num">${money(i.price)}</td>
      </tr>`)}</tbody>
    </table>
    <table class="receipt-sums"><tbody>
      ${line('Subtotal', sale.subtotal)}
      ${num(sale.discount) > 0 ? line('Discount', -num(sale.discount)) : null}
      ${line(`VAT ${sale.vat_percent}%`, sale.vat_amount)}
      ${line(`Total ${shop.currency}`, sale.total, 'grand')}
      ${(sale.payments || []).map((p) => line(`Paid ${p.method}`, p.amount))}
      ${tendered !== null ? line('Cash tendered', tendered) : null}
      ${tendered !== null ? line('Change', change) : null}
      ${num(sale.due) > 0.005 ? line('Balance due', sale.due, 'grand') : null}
    </tbody></table>
    <p>Thank you!</p>
  </div>`;
}

// The loss guard names the loss, which tells staff the cost: they get the
// question without the figure.
function confirmText(text, isOwner) {
  if (!isOwner && /LOSES/.test(text)) return 'STOP: this sale is below what the shop paid for the phone(s). Ask the owner before going ahead.';
  return text;
}

function ConfirmDialog({ text, busy, onYes, onNo }) {
  return html`<${Dialog} title="Please confirm" onClose=${onNo}>
    <p class="confirm-text" role="alert">${text}</p>
    <div class="form-actions">
      <button type="button" autofocus onClick=${onNo}>Go back</button>
      <button type="button" class="danger" disabled=${busy} onClick=${onYes}>Save anyway</button>
    </div>
  <//>`;
}

// The owner types their PIN at the till; a right PIN gives a one-time
// approval that the bill is then saved with.
function OwnerPinDialog({ text, onApproved, onNo }) {
  const [pin, setPin] = useState('');
  const [error, setError] = useState('');
  const approve = async (e) => {
    e.preventDefault();
    setError('');
    try {
      const res = await post('/api/pin/check', { pin });
      onApproved(res.approval);
    } catch (err) {
      setError(err.message);
      setPin('');
    }
  };
  return html`<${Dialog} title="Owner's approval" onClose=${onNo}>
    <form onSubmit=${approve}>
      <p class="confirm-text" role="alert">${text}</p>
      <${Field} label="Owner PIN">
        <input type="password" inputmode="numeric" autocomplete="off" autofocus value=${pin} onInput=${(ev) => setPin(ev.currentTarget.value)} />
      <//>
      ${error ? html`<p class="status error" role="alert">${error}</p>` : null}
      <div class="form-actions">
        <button type="button" onClick=${onNo}>Go back</button>
        <button type="submit" class="primary" disabled=${!pin}>Approve and save</button>
      </div>
    </form>
  <//>`;
}

function Cart({ cart, setCart }) {
  if (!cart.length) return html`<p class="empty">The bill is empty. Scan a phone's label, or pick one from stock below.</p>`;
  const setPrice = (id, v) => setCart((c) => c.map((l) => (l.phone.id === id ? { ...l, price: v } : l)));
  const remove = (id) => setCart((c) => c.filter((l) => l.phone.id !== id));
  return html`<div class="table-wrap"><table class="table cart">
    <thead><tr><th>Code</th><th>Phone</th><th>IMEI</th><th class="num">Price</th><th></th></tr></thead>
    <tbody>${cart.map((l) => html`<tr key=${l.phone.id} class=${l.qcFailed ? 'qc-failed' : ''}>
      <td>${l.phone.code}</td>
      <td>${phoneName(l.phone)}<br /><small class="muted">${phoneSpec(l.phone)}</small>
        ${l.qcFailed ? html`<p class="badge bad" role="note">Quality check failed${l.qcFailed.length ? `: ${l.qcFailed.join(', ')}` : ''}</p>` : null}</td>
      <td class="mono">${l.phone.imei1 || '—'}</td>
      <td class="num"><input class=${'price-input' + (num(l.price) <= 0 ? ' warn' : '')} value=${l.price} inputmode="decimal"
        aria-label=${`Price of ${l.phone.code}`} placeholder="0.00" onInput=${(e) => setPrice(l.phone.id, e.currentTarget.value)} /></td>
      <td><button type="button" class="ghost" aria-label=${`Remove ${l.phone.code}`} onClick=${() => remove(l.phone.id)}>Remove</button></td>
    </tr>`)}</tbody>
  </table></div>`;
}

function PickFromStock({ onPick, inCart }) {
  const [q, setQ] = useState('');
  const [applied, setApplied] = useState('');
  const [msg, setMsg] = useState('');
  const [openList, setOpenList] = useState(false);
  const list = useLoad(() => (openList ? get('/api/phones' + query({ status: 'In Stock', q: applied })) : Promise.resolve([])), [applied, openList]);
  return html`<details class="pick" onToggle=${(e) => setOpenList(e.currentTarget.open)}>
    <summary>Pick from stock</summary>
    <form class="inline" onSubmit=${(e) => { e.preventDefault(); setApplied(q); }}>
      <${TextInput} label="Search in stock" value=${q} onValue=${setQ} type="search" placeholder="brand, model, IMEI…" />
      <button type="submit">Search</button>
    </form>
    ${msg ? html`<p class="status error" role="alert">${msg}</p>` : null}
    <${Loading} state=${list}>${(rows) => html`<ul class="pick-list">
      ${(rows || []).filter((p) => !inCart.includes(p.id)).slice(0, 50).map((p) => html`<li>
        <button type="button" onClick=${async () => setMsg(await onPick(p))}>Add</button>
        <span><strong>${p.code}</strong> ${phoneName(p)} <small class="muted">${phoneSpec(p)} ${p.imei1}</small></span>
        <span class="num">${p.sale_price > 0 ? html`<${Money} value=${p.sale_price} />` : 'no price'}</span>
      </li>`)}
    </ul>`}<//>
  </details>`;
}
