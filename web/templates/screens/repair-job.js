// One repair job's card: the customer, the phone and its fault, the money
// (estimate, advance, final price and what is still due on delivery), the
// status moves, editing and deleting, and the photos taken before and after.
import { html, useState } from '../lib/html.js';
import { get, put, del, query, upload, withToken } from '../api.js';
import { num } from '../lib/format.js';
import { imeiCheckFails, IMEI_CHECK_WARNING } from '../lib/imei.js';
import { useAction, Status, TextInput, Field, Form, Money, Dialog, ActionButton } from '../components/ui.js';
import { ModelSuggest, suggestIds, useSuggestPrefix } from '../components/model-suggest.js';
import { SendButton } from '../components/send.js';
import { PrintAreaButton } from '../lib/print.js';

// The statuses the program accepts, in the order a job moves through them.
export const REPAIR_FLOW = ['Received', 'Diagnosing', 'Repairing', 'Ready', 'Delivered'];
export const CANCELLED = 'Cancelled';

const DELIVERED = 'Delivered';

// What the customer still pays when the phone is handed back: the final
// price (the estimate until one is set) less the advance, never below 0.
export function balanceDue(job) {
  const price = num(job.final_cost) > 0 || job.status === DELIVERED ? num(job.final_cost) : num(job.est_cost);
  return Math.max(price - num(job.advance), 0);
}

// The texts a search looks in, where the program answers a whole list.
const SEARCHED = ['job_no', 'customer_name', 'customer_phone', 'imei', 'brand', 'model'];

// One page of jobs: the program pages and counts them itself when it takes
// `limit`; when it answers the whole list instead, the page is cut here.
export async function jobsPage({ status, q = '', limit, offset = 0 }) {
  const answer = await get('/api/repairs' + query({ status, q, limit, offset }));
  if (!Array.isArray(answer)) return answer;
  const words = q.trim().toLowerCase();
  const rows = words ? answer.filter((j) => SEARCHED.some((k) => String(j[k] ?? '').toLowerCase().includes(words))) : answer;
  return { rows: rows.slice(offset, offset + limit), count: rows.length, offset, limit };
}

// A job as it stands now, found by its number (the search covers it).
export async function freshJob(job) {
  const page = await jobsPage({ q: job.job_no, limit: 200 });
  return page.rows.find((j) => j.id === job.id) || null;
}

// The fields a job is taken in with, and edited later.
const JOB_FIELDS = [
  ['customer_name', 'Customer name'], ['customer_phone', 'Customer phone', { type: 'tel' }],
  ['brand', 'Brand'], ['model', 'Model'], ['imei', 'IMEI or serial', { class: 'mono' }],
  ['technician', 'Technician'],
];

// The job's texts and money as boxes; `costs` lists the money fields shown.
export function JobFields({ f, set, costs }) {
  const imeiWarn = imeiCheckFails(f.imei);
  const prefix = useSuggestPrefix();
  const suggest = suggestIds(prefix);
  const lists = { brand: suggest.brands, model: suggest.models };
  return html`<div class="grid">
    ${JOB_FIELDS.map(([k, label, extra]) => html`<${TextInput} label=${label} value=${f[k]} onValue=${(v) => set(k, v)} autocomplete="off"
      hint=${k === 'imei' && imeiWarn ? IMEI_CHECK_WARNING : undefined} list=${lists[k]} ...${extra || {}} />`)}
    <${ModelSuggest} prefix=${prefix} brand=${f.brand} />
    ${costs.map(([k, label]) => html`<${TextInput} label=${label} value=${f[k]} onValue=${(v) => set(k, v)} inputmode="decimal" autocomplete="off" />`)}
    <${Field} label="Problem" wide=${true}><textarea rows="2" value=${f.issue} onInput=${(e) => set('issue', e.currentTarget.value)}></textarea><//>
    <${Field} label="Notes" wide=${true}><textarea rows="2" value=${f.notes} onInput=${(e) => set('notes', e.currentTarget.value)}></textarea><//>
  </div>`;
}

const PHOTO_KINDS = ['before', 'after'];

