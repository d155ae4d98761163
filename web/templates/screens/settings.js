// Settings (owner): shop details, bills and VAT, loyalty and warranty, sign-in,
// users with roles, passwords and PINs, currencies and rates, and one's own account.
import { html, useState, useEffect } from '../lib/html.js';
import { get, put, post, del, token, keepSession } from '../api.js';
import { useShop, useLoad, Loading, Tabs, Form, TextInput, Select, Check, Field, ActionButton } from '../components/ui.js';
import { PrintingSettings } from './settings-printing.js';
import { CustomerDisplay } from './settings-display.js';
import { RestoreCodes } from './settings-restore.js';

const SECTIONS = [['shop', 'Shop'], ['bills', 'Bills & VAT'], ['loyalty', 'Loyalty & warranty'], ['users', 'Users'], ['currencies', 'Currencies'], ['printing', 'Printing'], ['display', 'Customer display'], ['restore', 'Restore codes'], ['account', 'My account']];

export function Settings({ rest }) {
  const shop = useShop();
  const section = (SECTIONS.find(([k]) => k === rest[0]) || SECTIONS[0])[0];
  return html`<div class="settings">
    <div class="screen-head">
      <h1>Settings</h1>
      <${Tabs} tabs=${SECTIONS} current=${section} onPick=${(k) => shop.go('settings/' + k)} label="Settings sections" />
    </div>
    ${section === 'shop' ? html`<${SettingsForm} key="shop" fields=${SHOP_FIELDS} focus=${rest[1]} />`
      : section === 'bills' ? html`<${SettingsForm} key="bills" fields=${BILL_FIELDS} />`
      : section === 'loyalty' ? html`<${SettingsForm} key="loyalty" fields=${LOYALTY_FIELDS} />`
      : section === 'users' ? html`<${Users} />`
      : section === 'currencies' ? html`<${Currencies} />`
      : section === 'display' ? html`<${CustomerDisplay} />`
      : section === 'printing' ? html`<${PrintingSettings} />`
      : section === 'restore' ? html`<${RestoreCodes} />`
      : html`<${MyAccount} />`}
  </div>`;
}

// [key, label, kind, hint]; kind is text (default), area, switch or a list of options.
export const SHOP_FIELDS = [
  ['shop_name', 'Shop name'], ['shop_tagline', 'Line under the name'], ['shop_address', 'Address'],
  ['shop_phone', 'Telephone'], ['shop_email', 'E-mail'], ['shop_trn', 'Tax registration line'],
  ['currency', 'Home currency', 'text', 'Three letters, e.g. AED. Changing it makes saved rates stale.'],
  ['default_cc', 'Country calling code', 'text', 'Digits only, e.g. 971.'],
  ['owner_whatsapp', "Owner's WhatsApp number", 'text', 'The daily report is sent to this number.'],
  ['require_login', 'Everyone must sign in', 'switch', 'Saving a PIN on an owner account turns sign-in on as well.'],
];
const BILL_FIELDS = [
  ['vat_percent', 'VAT %'], ['invoice_prefix', 'Bill number prefix'], ['invoice_next', 'Next bill number', 'text', 'Only grows: a number already used is skipped.'],
  ['invoice_notes', 'Bill footer', 'area'], ['invoice_show_vat', 'Show the VAT lines on bills', 'switch'],
  ['sticker_shop', 'Labels show the shop name', 'switch'], ['sticker_price', 'Labels show the price', 'switch'],
  ['sticker_imei', 'Labels show the IMEI', 'switch'], ['sticker_storage', 'Labels show the storage', 'switch'],
  ['sticker_warranty', 'Labels show the warranty', 'switch'],
  ['sticker_size', 'Label size', [['small', 'Small'], ['medium', 'Medium'], ['large', 'Large']]],
];
const LOYALTY_FIELDS = [
  ['loyalty_earn', 'Money per point earned', 'text', 'A bill earns one point per this much of its total; 0 turns earning off.'],
  ['loyalty_value', 'Value of one point', 'text', 'What one point takes off a bill.'],
  ['warranty_default_days', 'Warranty days of a new bill'],
  ['low_stock_limit', 'Low-stock threshold'], ['dead_days', 'Days before stock counts as slow'],
];

