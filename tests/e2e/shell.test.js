// Start-up, storage and the shell against the real host: seeding, reload,
// a broken state file, browser-only mode, navigation, themes, two windows on
// one profile and saves that fail while the host is away.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost, launchBrowser, createProfile } = require('./harness.js');
const { openApp, stateFile, stateFilePath, dialogs } = require('./app.js');

const SHOTS = path.join(__dirname, '..', '..', 'test-output', 'shell');
let host, browser, keepAlive;

before(async () => {
  host = await startHost();
  // Pages in browser-only mode send no heartbeats; keep the host up between them.
  keepAlive = setInterval(() => fetch(host.url + '/api/heartbeat', { method: 'POST' }).catch(() => {}), 5000);
  browser = await launchBrowser();
  fs.mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  clearInterval(keepAlive);
  if (browser) await browser.close();
  if (host) await host.stop();
});

function stateRequests(page) {
  const seen = [];
  page.on('request', (r) => {
    const u = new URL(r.url());
    if (u.pathname.startsWith('/api/')) seen.push({ method: r.method(), path: u.pathname, body: r.postData(), headers: r.headers() });
  });
  return seen;
}

const accent = (page) => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--accent').trim());

test('first start seeds the profile with one PUT; a reload reads it back without writing', async () => {
  const profile = await createProfile(host, 'Quán Đầu Tiên');
  let seen;
  const { page } = await openApp(browser, host, { profile, before: (p) => { seen = stateRequests(p); } });
  const puts = seen.filter((r) => r.method === 'PUT');
  assert.equal(puts.length, 1);
  assert.equal(puts[0].path, '/api/state');
  const sent = JSON.parse(puts[0].body);
  assert.equal(sent.settings.shopName, 'Quán Đầu Tiên');
  assert.equal(sent.settings.businessType, 'household');
  assert.equal(sent.users[0].name, 'Chủ quán');
  assert.equal(sent.meta.version, '2.0.0-desktop');
  assert.equal(sent.products.length, 12);
  assert.ok(Date.now() - Date.parse(sent.meta.updatedAt) < 60000);
  assert.equal(stateFile(host, profile.id).text, puts[0].body, 'the host stored the bytes sent');

  const before = seen.length;
  await page.reload();
  await page.waitForSelector('#appRoot:not(.hidden)');
  assert.equal(seen.slice(before).filter((r) => r.method === 'PUT').length, 0);
  assert.equal(await page.evaluate(() => state.settings.shopName), 'Quán Đầu Tiên');
  await page.close();
});

test('the seed carries every detail of the profile', async () => {
  const res = await fetch(new URL('/api/profiles', host.url), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ name: 'Công ty <Trà>', owner: 'Bà Lan', phone: '0909', address: '12 Lê Lợi', taxCode: '0312', businessType: 'enterprise' }),
  });
  const profile = await res.json();
  const { page } = await openApp(browser, host, { profile });
  const doc = stateFile(host, profile.id).doc;
  assert.deepEqual(
    [doc.settings.shopName, doc.settings.address, doc.settings.phone, doc.settings.taxCode, doc.settings.businessType, doc.settings.currentUser, doc.users[0].name],
    ['Công ty <Trà>', '12 Lê Lợi', '0909', '0312', 'enterprise', 'Bà Lan', 'Bà Lan']);
  await page.close();
});

test('a state file with broken JSON gives the fatal page and stays unchanged', async () => {
  const profile = await createProfile(host, 'Quán Hỏng');
  const file = stateFilePath(host, profile.id);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const broken = '{"meta": {"version": <script>alert(1)</script>';
  fs.writeFileSync(file, broken);
  const context = await browser.newContext();
  const page = await context.newPage();
  const seen = stateRequests(page);
  await page.goto(new URL('/?profile=' + profile.id, host.url).href);
  await page.waitForSelector('text=Không thể mở ứng dụng');
  assert.equal(await page.textContent('h2'), 'Không thể mở ứng dụng');
  assert.ok((await page.textContent('pre')).length > 0);
  assert.equal(await page.$('#appRoot'), null);
  assert.equal(seen.filter((r) => r.method === 'PUT').length, 0);
  assert.equal(fs.readFileSync(file, 'utf8'), broken);
  await context.close();
});

test('an unknown profile gives the fatal page with the host\'s message', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(new URL('/?profile=khong-co-ho-so', host.url).href);
  await page.waitForSelector('pre');
  assert.equal((await page.textContent('pre')).trim(), 'Không tìm thấy hồ sơ');
  await context.close();
});