export function JobCard({ job: opened, onChanged, onDeleted, onClose }) {
  const [job, setJob] = useState(opened);
  const [editing, setEditing] = useState(false);
  // After every change the card shows the job as the program now has it.
  const refresh = async () => {
    const fresh = await freshJob(job);
    if (fresh) setJob(fresh);
    onChanged();
  };
  const photos = job.photos || [];
  return html`<${Dialog} title=${`${job.job_no} · ${job.customer_name}`} onClose=${() => onClose(job)} wide=${true}>
    <div class="job-view">
      <p class="job-status">Status <span class=${'badge status-' + job.status.toLowerCase()}>${job.status}</span></p>
      ${editing
        ? html`<${JobEdit} job=${job} onSaved=${async () => { await refresh(); setEditing(false); }} onCancel=${() => setEditing(false)} />`
        : html`<${JobFacts} job=${job} />`}
      ${editing ? null : html`<${StatusMoves} job=${job} onMoved=${refresh} />`}
      <${Photos} job=${job} photos=${photos} onAdded=${refresh} />
      ${editing ? null : html`<div class="toolbar job-actions">
        <button type="button" onClick=${() => setEditing(true)}>Edit</button>
        <${PrintAreaButton} target=".job-view" title=${`Repair ${job.job_no}`} label="Print ticket" />
        <${SendButton} kind="repair" id=${job.id} label="Send update…" />
        <${ActionButton} label="Delete job" kind="danger" busyText="Deleting…"
          confirm=${`Delete ${job.job_no} (${job.customer_name})${photos.length ? ` with its ${photos.length} photo(s)` : ''}? This cannot be undone.`}
          onRun=${async () => { await del(`/api/repairs/${job.id}`); onDeleted(job); }} />
      </div>`}
    </div>
  <//>`;
}

function JobFacts({ job }) {
  const device = [job.brand, job.model].filter(Boolean).join(' ');
  const priced = num(job.final_cost) > 0 || job.status === DELIVERED;
  const row = (label, value) => html`<div><dt>${label}</dt><dd>${value}</dd></div>`;
  return html`<div class="file-columns job-facts">
    <dl class="facts">
      ${row('Customer', job.customer_name)}
      ${row('Phone number', job.customer_phone ? html`<a href=${'tel:' + job.customer_phone}>${job.customer_phone}</a>` : '—')}
      ${row('Device', device || '—')}
      ${row('IMEI or serial', job.imei ? html`<span class="mono">${job.imei}</span>` : '—')}
      ${row('Problem', html`<span class="pre">${job.issue}</span>`)}
      ${row('Technician', job.technician || '—')}
      ${row('Notes', job.notes ? html`<span class="pre">${job.notes}</span>` : '—')}
    </dl>
    <dl class="figures job-money">
      ${row('Estimate', html`<${Money} value=${job.est_cost} />`)}
      ${row('Advance paid', html`<${Money} value=${job.advance} />`)}
      ${row('Final cost', priced ? html`<${Money} value=${job.final_cost} />` : 'not set')}
      <div class="grand" data-figure="balance"><dt>${priced ? 'Balance due on delivery' : 'Balance due (by the estimate)'}</dt>
        <dd><${Money} value=${balanceDue(job)} /></dd></div>
      ${row('Date in', job.date_in)}
      ${row('Date out', job.date_out || '—')}
    </dl>
  </div>`;
}

// Any accepted status may follow any other; the flow's next step comes
// first. Delivery asks for the final price and shows what is left to pay.
function StatusMoves({ job, onMoved }) {
  const act = useAction();
  const at = REPAIR_FLOW.indexOf(job.status);
  const next = at >= 0 && at < REPAIR_FLOW.length - 1 ? REPAIR_FLOW[at + 1] : null;
  const others = [...REPAIR_FLOW, CANCELLED].filter((s) => s !== job.status && s !== DELIVERED && s !== next);
  const move = (status) => act.run(async () => {
    await put(`/api/repairs/${job.id}`, { status });
    await onMoved();
    return `Moved to ${status}.`;
  });
  const button = (s, primary) => html`<button type="button" class=${primary ? 'primary' : ''} disabled=${act.busy} onClick=${() => move(s)}>${s}</button>`;
  return html`<section class="panel job-moves" aria-label="Status">
    <div class="toolbar">
      <span class="muted">Move to</span>
      ${next && next !== DELIVERED ? button(next, true) : null}
      ${others.map((s) => button(s, false))}
      <${Status} state=${act} busyText="Moving…" />
    </div>
    ${job.status === DELIVERED ? null : html`<${Delivery} job=${job} onDelivered=${onMoved} />`}
  </section>`;
}