// `focus` names a field to put the cursor in, as links to one setting do
// (#/settings/shop/shop_address).
function SettingsForm({ fields, focus }) {
  const shop = useShop();
  useEffect(() => { if (focus) document.getElementById(`setting-${focus}`)?.focus(); }, [focus]);
  const start = Object.fromEntries(fields.map(([k]) => [k, shop.settings[k] ?? '']));
  const [f, setF] = useState(start);
  const set = (k, v) => setF((o) => ({ ...o, [k]: v }));
  const save = async () => {
    const changed = Object.fromEntries(Object.entries(f).filter(([k, v]) => v !== start[k]));
    if (!Object.keys(changed).length) return 'Nothing changed.';
    await put('/api/settings', changed);
    await shop.reloadSettings();
    return 'Settings saved.';
  };
  return html`<${Form} onSubmit=${save} submitLabel="Save settings" class="settings-form">
    <div class="grid">
      ${fields.map(([k, label, kind, hint]) => Array.isArray(kind)
        ? html`<${Select} label=${label} value=${f[k]} onValue=${(v) => set(k, v)} options=${kind} hint=${hint} />`
        : kind === 'switch' ? html`<${Field} label=${label} hint=${hint}><${Check} label="Yes" checked=${f[k] === '1'} onValue=${(v) => set(k, v ? '1' : '0')} /><//>`
        : kind === 'area' ? html`<${Field} label=${label} hint=${hint} wide=${true}><textarea rows="3" value=${f[k]} onInput=${(e) => set(k, e.currentTarget.value)}></textarea><//>`
        : html`<${TextInput} label=${label} value=${f[k]} onValue=${(v) => set(k, v)} hint=${hint} id=${`setting-${k}`} />`)}
    </div>
  <//>`;
}

// The program's own rule: a PIN on an active owner account turns sign-in on,
// as the setting does; staff PINs never do.
const opensTheWall = (u) => u.role === 'owner' && !!u.active;
const wallIsOn = (settings, rows) => settings.require_login === '1' || rows.some((u) => opensTheWall(u) && u.has_pin);

function Users() {
  const shop = useShop();
  const users = useLoad(() => get('/api/users'), []);
  return html`<div>
    <${Loading} state=${users}>${(rows) => html`<div class="table-wrap"><table class="table">
      <thead><tr><th>Name</th><th>Role</th><th>Active</th><th>PIN</th><th>Since</th><th>Change</th></tr></thead>
      <tbody>${rows.map((u) => html`<${UserRow} key=${u.id} u=${u} self=${u.username === shop.me.username}
        wallOn=${wallIsOn(shop.settings, rows)} onChanged=${users.reload} />`)}</tbody>
    </table></div>`}<//>
    <${AddUser} onSaved=${users.reload} />
  </div>`;
}

