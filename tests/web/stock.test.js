'use strict';
// Menu and recipes, ingredient stock, goods receipts and expenses, on the real
// scripts in a fake browser: dialogs are filled and saved as the owner does.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadApp, fire } = require('./harness');

const DESKTOP = 'http://127.0.0.1:18765/?profile=quan-a';
const plain = (v) => JSON.parse(JSON.stringify(v));

function open(opts) {
  return loadApp(undefined, Object.assign({ now: '2026-03-05T01:07:09.000Z' }, opts));
}

function fill(app, fields) {
  for (const [id, v] of Object.entries(fields)) {
    const el = app.$('#' + id);
    assert.ok(el, 'field ' + id);
    el.value = v;
  }
}

const ing = (app, id) => app.state.ingredients.find((i) => i.id === id);
const modalTitle = (app) => (app.$('.modal-head h3') ? app.$('.modal-head h3').textContent : null);
const footButton = (app, label) => app.$$('.modal-foot button').find((b) => b.textContent === label);

async function receive(app, fields) {
  app.newPurchase();
  fill(app, fields);
  return app.savePurchase();
}

test('goods receipt: moving average with the floor, stock and total', async () => {
  const cases = [
    // stock before, avg before, qty, unit cost -> avg after, stock after, total
    [4000, 0.42, 1000, 0.5, 0.436, 5000, 500],
    [500, 1800, 100, 2000, 1100000 / 600, 600, 200000],
    [0, 0.42, 10, 0.5, 0.5, 10, 5],
    [-10, 2, 10, 3, (-20 + 30) / 0.0001, 0, 30],
    [100, 2, 100, 0, 1, 200, 0],
  ];
  for (const [q0, c0, qty, cost, avg, q1, total] of cases) {
    const app = open();
    Object.assign(ing(app, 'NL01'), { qty: q0, avgCost: c0 });
    assert.equal(await receive(app, { npIng: 'NL01', npQty: String(qty), npCost: String(cost) }), true);
    assert.ok(Math.abs(ing(app, 'NL01').avgCost - avg) < 1e-9, `avg ${q0}@${c0} + ${qty}@${cost}: ${ing(app, 'NL01').avgCost}`);
    assert.equal(ing(app, 'NL01').qty, q1);
    assert.equal(app.state.purchases.at(-1).total, total);
    assert.equal(modalTitle(app), null, 'dialog closed');
  }
  assert.equal(open().movingAverage(500, 1800, 100, 2000), 1833.3333333333333);
});

test('goods receipt postings: paid vs on credit', async () => {
  const cases = [
    ['Tiền mặt', '111'],
    ['Chuyển khoản', '112'],
    ['Công nợ', '331'],
  ];
  for (const [payment, account] of cases) {
    const app = open();
    assert.equal(await receive(app, { npIng: 'NL11', npQty: '100', npCost: '2000', npPay: payment, npDate: '2026-02-12' }), true);
    const p = app.state.purchases[0];
    assert.deepEqual(Object.keys(p), ['id', 'date', 'supplierId', 'supplierName', 'ingredientId', 'ingredientName', 'qty', 'unitCost', 'total', 'payment']);
    assert.match(p.id, /^PN[0-9A-Z]{12}$/);
    assert.deepEqual(plain({ ...p, id: 0 }), {
      id: 0, date: '2026-02-12T10:00:00', supplierId: 'NCC1', supplierName: 'Nhà cung cấp tổng hợp',
      ingredientId: 'NL11', ingredientName: 'Ly 500ml + nắp', qty: 100, unitCost: 2000, total: 200000, payment,
    });
    const credit = payment === 'Công nợ';
    assert.equal(app.state.suppliers[0].debt, credit ? 200000 : 0, payment);
    if (credit) assert.equal(app.state.cashbook.length, 0);
    else {
      assert.deepEqual(plain({ ...app.state.cashbook[0], id: app.state.cashbook[0].id.slice(0, 2) }), {
        id: 'PC', date: '2026-02-12T10:00:00', type: 'Chi', category: 'Mua nguyên liệu', amount: 200000,
        method: payment, ref: p.id, note: 'Ly 500ml + nắp',
      });
    }
    assert.equal(app.state.journal.length, 1);
    const j = app.state.journal[0];
    assert.deepEqual(plain([j.date, j.desc, j.ref, j.lines]), ['2026-02-12T10:00:00', 'Nhập nguyên liệu ' + p.id, p.id, [
      { account: '152', debit: 200000, credit: 0 },
      { account, debit: 0, credit: 200000 },
    ]]);
  }
});

