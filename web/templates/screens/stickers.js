// Stickers: pick phones and print their labels (barcode, name, price) in one go.
import { html, useState } from '../lib/html.js';
import { get, query, labelUrl } from '../api.js';
import { money, phoneName } from '../lib/format.js';
import { useShop, useLoad, Loading, TextInput, Check } from '../components/ui.js';

export function Stickers() {
  const shop = useShop();
  const s = shop.settings;
  const [q, setQ] = useState('');
  const [applied, setApplied] = useState('');
  const [picked, setPicked] = useState({});
  const list = useLoad(() => get('/api/phones' + query({ status: 'In Stock', q: applied })), [applied]);
  const pixels = s.sticker_size === 'large' ? 600 : s.sticker_size === 'small' ? 300 : 400;
  const rows = list.data || [];
  const chosen = rows.filter((p) => picked[p.id]);
  return html`<div class="stickers">
    <div class="screen-head"><h1>Stickers</h1>
      <div class="toolbar no-print">
        <button type="button" onClick=${() => setPicked(Object.fromEntries(rows.map((p) => [p.id, true])))}>Pick all shown</button>
        <button type="button" onClick=${() => setPicked({})}>Clear</button>
        <button type="button" class="primary" disabled=${!chosen.length} onClick=${() => window.print()}>Print ${chosen.length} label(s)</button>
      </div>
    </div>
    <form class="inline no-print" role="search" onSubmit=${(e) => { e.preventDefault(); setApplied(q); }}>
      <${TextInput} label="Search in stock" type="search" value=${q} onValue=${setQ} placeholder="brand, model, IMEI, code" />
      <button type="submit">Search</button>
    </form>
    <div class="columns">
      <div class="no-print"><${Loading} state=${list}>${(all) => html`<ul class="pick-list">
        ${(all || []).map((p) => html`<li><${Check} label=${`${p.code} ${phoneName(p)} ${p.storage || ''}`} checked=${!!picked[p.id]}
          onValue=${(v) => setPicked({ ...picked, [p.id]: v })} /></li>`)}
      </ul>`}<//></div>
      <div class="print-area label-sheet">
        ${chosen.length ? chosen.map((p) => html`<div class="sticker" key=${p.id}>
          ${s.sticker_shop !== '0' ? html`<div class="sticker-shop">${s.shop_name}</div>` : null}
          <div class="sticker-name">${phoneName(p)}${s.sticker_storage !== '0' && p.storage ? ` ${p.storage}` : ''}</div>
          <img src=${labelUrl(p.id, pixels)} alt=${`Barcode ${p.code}`} />
          ${s.sticker_imei !== '0' && p.imei1 ? html`<div class="sticker-imei">IMEI ${p.imei1}</div>` : null}
          ${s.sticker_price !== '0' && p.sale_price > 0 ? html`<div class="sticker-price">${shop.currency} ${money(p.sale_price)}</div>` : null}
        </div>`) : html`<p class="empty no-print">Tick phones on the left to see their labels here.</p>`}
      </div>
    </div>
  </div>`;
}
