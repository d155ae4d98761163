// Small building blocks shared by the screens: loading data, running an action
// with its under-way / done / error state, forms, dialogs, tabs, tables.
import { html, useState, useEffect, useRef, useCallback, useContext, createContext } from '../lib/html.js';
import { money } from '../lib/format.js';

// What every screen may need: the signed-in user, the settings, the
// program's fixed lists (api.js lists()), navigation.
export const Shop = createContext(null);
export const useShop = () => useContext(Shop);

// Loads data when `deps` change; `reload` loads again.
export function useLoad(load, deps) {
  const [state, setState] = useState({ data: null, error: '', loading: true });
  const seq = useRef(0);
  const reload = useCallback(() => {
    const mine = ++seq.current;
    setState((s) => ({ ...s, loading: true, error: '' }));
    Promise.resolve()
      .then(load)
      .then((data) => { if (mine === seq.current) setState({ data, error: '', loading: false }); })
      .catch((e) => { if (mine === seq.current) setState({ data: null, error: e.message, loading: false }); });
  }, deps);
  useEffect(reload, [reload]);
  return { ...state, reload };
}

// Runs one async action at a time and remembers how it went.
export function useAction() {
  const [state, setState] = useState({ busy: false, error: '', ok: '' });
  const alive = useRef(true);
  useEffect(() => () => { alive.current = false; }, []);
  const run = useCallback(async (fn, okText = '') => {
    setState({ busy: true, error: '', ok: '' });
    try {
      const out = await fn();
      if (alive.current) setState({ busy: false, error: '', ok: typeof out === 'string' ? out : okText });
      return out;
    } catch (e) {
      if (alive.current) setState({ busy: false, error: e.message || String(e), ok: '' });
      return undefined;
    }
  }, []);
  const clear = useCallback(() => setState({ busy: false, error: '', ok: '' }), []);
  return { ...state, run, clear };
}

export function Status({ state, busyText = 'Working…' }) {
  if (state.busy) return html`<span class="status busy" role="status"><span class="spinner" aria-hidden="true"></span>${busyText}</span>`;
  if (state.error) return html`<span class="status error" role="alert">${state.error}</span>`;
  if (state.ok) return html`<span class="status ok" role="status">${state.ok}</span>`;
  return null;
}

// A button that runs an action and shows its progress and outcome beside it.
export function ActionButton({ label, busyText, onRun, okText, kind = '', disabled, confirm, title }) {
  const act = useAction();
  const click = () => {
    if (confirm && !window.confirm(confirm)) return;
    act.run(onRun, okText);
  };
  return html`<span class="action">
    <button type="button" class=${kind} disabled=${disabled || act.busy} onClick=${click} title=${title}>${label}</button>
    <${Status} state=${act} busyText=${busyText} />
  </span>`;
}

// A form whose submit (button or Enter) runs `onSubmit`; the outcome shows under it.
export function Form({ onSubmit, submitLabel = 'Save', busyText = 'Saving…', okText = 'Saved.', children, extra, class: cls = '', id }) {
  const act = useAction();
  const submit = (e) => {
    e.preventDefault();
    if (!act.busy) act.run(onSubmit, okText);
  };
  return html`<form class=${'form ' + cls} onSubmit=${submit} id=${id}>
    ${children}
    <div class="form-actions">
      <button type="submit" class="primary" disabled=${act.busy}>${submitLabel}</button>
      ${extra}
      <${Status} state=${act} busyText=${busyText} />
    </div>
  </form>`;
}

// A labelled input. `value`/`onInput` pass through; `hint` shows under it.
export function Field({ label, hint, children, wide }) {
  return html`<label class=${'field' + (wide ? ' wide' : '')}>
    <span class="field-label">${label}</span>
    ${children}
    ${hint ? html`<small class="hint">${hint}</small>` : null}
  </label>`;
}

export function TextInput({ label, value, onValue, type = 'text', hint, wide, ...rest }) {
  return html`<${Field} label=${label} hint=${hint} wide=${wide}>
    <input type=${type} value=${value ?? ''} onInput=${(e) => onValue(e.currentTarget.value)} ...${rest} />
  <//>`;
}

