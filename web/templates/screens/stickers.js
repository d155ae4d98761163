// Stickers: pick phones and print their labels (barcode, name, price) in one
// go, on a sheet or one label per label-sized page, or download a label's
// barcode as a PNG. The phones in stock come a page at a time from the server.
import { html, useState } from '../lib/html.js';
import { get, query, labelUrl } from '../api.js';
import { money, phoneName } from '../lib/format.js';
import { useShop, useLoad, Loading, TextInput, Check, Pager } from '../components/ui.js';
import { PrintAreaButton } from '../lib/print.js';

const PAGE = 100;
// The label stock each sticker size is printed on, one label a page. The
// page size is set only while this screen is open with that choice.
const LABEL_SIZES = { small: ['40mm', '25mm'], medium: ['50mm', '30mm'], large: ['60mm', '40mm'] };

export function Stickers() {
  const shop = useShop();
  const s = shop.settings;
  const [q, setQ] = useState('');
  const [applied, setApplied] = useState('');
  const [picked, setPicked] = useState({}); // id -> phone
  const [offset, setOffset] = useState(0);
  const [onePerPage, setOnePerPage] = useState(true);
  const list = useLoad(() => get('/api/phones' + query({ status: 'In Stock', q: applied, limit: PAGE, offset })), [applied, offset]);
  const pixels = s.sticker_size === 'large' ? 600 : s.sticker_size === 'small' ? 300 : 400;
  const rows = (list.data && list.data.rows) || [];
  const count = (list.data && list.data.count) || 0;
  const chosen = Object.values(picked).filter(Boolean);
  const size = LABEL_SIZES[s.sticker_size] || LABEL_SIZES.medium;
  return html`<div class="stickers">
    <div class="screen-head"><h1>Stickers</h1>
      <div class="toolbar no-print">
        <${Check} label="One label per page" checked=${onePerPage} onValue=${setOnePerPage} />
        <button type="button" onClick=${() => setPicked({ ...picked, ...Object.fromEntries(rows.map((p) => [p.id, p])) })}>Pick all shown</button>
        <button type="button" onClick=${() => setPicked({})}>Clear</button>
        <button type="button" class="primary" disabled=${!chosen.length} onClick=${() => window.print()}>Print ${chosen.length} label(s)</button>
        <${PrintAreaButton} target=".print-area.label-sheet" title="Labels" disabled=${!chosen.length} />
      </div>
    </div>
    <form class="inline no-print" role="search" onSubmit=${(e) => { e.preventDefault(); setOffset(0); setApplied(q); }}>
      <${TextInput} label="Search in stock" type="search" value=${q} onValue=${setQ} placeholder="brand, model, IMEI, code" />
      <button type="submit">Search</button>
    </form>
    <div class="columns">
      <div class="no-print"><${Loading} state=${list}>${() => html`<ul class="pick-list">
        ${rows.map((p) => html`<li><${Check} label=${`${p.code} ${phoneName(p)} ${p.storage || ''}`} checked=${!!picked[p.id]}
          onValue=${(v) => setPicked({ ...picked, [p.id]: v ? p : null })} /></li>`)}
      </ul>
      <${Pager} offset=${offset} page=${PAGE} shown=${rows.length} count=${count} onOffset=${setOffset} label="Pages of phones in stock" />`}<//></div>
      ${onePerPage ? html`<style>${`@page { size: ${size.join(' ')}; margin: 1.5mm; } .label-sheet.one-per-page { --label-h: ${parseFloat(size[1]) - 3}mm; }`}</style>` : null}
      <div class=${'print-area label-sheet' + (onePerPage ? ' one-per-page' : '')}>
        ${chosen.length ? chosen.map((p) => html`<div class="sticker" key=${p.id}>
          ${s.sticker_shop !== '0' ? html`<div class="sticker-shop">${s.shop_name}</div>` : null}
          <div class="sticker-name">${phoneName(p)}${s.sticker_storage !== '0' && p.storage ? ` ${p.storage}` : ''}</div>
          <img src=${labelUrl(p.id, pixels)} alt=${`Barcode ${p.code}`} />
          ${s.sticker_imei !== '0' && p.imei1 ? html`<div class="sticker-imei">IMEI ${p.imei1}</div>` : null}
          ${s.sticker_price !== '0' && p.sale_price > 0 ? html`<div class="sticker-price">${shop.currency} ${money(p.sale_price)}</div>` : null}
          <a class="no-print small" href=${labelUrl(p.id, pixels)} download=${`label-${(p.code || String(p.id)).replace('#', '')}.png`}>Download PNG</a>
        </div>`) : html`<p class="empty no-print">Tick phones on the left to see their labels here.</p>`}
      </div>
    </div>
  </div>`;
}
