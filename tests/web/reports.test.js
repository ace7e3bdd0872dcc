// Money and reports logic: tax estimate, report periods, best sellers,
// profit and loss, cash flow, cashbook balances, dashboard bars, report CSV.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadApp, fire, settle } = require('./harness.js');

// a fresh seed document in `state`, no start-up
const freshApp = (opts) => loadApp(undefined, opts);

function sale(date, total, cogs, items) {
  return { id: 'HD' + date, date, customerName: 'Khách lẻ', payment: 'Tiền mặt', subtotal: total, discountAmount: 0, total, cogs, items: items || [] };
}

function expense(date, amount) {
  return { id: 'CP' + date + amount, date: date + 'T10:00:00', category: 'Khác', amount, payment: 'Tiền mặt', note: '' };
}

const close = (a, b) => Math.abs(a - b) < 1e-3;
// values made in the app's own realm, as plain data of this one
const plain = (v) => JSON.parse(JSON.stringify(v));

test('tax estimate: brackets, methods and thresholds', () => {
  // Each case: settings, sales [day, total, cogs], expenses [day, amount], period, expected figures.
  const cases = [
    { name: 'household, revenue method, reduction, whole year of 1.5 billion',
      type: 'household', tax: {}, sales: [['2026-02-10', 300e6, 0], ['2026-07-10', 1200e6, 0]],
      period: ['2026-01-01', '2026-12-31'], want: { vat: 36e6, pit: 7.5e6, cit: 0, totalTax: 43.5e6, profitTax: 43.5e6 } },
    { name: 'household, quarter share of the yearly income tax',
      type: 'household', tax: {}, sales: [['2026-02-10', 300e6, 0], ['2026-07-10', 1200e6, 0]],
      period: ['2026-01-01', '2026-03-31'], want: { vat: 7.2e6, pit: 1.5e6, cit: 0 } },
    { name: 'household without the VAT reduction uses 3 %',
      type: 'household', tax: { vatReductionEligible: false }, sales: [['2026-05-01', 1500e6, 0]],
      period: ['2026-01-01', '2026-12-31'], want: { vat: 45e6, pit: 7.5e6 } },
    { name: 'household, profit method, loss in the period: no income tax, VAT still due',
      type: 'household', tax: { hkdMethod: 'profit' }, sales: [['2026-03-01', 1900e6, 0], ['2026-08-01', 100e6, 90e6]],
      expenses: [['2026-08-05', 50e6]], period: ['2026-08-01', '2026-08-31'], want: { vat: 2.4e6, pit: 0 } },
    { name: 'household, profit method, profit taxed at 15 %',
      type: 'household', tax: { hkdMethod: 'profit' }, sales: [['2026-03-01', 2000e6, 1000e6]],
      expenses: [['2026-04-01', 200e6]], period: ['2026-01-01', '2026-12-31'], want: { vat: 48e6, pit: 120e6 } },
    { name: 'household at 4 billion: 17 % of profit whatever the method',
      type: 'household', tax: { hkdMethod: 'revenue' }, sales: [['2026-06-01', 4000e6, 3000e6]],
      period: ['2026-01-01', '2026-12-31'], want: { vat: 96e6, pit: 170e6 } },
    { name: 'household above 50 billion: 20 %',
      type: 'household', tax: {}, sales: [['2026-06-01', 51e9, 50e9]],
      period: ['2026-01-01', '2026-12-31'], want: { pit: 200e6 } },
    { name: 'household at exactly 1 billion owes nothing',
      type: 'household', tax: {}, sales: [['2026-06-01', 1e9, 0]],
      period: ['2026-01-01', '2026-12-31'], want: { vat: 0, pit: 0, cit: 0, totalTax: 0 } },
    { name: 'household at exactly 3 billion stays on the revenue method',
      type: 'household', tax: {}, sales: [['2026-06-01', 3e9, 2e9]],
      period: ['2026-01-01', '2026-12-31'], want: { pit: 30e6 } },
    { name: 'household yearly revenue counts sales outside the period',
      type: 'household', tax: {}, sales: [['2026-01-15', 1200e6, 0], ['2026-11-15', 100e6, 0]],
      period: ['2026-11-01', '2026-11-30'], want: { vat: 2.4e6, pit: 4.5e6 * 100 / 1300 } },
    { name: 'enterprise, previous year 2 billion, 8 %',
      type: 'enterprise', tax: { previousYearRevenue: 2e9, enterpriseVatRate: 8 },
      sales: [['2026-05-01', 1e9, 800e6]], expenses: [['2026-05-02', 100e6]],
      period: ['2026-05-01', '2026-05-31'], want: { vat: 80e6, pit: 0, cit: 15e6, totalTax: 95e6, profitTax: 15e6 } },
    { name: 'enterprise without previous year: bracket from this year, at most 1 billion is exempt',
      type: 'enterprise', tax: { previousYearRevenue: 0, enterpriseVatRate: 10 }, sales: [['2026-05-01', 900e6, 100e6]],
      period: ['2026-01-01', '2026-12-31'], want: { vat: 90e6, cit: 0, profitTax: 0 } },
    { name: 'enterprise bracket exactly 1 billion is exempt',
      type: 'enterprise', tax: { previousYearRevenue: 1e9 }, sales: [['2026-05-01', 500e6, 100e6]],
      period: ['2026-01-01', '2026-12-31'], want: { cit: 0, vat: 40e6 } },
    { name: 'enterprise bracket exactly 3 billion: 15 %',
      type: 'enterprise', tax: { previousYearRevenue: 3e9 }, sales: [['2026-05-01', 500e6, 100e6]],
      period: ['2026-01-01', '2026-12-31'], want: { cit: 60e6 } },
    { name: 'enterprise bracket exactly 50 billion: 17 %',
      type: 'enterprise', tax: { previousYearRevenue: 50e9 }, sales: [['2026-05-01', 500e6, 100e6]],
      period: ['2026-01-01', '2026-12-31'], want: { cit: 68e6 } },
    { name: 'enterprise bracket above 50 billion: 20 %, loss gives no CIT, rate 0 counts as 8',
      type: 'enterprise', tax: { previousYearRevenue: 60e9, enterpriseVatRate: 0 }, sales: [['2026-05-01', 500e6, 600e6]],
      period: ['2026-01-01', '2026-12-31'], want: { cit: 0, vat: 40e6 } },
    { name: 'enterprise bracket above 50 billion: 20 % of profit',
      type: 'enterprise', tax: { previousYearRevenue: 60e9, enterpriseVatRate: 5 }, sales: [['2026-05-01', 500e6, 100e6]],
      period: ['2026-01-01', '2026-12-31'], want: { cit: 80e6, vat: 25e6 } }
  ];
  for (const c of cases) {
    const app = freshApp();
    app.state.settings.businessType = c.type;
    Object.assign(app.state.settings.tax, c.tax);
    app.state.sales = c.sales.map(([d, t, g]) => sale(d + 'T05:00:00.000Z', t, g));
    app.state.expenses = (c.expenses || []).map(([d, a]) => expense(d, a));
    const got = app.calcTaxForPeriod(c.period[0], c.period[1]);
    for (const [k, v] of Object.entries(c.want)) assert.ok(close(got[k], v), `${c.name}: ${k} = ${got[k]}, want ${v}`);
    assert.ok(close(got.totalTax, got.vat + got.pit + got.cit), c.name);
  }
});