test('expense: record, cashbook payment and journal by payment method', async () => {
  for (const [payment, account] of [['Tiền mặt', '111'], ['Chuyển khoản', '112'], ['Ví', '113']]) {
    const app = open();
    app.newExpense();
    assert.equal(app.$('#exDate').value, '2026-03-05');
    fill(app, { exCat: 'Điện nước', exAmount: '1500000', exPay: payment, exNote: ' tiền điện ' });
    assert.equal(await app.saveExpense(), true);
    const e = app.state.expenses[0];
    assert.match(e.id, /^CP[0-9A-Z]{12}$/);
    assert.deepEqual(plain({ ...e, id: 0 }), { id: 0, date: '2026-03-05T10:00:00', category: 'Điện nước', amount: 1500000, payment, note: ' tiền điện ' });
    const c = app.state.cashbook[0];
    assert.deepEqual(plain([c.type, c.category, c.amount, c.method, c.ref, c.note]), ['Chi', 'Điện nước', 1500000, payment, e.id, ' tiền điện ']);
    assert.deepEqual(plain(app.state.journal.map((x) => [x.desc, x.ref, x.lines])), [['Chi phí Điện nước', e.id, [
      { account: '642', debit: 1500000, credit: 0 },
      { account, debit: 0, credit: 1500000 },
    ]]]);
  }
  // the dashboard's button opens the same dialog
  const app = open();
  app.quickExpense();
  assert.equal(modalTitle(app), 'Ghi chi phí');
  assert.deepEqual(app.$$('#exCat option').map((o) => o.value),
    ['Thuê mặt bằng', 'Lương nhân viên', 'Điện nước', 'Phí app giao đồ ăn', 'Marketing', 'Sửa chữa', 'Vận chuyển', 'Khác']);
});

test('rejected inputs alert once and leave the document unchanged', async () => {
  const cases = [
    ['receipt qty 0', (a) => { a.newPurchase(); fill(a, { npQty: '0', npCost: '5' }); return a.savePurchase(); }, 'Số lượng/đơn giá chưa hợp lệ.'],
    ['receipt qty negative', (a) => { a.newPurchase(); fill(a, { npQty: '-2', npCost: '5' }); return a.savePurchase(); }, 'Số lượng/đơn giá chưa hợp lệ.'],
    ['receipt qty empty', (a) => { a.newPurchase(); fill(a, { npQty: '', npCost: '5' }); return a.savePurchase(); }, 'Số lượng/đơn giá chưa hợp lệ.'],
    ['receipt cost negative', (a) => { a.newPurchase(); fill(a, { npQty: '3', npCost: '-0.01' }); return a.savePurchase(); }, 'Số lượng/đơn giá chưa hợp lệ.'],
    ['expense 0', (a) => { a.newExpense(); fill(a, { exAmount: '0' }); return a.saveExpense(); }, 'Số tiền phải lớn hơn 0.'],
    ['expense negative', (a) => { a.newExpense(); fill(a, { exAmount: '-100' }); return a.saveExpense(); }, 'Số tiền phải lớn hơn 0.'],
    ['expense not a number', (a) => { a.newExpense(); fill(a, { exAmount: 'abc' }); return a.saveExpense(); }, 'Số tiền phải lớn hơn 0.'],
    ['product without name', (a) => { a.editProduct(); fill(a, { epName: '   ' }); return a.saveProduct(''); }, 'Cần mã và tên món.'],
    ['product without code', (a) => { a.editProduct(); fill(a, { epId: ' ', epName: 'Trà đào' }); return a.saveProduct(''); }, 'Cần mã và tên món.'],
    ['product code taken', (a) => { a.editProduct(); fill(a, { epId: ' CF01 ', epName: 'Trà đào' }); return a.saveProduct(''); }, 'Mã này đã được dùng, hãy chọn mã khác.'],
    ['ingredient code taken', (a) => { a.editIngredient(); fill(a, { eiId: 'NL03' }); return a.saveIngredient(''); }, 'Mã này đã được dùng, hãy chọn mã khác.'],
    // only a restored backup can lack suppliers; the save still guards against it
    ['receipt without supplier', (a) => a.savePurchase(), 'Chưa có nhà cung cấp nào để chọn nên chưa thể nhập kho.', (a) => { a.newPurchase(); a.state.suppliers.length = 0; }],
  ];
  for (const [name, run, message, prep] of cases) {
    const app = open({ url: DESKTOP });
    if (prep) prep(app);
    const before = JSON.stringify(app.state);
    assert.equal(await run(app), false, name);
    assert.deepEqual(app.__test.alerts, [message], name);
    assert.equal(JSON.stringify(app.state), before, name);
    assert.equal(app.__test.host.puts().length, 0, name + ': nothing saved');
    assert.notEqual(modalTitle(app), null, name + ': dialog stays open');
  }
});

