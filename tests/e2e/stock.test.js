// The owner's back office in Chromium against the real host: a new drink and
// its recipe, a sale of it, a stock correction, goods receipts in cash and on
// credit and an expense paid by wallet, checked in the stored state file.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { openApp, hostAndBrowser, stateFile, dialogs } = require('./app.js');

let host, browser;
hostAndBrowser((h, b) => { host = h; browser = b; });

async function go(page, id) {
  await page.evaluate((p) => navigate(p), id);
  await page.waitForFunction((p) => currentPage === p && document.querySelector('#content .page-head'), id);
}

// Presses a dialog's save button twice in a row, the second press while the
// first save is under way, and waits until the dialog has closed.
async function saveTwice(page, label) {
  await page.evaluate((l) => {
    const b = [...document.querySelectorAll('.modal-foot button')].find((x) => x.textContent === l);
    b.click();
    b.click();
  }, label);
  await page.waitForSelector('.modal', { state: 'detached' });
}

const near = (a, b) => Math.abs(a - b) < 1e-9;

test('a new drink with its recipe, sold, restocked and paid for, lands in the stored document once', async () => {
  const { page, profile } = await openApp(browser, host, { name: 'Quán Kho', width: 1400, height: 900 });
  const alerts = dialogs(page);
  const stored = () => stateFile(host, profile.id).doc;

  await go(page, 'menu');
  await page.click('.head-actions button:has-text("+ Thêm món")');
  await page.fill('#epId', ' TD01 ');
  await page.fill('#epName', 'Trà đào');
  await page.fill('#epCat', 'Trà');
  await page.fill('#epPrice', '40000');
  await saveTwice(page, 'Lưu');

  const card = page.locator('.item-card', { hasText: 'TD01' });
  await card.locator('button', { hasText: 'Công thức' }).click();
  await page.fill('.recipe-input[data-id="NL01"]', '20');
  await page.fill('.recipe-input[data-id="NL11"]', '1');
  await saveTwice(page, 'Lưu công thức');
  // 20 g at 0.42 + one cup at 1,800 = 1,808.4 đ; margin (40,000 − 1,808.4) / 40,000 = 95.5 % → 95 %
  assert.match(await card.textContent(), /Cost M: 1\.808 đ.*Biên gộp: 95%/);

  await card.locator('button', { hasText: 'Sửa' }).click();
  assert.equal(await page.locator('#epId').getAttribute('readonly'), '');
  await page.fill('#epPrice', '42000');
  await saveTwice(page, 'Lưu');

  // sell one: the cart line carries the recipe's cost
  await go(page, 'pos');
  await page.click('.product-card:has-text("Trà đào")');
  await page.click('.modal-foot button:has-text("Thêm vào giỏ")');
  assert.match(await page.locator('.cart-item').textContent(), /1\.808 đ cost/);
  await page.click('#checkoutBtn');
  await page.waitForSelector('.modal');
  await page.evaluate(() => closeModal());

  // count the coffee beans and correct the stock
  await go(page, 'inventory');
  await page.locator('#content tbody tr', { hasText: 'NL01' }).locator('button', { hasText: 'Sửa' }).click();
  await page.fill('#eiQty', '3500');
  await saveTwice(page, 'Lưu');

  await go(page, 'purchases');
  await page.click('.head-actions button:has-text("+ Phiếu nhập")');
  await page.selectOption('#npIng', 'NL11');
  await page.fill('#npQty', '100');
  await page.fill('#npCost', '2000');
  await page.selectOption('#npPay', 'Công nợ');
  await saveTwice(page, 'Nhập kho');

  await page.click('.head-actions button:has-text("+ Phiếu nhập")');
  await page.selectOption('#npIng', 'NL01');
  await page.fill('#npQty', '1000');
  await page.fill('#npCost', '0.5');
  await page.fill('#npDate', '2026-01-15');
  await saveTwice(page, 'Nhập kho');

  await page.click('.head-actions button:has-text("+ Chi phí")');
  await page.selectOption('#exCat', 'Điện nước');
  await page.fill('#exAmount', '1500000');
  await page.selectOption('#exPay', 'Ví');
  await page.fill('#exNote', 'Tiền điện tháng 1');
  await saveTwice(page, 'Lưu chi phí');

  const debtTile = await page.locator('.kpi', { hasText: 'Nợ nhà cung cấp' }).locator('.value').textContent();
  assert.equal(debtTile, '200.000 đ');
  assert.deepEqual(alerts, []);

  const doc = stored();
  const products = doc.products.filter((p) => p.id === 'TD01');
  assert.deepEqual(products, [{
    id: 'TD01', name: 'Trà đào', category: 'Trà', emoji: '🥤', price: 42000, active: true,
    sizes: { S: -5000, M: 0, L: 8000 }, recipe: [['NL01', 20], ['NL11', 1]],
  }]);
  const ing = (id) => doc.ingredients.find((i) => i.id === id);
  // beans: counted to 3,500 after the sale, then 1,000 g at 0.5 đ
  assert.equal(ing('NL01').qty, 4500);
  assert.ok(near(ing('NL01').avgCost, (3500 * 0.42 + 500) / 4500), String(ing('NL01').avgCost));
  // cups: 500 − 1 sold, then 100 at 2,000 đ on credit
  assert.equal(ing('NL11').qty, 599);
  assert.ok(near(ing('NL11').avgCost, (499 * 1800 + 200000) / 599), String(ing('NL11').avgCost));
  assert.equal(doc.suppliers[0].debt, 200000);

  assert.deepEqual(doc.purchases.map((p) => [p.ingredientId, p.qty, p.unitCost, p.total, p.payment, p.date.slice(10)]),
    [['NL11', 100, 2000, 200000, 'Công nợ', 'T10:00:00'], ['NL01', 1000, 0.5, 500, 'Tiền mặt', 'T10:00:00']]);
  assert.equal(doc.purchases[1].date, '2026-01-15T10:00:00');
  assert.deepEqual(doc.expenses.map((e) => [e.category, e.amount, e.payment, e.note]), [['Điện nước', 1500000, 'Ví', 'Tiền điện tháng 1']]);
  assert.deepEqual(doc.cashbook.map((c) => [c.type, c.category, c.amount, c.method, c.note]), [
    ['Thu', 'Bán hàng', 42000, 'Tiền mặt', 'Tại quán · Khách lẻ'],
    ['Chi', 'Mua nguyên liệu', 500, 'Tiền mặt', 'Hạt cà phê'],
    ['Chi', 'Điện nước', 1500000, 'Ví', 'Tiền điện tháng 1'],
  ]);
  assert.deepEqual(doc.journal.slice(1).map((j) => [j.desc, j.lines.map((l) => [l.account, l.debit, l.credit])]), [
    ['Nhập nguyên liệu ' + doc.purchases[0].id, [['152', 200000, 0], ['331', 0, 200000]]],
    ['Nhập nguyên liệu ' + doc.purchases[1].id, [['152', 500, 0], ['111', 0, 500]]],
    ['Chi phí Điện nước', [['642', 1500000, 0], ['113', 0, 1500000]]],
  ]);
  await page.close();
});

