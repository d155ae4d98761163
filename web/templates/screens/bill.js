// One bill: its lines and payments, the PDF and the chat text (as the
// program writes it, with its WhatsApp link), and for the owner the bill
// editor, deleting, returns and collecting what is due.
import { html, useState } from '../lib/html.js';
import { get, put, post, del, query, billPdfUrl } from '../api.js';
import { PrintBillButton } from '../lib/print.js';
import { num, isDue, money, today } from '../lib/format.js';
import { useShop, useLoad, Loading, Form, TextInput, Select, Check, Field, ActionButton, Money, Dialog } from '../components/ui.js';
import { PAYMENT_METHODS } from './till.js';
import { SendButton, copyText } from '../components/send.js';

export const RETURN_REASONS = ['Faulty', 'Changed mind', 'Wrong item', 'Exchange', 'Other'];

export function Bill({ id }) {
  const shop = useShop();
  const bill = useLoad(() => get(`/api/sales/${id}`), [id]);
  // Returns are the owner's to read (staff get none); only this bill's are asked for.
  const returns = useLoad(() => (shop.isOwner ? get('/api/returns' + query({ sale_id: id })) : Promise.resolve([])), [id]);
  const share = useLoad(() => get(`/api/share/bill/${id}`), [id]);
  const [panel, setPanel] = useState('');
  const reload = () => { bill.reload(); returns.reload(); share.reload(); };
  return html`<${Loading} state=${bill}>${(b) => html`<${BillBody} b=${b} share=${share} panel=${panel} setPanel=${setPanel} reload=${reload}
      returns=${returns.data || []} />`}<//>`;
}

