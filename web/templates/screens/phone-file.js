// A phone's whole file, as the code lookup answers it: the record, its quality
// check, history, and for the owner its costs, last sale and return.
import { html, useState } from '../lib/html.js';
import { get, put, post, del, lookupPath, labelUrl } from '../api.js';
import { money, phoneName, phoneSpec, today } from '../lib/format.js';
import { useShop, useLoad, Loading, Form, TextInput, Select, Field, ActionButton, Money, Dialog } from '../components/ui.js';
import { EditPhone, paySourceOptions } from './phone-form.js';
import { PrintAreaButton } from '../lib/print.js';

// Opens the file of the phone with this code, IMEI or serial.
export function PhoneFile({ code, onClose, onChanged }) {
  const [key, setKey] = useState(code);
  const file = useLoad(() => get(lookupPath(key)), [key]);
  const changed = (row) => {
    if (row && row.code && row.code !== key) setKey(row.code); else file.reload();
    onChanged && onChanged();
  };
  const title = file.data ? `${file.data.code} · ${phoneName(file.data)}` : `Phone ${code}`;
  return html`<${Dialog} title=${title} onClose=${onClose} wide=${true}>
    <${Loading} state=${file}>${(p) => html`<${FileBody} p=${p} onChanged=${changed} onClose=${onClose} />`}<//>
  <//>`;
}

function FileBody({ p, onChanged, onClose }) {
  const shop = useShop();
  const [panel, setPanel] = useState('');
  const mayEdit = shop.isOwner || p.created_by === shop.me.username;
  const sellable = p.status === 'In Stock';
  const toggle = (name) => setPanel(panel === name ? '' : name);
  return html`<div class="phone-file">
    <div class="file-head">
      <div>
        <p class="big">${phoneName(p)} <span class=${'badge ' + badgeClass(p.status)}>${p.status}</span></p>
        <p class="muted">${phoneSpec(p) || '—'}</p>
      </div>
      <div class="price-box">
        <span class="muted">Sale price</span>
        <strong><${Money} value=${p.sale_price} /></strong>
      </div>
    </div>
    <div class="toolbar">
      ${sellable ? html`<button type="button" class="primary" onClick=${() => { onClose(); shop.go('bills/new/' + encodeURIComponent(p.code)); }}>Sell this phone</button>` : null}
      ${mayEdit ? html`<button type="button" onClick=${() => toggle('edit')} aria-expanded=${panel === 'edit'}>Edit</button>` : null}
      <button type="button" onClick=${() => toggle('battery')} aria-expanded=${panel === 'battery'}>Battery</button>
      <button type="button" onClick=${() => toggle('label')} aria-expanded=${panel === 'label'}>Label</button>
      ${shop.isOwner ? html`<${ActionButton} label="Delete" kind="danger" busyText="Deleting…"
        confirm=${`Delete ${p.code} ${phoneName(p)} for good?`}
        onRun=${async () => { await del(`/api/phones/${p.id}`); onChanged(); onClose(); return 'Deleted.'; }} />` : null}
    </div>
    ${panel === 'edit' ? html`<section class="panel"><h3>Edit phone</h3><${EditPhone} phone=${p} onSaved=${(row) => { onChanged(row); }} /></section>` : null}
    ${panel === 'battery' ? html`<section class="panel"><${BatteryForm} p=${p} onSaved=${onChanged} /></section>` : null}
    ${panel === 'label' ? html`<section class="panel"><${Label} p=${p} /></section>` : null}

    <div class="file-columns">
      <section>
        <h3>Details</h3>
        <dl class="facts">
          <dt>Code</dt><dd>${p.code}</dd>
          <dt>IMEI</dt><dd>${[p.imei1, p.imei2].filter(Boolean).join(' / ') || '—'}</dd>
          <dt>Serial</dt><dd>${p.serial || '—'}</dd>
          <dt>Condition</dt><dd>${p.condition}${p.grade ? ` · Grade ${p.grade}` : ''}</dd>
          <dt>Battery</dt><dd>${p.battery_health || '—'}</dd>
          <dt>Warranty</dt><dd>${p.warranty || '—'}</dd>
          <dt>Supplier</dt><dd>${p.supplier || '—'}</dd>
          <dt>Bought</dt><dd>${p.purchase_date || '—'}</dd>
          <dt>Added</dt><dd>${p.created_at}${p.created_by ? ` by ${p.created_by}` : ''}</dd>
          ${p.sold_at ? html`<dt>Sold</dt><dd>${p.sold_at}</dd>` : null}
          ${p.notes ? html`<dt>Notes</dt><dd>${p.notes}</dd>` : null}
        </dl>
        ${shop.isOwner ? html`<${Costs} p=${p} />` : null}
      </section>
      <section>
        <${QcSheet} p=${p} onSaved=${onChanged} />
      </section>
    </div>
    ${shop.isOwner ? html`<div class="file-columns">
      <section><${PhoneCosts} kind=${REPAIRS} p=${p} onChanged=${onChanged} /></section>
      <section><${PhoneCosts} kind=${DISCOUNTS} p=${p} onChanged=${onChanged} /></section>
    </div>` : null}
    ${shop.isOwner ? html`<${SaleAndReturn} p=${p} onClose=${onClose} />` : null}
    <section>
      <h3>History</h3>
      <ol class="history">
        ${(p.events || []).map((e) => html`<li><time>${e.created_at}</time> <strong>${e.event.replace(/_/g, ' ')}</strong>${e.details ? html` — ${e.details}` : ''}</li>`)}
      </ol>
    </section>
  </div>`;
}

