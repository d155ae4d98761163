// Adding, bulk-adding and editing phones. Staff never see or type buy prices;
// the program keeps a staff member's edits away from prices too. Likely
// typing errors (an IMEI whose check digit is wrong, a buy price of 0) are
// shown before saving, and the user may save past them.
import { html, useState, useRef } from '../lib/html.js';
import { get, post, put } from '../api.js';
import { imeiCheckFails, IMEI_CHECK_WARNING } from '../lib/imei.js';
import { useShop, useLoad, Form, TextInput, Select, Field, Money } from '../components/ui.js';
import { ModelSuggest, suggestIds, useSuggestPrefix } from '../components/model-suggest.js';

export const CONDITIONS = ['New', 'Used', 'Refurbished', 'Open Box'];

// The program's money sources as a choice, some with a word on what they are.
const SOURCE_LABELS = { Drawer: 'Drawer (cash)', Outside: 'Outside (owner)' };
export const paySourceOptions = (sources) => sources.map((s) => [s, SOURCE_LABELS[s] || s]);

const TEXT_FIELDS = ['brand', 'model', 'variant', 'storage', 'ram', 'color', 'imei1', 'imei2', 'serial',
  'grade', 'battery_health', 'warranty', 'supplier', 'purchase_date', 'notes', 'payment_person'];

function blank(settings) {
  const p = { condition: 'New', status: 'In Stock', purchase_price: '', sale_price: '', currency: '', payment_source: '' };
  for (const f of TEXT_FIELDS) p[f] = '';
  return p;
}

// The buy currencies the owner may use: home first, then those with a usable rate.
function useBuyCurrencies(isOwner) {
  return useLoad(() => (isOwner ? get('/api/fx') : Promise.resolve(null)), [isOwner]);
}

function CurrencySelect({ value, onValue, fx, home }) {
  const usable = fx && fx.rates ? fx.rates.filter((r) => r.usable && !r.home) : [];
  return html`<${Select} label="Bought in" value=${value || ''} onValue=${onValue}
    options=${[['', `${home} (home)`], ...usable.map((r) => [r.code, `${r.code} (1 = ${r.rate} ${home})`])]} />`;
}

const ZERO_BUY_WARNING = 'Buy price is 0 — save anyway?';
const IMEI_FIELDS = [['imei1', 'IMEI 1'], ['imei2', 'IMEI 2']];
const isZero = (v) => String(v ?? '').trim() === '' || Number(v) === 0;
const warnHint = (text) => html`<span class="warn-text">${text}</span>`;

// What a save should ask about first: each IMEI that fails its check digit
// and, for the owner, a buy price of 0. An edit asks only about what the
// user changed (`was` holds the values the form started with).
function entryWarnings(p, isOwner, was = {}) {
  const out = [];
  for (const [k, label] of IMEI_FIELDS) {
    if (p[k] !== was[k] && imeiCheckFails(p[k])) out.push(`${label} ${p[k].trim()}: ${IMEI_CHECK_WARNING}`);
  }
  if (isOwner && isZero(p.purchase_price) && (was.purchase_price === undefined || !isZero(was.purchase_price))) {
    out.push(ZERO_BUY_WARNING);
  }
  return out;
}

// Warnings a user may pass: a save that finds any lists them and saves
// nothing; "Save anyway" (after the form's own submit button, so Enter never
// presses it) saves past them once. Changing the form takes the list away.
function useSecondLook() {
  const [pending, setPending] = useState([]);
  const passed = useRef(false);
  const guard = (check, save) => async () => {
    const found = passed.current ? [] : check();
    passed.current = false;
    setPending(found);
    return found.length ? '' : save();
  };
  const reset = () => { passed.current = false; setPending([]); };
  const list = pending.length
    ? html`<div class="panel" role="alert">${pending.map((t) => html`<p class="warn-text">${t}</p>`)}</div>`
    : null;
  const button = pending.length
    ? html`<button type="submit" onClick=${() => { passed.current = true; }}>Save anyway</button>`
    : null;
  return { guard, reset, list, button };
}

// A price carried over from the phone saved before says so while it is unchanged.
const keptHint = (p, kept, name) => (kept && p[name] !== '' && p[name] === kept[name]
  ? warnHint(`Same as ${kept.code}, the phone saved before — change it if this one differs.`)
  : '');

