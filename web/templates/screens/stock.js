// Stock: the phones grouped by model with search, filters and price views, a
// model's units (or every unit) a page at a time, a scan box that opens a
// phone's file, and adding phones one by one or as a lot. The server filters,
// counts and pages: the screen never loads the whole list.
import { html, useState, useEffect } from '../lib/html.js';
import { get, query, lookupPath } from '../api.js';
import { phoneName, phoneSpec } from '../lib/format.js';
import { useShop, useLoad, Loading, ScanBox, TextInput, Select, Money, Dialog, Tabs, Pager } from '../components/ui.js';
import { PhoneFile, badgeClass } from './phone-file.js';
import { AddPhone, BulkAdd } from './phone-form.js';
import { Demand, PriceUpdate } from './stock-tools.js';

const VIEWS = [['', 'All'], ['with_price', 'With a price'], ['without_price', 'Without a price'], ['date_wise', 'By purchase date']];
const PAGE = 100; // units per page
const MODELS_SHOWN = 200; // model rows shown before "Show more models"
const PAUSE_MS = 350; // typing settles this long before the server is asked

export function Stock() {
  const shop = useShop();
  const [filters, setFilters] = useState({ q: '', status: 'In Stock', brand: '', condition: '', grade: '', view: '', price_field: 'sale', min_price: '', max_price: '' });
  const [applied, setApplied] = useState(filters);
  const [tab, setTab] = useState('models'); // 'models' or 'units' (every unit)
  const [picked, setPicked] = useState(null); // brand and model whose units are shown
  const [open, setOpen] = useState(null); // code of the phone whose file is open
  const [adding, setAdding] = useState('');
  const [changes, setChanges] = useState(0); // counts saved changes, so what is shown loads again
  const choices = useLoad(() => get('/api/phones/filters'), [changes]);
  const models = useLoad(() => get('/api/phones/models' + query(applied)), [applied, changes]);

  useEffect(() => {
    const wait = setTimeout(() => setApplied(filters), PAUSE_MS);
    return () => clearTimeout(wait);
  }, [filters]);
  const set = (k, v) => setFilters((o) => ({ ...o, [k]: v }));
  const apply = (e) => { e && e.preventDefault(); setApplied(filters); };
  const refresh = () => setChanges((n) => n + 1);
  const pickTab = (key) => { setTab(key); setPicked(null); };

  const scan = async (code) => {
    await get(lookupPath(code)); // shows "No phone found…" under the box when nothing matches
    setOpen(code);
    return true;
  };

  const c = choices.data || {};
  const known = shop.lists.phone_statuses;
  const statuses = [...known, ...(c.statuses || []).map((s) => s.status).filter((s) => !known.includes(s))];
  const listed = (key, field, all) => [['', all], ...(c[key] || []).map((o) => [o[field], o[field]])];
  const rows = models.data || [];
  const model = picked && (rows.find((m) => m.brand === picked.brand && m.model === picked.model) || { ...picked, count: 0, min_price: null });
  const totals = rows.reduce((t, m) => ({ count: t.count + m.count, sale: t.sale + m.sale_total, cost: t.cost + (m.cost || 0) }), { count: 0, sale: 0, cost: 0 });

  return html`<div class="stock">
    <div class="screen-head">
      <h1>Stock</h1>
      <div class="toolbar">
        <button type="button" class="primary" onClick=${() => setAdding('one')}>Add phone</button>
        <button type="button" onClick=${() => setAdding('bulk')}>Bulk add</button>
        <button type="button" onClick=${() => setAdding('demand')}>What to buy</button>
        ${shop.isOwner ? html`<button type="button" onClick=${() => setAdding('prices')}>Change prices</button>` : null}
      </div>
    </div>
    <${ScanBox} id="stock-scan" onScan=${scan} autofocus=${true} label="Find a phone: scan or type its code, IMEI or serial" />

    <form class="filters" onSubmit=${apply} aria-label="Filters">
      <${TextInput} label="Search" value=${filters.q} onValue=${(v) => set('q', v)} placeholder="brand, model, IMEI, colour, supplier…" type="search" />
      <${Select} label="Status" value=${filters.status} onValue=${(v) => set('status', v)} options=${[['', 'All statuses'], ...statuses]} />
      <${Select} label="Brand" value=${filters.brand} onValue=${(v) => set('brand', v)}
        options=${[['', 'All brands'], ...(c.brands || []).map((b) => [b.brand, `${b.brand} (${whole(b.count)})`])]} />
      <${Select} label="Condition" value=${filters.condition} onValue=${(v) => set('condition', v)} options=${listed('conditions', 'condition', 'Any')} />
      <${Select} label="Grade" value=${filters.grade} onValue=${(v) => set('grade', v)} options=${listed('grades', 'grade', 'Any')} />
      <${Select} label="View" value=${filters.view} onValue=${(v) => set('view', v)} options=${VIEWS} />
      ${shop.isOwner ? html`<${Select} label="Price range on" value=${filters.price_field} onValue=${(v) => set('price_field', v)} options=${[['sale', 'Sale price'], ['cost', 'Buy price']]} />` : null}
      <${TextInput} label="From price" value=${filters.min_price} onValue=${(v) => set('min_price', v)} inputmode="decimal" size="6" />
      <${TextInput} label="To price" value=${filters.max_price} onValue=${(v) => set('max_price', v)} inputmode="decimal" size="6" />
      <div class="filter-actions"><button type="submit">Show</button></div>
    </form>

    <${Loading} state=${models}>${() => html`
      <p class="muted count">${whole(totals.count)} phone(s) in ${whole(rows.length)} model(s) · at sale prices <${Money} value=${totals.sale} />${shop.isOwner ? html` · bought for <${Money} value=${totals.cost} />` : null}</p>
      <${Tabs} label="Show stock" tabs=${[['models', 'By model'], ['units', 'Every unit']]} current=${tab} onPick=${pickTab} />
      ${tab === 'units'
        ? html`<${Units} key=${query(applied)} filters=${applied} changes=${changes} onOpen=${setOpen} />`
        : model
          ? html`<div class="model-units">
              <p class="toolbar"><button type="button" class="link" onClick=${() => setPicked(null)}>← All models</button>
                <strong>${modelName(model)}</strong>
                <span class="muted">${whole(model.count)} unit(s) · <${PriceRange} m=${model} /></span></p>
              <${Units} key=${query(applied) + '|' + modelName(model)} filters=${{ ...applied, brand: model.brand, model: model.model }} changes=${changes} onOpen=${setOpen} />
            </div>`
          : html`<${ModelTable} rows=${rows} onOpen=${(m) => setPicked({ brand: m.brand, model: m.model })} />`}
    `}<//>

    ${open ? html`<${PhoneFile} code=${open} onClose=${() => setOpen(null)} onChanged=${refresh} />` : null}
    ${adding === 'one' ? html`<${Dialog} title="Add a phone" onClose=${() => setAdding('')} wide=${true}>
      <${AddPhone} onSaved=${(row, openIt) => { refresh(); if (openIt) { setAdding(''); setOpen(row.code); } }} />
    <//>` : null}
    ${adding === 'bulk' ? html`<${Dialog} title="Bulk add a lot of identical phones" onClose=${() => setAdding('')} wide=${true}>
      <${BulkAdd} onSaved=${refresh} />
    <//>` : null}
    ${adding === 'demand' ? html`<${Dialog} title="What to buy: sold lately, none in stock" onClose=${() => setAdding('')} wide=${true}>
      <${Demand} />
    <//>` : null}
    ${adding === 'prices' ? html`<${Dialog} title="Change sell prices" onClose=${() => setAdding('')} wide=${true}>
      <${PriceUpdate} onChanged=${refresh} />
    <//>` : null}
  </div>`;
}

const whole = (n) => Number(n).toLocaleString('en-US');
const modelName = (m) => [m.brand, m.model].map((x) => (x || '').trim()).filter(Boolean).join(' ') || 'No brand or model';
// Both parts are needed to ask for a model's units: an empty brand or model
// filters nothing, so such a group is read under "Every unit".
const openable = (m) => !!((m.brand || '').trim() && (m.model || '').trim());

function PriceRange({ m }) {
  if (m.min_price == null) return html`<span class="warn-text">no price</span>`;
  if (m.min_price === m.max_price) return html`<${Money} value=${m.min_price} />`;
  return html`<${Money} value=${m.min_price} /> – <${Money} value=${m.max_price} />`;
}

function ModelTable({ rows, onOpen }) {
  const shop = useShop();
  const [shown, setShown] = useState(MODELS_SHOWN);
  if (!rows.length) return html`<p class="empty">No phones match. Add one with “Add phone”.</p>`;
  return html`<div>
    <div class="table-wrap">
      <table class="table models">
        <thead><tr>
          <th>Model</th><th class="num">Units</th><th class="num">Price</th><th class="num">At sale prices</th>
          ${shop.isOwner ? html`<th class="num">Bought for</th>` : null}
        </tr></thead>
        <tbody>
          ${rows.slice(0, shown).map((m) => html`<tr key=${m.brand + '\u0000' + m.model}>
            <td>${openable(m)
              ? html`<button type="button" class="link" onClick=${() => onOpen(m)}>${modelName(m)}</button>`
              : html`<span title="Find these under “Every unit”">${modelName(m)}</span>`}</td>
            <td class="num">${whole(m.count)}</td>
            <td class="num"><${PriceRange} m=${m} /></td>
            <td class="num"><${Money} value=${m.sale_total} /></td>
            ${shop.isOwner ? html`<td class="num"><${Money} value=${m.cost} /></td>` : null}
          </tr>`)}
        </tbody>
      </table>
    </div>
    ${rows.length > shown ? html`<button type="button" onClick=${() => setShown(shown + MODELS_SHOWN)}>Show more models (${rows.length - shown} left)</button>` : null}
  </div>`;
}

// The phones the filters keep, one page at a time, newest first (or by
// purchase date).
function Units({ filters, changes, onOpen }) {
  const [offset, setOffset] = useState(0);
  const page = useLoad(() => get('/api/phones' + query({ ...filters, limit: PAGE, offset })), [offset, changes]);
  const { rows, count } = page.data || { rows: [], count: 0 };
  // A change may leave fewer phones than the page started at: go to the last page.
  useEffect(() => {
    if (!page.loading && !rows.length && offset > 0) setOffset(Math.max(0, Math.floor((count - 1) / PAGE) * PAGE));
  }, [page.data]);
  return html`<${Loading} state=${page}>${() => html`<div>
    <${PhoneTable} rows=${rows} onOpen=${onOpen} />
    <${Pager} offset=${offset} page=${PAGE} shown=${rows.length} count=${count} onOffset=${setOffset} label="Pages of phones" />
  </div>`}<//>`;
}