test('tax year comes from the period start, an unusable start falls back to 2026', () => {
  const app = freshApp();
  app.state.sales = [sale('2026-03-01T05:00:00.000Z', 2e9, 0), sale('2025-03-01T05:00:00.000Z', 5e8, 0)];
  // 2025 is under the threshold: nothing due even though 2026 is above it
  assert.equal(app.calcTaxForPeriod('2025-01-01', '2025-12-31').totalTax, 0);
  assert.ok(close(app.calcTaxForPeriod('0000-01-01', '2026-12-31').vat, 2.5e9 * 0.024));
  const a = app.annualNumbers(2026);
  assert.deepEqual(Object.keys(a), ['sales', 'expenses', 'profit']);
  assert.equal(a.sales.revenue, 2e9);
});

test('report periods at month, quarter and year ends in two time zones', () => {
  const saved = process.env.TZ;
  // Local clock [y, m (1-based), d, h, min]; "today" is the UTC day of that moment.
  const cases = [
    { tz: 'Asia/Ho_Chi_Minh', at: [2026, 5, 15, 12, 0], today: '2026-05-15', month: ['2026-05-01', '2026-05-31'], quarter: ['2026-04-01', '2026-06-30'] },
    { tz: 'Asia/Ho_Chi_Minh', at: [2026, 3, 1, 3, 0], today: '2026-02-28', month: ['2026-03-01', '2026-03-31'], quarter: ['2026-01-01', '2026-03-31'] },
    { tz: 'Asia/Ho_Chi_Minh', at: [2026, 12, 31, 23, 59], today: '2026-12-31', month: ['2026-12-01', '2026-12-31'], quarter: ['2026-10-01', '2026-12-31'] },
    { tz: 'Asia/Ho_Chi_Minh', at: [2027, 1, 1, 6, 59], today: '2026-12-31', month: ['2027-01-01', '2027-01-31'], quarter: ['2027-01-01', '2027-03-31'] },
    { tz: 'Asia/Ho_Chi_Minh', at: [2026, 9, 30, 23, 0], today: '2026-09-30', month: ['2026-09-01', '2026-09-30'], quarter: ['2026-07-01', '2026-09-30'] },
    { tz: 'America/New_York', at: [2026, 3, 31, 21, 0], today: '2026-04-01', month: ['2026-03-01', '2026-03-31'], quarter: ['2026-01-01', '2026-03-31'] },
    { tz: 'America/New_York', at: [2026, 6, 30, 23, 59], today: '2026-07-01', month: ['2026-06-01', '2026-06-30'], quarter: ['2026-04-01', '2026-06-30'] },
    { tz: 'America/New_York', at: [2026, 12, 31, 22, 0], today: '2027-01-01', month: ['2026-12-01', '2026-12-31'], quarter: ['2026-10-01', '2026-12-31'] },
    { tz: 'America/New_York', at: [2028, 2, 10, 10, 0], today: '2028-02-10', month: ['2028-02-01', '2028-02-29'], quarter: ['2028-01-01', '2028-03-31'] }
  ];
  try {
    for (const c of cases) {
      process.env.TZ = c.tz;
      const app = freshApp();
      const [y, m, d, h, mi] = c.at;
      const now = new Date(y, m - 1, d, h, mi);
      const label = `${c.tz} ${c.at.join('-')}`;
      assert.deepEqual(Array.from(app.reportRange('today', now)), [c.today, c.today], label);
      assert.deepEqual(Array.from(app.reportRange('month', now)), c.month, label);
      assert.deepEqual(Array.from(app.reportRange('quarter', now)), c.quarter, label);
      assert.deepEqual(Array.from(app.reportRange('year', now)), [y + '-01-01', y + '-12-31'], label);
      assert.deepEqual(Array.from(app.reportRange('bogus', now)), c.month, label);
    }
  } finally {
    if (saved === undefined) delete process.env.TZ; else process.env.TZ = saved;
  }
});