// The fields shared by add, edit and bulk add.
function PhoneFields({ p, set, isOwner, fx, home, bulk, edit, kept }) {
  const { lists } = useShop();
  const statuses = lists.phone_statuses;
  const prefix = useSuggestPrefix();
  const suggest = suggestIds(prefix);
  const t = (name, label, extra = {}) => html`<${TextInput} label=${label} value=${p[name]} onValue=${(v) => set(name, v)} ...${extra} />`;
  const imei = (name, label) => t(name, label, { inputmode: 'numeric', autocomplete: 'off',
    hint: imeiCheckFails(p[name]) ? warnHint(IMEI_CHECK_WARNING) : '' });
  return html`<div class="grid">
    ${t('brand', 'Brand', { required: true, autofocus: true, placeholder: 'Apple', list: suggest.brands, autocomplete: 'off' })}
    ${t('model', 'Model', { required: true, placeholder: 'iPhone 13', list: suggest.models, autocomplete: 'off' })}
    <${ModelSuggest} prefix=${prefix} brand=${p.brand} />
    ${t('variant', 'Variant', { placeholder: 'Pro Max' })}
    ${t('storage', 'Storage', { placeholder: '128GB' })}
    ${t('ram', 'RAM')}
    ${t('color', 'Colour')}
    ${bulk ? null : imei('imei1', 'IMEI 1')}
    ${bulk ? null : imei('imei2', 'IMEI 2')}
    ${bulk ? null : t('serial', 'Serial')}
    <${Select} label="Condition" value=${p.condition} onValue=${(v) => set('condition', v)}
      options=${CONDITIONS.includes(p.condition) ? CONDITIONS : [p.condition, ...CONDITIONS]} />
    ${t('grade', 'Grade', { maxlength: 5, placeholder: 'A' })}
    ${t('battery_health', 'Battery health', { placeholder: '92%' })}
    ${t('warranty', 'Warranty')}
    ${t('supplier', 'Supplier')}
    ${t('purchase_date', 'Purchase date', { type: 'date' })}
    ${edit ? html`<${Select} label="Status" value=${p.status} onValue=${(v) => set('status', v)}
      options=${statuses.includes(p.status) ? statuses : [p.status, ...statuses]} />` : null}
    ${isOwner ? html`
      ${t('purchase_price', bulk ? 'Buy price (each)' : 'Buy price', { inputmode: 'decimal', placeholder: '0.00', hint: keptHint(p, kept, 'purchase_price') })}
      <${CurrencySelect} value=${p.currency} onValue=${(v) => set('currency', v)} fx=${fx.data} home=${home} />` : null}
    ${t('sale_price', 'Sale price', { inputmode: 'decimal', placeholder: '0.00', readonly: edit && !isOwner, hint: edit && !isOwner ? 'Only the owner changes prices.' : keptHint(p, kept, 'sale_price') })}
    ${isOwner ? html`
      <${Select} label="Paid from" value=${p.payment_source} onValue=${(v) => set('payment_source', v)} options=${[['', 'Not paid'], ...paySourceOptions(lists.pay_sources)]}
        disabled=${edit && p.payment_id} hint=${edit && p.payment_id ? 'The payment is booked already.' : ''} />
      ${t('payment_person', 'Paid by (person)', { disabled: edit && p.payment_id })}` : null}
    <${Field} label="Notes" wide=${true}>
      <textarea rows="2" value=${p.notes} onInput=${(e) => set('notes', e.currentTarget.value)}></textarea>
    <//>
  </div>`;
}

function body(p, isOwner) {
  const b = {};
  for (const f of TEXT_FIELDS) b[f] = (p[f] ?? '').toString();
  b.condition = p.condition;
  b.status = p.status;
  b.sale_price = p.sale_price === '' || p.sale_price == null ? 0 : p.sale_price;
  if (isOwner) {
    b.purchase_price = p.purchase_price === '' || p.purchase_price == null ? 0 : p.purchase_price;
    b.currency = p.currency || '';
    b.payment_source = p.payment_source || '';
  }
  return b;
}

// The next phone of a delivery is often the same model at the same prices:
// the form keeps them (and says so) instead of falling back to a price of 0.
const CARRIED_OVER = ['brand', 'model', 'supplier', 'purchase_date', 'purchase_price', 'sale_price', 'currency'];