test('browser-only mode at / keeps the document in IndexedDB and leaves the host\'s files alone', async () => {
  const dataDir = path.join(host.dataRoot, 'Data');
  const list = () => (fs.existsSync(dataDir) ? fs.readdirSync(dataDir).sort() : []);
  const files = list();
  const context = await browser.newContext();
  const page = await context.newPage();
  const seen = stateRequests(page);
  await page.goto(new URL('/', host.url).href);
  await page.waitForSelector('#appRoot:not(.hidden)');
  assert.equal(await page.evaluate(() => [DESKTOP_HOST, DB_NAME].join()), 'false,norvane_local_v2_default');
  assert.equal(await page.$('#profileSwitchBtn'), null);
  const stored = () => page.evaluate(() => idbGet('state').then((s) => s && s.settings.theme));
  assert.equal(await stored(), 'green');

  await page.click('button:has-text("🎨 Chủ đề")');
  await page.click('.theme-dot[title="teal"]');
  await page.waitForFunction(() => getComputedStyle(document.documentElement).getPropertyValue('--accent').trim() === '#0b8793');
  await page.reload();
  await page.waitForSelector('#appRoot:not(.hidden)');
  assert.equal(await stored(), 'teal');
  assert.equal(await accent(page), '#0b8793');

  page.once('dialog', (d) => d.accept());
  const alert = page.waitForEvent('dialog');
  await page.evaluate(() => { setTimeout(switchBusinessProfile); });
  assert.match((await alert).message(), /^Trong bản Windows/);

  assert.deepEqual(seen.filter((r) => r.path === '/api/state' || r.path === '/api/heartbeat'), []);
  assert.deepEqual(list(), files);
  await context.close();
});

test('navigation on a wide window: bar, active page, header button, Ctrl+K', async () => {
  const { page } = await openApp(browser, host, { name: 'Quán Rộng', width: 1400 });
  const labels = await page.$$eval('#desktopNav button', (bs) => bs.map((b) => b.textContent));
  assert.deepEqual(labels, ['Tổng quan', 'Bán hàng', 'Menu', 'Nguyên liệu', 'Mua hàng', 'Sổ quỹ', 'Kế toán', 'Báo cáo', 'Thuế', 'Cài đặt']);
  await page.screenshot({ path: path.join(SHOTS, 'shell-1400.png') });
  for (const [label, id] of [['Sổ quỹ', 'cashbook'], ['Cài đặt', 'settings'], ['Tổng quan', 'dashboard']]) {
    await page.click(`#desktopNav button:text-is("${label}")`);
    assert.equal(await page.evaluate(() => currentPage), id);
    assert.deepEqual(await page.$$eval('#desktopNav button.active', (bs) => bs.map((b) => b.textContent)), [label]);
    assert.ok(await page.isVisible('#content .page-head h2'));
  }
  await page.click('.top-actions button:has-text("🧾 Bán hàng")');
  assert.equal(await page.evaluate(() => currentPage), 'pos');

  const actions = await page.$$eval('.top-actions > *', (els) => els.map((e) => e.textContent.trim()));
  assert.equal(actions.filter((t) => t === '🏢 Hồ sơ').length, 1);
  assert.equal(actions[0], '🏢 Hồ sơ');

  for (const combo of ['Control+k', 'Control+K', 'Meta+k']) {
    await page.click('#content h2');
    await page.keyboard.press(combo);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'globalSearch', combo);
  }

  await page.click('#profileSwitchBtn');
  await page.waitForURL(/\/profiles$/);
  await page.close();
});

test('navigation on a narrow window: bottom bar and page sheet', async () => {
  const { page } = await openApp(browser, host, { name: 'Quán Hẹp', width: 400, height: 800 });
  assert.equal(await page.isVisible('#desktopNav'), false);
  assert.equal(await page.isVisible('#mobileBottom'), true);
  await page.screenshot({ path: path.join(SHOTS, 'shell-400.png') });
  const bottom = (label) => page.click(`#mobileBottom button:has(span:text-is("${label}"))`);
  await bottom('Sổ quỹ');
  assert.equal(await page.evaluate(() => currentPage), 'cashbook');
  assert.equal(await page.$eval('#mobileBottom button.active span', (s) => s.textContent), 'Sổ quỹ');

  await bottom('Thêm');
  assert.equal(await page.isVisible('#mobileMore button:text-is("🧮 Thuế")'), true);
  await page.screenshot({ path: path.join(SHOTS, 'sheet-400.png') });
  await bottom('Báo cáo');
  assert.equal(await page.evaluate(() => currentPage), 'reports');
  assert.equal(await page.$eval('#mobileMore', (m) => m.classList.contains('open')), true, 'the bottom bar leaves the sheet open');
  await page.click('#mobileMore button:text-is("🧮 Thuế")');
  assert.equal(await page.evaluate(() => currentPage), 'tax');
  assert.equal(await page.$eval('#mobileMore', (m) => m.classList.contains('open')), false);
  assert.equal(await page.$$eval('#mobileBottom button.active', (bs) => bs.length), 0);

  await page.setViewportSize({ width: 900, height: 800 });
  await page.screenshot({ path: path.join(SHOTS, 'shell-900.png') });
  await page.close();
});