test('at phone width the tables show each value with its column title', async () => {
  const { page } = await openApp(browser, host, { name: 'Quán Nhỏ', width: 400, height: 800 });
  await page.evaluate(async () => {
    state.purchases.push({ id: 'PN1', date: '2026-02-01T10:00:00', supplierId: 'NCC1', supplierName: 'Nhà cung cấp tổng hợp',
      ingredientId: 'NL02', ingredientName: 'Sữa tươi', qty: 2000, unitCost: 0.04, total: 80, payment: 'Chuyển khoản' });
    await saveState();
  });
  const labelled = (selector) => page.evaluate((sel) => {
    const row = document.querySelector(sel);
    return {
      head: getComputedStyle(row.closest('table').querySelector('thead')).display,
      cells: [...row.querySelectorAll('td')].map((td) => [getComputedStyle(td, '::before').content, td.textContent]),
    };
  }, selector);

  await go(page, 'inventory');
  const inv = await labelled('#content tbody tr');
  assert.equal(inv.head, 'none');
  assert.deepEqual(inv.cells.slice(0, 8), [['"Mã"', 'NL01'], ['"Nguyên liệu"', 'Hạt cà phê'], ['"Nhóm"', 'Cà phê'], ['"Tồn"', '4.000'],
    ['"ĐVT"', 'g'], ['"Giá vốn"', '0 đ'], ['"Giá trị"', '1.680 đ'], ['"Tồn min"', '1.000']]);

  await go(page, 'purchases');
  const buy = await labelled('#content tbody tr');
  assert.deepEqual(buy.cells, [['"Ngày"', '2026-02-01'], ['"NCC"', 'Nhà cung cấp tổng hợp'], ['"Nguyên liệu"', 'Sữa tươi'],
    ['"SL"', '2.000'], ['"Đơn giá"', '0 đ'], ['"Tổng"', '80 đ'], ['"Thanh toán"', 'Chuyển khoản']]);
  await page.close();
});