test('best sellers: by line name before discount, ties keep first-met order, ten at most', () => {
  const app = freshApp();
  const line = (name, qty, unitPrice) => ({ name, qty, unitPrice });
  const sales = [
    sale('2026-05-01T01:00:00.000Z', 90000, 0, [line('Latte', 1, 60000), line('Trà chanh', 1, 40000)]),
    sale('2026-05-02T01:00:00.000Z', 80000, 0, [line('Espresso', 2, 20000), line('Latte', 1, 70000)])
  ];
  // eleven more products at falling revenue, two of them tied
  const names = ['A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K'];
  names.forEach((n, i) => sales.push(sale('2026-05-03T01:00:00.000Z', 0, 0, [line(n, 1, i === 1 ? 30000 : 35000 - i * 1000)])));
  const top = plain(app.topProducts(sales, 10)).map((t) => [t.name, t.qty, t.revenue]);
  assert.equal(top.length, 10);
  assert.deepEqual(top.slice(0, 3), [['Latte', 2, 130000], ['Trà chanh', 1, 40000], ['Espresso', 2, 40000]]);
  assert.deepEqual(top.slice(3).map((t) => t[0]), ['A', 'C', 'D', 'E', 'B', 'F', 'G']);
});

test('profit and loss and cash flow from a small period', () => {
  const app = freshApp();
  app.state.settings.businessType = 'enterprise';
  app.state.settings.tax.previousYearRevenue = 2e9;
  app.state.sales = [sale('2026-05-03T02:00:00.000Z', 1e9, 800e6), sale('2026-06-01T02:00:00.000Z', 5e6, 1e6)];
  app.state.expenses = [expense('2026-05-10', 100e6), expense('2026-04-30', 7e6)];
  app.state.cashbook = [
    { date: '2026-05-03T02:00:00.000Z', type: 'Thu', amount: 500, method: 'Thẻ' },
    { date: '2026-05-10T10:00:00', type: 'Chi', amount: 200, method: 'Ví' },
    { date: '2026-05-31T23:59:59.999Z', type: 'Thu', amount: 50, method: 'Tiền mặt' },
    { date: '2026-06-01T00:00:00.000Z', type: 'Thu', amount: 9999, method: 'Tiền mặt' }
  ];
  const f = app.reportFigures('2026-05-01', '2026-05-31');
  assert.deepEqual(plain(app.plLines(f.m, f.exp, f.tax)).map((r) => [r[0], Math.round(r[1])]), [
    ['Doanh thu bán hàng', 1e9],
    ['(-) Giá vốn hàng bán', -800e6],
    ['= Lợi nhuận gộp', 200e6],
    ['(-) Chi phí vận hành', -100e6],
    ['= Lợi nhuận trước thuế', 100e6],
    ['(-) Thuế ảnh hưởng lợi nhuận ước tính', -15e6],
    ['= Lợi nhuận sau thuế ước tính', 85e6]
  ]);
  const html = app.plRows(f.m, f.exp, f.tax);
  assert.equal((html.match(/font-weight:800/g) || []).length, 3, 'the three "=" rows are strong');
  assert.match(html, /negative[^>]*>-800\.000\.000 đ/);
  assert.deepEqual(plain(app.cashflowTotals('2026-05-01', '2026-05-31')), { in: 550, out: 200, net: 350 });
  assert.match(app.cashflowRows('2026-05-01', '2026-05-31'), /Dòng tiền thuần.*350 đ/);
});