test('receipt dialog without a supplier or an ingredient explains and offers no save', () => {
  for (const [list, message] of [['suppliers', 'Chưa có nhà cung cấp nào để chọn nên chưa thể nhập kho.'],
    ['ingredients', 'Chưa có nguyên liệu nào để nhập kho, hãy thêm nguyên liệu trước.']]) {
    const app = open({ state: { ...plain(loadApp(['core.js']).DEFAULT_STATE), [list]: [] } });
    app.newPurchase();
    assert.equal(app.$('.modal-body').textContent, message);
    assert.equal(footButton(app, 'Nhập kho'), undefined);
  }
});

test('a failed save is reported; pressing again only retries it', async () => {
  const flows = [
    ['receipt', (a) => { a.newPurchase(); fill(a, { npIng: 'NL02', npQty: '1000', npCost: '0.04' }); }, (a) => a.savePurchase(),
      (s) => [s.purchases.length, s.cashbook.length, s.journal.length, s.ingredients[1].qty], [1, 1, 1, 13000]],
    ['expense', (a) => { a.newExpense(); fill(a, { exAmount: '50000' }); }, (a) => a.saveExpense(),
      (s) => [s.expenses.length, s.cashbook.length, s.journal.length], [1, 1, 1]],
    ['new product', (a) => { a.editProduct(); fill(a, { epId: 'TD01', epName: 'Trà đào' }); }, (a) => a.saveProduct(''),
      (s) => s.products.filter((p) => p.id === 'TD01').length, 1],
    ['new ingredient', (a) => { a.editIngredient(); fill(a, { eiId: 'NL15', eiName: 'Đào' }); }, (a) => a.saveIngredient(''),
      (s) => s.ingredients.filter((i) => i.id === 'NL15').length, 1],
  ];
  for (const [name, openDialog, save, count, want] of flows) {
    const app = open({ url: DESKTOP });
    const host = app.__test.host;
    openDialog(app);
    host.failWith = 'Ổ đĩa đầy';
    assert.equal(await save(app), false, name);
    assert.deepEqual(app.__test.alerts, ['Chưa lưu được dữ liệu: Ổ đĩa đầy'], name);
    assert.notEqual(modalTitle(app), null, name + ': dialog stays open');
    assert.deepEqual(count(app.state), want, name + ': applied once in memory');
    assert.equal(await save(app), true, name + ': retry');
    assert.deepEqual(count(app.state), want, name + ': still once');
    assert.deepEqual(count(host.document()), want, name + ': saved once');
    assert.equal(modalTitle(app), null);
  }
});

test('a second press while saving is ignored', async () => {
  const app = open({ url: DESKTOP });
  app.newPurchase();
  fill(app, { npQty: '10', npCost: '1', npPay: 'Công nợ' });
  const [a, b] = await Promise.all([app.savePurchase(), app.savePurchase()]);
  assert.deepEqual([a, b], [true, false]);
  assert.equal(app.state.purchases.length, 1);
  assert.equal(app.state.suppliers[0].debt, 10);
});