function PhoneTable({ rows, onOpen }) {
  const shop = useShop();
  if (!rows.length) return html`<p class="empty">No phones match. Add one with “Add phone”.</p>`;
  return html`<div class="table-wrap">
    <table class="table phones">
      <thead><tr>
        <th>Code</th><th>Phone</th><th>IMEI / serial</th><th>Cond.</th><th>Battery</th><th>Status</th>
        ${shop.isOwner ? html`<th class="num">Buy</th>` : null}<th class="num">Price</th><th>Added</th>
      </tr></thead>
      <tbody>
        ${rows.map((p) => html`<tr key=${p.id}>
          <td><button type="button" class="link code" onClick=${() => onOpen(p.code)}>${p.code}</button></td>
          <td>${phoneName(p)}<br /><small class="muted">${phoneSpec(p)}</small></td>
          <td class="mono">${p.imei1 || p.serial || '—'}${p.imei2 ? html`<br /><small>${p.imei2}</small>` : null}</td>
          <td>${p.condition}${p.grade ? ` · ${p.grade}` : ''}</td>
          <td>${p.battery_health || '—'}</td>
          <td><span class=${'badge ' + badgeClass(p.status)}>${p.status}</span></td>
          ${shop.isOwner ? html`<td class="num"><${Money} value=${p.purchase_price} /></td>` : null}
          <td class="num">${p.sale_price > 0 ? html`<${Money} value=${p.sale_price} />` : html`<span class="warn-text">no price</span>`}</td>
          <td><small>${p.created_at}</small></td>
        </tr>`)}
      </tbody>
    </table>
  </div>`;
}
