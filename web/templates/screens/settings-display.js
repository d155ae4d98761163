// Settings → Customer display (owner): the address a second screen or a
// tablet opens to show the customer the bill as the till rings it up, with
// the display key it carries, and a new key when the old address got out.
import { html, useState } from '../lib/html.js';
import { put } from '../api.js';
import { useShop, ActionButton, Field } from '../components/ui.js';

// Eight lowercase hexadecimal digits from the browser's secure random source,
// the form the program makes at its first start.
function newKey() {
  const bytes = crypto.getRandomValues(new Uint8Array(4));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

export function displayAddress(origin, key) {
  return `${origin}/display?key=${encodeURIComponent(key)}`;
}

export function CustomerDisplay() {
  const shop = useShop();
  const [copied, setCopied] = useState('');
  if (!shop.isOwner) return html`<p class="muted">Only the owner sees the customer display's address.</p>`;
  const key = (shop.settings.display_key || '').trim();
  const address = key ? displayAddress(location.origin, key) : '';
  const local = ['127.0.0.1', 'localhost', '[::1]'].includes(location.hostname);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(address);
      setCopied('Address copied.');
    } catch {
      document.getElementById('display-address')?.select();
      setCopied('Press Ctrl+C to copy the selected address.');
    }
  };
  const renew = async () => {
    await put('/api/settings', { display_key: newKey() });
    await shop.reloadSettings();
    setCopied('');
    return 'New key saved. Open the new address on the display.';
  };

  return html`<section class="panel" aria-label="Customer display">
    <h3>Customer display</h3>
    <p>Open this address on a second screen or on a tablet turned to the customer. It shows the shop's name,
      the phones as they are rung up at the till and the total, and a thank-you after the sale.</p>
    ${key ? html`
      <${Field} label="Display address" wide=${true}>
        <input id="display-address" readonly value=${address} onFocus=${(e) => e.currentTarget.select()} />
      <//>
      <div class="toolbar">
        <button type="button" onClick=${copy}>Copy address</button>
        <a class="button" href=${address} target="_blank" rel="noopener noreferrer">Open the display</a>
        ${copied ? html`<span class="status ok" role="status">${copied}</span>` : null}
      </div>
      <p class="muted">Display key: <strong class="mono">${key}</strong>. Whoever has the address sees the bill being made, nothing else.</p>`
    : html`<p class="status error" role="alert">No display key is set, so the display stays on its welcome. Make a key to turn it on.</p>`}
    ${local ? html`<p class="hint">On a tablet or another computer, start Celvano Pro with --network and open the same address
      with this computer's network address (it prints them at start) in place of ${location.hostname}.</p>` : null}
    <${ActionButton} label=${key ? 'Make a new key' : 'Make a key'} busyText="Saving…" onRun=${renew}
      confirm=${key ? 'A display open at the old address will stop showing bills. Make a new key?' : undefined} />
  </section>`;
}
