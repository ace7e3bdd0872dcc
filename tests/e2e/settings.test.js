'use strict';
// Settings, PIN lock, backup/restore and the sales CSV, in Chromium against the real host.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { parse } = require('csv-parse/sync');
const { openApp, hostAndBrowser, stateFile, stateFilePath } = require('./app.js');

let host, browser;
hostAndBrowser((h, b) => { host = h; browser = b; }, { env: { NORVANE_BROWSER: 'none' } });

// Records alert/confirm texts; confirms are answered from `confirm` (true by
// default). next() gives the oldest text not read yet, waiting for it if needed.
function watchDialogs(page) {
  const seen = { texts: [], confirm: true, read: 0 };
  page.on('dialog', (d) => {
    seen.texts.push(d.message());
    (d.type() === 'confirm' && !seen.confirm ? d.dismiss() : d.accept()).catch(() => {});
  });
  seen.next = async () => {
    for (let i = 0; i < 400 && seen.texts.length <= seen.read; i++) await new Promise((r) => setTimeout(r, 25));
    return seen.texts[seen.read++];
  };
  return seen;
}

async function waitFor(fn, what) {
  for (let i = 0; i < 200; i++) {
    const v = await fn();
    if (v) return v;
    await new Promise((r) => setTimeout(r, 25));
  }
  throw new Error('timed out waiting for ' + what);
}

async function openSettings(name, opts = {}) {
  const app = await openApp(browser, host, { name, ...opts });
  await app.page.click('#desktopNav button:has-text("Cài đặt")');
  await app.page.waitForSelector('#stName');
  return app;
}

const doc = (profile) => stateFile(host, profile.id).doc;
const appURL = (profile) => new URL('/?profile=' + encodeURIComponent(profile.id), host.url).href;

test('shop details, bank account, QR picture and theme are stored in the profile file', async () => {
  const { page, profile } = await openSettings('Quán Cài Đặt');
  const seen = watchDialogs(page);
  const name = 'Quán "Mới" <b>&';
  await page.fill('#stName', name);
  await page.fill('#stAddr', '12 Lê Lợi, Huế');
  await page.fill('#stPhone', '0901 234 567');
  await page.fill('#stTax', '3301234567');
  await page.selectOption('#stBusiness', 'enterprise');
  await page.selectOption('#stPrint', 'A5');
  await page.click('button:has-text("Lưu thông tin")');
  await waitFor(() => doc(profile).settings.shopName === name, 'shop details saved');
  const s = doc(profile).settings;
  assert.deepEqual([s.address, s.phone, s.taxCode, s.businessType, s.invoiceFormat],
    ['12 Lê Lợi, Huế', '0901 234 567', '3301234567', 'enterprise', 'A5']);
  assert.equal(await page.inputValue('#stName'), name);

  await page.fill('#bkName', 'Vietcombank');
  await page.fill('#bkNo', '0071000123456');
  await page.fill('#bkAcc', 'NGUYEN THI LAN');
  await page.click('button:has-text("Lưu tài khoản")');
  assert.equal(await seen.next(), 'Đã lưu tài khoản nhận chuyển khoản.');
  assert.deepEqual(doc(profile).settings.bank, { bankName: 'Vietcombank', accountNo: '0071000123456', accountName: 'NGUYEN THI LAN', qr: '' });

  const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');
  const picker = page.locator('input[type=file][accept="image/*"]');
  await picker.setInputFiles({ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('x') });
  assert.match(await seen.next(), /không phải là ảnh/);
  await picker.setInputFiles({ name: 'qr.png', mimeType: 'image/png', buffer: png });
  const qr = 'data:image/png;base64,' + png.toString('base64');
  await waitFor(() => doc(profile).settings.bank.qr === qr, 'QR stored');
  assert.equal(await page.getAttribute('#stQrImg', 'src'), qr);

  await page.click('.theme-dot[title="purple"]');
  await waitFor(() => doc(profile).settings.theme === 'purple', 'theme stored');
  // The page recolours once the host has answered the save, which can be just after the file changed.
  await page.waitForFunction(() => getComputedStyle(document.documentElement).getPropertyValue('--accent').trim() === '#7c4dff');
  assert.equal(seen.texts.length, 2);
  await page.close();
});

