'use strict';
// Costing, the cart and its coercions, checkout posting, receipts, printing and
// the header search, on the real scripts in a fake browser.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadApp, fire, settle } = require('./harness');

const DESKTOP = 'http://127.0.0.1:18765/?profile=quan-a';

function openPOS(opts) {
  const app = loadApp(undefined, Object.assign({ now: '2026-03-05T01:07:09.000Z' }, opts));
  app.navigate('pos');
  return app;
}

// Adds a drink through the options dialog, as the cashier does.
function addDrink(app, id, { size = 'M', qty = '1', addons = [], note = '' } = {}) {
  app.openProductOptions(id);
  app.$('#optSize').value = size;
  app.$('#optQty').value = qty;
  app.$('#optNote').value = note;
  for (const box of app.$$('.addon-check')) box.checked = addons.includes(box.value);
  fire(app.$$('.modal-foot button').find((b) => b.textContent === 'Thêm vào giỏ'), 'click');
}

function choosePayment(app, method) {
  for (const r of app.$$('input[name="pay"]')) r.checked = r.value === method;
  fire(app.$$('input[name="pay"]').find((r) => r.value === method), 'change');
}

const text = (app, sel) => app.$(sel).textContent;
const plain = (v) => JSON.parse(JSON.stringify(v));

test('prices and costs of a drink by size and toppings', () => {
  const app = loadApp();
  const latte = app.state.products.find((p) => p.id === 'CF04');
  const cases = [
    // size, toppings, price, cost
    ['S', ['AD2', 'AD4'], 74000, 1547.276],
    ['M', [], 60000, 1814.56],
    ['L', [], 70000, 2177.472],
    ['XL', [], 60000, 1814.56],
    ['M', ['NOPE'], 60000, 1814.56],
  ];
  for (const [size, addons, price, cost] of cases) {
    assert.equal(app.productPrice(latte, size, addons), price, `price ${size} ${addons}`);
    assert.equal(app.productCost(latte, size, addons), cost, `cost ${size} ${addons}`);
  }
  assert.equal(app.productCost(latte), 1814.56);
  assert.equal(app.productCost({ price: 1000, recipe: [['MISSING', 50]] }), 0);
  assert.equal(app.productPrice({ price: 1000 }, 'L'), 1000);
});

test('stock deduction scales recipes by size, not toppings, and has no floor', () => {
  const app = loadApp();
  const before = Object.fromEntries(app.state.ingredients.map((i) => [i.id, i.qty]));
  app.state.ingredients.find((i) => i.id === 'NL13').qty = 10;
  app.deductIngredients([
    { productId: 'CF04', size: 'S', qty: 2, addons: ['AD2', 'AD4'] },
    { productId: 'GONE', size: 'M', qty: 5, addons: ['AD1'] },
    { productId: 'CF01', size: 'M', qty: 1, addons: ['AD3', 'NOPE'] },
  ]);
  const used = (id) => Math.round((before[id] - app.state.ingredients.find((i) => i.id === id).qty) * 1e9) / 1e9;
  assert.equal(used('NL01'), 30.6 + 18); // the latte pair, then the espresso
  assert.equal(used('NL02'), 540);
  assert.equal(used('NL11'), 1.7);
  assert.equal(used('NL14'), 80);
  assert.equal(used('NL12'), 1);
  assert.equal(app.state.ingredients.find((i) => i.id === 'NL13').qty, -5);
});

test('stock value counts negative stock against the total', () => {
  const app = loadApp();
  app.state.ingredients = [{ id: 'A', qty: 100, avgCost: 3 }, { id: 'B', qty: -100, avgCost: 2 }, { id: 'C' }];
  assert.equal(app.ingredientValue(), 100);
});

test('discount and total rule', () => {
  const app = loadApp();
  const lines = [{ qty: 2, unitPrice: 45000, unitCost: 1000 }, { qty: 1, unitPrice: 60000, unitCost: 500 }];
  const cases = [
    // value, kind, discount, total
    ['10', 'pct', 15000, 135000],
    ['200000', 'vnd', 150000, 0],
    ['150', 'pct', 150000, 0],
    ['-10', 'pct', 0, 150000],
    ['-5000', 'vnd', 0, 150000],
    ['', 'vnd', 0, 150000],
    ['abc', 'vnd', 0, 150000],
    ['5000', undefined, 5000, 145000],
  ];
  for (const [value, kind, discount, total] of cases) {
    assert.deepEqual(plain(app.cartTotals(lines, value, kind)), { subtotal: 150000, cogs: 2500, discount, total }, `${value} ${kind}`);
  }
});