export function badgeClass(status) {
  return { 'In Stock': 'ok', Sold: 'sold', Reserved: 'warn', Repair: 'warn', 'For Parts': 'bad' }[status] || '';
}

function Costs({ p }) {
  const shop = useShop();
  const foreign = p.purchase_currency && p.purchase_currency !== shop.currency;
  return html`<dl class="facts costs">
    <dt>Buy price</dt><dd><${Money} value=${p.purchase_price} />${foreign ? html` <small class="muted">(${p.purchase_currency} ${money(p.purchase_price_orig)} at ${p.fx_rate})</small>` : null}</dd>
    <dt>Repairs</dt><dd><${Money} value=${p.repair_total} /></dd>
    <dt>Supplier discounts</dt><dd>− <${Money} value=${p.discount_total} /></dd>
    <dt>Net cost</dt><dd><strong><${Money} value=${p.net_cost} /></strong></dd>
    ${p.payment_source ? html`<dt>Paid from</dt><dd>${p.payment_source}${p.payment_person ? ` (${p.payment_person})` : ''}</dd>` : null}
  </dl>`;
}

function BatteryForm({ p, onSaved }) {
  const [value, setValue] = useState(p.battery_health || '');
  return html`<${Form} onSubmit=${async () => { await put(`/api/phones/${p.id}/battery`, { battery_health: value }); onSaved(); return 'Battery saved.'; }} submitLabel="Save battery">
    <${TextInput} label="Battery health" value=${value} onValue=${setValue} maxlength="20" placeholder="87%" autofocus />
  <//>`;
}

// The label: the barcode image the program draws, ready to print.
export function Label({ p }) {
  const shop = useShop();
  const s = shop.settings;
  const [size, setSize] = useState(s.sticker_size === 'large' ? 600 : s.sticker_size === 'small' ? 300 : 400);
  return html`<div class="label-panel">
    <div class="print-area label-sheet">
      <div class="sticker">
        ${s.sticker_shop !== '0' ? html`<div class="sticker-shop">${s.shop_name}</div>` : null}
        <div class="sticker-name">${phoneName(p)}${s.sticker_storage !== '0' && p.storage ? ` ${p.storage}` : ''}</div>
        <img src=${labelUrl(p.id, size)} alt=${`Barcode ${p.code}`} />
        ${s.sticker_imei !== '0' && p.imei1 ? html`<div class="sticker-imei">IMEI ${p.imei1}</div>` : null}
        ${s.sticker_price !== '0' && p.sale_price > 0 ? html`<div class="sticker-price">${shop.currency} ${money(p.sale_price)}</div>` : null}
        ${s.sticker_warranty === '1' && p.warranty ? html`<div class="sticker-imei">Warranty ${p.warranty}</div>` : null}
      </div>
    </div>
    <div class="toolbar">
      <${Select} label="Size" value=${String(size)} onValue=${(v) => setSize(+v)} options=${[['300', 'Small'], ['400', 'Medium'], ['600', 'Large']]} />
      <button type="button" class="primary" onClick=${() => window.print()}>Print label</button>
      <${PrintAreaButton} target=".label-panel .label-sheet" title=${`Label ${p.code || p.id}`} />
    </div>
  </div>`;
}

function QcSheet({ p, onSaved }) {
  const { lists } = useShop();
  const [items, setItems] = useState({ ...p.qc.items });
  const [remarks, setRemarks] = useState(p.qc.remarks || '');
  const set = (k, v) => setItems((o) => ({ ...o, [k]: v }));
  const save = async () => {
    const res = await put(`/api/phones/${p.id}/qc`, { items, remarks });
    onSaved();
    return `Quality check saved: ${res.verdict}.`;
  };
  return html`<div class="qc">
    <h3>Quality check <span class=${'badge ' + ({ passed: 'ok', failed: 'bad' }[p.qc.verdict] || '')}>${p.qc.verdict}</span></h3>
    ${p.qc.checked_by ? html`<p class="muted">Checked by ${p.qc.checked_by}</p>` : null}
    <${Form} onSubmit=${save} submitLabel="Save check">
      <table class="qc-table">
        <thead><tr><th>Item</th><th>Pass</th><th>Fail</th><th>Not tested</th></tr></thead>
        <tbody>
          ${lists.qc_items.map((it) => html`<tr>
            <th scope="row">${it}</th>
            ${['pass', 'fail', ''].map((mark) => html`<td><input type="radio" name=${'qc-' + it} aria-label=${`${it} ${mark || 'not tested'}`}
              checked=${(items[it] || '') === mark} onChange=${() => set(it, mark)} /></td>`)}
          </tr>`)}
        </tbody>
      </table>
      <${Field} label="Remarks" wide=${true}><textarea rows="2" maxlength="300" value=${remarks} onInput=${(e) => setRemarks(e.currentTarget.value)}></textarea><//>
    <//>
  </div>`;
}

