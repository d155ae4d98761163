// Repairs (owner): customers' phones left for repair, on a board with one
// column per status, a search over every job, the intake form and each
// job's card (repair-job.js).
import { html, useState, useEffect, useRef, useCallback } from '../lib/html.js';
import { post } from '../api.js';
import { num, today } from '../lib/format.js';
import { useLoad, Loading, TextInput, Form, Money, Dialog } from '../components/ui.js';
import { REPAIR_FLOW, CANCELLED, JobCard, JobFields, jobsPage, freshJob, balanceDue } from './repair-job.js';

const COLUMNS = [...REPAIR_FLOW, CANCELLED];

// Jobs shown in a column at first, and added by each "Show more".
const PAGE = 8;

export function Repairs() {
  const [text, setText] = useState('');
  const [q, setQ] = useState('');
  const [version, setVersion] = useState(0);
  const [said, setSaid] = useState('');
  const dialog = useJobDialog();
  // The search goes out once typing pauses, not on every key.
  useEffect(() => {
    const wait = setTimeout(() => setQ(text.trim()), 300);
    return () => clearTimeout(wait);
  }, [text]);
  const changed = useCallback(() => setVersion((v) => v + 1), []);

  const takenIn = async (made) => {
    changed();
    setSaid(`${made.job_no} taken in.`);
    // Straight on to its card, where the "before" photos are taken.
    const job = await freshJob(made).catch(() => null);
    if (job) dialog.show({ job }, false); else dialog.close(made.id);
  };
  const open = dialog.open;
  return html`<div class="repairs">
    <div class="screen-head">
      <h1>Repairs</h1>
      <button type="button" class="primary" onClick=${() => { setSaid(''); dialog.show({ intake: true }); }}>New job</button>
    </div>
    <div class="filters">
      <${TextInput} label="Find a job" type="search" value=${text} onValue=${setText} id="repair-search"
        placeholder="job no., customer, phone, IMEI, model" autocomplete="off" />
      ${said ? html`<p class="status ok" role="status">${said}</p>` : null}
    </div>
    <div class="repair-board">
      ${COLUMNS.map((s) => html`<${Column} key=${s} status=${s} q=${q} version=${version} onOpen=${(job) => dialog.show({ job })} />`)}
    </div>
    ${open && open.intake ? html`<${Dialog} title="New repair job" onClose=${() => dialog.close()} wide=${true}>
      <${Intake} onSaved=${takenIn} />
    <//>` : null}
    ${open && open.job ? html`<${JobCard} job=${open.job} key=${open.job.id} onChanged=${changed}
      onDeleted=${(job) => { changed(); setSaid(`${job.job_no} deleted.`); dialog.close(); }}
      onClose=${(job) => dialog.close(job.id)} />` : null}
  </div>`;
}

// Which dialog is open, and where the focus goes when it closes: to the
// job's card on the board (in whatever column it now stands), else to the
// control that opened the dialog, else to the search box.
function useJobDialog() {
  const [open, setOpen] = useState(null);
  const opener = useRef(null);
  const show = useCallback((what, fromHere = true) => {
    if (fromHere) opener.current = document.activeElement;
    setOpen(what);
  }, []);
  const close = useCallback((jobId) => {
    setOpen(null);
    const back = opener.current;
    // The board may still be loading the card's new column: look again for
    // a moment before settling for the opener.
    let tries = 10;
    const settle = () => {
      const card = jobId ? document.querySelector(`.job-card[data-job="${jobId}"]`) : null;
      if (!card && jobId && tries-- > 0) { setTimeout(settle, 50); return; }
      const target = card || (back && back.isConnected ? back : document.getElementById('repair-search'));
      if (target) target.focus();
    };
    setTimeout(settle, 0);
  }, []);
  return { open, show, close };
}

function Column({ status, q, version, onOpen }) {
  const [limit, setLimit] = useState(PAGE);
  useEffect(() => setLimit(PAGE), [q]);
  const page = useLoad(() => jobsPage({ status, q, limit }), [status, q, limit, version]);
  const head = `repair-col-${status}`;
  const count = page.data ? page.data.statuses?.[status] ?? page.data.count : null;
  return html`<section class=${'repair-column status-' + status.toLowerCase()} aria-labelledby=${head}>
    <h2 id=${head}>${status} ${count !== null ? html`<span class="badge" aria-label=${`${count} job(s)`}>${num(count).toLocaleString('en-US')}</span>` : null}</h2>
    <${Loading} state=${page}>${(p) => html`<div>
      ${p.rows.length ? html`<ul class="plain job-list">${p.rows.map((job) => html`<li key=${job.id}><${JobTile} job=${job} onOpen=${onOpen} /></li>`)}</ul>`
        : html`<p class="empty">${q ? 'None match.' : 'None.'}</p>`}
      ${p.count > p.rows.length ? html`<button type="button" class="wide" onClick=${() => setLimit((n) => n + PAGE)}>
        Show more (${(p.count - p.rows.length).toLocaleString('en-US')} older)</button>` : null}
    </div>`}<//>
  </section>`;
}

function JobTile({ job, onOpen }) {
  const device = [job.brand, job.model].filter(Boolean).join(' ');
  return html`<button type="button" class="job-card" data-job=${job.id} onClick=${() => onOpen(job)}>
    <span class="job-top"><strong>${job.job_no}</strong><small class="muted">${job.date_out || job.date_in}</small></span>
    <span>${job.customer_name}</span>
    ${device ? html`<span class="muted">${device}</span>` : null}
    <span class="job-issue">${job.issue}</span>
    ${job.status === 'Ready' ? html`<span class="job-due">Due <${Money} value=${balanceDue(job)} /></span>` : null}
    ${job.photos && job.photos.length ? html`<small class="muted">${job.photos.length} photo(s)</small>` : null}
  </button>`;
}

const INTAKE_COSTS = [['est_cost', 'Estimate'], ['advance', 'Advance paid now']];

function Intake({ onSaved }) {
  const [f, setF] = useState({ customer_name: '', customer_phone: '', brand: '', model: '', imei: '', issue: '', notes: '',
    technician: '', est_cost: '', advance: '', date_in: today() });
  const set = (k, v) => setF((o) => ({ ...o, [k]: v }));
  useEffect(() => { const box = document.querySelector('#repair-intake input'); if (box) box.focus(); }, []);
  const save = async () => {
    const made = await post('/api/repairs', f);
    onSaved(made);
    return `${made.job_no} taken in.`;
  };
  return html`<${Form} onSubmit=${save} submitLabel="Take in" busyText="Saving…" id="repair-intake">
    <${JobFields} f=${f} set=${set} costs=${INTAKE_COSTS} />
    <div class="grid"><${TextInput} label="Date in" type="date" value=${f.date_in} onValue=${(v) => set('date_in', v)} /></div>
  <//>`;
}