test('cart view: empty state, sums, badge and line coercions', () => {
  const app = openPOS();
  assert.equal(text(app, '#cartItems'), 'Chưa có món nào trong giỏ.');
  for (const id of ['#sumSubtotal', '#sumDiscount', '#sumCogs', '#sumTotal']) assert.equal(text(app, id), '0 đ');
  assert.equal(text(app, '#cartCount'), '0');

  addDrink(app, 'CF02', { qty: '2' });
  addDrink(app, 'CF04');
  assert.equal(app.posCart.length, 2);
  app.$('#posDiscount').value = '10';
  app.$('#posDiscountType').value = 'pct';
  fire(app.$('#posDiscountType'), 'change');
  assert.equal(text(app, '#sumSubtotal'), '150.000 đ');
  assert.equal(text(app, '#sumDiscount'), '15.000 đ');
  assert.equal(text(app, '#sumTotal'), '135.000 đ');
  assert.equal(text(app, '#cartCount'), '3');

  const line = app.posCart[0].lineId;
  const qtyCases = [['2.5', 2.5], ['0.5', 1], ['0', 1], ['-3', 1], ['abc', 1], ['', 1], ['4', 4]];
  for (const [typed, want] of qtyCases) {
    app.setQty(line, typed);
    assert.equal(app.posCart[0].qty, want, `qty ${typed}`);
  }
  app.setQty(line, '1');
  app.changeQty(line, -1);
  assert.equal(app.posCart[0].qty, 1);
  fire(app.$$('.qty-ctrl button')[1], 'click');
  assert.equal(app.posCart[0].qty, 2);

  const priceCases = [['', 0], ['-5', 0], ['abc', 0], ['52000', 52000]];
  for (const [typed, want] of priceCases) {
    app.setLinePrice(line, typed);
    assert.equal(app.posCart[0].unitPrice, want, `price ${typed}`);
  }
  assert.equal(app.posCart[0].unitCost, app.productCost(app.state.products[1]));

  app.changeQty('NOPE', 1);
  app.setQty('NOPE', '3');
  app.removeLine(app.posCart[1].lineId);
  assert.equal(app.posCart.length, 1);
  assert.equal(app.$$('.cart-item').length, 1);
});

test('a cart line keeps its price after the menu changes, and equal choices make two lines', () => {
  const app = openPOS();
  addDrink(app, 'CF04', { size: 'S', qty: '2', addons: ['AD4', 'AD2'], note: 'ít ngọt' });
  addDrink(app, 'CF04', { size: 'S', qty: '2', addons: ['AD4', 'AD2'], note: 'ít ngọt' });
  app.state.products.find((p) => p.id === 'CF04').price = 99000;
  const [a, b] = app.posCart;
  assert.notEqual(a.lineId, b.lineId);
  assert.deepEqual(plain(a.addons), ['AD2', 'AD4']);
  assert.equal(a.unitPrice, 74000);
  assert.equal(a.unitCost, 1547.276);
  assert.match(app.$('.cart-note').textContent, /^Đường 50% · Đá 50% · Thêm sữa, Thạch · ít ngọt$/);
  assert.equal(app.$('.cart-top b').textContent, '148.000 đ');
});

test('search filters the cards of the current category; a category click resets the payment fields', () => {
  const app = openPOS();
  app.$('#posSearch').value = 'Trà';
  app.filterPOSProducts();
  const shown = app.$$('.product-card').filter((c) => c.style.display !== 'none').map((c) => c.querySelector('.name').textContent);
  assert.deepEqual(shown, ['Trà chanh']);

  addDrink(app, 'CF01');
  app.$('#posDiscount').value = '5000';
  choosePayment(app, 'Chuyển khoản');
  assert.ok(!app.$('#bankBox').classList.contains('hidden'));
  fire(app.$$('.category-row button').find((b) => b.textContent === 'Nước ép'), 'click');
  assert.equal(app.posCategory, 'Nước ép');
  assert.deepEqual(app.$$('.product-card .name').map((n) => n.textContent), ['Nước cam ép', 'Nước dứa ép', 'Nước dưa hấu', 'Detox xanh']);
  assert.equal(app.$('#posDiscount').value, '0');
  assert.ok(app.$('#bankBox').classList.contains('hidden'));
  assert.equal(app.posCart.length, 1);
  assert.equal(text(app, '#cartCount'), '1');
});

