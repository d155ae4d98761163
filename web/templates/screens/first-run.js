// The owner's first-run list on the dashboard: the shop details that still
// hold the samples a new shop starts with, which tax invoices would print,
// each a link to its setting. It is gone once every one is the shop's own.
import { html } from '../lib/html.js';
import { useShop } from '../components/ui.js';
import { SHOP_FIELDS } from './settings.js';

const labelOf = (key) => (SHOP_FIELDS.find(([k]) => k === key) || [key, key])[1];

export function FirstRun() {
  const shop = useShop();
  if (!shop.isOwner) return null;
  // The samples come from the program, which seeds them.
  const samples = Object.entries((shop.lists && shop.lists.setting_defaults) || {});
  const left = samples.filter(([k, sample]) => sample && (shop.settings[k] ?? '').trim() === sample.trim());
  if (!left.length) return null;
  return html`<section class="panel first-run" aria-labelledby="first-run-title">
    <h2 id="first-run-title">Before the first bill</h2>
    <p class="warn-text">These shop details are still the samples a new shop starts with, and tax invoices would print them:</p>
    <ul>${left.map(([k, sample]) => html`<li key=${k}>
      <a href=${`#/settings/shop/${k}`}>${labelOf(k)}</a>: still “${sample}”</li>`)}</ul>
  </section>`;
}
