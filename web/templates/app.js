// The shell of the interface: who is signed in, the shop's settings and theme,
// the program's fixed lists, the navigation between screens (named by their
// screen keys) and the hash route.
import { html, render, useState, useEffect, useCallback, useMemo } from './lib/html.js';
import { get, post, put, token, lists, dropSession, LOGIN_EVENT } from './api.js';
import { Shop, useShop, useAction, Status, Dialog } from './components/ui.js';
import { SignIn } from './screens/signin.js';
import { Dashboard } from './screens/dashboard.js';
import { Stock } from './screens/stock.js';
import { Purchasing } from './screens/purchasing.js';
import { Bills } from './screens/bills.js';
import { Repairs } from './screens/repairs.js';
import { Stickers } from './screens/stickers.js';
import { Cash } from './screens/cash.js';
import { Reports } from './screens/reports.js';
import { Settings, MyAccount } from './screens/settings.js';

// Screen key, label, component, and whether staff may open it.
const SCREENS = [
  ['dashboard', 'Dashboard', Dashboard, true],
  ['inventory', 'Stock', Stock, true],
  ['purchasing', 'Purchasing', Purchasing, false],
  ['bills', 'Bills & Invoices', Bills, true],
  ['repairs', 'Repairs', Repairs, false],
  ['stickers', 'Stickers', Stickers, true],
  ['cash', 'Cash', Cash, false],
  ['reports', 'Reports', Reports, true],
  ['settings', 'Settings', Settings, false],
];

// Themes offered in the header; any saved theme name is kept, and the dark
// ones share one palette in style.css.
export const THEMES = [
  ['porcelain', 'Porcelain'],
  ['sky', 'Sky'],
  ['noir', 'Noir (dark)'],
  ['graphite-dark', 'Graphite (dark)'],
];