test('bank box shows only for transfers, with the QR or its placeholder', () => {
  const app = openPOS();
  assert.match(text(app, '#bankBox'), /Chưa có ảnh QR[\s\S]*Chưa cài ngân hàng/);
  for (const [method, hidden] of [['Chuyển khoản', false], ['Thẻ', true], ['Chuyển khoản', false], ['Tiền mặt', true], ['Ví', true]]) {
    choosePayment(app, method);
    assert.equal(app.$('#bankBox').classList.contains('hidden'), hidden, method);
  }
  app.state.settings.bank = { bankName: 'VCB', accountNo: '0123', accountName: 'LAN', qr: 'data:image/png;base64,AAA"x' };
  app.renderPage();
  assert.equal(app.$('#bankBox img').getAttribute('src'), 'data:image/png;base64,AAA"x');
  assert.match(text(app, '#bankBox'), /VCB\s*0123\s*LAN/);
});

test('the cart panels open after adding only in a narrow window', () => {
  for (const [width, open] of [[899, true], [900, false], [1400, false]]) {
    const app = openPOS();
    app.innerWidth = width;
    addDrink(app, 'CF01');
    assert.equal(app.$('#posCartPanel').classList.contains('mobile-open'), open, String(width));
    assert.equal(app.$('#posPayPanel').classList.contains('mobile-open'), open, String(width));
  }
  const app = openPOS();
  app.mobileCart(true);
  app.mobileCart(false);
  assert.ok(!app.$('#posCartPanel').classList.contains('mobile-open'));
});

test('invoice numbers carry the UTC moment', () => {
  const app = loadApp();
  const cases = [
    // 08:07:09 and 01:30 in UTC+7; the second is still the previous UTC day
    ['2026-03-05T01:07:09.000Z', () => 0, 'HD26030501070910'],
    ['2026-03-04T18:30:00.000Z', () => 0.99999, 'HD26030418300099'],
    ['2026-12-31T23:59:59.999Z', () => 0.5, 'HD26123123595955'],
  ];
  for (const [iso, rand, want] of cases) assert.equal(app.invoiceNumber(iso, rand), want);
  for (let i = 0; i < 200; i++) assert.match(app.invoiceNumber('2026-01-01T00:00:00.000Z'), /^HD260101000000[1-9]\d$/);
});

test('checkout posts the sale, customer, stock, cashbook and journal, and saves them', async () => {
  const app = openPOS({ url: DESKTOP });
  const host = app.__test.host;
  const stockBefore = plain(app.state.ingredients);
  addDrink(app, 'CF02', { qty: '2' });
  addDrink(app, 'CF04');
  const cost = 2 * app.productCost(app.state.products[1]) + app.productCost(app.state.products[3]);
  app.$('#posDiscount').value = '10';
  app.$('#posDiscountType').value = 'pct';
  app.$('#posChannel').value = 'Mang đi';
  choosePayment(app, 'Chuyển khoản');
  await app.checkout();

  const doc = host.document();
  assert.equal(doc.sales.length, 1);
  const sale = doc.sales[0];
  assert.match(sale.id, /^HD260305010709\d\d$/);
  assert.equal(sale.date, '2026-03-05T01:07:09.000Z');
  assert.deepEqual(
    [sale.customerId, sale.customerName, sale.staff, sale.channel, sale.payment, sale.subtotal, sale.discountAmount, sale.total],
    ['KHLE', 'Khách lẻ', 'Chủ quán', 'Mang đi', 'Chuyển khoản', 150000, 15000, 135000]);
  assert.equal(sale.cogs, cost);
  assert.deepEqual(sale.items.map((i) => [i.productId, i.qty, i.unitPrice]), [['CF02', 2, 45000], ['CF04', 1, 60000]]);
  assert.deepEqual([doc.customers[0].totalSpent, doc.customers[0].points], [135000, 13]);
  assert.equal(doc.ingredients[0].qty, stockBefore[0].qty - 54);
  assert.equal(doc.ingredients[1].qty, stockBefore[1].qty - 200);
  assert.deepEqual(doc.cashbook.map((c) => ({ ...c, id: c.id.slice(0, 2) })), [{
    id: 'PT', date: sale.date, type: 'Thu', category: 'Bán hàng', amount: 135000, method: 'Chuyển khoản',
    ref: sale.id, note: 'Mang đi · Khách lẻ',
  }]);
  assert.equal(doc.journal.length, 1);
  assert.deepEqual({ ...doc.journal[0], id: doc.journal[0].id.slice(0, 2) }, {
    id: 'JV', date: sale.date, desc: 'Bán hàng ' + sale.id, ref: sale.id, lines: [
      { account: '112', debit: 135000, credit: 0 },
      { account: '511', debit: 0, credit: 135000 },
      { account: '632', debit: cost, credit: 0 },
      { account: '152', debit: 0, credit: cost },
    ],
  });

  // Cart emptied, fields kept, receipt open.
  assert.equal(app.posCart.length, 0);
  assert.equal(text(app, '#cartItems'), 'Chưa có món nào trong giỏ.');
  assert.equal(text(app, '#sumTotal'), '0 đ');
  assert.equal(app.$('#posDiscount').value, '10');
  assert.equal(text(app, '.modal-head h3'), 'Hóa đơn ' + sale.id);
  assert.deepEqual(app.$$('.modal-foot button').map((b) => b.textContent), ['Đóng', '🖨 In', 'Bán tiếp']);

  fire(app.$$('.modal-foot button')[0], 'click');
  await app.checkout();
  assert.deepEqual(app.__test.alerts, ['Chưa có món trong giỏ.']);
  assert.equal(host.puts().length, 1);
});

