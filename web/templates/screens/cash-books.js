// The two books of cash handling: the drawer book (bank deposits, cash paid
// out and paid in, each with a photo of its slip when there is one) and the
// shop's expenses.
import { html, useState, useEffect, useRef, useCallback } from '../lib/html.js';
import { get, post, del, query, upload, withToken } from '../api.js';
import { num, today } from '../lib/format.js';
import { useLoad, useAction, Loading, Status, TextInput, Select, Field, Form, Money, Dialog, ActionButton, Pager } from '../components/ui.js';

// Which dialog is open, and the control that opened it, which gets the
// focus back when the dialog closes (or, when that control is gone, the
// screen's heading, so the keyboard does not start again from the top).
export function useOpener() {
  const [open, setOpen] = useState(null);
  const opener = useRef(null);
  const show = useCallback((what) => { opener.current = document.activeElement; setOpen(what); }, []);
  const close = useCallback(() => {
    setOpen(null);
    const back = opener.current;
    setTimeout(() => {
      const target = back && back.isConnected ? back : document.querySelector('.screen h1');
      if (!target) return;
      if (target.tabIndex < 0 && !target.hasAttribute('tabindex')) target.setAttribute('tabindex', '-1');
      target.focus();
    }, 0);
  }, []);
  return { open, show, close };
}

export const DRAWER_TYPES = [['deposit', 'Bank deposit', 'out'], ['paidout', 'Paid out', 'out'], ['paidin', 'Paid in', 'in']];
const typeName = (dtype) => (DRAWER_TYPES.find(([k]) => k === dtype) || [dtype, dtype])[1];

// Drawer rows other records wrote, by their reference.
const OWNERS = [['sp#', 'a stock payment'], ['cap#', 'a capital entry'], ['repay#', 'a loan repayment']];
const ownerOf = (ref) => (OWNERS.find(([p]) => String(ref || '').startsWith(p)) || [])[1];

const DRAWER_LIMIT = 500;

export function DrawerBook() {
  const [f, setF] = useState({ dtype: '', from: '', to: '' });
  const book = useLoad(() => get('/api/drawer' + query(f)), [f.dtype, f.from, f.to]);
  const set = (k, v) => setF((o) => ({ ...o, [k]: v }));
  const slip = useOpener();
  return html`<div class="drawer-book">
    <${AddMovement} onSaved=${book.reload} />
    <div class="filters">
      <${Select} label="Type" value=${f.dtype} onValue=${(v) => set('dtype', v)} options=${[['', 'All'], ...DRAWER_TYPES.map(([k, t]) => [k, t])]} />
      <${TextInput} label="From" type="date" value=${f.from} onValue=${(v) => set('from', v)} />
      <${TextInput} label="To" type="date" value=${f.to} onValue=${(v) => set('to', v)} />
    </div>
    <${Loading} state=${book}>${(rows) => {
      if (!rows.length) return html`<p class="empty">No drawer movements here.</p>`;
      const sum = (kind) => rows.filter((r) => r.kind === kind && r.method === 'Cash').reduce((t, r) => t + num(r.amount), 0);
      return html`<div>
        <p class="muted count">${rows.length === DRAWER_LIMIT ? `The newest ${DRAWER_LIMIT} movements; narrow the dates to see older ones.` : `${rows.length} movement(s)`}${' · '}cash in <${Money} value=${sum('in')} /> · cash out <${Money} value=${sum('out')} /></p>
        <div class="table-wrap"><table class="table drawer-table">
          <thead><tr><th>Date</th><th>Type</th><th>Reason</th><th class="num">Cash in / out</th><th>By</th><th>Slip</th><th></th></tr></thead>
          <tbody>${rows.map((r) => html`<${DrawerRow} key=${r.id} r=${r} onChanged=${book.reload} onShowSlip=${slip.show} />`)}</tbody>
        </table></div>
      </div>`;
    }}<//>
    ${slip.open ? html`<${SlipView} name=${slip.open} onClose=${slip.close} />` : null}
  </div>`;
}

