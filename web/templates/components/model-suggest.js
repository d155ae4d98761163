// Brand and model suggestions for every form that names a phone: two
// <datalist>s, the shop's brands and, once a brand is typed, its models (the
// built-in catalogue of the world's models, else the shop's own models of
// that brand). The browser offers them as the user types and the arrow keys
// pick one; a form's brand and model boxes point at them with `list`.
import { html, useState, useEffect } from '../lib/html.js';
import { get, query } from '../api.js';

const PAUSE_MS = 250; // typing settles this long before the models are asked for
const KEEP_MS = 60000; // answers are asked for again after this long (the stock changes)
const KEEP_MAX = 50; // answers kept at most; the oldest goes first

// Answers kept for a short while, so a bill's many lines ask once.
const kept = new Map();
function ask(path) {
  const now = Date.now();
  const hit = kept.get(path);
  if (hit && now - hit.at < KEEP_MS) return hit.answer;
  const answer = get(path).catch((e) => { kept.delete(path); throw e; });
  kept.delete(path);
  kept.set(path, { at: now, answer });
  if (kept.size > KEEP_MAX) kept.delete(kept.keys().next().value);
  return answer;
}

// The list ids the boxes of one form (or one line) use, under its own prefix.
export const suggestIds = (prefix) => ({ brands: `${prefix}-brands`, models: `${prefix}-models` });

// A prefix of its own for each form that shows the lists.
let forms = 0;
export const useSuggestPrefix = () => useState(() => `suggest-${++forms}`)[0];

// The two lists for the brand typed in the form with this prefix. Suggestions
// that cannot be had are no suggestions: the form works the same without them.
export function ModelSuggest({ prefix, brand }) {
  const ids = suggestIds(prefix);
  const [brands, setBrands] = useState([]);
  const [models, setModels] = useState([]);
  useEffect(() => {
    let live = true;
    ask('/api/brands').then((b) => { if (live) setBrands(b); }).catch(() => {});
    return () => { live = false; };
  }, []);
  useEffect(() => {
    const typed = (brand || '').trim();
    if (!typed) { setModels([]); return undefined; }
    let live = true;
    const wait = setTimeout(() => {
      ask('/api/models' + query({ brand: typed })).then((m) => { if (live) setModels(m); }).catch(() => {});
    }, PAUSE_MS);
    return () => { live = false; clearTimeout(wait); };
  }, [brand]);
  return html`<datalist id=${ids.brands}>${brands.map((b) => html`<option key=${b} value=${b} />`)}</datalist>
    <datalist id=${ids.models}>${models.map((m) => html`<option key=${m} value=${m} />`)}</datalist>`;
}
