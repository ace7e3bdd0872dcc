// Opens the shop app on a new business profile of a running host, so each
// end-to-end file can get to its own flow in a line:
//
//   const { page, profile } = await openApp(browser, host, { name: 'Quán A', width: 1400 });
//
// The page is shown once the shell is visible. Options:
//   name      profile name (default 'Quán thử'), or `profile` for an existing one
//   width, height   window size (default 1400 x 900)
//   before(page)    runs before the app is loaded (listen to requests, routes...)
//   contextOptions  extra options of the browser context (e.g. serviceWorkers: 'block')
// Also exported: stateFile(host, id) reads the profile's state file as stored,
// dialogs(page) records alert/confirm texts and accepts them.
const fs = require('node:fs');
const path = require('node:path');
const { before, after } = require('node:test');
const { startHost, launchBrowser, createProfile } = require('./harness.js');

async function openApp(browser, host, opts = {}) {
  const profile = opts.profile || (await createProfile(host, opts.name || 'Quán thử'));
  const context = await browser.newContext(Object.assign(
    { viewport: { width: opts.width || 1400, height: opts.height || 900 } }, opts.contextOptions || {}));
  const page = await context.newPage();
  page.on('close', () => context.close().catch(() => {}));
  if (opts.before) await opts.before(page);
  await page.goto(new URL('/?profile=' + encodeURIComponent(profile.id), host.url).href);
  // Either the shell comes up or start-up ends on its fatal page; say which.
  await page.waitForFunction(() => !document.getElementById('appRoot') || !document.getElementById('appRoot').classList.contains('hidden'));
  if (!(await page.$('#appRoot'))) throw new Error('the app did not start: ' + (await page.textContent('body')).trim());
  return { page, profile, context };
}

function stateFilePath(host, id) {
  return path.join(host.dataRoot, 'Data', id + '.json');
}

/** The profile's state file: { text, doc } (doc is null when the file does not parse), or null when absent. */
function stateFile(host, id) {
  const file = stateFilePath(host, id);
  if (!fs.existsSync(file)) return null;
  const text = fs.readFileSync(file, 'utf8');
  let doc = null;
  try { doc = JSON.parse(text); } catch (e) { doc = null; }
  return { text, doc };
}

/** Accepts every alert/confirm of the page and returns the list their texts go into. */
function dialogs(page) {
  const seen = [];
  page.on('dialog', (d) => {
    seen.push(d.message());
    d.accept().catch(() => {});
  });
  return seen;
}

// One host with a fresh data root and one browser for a whole test file; `use` receives them.
function hostAndBrowser(use, hostOptions) {
  let host, browser;
  before(async () => {
    host = await startHost(hostOptions);
    browser = await launchBrowser();
    use(host, browser);
  });
  after(async () => {
    if (browser) await browser.close();
    if (host) await host.stop();
  });
}

module.exports = { openApp, hostAndBrowser, stateFile, stateFilePath, dialogs };