function BillBody({ b, share, panel, setPanel, reload, returns }) {
  const shop = useShop();
  // Cost and profit stay hidden at the counter, where a customer may see the
  // screen, until the owner opens them.
  const [showCost, setShowCost] = useState(false);
  const costs = shop.isOwner && showCost;
  // What is owed is the bill's due, not its balance: money paid back for a
  // returned handset is not owed again.
  const due = isDue(b.due);
  const chat = share.data;
  const toggle = (name) => setPanel(panel === name ? '' : name);
  const returnedIds = new Set(returns.map((r) => r.phone_id));
  const [returning, setReturning] = useState(null);
  return html`<div class="bill-view">
    <div class="bill-head">
      <div>
        <h2 class="invoice-no">${b.invoice_no}</h2>
        <p class="muted">${b.date} · sold by ${b.sold_by} · ${b.payment_method || '—'}${b.currency && b.currency !== shop.currency ? ` · made out in ${b.currency} at ${b.fx_rate}` : ''}</p>
        <p>Customer: <strong>${b.customer_name || 'Walk-in'}</strong>${b.customer_phone ? ` · ${b.customer_phone}` : ''}</p>
      </div>
      <div class="toolbar">
        <a class="button primary" href=${billPdfUrl(b.id)} download=${`${b.invoice_no || 'bill-' + b.id}.pdf`}>Download PDF</a>
        <${PrintBillButton} id=${b.id} />
        <${ActionButton} label="Copy chat text" busyText="Copying…" disabled=${!chat} onRun=${() => copyText(chat.text)} />
        ${chat && chat.url ? html`<a class="button" href=${chat.url} target="_blank" rel="noopener noreferrer">Send on WhatsApp</a>` : null}
        <${SendButton} kind="bill" id=${b.id} label="Send…" />
        <${SendButton} kind="warranty" id=${b.id} label="Warranty card…" />
        ${due ? html`<${SendButton} kind="due" id=${b.id} label="Remind of due…" />` : null}
        ${shop.isOwner ? html`
          <button type="button" aria-pressed=${showCost} onClick=${() => setShowCost(!showCost)}>${showCost ? 'Hide cost and profit' : 'Show cost and profit'}</button>
          <button type="button" onClick=${() => toggle('edit')} aria-expanded=${panel === 'edit'}>Edit bill</button>
          ${due ? html`<button type="button" onClick=${() => toggle('collect')} aria-expanded=${panel === 'collect'}>Collect due</button>` : null}
          <button type="button" class="danger" onClick=${() => toggle('delete')} aria-expanded=${panel === 'delete'}>Delete</button>` : null}
      </div>
    </div>
    ${panel === 'edit' ? html`<section class="panel"><h3>Edit bill</h3><${BillEditor} b=${b} onSaved=${reload} /></section>` : null}
    ${panel === 'collect' ? html`<section class="panel"><h3>Collect what is due</h3><${CollectForm} saleId=${b.id} due=${b.due} onSaved=${() => { reload(); }} /></section>` : null}
    ${panel === 'delete' ? html`<section class="panel"><${DeleteBill} b=${b} /></section>` : null}

    <div class="table-wrap"><table class="table bill-lines">
      <thead><tr><th>Code</th><th>Item</th><th>IMEI</th>${costs ? html`<th class="num">Cost</th>` : null}<th class="num">Price</th>${shop.isOwner ? html`<th></th>` : null}</tr></thead>
      <tbody>${b.items.map((i) => html`<tr key=${i.id}>
        <td>${i.phone_code || '—'}</td>
        <td>${`${i.brand} ${i.model}`.trim() || 'Item'}<br /><small class="muted">${i.spec}</small></td>
        <td class="mono">${i.imei1 || '—'}</td>
        ${costs ? html`<td class="num"><${Money} value=${i.cost} /></td>` : null}
        <td class="num"><${Money} value=${i.price} /></td>
        ${shop.isOwner ? html`<td>${returnedIds.has(i.phone_id)
          ? html`<span class="badge warn">returned</span>`
          : html`<button type="button" onClick=${() => setReturning(i)}>Return</button>`}</td>` : null}
      </tr>`)}</tbody>
    </table></div>

    <div class="bill-bottom">
      <dl class="totals">
        <dt>Subtotal</dt><dd><${Money} value=${b.subtotal} /></dd>
        ${num(b.discount) > 0 ? html`<dt>Discount</dt><dd>− <${Money} value=${b.discount} /></dd>` : null}
        <dt>VAT ${b.vat_percent}%</dt><dd><${Money} value=${b.vat_amount} /></dd>
        <dt class="grand">Total</dt><dd class="grand"><${Money} value=${b.total} /></dd>
        <dt>Paid</dt><dd><${Money} value=${b.paid} /></dd>
        ${due ? html`<dt class="warn-text">Balance due</dt><dd class="warn-text"><${Money} value=${b.due} /></dd>` : null}
        ${costs ? html`<dt>Profit</dt><dd><${Money} value=${b.profit} /></dd>` : null}
        ${b.points_earned ? html`<dt>Points earned</dt><dd>${b.points_earned}</dd>` : null}
        ${b.warranty_until ? html`<dt>Warranty until</dt><dd>${b.warranty_until}</dd>` : null}
      </dl>
      <div>
        <h3>Payments</h3>
        <ul class="plain">${b.payments.map((p) => html`<li>${p.date} · ${p.method || '—'} · <${Money} value=${p.amount} />${p.notes ? html` <small class="muted">${p.notes}</small>` : null}</li>`)}</ul>
        ${returns.length ? html`<h3>Returns</h3><ul class="plain">${returns.map((r) => html`<li>${r.date} · ${r.code} ${r.brand} ${r.model} · ${r.reason} · refund <${Money} value=${r.refund_amount} /> · now ${r.condition_after}</li>`)}</ul>` : null}
        <h3>Chat text</h3>
        <${Loading} state=${share}>${(s) => html`<pre class="chat-text" aria-label="Chat text">${s.text}</pre>`}<//>
      </div>
    </div>
    ${returning ? html`<${Dialog} title=${`Return ${returning.phone_code || ''} ${returning.brand} ${returning.model}`} onClose=${() => setReturning(null)}>
      <${ReturnForm} phoneId=${returning.phone_id} suggested=${returning.paid_for} onSaved=${() => { setReturning(null); reload(); }} />
    <//>` : null}
  </div>`;
}

export function ReturnForm({ phoneId, suggested, onSaved }) {
  const shop = useShop();
  const [f, setF] = useState({ reason: 'Faulty', condition_after: 'In Stock', refund_amount: suggested != null ? String(suggested) : '', notes: '' });
  const set = (k, v) => setF((o) => ({ ...o, [k]: v }));
  const save = async () => {
    const res = await post('/api/returns', { phone_id: phoneId, ...f, refund_amount: f.refund_amount === '' ? 0 : f.refund_amount });
    onSaved && onSaved(res);
    return 'Return recorded.';
  };
  return html`<${Form} onSubmit=${save} submitLabel="Record return" busyText="Recording…" id="return-form">
    <div class="grid two">
      <${Select} label="Reason" value=${f.reason} onValue=${(v) => set('reason', v)} options=${RETURN_REASONS} />
      <${Select} label="Phone goes back as" value=${f.condition_after} onValue=${(v) => set('condition_after', v)} options=${shop.lists.return_conditions} />
      <${TextInput} label=${`Refund (${shop.currency})`} value=${f.refund_amount} onValue=${(v) => set('refund_amount', v)} inputmode="decimal" hint="0 for no refund." />
      <${TextInput} label="Notes" value=${f.notes} onValue=${(v) => set('notes', v)} />
    </div>
  <//>`;
}

// Collects on bill saleId; the amount starts at what is due on it.
export function CollectForm({ saleId, due, onSaved }) {
  const [f, setF] = useState({ amount: String(due), method: 'Cash', date: today(), notes: '' });
  const set = (k, v) => setF((o) => ({ ...o, [k]: v }));
  const save = async () => {
    const res = await post('/api/dues/collect', { sale_id: saleId, ...f });
    onSaved && onSaved(res);
    return `Collected. Still due: ${money(res.balance)}.`;
  };
  return html`<${Form} onSubmit=${save} submitLabel="Collect" busyText="Booking…">
    <div class="grid">
      <${TextInput} label="Amount" value=${f.amount} onValue=${(v) => set('amount', v)} inputmode="decimal" required />
      <${Select} label="Method" value=${f.method} onValue=${(v) => set('method', v)} options=${PAYMENT_METHODS} />
      <${TextInput} label="Date" type="date" value=${f.date} onValue=${(v) => set('date', v)} />
      <${TextInput} label="Notes" value=${f.notes} onValue=${(v) => set('notes', v)} />
    </div>
  <//>`;
}

