'use strict';
// The profile chooser page in Chromium against the real host.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { startHost, launchBrowser, createProfile } = require('./harness');

let browser;
test.before(async () => { browser = await launchBrowser(); });
test.after(async () => { await browser.close(); });

// A fresh host and page; records alerts and the API requests the page sends.
async function openChooser(t, { width = 1200, registry } = {}) {
  const host = await startHost();
  t.after(() => host.stop());
  if (registry !== undefined) fs.writeFileSync(path.join(host.dataRoot, 'profiles.json'), registry);
  const context = await browser.newContext({ viewport: { width, height: 900 } });
  t.after(() => context.close());
  const page = await context.newPage();
  const alerts = [];
  const requests = [];
  page.on('dialog', async (d) => { alerts.push(d.message()); await d.accept(); });
  page.on('request', (r) => {
    if (r.url().includes('/api/')) requests.push({ method: r.method(), path: new URL(r.url()).pathname, body: r.postData() });
  });
  return { host, page, alerts, requests };
}

async function show(ctx) {
  await ctx.page.goto(`${ctx.host.url}/profiles`);
  await ctx.page.waitForFunction(() => !document.getElementById('profiles').textContent.includes('Đang tải'));
}

test('with no profiles the list says so and the page keeps the host alive', async (t) => {
  const ctx = await openChooser(t);
  await show(ctx);
  assert.strictEqual(await ctx.page.textContent('#profiles .empty'), 'Chưa có hồ sơ. Tạo hồ sơ đầu tiên bên dưới.');
  assert.strictEqual(await ctx.page.title(), 'Norvane');
  assert.ok(ctx.requests.some((r) => r.method === 'POST' && r.path === '/api/heartbeat'));
  const beats = ctx.requests.filter((r) => r.path === '/api/heartbeat').length;
  await ctx.page.waitForTimeout(5300);
  assert.ok(ctx.requests.filter((r) => r.path === '/api/heartbeat').length > beats, 'a heartbeat every 5 s');
  assert.strictEqual(ctx.requests.filter((r) => r.path === '/api/profiles').length, 1, 'the list loads once');
});

test('create a profile and open the app on it', async (t) => {
  const ctx = await openChooser(t);
  await show(ctx);
  const { page } = ctx;
  await page.fill('#name', '  Quán <Mây> & "Gió" \'xưa\'  ');
  await page.fill('#owner', ' Chị Ánh ');
  await page.selectOption('#businessType', 'enterprise');
  await page.fill('#phone', '0909 123 456');
  await page.fill('#taxCode', '0312345678');
  await page.fill('#address', '12 Lê Lợi, Q.1');
  await Promise.all([page.waitForURL(/\/\?profile=/), page.click('text=＋ Tạo hồ sơ & mở ứng dụng')]);

  const post = ctx.requests.find((r) => r.method === 'POST' && r.path === '/api/profiles');
  assert.deepStrictEqual(Object.keys(JSON.parse(post.body)), ['name', 'owner', 'businessType', 'phone', 'taxCode', 'address']);
  const [saved] = await (await fetch(`${ctx.host.url}/api/profiles`)).json();
  assert.strictEqual(saved.name, 'Quán <Mây> & "Gió" \'xưa\'');
  assert.strictEqual(saved.owner, 'Chị Ánh');
  assert.strictEqual(saved.businessType, 'enterprise');
  assert.strictEqual(saved.address, '12 Lê Lợi, Q.1');
  assert.strictEqual(new URL(page.url()).search, `?profile=${saved.id}`);
  assert.deepStrictEqual(ctx.alerts, []);
});

test('the create button reports names the page or the host refuses', async (t) => {
  const ctx = await openChooser(t);
  await show(ctx);
  const cases = [
    { name: '   ', alert: 'Hãy nhập tên doanh nghiệp/quán.', posted: 0 },
    // U+0085 survives the page's trim but not the host's.
    { name: '\u0085', alert: 'Cần tên doanh nghiệp\n', posted: 1 },
  ];
  for (const c of cases) {
    ctx.alerts.length = 0;
    const before = ctx.requests.filter((r) => r.method === 'POST' && r.path === '/api/profiles').length;
    await ctx.page.fill('#name', c.name);
    await ctx.page.click('text=＋ Tạo hồ sơ & mở ứng dụng');
    await ctx.page.waitForFunction(() => true);
    for (let i = 0; i < 50 && !ctx.alerts.length; i++) await ctx.page.waitForTimeout(20);
    assert.deepStrictEqual(ctx.alerts, [c.alert], JSON.stringify(c.name));
    const after = ctx.requests.filter((r) => r.method === 'POST' && r.path === '/api/profiles').length;
    assert.strictEqual(after - before, c.posted);
  }
  assert.match(ctx.page.url(), /\/profiles$/);
  assert.deepStrictEqual(await (await fetch(`${ctx.host.url}/api/profiles`)).json(), []);
});

