// Customers: find by name or phone number, add one, see their bills and points.
import { html, useState } from '../lib/html.js';
import { get, post, del, query } from '../api.js';
import { useShop, useLoad, Loading, Form, TextInput, ActionButton, Money, Dialog } from '../components/ui.js';

export function Customers() {
  const [q, setQ] = useState('');
  const [applied, setApplied] = useState('');
  const [open, setOpen] = useState(null);
  const list = useLoad(() => get('/api/customers' + query({ q: applied })), [applied]);
  return html`<div class="customers">
    <div class="columns">
      <div>
        <form class="inline" role="search" onSubmit=${(e) => { e.preventDefault(); setApplied(q.trim()); }}>
          <${TextInput} label="Find a customer" type="search" value=${q} onValue=${setQ} placeholder="name or phone number" />
          <button type="submit">Find</button>
        </form>
        <${Loading} state=${list}>${(rows) => rows && rows.length ? html`<div class="table-wrap"><table class="table">
          <thead><tr><th>Name</th><th>Phone</th><th class="num">Visits</th><th class="num">Points</th><th class="num">Spent</th></tr></thead>
          <tbody>${rows.map((c) => html`<tr key=${c.id}>
            <td><button type="button" class="link" onClick=${() => setOpen(c.id)}>${c.name}</button></td>
            <td>${c.phone}</td><td class="num">${c.visits}</td><td class="num">${c.points}</td>
            <td class="num"><${Money} value=${c.total_spent} /></td>
          </tr>`)}</tbody></table></div>` : html`<p class="empty">No customers found.</p>`}<//>
      </div>
      <${AddCustomer} onSaved=${list.reload} />
    </div>
    ${open ? html`<${CustomerFile} id=${open} onClose=${() => setOpen(null)} onChanged=${list.reload} />` : null}
  </div>`;
}

function AddCustomer({ onSaved }) {
  const [f, setF] = useState({ name: '', phone: '' });
  const save = async () => {
    const c = await post('/api/customers', f);
    setF({ name: '', phone: '' });
    onSaved();
    return `Saved ${c.name} (${c.phone}).`;
  };
  return html`<section class="panel">
    <h3>Add a customer</h3>
    <${Form} onSubmit=${save} submitLabel="Add customer">
      <${TextInput} label="Name" value=${f.name} onValue=${(v) => setF({ ...f, name: v })} placeholder="Walk-in" />
      <${TextInput} label="Phone number" value=${f.phone} onValue=${(v) => setF({ ...f, phone: v })} inputmode="tel" />
    <//>
  </section>`;
}

function CustomerFile({ id, onClose, onChanged }) {
  const shop = useShop();
  const c = useLoad(() => get(`/api/customers/${id}`), [id]);
  return html`<${Dialog} title="Customer" onClose=${onClose}>
    <${Loading} state=${c}>${(x) => html`<div>
      <p class="big">${x.name}</p>
      <p>${x.phone} · ${x.visits} visit(s) · <strong>${x.points} point(s)</strong> · spent <${Money} value=${x.total_spent} /></p>
      <h3>Bills</h3>
      ${x.sales.length ? html`<ul class="plain">${x.sales.map((s) => html`<li><a href=${'#/bills/' + s.id} onClick=${onClose}>${s.invoice_no}</a> · ${s.date} · <${Money} value=${s.total} /></li>`)}</ul>` : html`<p class="muted">No bills.</p>`}
      <h3>Points</h3>
      ${x.tx.length ? html`<ul class="plain">${x.tx.map((t) => html`<li>${t.created_at} · ${t.kind} · ${t.points > 0 ? '+' : ''}${t.points}</li>`)}</ul>` : html`<p class="muted">No points yet.</p>`}
      ${shop.isOwner ? html`<${ActionButton} label="Delete customer" kind="danger" busyText="Deleting…"
        confirm=${`Delete ${x.name}? Their bills stay.`} onRun=${async () => { await del(`/api/customers/${id}`); onChanged(); onClose(); return 'Deleted.'; }} />` : null}
    </div>`}<//>
  <//>`;
}