test('report CSV: eight rows, after-tax row less the whole tax, file named by the period', () => {
  const app = freshApp();
  app.state.settings.businessType = 'enterprise';
  app.state.settings.tax.previousYearRevenue = 2e9;
  app.state.sales = [sale('2026-05-03T02:00:00.000Z', 1e9, 800e6)];
  app.state.expenses = [expense('2026-05-10', 100e6)];
  const csv = app.reportCSV('2026-04-01', '2026-06-30');
  assert.equal(csv.name, 'bao-cao-2026-04-01-2026-06-30.csv');
  assert.ok(csv.text.startsWith('\uFEFF"Kỳ","2026-04-01 đến 2026-06-30"\n'));
  const rows = csv.text.slice(1).split('\n');
  assert.deepEqual(rows.map((r) => r.split('","')[0].slice(1)),
    ['Kỳ', 'Doanh thu', 'Giá vốn', 'Lợi nhuận gộp', 'Chi phí', 'Lợi nhuận trước thuế', 'Thuế ước tính', 'Lợi nhuận sau thuế ước tính']);
  assert.equal(rows[6], '"Thuế ước tính","95000000"');
  assert.equal(rows[7], '"Lợi nhuận sau thuế ước tính","5000000"');
  // fractions are written plainly, not grouped or rounded
  app.state.sales[0].cogs = 800e6 + 0.5;
  assert.equal(app.reportCSV('2026-04-01', '2026-06-30').text.split('\n')[2], '"Giá vốn","800000000.5"');
});