test('PIN: set on the settings page, a new tab asks for it, the keypad unlocks, a reload does not ask again', async () => {
  const { page, profile, context } = await openSettings('Quán Khóa');
  const seen = watchDialogs(page);
  await page.check('#stUsePin');
  await page.fill('#stPin', '12a');
  await page.click('button:has-text("Lưu PIN")');
  assert.equal(await seen.next(), 'PIN cần đúng 4 số.');
  assert.equal(doc(profile).settings.usePin, false);
  await page.fill('#stPin', '4821');
  await page.click('button:has-text("Lưu PIN")');
  assert.equal(await seen.next(), 'Đã lưu PIN.');
  const s = doc(profile).settings;
  assert.equal(s.usePin, true);
  assert.match(s.ownerPin, /^pbkdf2-sha256\$/);
  assert.doesNotMatch(fs.readFileSync(stateFilePath(host, profile.id), 'utf8'), /"ownerPin":"4821"/);

  // A new tab of the same browser: no unlock flag there.
  const tab = await context.newPage();
  const tabSeen = watchDialogs(tab);
  await tab.goto(appURL(profile));
  await tab.waitForSelector('#loginRoot:not(.hidden) .pin-dot');
  assert.equal(await tab.isHidden('#appRoot'), true);
  assert.equal(await tab.locator('.pin-dot').count(), 4);
  const key = (k) => tab.click(`.keypad button:text-is("${k}")`);
  for (const k of '1234') await key(k);
  assert.equal(await tabSeen.next(), 'PIN không đúng.');
  await key('5');
  assert.deepEqual(await tab.$$eval('.pin-dot', (b) => b.map((x) => x.value)), ['1', '2', '3', '4']);
  for (let i = 0; i < 4; i++) await key('⌫');
  for (const k of '4821') await key(k);
  await tab.waitForSelector('#appRoot:not(.hidden)');
  assert.equal(await tab.isHidden('#loginRoot'), true);
  await tab.reload();
  await tab.waitForSelector('#appRoot:not(.hidden)');
  assert.equal(await tab.isHidden('#loginRoot'), true);
  assert.deepEqual(tabSeen.texts, ['PIN không đúng.']);

  // Typing into the boxes moves along and submits after the fourth digit.
  const typed = await context.newPage();
  await typed.goto(appURL(profile));
  await typed.click('.pin-dot >> nth=0');
  await typed.keyboard.type('4821');
  await typed.waitForSelector('#appRoot:not(.hidden)');
  await typed.close();
  await tab.close();
  await page.close();
});

test('PIN made where crypto.subtle is missing opens a normal tab, and the other way round', async () => {
  const { page, profile, context } = await openSettings('Quán Không Subtle');
  const seen = watchDialogs(page);
  await page.check('#stUsePin');
  await page.fill('#stPin', '4821');
  await page.click('button:has-text("Lưu PIN")');
  assert.equal(await seen.next(), 'Đã lưu PIN.');

  // As on a page served over plain http from another address.
  const bare = await context.newPage();
  await bare.addInitScript(() => Object.defineProperty(Crypto.prototype, 'subtle', { get: () => undefined }));
  watchDialogs(bare);
  await bare.goto(appURL(profile));
  assert.equal(await bare.evaluate(() => typeof crypto.subtle), 'undefined');
  for (const k of '4821') await bare.click(`.keypad button:text-is("${k}")`);
  await bare.waitForSelector('#appRoot:not(.hidden)');
  await bare.click('#desktopNav button:has-text("Cài đặt")');
  await bare.check('#stUsePin');
  await bare.fill('#stPin', '0509');
  const bareSeen = watchDialogs(bare);
  await bare.click('button:has-text("Lưu PIN")');
  assert.equal(await bareSeen.next(), 'Đã lưu PIN.');

  const normal = await context.newPage();
  await normal.goto(appURL(profile));
  for (const k of '0509') await normal.click(`.keypad button:text-is("${k}")`);
  await normal.waitForSelector('#appRoot:not(.hidden)');
  await Promise.all([bare.close(), normal.close(), page.close()]);
});

async function download(page, label) {
  const [d] = await Promise.all([page.waitForEvent('download'), page.click(`button:has-text("${label}")`)]);
  return { name: d.suggestedFilename(), text: fs.readFileSync(await d.path(), 'utf8') };
}

const today = () => new Date().toISOString().slice(0, 10);

