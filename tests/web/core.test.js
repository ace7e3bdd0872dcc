'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const vm = require('node:vm');
const { loadApp, fakeHost, fakeIndexedDB, fire, settle, blobText } = require('./harness');

const DESKTOP = 'http://127.0.0.1:18765/?profile=quan-a';
const plain = (v) => JSON.parse(JSON.stringify(v));
const core = (opts) => loadApp(['core.js'], opts);

test('money and num show vi-VN figures and treat junk as 0', () => {
  const app = core();
  const cases = [
    [0, '0 đ', '0'], [undefined, '0 đ', '0'], [null, '0 đ', '0'], ['', '0 đ', '0'], ['abc', '0 đ', '0'],
    [{}, '0 đ', '0'], [35000, '35.000 đ', '35.000'], ['35000', '35.000 đ', '35.000'],
    [1234.5, '1.235 đ', '1.234,5'], [-1234.5, '-1.234 đ', '-1.234,5'], [2.5, '3 đ', '2,5'], [-2.5, '-2 đ', '-2,5'],
    [-0.4, '0 đ', '-0,4'], [-5000, '-5.000 đ', '-5.000'], [999, '999 đ', '999'], [1000000, '1.000.000 đ', '1.000.000'],
    [0.035, '0 đ', '0,035'], [1547.2765, '1.547 đ', '1.547,277'], [12000, '12.000 đ', '12.000'],
  ];
  for (const [n, m, s] of cases) {
    assert.equal(app.money(n), m, `money(${JSON.stringify(n)})`);
    assert.equal(app.num(n), s, `num(${JSON.stringify(n)})`);
  }
});

