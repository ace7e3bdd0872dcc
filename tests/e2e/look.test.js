// How the app looks at each window width, under a theme change and in print.
// Also writes screenshots of every page at three widths for a person to look at.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openApp, hostAndBrowser } = require('./app.js');

const SCREENS = path.join(__dirname, '..', '..', 'test-output', 'screens');
const PAGES = ['dashboard', 'pos', 'menu', 'inventory', 'purchases', 'cashbook', 'accounting', 'reports', 'tax', 'settings'];

let host, browser;
hostAndBrowser((h, b) => { host = h; browser = b; });

function shown(page, selector) {
  return page.$eval(selector, (el) => getComputedStyle(el).display !== 'none' && el.getClientRects().length > 0);
}

async function go(page, id) {
  await page.evaluate((p) => navigate(p), id);
  await page.waitForFunction((p) => currentPage === p, id);
}

test('navigation bar and bottom bar switch exactly between 901 and 900 px', async () => {
  const { page } = await openApp(browser, host, { name: 'Quán Cỡ', width: 1400, height: 900 });
  // width, desktop bar shown, figure-card columns on the dashboard
  const cases = [
    [1400, true, 6],
    [1300, true, 3],
    [901, true, 3],
    [900, false, 2],
    [520, false, 2],
    [400, false, 2],
  ];
  for (const [width, desktop, kpiCols] of cases) {
    await page.setViewportSize({ width, height: 900 });
    const got = {
      desktopNav: await shown(page, '#desktopNav'),
      bottom: await shown(page, '#mobileBottom'),
      search: await shown(page, '.global-search'),
      kpiCols: await page.$eval('.kpi-grid', (el) => getComputedStyle(el).gridTemplateColumns.split(' ').length),
    };
    assert.deepEqual(got, { desktopNav: desktop, bottom: !desktop, search: desktop, kpiCols }, 'width ' + width);
    if (!desktop) {
      const bar = await page.$eval('#mobileBottom', (el) => el.getBoundingClientRect().bottom);
      assert.equal(Math.round(bar), 900, 'bottom bar sits on the bottom edge at ' + width);
    }
  }
  await page.close();
});

test('on a phone the page sheet opens above the bottom bar and closes after choosing a page', async () => {
  const { page } = await openApp(browser, host, { name: 'Quán Trang', width: 400, height: 800 });
  assert.equal(await shown(page, '#mobileMore'), false);
  await page.click('#mobileBottom button:last-child');
  assert.equal(await shown(page, '#mobileMore'), true);
  const [sheet, bar] = await page.$$eval('#mobileMore, #mobileBottom', (els) => els.map((e) => e.getBoundingClientRect()));
  assert.ok(sheet.bottom <= bar.top, 'sheet stays above the bottom bar');
  await page.click('#mobileMore button:nth-child(2)');
  await page.waitForFunction(() => currentPage === 'inventory');
  assert.equal(await shown(page, '#mobileMore'), false);
  await page.close();
});

test('a table shows one labelled card per row on a phone and a plain table on a wide screen', async () => {
  const { page } = await openApp(browser, host, { name: 'Quán Bảng', width: 400, height: 800 });
  await go(page, 'inventory');
  const phone = await page.$eval('.table', (t) => {
    const row = t.querySelector('tbody tr');
    return {
      head: getComputedStyle(t.querySelector('thead')).display,
      row: getComputedStyle(row).display,
      shownLabels: [...row.cells].map((c) => getComputedStyle(c, '::before').content),
      labels: [...row.cells].map((c) => JSON.stringify(c.getAttribute('data-label'))),
      labelLeft: row.cells[0].getBoundingClientRect().left + 1,
      valueLeft: (() => { const r = document.createRange(); r.selectNodeContents(row.cells[0]); return r.getBoundingClientRect().left; })(),
      numAlign: getComputedStyle(row.querySelector('.num')).textAlign,
      fits: t.getBoundingClientRect().width <= document.documentElement.clientWidth,
    };
  });
  assert.equal(phone.head, 'none');
  assert.equal(phone.row, 'block');
  assert.deepEqual(phone.shownLabels, phone.labels, 'each value is preceded by its column title');
  assert.ok(phone.labels.includes('"Mã"') && phone.labels.includes('"Tồn"'));
  assert.ok(phone.valueLeft > phone.labelLeft + 100, 'the value stands in its own column after the label');
  assert.equal(phone.numAlign, 'left');
  assert.ok(phone.fits, 'no sideways scrolling on a phone');

  await page.setViewportSize({ width: 1400, height: 900 });
  const wide = await page.$eval('.table', (t) => ({
    head: getComputedStyle(t.querySelector('thead')).display,
    label: getComputedStyle(t.querySelector('tbody td'), '::before').content,
    numAlign: getComputedStyle(t.querySelector('tbody .num')).textAlign,
  }));
  assert.deepEqual(wide, { head: 'table-header-group', label: 'none', numAlign: 'right' });
  await page.close();
});