test('backup downloads the whole document and restores it; bad files and a declined restore change nothing', async () => {
  const { page, profile } = await openSettings('Quán Sao Lưu');
  const seen = watchDialogs(page);
  await page.evaluate(async () => {
    state.attendance.push({ who: 'Lan', at: '2026-01-01' });
    state.settings.tax = Object.assign(state.settings.tax, { hkdMethod: 'profit' });
    state.unknownKey = { kept: [1, 2] };
    await saveState();
  });
  const backup = await download(page, '⬇ Xuất toàn bộ JSON');
  assert.equal(backup.name, 'backup-veldrin-' + today() + '.json');
  assert.deepEqual(JSON.parse(backup.text), doc(profile));
  assert.equal(backup.text, JSON.stringify(JSON.parse(backup.text), null, 2));

  await page.fill('#stName', 'Tên đổi sau khi sao lưu');
  await page.click('button:has-text("Lưu thông tin")');
  await waitFor(() => doc(profile).settings.shopName === 'Tên đổi sau khi sao lưu', 'rename saved');
  const changed = stateFile(host, profile.id).text;

  const importFile = (text) => page.setInputFiles('#stImport', { name: 'b.json', mimeType: 'application/json', buffer: Buffer.from(text) });
  for (const bad of ['{}', JSON.stringify({ settings: {} })]) {
    await importFile(bad);
    assert.equal(await seen.next(), 'Không thể nhập backup: File không đúng định dạng');
  }
  seen.confirm = false;
  await importFile(backup.text);
  assert.equal(await seen.next(), 'Nhập backup sẽ thay dữ liệu hiện tại trên thiết bị. Tiếp tục?');
  await page.waitForTimeout(300);
  assert.equal(stateFile(host, profile.id).text, changed);
  assert.equal(await page.inputValue('#stName'), 'Tên đổi sau khi sao lưu');

  seen.confirm = true;
  await importFile(backup.text);
  assert.equal(await seen.next(), 'Nhập backup sẽ thay dữ liệu hiện tại trên thiết bị. Tiếp tục?');
  assert.equal(await seen.next(), 'Đã nhập backup.');
  const restored = doc(profile);
  const original = JSON.parse(backup.text);
  assert.notEqual(restored.meta.updatedAt, original.meta.updatedAt);
  for (const d of [restored, original]) { delete d.meta.updatedAt; delete d.meta.version; }
  assert.deepEqual(restored, original);
  assert.equal(await page.inputValue('#stName'), 'Quán Sao Lưu');

  // A restored blue theme recolours the page at once.
  const blue = JSON.parse(backup.text);
  blue.settings.theme = 'blue';
  await importFile(JSON.stringify(blue));
  assert.equal(await seen.next(), 'Nhập backup sẽ thay dữ liệu hiện tại trên thiết bị. Tiếp tục?');
  assert.equal(await seen.next(), 'Đã nhập backup.');
  const accent = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--accent').trim());
  assert.equal(accent, '#1473e6');
  assert.equal(doc(profile).settings.theme, 'blue');
  await page.close();
});

test('sales CSV parses back to the stored invoices', async () => {
  const { page, profile } = await openSettings('Quán Hóa Đơn');
  await page.evaluate(async () => {
    const sale = (id, name, total, cogs, discount) => ({
      id, date: new Date().toISOString(), customerId: 'KHLE', customerName: name, staff: 'Chủ quán',
      channel: 'Tại quán', payment: 'Chuyển khoản', subtotal: total + discount, discountAmount: discount,
      total, cogs, items: [],
    });
    state.sales.push(sale('HD26010100000011', 'Lê "Bé", Tầng 2\nPhòng 3', 49500.5, 12345.678, 5499.5));
    state.sales.push(sale('HD26010100000012', 'Khách lẻ', 45000, 9000, 0));
    await saveState();
  });
  const csv = await download(page, 'Xuất hóa đơn CSV');
  assert.equal(csv.name, 'hoa-don-' + today() + '.csv');
  assert.ok(csv.text.startsWith('\uFEFF"Mã hóa đơn"'));
  const rows = parse(csv.text, { bom: true });
  assert.deepEqual(rows[0], ['Mã hóa đơn', 'Thời gian', 'Khách hàng', 'Nhân viên', 'Kênh', 'Thanh toán',
    'Tạm tính', 'Giảm giá', 'Tổng', 'Giá vốn', 'Lợi nhuận gộp']);
  const sales = doc(profile).sales;
  assert.equal(rows.length, sales.length + 1);
  sales.forEach((x, i) => {
    const r = rows[i + 1];
    assert.deepEqual(r.slice(0, 6), [x.id, x.date, x.customerName, x.staff, x.channel, x.payment]);
    assert.deepEqual(r.slice(6).map(Number), [x.subtotal, x.discountAmount, x.total, x.cogs, x.total - x.cogs]);
  });
  await page.close();
});

test('the data folder button posts to the host; a refusal is reported', async () => {
  const { page } = await openSettings('Quán Thư Mục');
  const seen = watchDialogs(page);
  const [req] = await Promise.all([
    page.waitForRequest('**/api/open-data-folder'),
    page.click('button:has-text("📁 Mở thư mục dữ liệu")'),
  ]);
  assert.equal(req.method(), 'POST');
  const res = await req.response();
  if (res.status() !== 200) {
    assert.equal(await seen.next(), 'Không mở được thư mục dữ liệu: ' + (await res.text()).trim());
  }
  await page.route('**/api/open-data-folder', (r) => r.fulfill({ status: 500, contentType: 'text/plain; charset=utf-8', body: 'Không chạy được trình quản lý tệp\n' }));
  await page.click('button:has-text("📁 Mở thư mục dữ liệu")');
  assert.equal(await seen.next(), 'Không mở được thư mục dữ liệu: Không chạy được trình quản lý tệp');
  await page.close();
});