test('cards show each profile as typed and open it', async (t) => {
  const ctx = await openChooser(t);
  const odd = await createProfile(ctx.host, {
    name: `<b>Bún & "Phở"</b> 'ngon'`, owner: `<i>Ông "Ba"</i> & 'con'`, taxCode: '<01>&"2"', businessType: 'enterprise',
  });
  await createProfile(ctx.host, { name: 'Trà Chanh', businessType: 'Enterprise' });
  await show(ctx);
  const cards = await ctx.page.$$eval('#profiles .card', (els) => els.map((el) => ({
    title: el.querySelector('h3').textContent,
    lines: [...el.querySelectorAll('.muted')].map((m) => m.textContent),
    bold: el.querySelectorAll('b, i').length,
  })));
  const byTitle = Object.fromEntries(cards.map((c) => [c.title, c]));
  assert.deepStrictEqual(byTitle[`<b>Bún & "Phở"</b> 'ngon'`],
    { title: `<b>Bún & "Phở"</b> 'ngon'`, lines: [`<i>Ông "Ba"</i> & 'con'`, 'Doanh nghiệp · MST <01>&"2"'], bold: 0 });
  assert.deepStrictEqual(byTitle['Trà Chanh'].lines, ['Chưa ghi người quản lý', 'Hộ kinh doanh']);

  const card = ctx.page.locator('.card', { hasText: 'Bún' });
  await Promise.all([ctx.page.waitForURL(/\?profile=/), card.locator('text=Mở hồ sơ').click()]);
  assert.strictEqual(new URL(ctx.page.url()).search, `?profile=${odd.id}`);
});

test('hand-edited registry: missing members, odd ids encoded in the address', async (t) => {
  const weird = `x"y&z<1> '2'`;
  const registry = JSON.stringify([
    { id: weird, name: 'Odd' },
    { id: 'plain-1', name: 'Plain', businessType: 'other', owner: '', taxCode: '' },
  ]);
  const ctx = await openChooser(t, { registry });
  await show(ctx);
  assert.strictEqual(await ctx.page.locator('.card').count(), 2);
  const texts = await ctx.page.$$eval('.card .kind', (els) => els.map((e) => e.textContent));
  assert.deepStrictEqual(texts, ['Hộ kinh doanh', 'Hộ kinh doanh']);
  await Promise.all([
    ctx.page.waitForURL(/\?profile=/),
    ctx.page.locator('.card', { hasText: 'Odd' }).locator('button').click(),
  ]);
  const url = new URL(ctx.page.url());
  assert.strictEqual(url.searchParams.get('profile'), weird);
  assert.strictEqual(url.searchParams.size, 1, 'the & in the id did not split the query');
});

test('a list that cannot be read shows the error in the list area', async (t) => {
  const ctx = await openChooser(t, { registry: '[{"id": <oops>' });
  await show(ctx);
  const text = await ctx.page.textContent('#profiles .empty');
  assert.ok(text.length > 0 && !text.includes('Đang tải'), text);
  assert.strictEqual(await ctx.page.locator('#profiles .card').count(), 0);
  assert.strictEqual(await ctx.page.locator('#profiles .empty').count(), 1);
});

test('folder buttons ask the host to open the data folder; narrow screens hide the header one', async (t) => {
  const ctx = await openChooser(t);
  await show(ctx);
  const { page } = ctx;
  const header = page.locator('#headFolder');
  const formButton = page.locator('text=📁 Mở thư mục dữ liệu');
  assert.ok(await header.isVisible());
  await header.click();
  await formButton.click();
  await page.waitForTimeout(200);
  assert.strictEqual(ctx.requests.filter((r) => r.method === 'POST' && r.path === '/api/open-data-folder').length, 2);

  await page.setViewportSize({ width: 700, height: 900 });
  assert.ok(!(await header.isVisible()));
  assert.ok(await formButton.isVisible());
  const layout = await page.evaluate(() => ({
    columns: getComputedStyle(document.querySelector('.form')).gridTemplateColumns.split(' ').length,
    h1: getComputedStyle(document.querySelector('h1')).fontSize,
    button: document.querySelector('.actions button').getBoundingClientRect().height,
  }));
  assert.deepStrictEqual({ ...layout, button: layout.button >= 46 }, { columns: 1, h1: '23px', button: true });

  await page.setViewportSize({ width: 701, height: 900 });
  assert.ok(await header.isVisible());
  assert.strictEqual(await page.evaluate(() => getComputedStyle(document.querySelector('.form')).gridTemplateColumns.split(' ').length), 2);
});