test('checkout: customer fallback, points, card account and a zero total', async () => {
  const cases = [
    // customers, chosen id, payment, discount, customer of the sale, money account
    [[{ id: 'KHLE', name: 'Khách lẻ' }, { id: 'K2', name: 'An', phone: '09', points: 4, totalSpent: 100 }], 'K2', 'Thẻ', '0', 'K2', '111'],
    [[{ id: 'K9', name: 'Bình' }, { id: 'K2', name: 'An' }], 'GONE', 'Ví', '0', 'K9', '113'],
    [[], 'KHLE', 'Tiền mặt', '0', 'KHLE', '111'],
    [[{ id: 'KHLE', name: 'Khách lẻ' }], 'KHLE', 'Tiền mặt', '100', 'KHLE', '111'],
  ];
  for (const [customers, chosen, payment, pct, custId, account] of cases) {
    const app = openPOS();
    app.state.customers = plain(customers);
    app.renderPage();
    addDrink(app, 'CF02');
    app.$('#posCustomer').value = chosen;
    app.$('#posDiscount').value = pct;
    app.$('#posDiscountType').value = 'pct';
    choosePayment(app, payment);
    await app.checkout();
    const sale = app.state.sales[0];
    assert.ok(sale, `posted ${custId}`);
    assert.equal(sale.customerId, custId);
    assert.equal(app.state.journal[0].lines[0].account, account);
    assert.equal(app.state.cashbook[0].method, payment);
    assert.equal(app.state.cashbook[0].amount, sale.total);
    const c = app.state.customers.find((x) => x.id === custId);
    if (customers.length === 0) {
      assert.equal(sale.customerName, 'Khách lẻ');
      assert.equal(app.state.customers.length, 0);
    } else {
      const was = customers.find((x) => x.id === custId);
      assert.equal(c.totalSpent, (was.totalSpent || 0) + sale.total);
      assert.equal(c.points, (was.points || 0) + Math.floor(sale.total / 10000));
    }
    assert.equal(app.state.journal[0].lines.length, 4);
  }
});

test('points are whole 10,000 đ of the total', () => {
  for (const [price, points] of [[9999, 0], [10000, 1], [19999, 1], [20000, 2], [0, 0]]) {
    const app = loadApp();
    app.postSale({ lines: [{ lineId: 'L1', productId: 'X', qty: 1, unitPrice: price, unitCost: 0 }], customerId: 'KHLE', channel: 'Tại quán' });
    assert.equal(app.state.customers[0].points, points, String(price));
  }
});