function DrawerRow({ r, onChanged, onShowSlip }) {
  const owner = ownerOf(r.ref);
  const ask = `Delete this drawer row (${typeName(r.dtype)}, ${num(r.amount).toFixed(2)} - ${r.reason})?`
    + (owner ? `\nIt was written by ${owner} (${r.ref}), which then stays without its drawer row.` : '');
  return html`<tr>
    <td>${r.date}</td>
    <td>${typeName(r.dtype)}${r.method !== 'Cash' ? html` <span class="badge warn" title="Not counted in the drawer's cash">${r.method || 'no method'}</span>` : null}</td>
    <td><span>${r.reason}${r.ref ? html`<br /><small class="muted">${r.ref}</small>` : null}</span></td>
    <td class=${'num cash-' + r.kind}><span>${r.kind === 'in' ? '+ ' : '− '}<${Money} value=${r.amount} /></span></td>
    <td>${r.by}</td>
    <td><${SlipCell} r=${r} onChanged=${onChanged} onShow=${onShowSlip} /></td>
    <td><${ActionButton} label="Delete" kind="ghost" busyText="Deleting…" confirm=${ask}
      onRun=${async () => { await del(`/api/drawer/${r.id}`); onChanged(); return 'Deleted.'; }} /></td>
  </tr>`;
}

// A slip photo: taken with a tablet's camera or picked from the files, and
// sent as soon as it is chosen.
function SlipCell({ r, onChanged, onShow }) {
  const act = useAction();
  const pick = (e) => {
    const file = e.currentTarget.files[0];
    e.currentTarget.value = '';
    if (file) act.run(async () => { await upload(`/api/drawer/${r.id}/slip`, 'slip', file); onChanged(); return 'Slip attached.'; });
  };
  return html`<span class="slip-cell">
    ${r.slip ? html`<button type="button" onClick=${() => onShow(r.slip)}>Show slip</button>` : null}
    <label class="button file-pick">${r.slip ? 'Replace' : 'Attach slip'}
      <input type="file" class="sr-only" accept="image/*,application/pdf" capture="environment" disabled=${act.busy}
        onChange=${pick} aria-label=${`Slip photo of drawer row ${r.id} (${r.reason})`} />
    </label>
    <${Status} state=${act} busyText="Sending…" />
  </span>`;
}

function SlipView({ name, onClose }) {
  const src = withToken(`/api/drawer-slip/${encodeURIComponent(name)}`);
  const [failed, setFailed] = useState(false);
  return html`<${Dialog} title="Slip" onClose=${onClose} wide=${true}>
    ${/\.pdf$/i.test(name) ? html`<p><a href=${src} target="_blank" rel="noopener">Open the slip (PDF)</a></p>`
      : failed ? html`<p class="status error" role="alert">The slip file could not be shown.</p>`
      : html`<img class="slip-photo" src=${src} alt=${`Slip ${name}`} onError=${() => setFailed(true)} />`}
    <p class="muted"><small>${name}</small> · <a href=${src} target="_blank" rel="noopener">Open in a new tab</a></p>
  <//>`;
}

function AddMovement({ onSaved }) {
  const empty = { dtype: 'deposit', amount: '', date: today(), reason: '' };
  const [f, setF] = useState(empty);
  const set = (k, v) => setF((o) => ({ ...o, [k]: v }));
  const save = async () => {
    await post('/api/drawer', f);
    setF({ ...empty, dtype: f.dtype, date: f.date });
    onSaved();
    return `${typeName(f.dtype)} saved. Attach its slip in the list below.`;
  };
  return html`<section class="panel"><h3>Add a drawer movement</h3>
    <${Form} onSubmit=${save} submitLabel="Add movement" id="drawer-form">
      <div class="grid">
        <${Select} label="Type" value=${f.dtype} onValue=${(v) => set('dtype', v)} options=${DRAWER_TYPES.map(([k, t, kind]) => [k, `${t} (cash ${kind})`])} />
        <${TextInput} label="Amount" value=${f.amount} onValue=${(v) => set('amount', v)} inputmode="decimal" autocomplete="off" />
        <${TextInput} label="Date" type="date" value=${f.date} onValue=${(v) => set('date', v)} />
        <${TextInput} label="Reason" value=${f.reason} onValue=${(v) => set('reason', v)} placeholder=${typeName(f.dtype)} />
      </div>
    <//>
  </section>`;
}

// Expenses: the program answers one page of the matching expenses at a
// time, with the count and the sums of all of them.
const EXPENSE_PAGE = 50;
const EXPENSE_METHODS = ['Cash', 'Card', 'Bank Transfer'];