export function Select({ label, value, onValue, options, hint, ...rest }) {
  return html`<${Field} label=${label} hint=${hint}>
    <select value=${value ?? ''} onChange=${(e) => onValue(e.currentTarget.value)} ...${rest}>
      ${options.map((o) => {
        const [v, t] = Array.isArray(o) ? o : [o, o];
        return html`<option value=${v}>${t}</option>`;
      })}
    </select>
  <//>`;
}

export function Check({ label, checked, onValue }) {
  return html`<label class="check"><input type="checkbox" checked=${!!checked} onChange=${(e) => onValue(e.currentTarget.checked)} /> ${label}</label>`;
}

// A modal dialog on the native <dialog>: Escape closes it and focus stays inside.
export function Dialog({ title, onClose, children, wide }) {
  const ref = useRef(null);
  useEffect(() => {
    const d = ref.current;
    if (d && !d.open) d.showModal();
    const cancel = (e) => { e.preventDefault(); onClose(); };
    d.addEventListener('cancel', cancel);
    return () => d.removeEventListener('cancel', cancel);
  }, [onClose]);
  return html`<dialog ref=${ref} class=${'dialog' + (wide ? ' wide' : '')} aria-label=${title}>
    <header class="dialog-head">
      <h2>${title}</h2>
      <button type="button" class="ghost" onClick=${onClose} aria-label="Close">✕</button>
    </header>
    <div class="dialog-body">${children}</div>
  </dialog>`;
}

export function Tabs({ tabs, current, onPick, label }) {
  return html`<nav class="tabs" aria-label=${label}>
    ${tabs.map(([key, text]) => html`<button type="button" class=${key === current ? 'tab current' : 'tab'}
        aria-current=${key === current ? 'page' : undefined} onClick=${() => onPick(key)}>${text}</button>`)}
  </nav>`;
}

export function Loading({ state, children }) {
  if (state.error) return html`<p class="status error" role="alert">${state.error} <button type="button" class="link" onClick=${state.reload}>Try again</button></p>`;
  if (state.loading && !state.data) return html`<p class="status busy" role="status"><span class="spinner" aria-hidden="true"></span>Loading…</p>`;
  // The same shape whether or not a reload is under way, so the content keeps its state.
  return html`${state.loading ? html`<p class="status busy reloading" role="status"><span class="spinner" aria-hidden="true"></span>Loading…</p>` : null}${children(state.data)}`;
}

// Previous / Next over a list the server pages: "1–100 of 2,345". Shown
// only when there is more than one page.
export function Pager({ offset, page, shown, count, onOffset, label }) {
  if (count <= page && offset === 0) return null;
  const n = (v) => Number(v).toLocaleString('en-US');
  return html`<nav class="toolbar pager" aria-label=${label}>
    <button type="button" disabled=${offset === 0} onClick=${() => onOffset(Math.max(offset - page, 0))}>Previous</button>
    <span class="muted">${n(offset + (shown ? 1 : 0))}–${n(offset + shown)} of ${n(count)}</span>
    <button type="button" disabled=${offset + page >= count} onClick=${() => onOffset(offset + page)}>Next</button>
  </nav>`;
}

// Money with the shop's currency code.
export function Money({ value, code }) {
  const shop = useShop();
  return html`<span class="money">${code ?? shop.currency} ${money(value)}</span>`;
}

// A text box for what a barcode scanner types: the code and then Enter.
export function ScanBox({ onScan, label = 'Scan or type a code, IMEI or serial', autofocus, id }) {
  const [text, setText] = useState('');
  const act = useAction();
  const input = useRef(null);
  useEffect(() => { if (autofocus && input.current) input.current.focus(); }, []);
  const submit = async (e) => {
    e.preventDefault();
    const code = text.trim();
    if (!code) return;
    const ok = await act.run(() => onScan(code));
    if (ok !== undefined) setText('');
    input.current && input.current.select();
  };
  return html`<form class="scan" onSubmit=${submit} role="search">
    <label class="scan-label" for=${id}>${label}</label>
    <div class="scan-row">
      <input id=${id} ref=${input} value=${text} onInput=${(e) => setText(e.currentTarget.value)}
        placeholder="#00001, IMEI or serial, then Enter" autocomplete="off" spellcheck="false" />
      <button type="submit" disabled=${act.busy}>Find</button>
    </div>
    <${Status} state=${act} busyText="Looking it up…" />
  </form>`;
}