test('a double press of checkout posts once', async () => {
  const app = openPOS({ url: DESKTOP });
  addDrink(app, 'CF01');
  const first = app.checkout();
  const second = app.checkout();
  await Promise.all([first, second]);
  await app.checkout();
  assert.equal(app.state.sales.length, 1);
  assert.equal(app.state.journal.length, 1);
  assert.equal(app.__test.host.document().sales.length, 1);
  assert.deepEqual(app.__test.alerts, ['Chưa có món trong giỏ.']);
});

test('a failed save is reported; the next press saves the same sale once and finishes', async () => {
  const app = openPOS({ url: DESKTOP });
  const host = app.__test.host;
  addDrink(app, 'CF01', { qty: '2' });
  host.failWith = 'Ổ đĩa đầy';
  await app.checkout();
  assert.deepEqual(app.__test.alerts, ['Chưa lưu được dữ liệu: Ổ đĩa đầy']);
  assert.equal(app.state.sales.length, 1);
  assert.equal(app.posCart.length, 1);
  assert.equal(text(app, '#modalRoot'), '');

  // Another change saved meanwhile writes the sale too; the press must still not post it again.
  assert.equal(await app.setTheme('blue'), true);
  assert.equal(host.document().sales.length, 1);
  // A drink added meanwhile is not part of the posted sale and stays for the next one.
  addDrink(app, 'CF02');
  await app.checkout();
  const doc = host.document();
  assert.equal(doc.sales.length, 1);
  assert.equal(doc.journal.length, 1);
  assert.equal(doc.cashbook.length, 1);
  assert.equal(doc.sales[0].total, 70000);
  assert.equal(doc.customers[0].points, 7);
  assert.deepEqual(plain(app.posCart.map((l) => l.productId)), ['CF02']);
  assert.equal(text(app, '.modal-head h3'), 'Hóa đơn ' + doc.sales[0].id);

  await app.checkout();
  assert.equal(host.document().sales.length, 2);
  assert.equal(host.document().sales[1].total, 45000);
});

test('receipt content', () => {
  const app = loadApp();
  app.state.settings.address = '';
  app.state.settings.phone = '0905';
  const sale = {
    id: 'HD26030501070910', date: '2026-03-05T01:07:09.000Z', customerName: 'An', staff: 'Lan', channel: 'Mang đi',
    payment: 'Thẻ', subtotal: 234000, discountAmount: 0, total: 234000, cogs: 0,
    items: [{ name: 'Latte', size: 'L', qty: 2, unitPrice: 52000 }, { name: 'Trà', size: 'S', qty: 2.5, unitPrice: 52000 }],
  };
  app.showInvoice(sale);
  const body = app.$('#invoicePrint');
  assert.match(body.textContent, /Quán Nước Ép & Cà Phê\s+0905\s+HÓA ĐƠN BÁN HÀNG\s+HD26030501070910 · /);
  const rows = body.querySelectorAll('tbody tr').map((r) => r.querySelectorAll('td').map((c) => c.textContent));
  assert.deepEqual(rows, [['Latte L', '2', '52.000 đ', '104.000 đ'], ['Trà S', '2.5', '52.000 đ', '130.000 đ']]);
  assert.match(body.textContent, /Khách: An[\s\S]*Nhân viên: Lan · Mang đi/);
  assert.match(body.textContent, /Giảm giá\s*0 đ\s*Thanh toán\s*234.000 đ\s*Phương thức: Thẻ\s*Cảm ơn và hẹn gặp lại!/);
});

test('printing writes a page whose rules carry the chosen format', () => {
  const cases = [
    // invoiceFormat, @page size, margin, font, width
    ['K80', '80mm auto', '4mm', '12px', '76mm'],
    ['', '80mm auto', '4mm', '12px', '76mm'],
    ['K58', '58mm auto', '4mm', '10px', '54mm'],
    ['A4', 'A4', '10mm', '12px', '100%'],
    ['A5', 'A5', '10mm', '12px', '100%'],
    ['K100', '80mm auto', '4mm', '12px', '100%'],
    ['Letter', '80mm auto', '10mm', '12px', '100%'],
  ];
  for (const [fmt, size, margin, font, width] of cases) {
    const app = loadApp();
    app.state.settings.invoiceFormat = fmt;
    app.state.sales.push({ id: 'HD1', date: '2026-03-05T01:07:09.000Z', items: [], total: 0 });
    app.printInvoice('HD1');
    const [w] = app.__test.opened;
    assert.deepEqual(plain(w.args), ['', '_blank']);
    const html = w.document.html;
    assert.ok(html.includes(`@page { size: ${size}; margin: ${margin}; }`), fmt);
    assert.ok(html.includes(`font-size: ${font}; max-width: ${width};`), fmt);
    assert.match(html, /<meta charset="utf-8">[\s\S]*id="invoicePrint"[\s\S]*window\.print\(\)/);
  }
  const app = loadApp();
  app.printInvoice('NOPE');
  assert.equal(app.__test.opened.length, 0);
});

