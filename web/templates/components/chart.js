// One chart on a canvas, drawn by Chart.js: made when it first shows, given
// new figures in place when they change, destroyed when it goes. Its colours
// are the theme's own (read from style.css), and it repaints when the theme
// changes, dark themes included.
import { html, useEffect, useRef, useState } from '../lib/html.js';

// Chart.js is its one-file UMD build (a classic script that sets window.Chart);
// it is fetched the first time a chart is shown, once for the page.
let loading = null;
function loadChartJs() {
  if (window.Chart) return Promise.resolve(window.Chart);
  if (!loading) {
    loading = new Promise((resolve, reject) => {
      const s = document.createElement('script');
      s.src = '/vendor/chart.umd.min.js';
      s.onload = () => resolve(window.Chart);
      s.onerror = () => { loading = null; s.remove(); reject(new Error('The chart file did not load.')); };
      document.head.appendChild(s);
    });
  }
  return loading;
}

// Series colours by name, taken from the theme's variables; pie slices go
// through PALETTE in order.
const TONES = ['accent', 'ok', 'warn', 'bad', 'muted'];
const EXTRA = ['#8e6cc2', '#2a9d8f', '#c2608e', '#7a8c3a', '#5b7fb8', '#b8875b'];

function themeColours() {
  const css = getComputedStyle(document.documentElement);
  const v = (name) => css.getPropertyValue('--' + name).trim();
  const c = { text: v('text'), muted: v('muted'), line: v('line'), panel: v('panel') };
  for (const t of TONES) c[t] = v(t);
  c.palette = [c.accent, c.ok, c.warn, c.bad, ...EXTRA];
  return c;
}

// "#1f7a4d" at alpha a, for fills under lines and bars.
function fade(colour, a) {
  const m = /^#([0-9a-f]{6})$/i.exec(colour);
  if (!m) return colour;
  const n = parseInt(m[1], 16);
  return `rgba(${n >> 16}, ${(n >> 8) & 255}, ${n & 255}, ${a})`;
}

const ROUND = new Set(['doughnut', 'pie', 'polarArea']);

// Chart.js data and options from this component's props and the theme.
function build({ type, labels, series, money, stacked, horizontal }, c) {
  const round = ROUND.has(type);
  const datasets = series.map((s, i) => {
    const colour = c[s.tone] || c.palette[i % c.palette.length];
    if (round) {
      return { label: s.label, data: s.data, backgroundColor: s.data.map((_, j) => c.palette[j % c.palette.length]),
        borderColor: c.panel, borderWidth: 2 };
    }
    const line = (s.type || type) === 'line';
    return {
      label: s.label, data: s.data, type: s.type, borderColor: colour, borderWidth: 2,
      backgroundColor: line ? fade(colour, 0.15) : fade(colour, 0.8), fill: line && !!s.fill,
      tension: 0.3, pointRadius: line ? 2 : 0, borderRadius: line ? 0 : 4, maxBarThickness: 36,
    };
  });
  const tick = money ? (v) => Number(v).toLocaleString('en-US', { maximumFractionDigits: 0 }) : undefined;
  const axis = (isValue) => ({
    stacked: !!stacked,
    grid: { color: fade(c.line, 0.7) || c.line, display: isValue },
    border: { color: c.line },
    // Counts never get fractional ticks.
    ticks: { color: c.muted, ...(isValue ? (tick ? { callback: tick } : { precision: 0 }) : { maxRotation: 0, autoSkip: true }) },
    ...(isValue ? { beginAtZero: true } : {}),
  });
  const options = {
    responsive: true, maintainAspectRatio: false, animation: false,
    color: c.text,
    plugins: {
      legend: { display: round || series.length > 1, position: round ? 'right' : 'top', labels: { color: c.text, boxWidth: 12 } },
      tooltip: money ? { callbacks: { label: (ctx) => `${ctx.dataset.label || ctx.label}: ${Number(ctx.raw).toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 })}` } } : {},
    },
  };
  if (!round) {
    options.indexAxis = horizontal ? 'y' : 'x';
    options.scales = horizontal ? { x: axis(true), y: axis(false) } : { x: axis(false), y: axis(true) };
  }
  return { type, data: { labels, datasets }, options };
}

// type: 'bar', 'line' or 'doughnut'; labels: the category labels; series:
// [{label, data, tone?, type?, fill?}]; money: figures are money (ticks and
// tooltips as money); label: what the chart shows, for screen readers; name:
// the chart's key on the page (data-chart). The type is fixed at creation.
export function Chart(props) {
  const canvas = useRef(null);
  const chart = useRef(null);
  const latest = useRef(props);
  latest.current = props;
  const [failed, setFailed] = useState(false);

  // Made once; destroyed on the way out.
  useEffect(() => {
    let gone = false;
    loadChartJs().then((ChartJs) => {
      if (gone || !canvas.current) return;
      chart.current = new ChartJs(canvas.current, build(latest.current, themeColours()));
    }).catch(() => { if (!gone) setFailed(true); });
    // A new theme: the same chart in the new colours.
    const watch = new MutationObserver(() => restyle(chart.current, latest.current));
    watch.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
    return () => { gone = true; watch.disconnect(); if (chart.current) chart.current.destroy(); chart.current = null; };
  }, []);

  // New figures: the chart is updated in place, not made again.
  const key = JSON.stringify([props.labels, props.series, props.stacked, props.horizontal]);
  useEffect(() => { restyle(chart.current, props); }, [key]);

  if (failed) return html`<p class="status error" role="alert">The chart file did not load: the interface files are incomplete.</p>`;
  return html`<div class="chart" data-chart=${props.name} style=${props.height ? `height:${props.height}px` : ''}>
    <canvas ref=${canvas} role="img" aria-label=${props.label}></canvas>
  </div>`;
}

function restyle(chart, props) {
  if (!chart) return;
  const next = build(props, themeColours());
  chart.data = next.data;
  chart.options = next.options;
  chart.update('none');
}
