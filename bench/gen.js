'use strict';
// Writes realistic shop documents for the benchmarks: the seed menu, sales over the
// year up to today (1 to 4 lines, sizes, toppings, discounts, every payment method and
// channel), goods receipts when stock runs low, monthly and daily expenses, and the
// cashbook and journal entries that go with them. Everything is posted by the app's
// own functions (postSale, postPurchase, postExpense), so the records are exactly what
// the shop would have written.
//
//   node bench/gen.js [outDir] [counts...]     default: bench/out/docs 1000 10000 55000 90000
//
// Also prints, from the exact compact size after every sale, the sale count at which
// the document passes 70 % of the host's 100 MiB limit (the app's warning) and the
// limit itself (every save refused).
const fs = require('node:fs');
const path = require('node:path');
const { loadApp } = require('../tests/web/harness.js');

const LIMIT = 104857600;
const DAY_MS = 86400000;

// Small deterministic generator, so every run writes the same documents.
function rng(seed) {
  let a = seed >>> 0;
  return function () {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function pick(r, list, weights) {
  if (!weights) return list[Math.floor(r() * list.length)];
  let x = r() * weights.reduce((a, b) => a + b, 0);
  for (let i = 0; i < list.length; i++) {
    x -= weights[i];
    if (x < 0) return list[i];
  }
  return list[list.length - 1];
}

function compactBytes(v) {
  return Buffer.byteLength(JSON.stringify(v));
}

// Builds a document of `count` sales spread evenly over the 365 days that end today
// (shop hours 07:00-21:00 in Vietnam), and records the compact size after each sale.
function generate(count, opts = {}) {
  const r = rng(count * 7919 + 17);
  const app = loadApp(undefined, { now: opts.now || new Date().toISOString() });
  const st = app.state;
  st.settings.shopName = 'Quán Nước Ép & Cà Phê Bench';
  st.customers.push(
    { id: 'KH001', name: 'Chị Lan', phone: '0901234567', points: 0, totalSpent: 0, note: '' },
    { id: 'KH002', name: 'Anh Minh', phone: '0912345678', points: 0, totalSpent: 0, note: 'Khách quen' });
  const today = new Date(app.TODAY() + 'T00:00:00Z').getTime();
  const first = today - 364 * DAY_MS;
  const perDay = count / 365;
  const expenseCats = ['Thuê mặt bằng', 'Lương nhân viên', 'Điện nước', 'Phí app giao đồ ăn', 'Marketing', 'Sửa chữa', 'Vận chuyển', 'Khác'];
  const sizes = [];
  let made = 0;
  let carry = 0;

  // Size bookkeeping: the growing lists are counted record by record (plus the comma
  // between records); the rest of the document is measured again at the end of each day.
  const lens = { sales: 0, purchases: 0, expenses: 0, cashbook: 0, journal: 0 };
  let listBytes = 0;
  let headBytes = 0;
  function measureHead() {
    const head = Object.assign({}, st);
    for (const k of Object.keys(lens)) head[k] = [];
    headBytes = compactBytes(head);
  }
  measureHead();
  let bytes = headBytes;
  function grow() {
    for (const k of Object.keys(lens)) {
      const list = st[k];
      for (let i = lens[k]; i < list.length; i++) listBytes += compactBytes(list[i]) + (i > 0 ? 1 : 0);
      lens[k] = list.length;
    }
    bytes = headBytes + listBytes;
  }

  for (let day = 0; day < 365; day++) {
    const dayStart = first + day * DAY_MS;
    const iso = new Date(dayStart).toISOString().slice(0, 10);
    const dom = Number(iso.slice(8, 10));
    // Expenses of the day are entered in the morning, before the day's sales.
    const exps = [];
    if (dom === 1) exps.push(['Thuê mặt bằng', 15000000, 'Chuyển khoản', 'Tiền thuê tháng']);
    if (dom === 5) exps.push(['Lương nhân viên', 24000000, 'Chuyển khoản', 'Lương 3 nhân viên']);
    if (dom === 10) exps.push(['Điện nước', 2800000 + Math.round(r() * 600000), 'Chuyển khoản', 'Hóa đơn điện nước']);
    if (day % 7 === 3) exps.push(['Phí app giao đồ ăn', 400000 + Math.round(r() * 500000), 'Ví', 'Phí GrabFood tuần']);
    if (r() < 0.15) exps.push([pick(r, expenseCats.slice(4)), 50000 + Math.round(r() * 20) * 25000, 'Tiền mặt', 'Chi lặt vặt']);
    for (const [category, amount, payment, note] of exps) {
      app.postExpense({ date: iso + 'T10:00:00', category, amount, payment, note });
    }
    // Sales of the day, in time order; the fractional part carries to the next day.
    carry += perDay;
    let n = Math.floor(carry);
    if (day === 364) n = count - made;
    carry -= n;
    const times = [];
    for (let i = 0; i < n; i++) times.push(Math.floor(r() * 14 * 3600000));
    times.sort((a, b) => a - b);
    for (const t of times) {
      // 07:00 in Vietnam is 00:00 UTC.
      const date = new Date(dayStart + t).toISOString();
      const lineCount = pick(r, [1, 2, 3, 4], [35, 35, 20, 10]);
      const lines = [];
      for (let i = 0; i < lineCount; i++) {
        const p = pick(r, st.products);
        const addons = r() < 0.25 ? [pick(r, st.addons).id] : [];
        const line = app.makeCartLine(p, {
          size: pick(r, ['S', 'M', 'L'], [20, 55, 25]),
          qty: pick(r, [1, 2, 3], [75, 20, 5]),
          addons,
          sugar: pick(r, ['0%', '30%', '50%', '70%', '100%'], [10, 20, 45, 15, 10]),
          ice: pick(r, ['0%', '30%', '50%', '70%', '100%'], [10, 15, 45, 20, 10]),
          note: r() < 0.1 ? 'ít ngọt' : '',
        });
        lines.push(line);
      }
      const disc = r();
      app.postSale({
        lines,
        discountValue: disc < 0.85 ? 0 : disc < 0.95 ? 10 : 5000,
        discountKind: disc < 0.85 ? 'vnd' : disc < 0.95 ? 'pct' : 'vnd',
        customerId: pick(r, ['KHLE', 'KH001', 'KH002'], [90, 5, 5]),
        staff: st.users[0].name,
        channel: pick(r, ['Tại quán', 'Mang đi', 'Giao hàng', 'Grab/ShopeeFood'], [45, 30, 10, 15]),
        payment: pick(r, ['Tiền mặt', 'Chuyển khoản', 'Thẻ', 'Ví'], [45, 35, 5, 15]),
        date,
        rand: r,
      });
      made++;
      grow();
      sizes.push(bytes);
    }
    // Evening stock count: what fell under its minimum is bought for the next days.
    for (const ing of st.ingredients) {
      if (ing.qty > ing.min) continue;
      const want = Math.max(ing.min * 4 - ing.qty, ing.min);
      const qty = Math.ceil(want / 100) * 100;
      app.postPurchase({
        date: iso + 'T10:00:00', supplierId: 'NCC1', ingredientId: ing.id, qty,
        unitCost: Math.round(ing.avgCost * (0.95 + r() * 0.1) * 1000) / 1000,
        payment: pick(r, ['Tiền mặt', 'Chuyển khoản', 'Công nợ'], [40, 40, 20]),
      });
    }
    measureHead();
    grow();
  }
  st.meta.updatedAt = app.NOW();
  return { state: st, sizes, bytes };
}

function firstAbove(sizes, limit) {
  const i = sizes.findIndex((b) => b > limit);
  return i < 0 ? null : i + 1;
}

function main() {
  const args = process.argv.slice(2);
  const outDir = args[0] || path.join(__dirname, 'out', 'docs');
  const counts = args.length > 1 ? args.slice(1).map(Number) : [1000, 10000, 55000, 90000];
  fs.mkdirSync(outDir, { recursive: true });
  console.log('count  bytes         MB     bytes/sale  sales  cashbook  journal  purchases  expenses');
  for (const count of counts) {
    const t0 = Date.now();
    const { state, bytes: counted } = generate(count);
    const text = JSON.stringify(state);
    const file = path.join(outDir, 'sales-' + count + '.json');
    fs.writeFileSync(file, text);
    const bytes = Buffer.byteLength(text);
    console.log([String(count).padEnd(6), String(bytes).padEnd(13), (bytes / 1e6).toFixed(1).padStart(6),
      (bytes / count).toFixed(0).padStart(11), String(state.sales.length).padStart(6),
      String(state.cashbook.length).padStart(9), String(state.journal.length).padStart(8),
      String(state.purchases.length).padStart(10), String(state.expenses.length).padStart(9),
      ' ' + ((Date.now() - t0) / 1000).toFixed(1) + ' s'].join(' '));
    if (Math.abs(bytes - counted) > 200) console.log('  (size bookkeeping off by ' + (bytes - counted) + ' bytes)');
  }
  // Where the limit bites, with this mix of sales: one document grown to past the limit.
  const grown = generate(Number(process.env.NORVANE_GROW || 110000));
  const warnAt = firstAbove(grown.sizes, LIMIT * 0.7);
  const refuseAt = firstAbove(grown.sizes, LIMIT);
  console.log('warning (70 % of ' + LIMIT + ' bytes) from sale ' + (warnAt || '-') +
    '; every save refused from sale ' + (refuseAt || '-') + ' (over a year of this shop)');
  fs.writeFileSync(path.join(outDir, 'limits.json'), JSON.stringify({ limit: LIMIT, warnAt, refuseAt }) + '\n');
}

if (require.main === module) main();

module.exports = { generate };
