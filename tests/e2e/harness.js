'use strict';
// Shared helpers for the browser tests: a real host on a free port with a fresh data root,
// a headless Chromium, and profile creation through the host's own interface.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..', '..');
const BIN = process.env.NORVANE_BIN || path.join(ROOT, 'build', 'norvane');
const running = new Set();

process.on('exit', () => {
  for (const proc of running) {
    try { proc.kill('SIGKILL'); } catch (_) { /* already gone */ }
  }
});

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Starts the host binary; resolves once /api/ping answers. env entries override the defaults
// (NORVANE_BROWSER=none, XDG_DATA_HOME=<fresh temp folder>); a value of undefined removes one.
async function startHost({ port, env = {} } = {}) {
  if (!fs.existsSync(BIN)) throw new Error(`host binary not found: ${BIN} (build it or set NORVANE_BIN)`);
  port = port || (await freePort());
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'norvane-e2e-'));
  const childEnv = { ...process.env, XDG_DATA_HOME: tmp, NORVANE_PORT: String(port), NORVANE_BROWSER: 'none' };
  delete childEnv.LOCALAPPDATA;
  delete childEnv.APPDATA;
  for (const [k, v] of Object.entries(env)) {
    if (v === undefined) delete childEnv[k];
    else childEnv[k] = String(v);
  }
  const proc = spawn(BIN, [], { env: childEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  running.add(proc);
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  proc.stdout.resume();
  const exited = new Promise((resolve) => proc.on('exit', (code) => { running.delete(proc); resolve(code); }));
  let exitCode = null;
  exited.then((c) => { exitCode = c; });

  const url = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + 10000;
  for (;;) {
    if (exitCode !== null) throw new Error(`host exited with ${exitCode}: ${stderr}`);
    try {
      const res = await fetch(`${url}/api/ping`);
      if (res.status === 200) break;
    } catch (_) { /* not listening yet */ }
    if (Date.now() > deadline) {
      proc.kill('SIGKILL');
      throw new Error(`host did not answer on ${url}: ${stderr}`);
    }
    await sleep(50);
  }

  return {
    url,
    port,
    dataRoot: path.join(childEnv.XDG_DATA_HOME || tmp, 'Norvane'),
    proc,
    exited,
    stderr: () => stderr,
    async stop() {
      if (exitCode === null) {
        proc.kill('SIGTERM');
        await Promise.race([exited, sleep(3000)]);
        if (exitCode === null) proc.kill('SIGKILL');
        await exited;
      }
      fs.rmSync(tmp, { recursive: true, force: true });
    },
  };
}

async function launchBrowser() {
  const { chromium } = require('playwright-core');
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
}

// Creates a profile through POST /api/profiles; `name` may also be a whole profile object.
async function createProfile(host, name) {
  const body = typeof name === 'object' && name !== null ? name : { name };
  const res = await fetch(`${host.url}/api/profiles`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  const text = await res.text();
  if (!res.ok) throw new Error(`create profile failed: ${res.status} ${text}`);
  return JSON.parse(text);
}

module.exports = { startHost, launchBrowser, createProfile, freePort, BIN, ROOT };