function UserRow({ u, self, wallOn, onChanged }) {
  const [open, setOpen] = useState(false);
  const change = (body, ok) => async () => { await put(`/api/users/${u.id}`, body); onChanged(); return ok; };
  // A first owner PIN locks every screen that has no session, this one too:
  // the owner who set their own PIN is signed in with it here, so the shop
  // stays open on this computer and the sentence below stays in view.
  const pinSaved = async (pin) => {
    if (!opensTheWall(u)) return 'PIN saved.';
    if (self && !token()) {
      const res = await post('/api/login', { username: u.username, pin });
      keepSession(res.token, { username: res.username, role: res.role });
    }
    return wallOn ? `PIN saved: ${u.username} signs in with it.`
      : `Sign-in is now on: everyone signs in with their name and PIN (or password); ${u.username} signs in with this PIN.`;
  };
  return html`<tr>
    <td>${u.username}${self ? ' (you)' : ''}</td><td>${u.role}</td><td>${u.active ? 'yes' : 'no'}</td>
    <td>${u.has_pin ? 'set' : '—'}</td><td><small>${u.created_at}</small></td>
    <td>
      <button type="button" onClick=${() => setOpen(!open)} aria-expanded=${open}>${open ? 'Close' : 'Change…'}</button>
      ${open ? html`<div class="user-edit">
        <${SecretForm} label="New password" again="Repeat the password" differ="The two passwords differ."
          name="password" id=${u.id} onSaved=${onChanged} />
        <${SecretForm} label="New PIN (4-6 digits)" again="Repeat the PIN" differ="The two PINs differ."
          name="pin" id=${u.id} onSaved=${onChanged} numeric=${true} said=${pinSaved} />
        <div class="toolbar">
          ${u.has_pin ? html`<${ActionButton} label="Remove PIN" busyText="Saving…" onRun=${change({ pin: '' }, 'PIN removed.')} />` : null}
          ${self ? null : html`
            <${ActionButton} label=${u.role === 'owner' ? 'Make staff' : 'Make owner'} busyText="Saving…" onRun=${change({ role: u.role === 'owner' ? 'staff' : 'owner' }, 'Role changed.')} />
            <${ActionButton} label=${u.active ? 'Disable' : 'Enable'} busyText="Saving…" onRun=${change({ active: !u.active }, 'Saved.')} />
            <${ActionButton} label="Delete" kind="danger" busyText="Deleting…" confirm=${`Delete ${u.username}?`}
              onRun=${async () => { await del(`/api/users/${u.id}`); onChanged(); return 'Deleted.'; }} />`}
        </div>
      </div>` : null}
    </td>
  </tr>`;
}

// A new password or PIN, typed twice since neither can be seen: when the two
// differ nothing is sent. `said` gives the sentence to show once saved.
function SecretForm({ label, again, differ, name, id, onSaved, numeric, said }) {
  const [value, setValue] = useState('');
  const [repeat, setRepeat] = useState('');
  const save = async () => {
    if (value !== repeat) throw new Error(differ);
    await put(`/api/users/${id}`, { [name]: value });
    setValue('');
    setRepeat('');
    const text = said ? await said(value) : 'Saved.';
    onSaved();
    return text;
  };
  const input = (text, v, onValue) => html`<${TextInput} label=${text} type="password" value=${v} onValue=${onValue}
    autocomplete="new-password" inputmode=${numeric ? 'numeric' : undefined} />`;
  return html`<${Form} onSubmit=${save} submitLabel="Set" class="inline">
    ${input(label, value, setValue)}
    ${input(again, repeat, setRepeat)}
  <//>`;
}

function AddUser({ onSaved }) {
  const empty = { username: '', role: 'staff', password: '', pin: '' };
  const [f, setF] = useState(empty);
  const set = (k, v) => setF((o) => ({ ...o, [k]: v }));
  const save = async () => { const u = await post('/api/users', f); setF(empty); onSaved(); return `Added ${u.username}.`; };
  return html`<section class="panel"><h3>Add a user</h3>
    <${Form} onSubmit=${save} submitLabel="Add user">
      <div class="grid">
        <${TextInput} label="Name" value=${f.username} onValue=${(v) => set('username', v)} hint="3 to 20 characters." />
        <${Select} label="Role" value=${f.role} onValue=${(v) => set('role', v)} options=${[['staff', 'Staff'], ['owner', 'Owner']]} />
        <${TextInput} label="PIN" type="password" value=${f.pin} onValue=${(v) => set('pin', v)} inputmode="numeric" hint="4 to 6 digits; optional." autocomplete="new-password" />
        <${TextInput} label="Password" type="password" value=${f.password} onValue=${(v) => set('password', v)} hint="At least 4 characters; optional." autocomplete="new-password" />
      </div>
    <//>
  </section>`;
}

