// Talks to the program's JSON API: the session token, error texts, and links
// (images, PDFs) that carry the token where a header cannot go.

const TOKEN_KEY = 'cv_token';
const USER_KEY = 'cv_user';

export class ApiError extends Error {
  constructor(status, body) {
    super((body && body.error) || `The program answered ${status}.`);
    this.status = status;
    this.body = body || {};
  }
}

export function token() {
  return sessionStorage.getItem(TOKEN_KEY) || '';
}

export function savedUser() {
  try { return JSON.parse(sessionStorage.getItem(USER_KEY) || 'null'); } catch { return null; }
}

export function keepSession(tok, user) {
  sessionStorage.setItem(TOKEN_KEY, tok);
  sessionStorage.setItem(USER_KEY, JSON.stringify(user));
}

export function dropSession() {
  sessionStorage.removeItem(TOKEN_KEY);
  sessionStorage.removeItem(USER_KEY);
}

// The shell listens for this and shows the sign-in screen.
export const LOGIN_EVENT = 'cv-login-required';

export async function api(method, path, body) {
  const headers = { Accept: 'application/json' };
  const init = { method, headers };
  if (body !== undefined) {
    headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  return send(path, init);
}

// A file sent as multipart form data under `field`, with any text fields
// beside it (`fields`); answers and refusals come back as the JSON calls' do.
export function upload(path, field, file, fields = {}) {
  const form = new FormData();
  for (const [k, v] of Object.entries(fields)) form.append(k, String(v));
  form.append(field, file, file.name);
  return send(path, { method: 'POST', headers: { Accept: 'application/json' }, body: form });
}

// One request with the session token; the JSON answer, or an ApiError with
// the program's own text.
async function send(path, init) {
  const tok = token();
  if (tok) init.headers['X-Token'] = tok;
  let res;
  try {
    res = await fetch(path, init);
  } catch {
    throw new ApiError(0, { error: 'The program does not answer. Is Celvano Pro still running?' });
  }
  return answerOf(res.status, await res.text());
}

// An answer's JSON, or an ApiError with the program's own text.
function answerOf(status, text) {
  let data = null;
  try { data = text ? JSON.parse(text) : null; } catch { data = null; }
  if (status < 200 || status >= 300) {
    if (status === 401 && data && data.login_required) {
      window.dispatchEvent(new CustomEvent(LOGIN_EVENT));
    }
    if (!data || typeof data.error !== 'string') {
      // Failures the server answers itself come as a short HTML page.
      const page = new DOMParser().parseFromString(text, 'text/html');
      const plain = (page.querySelector('p') || page.body).textContent.replace(/\s+/g, ' ').trim().slice(0, 200);
      data = { error: plain || `The program answered ${status}.` };
    }
    throw new ApiError(status, data);
  }
  return data;
}

// The same upload as upload(), telling how far it is: onProgress(sent, total)
// while the file goes out, then onProgress(total, total, true) once it is all
// sent and the program is working on it.
export function uploadWithProgress(path, field, file, fields = {}, onProgress = () => {}) {
  const form = new FormData();
  for (const [k, v] of Object.entries(fields)) form.append(k, String(v));
  form.append(field, file, file.name);
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('POST', path);
    xhr.setRequestHeader('Accept', 'application/json');
    const tok = token();
    if (tok) xhr.setRequestHeader('X-Token', tok);
    xhr.upload.onprogress = (e) => onProgress(e.loaded, e.lengthComputable ? e.total : file.size, false);
    xhr.upload.onload = () => onProgress(file.size, file.size, true);
    xhr.onerror = () => reject(new ApiError(0, { error: 'The program does not answer. Is Celvano Pro still running?' }));
    xhr.onload = () => {
      try { resolve(answerOf(xhr.status, xhr.responseText)); } catch (e) { reject(e); }
    };
    xhr.send(form);
  });
}

export const get = (path) => api('GET', path);
export const post = (path, body) => api('POST', path, body ?? {});
export const put = (path, body) => api('PUT', path, body ?? {});
export const del = (path) => api('DELETE', path);

// The program's fixed lists (phone statuses, quality-check items, money
// sources, repair parts, discount reasons, return conditions, the sample shop
// details a new shop starts with), asked for once: they change only with the
// program. A failed ask is asked again.
let listsAsked = null;
export function lists() {
  if (!listsAsked) listsAsked = get('/api/lists').catch((e) => { listsAsked = null; throw e; });
  return listsAsked;
}

// A query string from an object, leaving out empty values.
export function query(params) {
  const q = new URLSearchParams();
  for (const [k, v] of Object.entries(params)) {
    if (v !== undefined && v !== null && v !== '') q.set(k, String(v));
  }
  const s = q.toString();
  return s ? `?${s}` : '';
}

// For <img src> and download links: the token rides in the query.
export function withToken(path) {
  const tok = token();
  if (!tok) return path;
  return path + (path.includes('?') ? '&' : '?') + 'token=' + encodeURIComponent(tok);
}

export const labelUrl = (id, pixels = 400) => withToken(`/api/phones/${id}/barcode.png?pixels=${pixels}`);
export const billPdfUrl = (id) => withToken(`/api/bill/${id}.pdf`);
export const lookupPath = (code) => `/api/phones/code/${encodeURIComponent(code.trim())}`;
