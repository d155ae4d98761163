// Two stock tools opened from the Stock screen: the demand list (models that
// sold in the last days and have no unit left in stock) and, for the owner,
// a bulk change of sell prices for one brand and/or model, previewed first.
import { html, useState } from '../lib/html.js';
import { get, post, query } from '../api.js';
import { useShop, useLoad, useAction, Loading, Status, TextInput, Select, Money } from '../components/ui.js';
import { ModelSuggest, suggestIds, useSuggestPrefix } from '../components/model-suggest.js';

export function Demand() {
  const [days, setDays] = useState('60');
  const [asked, setAsked] = useState('60');
  const list = useLoad(() => get('/api/demand' + query({ days: asked })), [asked]);
  const show = (e) => { e.preventDefault(); setAsked(days.trim()); };
  return html`<div class="demand">
    <form class="filters" onSubmit=${show} aria-label="Demand period">
      <${TextInput} label="Sold in the last (days)" value=${days} onValue=${setDays} inputmode="numeric" size="4" id="demand-days" />
      <div class="filter-actions"><button type="submit">Show</button></div>
    </form>
    <${Loading} state=${list}>${(d) => html`<div>
      <p class="muted">Sold in the last ${d.days} days and not in stock now, best sellers first.</p>
      ${d.items.length ? html`<div class="table-wrap"><table class="table demand-list">
        <thead><tr><th>Brand</th><th>Model</th><th class="num">Sold</th><th>Last sold</th><th class="num">In stock</th></tr></thead>
        <tbody>${d.items.map((i) => html`<tr key=${i.brand + '\u0000' + i.model}>
          <td>${i.brand}</td><td>${i.model}</td><td class="num">${i.sold}</td><td class="nowrap">${i.last_sold}</td><td class="num">${i.stock}</td>
        </tr>`)}</tbody>
      </table></div>` : html`<p class="empty">Every model sold in this period still has a unit in stock.</p>`}
    </div>`}<//>
  </div>`;
}

const MODES = [
  ['set', 'Set the price to'], ['add', 'Add an amount'], ['sub', 'Take off an amount'],
  ['pct_add', 'Raise by a percentage'], ['pct_sub', 'Lower by a percentage'],
];
const ALL_STATUSES = '*'; // the choice that sends an empty status: every status

// The update as the request sends it.
const request = (f) => ({
  brand: f.brand, model: f.model, mode: f.mode, amount: f.amount,
  status: f.status === ALL_STATUSES ? '' : f.status,
});

export function PriceUpdate({ onChanged }) {
  const shop = useShop();
  const [f, setF] = useState({ brand: '', model: '', mode: 'set', amount: '', status: 'In Stock' });
  const [preview, setPreview] = useState(null); // { sent, answer } of the last preview
  const look = useAction();
  const apply = useAction();
  const prefix = useSuggestPrefix();
  const suggest = suggestIds(prefix);
  const set = (k, v) => { setF((o) => ({ ...o, [k]: v })); setPreview(null); apply.clear(); };
  const sent = JSON.stringify(request(f));
  const current = preview && preview.sent === sent ? preview.answer : null;

  const ask = (e) => {
    e.preventDefault();
    look.run(async () => {
      const answer = await post('/api/prices/update', { ...request(f), dry_run: true });
      setPreview({ sent, answer });
      return '';
    });
  };
  const run = () => apply.run(async () => {
    const done = await post('/api/prices/update', request(f));
    setPreview(null);
    onChanged && onChanged();
    return `Updated ${done.updated} of ${done.matched} matching phone(s).`;
  });
  const percent = f.mode.startsWith('pct');
  return html`<div class="price-update">
    <form class="form" onSubmit=${ask} id="price-update">
      <div class="grid">
        <${TextInput} label="Brand" value=${f.brand} onValue=${(v) => set('brand', v)} list=${suggest.brands} autocomplete="off" id="price-brand" autofocus=${true} />
        <${TextInput} label="Model" hint="Leave empty for every model." value=${f.model} onValue=${(v) => set('model', v)} list=${suggest.models} autocomplete="off" id="price-model" />
        <${ModelSuggest} prefix=${prefix} brand=${f.brand} />
        <${Select} label="Phones that are" value=${f.status} onValue=${(v) => set('status', v)} id="price-status"
          options=${[...shop.lists.phone_statuses, [ALL_STATUSES, 'Any status']]} />
        <${Select} label="Change" value=${f.mode} onValue=${(v) => set('mode', v)} options=${MODES} id="price-mode" />
        <${TextInput} label=${percent ? 'Percent' : `Amount (${shop.currency})`} value=${f.amount} onValue=${(v) => set('amount', v)}
          inputmode="decimal" placeholder="0" id="price-amount" />
      </div>
      <div class="form-actions">
        <button type="submit" class="primary" disabled=${look.busy}>Preview</button>
        <button type="button" id="price-apply" disabled=${!current || !current.count || apply.busy} onClick=${run}>Apply</button>
        <${Status} state=${look} busyText="Looking…" />
        <${Status} state=${apply} busyText="Updating…" />
      </div>
    </form>
    ${current ? html`<div class="panel price-preview" role="status" aria-label="Preview">
      <p><strong>${current.count}</strong> of ${current.matched} matching phone(s) would change.</p>
      ${current.sample.length ? html`<div class="table-wrap"><table class="table">
        <thead><tr><th>Code</th><th>Phone</th><th class="num">Now</th><th class="num">New</th></tr></thead>
        <tbody>${current.sample.map((s, i) => html`<tr key=${i}>
          <td class="mono">${s.code}</td><td>${[s.brand, s.model].filter(Boolean).join(' ')}</td>
          <td class="num"><${Money} value=${s.old} /></td><td class="num"><${Money} value=${s.new} /></td>
        </tr>`)}</tbody>
      </table>${current.count > current.sample.length ? html`<p class="muted">and ${current.count - current.sample.length} more.</p>` : null}</div>` : null}
    </div>` : null}
  </div>`;
}