function Delivery({ job, onDelivered }) {
  const [cost, setCost] = useState(String(num(job.final_cost) > 0 ? job.final_cost : job.est_cost || ''));
  const typed = Number(String(cost).replace(/,/g, '').trim());
  const deliver = async () => {
    await put(`/api/repairs/${job.id}`, { status: DELIVERED, final_cost: cost });
    await onDelivered();
    return 'Delivered.';
  };
  return html`<${Form} onSubmit=${deliver} submitLabel="Deliver" busyText="Saving…" okText="Delivered." class="job-deliver"
    extra=${Number.isFinite(typed) ? html`<span class="deliver-due">Balance due <${Money} value=${Math.max(typed - num(job.advance), 0)} /></span>` : null}>
    <div class="inline">
      <${TextInput} label="Final cost" value=${cost} onValue=${setCost} inputmode="decimal" autocomplete="off" />
      <span class="muted">less the advance <${Money} value=${job.advance} /></span>
    </div>
  <//>`;
}

const EDIT_COSTS = [['est_cost', 'Estimate'], ['advance', 'Advance'], ['final_cost', 'Final cost']];

function JobEdit({ job, onSaved, onCancel }) {
  const [f, setF] = useState(() => Object.fromEntries(['customer_name', 'customer_phone', 'brand', 'model', 'imei', 'issue',
    'notes', 'technician', 'est_cost', 'advance', 'final_cost'].map((k) => [k, String(job[k] ?? '')])));
  const set = (k, v) => setF((o) => ({ ...o, [k]: v }));
  const save = async () => {
    await put(`/api/repairs/${job.id}`, f);
    await onSaved();
    return 'Saved.';
  };
  return html`<${Form} onSubmit=${save} submitLabel="Save changes" id="repair-edit"
    extra=${html`<button type="button" onClick=${onCancel}>Cancel</button>`}>
    <${JobFields} f=${f} set=${set} costs=${EDIT_COSTS} />
    <p class="hint">A text left empty keeps what it was.</p>
  <//>`;
}

function Photos({ job, photos, onAdded }) {
  return html`<section class="job-photos" aria-label="Photos">
    <h3>Photos</h3>
    ${photos.length ? html`<ul class="plain thumbs">${photos.map((p, i) => {
      const src = withToken(`/api/repair-photos/${encodeURIComponent(p.filename)}`);
      return html`<li key=${p.id}><figure>
        <a href=${src} target="_blank" rel="noopener"><img src=${src} alt=${`${p.kind} photo ${i + 1} of ${job.job_no}`} /></a>
        <figcaption>${p.kind}</figcaption>
      </figure></li>`;
    })}</ul>` : html`<p class="empty">No photos yet.</p>`}
    <div class="toolbar">${PHOTO_KINDS.map((kind) => html`<${PhotoPick} key=${kind} job=${job} kind=${kind} onAdded=${onAdded} />`)}</div>
  </section>`;
}

// A photo taken with a tablet's camera (or picked from the files), sent as
// soon as it is chosen, under its kind.
function PhotoPick({ job, kind, onAdded }) {
  const act = useAction();
  const pick = (e) => {
    const file = e.currentTarget.files[0];
    e.currentTarget.value = '';
    if (file) {
      act.run(async () => {
        const kept = await upload(`/api/repairs/${job.id}/photos`, 'photo', file, { kind });
        await onAdded();
        return `The ${kept.kind} photo is kept.`;
      });
    }
  };
  return html`<span class="action">
    <label class="button file-pick">Take ${kind} photo
      <input type="file" class="sr-only" accept="image/*" capture="environment" disabled=${act.busy}
        onChange=${pick} aria-label=${`${kind === 'after' ? 'After' : 'Before'} photo of ${job.job_no}`} />
    </label>
    <${Status} state=${act} busyText="Sending…" />
  </span>`;
}
