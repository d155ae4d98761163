// Sending a message through a chat app: the program writes the text (a bill,
// a reminder of what is due, a repair update, a warranty card, the owner's
// daily report) and its WhatsApp link; the user picks the chat app, copies
// the text or opens the chat, and presses send there. A bill can also be
// saved as a PDF on this computer with the chat app brought up to attach it.
import { html, useState } from '../lib/html.js';
import { get, post } from '../api.js';
import { useLoad, Loading, Select, ActionButton, Dialog } from './ui.js';

export const CHAT_APPS = [['whatsapp', 'WhatsApp'], ['telegram', 'Telegram'], ['wechat', 'WeChat'], ['botim', 'Botim']];

// What each kind of message is called, and where the program writes it.
const KINDS = {
  bill: { title: 'Send the bill', path: (id) => `/api/share/bill/${id}` },
  due: { title: 'Send a reminder of what is due', path: (id) => `/api/share/due/${id}` },
  repair: { title: 'Send a repair update', path: (id) => `/api/share/repair/${id}` },
  warranty: { title: 'Send the warranty card', path: (id) => `/api/share/warranty/${id}` },
  daily: { title: "Send today's report", path: () => '/api/share/daily' },
};

export async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    // Clipboard API refused (no secure context or permission): fall back to a selection copy.
    const area = document.createElement('textarea');
    area.value = text;
    area.setAttribute('readonly', '');
    area.style.position = 'fixed';
    area.style.opacity = '0';
    document.body.appendChild(area);
    area.select();
    const ok = document.execCommand('copy');
    area.remove();
    if (!ok) throw new Error('The browser would not copy. Select the text below and copy it by hand.');
  }
  return 'Chat text copied.';
}

// A button that opens the send dialog for one message: kind is a key of
// KINDS, id the bill's or job's id (none for the daily report).
export function SendButton({ kind, id, label = 'Send…', title }) {
  const [open, setOpen] = useState(false);
  const what = KINDS[kind];
  return html`<span class="send-button">
    <button type="button" onClick=${() => setOpen(true)} aria-haspopup="dialog">${label}</button>
    ${open ? html`<${Dialog} title=${title || what.title} onClose=${() => setOpen(false)}>
      <${SendPanel} kind=${kind} id=${id} />
    <//>` : null}
  </span>`;
}

function SendPanel({ kind, id }) {
  const share = useLoad(() => get(KINDS[kind].path(id)), [kind, id]);
  const [app, setApp] = useState('whatsapp');
  const label = CHAT_APPS.find(([k]) => k === app)[1];
  return html`<div class="send-panel">
    <${Select} label="Chat app" value=${app} onValue=${setApp} options=${CHAT_APPS} />
    <${Loading} state=${share}>${(s) => html`
      <pre class="chat-text" aria-label="Message text">${s.text}</pre>
      ${!s.has_phone ? html`<p class="muted">${kind === 'daily'
        ? 'No owner number is set (Settings: the owner\'s WhatsApp). Copy the text and send it yourself.'
        : 'No phone number on record. Copy the text and send it yourself.'}</p>` : null}
      <div class="toolbar">
        <${ActionButton} label="Copy text" busyText="Copying…" onRun=${() => copyText(s.text)} />
        ${app === 'whatsapp' && s.url ? html`
          <a class="button primary" href=${s.url} target="_blank" rel="noopener noreferrer">Open WhatsApp chat</a>
          <${ActionButton} label="Open on this computer" busyText="Opening…" onRun=${() => openHere(s.url)} />` : null}
        ${kind === 'bill' ? html`<${ActionButton} label=${`Save PDF and open ${label}`} busyText="Saving…"
          onRun=${() => sendBill(id, app)} />` : null}
      </div>
      ${app !== 'whatsapp' ? html`<p class="muted">Copy the text and paste it into the chat in ${label}.</p>` : null}
    `}<//>
  </div>`;
}

// Opens the WhatsApp chat with the program's help, on the shop computer itself.
async function openHere(url) {
  const res = await post('/api/share/open-whatsapp', { url });
  if (res.opened) return 'WhatsApp opened on this computer.';
  throw new Error(res.note ? `Could not open it here: ${res.note}` : 'It opens only on the shop computer itself. Use "Open WhatsApp chat".');
}

async function sendBill(id, app) {
  const res = await post(`/api/bill/${id}/send`, { app });
  const saved = `Saved ${res.path}.`;
  if (res.clipboard) return `${saved} The bill is on the clipboard: paste it into the chat in ${res.label}.`;
  if (res.opened) return `${saved} ${res.note || `Attach it to the chat in ${res.label}.`}`;
  return `${saved} ${res.label} could not be opened${res.note ? `: ${res.note}` : ''}.`;
}