function DeleteBill({ b }) {
  const shop = useShop();
  const run = (restock) => async () => {
    await del(`/api/sales/${b.id}?restock=${restock ? 1 : 0}`);
    shop.go('bills/list');
    return 'Deleted.';
  };
  return html`<div>
    <h3>Delete ${b.invoice_no}</h3>
    <p>The bill and all its payments go. Choose what happens to its phones.</p>
    <div class="toolbar">
      <${ActionButton} label="Delete and put the phones back in stock" kind="danger" busyText="Deleting…"
        confirm=${`Delete ${b.invoice_no} and put its phones back in stock?`} onRun=${run(true)} />
      <${ActionButton} label="Delete, phones stay sold" busyText="Deleting…"
        confirm=${`Delete ${b.invoice_no} and leave its phones marked sold?`} onRun=${run(false)} />
    </div>
  </div>`;
}

// The bill editor: only what changed is sent, so untouched fields stay as they are.
function BillEditor({ b, onSaved }) {
  const [lines, setLines] = useState(() => b.items.map((i) => ({ phone_id: i.phone_id, name: `${i.brand} ${i.model}`.trim(), code: i.phone_code, price: String(i.price), remove: false })));
  const first = b.payments.length ? String(b.payments[0].amount) : '';
  const start = {
    discount: String(b.discount ?? 0), vat_percent: String(b.vat_percent ?? 0), date: b.date || '',
    customer_name: b.customer_name || '', customer_phone: b.customer_phone || '', payment_method: b.payment_method || '',
    notes: b.notes || '', footer_note: b.footer_note ?? '', amount_paid: first,
  };
  const [f, setF] = useState(start);
  const set = (k, v) => setF((o) => ({ ...o, [k]: v }));
  const save = async () => {
    const body = {};
    for (const k of Object.keys(start)) if (f[k] !== start[k]) body[k] = f[k];
    const removed = lines.filter((l) => l.remove).map((l) => l.phone_id);
    if (removed.length) body.remove_phone_ids = removed;
    const prices = {};
    b.items.forEach((i, n) => { if (lines[n].price !== String(i.price)) prices[String(i.phone_id)] = lines[n].price; });
    if (Object.keys(prices).length) body.prices = prices;
    if (!Object.keys(body).length) return 'Nothing changed.';
    const res = await put(`/api/sales/${b.id}`, body);
    onSaved && onSaved(res);
    return num(res.refunded) > 0 ? `Saved. Refunded ${money(res.refunded)} to the customer.` : 'Saved.';
  };
  const setLine = (n, k, v) => setLines((ls) => ls.map((l, m) => (m === n ? { ...l, [k]: v } : l)));
  return html`<${Form} onSubmit=${save} submitLabel="Save bill" id="bill-editor">
    <table class="table compact">
      <thead><tr><th>Phone</th><th>Price</th><th>Take off the bill</th></tr></thead>
      <tbody>${lines.map((l, n) => html`<tr>
        <td>${l.code} ${l.name}</td>
        <td><input class="price-input" value=${l.price} inputmode="decimal" aria-label=${`Price of ${l.code}`} onInput=${(e) => setLine(n, 'price', e.currentTarget.value)} /></td>
        <td><${Check} label="remove, back in stock" checked=${l.remove} onValue=${(v) => setLine(n, 'remove', v)} /></td>
      </tr>`)}</tbody>
    </table>
    <div class="grid">
      <${TextInput} label="Discount" value=${f.discount} onValue=${(v) => set('discount', v)} inputmode="decimal" />
      <${TextInput} label="VAT %" value=${f.vat_percent} onValue=${(v) => set('vat_percent', v)} inputmode="decimal" />
      <${TextInput} label="Date" type="date" value=${f.date} onValue=${(v) => set('date', v)} />
      <${TextInput} label="Customer name" value=${f.customer_name} onValue=${(v) => set('customer_name', v)} />
      <${TextInput} label="Customer phone" value=${f.customer_phone} onValue=${(v) => set('customer_phone', v)} />
      <${Select} label="Payment" value=${f.payment_method} onValue=${(v) => set('payment_method', v)}
        options=${PAYMENT_METHODS.includes(f.payment_method) ? PAYMENT_METHODS : [f.payment_method, ...PAYMENT_METHODS]} />
      <${TextInput} label="Paid at sale" value=${f.amount_paid} onValue=${(v) => set('amount_paid', v)} inputmode="decimal"
        hint="The first payment; later collections stay." disabled=${!b.payments.length} />
      <${TextInput} label="Notes" value=${f.notes} onValue=${(v) => set('notes', v)} />
      <${Field} label="Bill footer" wide=${true}><textarea rows="2" maxlength="300" value=${f.footer_note} onInput=${(e) => set('footer_note', e.currentTarget.value)}></textarea><//>
    </div>
  <//>`;
}
