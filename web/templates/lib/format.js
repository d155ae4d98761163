// Number, money and date forms shown on screen, and the due rule.

export function num(v) {
  const n = typeof v === 'number' ? v : parseFloat(v);
  return Number.isFinite(n) ? n : 0;
}

// 1234.5 -> "1,234.50"; a negative nil (-0) shows as 0.00.
export function money(v) {
  return (num(v) || 0).toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
}

export function withCurrency(v, code) {
  return `${code || ''} ${money(v)}`.trim();
}

export function today() {
  const d = new Date();
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

export function firstOfMonth() {
  return today().slice(0, 8) + '01';
}

export const phoneName = (p) => [p.brand, p.model].filter(Boolean).join(' ').trim() || `#${p.phone_id ?? p.id}`;

export function phoneSpec(p) {
  return [p.variant, p.storage, p.ram, p.color, p.grade ? `Grade ${p.grade}` : ''].filter((x) => x && String(x).trim()).join(' · ');
}

// A bill still owes money while its balance is above half a cent: the
// program's own rule, so a bill it counts as paid shows as paid here too.
export const isDue = (balance) => num(balance) > 0.005;

// Round to cents the way a till shows a preview; the program's figures win.
export const round2 = (v) => Math.round(num(v) * 100) / 100;
