// The owner's view of the money in Chromium against the real host: cashbook
// receipts and payments, report periods and the CSV download, the tax page's
// forms, and the dashboard built from sales in the stored document.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { openApp, hostAndBrowser, stateFile, dialogs } = require('./app.js');

let host, browser;
hostAndBrowser((h, b) => { host = h; browser = b; });

function storedDocument(profile) {
  return stateFile(host, profile.id).doc;
}

async function go(page, id) {
  await page.evaluate((p) => navigate(p), id);
  await page.waitForFunction((p) => currentPage === p && document.querySelector('#content .page-head'), id);
}

// Puts records into the page's document, saves it and reloads, so the page
// shows what the host stored.
async function seed(page, change) {
  const ok = await page.evaluate(async (c) => {
    for (const [k, list] of Object.entries(c.lists || {})) state[k].push(...list);
    for (const [k, v] of Object.entries(c.ingredients || {})) state.ingredients.find((i) => i.id === k).qty = v;
    return saveState();
  }, change);
  assert.equal(ok, true);
  await page.reload();
  await page.waitForSelector('#content .page-head');
}

function tile(page, label) {
  return page.evaluate((l) => {
    const k = [...document.querySelectorAll('.kpi')].find((e) => e.querySelector('.label').textContent === l);
    return k ? { value: k.querySelector('.value').textContent, sub: k.querySelector('.sub').textContent } : null;
  }, label);
}

function sale(id, date, total, cogs, items) {
  return {
    id, date, customerId: 'KHLE', customerName: 'Khách lẻ', staff: 'Chủ quán', channel: 'Tại quán', payment: 'Tiền mặt',
    subtotal: total, discountAmount: 0, total, cogs,
    items: items || [{ lineId: 'L1', productId: 'CF04', name: 'Latte', size: 'M', qty: 1, addons: [], sugar: '50%', ice: '50%', note: '', unitPrice: total, unitCost: cogs }]
  };
}

test('manual receipt and payment change the right tiles and post their journal lines', async () => {
  const { page, profile } = await openApp(browser, host, { name: 'Quán Sổ Quỹ', width: 1400, height: 900 });
  await go(page, 'cashbook');
  assert.match(await page.textContent('#content tbody'), /Chưa có giao dịch quỹ\./);

  const entries = [
    // button, amount, method, note, tile, expected tile value
    ['+ Phiếu thu', '250000', 'Tiền mặt', 'Góp thêm', 'Tiền mặt ước tính', '250.000 đ'],
    ['+ Phiếu chi', '90000', 'Chuyển khoản', '', 'Ngân hàng ước tính', '-90.000 đ'],
    ['+ Phiếu chi', '15000', 'Ví', 'Phí ví', 'Ví ước tính', '-15.000 đ']
  ];
  for (const [button, amount, method, note, label, value] of entries) {
    await page.click(`.head-actions button:has-text("${button}")`);
    await page.fill('#mcAmt', amount);
    await page.selectOption('#mcPay', method);
    await page.fill('#mcNote', note);
    await page.click('.modal-foot .btn.primary');
    await page.waitForSelector('.modal', { state: 'detached' });
    assert.equal((await tile(page, label)).value, value, label);
  }
  assert.equal((await tile(page, 'Tổng quỹ')).value, '145.000 đ');

  // newest first, the note after the category
  const rows = await page.$$eval('#content tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  assert.deepEqual(rows.map((r) => [r[1], r[2], r[3], r[5], r[6]]), [
    ['Chi', 'Chi khác · Phí ví', 'Ví', '', '15.000 đ'],
    ['Chi', 'Chi khác', 'Chuyển khoản', '', '90.000 đ'],
    ['Thu', 'Thu khác · Góp thêm', 'Tiền mặt', '250.000 đ', '']
  ]);

  const doc = storedDocument(profile);
  assert.deepEqual(doc.cashbook.map((c) => [c.id.slice(0, 2), c.type, c.category, c.amount, c.method, c.ref, c.note]), [
    ['PT', 'Thu', 'Thu khác', 250000, 'Tiền mặt', '', 'Góp thêm'],
    ['PC', 'Chi', 'Chi khác', 90000, 'Chuyển khoản', '', ''],
    ['PC', 'Chi', 'Chi khác', 15000, 'Ví', '', 'Phí ví']
  ]);
  assert.deepEqual(doc.journal.map((j) => [j.desc, j.ref === doc.cashbook[doc.journal.indexOf(j)].id, j.lines]), [
    ['Góp thêm', true, [{ account: '111', debit: 250000, credit: 0 }, { account: '711', debit: 0, credit: 250000 }]],
    ['Chi khác', true, [{ account: '112', debit: 0, credit: 90000 }, { account: '811', debit: 90000, credit: 0 }]],
    ['Phí ví', true, [{ account: '113', debit: 0, credit: 15000 }, { account: '811', debit: 15000, credit: 0 }]]
  ]);

  // a refused amount changes nothing and keeps the dialog open
  const seen = dialogs(page);
  await page.click('.head-actions button:has-text("+ Phiếu thu")');
  await page.fill('#mcAmt', '0');
  await page.click('.modal-foot .btn.primary');
  await page.waitForFunction(() => true);
  assert.deepEqual(seen, ['Số tiền chưa hợp lệ.']);
  assert.ok(await page.$('.modal'));
  assert.equal(storedDocument(profile).cashbook.length, 3);
  await page.close();
});

