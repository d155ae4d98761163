// Stock: the list of handsets with search, filters and price views, a scan box
// that opens a phone's file, and adding phones one by one or as a lot.
import { html, useState, useMemo } from '../lib/html.js';
import { get, query, lookupPath } from '../api.js';
import { phoneName, phoneSpec } from '../lib/format.js';
import { useShop, useLoad, Loading, ScanBox, TextInput, Select, Money, Dialog } from '../components/ui.js';
import { PhoneFile, badgeClass } from './phone-file.js';
import { AddPhone, BulkAdd } from './phone-form.js';

const VIEWS = [['', 'All'], ['with_price', 'With a price'], ['without_price', 'Without a price'], ['date_wise', 'By purchase date']];
const PAGE = 200;

export function Stock() {
  const shop = useShop();
  const [filters, setFilters] = useState({ q: '', status: 'In Stock', brand: '', condition: '', grade: '', view: '', price_field: 'sale', min_price: '', max_price: '' });
  const [applied, setApplied] = useState(filters);
  const [open, setOpen] = useState(null); // code of the phone whose file is open
  const [adding, setAdding] = useState('');
  const [limit, setLimit] = useState(PAGE);
  const list = useLoad(() => get('/api/phones' + query(applied)), [applied]);
  const everything = useLoad(() => get('/api/phones'), []);
  const set = (k, v) => setFilters((o) => ({ ...o, [k]: v }));
  const apply = (e) => { e && e.preventDefault(); setLimit(PAGE); setApplied({ ...filters }); };
  const pick = (key) => {
    const all = everything.data || [];
    return ['', ...[...new Set(all.map((p) => (p[key] || '').trim()).filter(Boolean))].sort()];
  };
  const refresh = () => { list.reload(); everything.reload(); };

  const scan = async (code) => {
    await get(lookupPath(code)); // shows "No phone found…" under the box when nothing matches
    setOpen(code);
    return true;
  };

  return html`<div class="stock">
    <div class="screen-head">
      <h1>Stock</h1>
      <div class="toolbar">
        <button type="button" class="primary" onClick=${() => setAdding('one')}>Add phone</button>
        <button type="button" onClick=${() => setAdding('bulk')}>Bulk add</button>
      </div>
    </div>
    <${ScanBox} id="stock-scan" onScan=${scan} autofocus=${true} label="Find a phone: scan or type its code, IMEI or serial" />

    <form class="filters" onSubmit=${apply} aria-label="Filters">
      <${TextInput} label="Search" value=${filters.q} onValue=${(v) => set('q', v)} placeholder="brand, model, IMEI, colour, supplier…" type="search" />
      <${Select} label="Status" value=${filters.status} onValue=${(v) => set('status', v)} options=${[['', 'All statuses'], ...shop.lists.phone_statuses]} />
      <${Select} label="Brand" value=${filters.brand} onValue=${(v) => set('brand', v)} options=${pick('brand').map((b) => [b, b || 'All brands'])} />
      <${Select} label="Condition" value=${filters.condition} onValue=${(v) => set('condition', v)} options=${pick('condition').map((b) => [b, b || 'Any'])} />
      <${Select} label="Grade" value=${filters.grade} onValue=${(v) => set('grade', v)} options=${pick('grade').map((b) => [b, b || 'Any'])} />
      <${Select} label="View" value=${filters.view} onValue=${(v) => set('view', v)} options=${VIEWS} />
      ${shop.isOwner ? html`<${Select} label="Price range on" value=${filters.price_field} onValue=${(v) => set('price_field', v)} options=${[['sale', 'Sale price'], ['cost', 'Buy price']]} />` : null}
      <${TextInput} label="From price" value=${filters.min_price} onValue=${(v) => set('min_price', v)} inputmode="decimal" size="6" />
      <${TextInput} label="To price" value=${filters.max_price} onValue=${(v) => set('max_price', v)} inputmode="decimal" size="6" />
      <div class="filter-actions"><button type="submit">Show</button></div>
    </form>

    <${Loading} state=${list}>${(rows) => html`<${PhoneTable} rows=${rows || []} limit=${limit} onMore=${() => setLimit(limit + PAGE)} onOpen=${setOpen} />`}<//>

    ${open ? html`<${PhoneFile} code=${open} onClose=${() => setOpen(null)} onChanged=${refresh} />` : null}
    ${adding === 'one' ? html`<${Dialog} title="Add a phone" onClose=${() => setAdding('')} wide=${true}>
      <${AddPhone} onSaved=${(row, openIt) => { refresh(); if (openIt) { setAdding(''); setOpen(row.code); } }} />
    <//>` : null}
    ${adding === 'bulk' ? html`<${Dialog} title="Bulk add a lot of identical phones" onClose=${() => setAdding('')} wide=${true}>
      <${BulkAdd} onSaved=${refresh} />
    <//>` : null}
  </div>`;
}

function PhoneTable({ rows, limit, onMore, onOpen }) {
  const shop = useShop();
  const shown = rows.slice(0, limit);
  const totals = useMemo(() => rows.reduce((t, p) => ({ sale: t.sale + (+p.sale_price || 0), cost: t.cost + (+p.purchase_price || 0) }), { sale: 0, cost: 0 }), [rows]);
  if (!rows.length) return html`<p class="empty">No phones match. Add one with “Add phone”.</p>`;
  return html`<div>
    <p class="muted count">${rows.length} phone(s) · at sale prices <${Money} value=${totals.sale} />${shop.isOwner ? html` · bought for <${Money} value=${totals.cost} />` : null}</p>
    <div class="table-wrap">
      <table class="table phones">
        <thead><tr>
          <th>Code</th><th>Phone</th><th>IMEI / serial</th><th>Cond.</th><th>Battery</th><th>Status</th>
          ${shop.isOwner ? html`<th class="num">Buy</th>` : null}<th class="num">Price</th><th>Added</th>
        </tr></thead>
        <tbody>
          ${shown.map((p) => html`<tr key=${p.id}>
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
    </div>
    ${rows.length > limit ? html`<button type="button" onClick=${onMore}>Show more (${rows.length - limit} left)</button>` : null}
  </div>`;
}
