// A sale against the real host: from the first click on a drink to the receipt,
// the saved state file, printing in each paper format, the header search, and
// the narrow layout's cart.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openApp, hostAndBrowser, stateFile, dialogs } = require('./app.js');

const SHOTS = path.join(__dirname, '..', '..', 'test-output', 'sale');
let host, browser;
hostAndBrowser((h, b) => { host = h; browser = b; fs.mkdirSync(SHOTS, { recursive: true }); });

async function openPOS(opts = {}) {
  const app = await openApp(browser, host, opts);
  await app.page.click('.top-actions .pill.primary');
  await app.page.waitForSelector('#productGrid');
  return app;
}

async function addDrink(page, name, { qty, size } = {}) {
  await page.click(`.product-card:has(.name:text-is("${name}"))`);
  await page.waitForSelector('#optQty');
  if (size) await page.selectOption('#optSize', size);
  if (qty) await page.fill('#optQty', String(qty));
  await page.click('.modal-foot button:has-text("Thêm vào giỏ")');
  await page.waitForSelector('#optQty', { state: 'detached' });
}

const saved = (profile) => stateFile(host, profile.id).doc;

test('a cashier sells 2 Americano and a Latte with 10 % off by transfer; the books hold it', async () => {
  const { page, profile } = await openPOS({ name: 'Quán Bán Hàng' });
  const stock0 = saved(profile).ingredients;
  await addDrink(page, 'Americano', { qty: 2 });
  await addDrink(page, 'Latte');
  await page.fill('#posDiscount', '10');
  await page.selectOption('#posDiscountType', 'pct');
  assert.equal(await page.isVisible('#bankBox'), false);
  await page.click('.pay-methods label:has-text("Chuyển khoản")');
  assert.equal(await page.isVisible('#bankBox'), true);
  assert.equal(await page.textContent('#sumSubtotal'), '150.000 đ');
  assert.equal(await page.textContent('#sumDiscount'), '15.000 đ');
  assert.equal(await page.textContent('#sumTotal'), '135.000 đ');
  assert.equal(await page.textContent('#cartCount'), '3');
  await page.screenshot({ path: path.join(SHOTS, 'pos-1400.png') });

  await page.click('button:has-text("THANH TOÁN")');
  await page.waitForSelector('#invoicePrint');
  await page.screenshot({ path: path.join(SHOTS, 'receipt-1400.png') });

  const doc = saved(profile);
  assert.equal(doc.sales.length, 1);
  const sale = doc.sales[0];
  assert.match(sale.id, /^HD\d{14}$/);
  assert.equal(sale.id.slice(2, 14), sale.date.replace(/\D/g, '').slice(2, 14));
  assert.deepEqual(
    [sale.customerId, sale.customerName, sale.channel, sale.payment, sale.subtotal, sale.discountAmount, sale.total],
    ['KHLE', 'Khách lẻ', 'Tại quán', 'Chuyển khoản', 150000, 15000, 135000]);
  const cost = 2 * (18 * 0.42 + 180 * 0.001 + 1800) + (18 * 0.42 + 200 * 0.035 + 1800);
  assert.ok(Math.abs(sale.cogs - cost) < 1e-9);
  assert.deepEqual(sale.items.map((i) => [i.name, i.size, i.qty, i.unitPrice]), [['Americano', 'M', 2, 45000], ['Latte', 'M', 1, 60000]]);
  assert.deepEqual([doc.customers[0].totalSpent, doc.customers[0].points], [135000, 13]);
  const used = (id) => stock0.find((i) => i.id === id).qty - doc.ingredients.find((i) => i.id === id).qty;
  assert.ok(Math.abs(used('NL01') - 54) < 1e-9);
  assert.ok(Math.abs(used('NL11') - 3) < 1e-9);
  assert.equal(doc.cashbook.length, 1);
  assert.deepEqual([doc.cashbook[0].type, doc.cashbook[0].amount, doc.cashbook[0].method, doc.cashbook[0].ref, doc.cashbook[0].note],
    ['Thu', 135000, 'Chuyển khoản', sale.id, 'Tại quán · Khách lẻ']);
  assert.equal(doc.journal.length, 1);
  assert.deepEqual(doc.journal[0].lines.map((l) => [l.account, l.debit, l.credit]),
    [['112', 135000, 0], ['511', 0, 135000], ['632', sale.cogs, 0], ['152', 0, sale.cogs]]);

  // The receipt dialog's buttons.
  assert.equal(await page.textContent('.modal-head h3'), 'Hóa đơn ' + sale.id);
  assert.deepEqual(await page.$$eval('.modal-foot button', (bs) => bs.map((b) => b.textContent.trim())), ['Đóng', '🖨 In', 'Bán tiếp']);
  const [popup] = await Promise.all([page.waitForEvent('popup'), page.click('.modal-foot button:has-text("In")')]);
  assert.match(await popup.content(), /HÓA ĐƠN BÁN HÀNG/);
  await popup.close();
  assert.equal(await page.isVisible('#invoicePrint'), true, 'printing keeps the dialog open');
  await page.click('.modal-foot button:has-text("Đóng")');
  assert.equal(await page.isVisible('.modal'), false);
  assert.equal(await page.textContent('#cartItems'), 'Chưa có món nào trong giỏ.');
  assert.equal(await page.inputValue('#posDiscount'), '10', 'the discount stays for the next sale');

  const seen = dialogs(page);
  await page.click('button:has-text("THANH TOÁN")');
  await page.waitForTimeout(100);
  assert.deepEqual(seen, ['Chưa có món trong giỏ.']);

  await page.click('.product-card:has(.name:text-is("Espresso"))');
  await page.click('.modal-foot button:has-text("Thêm vào giỏ")');
  await page.click('button:has-text("THANH TOÁN")');
  await page.waitForSelector('#invoicePrint');
  await page.click('.modal-foot button:has-text("Bán tiếp")');
  assert.equal(await page.isVisible('.modal'), false);
  assert.equal(await page.inputValue('#posDiscount'), '0', 'Bán tiếp redraws the page at its defaults');
  assert.equal(saved(profile).sales.length, 2);
  await page.close();
});