test('report chart: one bar per day with sales, labels in thousands', () => {
  const app = freshApp();
  assert.equal(app.reportChartBars([]), '<span class="muted">Chưa có dữ liệu.</span>');
  const html = app.reportChartBars([
    sale('2026-05-03T02:00:00.000Z', 400, 0), sale('2026-05-01T02:00:00.000Z', 90000, 0), sale('2026-05-01T09:00:00.000Z', 10000, 0)
  ]);
  const bars = [...html.matchAll(/height:([\d.]+)%.*?<i>(.*?)<\/i><span>(.*?)<\/span>/g)].map((m) => [+m[1], m[2], m[3]]);
  assert.deepEqual(bars, [[100, '100k', '05-01'], [2, '0k', '05-03']]);
});

test('cashbook balances: opening figures, card entries in none of the three', () => {
  const app = freshApp();
  app.state.settings.opening = { cash: 1000, bank: 0, wallet: 50, capital: 999 };
  app.state.cashbook = [
    { type: 'Thu', amount: 500, method: 'Tiền mặt' },
    { type: 'Chi', amount: 200, method: 'Tiền mặt' },
    { type: 'Thu', amount: 700, method: 'Thẻ' },
    { type: 'Chi', amount: 300, method: 'Chuyển khoản' },
    { type: 'Chi', amount: 80, method: 'Ví' }
  ];
  const want = { 'Tiền mặt': 1300, 'Chuyển khoản': -300, 'Ví': -30, 'Thẻ': 700 };
  for (const [m, v] of Object.entries(want)) assert.equal(app.balanceByMethod(m), v, m);
  const page = app.renderCashbook();
  assert.match(page, /Tổng quỹ<\/div><div class="value ">970 đ/);
  assert.match(page, /Ngân hàng ước tính<\/div><div class="value ">-300 đ/);
});

test('manual receipt and payment post the cash entry and the 711/811 journal lines', () => {
  const app = freshApp();
  app.postManualCash('Thu', 250000, 'Chuyển khoản', '', '2026-05-01T01:00:00.000Z');
  app.postManualCash('Chi', 90000, 'Ví', 'Sửa máy', '2026-05-01T02:00:00.000Z');
  const [r, p] = app.state.cashbook;
  assert.match(r.id, /^PT[0-9A-Z]{12}$/);
  assert.match(p.id, /^PC[0-9A-Z]{12}$/);
  assert.deepEqual([r.type, r.category, r.ref, r.note], ['Thu', 'Thu khác', '', '']);
  assert.deepEqual([p.type, p.category, p.note, p.method], ['Chi', 'Chi khác', 'Sửa máy', 'Ví']);
  const [jr, jp] = app.state.journal;
  assert.deepEqual([jr.desc, jr.ref, jp.desc, jp.ref], ['Thu khác', r.id, 'Sửa máy', p.id]);
  assert.deepEqual(plain(jr.lines), [
    { account: '112', debit: 250000, credit: 0 }, { account: '711', debit: 0, credit: 250000 }]);
  assert.deepEqual(plain(jp.lines), [
    { account: '113', debit: 0, credit: 90000 }, { account: '811', debit: 90000, credit: 0 }]);
});

