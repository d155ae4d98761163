// Importing phones from a spreadsheet (owner only): pick or drop an .xlsx or
// CSV file, choose where the money came from, watch it go out and the program
// read and save it, then the report of what was added and which rows were
// skipped with the reason for each.
import { html, useState, useRef } from '../lib/html.js';
import { uploadWithProgress } from '../api.js';
import { useShop, Select, TextInput, Money } from '../components/ui.js';
import { paySourceOptions } from './phone-form.js';

export const TEMPLATE_PATH = '/phone-import-template.csv';
const ACCEPT = '.xlsx,.csv,text/csv,application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';
const MB = 1024 * 1024;

export function ImportPhones({ onImported }) {
  const shop = useShop();
  const [file, setFile] = useState(null);
  const [source, setSource] = useState('');
  const [person, setPerson] = useState('');
  const [over, setOver] = useState(false); // a file is dragged over the drop area
  const [phase, setPhase] = useState('pick'); // 'pick', 'sending', 'working', 'done'
  const [sent, setSent] = useState({ loaded: 0, total: 0 });
  const [error, setError] = useState('');
  const [report, setReport] = useState(null);
  const input = useRef(null);

  const take = (f) => {
    if (!f) return;
    setFile(f);
    setError('');
    setReport(null);
    setPhase('pick');
  };
  const drop = (e) => {
    e.preventDefault();
    setOver(false);
    take(e.dataTransfer && e.dataTransfer.files && e.dataTransfer.files[0]);
  };
  const dragOver = (e) => { e.preventDefault(); if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy'; setOver(true); };

  const start = async (e) => {
    e.preventDefault();
    if (!file) { setError('Choose an Excel (.xlsx) or CSV file first.'); return; }
    setError('');
    setReport(null);
    setPhase('sending');
    setSent({ loaded: 0, total: file.size });
    try {
      const answer = await uploadWithProgress('/api/phones/import', 'file', file,
        { payment_source: source, payment_person: person },
        (loaded, total, done) => { setSent({ loaded, total }); if (done) setPhase('working'); });
      setReport(answer);
      setPhase('done');
      if (answer.inserted > 0 && onImported) onImported(answer);
    } catch (err) {
      setError(err.message || String(err));
      setPhase('pick');
    }
  };

  const busy = phase === 'sending' || phase === 'working';
  const pct = sent.total ? Math.min(100, Math.round((sent.loaded / sent.total) * 100)) : 0;
  return html`<form class="import" onSubmit=${start} aria-label="Import phones">
    <p class="muted">An Excel workbook (.xlsx, its first sheet) or a CSV file, at most 10 MB and 2,000 rows.
      It needs a header row with Brand and Model (or IMEI) columns.
      <a href=${TEMPLATE_PATH} download="phone-import-template.csv">Download the template</a>.</p>
    <div class=${'drop-zone' + (over ? ' over' : '')} data-testid="import-drop"
      onDragOver=${dragOver} onDragEnter=${dragOver} onDragLeave=${() => setOver(false)} onDrop=${drop}>
      <p>${file ? html`<strong>${file.name}</strong> <span class="muted">(${size(file.size)})</span>` : 'Drop the file here, or'}</p>
      <label class="button file-pick">
        ${file ? 'Choose another file' : 'Choose a file'}
        <input ref=${input} type="file" accept=${ACCEPT} class="sr-only" aria-label="Spreadsheet file" disabled=${busy}
          onChange=${(e) => take(e.currentTarget.files && e.currentTarget.files[0])} />
      </label>
    </div>
    <div class="grid two">
      <${Select} label="Paid from" value=${source} onValue=${setSource} disabled=${busy}
        options=${[['', 'Not paid'], ...paySourceOptions(shop.lists.pay_sources || [])]}
        hint="The total cost of the phones added is booked against it." />
      <${TextInput} label="Paid by (person)" value=${person} onValue=${setPerson} disabled=${busy} />
    </div>
    <div class="toolbar">
      <button type="submit" class="primary" disabled=${busy || !file}>Import</button>
      ${phase === 'sending' ? html`<span class="status busy" role="status">
          <progress max="100" value=${pct} aria-label="Sending the file"></progress> Sending the file… ${pct}%</span>` : null}
      ${phase === 'working' ? html`<span class="status busy" role="status"><span class="spinner" aria-hidden="true"></span>Reading and saving…</span>` : null}
      ${error ? html`<span class="status error" role="alert">${error}</span>` : null}
    </div>
    ${report ? html`<${Report} r=${report} />` : null}
  </form>`;
}

function Report({ r }) {
  const unlisted = r.skipped - r.errors.length;
  return html`<section class="import-report" aria-label="Import report">
    <p class="status ok" role="status">${r.inserted} phone(s) added from ${r.file}${r.skipped ? `, ${r.skipped} row(s) skipped` : ''}.</p>
    <p class="muted">${r.rows_seen} row(s) under the header · total cost <${Money} value=${r.total_cost} />${r.paid_from ? ` · paid from ${r.paid_from}` : ' · not paid'}</p>
    ${r.errors.length ? html`<div class="table-wrap"><table class="table import-skipped">
        <thead><tr><th>Row</th><th>Why it was skipped</th></tr></thead>
        <tbody>${r.errors.map((e) => html`<tr><td class="num">${e.row}</td><td>${e.reason}</td></tr>`)}</tbody>
      </table></div>
      ${unlisted > 0 ? html`<p class="muted">${unlisted} more skipped row(s) are not listed.</p>` : null}` : null}
    ${r.phones && r.phones.length ? html`<details>
        <summary>Phones added${r.inserted > r.phones.length ? ` (the first ${r.phones.length})` : ''}</summary>
        <ul class="import-added">${r.phones.map((p) => html`<li><code>${p.code}</code> ${p.imei1}</li>`)}</ul>
      </details>` : null}
  </section>`;
}

const size = (n) => (n >= MB ? `${(n / MB).toFixed(1)} MB` : `${Math.max(1, Math.round(n / 1024))} KB`);
