// The first screen: the day at a glance and the two things a shop does most,
// selling and stocking, one key press away.
import { html, useState } from '../lib/html.js';
import { get, query, lookupPath } from '../api.js';
import { num, isDue, today } from '../lib/format.js';
import { useShop, useLoad, Loading, ScanBox, Money } from '../components/ui.js';
import { PhoneFile } from './phone-file.js';
import { FirstRun } from './first-run.js';

export function Dashboard() {
  const shop = useShop();
  const [open, setOpen] = useState(null);
  const stock = useLoad(() => get('/api/phones' + query({ status: 'In Stock' })), []);
  const day = useLoad(() => get('/api/sale_reports' + query({ kind: 'invoices', from: today(), to: today() })), []);
  const scan = async (code) => { await get(lookupPath(code)); setOpen(code); return true; };
  const lowLimit = num(shop.settings.low_stock_limit || 5);
  return html`<div class="dashboard">
    <h1>${shop.settings.shop_name || 'Celvano Pro'}</h1>
    <${FirstRun} />
    <div class="quick">
      <a class="button primary big" href="#/bills/new">New bill</a>
      <a class="button big" href="#/inventory">Stock</a>
      <a class="button big" href="#/bills/list">Bills</a>
    </div>
    <${ScanBox} id="home-scan" onScan=${scan} autofocus=${true} label="Find a phone: scan or type its code, IMEI or serial" />
    <div class="cards">
      <div class="card"><h2>In stock</h2>
        <${Loading} state=${stock}>${(rows) => html`<p class="figure">${rows.length}</p>
          <p class="muted">worth <${Money} value=${rows.reduce((t, p) => t + num(p.sale_price), 0)} /> at sale prices</p>
          ${rows.filter((p) => !(num(p.sale_price) > 0)).length ? html`<p class="warn-text">${rows.filter((p) => !(num(p.sale_price) > 0)).length} without a price</p>` : null}
          ${rows.length <= lowLimit ? html`<p class="warn-text">Stock is low.</p>` : null}`}<//>
      </div>
      <div class="card"><h2>Today's bills</h2>
        <${Loading} state=${day}>${(r) => html`<p class="figure">${r.totals.count}</p>
          <p class="muted">total <${Money} value=${r.totals.total} /> · paid <${Money} value=${r.totals.paid} /></p>
          ${isDue(r.totals.due) ? html`<p class="warn-text">due <${Money} value=${r.totals.due} /></p>` : null}`}<//>
      </div>
    </div>
    ${open ? html`<${PhoneFile} code=${open} onClose=${() => setOpen(null)} onChanged=${stock.reload} />` : null}
  </div>`;
}