test('esc, jsq and csvEscape keep values inert', () => {
  const app = core();
  assert.equal(app.esc(`&<>'"x`), '&amp;&lt;&gt;&#39;&quot;x');
  assert.equal(app.esc('&amp;'), '&amp;amp;');
  assert.equal(app.esc(0), '0');
  assert.equal(app.esc(null), '');
  assert.equal(app.esc(undefined), '');
  // A hostile id survives the round trip handler argument -> attribute -> script unchanged.
  const hostile = `a'b"c\\d\n</script><b>&`;
  const attr = app.esc(app.jsq(hostile));
  assert.doesNotMatch(attr, /["<>\n]/);
  const decoded = attr.replace(/&#39;/g, "'").replace(/&quot;/g, '"').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');
  assert.equal(vm.runInNewContext(decoded), hostile);

  assert.equal(app.csvEscape('say "hi"'), '"say ""hi"""');
  assert.equal([undefined, 1234.5, 'a,b'].map(app.csvEscape).join(','), '"","1234.5","a,b"');
  assert.equal(app.csvText([['a', 1], ['b', null]]), '\uFEFF"a","1"\n"b",""');
});

test('downloadCSV hands a UTF-8 CSV file with a byte-order mark to the browser', async () => {
  const app = core();
  app.downloadCSV('bao-cao.csv', [['Ngày', 'Doanh thu'], ['2026-03-01', 45000]]);
  const d = app.__test.downloads[0];
  assert.equal(d.name, 'bao-cao.csv');
  assert.equal(d.blob.type, 'text/csv;charset=utf-8');
  assert.equal(await blobText(d), '\uFEFF"Ngày","Doanh thu"\n"2026-03-01","45000"');
});

test('uid, NOW and TODAY follow the clock in UTC', () => {
  const app = core({ now: '2026-01-01T06:59:00+07:00' });
  assert.equal(app.NOW(), '2025-12-31T23:59:00.000Z');
  assert.equal(app.TODAY(), '2025-12-31');
  assert.deepEqual(plain(app.todayRange()), ['2025-12-31', '2025-12-31']);
  const id = app.uid('PN');
  assert.match(id, /^PN[0-9A-Z]{12}$/);
  assert.equal(id.slice(2, 10), Date.parse('2025-12-31T23:59:00Z').toString(36).toUpperCase());
  assert.match(app.uid(), /^ID[0-9A-Z]{12}$/);
  assert.notEqual(app.uid('L'), app.uid('L'));
});

test('dateInRange compares days as text, bounds inclusive and open when empty', () => {
  const app = core();
  const cases = [
    [undefined, '', '', true], [null, '', '', true], ['', '2026-03-01', '', false],
    [undefined, '2026-03-01', '', false], ['2026-03-31T23:59:59.999Z', '2026-03-01', '2026-03-31', true],
    ['2026-04-01T00:00:00.000Z', '2026-03-01', '2026-03-31', false], ['2026-03-01T10:00:00', '2026-03-01', '2026-03-01', true],
    ['2026-02-28T23:00:00.000Z', '2026-03-01', '', false], ['2027-01-01', '', '2026-12-31', false],
  ];
  for (const [d, s, e, want] of cases) assert.equal(app.dateInRange(d, s, e), want, `${d} in [${s}, ${e}]`);
});

test('monthRange and yearRange use local calendar days in any time zone', () => {
  const saved = process.env.TZ;
  try {
    for (const tz of ['UTC', 'Asia/Ho_Chi_Minh', 'America/Los_Angeles', 'Pacific/Kiritimati']) {
      process.env.TZ = tz;
      const app = core({ now: new Date(2027, 1, 10, 12).getTime() });
      const at = (...a) => new app.Date(...a);
      assert.deepEqual(plain(app.monthRange(at(2026, 11, 1, 0, 0))), ['2026-12-01', '2026-12-31'], tz);
      assert.deepEqual(plain(app.monthRange(at(2026, 11, 31, 23, 59, 59, 999))), ['2026-12-01', '2026-12-31'], tz);
      assert.deepEqual(plain(app.monthRange(at(2027, 1, 28, 23, 59))), ['2027-02-01', '2027-02-28'], tz);
      assert.deepEqual(plain(app.monthRange(at(2028, 1, 1))), ['2028-02-01', '2028-02-29'], tz);
      assert.deepEqual(plain(app.monthRange()), ['2027-02-01', '2027-02-28'], tz);
      assert.deepEqual(plain(app.yearRange(2026)), ['2026-01-01', '2026-12-31']);
      assert.deepEqual(plain(app.yearRange()), ['2027-01-01', '2027-12-31'], tz);
    }
  } finally {
    if (saved === undefined) delete process.env.TZ; else process.env.TZ = saved;
  }
});

test('period functions select records by day in stored order; saleMetrics sums them', () => {
  const app = core();
  app.state.sales = [
    { id: 'A', date: '2026-03-31T23:59:59.999Z', total: 90000, discountAmount: 10000, cogs: 20000.5 },
    { id: 'B', date: '2026-04-01T00:00:00.000Z', total: 50000, cogs: 10000 },
    { id: 'C', date: '2026-03-01T00:00:00.000Z', discountAmount: 5000 },
  ];
  app.state.purchases = [{ id: 'P1', date: '2026-03-15T10:00:00' }, { id: 'P2', date: '2026-04-15T10:00:00' }];
  app.state.expenses = [{ id: 'E1', date: '2026-04-01T10:00:00' }];
  const [s, e] = ['2026-03-01', '2026-03-31'];
  const march = app.periodSales(s, e);
  assert.deepEqual(march.map((x) => x.id), ['A', 'C']);
  assert.equal(march[0], app.state.sales[0], 'the records themselves, not copies');
  assert.deepEqual(app.periodPurchases(s, e).map((x) => x.id), ['P1']);
  assert.deepEqual(app.periodExpenses(s, e).map((x) => x.id), []);
  assert.deepEqual(plain(app.saleMetrics(march)), { revenue: 90000, discount: 15000, cogs: 20000.5, gross: 69999.5 });
  assert.deepEqual(plain(app.saleMetrics([])), { revenue: 0, discount: 0, cogs: 0, gross: 0 });
});

test('the seed document holds the shop defaults and every seed record', () => {
  const app = core({ now: '2026-05-05T05:05:05.005Z' });
  const d = plain(app.DEFAULT_STATE);
  assert.deepEqual(Object.keys(d), ['meta', 'settings', 'users', 'customers', 'suppliers', 'ingredients', 'products',
    'addons', 'sales', 'purchases', 'expenses', 'cashbook', 'journal', 'attendance', 'shifts']);
  assert.deepEqual(d.meta, { version: '2.0.0-desktop', createdAt: '2026-05-05T05:05:05.005Z', updatedAt: '2026-05-05T05:05:05.005Z' });
  assert.equal(app.APP_VERSION, '2.0.0-desktop');
  assert.deepEqual(Object.keys(d.settings), ['shopName', 'address', 'phone', 'taxCode', 'businessType', 'theme', 'currency',
    'ownerPin', 'usePin', 'currentUser', 'bank', 'tax', 'opening', 'invoiceFormat']);
  assert.equal(d.settings.shopName, 'Quán Nước Ép & Cà Phê');
  assert.deepEqual(d.settings.tax, { year: 2026, hkdMethod: 'revenue', vatReductionEligible: true, enterpriseVatRate: 8, previousYearRevenue: 0, otherNonEligibleRevenue: 0 });
  assert.deepEqual(d.settings.opening, { cash: 0, bank: 0, wallet: 0, capital: 0 });
  assert.deepEqual(d.users, [{ id: 'U1', name: 'Chủ quán', role: 'owner', pin: '', active: true }]);
  assert.deepEqual(d.customers, [{ id: 'KHLE', name: 'Khách lẻ', phone: '', points: 0, totalSpent: 0, note: '' }]);
  assert.deepEqual(d.suppliers, [{ id: 'NCC1', name: 'Nhà cung cấp tổng hợp', phone: '', debt: 0 }]);
  assert.equal(d.ingredients.map((i) => i.id).join(), Array.from({ length: 14 }, (_, i) => 'NL' + String(i + 1).padStart(2, '0')).join());
  assert.deepEqual(Object.keys(d.ingredients[0]), ['id', 'name', 'unit', 'qty', 'avgCost', 'min', 'group']);
  assert.deepEqual(d.ingredients[10], { id: 'NL11', name: 'Ly 500ml + nắp', unit: 'bộ', qty: 500, avgCost: 1800, min: 100, group: 'Bao bì' });
  assert.equal(d.products.map((p) => p.id).join(), 'CF01,CF02,CF03,CF04,CF05,MT01,JU01,JU02,JU03,JU04,TE01,SM01');
  assert.deepEqual(Object.keys(d.products[0]), ['id', 'name', 'category', 'emoji', 'price', 'active', 'sizes', 'recipe']);
  assert.deepEqual(d.products[5], { id: 'MT01', name: 'Matcha Latte', category: 'Matcha', emoji: '🍵', price: 65000, active: true,
    sizes: { S: -8000, M: 0, L: 10000 }, recipe: [['NL04', 5], ['NL02', 220], ['NL09', 20], ['NL10', 160], ['NL11', 1]] });
  assert.ok(d.products.every((p) => p.active && p.sizes.M === 0));
  assert.deepEqual(d.addons.map((a) => [a.id, a.name, a.price, a.ingredientId, a.qty]), [
    ['AD1', 'Extra shot', 15000, 'NL01', 18], ['AD2', 'Thêm sữa', 10000, 'NL02', 100],
    ['AD3', 'Chia seed', 10000, 'NL13', 15], ['AD4', 'Thạch', 12000, 'NL14', 40]]);
  for (const k of ['sales', 'purchases', 'expenses', 'cashbook', 'journal', 'attendance', 'shifts']) assert.deepEqual(d[k], []);
});

test('migrateState completes old documents from the defaults and keeps everything stored', () => {
  const app = core();
  const stored = {
    meta: { version: '1.0', createdAt: 'x', extra: 1 },
    settings: { shopName: 'Cũ', theme: 'nope', usePin: null, custom: { a: 1 }, tax: { hkdMethod: 'profit' }, opening: { cash: 5 } },
    products: [{ id: 'X', odd: true }],
    addons: [],
    attendance: [{ who: 'Lan' }],
    loyalty: { tiers: 3 },
  };
  app.state = vm.runInContext('JSON.parse', app)(JSON.stringify(stored));
  app.migrateState();
  const s = plain(app.state);
  assert.equal(s.meta.version, '2.0.0-desktop');
  assert.equal(s.meta.createdAt, 'x');
  assert.equal(s.meta.extra, 1);
  assert.deepEqual(s.loyalty, { tiers: 3 });
  assert.deepEqual(s.addons, [], 'an empty list stays empty');
  assert.deepEqual(s.products, [{ id: 'X', odd: true }]);
  assert.deepEqual(s.attendance, [{ who: 'Lan' }]);
  assert.equal(s.customers[0].id, 'KHLE');
  assert.equal(s.settings.shopName, 'Cũ');
  assert.equal(s.settings.theme, 'nope');
  assert.equal(s.settings.usePin, null, 'a stored key wins whatever its value');
  assert.deepEqual(s.settings.custom, { a: 1 });
  assert.equal(s.settings.invoiceFormat, 'K80');
  assert.deepEqual(s.settings.tax, { year: 2026, hkdMethod: 'profit', vatReductionEligible: true, enterpriseVatRate: 8, previousYearRevenue: 0, otherNonEligibleRevenue: 0 });
  assert.deepEqual(s.settings.bank, { bankName: '', accountNo: '', accountName: '', qr: '' });
  assert.deepEqual(s.settings.opening, { cash: 5 }, 'opening balances are left as stored');

  app.state = vm.runInContext('JSON.parse', app)('{"settings":{}}');
  app.migrateState();
  assert.equal(app.state.addons.length, 4, 'a document without addons gets the seed toppings');
  assert.notEqual(app.state.addons, app.DEFAULT_STATE.addons);
});

test('first desktop start seeds from the profile with exactly one PUT', async () => {
  const app = core({ url: DESKTOP, now: '2026-03-02T03:04:05.678Z', state: null });
  const host = app.__test.host;
  assert.equal(app.DESKTOP_HOST, true);
  assert.equal(app.PROFILE_ID, 'quan-a');
  await app.loadState();
  assert.equal(host.puts().length, 1);
  const put = host.puts()[0];
  assert.equal(put.query, '?profile=quan-a');
  assert.equal(put.headers['Content-Type'], 'application/json');
  assert.doesNotMatch(put.body, /\n/, 'compact JSON');
  const doc = JSON.parse(put.body);
  assert.equal(doc.meta.updatedAt, '2026-03-02T03:04:05.678Z');
  assert.deepEqual([doc.settings.shopName, doc.settings.address, doc.settings.phone, doc.settings.taxCode,
    doc.settings.businessType, doc.settings.currentUser, doc.users[0].name], ['Quán A', 'Huế', '090', '123', 'household', 'Lan', 'Lan']);
  assert.equal(doc.products.length, 12);

  // Reload: the stored document is used and nothing is written.
  const again = core({ url: DESKTOP, fetch: host.fetch, state: null });
  await again.loadState();
  assert.equal(host.puts().length, 1);
  assert.equal(again.state.settings.shopName, 'Quán A');
});

test('seeding falls back to defaults for empty profile fields or an unreadable profile', async () => {
  for (const profile of [{ name: '', owner: '', businessType: '' }, null]) {
    const host = fakeHost({ profile });
    const app = core({ url: DESKTOP, fetch: host.fetch, state: null });
    await app.loadState();
    const doc = host.document();
    assert.equal(doc.settings.shopName, 'Quán Nước Ép & Cà Phê');
    assert.equal(doc.settings.businessType, 'household');
    assert.equal(doc.users[0].name, 'Chủ quán');
    assert.equal(host.puts().length, 1);
  }
});

test('a failed or broken read never seeds; init shows the fatal page', async () => {
  const cases = [
    ['host down', (h) => { h.down = true; }, /Failed to fetch/],
    ['unknown profile', (h) => { h.fetch = wrap404(h.fetch); }, /Không tìm thấy hồ sơ/],
    ['broken JSON', (h) => { h.stored = '{"meta": <b>'; }, /JSON/],
    ['not a document', (h) => { h.stored = '[1,2]'; }, /không đúng định dạng/],
  ];
  for (const [name, breakIt, msg] of cases) {
    const host = fakeHost();
    breakIt(host);
    const before = host.stored;
    const app = core({ url: DESKTOP, fetch: (...a) => host.fetch(...a), state: null });
    const errors = [];
    app.console = { error: (...a) => errors.push(a), log() {} };
    await app.init();
    const body = app.document.body.innerHTML;
    assert.match(body, /<h2>Không thể mở ứng dụng<\/h2><pre>/, name);
    assert.match(app.document.body.textContent, msg, name);
    assert.doesNotMatch(body, /<b>/, `${name}: message is escaped`);
    assert.equal(host.puts().length, 0, name);
    assert.equal(host.stored, before, name);
    assert.ok(errors.length > 0, `${name}: written to the console`);
  }
});

function wrap404(f) {
  return async (url, init) => (String(url).startsWith('/api/state') ? new Response('Không tìm thấy hồ sơ\n', { status: 404 }) : f(url, init));
}

test('browser-only mode keeps the document in IndexedDB per profile and never calls the host', async () => {
  const idb = fakeIndexedDB();
  const calls = [];
  const fetch = async (u) => { calls.push(String(u)); throw new TypeError('no host'); };
  const app = core({ url: 'http://localhost:18765/', indexedDB: idb, fetch, state: null });
  assert.equal(app.DESKTOP_HOST, false);
  assert.equal(app.DB_NAME, 'norvane_local_v2_default');
  await app.loadState();
  assert.equal(idb.databases.norvane_local_v2_default.kv.get('state').settings.shopName, 'Quán Nước Ép & Cà Phê');
  app.state.settings.shopName = 'Đổi';
  assert.equal(await app.saveState(), true);
  const reload = core({ url: 'http://localhost:18765/', indexedDB: idb, fetch, state: null });
  await reload.loadState();
  assert.equal(reload.state.settings.shopName, 'Đổi');
  assert.deepEqual(calls, []);

  // Another host name is browser-only even with a profile; that id gets its own database.
  const other = core({ url: 'http://shop.example/?profile=quan-b', indexedDB: idb, fetch, state: null });
  assert.equal(other.DESKTOP_HOST, false);
  await other.loadState();
  assert.ok(idb.databases.norvane_local_v2_quan_b === undefined && idb.databases['norvane_local_v2_quan-b']);

  const broken = core({ indexedDB: fakeIndexedDB({ fail: true }), fetch, state: null });
  broken.console = { error() {}, log() {} };
  await broken.init();
  assert.match(broken.document.body.textContent, /Không thể mở ứng dụng/);
});

test('init: heartbeat first, then theme, search keys and the PIN gate', async () => {
  const locked = { ...plainSeed(), settings: { ...plainSeed().settings, usePin: true, theme: 'pink' } };
  const cases = [
    // [usePin document?, unlock flag, renderLogin defined?, expected]
    [false, null, true, 'shell'],
    [true, null, true, 'login'],
    [true, '1', true, 'shell'],
    [true, 'yes', true, 'login'],
    [true, null, false, 'fatal'],
  ];
  for (const [pin, flag, hasLogin, want] of cases) {
    const host = fakeHost({ stored: JSON.stringify(pin ? locked : plainSeed()) });
    const app = core({ url: DESKTOP, fetch: host.fetch, state: null });
    app.console = { error() {}, log() {} };
    if (flag) app.sessionStorage.setItem('norvane_auth_quan-a', flag);
    if (hasLogin) vm.runInContext('function renderLogin() { document.getElementById("loginRoot").classList.remove("hidden"); }', app);
    vm.runInContext('function globalSearchHandler(e) { globalThis.searched = e.key; }', app);
    await app.init();
    assert.equal(host.requests[0].path, '/api/heartbeat');
    const shown = !app.$('#appRoot') ? 'fatal' : app.$('#appRoot').classList.contains('hidden') ? 'login' : 'shell';
    assert.equal(shown, want, JSON.stringify([pin, flag, hasLogin]));
    if (want === 'fatal') continue;
    if (pin) assert.equal(app.document.documentElement.style.getPropertyValue('--accent'), '#d83b75');
    fire(app.$('#globalSearch'), 'keydown', { key: 'Enter' });
    assert.equal(app.searched, 'Enter');
  }
});

function plainSeed() {
  return plain(core().DEFAULT_STATE);
}

test('commitChange: reports a failed save, retries without applying twice, ignores presses while saving', async () => {
  const host = fakeHost({ stored: JSON.stringify(plainSeed()) });
  const app = core({ url: DESKTOP, fetch: host.fetch, state: null });
  await app.loadState();
  const addSale = () => app.state.sales.push({ id: 'HD1' });

  app.showModal('Phiếu', '<input id="x">');
  host.failWith = 'Ổ đĩa đầy';
  assert.equal(await app.commitChange(addSale), false);
  assert.deepEqual(app.__test.alerts, ['Chưa lưu được dữ liệu: Ổ đĩa đầy']);
  assert.equal(app.state.sales.length, 1, 'the change stays in memory');

  host.down = true;
  assert.equal(await app.commitChange(addSale), false);
  assert.match(app.__test.alerts[1], /^Chưa lưu được dữ liệu: không kết nối được .*Failed to fetch/);
  host.down = false;

  const first = app.commitChange(addSale);
  assert.equal(await app.commitChange(addSale), false, 'a second press during the save is ignored');
  assert.equal(await first, true);
  assert.equal(app.state.sales.length, 1);
  assert.equal(host.document().sales.length, 1);
  assert.equal(app.__test.alerts.length, 2);

  // After success the same dialog's next save is a new change; so is a new dialog.
  assert.equal(await app.commitChange(addSale), true);
  app.showModal('Khác', '');
  assert.equal(await app.commitChange(addSale), true);
  assert.equal(host.document().sales.length, 3);

  // Explicit keys for actions without a dialog.
  app.closeModal();
  host.failWith = 'x';
  assert.equal(await app.commitChange(addSale, 'checkout'), false);
  assert.equal(await app.commitChange(addSale, 'checkout'), true);
  assert.equal(host.document().sales.length, 4);
  // With no dialog and no key every call is its own change.
  assert.equal(await app.commitChange(addSale), true);
  assert.equal(await app.commitChange(addSale), true);
  assert.equal(host.document().sales.length, 6);
});

test('two pages on one profile: the later save is refused and the first page\'s work stays', async () => {
  const host = fakeHost({ stored: JSON.stringify(plainSeed()) });
  const a = core({ url: DESKTOP, fetch: host.fetch, state: null });
  const b = core({ url: DESKTOP, fetch: host.fetch, state: null });
  await a.loadState();
  await b.loadState();
  assert.equal(await a.commitChange(() => a.state.sales.push({ id: 'A' }), 'a'), true);
  assert.equal(await b.commitChange(() => b.state.sales.push({ id: 'B' }), 'b'), false);
  assert.deepEqual(b.__test.alerts, ['Chưa lưu được dữ liệu: Dữ liệu đã được thay đổi ở một cửa sổ khác. Hãy tải lại trang để tiếp tục.']);
  assert.deepEqual(host.document().sales, [{ id: 'A' }]);
  assert.equal(host.puts()[1].headers['If-Match'], '"r1"');
  // Page A keeps saving on top of its own last write.
  assert.equal(await a.commitChange(() => a.state.sales.push({ id: 'A2' }), 'a2'), true);
  assert.equal(host.document().sales.length, 2);
});

test('saveState stamps updatedAt and never throws', async () => {
  const host = fakeHost({ stored: JSON.stringify(plainSeed()) });
  const app = core({ url: DESKTOP, fetch: host.fetch, state: null, now: '2026-07-07T07:07:07.007Z' });
  await app.loadState();
  assert.equal(await app.saveState(), true);
  assert.equal(host.document().meta.updatedAt, '2026-07-07T07:07:07.007Z');
  assert.equal(host.document().meta.version, '2.0.0-desktop');
  host.down = true;
  assert.equal(await app.saveState(), false);
  assert.deepEqual(app.__test.alerts, []);
});

test('navigation: bars, active marks, page sheet and unknown pages', () => {
  const app = core();
  app.bootApp();
  const active = (sel) => app.$$(sel + ' button.active').map((b) => b.textContent);
  assert.deepEqual(app.$$('#desktopNav button').map((b) => b.textContent),
    ['Tổng quan', 'Bán hàng', 'Menu', 'Nguyên liệu', 'Mua hàng', 'Sổ quỹ', 'Kế toán', 'Báo cáo', 'Thuế', 'Cài đặt']);
  assert.deepEqual(app.$$('#mobileBottom button').map((b) => b.querySelector('b').textContent + '|' + b.querySelector('span').textContent),
    ['⌂|Tổng quan', '🧾|Bán hàng', '▥|Báo cáo', '₫|Sổ quỹ', '☰|Thêm']);
  assert.deepEqual(app.$$('#mobileMore button').map((b) => b.textContent),
    ['🍹 Menu', '🥬 Nguyên liệu', '📦 Mua hàng', '📒 Kế toán', '🧮 Thuế', '⚙️ Cài đặt']);
  assert.deepEqual(active('#desktopNav'), ['Tổng quan']);
  assert.equal(app.$('#content h2').textContent, 'Tổng quan', 'a page without its module shows its heading');

  const more = app.$('#mobileMore');
  fire(app.$$('#mobileBottom button')[4], 'click');
  assert.ok(more.classList.contains('open'));
  fire(app.$$('#mobileBottom button')[3], 'click');
  assert.equal(app.currentPage, 'cashbook');
  assert.ok(more.classList.contains('open'), 'the bottom bar leaves the sheet open');
  assert.deepEqual(active('#mobileBottom').map((t) => t.slice(1)), ['Sổ quỹ']);
  fire(app.$$('#mobileMore button')[4], 'click');
  assert.equal(app.currentPage, 'tax');
  assert.equal(more.classList.contains('open'), false, 'the sheet closes after a choice');
  assert.deepEqual(active('#mobileBottom'), []);
  app.toggleMobileMore(true);
  app.toggleMobileMore(true);
  assert.ok(more.classList.contains('open'));
  app.toggleMobileMore(false);
  assert.equal(more.classList.contains('open'), false);

  app.navigate('nowhere');
  assert.equal(app.currentPage, 'nowhere');
  assert.deepEqual(active('#desktopNav'), []);
  assert.equal(app.$('#content h2').textContent, 'Tổng quan');
});

test('renderPage dispatches to page modules and survives a broken one', () => {
  const app = core();
  app.bootApp();
  vm.runInContext(`
    function renderMenu() { return pageHead('Thực đơn', '<b>sub</b>', '<button>x</button>'); }
    function renderPOS() { return '<div id="pos">pos</div>'; }
    function refreshCart() { globalThis.refreshed = (globalThis.refreshed || 0) + 1; }
    function renderReports() { throw new Error('hỏng <x>'); }
    function renderReportChart() { globalThis.charted = true; }`, app);
  app.navigate('menu');
  assert.equal(app.$('#content .page-head h2').textContent, 'Thực đơn');
  assert.equal(app.$('#content .page-head p b').textContent, 'sub');
  assert.equal(app.$('#content .head-actions button').textContent, 'x');
  app.navigate('pos');
  assert.equal(app.refreshed, 1);
  app.navigate('reports');
  assert.equal(app.charted, true);
  assert.match(app.$('#content .notice.danger').textContent, /hỏng <x>/);

  app.document.getElementById('content').remove();
  app.renderPage();
});

test('kpi builds a figure card', () => {
  const app = core();
  const wrap = app.document.createElement('div');
  wrap.innerHTML = app.kpi('Doanh thu', '1.000 đ', 'hôm nay', 'positive') + app.kpi('Lãi', '0 đ');
  const [a, b] = wrap.querySelectorAll('.kpi');
  assert.deepEqual([a.querySelector('.label').textContent, a.querySelector('.value.positive').textContent, a.querySelector('.sub').textContent],
    ['Doanh thu', '1.000 đ', 'hôm nay']);
  assert.equal(b.querySelector('.sub').textContent, '');
  assert.equal(b.querySelector('.value').className.trim(), 'value');
});

test('dialog: one at a time, closed by backdrop and ✕, not by clicks inside', () => {
  const app = core();
  const root = app.$('#modalRoot');
  app.showModal('Một', '<p id="inner">nội dung</p>', '<button class="btn">Lưu</button>');
  assert.equal(app.$('.modal-head h3').textContent, 'Một');
  assert.equal(app.$('.modal-foot button').textContent, 'Lưu');
  fire(app.$('#inner'), 'click');
  fire(app.$('.modal'), 'click');
  assert.ok(app.$('.modal'), 'inside clicks keep it open');
  fire(app.$('.modal-backdrop'), 'click');
  assert.equal(root.innerHTML, '');

  app.showModal('Một', '');
  app.showModal('Hai', '');
  assert.deepEqual(app.$$('.modal h3').map((h) => h.textContent), ['Hai']);
  fire(app.$('.modal-head button'), 'click');
  assert.equal(root.innerHTML, '');

  // A press that starts inside and ends on the backdrop (text selection) does not close.
  app.showModal('Ba', '<p id="inner">x</p>');
  fire(app.$('#inner'), 'mousedown');
  fire(app.$('.modal-backdrop'), 'click');
  assert.ok(app.$('.modal'));
});

test('themes: apply, unknown key shows green, dialog picks and saves', async () => {
  const app = core();
  const css = () => ['--accent', '--accent-2', '--accent-soft'].map((k) => app.document.documentElement.style.getPropertyValue(k));
  assert.deepEqual(Object.keys(app.THEMES), ['green', 'blue', 'purple', 'orange', 'pink', 'teal', 'slate']);
  const cases = [['teal', ['#0b8793', '#169cac', '#e5f7f8']], ['greeen', ['#0f8a6d', '#16a085', '#e8f7f2']],
    ['constructor', ['#0f8a6d', '#16a085', '#e8f7f2']], ['slate', ['#42566f', '#59708d', '#eef2f6']]];
  for (const [k, want] of cases) {
    app.state.settings.theme = k;
    app.applyTheme();
    assert.deepEqual(css(), want, k);
    assert.equal(app.$('meta[name="theme-color"]').getAttribute('content'), want[0]);
  }
  app.bootApp();
  app.state.settings.theme = 'greeen';
  app.openTheme();
  assert.equal(app.$('.modal-head h3').textContent, 'Chọn chủ đề');
  assert.equal(app.$$('.theme-dot').length, 7);
  assert.equal(app.$$('.theme-dot.active').length, 0);
  assert.equal(app.$('.modal-foot .btn.primary').textContent, 'Đóng');
  fire(app.$('.theme-dot[title="purple"]'), 'click');
  assert.equal(app.$('#modalRoot').innerHTML, '', 'closes at once');
  await settle(20);
  assert.equal(app.state.settings.theme, 'purple');
  assert.deepEqual(css(), ['#7c4dff', '#9067ff', '#f0ebff']);
  app.openTheme();
  assert.deepEqual(app.$$('.theme-dot.active').map((d) => d.getAttribute('title')), ['purple']);
});

test('a theme whose save fails changes memory only and is reported', async () => {
  const host = fakeHost({ stored: JSON.stringify(plainSeed()) });
  const app = core({ url: DESKTOP, fetch: host.fetch, state: null });
  await app.loadState();
  app.bootApp();
  host.down = true;
  assert.equal(await app.setTheme('orange'), false);
  assert.equal(app.state.settings.theme, 'orange');
  assert.equal(app.document.documentElement.style.getPropertyValue('--accent'), '#0f8a6d');
  assert.equal(app.__test.alerts.length, 1);
  host.down = false;
  assert.equal(await app.setTheme('blue'), true, 'a later pick is applied, not swallowed as a retry');
  assert.equal(host.document().settings.theme, 'blue');
});

test('desktop shell: one profile button first in the header, heartbeats, profile switch', async () => {
  const app = core({ url: DESKTOP });
  app.bootApp();
  app.bootApp();
  const buttons = app.$$('.top-actions > *');
  assert.equal(app.$$('#profileSwitchBtn').length, 1);
  assert.equal(buttons[0].id, 'profileSwitchBtn');
  assert.equal(buttons[0].textContent, '🏢 Hồ sơ');
  assert.equal(buttons[0].className, 'pill hide-tablet');
  await settle(5);
  assert.equal(app.__test.host.requests.filter((r) => r.path === '/api/heartbeat' && r.method === 'POST').length, 2);
  fire(buttons[0], 'click');
  assert.deepEqual(app.__test.navigations, ['/profiles']);

  const local = core();
  local.bootApp();
  assert.equal(local.$('#profileSwitchBtn'), null);
  local.switchBusinessProfile();
  assert.deepEqual(local.__test.alerts, ['Trong bản Windows, anh/chị có thể tạo và chuyển nhiều hồ sơ doanh nghiệp riêng biệt.']);
  assert.deepEqual(local.__test.navigations, []);
});

test('Ctrl+K and Cmd+K focus the search box in either letter case', () => {
  const app = core();
  const cases = [[{ key: 'k', ctrlKey: true }, true], [{ key: 'K', metaKey: true }, true], [{ key: 'K', ctrlKey: true, shiftKey: true }, true],
    [{ key: 'k' }, false], [{ key: 'j', ctrlKey: true }, false]];
  for (const [ev, focus] of cases) {
    app.document.activeElement = app.document.body;
    const e = { ...ev, defaultPrevented: false };
    const res = {};
    const obj = Object.assign(e, { preventDefault() { res.prevented = true; } });
    app.searchShortcut(obj);
    assert.equal(app.document.activeElement === app.$('#globalSearch'), focus, JSON.stringify(ev));
    assert.equal(!!res.prevented, focus);
  }
});
