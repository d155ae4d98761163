// Settings → Restore codes (owner): the master code, making a restore code
// of the whole shop to copy away, and pasting one to load, which replaces
// every record of this shop.
import { html, useState, useRef } from '../lib/html.js';
import { get, post } from '../api.js';
import { useShop, useLoad, Loading, Form, TextInput, Check, Field } from '../components/ui.js';

const count = (n, one) => `${n} ${one}${n === 1 ? '' : 's'}`;

export function RestoreCodes() {
  const status = useLoad(() => get('/api/vault/status'), []);
  return html`<div class="restore-codes">
    <${Loading} state=${status}>${(s) => html`
      <${MasterCode} hasMaster=${s.has_master} onSet=${status.reload} />
      <${MakeCode} hasMaster=${s.has_master} />
      <${LoadCode} hasMaster=${s.has_master} prefix=${s.prefix} />`}<//>
  </div>`;
}

function MasterCode({ hasMaster, onSet }) {
  const empty = { current: '', password: '', again: '' };
  const [f, setF] = useState(empty);
  const set = (k) => (v) => setF((o) => ({ ...o, [k]: v }));
  const save = async () => {
    if (f.password !== f.again) throw new Error('The two master codes differ.');
    await post('/api/vault/setup', { password: f.password, current: f.current });
    setF(empty);
    onSet();
    return hasMaster ? 'Master code changed.' : 'Master code set.';
  };
  return html`<section class="panel"><h3>${hasMaster ? 'Change the master code' : 'Set a master code'}</h3>
    <p class="muted">The master code guards restore codes: making one always needs it, and loading one into this
      shop needs it once it is set. It is kept apart from every password and PIN; nobody can read it back, and it cannot
      be removed, only changed by someone who knows it.</p>
    <${Form} onSubmit=${save} submitLabel=${hasMaster ? 'Change master code' : 'Set master code'}>
      <div class="grid">
        ${hasMaster ? html`<${TextInput} label="Current master code" type="password" value=${f.current}
          onValue=${set('current')} autocomplete="current-password" />` : null}
        <${TextInput} label="New master code" type="password" value=${f.password} onValue=${set('password')}
          autocomplete="new-password" hint="At least 6 characters." />
        <${TextInput} label="Type the new master code again" type="password" value=${f.again} onValue=${set('again')}
          autocomplete="new-password" />
      </div>
    <//>
  </section>`;
}

function MakeCode({ hasMaster }) {
  const [password, setPassword] = useState('');
  const [made, setMade] = useState(null);
  const area = useRef(null);
  const make = async () => {
    setMade(null);
    const res = await post('/api/vault/export', { password });
    setPassword('');
    setMade(res);
    return `Restore code made: ${count(res.tables, 'table')}, ${count(res.phones, 'phone')}.`;
  };
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(made.code);
    } catch {
      // No clipboard access (a page opened from another computer): copy the selection.
      area.current.select();
      if (!document.execCommand('copy')) throw new Error('The browser would not copy. Select the code and copy it by hand.');
    }
    return 'Restore code copied.';
  };
  if (!hasMaster) {
    return html`<section class="panel"><h3>Make a restore code</h3>
      <p class="muted">Set a master code first, then make the restore code.</p></section>`;
  }
  return html`<section class="panel"><h3>Make a restore code</h3>
    <p class="muted">The whole shop in one line of text: keep it in a note or a message, or load it on another
      computer. Anyone with the code has every record of the shop, the accounts included: keep it safe.</p>
    <${Form} onSubmit=${make} submitLabel="Make restore code" busyText="Making the code…" okText="">
      <div class="grid"><${TextInput} label="Master code" type="password" value=${password} onValue=${setPassword}
        autocomplete="current-password" /></div>
    <//>
    ${made ? html`<div class="restore-made">
      <${Field} label=${`Restore code made ${made.made_at}`} wide=${true}>
        <textarea ref=${area} rows="4" readonly value=${made.code} aria-label="Restore code" class="restore-code"
          onFocus=${(e) => e.currentTarget.select()}></textarea>
      <//>
      <${CopyButton} onCopy=${copy} />
    </div>` : null}
  </section>`;
}

// A form of its own, so its outcome shows beside it and Enter copies too.
function CopyButton({ onCopy }) {
  return html`<${Form} onSubmit=${onCopy} submitLabel="Copy the code" busyText="Copying…" class="inline" />`;
}

function LoadCode({ hasMaster, prefix }) {
  const shop = useShop();
  const [code, setCode] = useState('');
  const [password, setPassword] = useState('');
  const [understood, setUnderstood] = useState(false);
  const [done, setDone] = useState(null);
  const load = async () => {
    if (!code.trim()) throw new Error('Paste the restore code first.');
    if (!understood) throw new Error('Tick the box to confirm that loading replaces this shop\u2019s data.');
    if (!window.confirm('Load this restore code? Every record of this shop is replaced by the data in the code.')) return '';
    const res = await post('/api/vault/import', { code, password });
    setCode('');
    setPassword('');
    setUnderstood(false);
    setDone(res);
    await shop.reloadSettings().catch(() => {});
    return 'Restore code loaded.';
  };
  return html`<section class="panel"><h3>Load a restore code</h3>
    <p class="warn-text" role="note"><strong>Loading a restore code replaces this shop's data</strong> (stock, bills,
      customers, cash, users and settings) with the data in the code. The master code of this shop stays. Before
      anything is replaced, a copy of the shop as it is now is saved in the backups folder.</p>
    <${Form} onSubmit=${load} submitLabel="Load restore code" busyText="Loading the code…" okText="">
      <${Field} label="Restore code" wide=${true} hint=${`Paste the whole code; it starts with ${prefix}`}>
        <textarea rows="4" value=${code} onInput=${(e) => setCode(e.currentTarget.value)} spellcheck="false"
          autocomplete="off" class="restore-code"></textarea>
      <//>
      ${hasMaster ? html`<div class="grid"><${TextInput} label="Master code of this shop" type="password"
        value=${password} onValue=${setPassword} autocomplete="current-password" /></div>` : null}
      <${Check} label="I understand that loading replaces all of this shop's data." checked=${understood}
        onValue=${setUnderstood} />
    <//>
    ${done ? html`<div class="restore-done" role="status">
      <p>Loaded ${count(Object.keys(done.restored).length, 'table')} and ${count(done.phones, 'phone')} from a code
        made ${done.made_at || 'at an unknown time'}. The accounts and sign-ins are now those of the code: if this screen
        asks you to sign in, use a name and PIN or password from the loaded shop.</p>
      <p>The shop as it was before is kept in <code>${done.backup}</code>.</p>
    </div>` : null}
  </section>`;
}
