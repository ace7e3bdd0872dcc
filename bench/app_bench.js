'use strict';
// The app at a busy shop's scale, in headless Chromium against the real host: start-up
// (read, parse and complete the document, show the shell), checkout of a two-line cart to
// the receipt, an expense dialog save, and the render of every page, for each generated
// document; then the growth of each figure from the smallest large document to the largest.
//
//   node bench/app_bench.js [docsDir]      (documents from bench/gen.js; host from NORVANE_BIN,
//                                           default build-perf/norvane)
//
// Times are medians of a few runs, in milliseconds. A render is the page's markup, its
// insertion and the layout it forces. Nothing here fails on a time.
const fs = require('node:fs');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..');
if (!process.env.NORVANE_BIN) process.env.NORVANE_BIN = path.join(ROOT, 'build-perf', 'norvane');
const { startHost, launchBrowser, createProfile } = require('../tests/e2e/harness.js');

const RUNS = 3;
const PAGES = ['dashboard', 'pos', 'menu', 'inventory', 'purchases', 'cashbook', 'accounting', 'reports', 'tax', 'settings'];

function median(v) {
  const s = v.slice().sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

function ms(v) {
  if (v === null || v === undefined) return '-';
  return v >= 100 ? v.toFixed(0) : v.toFixed(1);
}

// Runs inside the page: times one async action to the next frame after it, and splits
// the time spent serialising the document and waiting for the host's answer to a save.
async function timeAction(action) {
  const realStringify = JSON.stringify;
  const realFetch = window.fetch;
  const split = { stringify: 0, put: 0, status: 0 };
  JSON.stringify = function (v, ...rest) {
    const t = performance.now();
    const out = realStringify.call(this, v, ...rest);
    if (v === state) split.stringify += performance.now() - t;
    return out;
  };
  window.fetch = async function (url, opts) {
    const t = performance.now();
    const res = await realFetch(url, opts);
    if (opts && opts.method === 'PUT') { split.put += performance.now() - t; split.status = res.status; }
    return res;
  };
  try {
    const t0 = performance.now();
    const ok = await window[action]();
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    return Object.assign(split, { total: performance.now() - t0, ok });
  } finally {
    JSON.stringify = realStringify;
    window.fetch = realFetch;
  }
}

async function benchSize(browser, host, file) {
  const count = Number(path.basename(file).replace(/\D/g, ''));
  const profile = await createProfile(host, 'Bench ' + count);
  fs.copyFileSync(file, path.join(host.dataRoot, 'Data', profile.id + '.json'));
  const bytes = fs.statSync(file).size;
  const out = { count, bytes, pages: {} };

  // Start-up: a fresh page each time, from navigation to the shell shown.
  const startups = [];
  let page, context;
  for (let i = 0; i < RUNS; i++) {
    if (context) await context.close();
    context = await browser.newContext({ viewport: { width: 1400, height: 900 }, serviceWorkers: 'block' });
    page = await context.newPage();
    page.on('dialog', (d) => d.accept().catch(() => {}));
    const t0 = Date.now();
    await page.goto(new URL('/?profile=' + encodeURIComponent(profile.id), host.url).href);
    await page.waitForFunction(() => {
      const root = document.getElementById('appRoot');
      return root && !root.classList.contains('hidden') && document.querySelector('#content .page-head');
    }, null, { polling: 5, timeout: 120000 });
    startups.push(Date.now() - t0);
  }
  out.startup = median(startups);
  // Its parts, measured again on the loaded page: reading the document from the host,
  // parsing it and completing it from the defaults.
  Object.assign(out, await page.evaluate(async () => {
    const t0 = performance.now();
    const res = await fetch(stateURL(), { cache: 'no-store' });
    const text = await res.text();
    const t1 = performance.now();
    const doc = JSON.parse(text);
    const t2 = performance.now();
    migrateState();
    const t3 = performance.now();
    JSON.stringify(doc);
    const t4 = performance.now();
    return { read: t1 - t0, parse: t2 - t1, migrate: t3 - t2, stringify: t4 - t3 };
  }));

  // Every page: markup, insertion and the layout it forces.
  for (const id of PAGES) {
    const times = [];
    for (let i = 0; i < RUNS; i++) {
      const t = await page.evaluate((pageId) => {
        const t0 = performance.now();
        navigate(pageId);
        void document.body.offsetHeight;
        return performance.now() - t0;
      }, id);
      times.push(t);
      if (t > 2000) break; // one run is enough to show a slow page
    }
    out.pages[id] = median(times);
  }

  // Checkout of a two-line cart to the receipt shown.
  const checkouts = [];
  for (let i = 0; i < RUNS; i++) {
    await page.evaluate(() => {
      closeModal();
      navigate('pos');
      const p = state.products;
      posCart = [
        makeCartLine(p[2], { size: 'M', qty: 2, addons: [], sugar: '50%', ice: '50%', note: '' }),
        makeCartLine(p[5], { size: 'L', qty: 1, addons: ['AD4'], sugar: '30%', ice: '50%', note: '' }),
      ];
      refreshCart();
    });
    const r = await page.evaluate(timeAction, 'checkout');
    r.receipt = await page.evaluate(() => !!document.getElementById('invoicePrint'));
    checkouts.push(r);
    if (!r.receipt) break; // a refused save keeps the sale pending; pressing again only retries
  }
  out.checkout = pickMedian(checkouts);

  // An expense entered in its dialog and saved.
  const expenses = [];
  for (let i = 0; i < RUNS; i++) {
    await page.evaluate(() => {
      closeModal();
      navigate('purchases');
      newExpense();
      document.getElementById('exAmount').value = '85000';
      document.getElementById('exNote').value = 'Đá viên';
    });
    const r = await page.evaluate(timeAction, 'saveExpense');
    r.closed = await page.evaluate(() => !document.querySelector('#modalRoot .modal'));
    expenses.push(r);
    if (!r.closed) break;
  }
  out.expense = pickMedian(expenses);
  out.warning = await page.evaluate(() => {
    const el = document.getElementById('storageWarning');
    return el && !el.classList.contains('hidden') ? el.textContent.trim() : '';
  });
  await context.close();
  return out;
}

function pickMedian(runs) {
  const sorted = runs.slice().sort((a, b) => a.total - b.total);
  return sorted[Math.floor(sorted.length / 2)];
}

function table(head, rows) {
  const widths = head.map((h, i) => Math.max(h.length, ...rows.map((r) => String(r[i]).length)));
  const line = (r) => r.map((c, i) => (i === 0 ? String(c).padEnd(widths[i]) : String(c).padStart(widths[i]))).join('  ');
  console.log(line(head));
  rows.forEach((r) => console.log(line(r)));
}

async function main() {
  const dir = process.argv[2] || path.join(__dirname, 'out', 'docs');
  const files = fs.readdirSync(dir).filter((f) => /^sales-\d+\.json$/.test(f))
    .sort((a, b) => Number(a.replace(/\D/g, '')) - Number(b.replace(/\D/g, '')))
    .map((f) => path.join(dir, f));
  if (!files.length) throw new Error('no documents in ' + dir + ': run node bench/gen.js first');
  const host = await startHost();
  const browser = await launchBrowser();
  const results = [];
  try {
    for (const f of files) {
      process.stderr.write('app bench: ' + path.basename(f) + '\n');
      results.push(await benchSize(browser, host, f));
    }
  } finally {
    await browser.close();
    await host.stop();
  }

  const sizes = results.map((r) => (r.count >= 1000 ? r.count / 1000 + 'k' : String(r.count)));
  console.log('App in headless Chromium against the host (ms, median of ' + RUNS + ')\n');
  const status = (r, okKey) => (r[okKey] ? '' : ' refused');
  const rows = [
    ['document MB', ...results.map((r) => (r.bytes / 1e6).toFixed(1))],
    ['start-up to shell', ...results.map((r) => ms(r.startup))],
    ['  read from host', ...results.map((r) => ms(r.read))],
    ['  JSON.parse', ...results.map((r) => ms(r.parse))],
    ['  migrate', ...results.map((r) => ms(r.migrate))],
    ['checkout to receipt', ...results.map((r) => ms(r.checkout.total) + status(r.checkout, 'receipt'))],
    ['  JSON.stringify', ...results.map((r) => ms(r.checkout.stringify))],
    ['  PUT to answer', ...results.map((r) => ms(r.checkout.put))],
    ['  posting + receipt', ...results.map((r) => ms(r.checkout.total - r.checkout.stringify - r.checkout.put))],
    ['expense save', ...results.map((r) => ms(r.expense.total) + status(r.expense, 'closed'))],
    ['  JSON.stringify', ...results.map((r) => ms(r.expense.stringify))],
    ['  PUT to answer', ...results.map((r) => ms(r.expense.put))],
    ['  rest (re-render)', ...results.map((r) => ms(r.expense.total - r.expense.stringify - r.expense.put))],
    ...PAGES.map((p) => ['render ' + p, ...results.map((r) => ms(r.pages[p]))]),
  ];
  table(['figure', ...sizes], rows);
  results.forEach((r) => { if (r.warning) console.log('\n' + sizes[results.indexOf(r)] + ' storage warning: ' + r.warning); });

  // Growth from 10k to the largest document, against the growth of the data.
  const a = results.find((r) => r.count === 10000);
  const b = results[results.length - 1];
  if (a && b && b !== a) {
    const k = b.count / a.count;
    console.log('\nGrowth ' + sizes[results.indexOf(a)] + ' → ' + sizes[results.indexOf(b)] + ' (data ×' + k.toFixed(1) +
      '; "linear" is within ×' + (k * 1.5).toFixed(0) + ', "constant" below ×2)');
    const grow = (x, y) => {
      if (!(x > 0) || !(y >= 0)) return ['-', '-'];
      const g = y / x;
      return ['×' + g.toFixed(1), g < 2 ? 'constant' : g <= k * 1.5 ? 'linear' : 'worse than linear'];
    };
    const figs = [
      ['start-up', a.startup, b.startup],
      ['checkout' + (b.checkout.receipt ? '' : ' (to the refusal)'), a.checkout.total, b.checkout.total],
      ['expense save' + (b.expense.closed ? '' : ' (to the refusal)'), a.expense.total, b.expense.total],
      ...PAGES.map((p) => ['render ' + p, a.pages[p], b.pages[p]]),
    ];
    table(['figure', sizes[results.indexOf(a)], sizes[results.indexOf(b)], 'growth', 'kind'],
      figs.map((f) => [f[0], ms(f[1]), ms(f[2]), ...grow(f[1], f[2])]));
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
