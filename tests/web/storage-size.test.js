'use strict';
// The data file's size against the host's 100 MiB limit: the persistent warning from 70 %,
// the refusal text past the limit, and the size taken from the host's answers.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadApp, settle } = require('./harness');

const LIMIT = 104857600;

test('warning text by how full the data file is', () => {
  const app = loadApp(['core.js']);
  const cases = [
    [0, ''],
    [Math.floor(LIMIT * 0.7) - 1, ''],
    [Math.ceil(LIMIT * 0.7), /^Tệp dữ liệu đã đầy 70%: 70 MB \/ 100 MB\. Khi đầy, mọi thay đổi sẽ không lưu được/],
    [LIMIT, /^Tệp dữ liệu đã đầy 100%: 100 MB \/ 100 MB\./],
    [LIMIT + 1, /^Tệp dữ liệu đã vượt giới hạn: 100 MB \/ 100 MB \(100%\)\. Mọi thay đổi chỉ còn trong trang này/],
    [LIMIT * 1.05, /vượt giới hạn: 105 MB \/ 100 MB \(105%\)/],
  ];
  for (const [bytes, want] of cases) {
    const text = app.storageWarningText(bytes, LIMIT);
    if (want === '') assert.equal(text, '', String(bytes));
    else assert.match(text, want, String(bytes));
  }
});

test('revision tags give the stored size; UTF-8 length counts accents and pairs', () => {
  const app = loadApp(['core.js']);
  assert.equal(app.taggedBytes('"0123456789abcdef-4600000"', 5), 0x4600000);
  assert.equal(app.taggedBytes('"r3"', 42), 42);
  assert.equal(app.taggedBytes(null, 7), 7);
  for (const s of ['abc', 'Khách lẻ', 'Cà phê ☕', '🥤x', '']) assert.equal(app.utf8Length(s), Buffer.byteLength(s), s);
});

// A host whose answers carry the size in their tag, as the real one does.
function sizedHost(storedBytes, putStatus) {
  const doc = JSON.stringify({ meta: { version: 'x' }, sales: [] });
  const calls = [];
  const fetch = async (url, opts = {}) => {
    calls.push([opts.method || 'GET', String(url)]);
    const json = { 'Content-Type': 'application/json; charset=utf-8' };
    if (String(url).startsWith('/api/state') && (opts.method || 'GET') === 'GET') {
      return new Response(doc, { status: 200, headers: { ...json, ETag: '"ab-' + storedBytes.toString(16) + '"' } });
    }
    if (String(url).startsWith('/api/state') && opts.method === 'PUT') {
      if (putStatus !== 200) return new Response('http: request body too large\n', { status: putStatus });
      const grown = storedBytes + 2000000;
      return new Response('{"ok":true}\n', { status: 200, headers: { ...json, ETag: '"cd-' + grown.toString(16) + '"' } });
    }
    return new Response('{"ok":true}\n', { status: 200, headers: json });
  };
  return { fetch, calls };
}

test('the banner appears from 70 % at start-up, follows each save and stays on every page', async () => {
  const host = sizedHost(Math.floor(LIMIT * 0.69), 200);
  const app = loadApp(undefined, { url: 'http://127.0.0.1:18765/?profile=quan-a', fetch: host.fetch });
  await app.loadState();
  app.bootApp();
  assert.equal(app.document.getElementById('storageWarning'), null);

  assert.equal(await app.saveState(), true); // the host now reports 2 MB more: past 70 %
  const banner = app.document.getElementById('storageWarning');
  assert.match(banner.textContent, /^Tệp dữ liệu đã đầy 70%: 7[0-9],[0-9] MB \/ 100 MB/);
  assert.ok(!banner.classList.contains('hidden'));
  app.navigate('reports');
  assert.ok(app.document.getElementById('storageWarning'));
  assert.ok(!app.document.getElementById('storageWarning').classList.contains('hidden'));
});

test('a save refused for its size says that nothing is saved any more', async () => {
  const host = sizedHost(Math.floor(LIMIT * 0.99), 400);
  const app = loadApp(undefined, { url: 'http://127.0.0.1:18765/?profile=quan-a', fetch: host.fetch });
  await app.loadState();
  app.bootApp();
  assert.match(app.document.getElementById('storageWarning').textContent, /đầy 99%/);
  // A document past the limit, as the page would send it.
  app.state.attendance = [{ note: 'x'.repeat(LIMIT + 10) }];
  assert.equal(await app.saveState(), false);
  await settle();
  assert.match(app.document.getElementById('storageWarning').textContent, /^Tệp dữ liệu đã vượt giới hạn/);
});

test('browser-only mode has no host limit and shows no banner', async () => {
  const app = loadApp();
  await app.loadState();
  app.stateBytes = LIMIT * 2;
  app.bootApp();
  assert.equal(app.document.getElementById('storageWarning'), null);
});
