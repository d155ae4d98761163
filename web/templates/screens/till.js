// The till: scan or pick phones into the cart, price each line, find the
// customer by phone number, then save the bill. The program's price and loss
// guards come back as a question before anything is saved.
import { html, useState, useEffect } from '../lib/html.js';
import { get, post, query, lookupPath } from '../api.js';
import { num, round2, money, phoneName, phoneSpec, today } from '../lib/format.js';
import { useShop, useLoad, useAction, Status, ScanBox, TextInput, Select, Field, Money, Dialog, Loading } from '../components/ui.js';

export const PAYMENT_METHODS = ['Cash', 'Card', 'Bank Transfer', 'Cheque', 'Online'];

export function Till({ addCode }) {
  const shop = useShop();
  const s = shop.settings;
  const [cart, setCart] = useState([]);
  const [bill, setBill] = useState(() => ({
    discount: '', vat_percent: s.vat_percent ?? '5', currency: '', payment_method: 'Cash', amount_paid: '',
    date: today(), warranty_days: s.warranty_default_days ?? '365', notes: '', points_redeem: '',
  }));
  const [customer, setCustomer] = useState({ phone: '', name: '', found: null, looked: false });
  const [confirm, setConfirm] = useState(null);
  const [pinAsk, setPinAsk] = useState(null); // what the owner is asked to approve, with the loss confirmation
  const save = useAction();
  const fx = useLoad(() => get('/api/fx'), []);
  const setB = (k, v) => setBill((o) => ({ ...o, [k]: v }));

  const addPhone = (p) => {
    if (p.status !== 'In Stock') throw new Error(`${phoneName(p)} (${p.code}) is '${p.status}' — only In Stock phones can be sold.`);
    if (cart.some((l) => l.phone.id === p.id)) throw new Error(`${p.code} is already on this bill.`);
    setCart((c) => [...c, { phone: p, price: p.sale_price > 0 ? String(p.sale_price) : '' }]);
    return `Added ${p.code} ${phoneName(p)}.`;
  };
  const scan = async (code) => addPhone(await get(lookupPath(code)));

  // A phone sent here from its file ("Sell this phone").
  const [preload, setPreload] = useState(addCode ? 'busy' : '');
  useEffect(() => {
    if (!addCode) return;
    get(lookupPath(addCode)).then((p) => { addPhone(p); setPreload(''); }).catch((e) => setPreload(e.message));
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

  const findCustomer = async () => {
    const phone = customer.phone.trim();
    if (!phone) { setCustomer({ phone: '', name: '', found: null, looked: false }); return; }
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
      payment_method: bill.payment_method,
      date: bill.date,
      warranty_days: bill.warranty_days,
      notes: bill.notes,
      currency: bill.currency,
      confirm_loss: !!confirmLoss,
    };
    if (approval) body.owner_approval = approval;
    if (customer.found) body.customer_id = customer.found.id;
    if (shop.isOwner && bill.discount !== '') body.discount = bill.discount;
    if (asked > 0) body.points_redeem = asked;
    if (bill.amount_paid !== '') body.amount_paid = bill.amount_paid;
    try {
      const res = await post('/api/sales', body);
      setConfirm(null);
      setPinAsk(null);
      setCart([]);
      shop.go('bills/' + res.id);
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

  const onKey = (e) => { if ((e.ctrlKey || e.metaKey) && e.key === 'Enter') { e.preventDefault(); submit(false); } };

  return html`<div class="till" onKeyDown=${onKey}>
    <div class="till-main">
      <${ScanBox} id="till-scan" onScan=${scan} autofocus=${!addCode} label="Scan a phone onto the bill (code, IMEI or serial + Enter)" />
      ${preload === 'busy' ? html`<p class="status busy" role="status">Adding the phone…</p>` : preload ? html`<p class="status error" role="alert">${preload}</p>` : null}
      <${Cart} cart=${cart} setCart=${setCart} />
      <${PickFromStock} onPick=${(p) => { try { addPhone(p); } catch (e) { return e.message; } return ''; }} inCart=${cart.map((l) => l.phone.id)} />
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
        <${Select} label="Payment" value=${bill.payment_method} onValue=${(v) => setB('payment_method', v)} options=${PAYMENT_METHODS} />
        <${TextInput} label="Amount paid now" value=${bill.amount_paid} onValue=${(v) => setB('amount_paid', v)} inputmode="decimal" placeholder=${money(total)} hint="Empty means paid in full." />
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
        ${bill.amount_paid !== '' && num(bill.amount_paid) < total ? html`<dt>Left to pay</dt><dd><${Money} value=${total - num(bill.amount_paid)} /></dd>` : null}
      </dl>
      <div class="form-actions">
        <button type="button" class="primary big" disabled=${save.busy || !cart.length} onClick=${() => submit(false)}>Save bill</button>
        <${Status} state=${save} busyText="Saving the bill…" />
      </div>
      <small class="hint">Ctrl+Enter saves the bill.</small>
    </aside>
    ${confirm ? html`<${ConfirmDialog} text=${confirm} busy=${save.busy}
        onYes=${() => submit(true)} onNo=${() => { setConfirm(null); save.clear(); }} />` : null}
    ${pinAsk ? html`<${OwnerPinDialog} text=${pinAsk.text}
        onApproved=${(approval) => submit(pinAsk.confirmLoss, approval)} onNo=${() => { setPinAsk(null); save.clear(); }} />` : null}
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
    <tbody>${cart.map((l) => html`<tr key=${l.phone.id}>
      <td>${l.phone.code}</td>
      <td>${phoneName(l.phone)}<br /><small class="muted">${phoneSpec(l.phone)}</small></td>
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
        <button type="button" onClick=${() => setMsg(onPick(p))}>Add</button>
        <span><strong>${p.code}</strong> ${phoneName(p)} <small class="muted">${phoneSpec(p)} ${p.imei1}</small></span>
        <span class="num">${p.sale_price > 0 ? html`<${Money} value=${p.sale_price} />` : 'no price'}</span>
      </li>`)}
    </ul>`}<//>
  </details>`;
}