test('header search: Enter jumps to a product, then a sale, else tells the cashier', async () => {
  const app = loadApp(undefined, { now: '2026-03-05T01:07:09.000Z' });
  app.state.products.push({ id: 'OLD1', name: 'Bạc xỉu cũ', category: 'Cà phê', price: 1, active: false, recipe: [] });
  app.state.sales.push({ id: 'HD26030401000011', date: '2026-03-04T01:00:00.000Z', items: [] },
    { id: 'HD26030402000022', date: '2026-03-04T02:00:00.000Z', items: [] });
  const box = app.$('#globalSearch');
  const cases = [
    // typed, page after, dialog title, alerts
    ['latte', 'pos', 'Thêm Latte'],
    ['  cf0 ', 'pos', 'Thêm Espresso'],
    ['BẠC XỈU', 'pos', 'Thêm Bạc xỉu cũ'],
    ['hd260304', 'dashboard', 'Hóa đơn HD26030401000011'],
    ['ca phe sua da', 'dashboard', '', 'Chưa tìm thấy kết quả phù hợp.'],
    ['cà phê sữa đá', 'pos', 'Thêm Cà phê sữa đá'],
    ['   ', 'dashboard', ''],
  ];
  for (const [typed, page, title, alert] of cases) {
    app.currentPage = 'dashboard';
    app.closeModal();
    app.__test.alerts.length = 0;
    box.value = typed;
    fire(box, 'keydown', { key: 'a' });
    app.globalSearchHandler({ key: 'Enter', target: box });
    await settle(130);
    assert.equal(app.currentPage, page, typed);
    assert.equal(app.$('.modal-head h3') ? text(app, '.modal-head h3') : '', title, typed);
    assert.deepEqual(plain(app.__test.alerts), alert ? [alert] : [], typed);
    assert.equal(box.value, typed);
  }
});

test('values with quotes, backslashes, markup and line breaks neither break the page nor run', () => {
  const nasty = `x'"<img src=x onerror=alert(1)>\\\n)`;
  const app = openPOS();
  app.state.products.unshift({ id: nasty, name: nasty, category: nasty, emoji: nasty, price: 10000, active: true, recipe: [] });
  app.state.customers.push({ id: nasty, name: nasty, phone: nasty });
  app.state.users[0].name = nasty;
  app.posCategory = nasty;
  app.renderPage();
  assert.equal(app.$$('img').length, 0);
  assert.equal(app.$$('.category-row button.active')[0].textContent, nasty);
  fire(app.$('.product-card'), 'click');
  assert.equal(text(app, '.modal-head h3'), 'Thêm ' + nasty);
  app.$('#optNote').value = nasty;
  fire(app.$$('.modal-foot button')[1], 'click');
  assert.equal(app.posCart[0].productId, nasty);
  assert.equal(app.$$('.cart-item img').length, 0);
  assert.ok(text(app, '.cart-note').endsWith(nasty));
  app.posCart[0].lineId = nasty;
  app.refreshCart();
  fire(app.$$('.qty-ctrl button')[1], 'click');
  assert.equal(app.posCart[0].qty, 2);
  assert.equal(app.$('#posStaff').value, nasty);
  assert.equal(app.$$('#posCustomer option')[1].value, nasty);

  app.state.sales.push({ id: nasty, date: '2026-03-05T01:07:09.000Z', customerName: nasty, staff: nasty, channel: nasty, payment: nasty, items: [{ name: nasty, size: nasty, qty: 1, unitPrice: 1 }] });
  app.showInvoice(app.state.sales[0]);
  assert.equal(app.$$('#modalRoot img').length, 0);
  fire(app.$$('.modal-foot button').find((b) => b.textContent === '🖨 In'), 'click');
  assert.equal(app.__test.opened.length, 1);
  assert.ok(!app.__test.opened[0].document.html.includes('<img'));
  assert.deepEqual(app.__test.alerts, []);
});
