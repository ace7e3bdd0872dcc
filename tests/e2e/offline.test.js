// The offline cache and the install manifest, against the real host.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHost, launchBrowser } = require('./harness.js');
const { openApp } = require('./app.js');

const CACHE = 'norvane-v2-desktop';
const ASSETS = ['/', '/index.html', '/styles.css', '/core.js', '/sales.js', '/stock.js', '/accounts.js',
  '/reports.js', '/settings.js', '/manifest.webmanifest', '/icon.svg'];

let browser;

before(async () => { browser = await launchBrowser(); });
after(async () => { if (browser) await browser.close(); });

async function controlled(page) {
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.waitForFunction(() => !!navigator.serviceWorker.controller);
}

function cachedPaths(page) {
  return page.evaluate(async (name) => {
    const cache = await caches.open(name);
    return (await cache.keys()).map((r) => { const u = new URL(r.url); return u.pathname + u.search; });
  }, CACHE);
}

test('the worker installs the asset list and never caches the host interface or the chooser', async () => {
  const host = await startHost();
  try {
    const { page } = await openApp(browser, host, { name: 'Quán Mạng', width: 1400, height: 900 });
    await controlled(page);
    assert.deepEqual((await cachedPaths(page)).sort(), ASSETS.slice().sort());
    assert.deepEqual(await page.evaluate(() => caches.keys()), [CACHE]);

    // Under the worker's control: a reload, interface reads and writes, a save, the chooser.
    await page.reload();
    await page.waitForSelector('#appRoot:not(.hidden)');
    const answers = await page.evaluate(async () => {
      const a = await fetch('/api/ping');
      const b = await fetch('/profiles');
      const c = await fetch('/api/nothing-here');
      await fetch('/api/heartbeat', { method: 'POST' });
      return [a.status, b.status, c.status];
    });
    assert.deepEqual(answers, [200, 200, 404]);
    await page.evaluate(() => setTheme('teal'));
    const paths = await cachedPaths(page);
    assert.deepEqual(paths.filter((p) => p.startsWith('/api/') || p === '/profiles'), []);
    assert.ok(paths.some((p) => p.startsWith('/?profile=')), 'the page opened with its profile is stored under its own address');

    // The manifest and its icon are served and usable.
    const manifest = await page.evaluate(async () => {
      const link = document.querySelector('link[rel="manifest"]');
      const m = await (await fetch(link.href)).json();
      const icon = await fetch(new URL(m.icons[0].src, link.href));
      return { start: m.start_url, display: m.display, icon: icon.status, type: icon.headers.get('content-type') };
    });
    assert.deepEqual(manifest, { start: './', display: 'standalone', icon: 200, type: 'image/svg+xml' });
  } finally {
    await host.stop();
  }
});

test('a newly installed worker drops pages stored by the one before', async () => {
  const host = await startHost();
  try {
    const { page } = await openApp(browser, host, { name: 'Quán Mới', width: 1400, height: 900 });
    await controlled(page);
    await page.reload();
    await page.waitForSelector('#appRoot:not(.hidden)');
    assert.ok((await cachedPaths(page)).some((p) => p.startsWith('/?profile=')));

    // Same cache name, new installation: an old page skeleton must not outlive it.
    await page.evaluate(async () => (await navigator.serviceWorker.getRegistration()).unregister());
    await page.reload();
    await page.waitForSelector('#appRoot:not(.hidden)');
    await controlled(page);
    assert.deepEqual((await cachedPaths(page)).sort(), ASSETS.slice().sort());
    await page.close();
  } finally {
    await host.stop();
  }
});

test('browser-only mode opens from the cache and keeps working with the network cut', async () => {
  const host = await startHost();
  const context = await browser.newContext({ viewport: { width: 900, height: 800 } });
  const page = await context.newPage();
  try {
    await page.goto(host.url + '/');
    await page.waitForSelector('#appRoot:not(.hidden)');
    await controlled(page);
    await page.evaluate(() => navigate('menu'));
    await page.evaluate(() => setTheme('purple'));
  } finally {
    await host.stop();
  }
  // The host is gone: nothing answers on its port any more.
  await page.reload();
  await page.waitForSelector('#appRoot:not(.hidden)');
  const after = await page.evaluate(async () => ({
    theme: state.settings.theme,
    nav: getComputedStyle(document.getElementById('mobileBottom')).display,
    saved: await saveState(),
  }));
  assert.deepEqual(after, { theme: 'purple', nav: 'grid', saved: true });

  // An address never loaded before still gets the cached page skeleton.
  await page.goto(host.url + '/never-seen?x=1');
  assert.equal(await page.locator('#appRoot').count(), 1);
  await context.close();
});

test('desktop mode with the host stopped opens the cached page and ends on the fatal page', async () => {
  const host = await startHost();
  let page;
  try {
    ({ page } = await openApp(browser, host, { name: 'Quán Tắt', width: 1400, height: 900 }));
    await controlled(page);
    await page.reload();
    await page.waitForSelector('#appRoot:not(.hidden)');
  } finally {
    await host.stop();
  }
  await page.reload();
  await page.waitForSelector('text=Không thể mở ứng dụng');
  await page.close();
});
