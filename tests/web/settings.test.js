'use strict';
// PIN rule (including the plain-JS PBKDF2 used where crypto.subtle is missing),
// backup checks, sales CSV and the settings handlers, on the real web/ scripts.
const test = require('node:test');
const assert = require('node:assert/strict');
const { webcrypto } = require('node:crypto');
const { parse } = require('csv-parse/sync');
const { loadApp, fire, settle, blobText } = require('./harness');

const bytes = (s) => new Uint8Array(Buffer.from(s, 'utf8'));
const hex = (u8) => Buffer.from(u8).toString('hex');
const DESKTOP = 'http://127.0.0.1:18765/?profile=quan-a';

// A page with WebCrypto (127.0.0.1, https) or without crypto.subtle (a page
// served over plain http from another address).
function app({ subtle = true, ...opts } = {}) {
  const ctx = loadApp(undefined, opts);
  if (!subtle) ctx.crypto = { getRandomValues: (a) => webcrypto.getRandomValues(a) };
  ctx.FileReader = class {
    readAsText(f) { this.result = f.text; setImmediate(() => this.onload()); }
    readAsDataURL(f) { this.result = 'data:' + f.type + ';base64,' + Buffer.from(f.text || '').toString('base64'); setImmediate(() => this.onload()); }
  };
  return ctx;
}

async function webPbkdf2(pw, salt, iterations, bits) {
  const key = await webcrypto.subtle.importKey('raw', pw, 'PBKDF2', false, ['deriveBits']);
  return new Uint8Array(await webcrypto.subtle.deriveBits({ name: 'PBKDF2', hash: 'SHA-256', salt, iterations }, key, bits));
}

