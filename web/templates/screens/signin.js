// Sign-in when the login wall is on: pick a name, then a PIN on the keypad
// (the keyboard's digits work too) or a password.
import { html, useState, useEffect, useRef } from '../lib/html.js';
import { get, post, keepSession } from '../api.js';
import { useLoad, useAction, Status, Loading } from '../components/ui.js';

export function SignIn({ onSignedIn, shopName, onCancel }) {
  const users = useLoad(() => get('/api/login-users'), []);
  const [picked, setPicked] = useState(null);
  return html`<div class="signin">
    <div class="signin-card">
      <h1>${shopName || 'Celvano Pro'}</h1>
      <p class="muted">Sign in with your name and PIN.</p>
      <${Loading} state=${users}>${(list) => picked
        ? html`<${Credentials} user=${picked} onBack=${() => setPicked(null)} onSignedIn=${onSignedIn} />`
        : html`<${NamePicker} users=${list || []} onPick=${setPicked} />`}<//>
      ${onCancel ? html`<p><button type="button" class="link" onClick=${onCancel}>Go back without signing in</button></p>` : null}
    </div>
  </div>`;
}

function NamePicker({ users, onPick }) {
  const first = useRef(null);
  useEffect(() => { first.current && first.current.focus(); }, []);
  if (!users.length) return html`<p class="status error" role="alert">No active accounts. Ask the owner.</p>`;
  return html`<ul class="name-picker" aria-label="Who is signing in?">
    ${users.map((u, i) => html`<li><button type="button" class="name-button" ref=${i === 0 ? first : null}
        onClick=${() => onPick(u)}>
        <span class="avatar" aria-hidden="true">${u.username.slice(0, 1).toUpperCase()}</span>
        <span>${u.username}</span><small>${u.role}</small>
      </button></li>`)}
  </ul>`;
}

function Credentials({ user, onBack, onSignedIn }) {
  const [usePassword, setUsePassword] = useState(!user.has_pin);
  const act = useAction();
  const signIn = (body) => act.run(async () => {
    const res = await post('/api/login', { username: user.username, ...body });
    keepSession(res.token, { username: res.username, role: res.role });
    onSignedIn();
    return 'Signed in.';
  });
  return html`<div class="credentials">
    <p class="signing-in">Signing in as <strong>${user.username}</strong>${' '}<button type="button" class="link" onClick=${onBack}>Not you?</button></p>
    ${usePassword
      ? html`<${PasswordForm} onSubmit=${(password) => signIn({ password })} busy=${act.busy} />`
      : html`<${PinPad} onSubmit=${(pin) => signIn({ pin })} busy=${act.busy} failed=${act.error} />`}
    <${Status} state=${act} busyText="Signing in…" />
    ${user.has_pin && user.has_password
      ? html`<button type="button" class="link" onClick=${() => { act.clear(); setUsePassword(!usePassword); }}>
          ${usePassword ? 'Use my PIN instead' : 'Use my password instead'}</button>`
      : null}
  </div>`;
}

const KEYS = ['1', '2', '3', '4', '5', '6', '7', '8', '9', 'clear', '0', 'back'];

function PinPad({ onSubmit, busy, failed }) {
  const [pin, setPin] = useState('');
  const box = useRef(null);
  useEffect(() => { box.current && box.current.focus(); }, []);
  useEffect(() => { if (failed) setPin(''); }, [failed]);
  const press = (k) => {
    if (k === 'clear') setPin('');
    else if (k === 'back') setPin((p) => p.slice(0, -1));
    else setPin((p) => (p.length < 6 ? p + k : p));
    box.current && box.current.focus();
  };
  const submit = (e) => {
    e.preventDefault();
    if (pin.length >= 4 && !busy) onSubmit(pin);
  };
  return html`<form class="pinpad" onSubmit=${submit}>
    <label class="sr-only" for="pin">PIN</label>
    <input id="pin" ref=${box} class="pin-box" type="password" inputmode="numeric" autocomplete="off"
      maxlength="6" value=${pin} onInput=${(e) => setPin(e.currentTarget.value.replace(/\D/g, '').slice(0, 6))}
      placeholder="PIN" aria-describedby="pin-help" />
    <small id="pin-help" class="hint">4 to 6 digits, then Enter.</small>
    <div class="keys">
      ${KEYS.map((k) => html`<button type="button" class=${'key key-' + k} onClick=${() => press(k)}
          aria-label=${k === 'back' ? 'Delete last digit' : k === 'clear' ? 'Clear' : k}>
          ${k === 'back' ? '⌫' : k === 'clear' ? 'C' : k}</button>`)}
    </div>
    <button type="submit" class="primary wide" disabled=${busy || pin.length < 4}>Sign in</button>
  </form>`;
}

function PasswordForm({ onSubmit, busy }) {
  const [password, setPassword] = useState('');
  const box = useRef(null);
  useEffect(() => { box.current && box.current.focus(); }, []);
  const submit = (e) => { e.preventDefault(); if (!busy) onSubmit(password); };
  return html`<form class="password-form" onSubmit=${submit}>
    <label class="field"><span class="field-label">Password</span>
      <input ref=${box} type="password" autocomplete="current-password" value=${password}
        onInput=${(e) => setPassword(e.currentTarget.value)} /></label>
    <button type="submit" class="primary wide" disabled=${busy}>Sign in</button>
  </form>`;
}