test('a double press of THANH TOÁN posts the cart once', async () => {
  const { page, profile } = await openPOS();
  await addDrink(page, 'Espresso');
  // Hold the save a moment so the second press lands while it is under way.
  await page.route('**/api/state*', async (r) => {
    if (r.request().method() === 'PUT') await new Promise((res) => setTimeout(res, 400));
    await r.continue();
  });
  const seen = dialogs(page);
  await page.dblclick('button:has-text("THANH TOÁN")');
  await page.waitForSelector('#invoicePrint');
  await page.waitForTimeout(200);
  assert.equal(saved(profile).sales.length, 1);
  assert.equal(saved(profile).journal.length, 1);
  assert.deepEqual(seen, []);
  await page.close();
});

test('a failed save is reported; pressing again saves the same sale once', async () => {
  const { page, profile } = await openPOS();
  await addDrink(page, 'Trà chanh', { qty: 3 });
  let fail = true;
  await page.route('**/api/state*', async (r) => {
    if (r.request().method() === 'PUT' && fail) {
      fail = false;
      await r.fulfill({ status: 500, contentType: 'text/plain; charset=utf-8', body: 'Ổ đĩa đầy\n' });
      return;
    }
    await r.continue();
  });
  const seen = dialogs(page);
  await page.click('button:has-text("THANH TOÁN")');
  await page.waitForFunction(() => document.querySelectorAll('.cart-item').length === 1);
  await page.waitForTimeout(150);
  assert.deepEqual(seen, ['Chưa lưu được dữ liệu: Ổ đĩa đầy']);
  assert.equal(await page.isVisible('#invoicePrint'), false);
  assert.equal(saved(profile).sales.length, 0);

  await page.click('button:has-text("THANH TOÁN")');
  await page.waitForSelector('#invoicePrint');
  const doc = saved(profile);
  assert.equal(doc.sales.length, 1);
  assert.equal(doc.sales[0].total, 120000);
  assert.equal(doc.cashbook.length, 1);
  assert.equal(doc.journal.length, 1);
  assert.equal(doc.customers[0].points, 12);
  assert.equal(await page.textContent('#cartItems'), 'Chưa có món nào trong giỏ.');
  await page.close();
});

