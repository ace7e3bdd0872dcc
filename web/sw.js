// Offline cache: the app's own files are answered from Cache Storage first;
// the host's interface and the profile chooser always go to the network.
const CACHE = 'norvane-v2-desktop';
const ASSETS = [
  './',
  './index.html',
  './styles.css',
  './core.js',
  './sales.js',
  './stock.js',
  './accounts.js',
  './reports.js',
  './settings.js',
  './manifest.webmanifest',
  './icon.svg'
];

// The host answers "/index.html" with a redirect to "./". A response that was
// redirected cannot answer a navigation, so store a plain copy of it.
async function storable(res) {
  if (!res.redirected) return res;
  const body = await res.blob();
  return new Response(body, { status: res.status, statusText: res.statusText, headers: res.headers });
}

async function install() {
  const cache = await caches.open(CACHE);
  const answers = await Promise.all(ASSETS.map(async (path) => {
    const req = new Request(path, { cache: 'reload' });
    const res = await fetch(req);
    if (!res.ok) throw new Error(path + ': ' + res.status);
    return [req, await storable(res)];
  }));
  // Entries kept from an older version (pages opened at "/?profile=…") would
  // pair an old page skeleton with the new scripts; drop them before storing.
  const wanted = new Set(answers.map(([req]) => req.url));
  for (const req of await cache.keys()) {
    if (!wanted.has(req.url)) await cache.delete(req);
  }
  await Promise.all(answers.map(([req, res]) => cache.put(req, res)));
}

self.addEventListener('install', (event) => {
  event.waitUntil(install().then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(Promise.all([
    self.clients.claim(),
    caches.keys().then((names) => Promise.all(
      names.filter((name) => name !== CACHE).map((name) => caches.delete(name))))
  ]));
});

function bypassesCache(req) {
  if (req.method !== 'GET') return true;
  const path = new URL(req.url).pathname;
  return path.startsWith('/api/') || path === '/profiles';
}

async function respond(event) {
  const req = event.request;
  const cache = await caches.open(CACHE);
  const hit = await cache.match(req);
  if (hit) return hit;
  try {
    const res = await fetch(req);
    // The page is not kept waiting for the store.
    event.waitUntil(cache.put(req, res.clone()).catch(() => {}));
    return res;
  } catch (err) {
    if (req.mode === 'navigate') {
      const page = await cache.match('./index.html');
      if (page) return page;
    }
    throw err;
  }
}

self.addEventListener('fetch', (event) => {
  if (bypassesCache(event.request)) return;
  event.respondWith(respond(event));
});