export function Expenses() {
  const [f, setF] = useState({ from: '', to: '', category: '' });
  const [category, setCategory] = useState('');
  const [offset, setOffset] = useState(0);
  const set = (k, v) => { setF((o) => ({ ...o, [k]: v })); setOffset(0); };
  // The category search goes out once typing pauses.
  useEffect(() => {
    const wait = setTimeout(() => { setCategory(f.category.trim()); setOffset(0); }, 300);
    return () => clearTimeout(wait);
  }, [f.category]);
  const list = useLoad(() => get('/api/expenses' + query({ from: f.from, to: f.to, category, limit: EXPENSE_PAGE, offset })),
    [f.from, f.to, category, offset]);
  const used = useLoad(() => get('/api/expenses?categories=1'), []);
  const reload = () => { list.reload(); used.reload(); };
  const categories = (used.data || []).map((c) => c.category);
  return html`<div class="expenses">
    <${AddExpense} onSaved=${reload} />
    <datalist id="expense-categories">${categories.map((c) => html`<option value=${c} />`)}</datalist>
    <div class="filters">
      <${TextInput} label="Find a category" type="search" value=${f.category} onValue=${(v) => setF((o) => ({ ...o, category: v }))} list="expense-categories" />
      <${TextInput} label="From" type="date" value=${f.from} onValue=${(v) => set('from', v)} />
      <${TextInput} label="To" type="date" value=${f.to} onValue=${(v) => set('to', v)} />
    </div>
    <${Loading} state=${list}>${(page) => !page.count ? html`<p class="empty">No expenses here.</p>` : html`<div>
      <p class="muted count">${page.count} expense(s) · <${Money} value=${page.sums.amount} /> · from the drawer <${Money} value=${page.sums.cash} /></p>
      <div class="table-wrap"><table class="table">
        <thead><tr><th>Date</th><th>Category</th><th>Method</th><th>Notes</th><th class="num">Amount</th><th></th></tr></thead>
        <tbody>${page.rows.map((e) => html`<tr key=${e.id}>
          <td>${e.date}</td><td>${e.category}</td><td>${e.method}</td><td>${e.notes}</td>
          <td class="num"><${Money} value=${e.amount} /></td>
          <td><${ActionButton} label="Delete" kind="ghost" busyText="Deleting…" confirm=${`Delete the expense ${e.category} ${num(e.amount).toFixed(2)} of ${e.date}?`}
            onRun=${async () => { await del(`/api/expenses/${e.id}`); reload(); return 'Deleted.'; }} /></td>
        </tr>`)}</tbody>
      </table></div>
      <${Pager} offset=${offset} page=${EXPENSE_PAGE} shown=${page.rows.length} count=${page.count} onOffset=${setOffset} label="Pages of expenses" />
    </div>`}<//>
  </div>`;
}

function AddExpense({ onSaved }) {
  const empty = { amount: '', category: '', date: today(), method: 'Cash', notes: '' };
  const [f, setF] = useState(empty);
  const set = (k, v) => setF((o) => ({ ...o, [k]: v }));
  const save = async () => {
    await post('/api/expenses', f);
    setF({ ...empty, date: f.date, method: f.method });
    onSaved();
    return `Expense ${f.category.trim()} saved.`;
  };
  return html`<section class="panel"><h3>Add an expense</h3>
    <${Form} onSubmit=${save} submitLabel="Add expense" id="expense-form">
      <div class="grid">
        <${TextInput} label="Amount" value=${f.amount} onValue=${(v) => set('amount', v)} inputmode="decimal" autocomplete="off" />
        <${TextInput} label="Category" value=${f.category} onValue=${(v) => set('category', v)} list="expense-categories" placeholder="Rent, transport…" />
        <${TextInput} label="Date" type="date" value=${f.date} onValue=${(v) => set('date', v)} />
        <${Select} label="Method" value=${f.method} onValue=${(v) => set('method', v)} options=${EXPENSE_METHODS} hint=${f.method === 'Cash' ? 'Taken from the drawer.' : 'Not counted in the drawer.'} />
        <${Field} label="Notes" wide=${true}><input value=${f.notes} onInput=${(e) => set('notes', e.currentTarget.value)} /><//>
      </div>
    <//>
  </section>`;
}