test('sales screen: three columns wide, two at 1300 px, products only on a phone until the cart opens', async () => {
  const { page } = await openApp(browser, host, { name: 'Quán Bán', width: 1400, height: 900 });
  await go(page, 'pos');
  const boxes = () => page.$$eval('.pos-products, .pos-cart, .pos-pay', (els) => els.map((e) => {
    const r = e.getBoundingClientRect();
    return { shown: getComputedStyle(e).display !== 'none', top: Math.round(r.top), left: Math.round(r.left) };
  }));

  let [prod, cart, pay] = await boxes();
  assert.ok(prod.top === cart.top && cart.top === pay.top && prod.left < cart.left && cart.left < pay.left, 'three side by side');

  await page.setViewportSize({ width: 1300, height: 900 });
  [prod, cart, pay] = await boxes();
  assert.ok(prod.top === cart.top && pay.top > cart.top && pay.left === prod.left, 'payment panel below, full row');

  await page.setViewportSize({ width: 400, height: 800 });
  [prod, cart, pay] = await boxes();
  assert.deepEqual([prod.shown, cart.shown, pay.shown], [true, false, false]);
  assert.equal(await shown(page, '.fab'), true);
  const fabBottom = await page.$eval('.fab', (e) => 800 - e.getBoundingClientRect().bottom);
  assert.equal(Math.round(fabBottom), 82, 'floating button clears the bottom bar');

  await page.click('.fab');
  [prod, cart, pay] = await boxes();
  assert.deepEqual([prod.shown, cart.shown, pay.shown], [true, true, true]);
  assert.ok(cart.top > prod.top && pay.top > cart.top, 'cart and payment stacked below the products');
  const cols = await page.$eval('.product-grid', (e) => getComputedStyle(e).gridTemplateColumns.split(' ').length);
  assert.equal(cols, 2);
  await page.close();
});

test('a theme change recolours navigation, buttons, figure cards, table headers and chart bars without reload', async () => {
  const { page } = await openApp(browser, host, { name: 'Quán Màu', width: 1400, height: 900 });
  const colours = () => page.evaluate(() => {
    const bg = (sel, pseudo) => {
      const el = document.querySelector(sel);
      return el ? getComputedStyle(el, pseudo).backgroundColor : null;
    };
    return {
      nav: bg('#desktopNav'),
      primary: bg('.topbar .primary'),
      circle: bg('.kpi', '::after'),
      bar: getComputedStyle(document.querySelector('.bar')).backgroundImage,
      meta: document.querySelector('meta[name="theme-color"]').content,
      head: (() => {
        // a detached table still takes the page's styles
        const t = document.createElement('table');
        t.className = 'table';
        t.innerHTML = '<thead><tr><th>x</th></tr></thead>';
        document.getElementById('content').appendChild(t);
        const c = getComputedStyle(t.querySelector('th')).backgroundColor;
        t.remove();
        return c;
      })(),
    };
  });
  await page.waitForSelector('#dashChart .bar');
  const green = await colours();
  assert.equal(green.nav, 'rgb(15, 138, 109)');
  assert.equal(green.head, 'rgb(232, 247, 242)');

  const loads = [];
  page.on('load', () => loads.push(1));
  await page.click('.topbar button:has-text("Chủ đề")');
  await page.click('.theme-dot[title="blue"]');
  await page.waitForFunction(() => getComputedStyle(document.getElementById('desktopNav')).backgroundColor === 'rgb(20, 115, 230)');
  const blue = await colours();
  assert.deepEqual(blue, {
    nav: 'rgb(20, 115, 230)',
    primary: 'rgb(20, 115, 230)',
    circle: 'rgb(234, 243, 255)',
    bar: 'linear-gradient(rgb(48, 135, 240), rgb(20, 115, 230))',
    meta: '#1473e6',
    head: 'rgb(234, 243, 255)',
  });
  assert.equal(loads.length, 0, 'no reload');
  await page.close();
});