test('product dialog: template, field rules, editing in place', async () => {
  const app = open();
  app.editProduct();
  assert.equal(modalTitle(app), 'Thêm món');
  const val = (id) => app.$('#' + id).value;
  assert.match(val('epId'), /^SP[0-9A-Z]{12}$/);
  assert.deepEqual(['epName', 'epCat', 'epEmoji', 'epPrice', 'epL', 'epS', 'epActive'].map(val), ['', 'Cà phê', '🥤', '0', '8000', '-5000', '1']);
  assert.equal(app.$('#epId').hasAttribute('readonly'), false);
  fill(app, { epId: '  TD01 ', epName: ' Trà đào ', epCat: ' Trà ', epEmoji: '', epPrice: 'abc', epL: '', epS: '-3000', epActive: '0' });
  assert.equal(await app.saveProduct(''), true);
  assert.deepEqual(plain(app.state.products.at(-1)), {
    id: 'TD01', name: 'Trà đào', category: 'Trà', emoji: '🥤', price: 0, active: false, sizes: { S: -3000, M: 0, L: 0 }, recipe: [],
  });

  app.editProduct('CF03');
  assert.equal(modalTitle(app), 'Sửa món');
  assert.equal(app.$('#epId').hasAttribute('readonly'), true);
  fill(app, { epName: 'Bạc xỉu', epPrice: '39000' });
  const recipe = plain(app.state.products[2].recipe);
  assert.equal(await app.saveProduct('CF03'), true);
  assert.equal(app.state.products.length, 13);
  assert.deepEqual(plain(app.state.products[2]), {
    id: 'CF03', name: 'Bạc xỉu', category: 'Cà phê', emoji: '🧋', price: 39000, active: true, sizes: { S: -5000, M: 0, L: 7000 }, recipe,
  });
});

test('recipe: order of the ingredient list, non-positive and empty removed, missing pairs dropped', async () => {
  const app = open();
  const p = app.state.products.find((x) => x.id === 'CF03');
  p.recipe = [['NL11', 1], ['GONE', 5], ['NL01', 20], ['NL03', 35]];
  app.editRecipe('CF03');
  assert.equal(modalTitle(app), 'Công thức · Cà phê sữa đá');
  const inputs = app.$$('.recipe-input');
  assert.deepEqual(inputs.map((i) => i.getAttribute('data-id')), plain(app.state.ingredients.map((i) => i.id)));
  const byId = (id) => inputs.find((i) => i.getAttribute('data-id') === id);
  assert.deepEqual(['NL01', 'NL03', 'NL11', 'NL02'].map((id) => byId(id).value), ['20', '35', '1', '0']);
  // the cost per unit reads in whole đồng: 0.42 đ/g shows 0 đ
  assert.match(app.$('.modal-body').textContent, /Hạt cà phêg · 0 đ\/g/);
  fill(app, {});
  byId('NL03').value = '';
  byId('NL11').value = '-5';
  byId('NL14').value = '12.5';
  byId('NL09').value = 'x';
  byId('NL02').value = '0.01';
  assert.equal(await app.saveRecipe('CF03'), true);
  assert.deepEqual(plain(p.recipe), [['NL01', 20], ['NL02', 0.01], ['NL14', 12.5]]);
  assert.deepEqual(plain(app.buildRecipe([['A', ' 3 '], ['B', '0'], ['C', null], ['D', '1e2']])), [['A', 3], ['D', 100]]);
});