function MoneySourceFields({ f, set, who }) {
  const { lists } = useShop();
  return html`
    <${Select} label="Money" value=${f.source} onValue=${(v) => set('source', v)} options=${paySourceOptions(lists.pay_sources)} />
    <${TextInput} label=${who} value=${f.person} onValue=${(v) => set('person', v)} maxlength="80" />
    <${TextInput} label="Date" type="date" value=${f.date} onValue=${(v) => set('date', v)} />
    <${TextInput} label="Notes" value=${f.notes} onValue=${(v) => set('notes', v)} maxlength="300" />`;
}

// One kind of cost on a phone: where it is posted, the field naming what it
// was for, the program's list of choices for it, and its texts. PhoneCosts
// shows and adds either kind.
const REPAIRS = {
  title: 'Repair costs', path: 'phone-repairs', rows: (p) => p.repairs,
  field: 'part', fieldLabel: 'Part', choices: 'repair_parts', who: 'Paid by',
  addTitle: 'Add a repair cost', submitLabel: 'Add repair cost', okText: '', added: 'Repair cost added.',
};
const DISCOUNTS = {
  title: 'Supplier discounts', path: 'phone-discounts', rows: (p) => p.discounts,
  field: 'reason', fieldLabel: 'Reason', choices: 'discount_reasons', who: 'Refund goes to',
  addTitle: 'Add a supplier discount', submitLabel: 'Add discount', added: 'Supplier discount added.',
};

function PhoneCosts({ kind, p, onChanged }) {
  const shop = useShop();
  const choices = shop.lists[kind.choices];
  const [f, setF] = useState({ [kind.field]: choices[0], amount: '', source: 'Drawer', person: '', notes: '', date: today() });
  const set = (k, v) => setF((o) => ({ ...o, [k]: v }));
  const add = async () => {
    await post(`/api/${kind.path}`, { phone_id: p.id, ...f });
    setF((o) => ({ ...o, amount: '', notes: '' }));
    onChanged();
    return kind.added;
  };
  return html`<div>
    <h3>${kind.title}</h3>
    <${CostList} rows=${kind.rows(p)} what=${(r) => r[kind.field]} kind=${kind.path} onChanged=${onChanged} />
    ${p.status !== 'Sold' ? html`<details><summary>${kind.addTitle}</summary>
      <${Form} onSubmit=${add} submitLabel=${kind.submitLabel} okText=${kind.okText}>
        <div class="grid">
          <${Select} label=${kind.fieldLabel} value=${f[kind.field]} onValue=${(v) => set(kind.field, v)} options=${choices} />
          <${TextInput} label=${`Amount (${shop.currency})`} value=${f.amount} onValue=${(v) => set('amount', v)} inputmode="decimal" required />
          <${MoneySourceFields} f=${f} set=${set} who=${kind.who} />
        </div>
      <//>
    </details>` : null}
  </div>`;
}

function CostList({ rows, what, kind, onChanged }) {
  if (!rows || !rows.length) return html`<p class="muted">None.</p>`;
  return html`<table class="table compact">
    <tbody>${rows.map((r) => html`<tr>
      <td>${r.date}</td><td>${what(r)}${r.notes ? html`<br /><small class="muted">${r.notes}</small>` : null}</td>
      <td>${r.source}${r.person ? ` (${r.person})` : ''}</td>
      <td class="num"><${Money} value=${r.amount} /></td>
      <td><${ActionButton} label="Remove" kind="ghost" busyText="Removing…" confirm="Remove this entry and reverse its money?"
        onRun=${async () => { await del(`/api/${kind}/${r.id}`); onChanged(); return 'Removed.'; }} /></td>
    </tr>`)}</tbody>
  </table>`;
}

function SaleAndReturn({ p, onClose }) {
  const shop = useShop();
  if (!p.sale && !p.return) return null;
  return html`<section>
    <h3>Last sale</h3>
    ${p.sale ? html`<p>
      <a href=${'#/bills/' + p.sale.id} onClick=${onClose}>${p.sale.invoice_no}</a> on ${p.sale.date}
      to ${p.sale.customer_name || 'Walk-in'} — total <${Money} value=${p.sale.total} />
    </p>` : html`<p class="muted">No sale.</p>`}
    ${p.return ? html`<p>Returned on ${p.return.date}: ${p.return.reason}, refund <${Money} value=${p.return.refund_amount} />, now ${p.return.condition_after}.</p>` : null}
  </section>`;
}