export function AddPhone({ onSaved }) {
  const shop = useShop();
  const fx = useBuyCurrencies(shop.isOwner);
  const look = useSecondLook();
  const [p, setP] = useState(blank());
  const [saved, setSaved] = useState(null);
  const [kept, setKept] = useState(null);
  const set = (k, v) => { look.reset(); setP((o) => ({ ...o, [k]: v })); };
  const save = look.guard(() => entryWarnings(p, shop.isOwner), async () => {
    const row = await post('/api/phones', body(p, shop.isOwner));
    setSaved(row);
    const next = { ...blank(), ...Object.fromEntries(CARRIED_OVER.map((k) => [k, p[k]])) };
    setP(next);
    setKept({ code: row.code, purchase_price: next.purchase_price, sale_price: next.sale_price });
    onSaved && onSaved(row);
    return `Saved ${row.brand} ${row.model} as ${row.code}.`;
  });
  return html`<${Form} onSubmit=${save} submitLabel="Save phone" id="add-phone"
      extra=${html`${look.button}${saved ? html`<button type="button" onClick=${() => onSaved && onSaved(saved, true)}>Open ${saved.code}</button>` : null}`}>
    <${PhoneFields} p=${p} set=${set} isOwner=${shop.isOwner} fx=${fx} home=${shop.currency} kept=${kept} />
    ${look.list}
  <//>`;
}

export function EditPhone({ phone, onSaved }) {
  const shop = useShop();
  const fx = useBuyCurrencies(shop.isOwner);
  const [p, setP] = useState(() => {
    const start = { ...blank(), ...phone };
    for (const k of Object.keys(start)) if (start[k] == null) start[k] = '';
    start.currency = phone.purchase_currency && phone.purchase_currency !== shop.currency ? phone.purchase_currency : '';
    start.purchase_price = phone.purchase_price_orig ?? phone.purchase_price ?? '';
    return start;
  });
  const [was] = useState(p);
  const look = useSecondLook();
  const set = (k, v) => { look.reset(); setP((o) => ({ ...o, [k]: v })); };
  const save = look.guard(() => entryWarnings(p, shop.isOwner, was), async () => {
    const row = await put(`/api/phones/${phone.id}`, body(p, shop.isOwner));
    onSaved && onSaved(row);
    return 'Saved.';
  });
  return html`<${Form} onSubmit=${save} submitLabel="Save changes" extra=${look.button}>
    <${PhoneFields} p=${p} set=${set} isOwner=${shop.isOwner} fx=${fx} home=${shop.currency} edit=${true} />
    ${look.list}
  <//>`;
}

// Splits pasted IMEIs on line breaks, commas, semicolons or blanks.
export const splitImeis = (text) => text.split(/[\s,;]+/).map((s) => s.trim()).filter(Boolean);

export function BulkAdd({ onSaved }) {
  const shop = useShop();
  const fx = useBuyCurrencies(shop.isOwner);
  const [p, setP] = useState({ ...blank(), quantity: '', imeis: '' });
  const [result, setResult] = useState(null);
  const look = useSecondLook();
  const set = (k, v) => { look.reset(); setP((o) => ({ ...o, [k]: v })); };
  const imeis = splitImeis(p.imeis);
  const failing = imeis.filter(imeiCheckFails);
  const check = () => [
    ...(failing.length === 1 ? [`${failing[0]}: ${IMEI_CHECK_WARNING}`] : []),
    ...(failing.length > 1 ? [`These IMEIs fail their check digit — check for typing errors: ${failing.join(', ')}.`] : []),
    ...entryWarnings({ purchase_price: p.purchase_price }, shop.isOwner),
  ];
  const save = look.guard(check, async () => {
    const b = body(p, shop.isOwner);
    b.quantity = parseInt(p.quantity, 10) || imeis.length;
    b.imeis = imeis;
    const res = await post('/api/phones/bulk', b);
    setResult(res);
    onSaved && onSaved(res);
    return `Added ${res.created} phone(s).`;
  });
  return html`<div>
    <${Form} onSubmit=${save} submitLabel="Add the lot" busyText="Adding…" extra=${look.button}>
      <${PhoneFields} p=${p} set=${set} isOwner=${shop.isOwner} fx=${fx} home=${shop.currency} bulk=${true} />
      <div class="grid">
        <${TextInput} label="Quantity" value=${p.quantity} onValue=${(v) => set('quantity', v)} inputmode="numeric"
          hint=${imeis.length ? html`${imeis.length} IMEI(s) pasted${failing.length ? warnHint(` — ${failing.length} fail their check digit`) : ''}` : 'Or paste the IMEIs below'} />
        <${Field} label="IMEIs, one per line (a scanner's Enter starts the next line)" wide=${true}>
          <textarea rows="5" value=${p.imeis} onInput=${(e) => set('imeis', e.currentTarget.value)} spellcheck="false"></textarea>
        <//>
      </div>
      ${look.list}
    <//>
    ${result ? html`<div class="result" role="status">
      <p>${result.created} phone(s) added${shop.isOwner ? html`, lot cost <${Money} value=${result.total_cost} />` : ''}.</p>
      <ul class="codes">${result.phones.map((x) => html`<li><strong>${x.code}</strong> ${x.imei1}</li>`)}</ul>
    </div>` : null}
  </div>`;
}