test('menu cards: cost of the plain drink and margin rounded half up', () => {
  const cases = [
    // price, cost, margin
    [45000, 1810.195, 96],
    [0, 500, 0],
    [1000, 0, 100],
    [200, 101, 50], // 49.5 -> 50
    [200, 99, 51], // 50.5 -> 51
    [1000, 1500, -50],
    [200, 201, 0], // -0.5 -> 0
  ];
  const app = open();
  for (const [price, cost, margin] of cases) assert.equal(app.productMargin(price, cost), margin, `${price} ${cost}`);

  app.state.products = [app.state.products[2], { id: 'TD01', name: 'Trà đào', category: 'Trà', emoji: '', price: 30000, active: false, sizes: {}, recipe: [] }];
  app.navigate('menu');
  const cards = app.$$('.item-card').map((c) => c.textContent);
  assert.equal(cards.length, 2);
  assert.match(cards[0], /^🧋Cà phê sữa đáCà phê · CF0345\.000 đCost M: 1\.810 đBiên gộp: 96%SửaCông thức$/);
  assert.match(cards[1], /^🥤Trà đào.*Cost M: 0 đ.*Biên gộp: 100%/);
});

test('hostile codes and names are shown as text and reach the handlers intact', () => {
  const app = open();
  const id = `X'"<b>\\\n</script>`;
  app.state.products.push({ id, name: '<img src=x onerror=alert(1)>', category: '&', emoji: '"', price: 1, active: true, sizes: {}, recipe: [] });
  app.state.ingredients.push({ id, name: '<i>Đào</i>', unit: "'", qty: 1, avgCost: 1, min: 0, group: 'x' });
  app.navigate('menu');
  const card = app.$$('.item-card').at(-1);
  assert.equal(card.querySelector('img'), null);
  fire(card.querySelectorAll('button')[0], 'click');
  assert.equal(app.$('#epId').value, id);
  fire(app.$$('.item-card').at(-1).querySelectorAll('button')[1], 'click');
  assert.equal(app.$('.modal-head h3').textContent, 'Công thức · <img src=x onerror=alert(1)>');
  assert.equal(app.$$('.recipe-input').at(-1).getAttribute('data-id'), id);
  app.closeModal();
  app.navigate('inventory');
  assert.equal(app.$('#content i'), null);
  fire(app.$$('#content tbody tr').at(-1).querySelector('button'), 'click');
  assert.equal(app.$('#eiId').value, id);
  assert.deepEqual(app.__test.alerts, []);
});

test('ingredient page: figures, low stock and narrow-layout labels', () => {
  const app = open();
  Object.assign(ing(app, 'NL02'), { qty: 3000 }); // equal to its minimum: low
  Object.assign(ing(app, 'NL03'), { qty: -100, avgCost: 2 });
  app.state.ingredients.push({ id: 'NL15', name: 'Túi', unit: 'cái', qty: 40, avgCost: 0, min: 0, group: 'bao bì' });
  app.navigate('inventory');
  const kpis = app.$$('.kpi').map((k) => [k.querySelector('.label').textContent, k.querySelector('.value').textContent, k.querySelector('.sub').textContent]);
  assert.deepEqual(kpis, [
    ['Giá trị tồn nguyên liệu', app.money(app.ingredientValue()), '15 mặt hàng'],
    ['Dưới mức tối thiểu', '2', 'Cần bổ sung'],
    ['Bao bì tồn', '850', 'bộ/đơn vị'],
    ['Cập nhật giá vốn', 'Bình quân', 'Sau mỗi lần nhập'],
  ]);
  const rows = app.$$('#content tbody tr');
  assert.equal(rows.length, 15);
  const cells = (r) => r.querySelectorAll('td').map((td) => [td.getAttribute('data-label'), td.textContent]);
  assert.deepEqual(cells(rows[0]), [['Mã', 'NL01'], ['Nguyên liệu', 'Hạt cà phê'], ['Nhóm', 'Cà phê'], ['Tồn', '4.000'], ['ĐVT', 'g'],
    ['Giá vốn', '0 đ'], ['Giá trị', '1.680 đ'], ['Tồn min', '1.000'], ['', 'Sửa']]);
  assert.deepEqual(cells(rows[2]).slice(3, 7), [['Tồn', '-100'], ['ĐVT', 'ml'], ['Giá vốn', '2 đ'], ['Giá trị', '-200 đ']]);
  assert.deepEqual(rows.map((r) => !!r.querySelector('.stock-low')).slice(0, 4), [false, true, true, false]);

  app.state.ingredients = [];
  app.renderPage();
  assert.equal(app.$$('#content tbody tr').length, 0);
});