test('report tabs and the CSV file of the chosen period', async () => {
  const { page } = await openApp(browser, host, { name: 'Quán Báo Cáo', width: 1400, height: 900 });
  const now = new Date();
  const lastYear = new Date(now.getTime() - 400 * 86400000).toISOString();
  await seed(page, {
    lists: {
      sales: [
        sale('HD1', now.toISOString(), 60000, 20000),
        sale('HD2', now.toISOString(), 45000, 15000, [
          { lineId: 'L2', productId: 'TE01', name: 'Trà chanh', size: 'M', qty: 1, addons: [], sugar: '50%', ice: '50%', note: '', unitPrice: 45000, unitCost: 15000 }]),
        sale('HD0', lastYear, 999000, 1000)
      ]
    }
  });
  await go(page, 'reports');
  const tabs = await page.$$eval('.tabs button', (bs) => bs.map((b) => [b.textContent, b.classList.contains('active')]));
  assert.deepEqual(tabs, [['Hôm nay', false], ['Tháng', true], ['Quý', false], ['Năm', false]]);

  await page.click('.tabs button:has-text("Hôm nay")');
  assert.deepEqual(await tile(page, 'Doanh thu thuần'), { value: '105.000 đ', sub: '2 hóa đơn' });
  assert.deepEqual(await tile(page, 'Giá vốn'), { value: '35.000 đ', sub: '33% doanh thu' });
  assert.deepEqual(await tile(page, 'Lợi nhuận gộp'), { value: '70.000 đ', sub: '66.7%' });
  assert.equal(await page.$$eval('#reportChart .bar', (b) => b.length), 1);
  assert.equal(await page.textContent('#reportChart .bar i'), '105k');
  const top = await page.$$eval('#content .panel', (ps) => ps.find((p) => p.querySelector('h3').textContent === 'Top món theo doanh thu').textContent);
  assert.match(top, /1Latte1 ly60\.000 đ2Trà chanh1 ly45\.000 đ/);

  // the tab survives leaving the page
  await go(page, 'dashboard');
  await go(page, 'reports');
  assert.equal(await page.textContent('.tabs button.active'), 'Hôm nay');

  await page.click('.tabs button:has-text("Quý")');
  const q = Math.floor(now.getMonth() / 3);
  const pad = (n) => String(n).padStart(2, '0');
  const start = `${now.getFullYear()}-${pad(q * 3 + 1)}-01`;
  const end = `${now.getFullYear()}-${pad(q * 3 + 3)}-${pad(new Date(now.getFullYear(), q * 3 + 3, 0).getDate())}`;
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('.head-actions button:has-text("Xuất CSV")')]);
  assert.equal(download.suggestedFilename(), `bao-cao-${start}-${end}.csv`);
  const bytes = fs.readFileSync(await download.path());
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  const rows = bytes.toString('utf8').slice(1).split('\n');
  assert.equal(rows.length, 8);
  assert.ok(rows.every((r) => /^"[^"]*","[^"]*"$/.test(r)), rows.join('|'));
  assert.equal(rows[0], `"Kỳ","${start} đến ${end}"`);
  assert.equal(rows[1], '"Doanh thu","105000"');
  assert.equal(rows[5], '"Lợi nhuận trước thuế","70000"');
  assert.equal(rows[7], '"Lợi nhuận sau thuế ước tính","70000"');
  await page.close();
});

