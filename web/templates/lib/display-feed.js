// Feeds the customer display from the till. The till says what the customer
// should see whenever it changes; this sends it on its own time: one request
// at a time, at most one every GAP ms, always the newest state (a state that
// was overtaken before it went is never sent), so fast scanning never floods
// the program and an older cart never lands after a newer one. A push that
// fails is dropped: the till never waits for the display or hears about it.
import { token } from '../api.js';

const GAP = 250;
const LIMIT = 5000; // a push that hangs longer is given up
export const MAX_ITEMS = 50;

let wanted = null;   // the newest state not yet sent: { items, total, message } or 'clear'
let last = '';       // what was sent last, so an unchanged state is not sent again
let busy = false;
let timer = null;
let lastAt = 0;

async function send(state) {
  const headers = { 'Content-Type': 'application/json', Accept: 'application/json' };
  const tok = token();
  if (tok) headers['X-Token'] = tok;
  const ctl = new AbortController();
  const stop = setTimeout(() => ctl.abort(), LIMIT);
  try {
    const res = await fetch(state === 'clear' ? '/api/display/clear' : '/api/display/push', {
      method: 'POST', headers, body: state === 'clear' ? '{}' : JSON.stringify(state), signal: ctl.signal,
    });
    return res.ok;
  } catch {
    return false; // the display is a courtesy: the till goes on
  } finally {
    clearTimeout(stop);
  }
}

function schedule() {
  if (busy || timer || wanted === null) return;
  timer = setTimeout(flush, Math.max(0, GAP - (Date.now() - lastAt)));
}

async function flush() {
  timer = null;
  const state = wanted;
  wanted = null;
  if (state === null) return;
  const text = state === 'clear' ? 'clear' : JSON.stringify(state);
  if (text === last) return;
  busy = true;
  lastAt = Date.now();
  // A state that did not land goes again with the next change.
  last = (await send(state)) ? text : '';
  busy = false;
  schedule();
}

// What the display should show now: items [{ name, price }], the total and a
// message ('' for none). The program cuts names and the message to length.
export function showOnDisplay({ items, total, message = '' }) {
  wanted = {
    items: items.slice(0, MAX_ITEMS).map((i) => ({ name: String(i.name), price: Number.isFinite(i.price) ? i.price : 0 })),
    total: Number.isFinite(total) ? total : 0,
    message: String(message),
  };
  schedule();
}

// Nothing is being rung up: the display shows its welcome.
export function clearDisplay() {
  wanted = 'clear';
  schedule();
}