test('ingredient dialog: template, nothing refused, only the ingredient changes', async () => {
  const app = open();
  app.editIngredient();
  assert.equal(modalTitle(app), 'Thêm nguyên liệu');
  const val = (id) => app.$('#' + id).value;
  assert.match(val('eiId'), /^NL[0-9A-Z]{12}$/);
  assert.deepEqual(['eiName', 'eiGroup', 'eiUnit', 'eiQty', 'eiCost', 'eiMin'].map(val), ['', 'Khác', 'g', '0', '0', '0']);
  fill(app, { eiId: '', eiName: '', eiQty: '-3', eiCost: 'x', eiMin: '' });
  assert.equal(await app.saveIngredient(''), true);
  assert.deepEqual(plain(app.state.ingredients.at(-1)), { id: '', name: '', group: 'Khác', unit: 'g', qty: -3, avgCost: 0, min: 0 });

  app.editIngredient('NL01');
  assert.equal(modalTitle(app), 'Sửa nguyên liệu');
  assert.equal(app.$('#eiId').hasAttribute('readonly'), true);
  fill(app, { eiQty: '3500', eiGroup: ' Cà phê hạt ' });
  assert.equal(await app.saveIngredient('NL01'), true);
  assert.deepEqual(plain(app.state.ingredients[0]), { id: 'NL01', name: 'Hạt cà phê', group: 'Cà phê hạt', unit: 'g', qty: 3500, avgCost: 0.42, min: 1000 });
  assert.deepEqual([app.state.purchases.length, app.state.cashbook.length, app.state.journal.length], [0, 0, 0]);
});

test('purchases page: month figures, debt, the last 100 newest first', () => {
  const app = open();
  const s = app.state;
  for (let i = 1; i <= 101; i++) {
    s.purchases.push({ id: 'P' + i, date: i === 101 ? '2026-02-10T10:00:00' : '2026-03-02T10:00:00', supplierName: 'N', ingredientName: 'I' + i, qty: 1, unitCost: 10, total: 10, payment: 'Tiền mặt' });
  }
  s.expenses.push({ id: 'E1', date: '2026-03-01T10:00:00', category: 'Marketing', amount: 700, payment: 'Ví', note: 'tờ rơi' });
  s.expenses.push({ id: 'E2', date: '2026-04-01T10:00:00', category: 'Khác', amount: 5, payment: 'Ví', note: '' });
  s.suppliers.push({ id: 'NCC2', name: 'B', phone: '' });
  s.suppliers[0].debt = 1234;
  app.navigate('purchases');
  const kpis = app.$$('.kpi').map((k) => [k.querySelector('.value').textContent, k.querySelector('.sub').textContent]);
  assert.deepEqual(kpis, [['1.000 đ', '100 phiếu'], ['700 đ', 'Vận hành'], ['1.234 đ', 'Chưa thanh toán']]);
  const [buys, spends] = app.$$('#content tbody').map((b) => b.querySelectorAll('tr'));
  assert.equal(buys.length, 100);
  assert.match(buys[0].textContent, /^2026-02-10NI101/);
  assert.equal(buys[99].querySelectorAll('td')[2].textContent, 'I2');
  assert.deepEqual(buys[0].querySelectorAll('td').map((td) => td.getAttribute('data-label')), ['Ngày', 'NCC', 'Nguyên liệu', 'SL', 'Đơn giá', 'Tổng', 'Thanh toán']);
  assert.deepEqual(spends.map((r) => r.querySelectorAll('td').map((td) => td.textContent)), [['2026-04-01', 'Khác', '', '5 đ'], ['2026-03-01', 'Marketing', 'tờ rơi', '700 đ']]);

  const empty = open();
  empty.navigate('purchases');
  assert.deepEqual(empty.$$('#content tbody td').map((td) => [td.getAttribute('colspan'), td.textContent]), [['7', 'Chưa có phiếu nhập.'], ['4', 'Chưa có chi phí.']]);
});