test('plain-JS SHA-256 and PBKDF2 give the published vectors and match WebCrypto', async () => {
  const ctx = app({ subtle: false });
  const shaCases = [
    ['', 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855'],
    ['abc', 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad'],
    ['abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq', '248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1'],
  ];
  for (const [msg, want] of shaCases) assert.equal(hex(ctx.sha256(bytes(msg))), want, msg);
  const a1000 = bytes('a'.repeat(1000));
  assert.equal(hex(ctx.sha256(a1000)), require('node:crypto').createHash('sha256').update(a1000).digest('hex'));

  const kdfCases = [
    ['password', 'salt', 1, 32, '120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b'],
    ['password', 'salt', 2, 32, 'ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43'],
    ['password', 'salt', 4096, 32, 'c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a'],
    ['passwordPASSWORDpassword', 'saltSALTsaltSALTsaltSALTsaltSALTsalt', 4096, 40,
      '348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9'],
  ];
  for (const [pw, salt, c, len, want] of kdfCases) {
    assert.equal(hex(ctx.pbkdf2Sha256(bytes(pw), bytes(salt), c, len)), want, `${pw}/${salt}/${c}`);
  }
  // Passwords longer than the HMAC block, non-ASCII text, the empty PIN, random salts.
  for (const pw of ['', '0000', '9876', 'mật khẩu', 'x'.repeat(100)]) {
    const salt = webcrypto.getRandomValues(new Uint8Array(16));
    const want = pw === '' ? null : await webPbkdf2(bytes(pw), salt, 1000, 256);
    const got = ctx.pbkdf2Sha256(bytes(pw), salt, 1000, 32);
    if (want) assert.equal(hex(got), hex(want), pw);
  }
});

test('PIN rule: digests are salted, never four digits, and verify in both crypto modes', async () => {
  const web = app();
  const plain = app({ subtle: false });
  for (const maker of [web, plain]) {
    const a = await maker.pinDigest('4821');
    const b = await maker.pinDigest('4821');
    assert.notEqual(a, b, 'a fresh salt at every save');
    for (const stored of [a, b]) {
      assert.doesNotMatch(stored, /^\d{4}$/);
      assert.doesNotMatch(stored, /4821/);
      // Made with WebCrypto, checked without it, and the other way round.
      for (const checker of [web, plain]) assert.equal(await checker.pinMatches(stored, '4821'), true);
      for (const wrong of ['4820', '482', '', '48210', ' 4821']) {
        assert.equal(await web.pinMatches(stored, wrong), false, wrong);
      }
    }
  }
  const cases = [
    // stored, entry, matches
    ['1234', '1234', true], // clear PIN of an earlier version
    ['1234', '1235', false],
    ['1234', '', false],
    ['', '', true],
    ['', '0000', false],
    [undefined, '', true],
    ['pbkdf2-sha256$99999999$00112233445566778899aabbccddeeff$' + '0'.repeat(64), '1234', false],
  ];
  for (const [stored, entry, want] of cases) {
    assert.equal(await plain.pinMatches(stored, entry), want, `${stored} vs ${entry}`);
  }
});

test('savePin: four-digit check, digest stored, clear PIN replaced, empty removes', async () => {
  const ctx = app({ url: DESKTOP });
  ctx.state.settings.ownerPin = '1111'; // earlier clear form
  ctx.navigate('settings');
  const alerts = ctx.__test.alerts;
  const host = ctx.__test.host;
  ctx.$('#stUsePin').checked = true;
  for (const typed of ['', '12a4', '123', '12345', '１２３４']) {
    ctx.$('#stPin').value = typed;
    alerts.length = 0;
    assert.equal(await ctx.savePin(), false);
    assert.deepEqual(alerts, ['PIN cần đúng 4 số.'], typed);
  }
  assert.equal(ctx.state.settings.ownerPin, '1111', 'refusals change nothing');
  assert.equal(host.puts().length, 0);

  ctx.$('#stPin').value = ' 4821 ';
  alerts.length = 0;
  assert.equal(await ctx.savePin(), true);
  assert.deepEqual(alerts, ['Đã lưu PIN.']);
  const stored = host.document().settings;
  assert.equal(stored.usePin, true);
  assert.ok(await ctx.pinMatches(stored.ownerPin, '4821'));
  assert.equal(await ctx.pinMatches(stored.ownerPin, '1111'), false);

  // Not ticked: any text becomes a digest without the check; empty removes the PIN.
  ctx.$('#stUsePin').checked = false;
  ctx.$('#stPin').value = '12';
  assert.equal(await ctx.savePin(), true);
  assert.equal(host.document().settings.usePin, false);
  assert.ok(await ctx.pinMatches(host.document().settings.ownerPin, '12'));
  ctx.$('#stPin').value = '';
  assert.equal(await ctx.savePin(), true);
  assert.equal(host.document().settings.ownerPin, '');

  // A failed save gives no confirmation; pressing again with another PIN stores that one.
  host.failWith = 'Đĩa đầy';
  ctx.$('#stUsePin').checked = true;
  ctx.$('#stPin').value = '1357';
  alerts.length = 0;
  assert.equal(await ctx.savePin(), false);
  assert.deepEqual(alerts, ['Chưa lưu được dữ liệu: Đĩa đầy']);
  ctx.$('#stPin').value = '2468';
  assert.equal(await ctx.savePin(), true);
  assert.ok(await ctx.pinMatches(host.document().settings.ownerPin, '2468'));
});

test('settings page: fields saved as typed, document values escaped, stored PIN never shown', async () => {
  const ctx = app({ url: DESKTOP });
  const s = ctx.state.settings;
  s.ownerPin = '4821';
  s.usePin = true;
  s.bank.qr = 'data:image/png;base64,AAA"onerror="x';
  s.invoiceFormat = 'K58';
  s.businessType = 'oddity';
  ctx.navigate('settings');
  const html = ctx.$('#content').innerHTML;
  assert.doesNotMatch(html, /4821/);
  assert.equal(ctx.$('#stPin').value, '');
  assert.equal(ctx.$('#stUsePin').checked, true);
  assert.equal(ctx.$('#stPrint').value, 'K58');
  assert.equal(ctx.$('#stBusiness').value, 'household', 'an unknown stored type preselects nothing');
  assert.equal(ctx.$('#stQrImg').getAttribute('src'), s.bank.qr);
  assert.ok(ctx.$('button[onclick="openDataFolder()"]'), 'desktop mode offers the data folder');

  const typed = { stName: ' Quán "A" <b>&\' ', stAddr: 'Huế', stPhone: '090', stTax: '', stBusiness: 'enterprise', stPrint: 'A5' };
  for (const [id, v] of Object.entries(typed)) ctx.$('#' + id).value = v;
  fire(ctx.$('button[onclick="saveSettingsBasics()"]'), 'click');
  await settle(20);
  const saved = ctx.__test.host.document().settings;
  assert.deepEqual([saved.shopName, saved.address, saved.phone, saved.taxCode, saved.businessType, saved.invoiceFormat],
    Object.values(typed));
  assert.equal(ctx.$('#stName').value, typed.stName, 're-rendered field shows the name unchanged');
  assert.deepEqual(ctx.__test.alerts, []);

  ctx.$('#bkName').value = 'VCB';
  ctx.$('#bkNo').value = '0123';
  ctx.$('#bkAcc').value = 'NGUYEN VAN A';
  assert.equal(await ctx.saveBank(), true);
  assert.deepEqual(ctx.__test.alerts, ['Đã lưu tài khoản nhận chuyển khoản.']);
  const bank = ctx.__test.host.document().settings.bank;
  assert.deepEqual([bank.bankName, bank.accountNo, bank.accountName, bank.qr], ['VCB', '0123', 'NGUYEN VAN A', s.bank.qr]);
});

test('browser-only mode: IndexedDB notice, no desktop buttons, data folder refused', async () => {
  const ctx = app();
  ctx.navigate('settings');
  const html = ctx.$('#content').innerHTML;
  assert.match(html, /IndexedDB trên thiết bị này/);
  assert.doesNotMatch(html, /Mở thư mục dữ liệu|Đổi hồ sơ/);
  assert.equal(await ctx.openDataFolder(), false);
  assert.deepEqual(ctx.__test.alerts, ['Tính năng này chỉ có trong bản Windows cài đặt.']);
});

test('openDataFolder posts to the host and reports its failure text', async () => {
  const calls = [];
  const answers = [new Response('{"ok":true}\n', { headers: { 'Content-Type': 'application/json' } }),
    new Response('exec: "explorer.exe": not found\n', { status: 500 })];
  const ctx = app({ url: DESKTOP, fetch: async (url, init) => { calls.push([url, init.method]); return answers.shift(); } });
  assert.equal(await ctx.openDataFolder(), true);
  assert.equal(await ctx.openDataFolder(), false);
  assert.deepEqual(calls, [['/api/open-data-folder', 'POST'], ['/api/open-data-folder', 'POST']]);
  assert.deepEqual(ctx.__test.alerts, ['Không mở được thư mục dữ liệu: exec: "explorer.exe": not found']);
});

test('backup checks: what the restore refuses and what it accepts', () => {
  const ctx = app();
  const refused = ['{}', '{"settings":{}}', '{"products":[]}', '{"settings":null,"products":[]}',
    '{"settings":{},"products":0}', '{"settings":"","products":[]}', 'null', '[1]',
    // present but unusable: pages would break on them
    '{"settings":{},"products":{"a":1}}', '{"settings":"x","products":[]}', '{"settings":[],"products":[]}'];
  for (const text of refused) assert.throws(() => ctx.parseBackup(text), { message: 'File không đúng định dạng' }, text);
  assert.throws(() => ctx.parseBackup('{not json'), { name: 'SyntaxError' });
  assert.deepEqual(JSON.parse(JSON.stringify(ctx.parseBackup('{"settings":{},"products":[]}'))), { settings: {}, products: [] });
});

test('exportBackup: the whole document, two-space indent, dated name', async () => {
  const ctx = app({ now: '2026-05-06T23:30:00.000Z' });
  ctx.state.custom = { kept: true };
  ctx.exportBackup();
  const d = ctx.__test.downloads[0];
  assert.equal(d.name, 'backup-veldrin-2026-05-06.json');
  assert.equal(d.blob.type, 'application/json');
  assert.equal(await blobText(d), JSON.stringify(ctx.state, null, 2));
});

test('importBackup: refusals and declining change nothing; accepting migrates, saves and applies the theme', async () => {
  const ctx = app({ url: DESKTOP, confirm: [false] });
  ctx.navigate('settings');
  const before = JSON.stringify(ctx.state);
  const host = ctx.__test.host;
  const alerts = ctx.__test.alerts;
  const file = (doc) => ({ files: [{ type: 'application/json', text: typeof doc === 'string' ? doc : JSON.stringify(doc) }], value: 'x' });

  for (const [text, msg] of [['{}', 'File không đúng định dạng'], ['{"settings":{}}', 'File không đúng định dạng']]) {
    alerts.length = 0;
    assert.equal(await ctx.importBackup(file(text)), false);
    assert.deepEqual(alerts, ['Không thể nhập backup: ' + msg]);
  }
  alerts.length = 0;
  await ctx.importBackup(file('{oops'));
  assert.match(alerts[0], /^Không thể nhập backup: \S/);

  const backup = { settings: { theme: 'blue', shopName: 'Từ backup' }, products: [], extra: [1] };
  assert.equal(await ctx.importBackup(file(backup)), false, 'declined');
  assert.equal(JSON.stringify(ctx.state), before);
  assert.equal(host.puts().length, 0);

  alerts.length = 0;
  const input = file(backup);
  assert.equal(await ctx.importBackup(input), true);
  assert.equal(input.value, '', 'the same file can be chosen again');
  assert.deepEqual(ctx.__test.confirms.slice(-1), ['Nhập backup sẽ thay dữ liệu hiện tại trên thiết bị. Tiếp tục?']);
  assert.deepEqual(alerts, ['Đã nhập backup.']);
  const stored = host.document();
  assert.equal(stored.settings.shopName, 'Từ backup');
  assert.equal(stored.settings.tax.year, 2026, 'settings completed from the defaults');
  assert.deepEqual(stored.extra, [1]);
  assert.equal(stored.meta.version, ctx.APP_VERSION);
  assert.equal(ctx.document.documentElement.style.getPropertyValue('--accent'), '#1473e6');
  assert.equal(ctx.$('#stName').value, 'Từ backup', 'the page shows the restored document');
});

test('importBackup: a failed save keeps the restored document and says it is not stored yet', async () => {
  const ctx = app({ url: DESKTOP });
  ctx.navigate('settings');
  const host = ctx.__test.host;
  host.failWith = 'Đĩa đầy';
  const doc = { settings: { shopName: 'B' }, products: [] };
  assert.equal(await ctx.importBackup({ files: [{ text: JSON.stringify(doc) }] }), false);
  assert.equal(ctx.state.settings.shopName, 'B');
  assert.equal(ctx.$('#stName').value, 'B');
  const alerts = ctx.__test.alerts;
  assert.equal(alerts.length, 2);
  assert.equal(alerts[0], 'Chưa lưu được dữ liệu: Đĩa đầy');
  assert.match(alerts[1], /chưa được lưu/);
  // The next successful save of any change stores the restored document.
  assert.equal(await ctx.saveBank(), true);
  assert.equal(host.document().settings.shopName, 'B');
});

test('loadQR: stores an image at once; refuses non-images and pictures above 1 MB', async () => {
  const ctx = app({ url: DESKTOP });
  ctx.navigate('settings');
  const alerts = ctx.__test.alerts;
  const cases = [
    [{ type: 'application/pdf', size: 100 }, /không phải là ảnh/],
    [{ type: '', size: 100 }, /không phải là ảnh/],
    [{ type: 'image/png', size: 1024 * 1024 + 1 }, /quá lớn/],
  ];
  for (const [f, msg] of cases) {
    alerts.length = 0;
    assert.equal(await ctx.loadQR({ files: [f] }), false);
    assert.equal(alerts.length, 1);
    assert.match(alerts[0], msg);
  }
  assert.equal(await ctx.loadQR({ files: [] }), false);
  assert.equal(ctx.__test.host.puts().length, 0);

  assert.equal(await ctx.loadQR({ files: [{ type: 'image/png', size: 1024 * 1024, text: 'png' }] }), true);
  const qr = 'data:image/png;base64,' + Buffer.from('png').toString('base64');
  assert.equal(ctx.__test.host.document().settings.bank.qr, qr);
  assert.equal(ctx.$('#stQrImg').getAttribute('src'), qr);
});

test('lock screen: keypad, typing, clearing, wrong and right PIN, per-profile flag', async () => {
  const ctx = app({ url: DESKTOP });
  ctx.state.settings.usePin = true;
  ctx.state.settings.ownerPin = await ctx.pinDigest('4821');
  ctx.state.settings.shopName = '<b>Quán</b>';
  ctx.renderLogin();
  assert.equal(ctx.$('#loginRoot').classList.contains('hidden'), false);
  assert.equal(ctx.$('#appRoot').classList.contains('hidden'), true);
  assert.equal(ctx.$('.login-card h2').textContent, '<b>Quán</b>');
  const boxes = () => ctx.$$('.pin-dot').map((b) => b.value).join(',');
  const alerts = ctx.__test.alerts;

  for (const d of '123') ctx.keyPin(d);
  assert.equal(boxes(), '1,2,3,');
  ctx.clearPin();
  assert.equal(boxes(), '1,2,,');
  assert.equal(await ctx.submitPin(), false, '"✓" early compares what is there');
  assert.deepEqual(alerts, ['PIN không đúng.']);
  ctx.keyPin('3');
  await ctx.keyPin('4');
  assert.equal(alerts.length, 2, 'four digits submit by themselves');
  ctx.keyPin('9');
  assert.equal(boxes(), '1,2,3,4', 'full boxes take no more digits');

  ctx.$$('.pin-dot')[0].value = '';
  ctx.$$('.pin-dot')[2].value = '';
  ctx.clearPin();
  assert.equal(boxes(), ',2,,', 'clears the last filled box');
  for (const b of ctx.$$('.pin-dot')) b.value = '';

  // Typing: non-digits dropped, focus moves on, the fourth digit submits.
  const dots = ctx.$$('.pin-dot');
  dots[0].value = 'a4x';
  ctx.pinInput(dots[0], 0);
  assert.equal(dots[0].value, '4');
  assert.equal(ctx.document.activeElement, dots[1]);
  dots[1].value = 'z';
  ctx.pinInput(dots[1], 1);
  assert.equal(dots[1].value, '');
  for (const [i, d] of [[1, '8'], [2, '2']]) { dots[i].value = d; ctx.pinInput(dots[i], i); }
  dots[3].value = '1';
  assert.equal(await ctx.pinInput(dots[3], 3), true);
  assert.equal(ctx.sessionStorage.getItem('norvane_auth_quan-a'), '1');
  assert.equal(ctx.sessionStorage.getItem('norvane_auth_default'), null);
  assert.equal(ctx.$('#appRoot').classList.contains('hidden'), false);
  assert.equal(ctx.$('#loginRoot').classList.contains('hidden'), true);
});

test('lock screen accepts a clear PIN of an earlier version and an empty PIN with no digits', async () => {
  for (const [stored, entry] of [['0042', '0042'], ['', '']]) {
    const ctx = app({ subtle: false });
    ctx.state.settings.usePin = true;
    ctx.state.settings.ownerPin = stored;
    ctx.renderLogin();
    let done;
    for (const d of entry) done = ctx.keyPin(d); // the fourth digit submits
    assert.equal(await (done || ctx.submitPin()), true, JSON.stringify(stored));
    assert.deepEqual(ctx.__test.alerts, []);
  }
});

test('sales CSV: BOM, title row, one quoted row per sale with awkward names and unrounded numbers', async () => {
  const ctx = app({ now: '2026-01-09T12:00:00.000Z' });
  const sales = [
    { id: 'HD26010203040512', date: '2026-01-02T03:04:05.678Z', customerName: 'Lê, "Bé"\nTầng 2', staff: 'Chủ quán',
      channel: 'Tại quán', payment: 'Tiền mặt', subtotal: 100000, discountAmount: 12345.5, total: 87654.5, cogs: 20000.25, items: [{}] },
    { id: 'HD2', date: '2026-01-03T00:00:00.000Z', customerName: 'Khách lẻ', staff: 'A', channel: 'Mang đi',
      payment: 'Ví', subtotal: 0, discountAmount: 0, total: 0, cogs: 0 },
  ];
  const text = ctx.csvText(ctx.salesCSVRows(sales));
  assert.ok(text.startsWith('\uFEFF"Mã hóa đơn","Thời gian"'));
  assert.ok(!text.endsWith('\n'));
  assert.match(text, /"Lê, ""Bé""\nTầng 2"/);
  const rows = parse(text, { bom: true });
  assert.deepEqual(rows[0], ['Mã hóa đơn', 'Thời gian', 'Khách hàng', 'Nhân viên', 'Kênh', 'Thanh toán',
    'Tạm tính', 'Giảm giá', 'Tổng', 'Giá vốn', 'Lợi nhuận gộp']);
  assert.deepEqual(rows[1], ['HD26010203040512', '2026-01-02T03:04:05.678Z', 'Lê, "Bé"\nTầng 2', 'Chủ quán',
    'Tại quán', 'Tiền mặt', '100000', '12345.5', '87654.5', '20000.25', '67654.25']);
  assert.equal(rows.length, 3);
  assert.equal(ctx.csvText(ctx.salesCSVRows([])), '\uFEFF' + rows[0].map((c) => `"${c}"`).join(','));

  ctx.state.sales = sales;
  ctx.exportSalesCSV();
  const d = ctx.__test.downloads[0];
  assert.equal(d.name, 'hoa-don-2026-01-09.csv');
  assert.equal(d.blob.type, 'text/csv;charset=utf-8');
  assert.equal(await blobText(d), text);
});
