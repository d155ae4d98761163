// Settings → Printing: the printers the shop computer has, the one prints go
// to, and a test page. Loads even where no print system runs.
import { html, useState } from '../lib/html.js';
import { get, post, put } from '../api.js';
import { printedText } from '../lib/print.js';
import { useShop, useLoad, Loading, Select, Form, ActionButton } from '../components/ui.js';

export function PrintingSettings() {
  const state = useLoad(() => get('/api/printers'), []);
  return html`<div class="settings-printing">
    <${Loading} state=${state}>${(info) => html`<${PrinterChoice} info=${info} onSaved=${state.reload} />`}<//>
  </div>`;
}

function PrinterChoice({ info, onSaved }) {
  const shop = useShop();
  const [chosen, setChosen] = useState(info.preferred || '');
  const systemDefault = info.default ? `The computer's default (${info.default})` : 'The computer\'s default, or the first printer';
  const options = [['', systemDefault], ...info.printers.map((p) => [p, p])];
  const save = async () => {
    await put('/api/settings', { preferred_printer: chosen });
    await shop.reloadSettings();
    onSaved();
    return chosen ? `Prints now go to ${chosen}.` : 'Prints now go to the computer\'s default printer.';
  };
  return html`<div>
    <p>${info.active
      ? html`Bills, labels, repair tickets and reports print on <strong>${info.active}</strong>.`
      : 'No printer found: each print is saved as a PDF in Documents › Celvano Prints and opened for viewing.'}</p>
    ${info.printers.length ? null : html`<p class="muted">The computer lists no printers. Is its print system (CUPS) running, and is a printer added to it?</p>`}
    <${Form} onSubmit=${save} submitLabel="Save printer" class="settings-form"
      extra=${html`<${ActionButton} label="Print a test page" busyText="Printing…"
        onRun=${async () => printedText(await post('/api/printer/test', { printer: chosen }))} />`}>
      <${Select} label="Printer" value=${chosen} onValue=${setChosen} options=${options}
        hint="The test page goes to the printer chosen here, saved or not." />
    <//>
  </div>`;
}
