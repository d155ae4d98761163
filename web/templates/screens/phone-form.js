// Adding, bulk-adding and editing phones. Staff never see or type buy prices;
// the program keeps a staff member's edits away from prices too.
import { html, useState } from '../lib/html.js';
import { get, post, put } from '../api.js';
import { useShop, useLoad, Form, TextInput, Select, Field, Money } from '../components/ui.js';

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

// The fields shared by add, edit and bulk add.
function PhoneFields({ p, set, isOwner, fx, home, bulk, edit }) {
  const { lists } = useShop();
  const statuses = lists.phone_statuses;
  const t = (name, label, extra = {}) => html`<${TextInput} label=${label} value=${p[name]} onValue=${(v) => set(name, v)} ...${extra} />`;
  return html`<div class="grid">
    ${t('brand', 'Brand', { required: true, autofocus: true, placeholder: 'Apple' })}
    ${t('model', 'Model', { required: true, placeholder: 'iPhone 13' })}
    ${t('variant', 'Variant', { placeholder: 'Pro Max' })}
    ${t('storage', 'Storage', { placeholder: '128GB' })}
    ${t('ram', 'RAM')}
    ${t('color', 'Colour')}
    ${bulk ? null : t('imei1', 'IMEI 1', { inputmode: 'numeric', autocomplete: 'off' })}
    ${t('imei2', 'IMEI 2', { inputmode: 'numeric', autocomplete: 'off' })}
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
      ${t('purchase_price', bulk ? 'Buy price (each)' : 'Buy price', { inputmode: 'decimal', placeholder: '0.00' })}
      <${CurrencySelect} value=${p.currency} onValue=${(v) => set('currency', v)} fx=${fx.data} home=${home} />` : null}
    ${t('sale_price', 'Sale price', { inputmode: 'decimal', placeholder: '0.00', readonly: edit && !isOwner, hint: edit && !isOwner ? 'Only the owner changes prices.' : '' })}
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

export function AddPhone({ onSaved }) {
  const shop = useShop();
  const fx = useBuyCurrencies(shop.isOwner);
  const [p, setP] = useState(blank());
  const [saved, setSaved] = useState(null);
  const set = (k, v) => setP((o) => ({ ...o, [k]: v }));
  const save = async () => {
    const row = await post('/api/phones', body(p, shop.isOwner));
    setSaved(row);
    setP((o) => ({ ...blank(), brand: o.brand, model: o.model, supplier: o.supplier, purchase_date: o.purchase_date }));
    onSaved && onSaved(row);
    return `Saved ${row.brand} ${row.model} as ${row.code}.`;
  };
  return html`<${Form} onSubmit=${save} submitLabel="Save phone" id="add-phone"
      extra=${saved ? html`<button type="button" onClick=${() => onSaved && onSaved(saved, true)}>Open ${saved.code}</button>` : null}>
    <${PhoneFields} p=${p} set=${set} isOwner=${shop.isOwner} fx=${fx} home=${shop.currency} />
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
  const set = (k, v) => setP((o) => ({ ...o, [k]: v }));
  const save = async () => {
    const row = await put(`/api/phones/${phone.id}`, body(p, shop.isOwner));
    onSaved && onSaved(row);
    return 'Saved.';
  };
  return html`<${Form} onSubmit=${save} submitLabel="Save changes">
    <${PhoneFields} p=${p} set=${set} isOwner=${shop.isOwner} fx=${fx} home=${shop.currency} edit=${true} />
  <//>`;
}

// Splits pasted IMEIs on line breaks, commas, semicolons or blanks.
export const splitImeis = (text) => text.split(/[\s,;]+/).map((s) => s.trim()).filter(Boolean);

export function BulkAdd({ onSaved }) {
  const shop = useShop();
  const fx = useBuyCurrencies(shop.isOwner);
  const [p, setP] = useState({ ...blank(), quantity: '', imeis: '' });
  const [result, setResult] = useState(null);
  const set = (k, v) => setP((o) => ({ ...o, [k]: v }));
  const imeis = splitImeis(p.imeis);
  const save = async () => {
    const b = body(p, shop.isOwner);
    b.quantity = parseInt(p.quantity, 10) || imeis.length;
    b.imeis = imeis;
    const res = await post('/api/phones/bulk', b);
    setResult(res);
    onSaved && onSaved(res);
    return `Added ${res.created} phone(s).`;
  };
  return html`<div>
    <${Form} onSubmit=${save} submitLabel="Add the lot" busyText="Adding…">
      <${PhoneFields} p=${p} set=${set} isOwner=${shop.isOwner} fx=${fx} home=${shop.currency} bulk=${true} />
      <div class="grid">
        <${TextInput} label="Quantity" value=${p.quantity} onValue=${(v) => set('quantity', v)} inputmode="numeric"
          hint=${imeis.length ? `${imeis.length} IMEI(s) pasted` : 'Or paste the IMEIs below'} />
        <${Field} label="IMEIs, one per line (a scanner's Enter starts the next line)" wide=${true}>
          <textarea rows="5" value=${p.imeis} onInput=${(e) => set('imeis', e.currentTarget.value)} spellcheck="false"></textarea>
        <//>
      </div>
    <//>
    ${result ? html`<div class="result" role="status">
      <p>${result.created} phone(s) added${shop.isOwner ? html`, lot cost <${Money} value=${result.total_cost} />` : ''}.</p>
      <ul class="codes">${result.phones.map((x) => html`<li><strong>${x.code}</strong> ${x.imei1}</li>`)}</ul>
    </div>` : null}
  </div>`;
}