test('tax page: household to enterprise changes labels and figures; the forms save at once', async () => {
  const { page, profile } = await openApp(browser, host, { name: 'Quán Thuế', width: 1400, height: 900 });
  await seed(page, { lists: { sales: [sale('HD1', '2026-03-01T03:00:00.000Z', 1.2e9, 0.2e9)] } });
  await go(page, 'tax');
  assert.equal(await page.textContent('.page-head h2'), 'Thuế & hóa đơn 2026');
  assert.deepEqual(await tile(page, 'GTGT ước tính'), { value: '28.800.000 đ', sub: '' });
  assert.deepEqual(await tile(page, 'TNCN ước tính'), { value: '3.000.000 đ', sub: '' });
  assert.match(await page.textContent('#content'), /Đã vượt 1 tỷ đồng\./);

  // the reduction box saves at once and the tiles follow
  await page.uncheck('#taxVatReduction');
  await page.waitForFunction(() => document.querySelector('.kpi .value') && !document.querySelector('#taxVatReduction').checked &&
    [...document.querySelectorAll('.kpi')].some((k) => k.textContent.includes('36.000.000 đ')));
  assert.equal(storedDocument(profile).settings.tax.vatReductionEligible, false);

  await page.click('.head-actions button:has-text("Thiết lập loại hình")');
  await page.waitForFunction(() => currentPage === 'settings');
  await page.selectOption('#stBusiness', 'enterprise');
  await page.click('button:has-text("Lưu thông tin")');
  await page.waitForFunction(() => state.settings.businessType === 'enterprise');
  await go(page, 'tax');
  assert.equal(await tile(page, 'TNCN ước tính'), null);
  assert.equal((await tile(page, 'GTGT đầu ra ước tính')).value, '96.000.000 đ');
  assert.equal((await tile(page, 'TNDN ước tính')).value, '150.000.000 đ');
  assert.match(await page.textContent('#content'), /Doanh nghiệp · Thiết lập tính thuế/);

  await page.selectOption('#taxVatRate', '10');
  await page.waitForFunction(() => [...document.querySelectorAll('.kpi')].some((k) => k.textContent.includes('120.000.000 đ')));
  await page.fill('#taxPrevRevenue', '60000000000');
  await page.press('#taxPrevRevenue', 'Tab');
  await page.waitForFunction(() => [...document.querySelectorAll('.kpi')].some((k) => k.textContent.includes('TNDN ước tính200.000.000 đ')));
  const tax = storedDocument(profile).settings.tax;
  assert.deepEqual([tax.enterpriseVatRate, tax.previousYearRevenue], [10, 60000000000]);
  await page.close();
});

test('dashboard from sales in the stored document: tiles, 14 bars, recent sales, low stock', async () => {
  const { page } = await openApp(browser, host, { name: 'Quán Tổng Quan', width: 1400, height: 900 });
  const now = Date.now();
  await seed(page, {
    lists: {
      sales: [
        sale('HD3DAYS', new Date(now - 3 * 86400000).toISOString(), 90000, 30000),
        sale('HDA', new Date(now - 60000).toISOString(), 45000, 15000),
        sale('HDB', new Date(now).toISOString(), 60000, 20000)
      ]
    },
    ingredients: { NL04: 75 }
  });
  await go(page, 'dashboard');
  assert.deepEqual(await tile(page, 'Doanh thu hôm nay'), { value: '105.000 đ', sub: '2 hóa đơn' });
  assert.deepEqual(await tile(page, 'Lợi nhuận gộp hôm nay'), { value: '70.000 đ', sub: 'Doanh thu - giá vốn' });
  assert.deepEqual(await tile(page, 'Cảnh báo tồn'), { value: '1', sub: 'Cần nhập thêm' });

  const bars = await page.$$eval('#dashChart .bar', (bs) => bs.map((b) => [b.querySelector('i').textContent, b.style.height]));
  assert.equal(bars.length, 14);
  assert.deepEqual(bars[13], ['105k', '100%']);
  assert.equal(bars[10][0], '90k');
  assert.equal(bars.filter((b) => b[0] === '' && b[1] === '2%').length, 12);

  const recent = await page.$$eval('#content tbody tr', (trs) => trs.map((tr) => tr.cells[0].textContent));
  assert.deepEqual(recent, ['HDB', 'HDA', 'HD3DAYS']);
  const low = await page.$eval('.progress > span', (s) => s.style.width);
  assert.equal(low, '25%'); // 75 g against a minimum of 150 g

  await page.click('button:has-text("+ Chi phí")');
  await page.waitForSelector('.modal');
  await page.close();
});
