'use strict';
// The Windows build under Wine: norvane.exe is started with a data root whose path holds
// Vietnamese letters and is driven over HTTP; the files it writes are compared byte for byte.
// Skipped when Wine is not installed. NORVANE_EXE names the cross-built executable.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..', '..');
const DEFAULT_EXE = path.join(ROOT, 'build-win', 'norvane.exe');
const EXE = process.env.NORVANE_EXE === undefined ? DEFAULT_EXE : process.env.NORVANE_EXE;
const WINE = ['wine', 'wine64'].find((w) => spawnSync('sh', ['-c', `command -v ${w}`]).status === 0);
const skip = !WINE ? 'wine is not installed'
  : process.env.NORVANE_WINE_SKIP ? process.env.NORVANE_WINE_SKIP
    : !EXE || (EXE === DEFAULT_EXE && !fs.existsSync(EXE)) ? 'no norvane.exe was built (scripts/build-windows.sh)'
      : false;

// A prefix of its own, so that stopping Wine never touches anything else; kept between runs
// because creating one takes several seconds.
const PREFIX = process.env.NORVANE_WINEPREFIX || path.join(os.tmpdir(), `norvane-wineprefix-${process.getuid()}`);
const WINE_ENV = {
  ...process.env,
  WINEPREFIX: PREFIX,
  WINEDEBUG: '-all',
  WINEDLLOVERRIDES: 'mscoree,mshtml=', // no Mono or Gecko install prompts
  LC_ALL: 'C.UTF-8', // Wine turns Unix names into Windows names with the locale's character set
  DISPLAY: '',
};

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const winPath = (p) => 'Z:' + p.replace(/\//g, '\\');

// JSON as the host writes it: two-space indentation, < > & U+2028 U+2029 escaped.
const hostJSON = (v) => JSON.stringify(v, null, 2)
  .replace(/</g, '\\u003c').replace(/>/g, '\\u003e').replace(/&/g, '\\u0026')
  .replace(/\u2028/g, '\\u2028').replace(/\u2029/g, '\\u2029');

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

let work; // this run's temporary folder: a copy of the executable and the user folders

before(() => {
  if (skip) return;
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'norvane-wine-'));
  // Wine's own start-up (and the prefix's creation on the first run) before any timed step.
  const r = spawnSync(WINE, ['cmd', '/c', 'ver'], { env: WINE_ENV, stdio: 'ignore', timeout: 120000 });
  assert.equal(r.status, 0, `wine does not start: ${r.error || r.status}`);
});

after(() => {
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

// Unix processes whose command line names this exact executable (Wine shows the Windows path).
function pidsRunning(exeWin) {
  const pids = [];
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const cmd = fs.readFileSync(`/proc/${d}/cmdline`, 'utf8').split('\0')[0];
      if (cmd === exeWin) pids.push(Number(d));
    } catch (_) { /* ended meanwhile */ }
  }
  return pids;
}