test('dashboard chart: 14 local days back, each as its UTC day; blank label on empty days', () => {
  const saved = process.env.TZ;
  try {
    process.env.TZ = 'Asia/Ho_Chi_Minh';
    const app = freshApp();
    // 03:00 on 15 May local is still 14 May in UTC
    const now = new Date(2026, 4, 15, 3, 0);
    const days = app.dashboardDays(now);
    assert.equal(days.length, 14);
    assert.equal(days[0], '2026-05-01');
    assert.equal(days[13], '2026-05-14');
    app.state.sales = [
      sale('2026-05-14T20:00:00.000Z', 45000, 0), // UTC day 14 May
      sale('2026-05-10T01:00:00.000Z', 90000, 0),
      sale('2026-05-10T02:00:00.000Z', 400, 0),
      sale('2026-04-30T23:00:00.000Z', 1e6, 0) // 1 May local, but 30 April in UTC: outside
    ];
    const bars = [...app.dashboardBars(now).matchAll(/height:([\d.]+)%.*?<i>(.*?)<\/i><span>(.*?)<\/span>/g)].map((m) => [+m[1], m[2], m[3]]);
    assert.equal(bars.length, 14);
    assert.deepEqual(bars[13], [45000 / 90400 * 100, '45k', '05-14']);
    assert.deepEqual(bars[9], [100, '90k', '05-10']);
    assert.deepEqual(bars[0], [2, '', '05-01']);
    assert.equal(bars.filter((b) => b[1] === '').length, 12);
    // the page computes the same bars from its own single pass
    assert.ok(app.renderDashboard(now).includes(app.dashboardBars(now)));
  } finally {
    if (saved === undefined) delete process.env.TZ; else process.env.TZ = saved;
  }
});

test('dashboard low-stock bar width and panel limit', () => {
  const app = freshApp();
  const widths = [[0, 0, 3], [500, 1000, 25], [1000, 1000, 50], [-5, 10, 3], [5, 0, 100], [1, 0, 50], [0.01, 1000, 3]];
  for (const [q, m, w] of widths) assert.equal(app.lowStockWidth(q, m), w, `${q}/${m}`);
  app.state.ingredients = Array.from({ length: 9 }, (_, i) => ({ id: 'X' + i, name: 'NL<' + i + '>', unit: 'g', qty: i, min: 10, avgCost: 1 }));
  const page = app.renderDashboard();
  assert.match(page, /Cảnh báo tồn<\/div><div class="value ">9<\/div><div class="sub">Cần nhập thêm/);
  assert.equal((page.match(/NL&lt;\d&gt;/g) || []).length, 8);
  assert.ok(!page.includes('NL&lt;8&gt;'));
  app.state.ingredients = [];
  assert.match(app.renderDashboard(), /Không có nguyên liệu nào dưới mức tồn tối thiểu\./);
});

test('dashboard recent sales: last eight, newest first', () => {
  const app = freshApp();
  assert.match(app.renderDashboard(), /Chưa có giao dịch\./);
  app.state.sales = Array.from({ length: 10 }, (_, i) => ({ ...sale('2026-05-01T01:00:00.000Z', 1000, 0), id: 'HD' + i }));
  const ids = [...app.renderDashboard().matchAll(/<b>(HD\d)<\/b>/g)].map((m) => m[1]);
  assert.deepEqual(ids, ['HD9', 'HD8', 'HD7', 'HD6', 'HD5', 'HD4', 'HD3', 'HD2']);
});