test('the theme dialog recolours the shell without a reload and stores the theme', async () => {
  const { page, profile } = await openApp(browser, host, { name: 'Quán Màu' });
  await page.evaluate(() => { window.sameLoad = true; });
  const navColour = () => page.$eval('#desktopNav', (n) => getComputedStyle(n).backgroundColor);
  const greenNav = await navColour();
  await page.click('button:has-text("🎨 Chủ đề")');
  assert.equal(await page.textContent('.modal-head h3'), 'Chọn chủ đề');
  assert.deepEqual(await page.$$eval('.theme-dot.active', (ds) => ds.map((d) => d.title)), ['green']);
  await page.screenshot({ path: path.join(SHOTS, 'theme-dialog.png') });

  await page.click('.modal-head h3');
  assert.equal(await page.isVisible('.modal'), true, 'a click inside keeps the dialog');
  await page.click('.theme-dot[title="pink"]');
  assert.equal(await page.$('.modal'), null, 'picking closes at once');
  await page.waitForFunction(() => getComputedStyle(document.documentElement).getPropertyValue('--accent').trim() === '#d83b75');
  assert.equal(await page.getAttribute('meta[name="theme-color"]', 'content'), '#d83b75');
  if (fs.existsSync(path.join(__dirname, '..', '..', 'web', 'styles.css'))) assert.notEqual(await navColour(), greenNav);
  assert.equal(await page.evaluate(() => window.sameLoad), true);
  assert.equal(stateFile(host, profile.id).doc.settings.theme, 'pink');

  await page.click('button:has-text("🎨 Chủ đề")');
  await page.mouse.click(5, 5);
  assert.equal(await page.$('.modal'), null, 'a click on the backdrop closes');
  await page.close();
});

test('two pages on one profile: the second save is refused and nothing is lost', async () => {
  const a = await openApp(browser, host, { name: 'Quán Hai Cửa Sổ' });
  const b = await openApp(browser, host, { profile: a.profile });
  const seenB = dialogs(b.page);
  await a.page.click('button:has-text("🎨 Chủ đề")');
  await a.page.click('.theme-dot[title="blue"]');
  await a.page.waitForFunction(() => getComputedStyle(document.documentElement).getPropertyValue('--accent').trim() === '#1473e6');

  await b.page.click('button:has-text("🎨 Chủ đề")');
  await b.page.click('.theme-dot[title="orange"]');
  await waitFor(() => seenB.length === 1);
  assert.equal(seenB[0], 'Chưa lưu được dữ liệu: Dữ liệu đã được thay đổi ở một cửa sổ khác. Hãy tải lại trang để tiếp tục.');
  assert.equal(stateFile(host, a.profile.id).doc.settings.theme, 'blue');

  // After a reload the second page works on the current document.
  await b.page.reload();
  await b.page.waitForSelector('#appRoot:not(.hidden)');
  assert.equal(await accent(b.page), '#1473e6');
  await a.page.close();
  await b.page.close();
});

test('a save while the host is stopped is reported; pressing again after a restart saves it once', async () => {
  // Our own data folder, so a restarted host on the same port finds the same files.
  const xdg = fs.mkdtempSync(path.join(os.tmpdir(), 'norvane-shell-'));
  let own = await startHost({ env: { XDG_DATA_HOME: xdg } });
  try {
    const { page, profile } = await openApp(browser, own, { name: 'Quán Mất Mạng' });
    const seen = dialogs(page);
    // A dialog whose save button appends one cashbook line through the one save path.
    await page.evaluate(() => {
      window.saveNote = async () => {
        if (await commitChange(() => state.cashbook.push({ id: uid('PT'), type: 'Thu', amount: 1000 }))) { closeModal(); renderPage(); }
      };
      showModal('Ghi chú', '<p>x</p>', '<button id="saveNote" class="btn primary" onclick="saveNote()">Lưu</button>');
    });
    const before = stateFile(own, profile.id).text;
    await own.stop();
    await page.click('#saveNote');
    await waitFor(() => seen.length === 1);
    assert.match(seen[0], /^Chưa lưu được dữ liệu: \S/);
    assert.equal(await page.isVisible('.modal'), true, 'the dialog stays open');
    assert.equal(await page.evaluate(() => state.cashbook.length), 1, 'the change stays in memory');
    assert.equal(stateFile(own, profile.id).text, before);

    own = await startHost({ port: own.port, env: { XDG_DATA_HOME: xdg } });
    await page.click('#saveNote');
    await page.waitForSelector('.modal', { state: 'detached' });
    assert.equal(await page.evaluate(() => state.cashbook.length), 1);
    assert.equal(stateFile(own, profile.id).doc.cashbook.length, 1);
    assert.equal(seen.length, 1);
    await page.close();
  } finally {
    await own.stop();
    fs.rmSync(xdg, { recursive: true, force: true });
  }
});

test('the page keeps the host alive with heartbeats from start-up and from the shell', async () => {
  const beats = [];
  const { page } = await openApp(browser, host, {
    name: 'Quán Nhịp',
    before: (p) => p.on('request', (r) => { if (r.url().endsWith('/api/heartbeat') && r.method() === 'POST') beats.push(Date.now()); }),
  });
  await waitFor(() => beats.length >= 4, 8000);
  assert.ok(beats[3] - beats[0] >= 4000, 'two timers, every 5 s');
  await page.close();
});

async function waitFor(cond, ms = 5000) {
  const end = Date.now() + ms;
  while (!cond()) {
    if (Date.now() > end) throw new Error('timed out');
    await new Promise((r) => setTimeout(r, 50));
  }
}
