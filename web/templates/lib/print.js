// Printing on the shop computer's own printer, through the program: a bill
// from the PDF the program writes, anything else (reports, labels, repair
// tickets) as an HTML page of what the screen shows, which the program turns
// into PDF. The answer becomes one sentence for the status line.
import { html } from './html.js';
import { post } from '../api.js';
import { ActionButton } from '../components/ui.js';

// What a print answer means for the person at the counter.
export function printedText(res) {
  if (res.printed === true || res.queued) return `Sent to the printer ${res.printer}.`;
  if (res.saved) return res.note;
  return `No printer took it: saved as ${res.pdf}${res.note ? ` (${res.note})` : ''}.`;
}

export async function printBill(id) {
  return printedText(await post(`/api/bill/${id}/print`));
}

// An image as a data: address, so the page prints without reaching back to
// the program (and without the session token in it).
async function inlined(src) {
  const res = await fetch(src);
  if (!res.ok) return src;
  const blob = await res.blob();
  return new Promise((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result);
    reader.onerror = () => resolve(src);
    reader.readAsDataURL(blob);
  });
}

// The page the program prints: the element as shown, the interface's own
// styles, the screen-only controls left out. It sits in a print area, since
// the interface's print styles show nothing else.
export async function pageOf(el, title) {
  const copy = el.cloneNode(true);
  copy.querySelectorAll('.no-print, button, form, input, select, textarea').forEach((n) => n.remove());
  for (const img of copy.querySelectorAll('img')) img.setAttribute('src', await inlined(img.src));
  let css = '';
  for (const sheet of document.styleSheets) {
    try { css += Array.from(sheet.cssRules, (r) => r.cssText).join('\n') + '\n'; } catch { /* another origin's sheet */ }
  }
  const esc = (t) => t.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
  return `<!DOCTYPE html><html><head><meta charset="utf-8"><title>${esc(title)}</title><style>${css}
body{background:#fff;color:#111;margin:16px}.no-print{display:none!important}</style></head>
<body><div class="print-area">${copy.outerHTML}</div></body></html>`;
}

export async function printElement(el, title) {
  if (!el) throw new Error('Nothing to print.');
  return printedText(await post('/api/print/html', { html: await pageOf(el, title), title }));
}

// "Print" for a bill.
export function PrintBillButton({ id, label = 'Print' }) {
  return html`<${ActionButton} label=${label} busyText="Printing…" onRun=${() => printBill(id)}
    title="Print the bill on the shop computer's printer" />`;
}

// "Print" for what a screen shows: `target` is a CSS selector of the part to
// print (the first match on the page).
export function PrintAreaButton({ target, title, label = 'Print on the shop printer', disabled }) {
  return html`<${ActionButton} label=${label} busyText="Printing…" disabled=${disabled}
    onRun=${() => printElement(document.querySelector(target), title)} />`;
}