test('printing opens a page laid out for each paper format', async () => {
  const { page } = await openPOS();
  await addDrink(page, 'Latte', { size: 'L' });
  await page.click('button:has-text("THANH TOÁN")');
  await page.waitForSelector('#invoicePrint');
  const cases = [
    ['K80', '80mm auto', '4mm'],
    ['K58', '58mm auto', '4mm'],
    ['A4', 'A4', '10mm'],
    ['A5', 'A5', '10mm'],
  ];
  for (const [fmt, size, margin] of cases) {
    await page.evaluate((f) => { state.settings.invoiceFormat = f; }, fmt);
    const [popup] = await Promise.all([page.waitForEvent('popup'), page.click('.modal-foot button:has-text("In")')]);
    await popup.waitForLoadState();
    const html = await popup.content();
    assert.ok(html.includes(`@page { size: ${size}; margin: ${margin}; }`), fmt);
    assert.match(html, /Latte L/);
    if (fmt === 'K80') await popup.screenshot({ path: path.join(SHOTS, 'print-k80.png') });
    await popup.close();
  }
  await page.close();
});

test('Enter in the header search jumps to a product or a sale', async () => {
  const { page } = await openApp(browser, host, {});
  const seen = dialogs(page);
  await page.fill('#globalSearch', 'latte');
  await page.press('#globalSearch', 'Enter');
  await page.waitForSelector('#optQty');
  assert.equal(await page.textContent('.modal-head h3'), 'Thêm Latte');
  assert.equal(await page.isVisible('#productGrid'), true);
  await page.click('.modal-foot button:has-text("Thêm vào giỏ")');
  await page.click('button:has-text("THANH TOÁN")');
  await page.waitForSelector('#invoicePrint');
  const id = await page.evaluate(() => state.sales[0].id);
  await page.click('.modal-foot button:has-text("Đóng")');

  await page.click('#desktopNav button:has-text("Kế toán")');
  await page.fill('#globalSearch', id.slice(0, 10).toLowerCase());
  await page.press('#globalSearch', 'Enter');
  await page.waitForSelector('#invoicePrint');
  assert.equal(await page.textContent('.modal-head h3'), 'Hóa đơn ' + id);
  assert.equal(await page.evaluate(() => currentPage), 'accounting');
  await page.click('.modal-foot button:has-text("Đóng")');

  await page.fill('#globalSearch', 'ca phe sua da');
  await page.press('#globalSearch', 'Enter');
  await page.waitForTimeout(150);
  assert.deepEqual(seen, ['Chưa tìm thấy kết quả phù hợp.']);
  await page.close();
});

test('the narrow layout shows the cart after a drink is added', async () => {
  // At exactly 900 px the layout is already narrow, but adding does not open the cart: the 🛒 button does.
  for (const [width, opens] of [[900, false], [899, true], [400, true]]) {
    const { page } = await openPOS({ width, height: 860 });
    assert.equal(await page.isVisible('#posCartPanel'), false, `${width}: cart hidden at first`);
    if (width !== 899) await page.screenshot({ path: path.join(SHOTS, `pos-${width}.png`) });
    await addDrink(page, 'Nước cam ép');
    assert.equal(await page.isVisible('#posCartPanel'), opens, `${width}: cart after adding`);
    if (!opens) await page.click('.fab');
    assert.equal(await page.isVisible('#posCartPanel'), true, `${width}: cart shown`);
    assert.equal(await page.isVisible('#posPayPanel'), true, `${width}: payment shown`);
    if (width === 899) { await page.close(); continue; }
    await page.screenshot({ path: path.join(SHOTS, `pos-cart-${width}.png`), fullPage: true });
    await page.click('button:has-text("THANH TOÁN")');
    await page.waitForSelector('#invoicePrint');
    await page.screenshot({ path: path.join(SHOTS, `receipt-${width}.png`) });
    await page.close();
  }
});