test('manual cash dialog: refused amounts, failed save retried without a second entry', async () => {
  const app = freshApp({ url: 'http://127.0.0.1:18765/?profile=quan-a', now: '2026-05-02T03:04:05.000Z' });
  const host = app.__test.host;
  app.currentPage = 'cashbook';
  app.renderPage();
  const save = async () => { fire(app.$('.modal-foot .btn.primary'), 'click'); await settle(); };
  app.manualCash('Chi');
  assert.equal(app.$('.modal-head h3').textContent, 'Phiếu chi');
  for (const bad of ['', 'abc', '0', '-5']) {
    app.$('#mcAmt').value = bad;
    await save();
    assert.equal(app.__test.alerts.pop(), 'Số tiền chưa hợp lệ.', JSON.stringify(bad));
  }
  assert.equal(app.state.cashbook.length, 0);
  app.$('#mcAmt').value = '120000';
  app.$('#mcPay').value = 'Chuyển khoản';
  host.failWith = 'Ổ đĩa đầy';
  await save();
  assert.deepEqual(app.__test.alerts, ['Chưa lưu được dữ liệu: Ổ đĩa đầy']);
  assert.ok(app.$('.modal'), 'the dialog stays open');
  await save();
  assert.equal(app.$('.modal'), null);
  const doc = host.document();
  assert.equal(doc.cashbook.length, 1);
  assert.equal(doc.journal.length, 1);
  assert.deepEqual([doc.cashbook[0].date, doc.cashbook[0].method, doc.journal[0].desc], ['2026-05-02T03:04:05.000Z', 'Chuyển khoản', 'Chi khác']);
  assert.match(app.$('#content').textContent, /Ngân hàng ước tính-120\.000 đ/);
});

test('tax settings save at once; a failed save does not swallow the next choice', async () => {
  const app = freshApp({ url: 'http://127.0.0.1:18765/?profile=quan-a' });
  const host = app.__test.host;
  app.currentPage = 'tax';
  app.renderPage();
  const choose = async (sel, value) => {
    const el = app.$(sel);
    if (el.getAttribute('type') === 'checkbox') el.checked = value; else el.value = value;
    fire(el, 'change');
    await settle();
  };
  host.failWith = 'Ổ đĩa đầy';
  await choose('#taxHkdMethod', 'profit');
  assert.equal(app.__test.alerts.length, 1);
  assert.equal(app.state.settings.tax.hkdMethod, 'profit');
  await choose('#taxHkdMethod', 'revenue');
  assert.equal(host.document().settings.tax.hkdMethod, 'revenue');
  await choose('#taxVatReduction', false);
  assert.equal(host.document().settings.tax.vatReductionEligible, false);

  app.state.settings.businessType = 'enterprise';
  app.renderPage();
  assert.match(app.$('#content').textContent, /Doanh nghiệp · Thiết lập tính thuế/);
  await choose('#taxPrevRevenue', 'abc');
  assert.equal(host.document().settings.tax.previousYearRevenue, 0);
  await choose('#taxPrevRevenue', '2500000000');
  await choose('#taxVatRate', '10');
  assert.deepEqual([host.document().settings.tax.previousYearRevenue, host.document().settings.tax.enterpriseVatRate], [2500000000, 10]);
  assert.equal(app.$('#taxVatRate').value, '10');
});

test('tax page: labels per business type, threshold panel at exactly 1 billion', () => {
  const app = freshApp();
  app.state.sales = [sale('2026-04-01T05:00:00.000Z', 1e9, 0)];
  let text = app.renderTax();
  assert.match(text, /Thuế & hóa đơn 2026/);
  assert.match(text, /GTGT ước tính.*TNCN ước tính/);
  assert.match(text, /100\.0% của mốc 1 tỷ đồng\./);
  assert.match(text, /Chưa vượt mốc 1 tỷ đồng/);
  assert.ok(!text.includes('Đã vượt 1 tỷ đồng.'));
  app.state.settings.businessType = 'enterprise';
  app.state.settings.tax.year = 0;
  app.state.sales.push(sale('2026-04-02T05:00:00.000Z', 1, 0));
  text = app.renderTax();
  assert.match(text, /GTGT đầu ra ước tính.*TNDN ước tính/);
  assert.match(text, /Đã vượt 1 tỷ đồng\./);
  assert.match(text, /Doanh thu 2026/);
});