function Currencies() {
  const fx = useLoad(() => get('/api/fx'), []);
  const [list, setList] = useState(null);
  const [all, setAll] = useState(false);
  const [refresh, setRefresh] = useState(null);
  const data = list || fx.data;
  const refreshRates = async () => {
    const res = await post('/api/fx/refresh');
    setList(res);
    setRefresh(res);
    return `${res.updated} rate(s) updated.`;
  };
  return html`<div>
    <div class="toolbar">
      <${ActionButton} label="Fetch live rates" busyText="Fetching…" onRun=${refreshRates} />
      <${Check} label="Show every currency" checked=${all} onValue=${setAll} />
    </div>
    ${refresh && refresh.missing && refresh.missing.length ? html`<p class="muted">Kept their old rate: ${refresh.missing.join(', ')}</p>` : null}
    <${Loading} state=${{ ...fx, data }}>${(d) => {
      const rows = d.rates.filter((r) => all || r.home || r.rate > 0);
      return html`<p>Home currency: <strong>${d.home}</strong>. A rate says what one unit is worth in ${d.home}.</p>
      <div class="table-wrap"><table class="table">
        <thead><tr><th>Code</th><th>Name</th><th>Rate (in ${d.home})</th><th>State</th><th>Saved</th><th></th></tr></thead>
        <tbody>${rows.map((r) => html`<${RateRow} key=${r.code} r=${r} onList=${setList} />`)}</tbody>
      </table></div>`;
    }}<//>
    <${AddCurrency} onList=${setList} />
  </div>`;
}

function RateRow({ r, onList }) {
  const [rate, setRate] = useState(r.rate > 0 ? String(r.rate) : '');
  if (r.home) return html`<tr><td>${r.code}</td><td>${r.name}</td><td>1.00</td><td>home</td><td></td><td></td></tr>`;
  return html`<tr>
    <td>${r.code}</td><td>${r.name}</td>
    <td><form class="inline" onSubmit=${(e) => e.preventDefault()}>
      <input value=${rate} onInput=${(e) => setRate(e.currentTarget.value)} inputmode="decimal" aria-label=${`Rate of ${r.code}`} size="10" />
      <${ActionButton} label="Save" busyText="Saving…" onRun=${async () => { onList(await put('/api/fx', { code: r.code, name: r.name, rate })); return 'Saved.'; }} />
    </form></td>
    <td>${r.stale ? html`<span class="badge warn">stale</span>` : r.usable ? html`<span class="badge ok">usable</span>` : html`<span class="badge">no rate</span>`}</td>
    <td><small>${r.updated}</small></td>
    <td><${ActionButton} label="Remove" kind="ghost" busyText="Removing…" confirm=${`Remove ${r.code}?`}
      onRun=${async () => { onList(await del(`/api/fx/${r.code}`)); return 'Removed.'; }} /></td>
  </tr>`;
}

function AddCurrency({ onList }) {
  const [f, setF] = useState({ code: '', name: '', rate: '' });
  const save = async () => { onList(await put('/api/fx', f)); setF({ code: '', name: '', rate: '' }); return 'Saved.'; };
  return html`<section class="panel"><h3>Add or set a currency</h3>
    <${Form} onSubmit=${save} submitLabel="Save rate">
      <div class="grid">
        <${TextInput} label="Code" value=${f.code} onValue=${(v) => setF({ ...f, code: v })} maxlength="3" placeholder="USD" />
        <${TextInput} label="Name (optional)" value=${f.name} onValue=${(v) => setF({ ...f, name: v })} />
        <${TextInput} label="Rate" value=${f.rate} onValue=${(v) => setF({ ...f, rate: v })} inputmode="decimal" placeholder="3.6725" />
      </div>
    <//>
  </section>`;
}

export function MyAccount() {
  const shop = useShop();
  const [pw, setPw] = useState({ old: '', new: '' });
  const save = async () => { await put('/api/me/password', pw); setPw({ old: '', new: '' }); return 'Password changed.'; };
  return html`<section class="panel"><h3>${shop.me.username}: change my password</h3>
    <${Form} onSubmit=${save} submitLabel="Change password">
      <div class="grid">
        <${TextInput} label="Current password" type="password" value=${pw.old} onValue=${(v) => setPw({ ...pw, old: v })} autocomplete="current-password" />
        <${TextInput} label="New password" type="password" value=${pw.new} onValue=${(v) => setPw({ ...pw, new: v })} autocomplete="new-password" hint="At least 4 characters." />
      </div>
    <//>
  </section>`;
}