test('printing hides the header, navigation, bottom bar and floating button', async () => {
  // width, page
  const cases = [
    [1400, 'pos'],
    [400, 'pos'],
    [400, 'dashboard'],
  ];
  const { page } = await openApp(browser, host, { name: 'Quán In', width: 1400, height: 900 });
  for (const [width, id] of cases) {
    await page.setViewportSize({ width, height: 900 });
    await go(page, id);
    await page.emulateMedia({ media: 'print' });
    const got = await page.evaluate(() => {
      const hidden = (sel) => [...document.querySelectorAll(sel)].every((e) => getComputedStyle(e).display === 'none');
      const content = getComputedStyle(document.getElementById('content'));
      const panel = document.querySelector('.panel');
      return {
        chrome: ['.topbar', '#desktopNav', '#mobileBottom', '#mobileMore', '.fab', '.no-print'].filter((s) => !hidden(s)),
        padding: content.padding,
        panelShadow: panel ? getComputedStyle(panel).boxShadow : 'none',
        contentShown: getComputedStyle(document.getElementById('content')).display !== 'none',
      };
    });
    assert.deepEqual(got, { chrome: [], padding: '0px', panelShadow: 'none', contentShown: true }, `${id} at ${width}`);
    await page.emulateMedia({ media: 'screen' });
  }
  assert.equal(await shown(page, '#mobileBottom'), true, 'screen look comes back after printing');
  await page.close();
});

test('dialogs sit centred on a wide screen and as a bottom sheet on a phone', async () => {
  const { page } = await openApp(browser, host, { name: 'Quán Hộp', width: 1400, height: 900 });
  const place = async () => {
    await page.evaluate(() => openTheme());
    const r = await page.$eval('.modal', (m) => {
      const b = m.getBoundingClientRect();
      return { left: Math.round(b.left), right: Math.round(innerWidth - b.right), bottom: Math.round(innerHeight - b.bottom), width: Math.round(b.width) };
    });
    await page.evaluate(() => closeModal());
    return r;
  };
  const wide = await place();
  assert.equal(wide.width, 760);
  assert.equal(wide.left, wide.right);
  assert.ok(wide.bottom > 18);
  await page.setViewportSize({ width: 400, height: 800 });
  assert.deepEqual(await place(), { left: 0, right: 0, bottom: 0, width: 400 });
  await page.close();
});

test('screenshots of every page at desktop, tablet and phone widths', async () => {
  fs.mkdirSync(SCREENS, { recursive: true });
  const { page } = await openApp(browser, host, { name: 'Quán Ảnh', width: 1400, height: 900 });
  // One real sale so tables and charts have something in them, then a line left in the cart.
  await go(page, 'pos');
  await page.click('.product-card');
  await page.click('.modal-foot .primary');
  await page.click('#checkoutBtn');
  await page.waitForSelector('.modal');
  await page.evaluate(() => closeModal());
  await page.click('.product-card');
  await page.fill('#optNote', 'ít đá, không ống hút');
  await page.click('.modal-foot .primary');
  const widths = [1400, 900, 400];
  for (const width of widths) {
    await page.setViewportSize({ width, height: width > 900 ? 900 : 860 });
    for (const id of PAGES) {
      await go(page, id);
      await page.screenshot({ path: path.join(SCREENS, `${id}-${width}.png`), fullPage: true });
    }
    await go(page, 'pos');
    if (width <= 900) {
      await page.click('.fab');
      await page.waitForTimeout(1000); // smooth scroll to the cart
      await page.screenshot({ path: path.join(SCREENS, `pos-cart-${width}.png`) });
      await page.click('#mobileBottom button:last-child');
      await page.screenshot({ path: path.join(SCREENS, `more-sheet-${width}.png`) });
      await page.evaluate(() => toggleMobileMore(false));
    }
    await page.evaluate(() => openProductOptions(state.products[0].id));
    await page.screenshot({ path: path.join(SCREENS, `dialog-${width}.png`) });
    await page.evaluate(() => closeModal());
    await page.evaluate(() => renderLogin());
    await page.screenshot({ path: path.join(SCREENS, `pin-${width}.png`) });
    await page.evaluate(() => bootApp());
  }
  const files = fs.readdirSync(SCREENS).filter((f) => f.endsWith('.png'));
  for (const id of PAGES) for (const w of widths) assert.ok(files.includes(`${id}-${w}.png`));
  await page.close();
});