function readRoute() {
  const parts = location.hash.replace(/^#\/?/, '').split('/').map(decodeURIComponent);
  return { screen: parts[0] || 'dashboard', rest: parts.slice(1) };
}

export function go(path) {
  location.hash = '#/' + path;
}

function applyTheme(name) {
  const theme = (name || '').trim() || 'porcelain';
  document.documentElement.dataset.theme = theme;
  try { localStorage.setItem('cv_theme', theme); } catch { /* private mode */ }
}

function App() {
  const [phase, setPhase] = useState('boot');
  const [bootError, setBootError] = useState('');
  const [me, setMe] = useState(null);
  const [settings, setSettings] = useState({});
  const [shopLists, setShopLists] = useState(null);
  const [route, setRoute] = useState(readRoute());
  const [chosen, setChosen] = useState(false); // sign-in asked for while the wall is off

  const boot = useCallback(async () => {
    setBootError('');
    try {
      // The three answers do not depend on each other: asked for at once,
      // and the first failure in this order is the one acted on.
      const answers = await Promise.allSettled([get('/api/me'), get('/api/settings'), lists()]);
      const failed = answers.find((a) => a.status === 'rejected');
      if (failed) throw failed.reason;
      const [who, sett, fixed] = answers.map((a) => a.value);
      setMe(who);
      setSettings(sett || {});
      setShopLists(fixed);
      applyTheme(sett && sett.cv_theme);
      setPhase('ready');
    } catch (e) {
      if (e.status === 401) { dropSession(); setPhase('signin'); } else { setBootError(e.message); setPhase('failed'); }
    }
  }, []);

  useEffect(() => { boot(); }, [boot]);
  useEffect(() => {
    const onHash = () => setRoute(readRoute());
    const onLogin = (e) => { dropSession(); setChosen(!!(e.detail && e.detail.chosen)); setPhase('signin'); };
    window.addEventListener('hashchange', onHash);
    window.addEventListener(LOGIN_EVENT, onLogin);
    return () => { window.removeEventListener('hashchange', onHash); window.removeEventListener(LOGIN_EVENT, onLogin); };
  }, []);

  const reloadSettings = useCallback(async () => {
    const sett = await get('/api/settings');
    setSettings(sett || {});
    applyTheme(sett && sett.cv_theme);
    return sett;
  }, []);

  const shop = useMemo(() => ({
    me,
    isOwner: !!me && me.role === 'owner',
    settings,
    lists: shopLists,
    currency: (settings.currency || 'AED').trim().toUpperCase() || 'AED',
    reloadSettings,
    go,
  }), [me, settings, shopLists, reloadSettings]);

  if (phase === 'boot') return html`<p class="boot" role="status">Opening Celvano Pro…</p>`;
  if (phase === 'failed') return html`<div class="boot"><p class="status error" role="alert">${bootError}</p><button onClick=${boot}>Try again</button></div>`;
  if (phase === 'signin') return html`<${SignIn} onSignedIn=${boot} shopName=${settings.shop_name} onCancel=${chosen ? boot : null} />`;

  const allowed = SCREENS.filter((s) => s[3] || shop.isOwner);
  const current = allowed.find((s) => s[0] === route.screen) || allowed[0];
  const Screen = current[2];
  return html`<${Shop.Provider} value=${shop}>
    <div class="shell">
      <${TopBar} screens=${allowed} current=${current[0]} onSignedOut=${boot} />
      <main class="screen" id="main" aria-label=${current[1]}>
        <${Screen} rest=${route.rest} key=${current[0]} />
      </main>
    </div>
  <//>`;
}

function TopBar({ screens, current, onSignedOut }) {
  const s = useShop();
  return html`<header class="topbar">
    <div class="brand">
      <span class="shop-name">${s.settings.shop_name || 'Celvano Pro'}</span>
      ${s.settings.shop_tagline ? html`<span class="tagline">${s.settings.shop_tagline}</span>` : null}
    </div>
    <nav class="mainnav" aria-label="Screens">
      ${screens.map(([key, label]) => html`<a href=${'#/' + key} class=${key === current ? 'current' : ''}
          aria-current=${key === current ? 'page' : undefined} data-screen=${key}>${label}</a>`)}
    </nav>
    <${UserBox} shop=${s} onSignedOut=${onSignedOut} />
  </header>`;
}

function UserBox({ shop, onSignedOut }) {
  const act = useAction();
  const [account, setAccount] = useState(false);
  const theme = document.documentElement.dataset.theme || 'porcelain';
  const known = THEMES.some(([k]) => k === theme);
  const pickTheme = (e) => {
    const name = e.currentTarget.value;
    applyTheme(name);
    act.run(async () => { await put('/api/appearance', { cv_theme: name }); await shop.reloadSettings(); }, 'Theme saved.');
  };
  const signOut = () => act.run(async () => {
    try { await post('/api/logout'); } catch { /* the session may be gone already */ }
    dropSession();
    onSignedOut();
  });
  const signIn = () => window.dispatchEvent(new CustomEvent(LOGIN_EVENT, { detail: { chosen: true } }));
  return html`<div class="userbox">
    <label class="theme-pick"><span class="sr-only">Theme</span>
      <select value=${theme} onChange=${pickTheme} aria-label="Theme">
        ${known ? null : html`<option value=${theme}>${theme}</option>`}
        ${THEMES.map(([k, t]) => html`<option value=${k}>${t}</option>`)}
      </select>
    </label>
    <button type="button" class="who ghost" title="My account" onClick=${() => setAccount(true)}
      aria-label=${`Signed in as ${shop.me.username} (${shop.me.role}). My account`}>${shop.me.username}<small>${shop.me.role}</small></button>
    ${account ? html`<${Dialog} title="My account" onClose=${() => setAccount(false)}><${MyAccount} /><//>` : null}
    ${token()
      ? html`<button type="button" class="ghost" onClick=${signOut}>Sign out</button>`
      : html`<button type="button" class="ghost" onClick=${signIn}>Sign in</button>`}
    <${Status} state=${act} busyText="…" />
  </div>`;
}

// On a narrow screen the tables show each row as a card (see style.css);
// each cell is labelled with its column's name from the table's head, once
// per frame after the page changes.
let labelling = false;
function labelCells() {
  labelling = false;
  for (const table of document.querySelectorAll('table.table')) {
    const heads = [...table.querySelectorAll('thead th')].map((th) => th.textContent.trim());
    for (const row of table.tBodies[0] ? table.tBodies[0].rows : []) {
      [...row.cells].forEach((cell, i) => { if (heads[i] !== undefined && cell.dataset.label !== heads[i]) cell.dataset.label = heads[i]; });
    }
  }
}
new MutationObserver(() => { if (!labelling) { labelling = true; requestAnimationFrame(labelCells); } })
  .observe(document.getElementById('app'), { childList: true, subtree: true });

// Every module has loaded: the page's own check for missing files stands down.
window.cvStarted = true;
render(html`<${App} />`, document.getElementById('app'));
