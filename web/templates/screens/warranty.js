// Warranty questions at the counter: find the sale by the customer's phone
// number, name, the bill number or part of an IMEI, see what it sold and how
// many days of warranty are left, and send the customer the warranty card.
import { html, useState } from '../lib/html.js';
import { get, query } from '../api.js';
import { useAction, Status } from '../components/ui.js';
import { SendButton } from '../components/send.js';

function daysLeft(left) {
  if (left === null || left === undefined) return html`<span class="muted">as per shop policy</span>`;
  if (left < 0) return html`<span class="badge warn">ended ${-left} day(s) ago</span>`;
  return html`<span class="badge ok">${left} day(s) left</span>`;
}

export function WarrantyLookup() {
  const [q, setQ] = useState('');
  const [found, setFound] = useState(null);
  const act = useAction();
  const search = (e) => {
    e.preventDefault();
    const words = q.trim();
    act.run(async () => {
      const rows = await get('/api/warranty/lookup' + query({ q: words }));
      setFound({ q: words, rows });
      return '';
    });
  };
  return html`<div class="warranty-lookup">
    <form class="scan" role="search" onSubmit=${search}>
      <label class="scan-label" for="warranty-q">Find a sale by phone number, name, bill number or part of an IMEI</label>
      <div class="scan-row">
        <input id="warranty-q" type="search" value=${q} onInput=${(e) => setQ(e.currentTarget.value)} autocomplete="off" spellcheck="false" />
        <button type="submit" disabled=${act.busy}>Find</button>
      </div>
      <${Status} state=${act} busyText="Looking…" />
    </form>
    ${found && !found.rows.length ? html`<p class="empty">${found.q ? `No sale matches "${found.q}".` : 'Type something to look for.'}</p>` : null}
    ${found && found.rows.length ? html`<div class="table-wrap"><table class="table">
      <thead><tr><th>Bill</th><th>Date</th><th>Customer</th><th>Items</th><th>Warranty</th><th></th></tr></thead>
      <tbody>${found.rows.map((s) => html`<tr key=${s.id}>
        <td><a href=${'#/bills/' + s.id}>${s.invoice_no}</a></td>
        <td>${s.date}</td>
        <td>${s.customer_name || 'Walk-in'}${s.customer_phone ? html`<br /><small>${s.customer_phone}</small>` : null}</td>
        <td><ul class="plain">${s.items.map((i) => html`<li key=${i.id}>${`${i.brand || ''} ${i.model || ''}`.trim() || 'Item'}
          <small class="mono muted">${i.imei1 || 'no IMEI'}</small></li>`)}</ul></td>
        <td>${s.warranty_until || '—'}<br />${daysLeft(s.warranty_left)}</td>
        <td><${SendButton} kind="warranty" id=${s.id} label="Send warranty card…" /></td>
      </tr>`)}</tbody>
    </table></div>` : null}
  </div>`;
}