// Starts a private copy of norvane.exe. Wine sets LOCALAPPDATA from its own profile for a
// process started from Unix, so the variable is set by cmd, whose child inherits it.
async function startWinHost({ localAppData, dataPathTxt }) {
  const bin = fs.mkdtempSync(path.join(work, 'bin-'));
  const exe = path.join(bin, 'norvane.exe');
  fs.copyFileSync(EXE, exe);
  if (dataPathTxt !== undefined) fs.writeFileSync(path.join(bin, 'data-path.txt'), dataPathTxt);
  const port = await freePort();
  const env = { ...WINE_ENV, NORVANE_BROWSER: 'none', NORVANE_PORT: String(port) };
  const proc = spawn(WINE, ['cmd', '/c', `set LOCALAPPDATA=${winPath(localAppData)}&&${winPath(exe)}`],
    { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  let exited = false;
  proc.on('exit', () => { exited = true; });

  const url = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + 30000;
  for (;;) {
    try {
      if ((await fetch(`${url}/api/ping`)).status === 200) break;
    } catch (_) { /* not listening yet */ }
    if (exited || Date.now() > deadline) {
      for (const pid of pidsRunning(winPath(exe))) process.kill(pid, 'SIGKILL');
      throw new Error(`norvane.exe did not answer on ${url}: ${stderr}`);
    }
    await sleep(100);
  }
  return {
    url,
    async stop() {
      // No quit command exists (the host ends itself ~40 s after the last heartbeat).
      for (const pid of pidsRunning(winPath(exe))) process.kill(pid, 'SIGKILL');
      const end = Date.now() + 10000;
      while (!exited && Date.now() < end) await sleep(50);
      assert.deepEqual(pidsRunning(winPath(exe)), [], 'norvane.exe still running');
    },
  };
}

async function call(host, method, url, body, headers = {}) {
  const res = await fetch(host.url + url, { method, body, headers });
  return { status: res.status, headers: res.headers, text: await res.text() };
}

test('serves profiles and state files under a data root with Vietnamese letters', { skip }, async () => {
  const local = path.join(work, 'Users', 'Nguyễn Văn An', 'AppData', 'Local');
  fs.mkdirSync(local, { recursive: true });
  const host = await startWinHost({ localAppData: local });
  try {
    const root = path.join(local, 'Norvane');
    const ping = await call(host, 'GET', '/api/ping');
    assert.equal(ping.status, 200);
    assert.deepEqual(JSON.parse(ping.text), { app: 'Norvane', ok: true });
    assert.ok(fs.statSync(path.join(root, 'Data')).isDirectory());

    const post = async (body) => {
      const r = await call(host, 'POST', '/api/profiles', JSON.stringify(body), { 'Content-Type': 'application/json' });
      assert.equal(r.status, 200, r.text);
      return JSON.parse(r.text);
    };
    const first = await post({ name: '  Cà Phê Sữa <Đà Lạt> & Trà  ', owner: 'Nguyễn Văn An', businessType: 'enterprise' });
    const second = await post({ name: 'Nước ép 24h', phone: '0901 234 567' });
    assert.match(first.id, /^c-ph-s-a-l-t-tr-\d+$/);
    assert.equal(first.name, 'Cà Phê Sữa <Đà Lạt> & Trà');

    const stateUrl = `/api/state?profile=${first.id}`;
    const empty = await call(host, 'GET', stateUrl);
    assert.equal(empty.text, 'null\n');
    assert.equal(empty.headers.get('etag'), '"none"');

    // Stored exactly as sent: line breaks, spacing and non-ASCII text untouched.
    const doc = '{"meta":{"shop":"Cà Phê Sữa <Đà Lạt>"},\r\n  "sales": [ {"note":"trà đá & bánh\u2028"} ]}\n';
    const put = await call(host, 'PUT', stateUrl, doc, { 'Content-Type': 'application/json', 'If-Match': '"none"' });
    assert.equal(put.status, 200, put.text);
    const got = await call(host, 'GET', stateUrl);
    assert.equal(got.text, doc);
    assert.equal(got.headers.get('etag'), put.headers.get('etag'));
    assert.equal(fs.readFileSync(path.join(root, 'Data', `${first.id}.json`), 'utf8'), doc);

    const hb = await call(host, 'POST', '/api/heartbeat');
    assert.equal(hb.status, 200);
    assert.deepEqual(JSON.parse(hb.text), { ok: true });

    // The registry keeps creation order on disk; the save stamped the first profile.
    const list = JSON.parse((await call(host, 'GET', '/api/profiles')).text);
    const stamped = list.find((p) => p.id === first.id);
    assert.ok(stamped.updatedAt >= first.updatedAt);
    assert.equal(fs.readFileSync(path.join(root, 'profiles.json'), 'utf8'),
      hostJSON([stamped, list.find((p) => p.id === second.id)]));
    assert.deepEqual(fs.readdirSync(root).sort(), ['Data', 'profiles.json']); // no .tmp left behind
    assert.deepEqual(fs.readdirSync(path.join(root, 'Data')), [`${first.id}.json`]);

    // Windows separators and names must not reach outside the Data folder either.
    for (const [url, status, body] of [
      ['/api/state?profile=..%5C..%5Cprofiles', 400, 'profile\n'],
      ['/api/state?profile=C:%5CWindows', 400, 'profile\n'],
      ['/api/state?profile=CON', 404, 'Không tìm thấy hồ sơ\n'],
      ['/api/heartbeat', 405, 'method\n'],
    ]) {
      const r = await call(host, 'GET', url);
      assert.deepEqual([r.status, r.text], [status, body], url);
    }
  } finally {
    await host.stop();
  }
});

test('chooses the data root by the legacy folder and data-path.txt', { skip }, async () => {
  const cases = [
    {
      name: 'an existing Veldrin folder wins over Norvane',
      setup: (local) => {
        fs.mkdirSync(path.join(local, 'Veldrin'));
        fs.mkdirSync(path.join(local, 'Norvane'));
      },
      root: (local) => path.join(local, 'Veldrin'),
    },
    {
      name: 'data-path.txt beside the executable, with a line break, wins over LOCALAPPDATA',
      dataPathTxt: (local) => `${winPath(path.join(local, '..', 'Dữ liệu cửa hàng'))}\r\n`,
      root: (local) => path.join(local, '..', 'Dữ liệu cửa hàng'),
    },
    {
      // Notepad's "UTF-8 with BOM" and "Unicode" encodings.
      name: 'data-path.txt saved as UTF-8 with a byte-order mark',
      dataPathTxt: (local) => `\uFEFF${winPath(path.join(local, 'Sổ sách'))}`,
      root: (local) => path.join(local, 'Sổ sách'),
    },
    {
      name: 'data-path.txt saved as UTF-16',
      dataPathTxt: (local) => Buffer.from(`\uFEFF${winPath(path.join(local, 'Sổ sách 𝟚'))}\r\n`, 'utf16le'),
      root: (local) => path.join(local, 'Sổ sách 𝟚'),
    },
  ];
  for (const c of cases) {
    const local = fs.mkdtempSync(path.join(work, 'Trần Thị Bích-'));
    c.setup?.(local);
    const host = await startWinHost({ localAppData: local, dataPathTxt: c.dataPathTxt?.(local) });
    try {
      const r = await call(host, 'POST', '/api/profiles', JSON.stringify({ name: 'Quán Mới' }));
      assert.equal(r.status, 200, r.text);
      const root = c.root(local);
      const profile = JSON.parse(r.text);
      assert.equal(fs.readFileSync(path.join(root, 'profiles.json'), 'utf8'), hostJSON([profile]), c.name);
      assert.ok(fs.statSync(path.join(root, 'Data')).isDirectory(), c.name);
      if (path.resolve(root) !== path.join(local, 'Norvane')) {
        assert.equal(fs.existsSync(path.join(local, 'Norvane', 'profiles.json')), false, c.name);
      }
    } finally {
      await host.stop();
    }
  }
});

test('platform layer: Unicode paths, a file held by a scanner, browser search order', { skip }, async () => {
  const check = path.join(path.dirname(EXE), 'platform_win_check.exe');
  const dir = fs.mkdtempSync(path.join(work, 'check-'));
  const r = spawnSync(WINE, [check, winPath(dir)], { env: WINE_ENV, encoding: 'utf8', timeout: 60000 });
  assert.equal(r.status, 0, `${check}: ${r.error || ''}\n${r.stdout}${r.stderr}`);
  assert.equal(r.stdout.trim(), 'ok');
});
