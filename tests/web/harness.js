'use strict';
// Loads the real web/*.js files into a node vm context with a small fake
// browser around them: a document parsed from web/index.html (ids, classes,
// values, inline handlers), alert/confirm capture, a settable clock, an
// in-memory IndexedDB and an optional fake host behind fetch. The app is not
// started; tests call its functions directly.
//
//   const { loadApp, fakeHost, fire } = require('./harness');
//   const app = loadApp(['core.js'], { now: '2026-03-31T23:59:59.999Z' });
//   app.money(1234.5)                       // '1.235 đ'
//   app.state                               // a fresh copy of DEFAULT_STATE
//   app.navigate('menu'); app.$('#content').textContent
//   fire(app.$('.theme-dot'), 'click');     // runs the inline onclick
//   app.__test.alerts                       // every alert text, in order
//   app.__test.setClock('2026-01-01T00:00:00Z')
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const WEB = path.join(__dirname, '..', '..', 'web');
const APP_SCRIPTS = ['core.js', 'sales.js', 'stock.js', 'accounts.js', 'reports.js', 'settings.js'];

// ------------------------------------------------------------ fake DOM

const VOID = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'source', 'track', 'wbr']);
const RAW = new Set(['script', 'style', 'textarea', 'title']);

function decode(s) {
  return s.replace(/&(#x[0-9a-f]+|#\d+|amp|lt|gt|quot|apos|nbsp);/gi, (m, e) => {
    const k = e.toLowerCase();
    if (k[0] === '#') return String.fromCodePoint(k[1] === 'x' ? parseInt(k.slice(2), 16) : parseInt(k.slice(1), 10));
    return { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00a0' }[k];
  });
}

function escHTML(s) {
  return String(s).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
}

function parseAttrs(src) {
  const attrs = {};
  const re = /([^\s=>\/]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))?/g;
  let m;
  while ((m = re.exec(src))) {
    const v = m[2] !== undefined ? m[2] : m[3] !== undefined ? m[3] : m[4] !== undefined ? m[4] : '';
    attrs[m[1].toLowerCase()] = decode(v);
  }
  return attrs;
}

class FakeText {
  constructor(text) { this.nodeType = 3; this.textContent = text; this.parentNode = null; }
  get outerHTML() { return escHTML(this.textContent); }
}

class FakeClassList {
  constructor(el) { this.el = el; }
  _get() { return (this.el.attributes.class || '').split(/\s+/).filter(Boolean); }
  _set(list) { this.el.attributes.class = list.join(' '); }
  contains(c) { return this._get().includes(c); }
  add(...cs) { const l = this._get(); cs.forEach((c) => { if (!l.includes(c)) l.push(c); }); this._set(l); }
  remove(...cs) { this._set(this._get().filter((c) => !cs.includes(c))); }
  toggle(c, force) {
    const on = force === undefined ? !this.contains(c) : !!force;
    if (on) this.add(c); else this.remove(c);
    return on;
  }
  get length() { return this._get().length; }
  toString() { return this._get().join(' '); }
}

class FakeStyle {
  constructor() { Object.defineProperty(this, '_props', { value: {}, enumerable: false }); }
  setProperty(k, v) { this._props[k] = String(v); }
  getPropertyValue(k) { return this._props[k] || ''; }
  removeProperty(k) { delete this._props[k]; }
}

class FakeElement {
  constructor(doc, tag, attrs) {
    this.nodeType = 1;
    this.ownerDocument = doc;
    this.tagName = tag.toUpperCase();
    this.attributes = attrs || {};
    this.childNodes = [];
    this.parentNode = null;
    this.style = new FakeStyle();
    this.classList = new FakeClassList(this);
    this._listeners = {};
  }
  get nodeName() { return this.tagName; }
  get id() { return this.attributes.id || ''; }
  set id(v) { this.attributes.id = String(v); }
  get className() { return this.attributes.class || ''; }
  set className(v) { this.attributes.class = String(v); }
  get children() { return this.childNodes.filter((n) => n.nodeType === 1); }
  get firstChild() { return this.childNodes[0] || null; }
  get firstElementChild() { return this.children[0] || null; }
  get parentElement() { return this.parentNode && this.parentNode.nodeType === 1 ? this.parentNode : null; }
  get dataset() {
    const d = {};
    for (const [k, v] of Object.entries(this.attributes)) {
      if (k.startsWith('data-')) d[k.slice(5).replace(/-([a-z])/g, (m, c) => c.toUpperCase())] = v;
    }
    return d;
  }
  getAttribute(k) { k = k.toLowerCase(); return k in this.attributes ? this.attributes[k] : null; }
  setAttribute(k, v) { this.attributes[k.toLowerCase()] = String(v); }
  hasAttribute(k) { return k.toLowerCase() in this.attributes; }
  removeAttribute(k) { delete this.attributes[k.toLowerCase()]; }

  get value() {
    if (this._value !== undefined) return this._value;
    if (this.tagName === 'SELECT') {
      const opts = this.querySelectorAll('option');
      const sel = opts.find((o) => o.hasAttribute('selected')) || opts[0];
      return sel ? sel.value : '';
    }
    if (this.tagName === 'TEXTAREA') return this.textContent;
    if (this.tagName === 'OPTION') return 'value' in this.attributes ? this.attributes.value : this.textContent;
    return this.attributes.value !== undefined ? this.attributes.value : '';
  }
  set value(v) { this._value = String(v); }
  get checked() { return this._checked !== undefined ? this._checked : 'checked' in this.attributes; }
  set checked(v) { this._checked = !!v; }
  get disabled() { return 'disabled' in this.attributes; }
  set disabled(v) { if (v) this.attributes.disabled = ''; else delete this.attributes.disabled; }
  get files() { return this._files || []; }
  set files(v) { this._files = v; }

  get textContent() {
    return this.childNodes.map((n) => n.textContent).join('');
  }
  set textContent(v) {
    this._adopt([new FakeText(String(v))]);
  }
  get innerText() { return this.textContent; }
  set innerText(v) { this.textContent = v; }
  get innerHTML() {
    return this.childNodes.map((n) => (n.nodeType === 3 ? escHTML(n.textContent) : n.outerHTML)).join('');
  }
  set innerHTML(html) {
    this._adopt(parseHTML(this.ownerDocument, String(html === null || html === undefined ? '' : html)));
  }
  get outerHTML() {
    const tag = this.tagName.toLowerCase();
    const attrs = Object.entries(this.attributes).map(([k, v]) => ` ${k}="${escHTML(v)}"`).join('');
    if (VOID.has(tag)) return `<${tag}${attrs}>`;
    return `<${tag}${attrs}>${this.innerHTML}</${tag}>`;
  }
  _adopt(nodes) {
    this.childNodes.forEach((n) => { n.parentNode = null; });
    this.childNodes = nodes;
    nodes.forEach((n) => { n.parentNode = this; });
  }
  appendChild(n) {
    if (n.parentNode) n.parentNode.removeChild(n);
    this.childNodes.push(n);
    n.parentNode = this;
    return n;
  }
  append(...ns) { ns.forEach((n) => this.appendChild(typeof n === 'string' ? new FakeText(n) : n)); }
  insertBefore(n, ref) {
    if (n.parentNode) n.parentNode.removeChild(n);
    const i = ref ? this.childNodes.indexOf(ref) : -1;
    if (i < 0) this.childNodes.push(n); else this.childNodes.splice(i, 0, n);
    n.parentNode = this;
    return n;
  }
  prepend(n) { this.insertBefore(n, this.childNodes[0] || null); }
  removeChild(n) {
    const i = this.childNodes.indexOf(n);
    if (i >= 0) this.childNodes.splice(i, 1);
    n.parentNode = null;
    return n;
  }
  remove() { if (this.parentNode) this.parentNode.removeChild(this); }
  *_descendants() {
    for (const c of this.children) {
      yield c;
      yield* c._descendants();
    }
  }
  querySelectorAll(sel) {
    const groups = sel.split(',').map(parseChain);
    const out = [];
    for (const el of this._descendants()) if (groups.some((g) => matchChain(el, g, this))) out.push(el);
    return out;
  }
  querySelector(sel) { return this.querySelectorAll(sel)[0] || null; }
  matches(sel) {
    return sel.split(',').some((s) => matchChain(this, parseChain(s), null));
  }
  closest(sel) {
    for (let e = this; e && e.nodeType === 1; e = e.parentNode) if (e.matches(sel)) return e;
    return null;
  }
  addEventListener(type, fn) { (this._listeners[type] = this._listeners[type] || []).push(fn); }
  removeEventListener(type, fn) { this._listeners[type] = (this._listeners[type] || []).filter((f) => f !== fn); }
  dispatchEvent(ev) { return dispatch(this, ev); }
  click() { dispatch(this, makeEvent('click', {})); }
  focus() { this.ownerDocument.activeElement = this; }
  blur() { if (this.ownerDocument.activeElement === this) this.ownerDocument.activeElement = this.ownerDocument.body; }
  select() {}
  scrollIntoView() {}
  getBoundingClientRect() { return { top: 0, left: 0, width: 0, height: 0, right: 0, bottom: 0 }; }
}

function parseCompound(s) {
  const c = { tag: null, id: null, classes: [], attrs: [] };
  const re = /([a-zA-Z][\w-]*)|#([\w-]+)|\.([\w-]+)|\[([\w-]+)(?:([~^$*|]?=)\s*(?:"([^"]*)"|'([^']*)'|([^\]]*)))?\]/g;
  let m;
  while ((m = re.exec(s))) {
    if (m[1]) c.tag = m[1].toUpperCase();
    else if (m[2]) c.id = m[2];
    else if (m[3]) c.classes.push(m[3]);
    else c.attrs.push({ name: m[4].toLowerCase(), op: m[5], value: m[6] !== undefined ? m[6] : m[7] !== undefined ? m[7] : m[8] });
  }
  return c;
}

function matchCompound(el, c) {
  if (c.tag && el.tagName !== c.tag) return false;
  if (c.id && el.id !== c.id) return false;
  if (c.classes.some((k) => !el.classList.contains(k))) return false;
  return c.attrs.every((a) => {
    const v = el.getAttribute(a.name);
    if (v === null) return false;
    if (!a.op) return true;
    if (a.op === '=') return v === a.value;
    if (a.op === '^=') return v.startsWith(a.value);
    if (a.op === '$=') return v.endsWith(a.value);
    if (a.op === '*=') return v.includes(a.value);
    if (a.op === '~=') return v.split(/\s+/).includes(a.value);
    return v === a.value || v.startsWith(a.value + '-');
  });
}

// A selector like "a > b c" becomes [[null,a],['>',b],[' ',c]].
function parseChain(sel) {
  const parts = sel.trim().replace(/\s*>\s*/g, ' > ').split(/\s+/);
  const chain = [];
  let comb = ' ';
  for (const p of parts) {
    if (p === '>') { comb = '>'; continue; }
    chain.push([chain.length ? comb : null, parseCompound(p)]);
    comb = ' ';
  }
  return chain;
}

function matchChain(el, chain, scope, i = chain.length - 1) {
  if (!matchCompound(el, chain[i][1])) return false;
  if (i === 0) return true;
  const comb = chain[i][0];
  for (let e = el.parentNode; e && e !== scope && e.nodeType === 1; e = e.parentNode) {
    if (matchChain(e, chain, scope, i - 1)) return true;
    if (comb === '>') return false;
  }
  return false;
}

function parseHTML(doc, html) {
  const root = new FakeElement(doc, 'template');
  const stack = [root];
  const re = /<!--[\s\S]*?-->|<![^>]*>|<\/([a-zA-Z][\w-]*)\s*>|<([a-zA-Z][\w-]*)((?:\s+[^\s=>\/]+(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+))?)*)\s*\/?>/g;
  let last = 0;
  let m;
  const text = (t) => { if (t) stack[stack.length - 1].appendChild(new FakeText(decode(t))); };
  while ((m = re.exec(html))) {
    text(html.slice(last, m.index));
    last = re.lastIndex;
    if (m[1]) {
      const tag = m[1].toUpperCase();
      const at = stack.map((e) => e.tagName).lastIndexOf(tag);
      if (at > 0) stack.length = at;
    } else if (m[2]) {
      const tag = m[2].toLowerCase();
      const el = new FakeElement(doc, tag, parseAttrs(m[3] || ''));
      stack[stack.length - 1].appendChild(el);
      if (RAW.has(tag)) {
        const end = html.toLowerCase().indexOf('</' + tag, last);
        const stop = end < 0 ? html.length : end;
        if (stop > last) el.appendChild(new FakeText(tag === 'textarea' || tag === 'title' ? decode(html.slice(last, stop)) : html.slice(last, stop)));
        const close = end < 0 ? html.length : html.indexOf('>', end) + 1;
        last = re.lastIndex = close;
      } else if (!VOID.has(tag)) {
        stack.push(el);
      }
    }
  }
  text(html.slice(last));
  const nodes = root.childNodes.slice();
  nodes.forEach((n) => { n.parentNode = null; });
  return nodes;
}

function makeEvent(type, props) {
  const ev = Object.assign({
    type, target: null, currentTarget: null, bubbles: true, defaultPrevented: false,
    key: '', ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, _stop: false,
  }, props);
  ev.preventDefault = () => { ev.defaultPrevented = true; };
  ev.stopPropagation = () => { ev._stop = true; };
  return ev;
}

const handlerCache = new Map();

function inlineHandler(doc, code) {
  if (!handlerCache.has(doc)) handlerCache.set(doc, new Map());
  const cache = handlerCache.get(doc);
  if (!cache.has(code)) cache.set(code, new doc._Function('event', code));
  return cache.get(code);
}

// Runs listeners and inline on<type> handlers from the target up to the document.
function dispatch(target, ev) {
  if (!ev.target) ev.target = target;
  const doc = target.nodeType === 9 ? target : target.ownerDocument;
  const path = [];
  for (let e = target; e; e = e.parentNode) path.push(e);
  if (path[path.length - 1] !== doc) path.push(doc);
  for (const node of path) {
    ev.currentTarget = node;
    const attr = node.nodeType === 1 ? node.getAttribute('on' + ev.type) : null;
    if (attr) inlineHandler(doc, attr).call(node, ev);
    const prop = node['on' + ev.type];
    if (typeof prop === 'function') prop.call(node, ev);
    for (const fn of (node._listeners[ev.type] || []).slice()) fn.call(node, ev);
    if (ev._stop || !ev.bubbles) break;
  }
  return !ev.defaultPrevented;
}

/** Fires an event of `type` at `el` (element or document), with extra event fields. */
function fire(el, type, props) {
  if (!el) throw new Error('fire: no element for ' + type);
  return dispatch(el, makeEvent(type, props || {}));
}

class FakeDocument {
  constructor(html, ctxFunction) {
    this.nodeType = 9;
    this._Function = ctxFunction;
    this._listeners = {};
    this.parentNode = null;
    const nodes = parseHTML(this, html);
    this.documentElement = nodes.find((n) => n.nodeType === 1 && n.tagName === 'HTML') || new FakeElement(this, 'html');
    if (!this.documentElement.querySelector('head')) this.documentElement.appendChild(new FakeElement(this, 'head'));
    if (!this.documentElement.querySelector('body')) this.documentElement.appendChild(new FakeElement(this, 'body'));
    this.documentElement.parentNode = this;
    this.head = this.documentElement.querySelector('head');
    this.body = this.documentElement.querySelector('body');
    // index.html's scripts are loaded by the harness itself, not from the markup
    this.body.querySelectorAll('script').forEach((s) => s.remove());
    this.activeElement = this.body;
    this.readyState = 'loading';
  }
  get title() { const t = this.head.querySelector('title'); return t ? t.textContent : ''; }
  getElementById(id) {
    for (const el of this.documentElement._descendants()) if (el.id === id) return el;
    return null;
  }
  querySelector(sel) { return this.documentElement.querySelector(sel) || (this.documentElement.matches(sel) ? this.documentElement : null); }
  querySelectorAll(sel) { return this.documentElement.querySelectorAll(sel); }
  getElementsByClassName(c) { return this.querySelectorAll('.' + c); }
  createElement(tag) { return new FakeElement(this, tag); }
  createTextNode(t) { return new FakeText(String(t)); }
  addEventListener(type, fn) { (this._listeners[type] = this._listeners[type] || []).push(fn); }
  removeEventListener(type, fn) { this._listeners[type] = (this._listeners[type] || []).filter((f) => f !== fn); }
  dispatchEvent(ev) { return dispatch(this, ev); }
}

// ------------------------------------------------------------ fake IndexedDB

/** In-memory IndexedDB: databases[name][store] is a Map. `fail: true` makes open() fail. */
function fakeIndexedDB(opts = {}) {
  const databases = opts.databases || {};
  const later = (fn) => setTimeout(fn, 0);
  const copy = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
  return {
    databases,
    open(name) {
      const req = { result: null, error: null };
      later(() => {
        if (opts.fail) {
          req.error = new Error('IndexedDB unavailable');
          if (req.onerror) req.onerror({ target: req });
          return;
        }
        const fresh = !databases[name];
        if (fresh) databases[name] = {};
        const stores = databases[name];
        req.result = {
          objectStoreNames: { contains: (s) => s in stores },
          createObjectStore: (s) => { stores[s] = new Map(); },
          close() {},
          transaction(s) {
            const tx = { error: null };
            const map = stores[s];
            if (!map) throw new Error('NotFoundError: no object store ' + s);
            tx.objectStore = () => ({
              get(key) {
                const r = {};
                later(() => { r.result = copy(map.get(key)); if (r.onsuccess) r.onsuccess({ target: r }); });
                return r;
              },
              put(val, key) {
                map.set(key, copy(val));
                later(() => { if (tx.oncomplete) tx.oncomplete({ target: tx }); });
                return {};
              },
            });
            return tx;
          },
        };
        if (fresh && req.onupgradeneeded) req.onupgradeneeded({ target: req });
        if (req.onsuccess) req.onsuccess({ target: req });
      });
      return req;
    },
  };
}

// ------------------------------------------------------------ fake host

/**
 * A stand-in for the desktop host behind fetch, with the ETag/If-Match rule.
 * fakeHost({ profile, stored }) -> { fetch, requests, stored, etag, down, failWith }
 *   stored: the state file's text (undefined: no file yet)
 *   down = true: every request fails like an unreachable host
 *   failWith = 'text': the next PUT answers 500 with that text
 */
function fakeHost(opts = {}) {
  const host = {
    profile: opts.profile === undefined ? { id: 'quan-a', name: 'Quán A', owner: 'Lan', phone: '090', address: 'Huế', taxCode: '123', businessType: 'household' } : opts.profile,
    stored: opts.stored,
    revision: 1,
    requests: [],
    down: false,
    failWith: null,
  };
  host.etag = () => (host.stored === undefined ? '"none"' : '"r' + host.revision + '"');
  const answer = (status, body, json, extra) => new Response(body + '\n', {
    status,
    headers: Object.assign({ 'Content-Type': json ? 'application/json; charset=utf-8' : 'text/plain; charset=utf-8' }, extra || {}),
  });
  host.fetch = async (url, init = {}) => {
    const u = new URL(url, 'http://127.0.0.1:18765/');
    const method = (init.method || 'GET').toUpperCase();
    const headers = init.headers || {};
    host.requests.push({ method, path: u.pathname, query: u.search, headers, body: init.body });
    if (host.down) throw new TypeError('Failed to fetch');
    const withTag = () => ({ ETag: host.etag() });
    if (u.pathname === '/api/heartbeat') return answer(200, '{"ok":true}', true);
    if (u.pathname === '/api/profile') {
      return host.profile ? answer(200, JSON.stringify(host.profile), true) : answer(404, 'Không tìm thấy hồ sơ', false);
    }
    if (u.pathname === '/api/state') {
      if (method === 'GET') return answer(200, host.stored === undefined ? 'null' : host.stored, true, withTag());
      if (method === 'PUT') {
        if (host.failWith) { const t = host.failWith; host.failWith = null; return answer(500, t, false); }
        const want = headers['If-Match'];
        if (want && want !== host.etag()) {
          return answer(409, 'Dữ liệu đã được thay đổi ở một cửa sổ khác. Hãy tải lại trang để tiếp tục.', false);
        }
        try { JSON.parse(init.body); } catch (e) { return answer(400, 'JSON không hợp lệ', false); }
        host.stored = init.body;
        host.revision++;
        return answer(200, '{"ok":true}', true, withTag());
      }
      return answer(405, 'method', false);
    }
    return answer(404, '404 page not found', false);
  };
  host.puts = () => host.requests.filter((r) => r.method === 'PUT');
  host.document = () => (host.stored === undefined ? undefined : JSON.parse(host.stored));
  return host;
}

// ------------------------------------------------------------ loader

/**
 * loadApp(files = every app script that exists, opts) -> vm context
 * opts:
 *   url    page address (default 'http://localhost:18765/', browser-only mode;
 *          'http://127.0.0.1:18765/?profile=quan-a' is desktop mode)
 *   now    fixed clock (ISO text or ms); change later with ctx.__test.setClock
 *   state  the document to put into `state` (default: a fresh seed copy; null: leave empty)
 *   fetch  a fetch function (default: a fakeHost() whose object is ctx.__test.host)
 *   indexedDB  a fakeIndexedDB() (default: a fresh one)
 *   confirm    answers for confirm(), in order (default: always true)
 *   html   page markup (default: web/index.html)
 */
function loadApp(files, opts = {}) {
  if (!files) files = APP_SCRIPTS.filter((f) => fs.existsSync(path.join(WEB, f)));
  const url = new URL(opts.url || 'http://localhost:18765/');
  const t = {
    alerts: [], confirms: [], prompts: [], opened: [], navigations: [], reloads: 0, downloads: [],
    confirmAnswers: (opts.confirm || []).slice(),
  };
  const ctx = vm.createContext({});
  const timers = {
    setTimeout: (fn, ms, ...a) => { const h = setTimeout(fn, ms, ...a); if (h.unref) h.unref(); return h; },
    setInterval: (fn, ms, ...a) => { const h = setInterval(fn, ms, ...a); if (h.unref) h.unref(); return h; },
    clearTimeout, clearInterval,
  };
  // Clock: Date without arguments and Date.now() follow the fixed time when one is set.
  vm.runInContext(`(function (g) {
    const RealDate = g.Date; let fixed = null;
    g.Date = class Date extends RealDate {
      constructor(...a) { if (a.length === 0 && fixed !== null) super(fixed); else super(...a); }
      static now() { return fixed !== null ? fixed : RealDate.now(); }
    };
    g.__setClock = (v) => { fixed = v === null || v === undefined ? null : new RealDate(v).getTime(); };
  })(globalThis)`, ctx);
  t.setClock = (v) => ctx.__setClock(v);
  if (opts.now !== undefined) t.setClock(opts.now);

  const html = opts.html !== undefined ? opts.html : fs.readFileSync(path.join(WEB, 'index.html'), 'utf8');
  const document = new FakeDocument(html, vm.runInContext('Function', ctx));
  const host = opts.fetch ? null : fakeHost();
  t.host = host;
  const location = {
    get href() { return url.href; },
    set href(v) { t.navigations.push(String(v)); },
    assign(v) { t.navigations.push(String(v)); },
    replace(v) { t.navigations.push(String(v)); },
    reload() { t.reloads++; },
    get hostname() { return url.hostname; },
    get host() { return url.host; },
    get port() { return url.port; },
    get protocol() { return url.protocol; },
    get origin() { return url.origin; },
    get pathname() { return url.pathname; },
    get search() { return url.search; },
    get hash() { return url.hash; },
  };
  const storage = () => {
    const m = new Map();
    return {
      getItem: (k) => (m.has(String(k)) ? m.get(String(k)) : null),
      setItem: (k, v) => { m.set(String(k), String(v)); },
      removeItem: (k) => { m.delete(String(k)); },
      clear: () => m.clear(),
      get length() { return m.size; },
    };
  };
  const globals = {
    console, URL, URLSearchParams, Blob, TextEncoder, TextDecoder, Response, Headers, AbortController,
    atob, btoa, queueMicrotask, structuredClone, crypto: globalThis.crypto,
    ...timers,
    document, location,
    navigator: { userAgent: 'node', language: 'vi-VN', serviceWorker: undefined },
    indexedDB: opts.indexedDB || fakeIndexedDB(),
    sessionStorage: storage(),
    localStorage: storage(),
    fetch: opts.fetch || host.fetch,
    alert: (m) => { t.alerts.push(String(m)); },
    confirm: (m) => { t.confirms.push(String(m)); return t.confirmAnswers.length ? t.confirmAnswers.shift() : true; },
    prompt: (m, d) => { t.prompts.push(String(m)); return d === undefined ? '' : d; },
    open: (...a) => {
      const w = { args: a, closed: false, document: { html: '', write(s) { this.html += s; }, close() {}, open() {} }, focus() {}, print() { w.printed = true; }, close() { w.closed = true; } };
      t.opened.push(w);
      return w;
    },
    print: () => { t.printed = (t.printed || 0) + 1; },
    scrollTo: () => {},
    matchMedia: () => ({ matches: false, addEventListener() {}, removeEventListener() {} }),
    addEventListener: () => {},
    removeEventListener: () => {},
    Event: class Event { constructor(type, o = {}) { return makeEvent(type, o); } },
    KeyboardEvent: class KeyboardEvent { constructor(type, o = {}) { return makeEvent(type, o); } },
    __test: t,
  };
  Object.assign(ctx, globals);
  ctx.window = ctx;
  ctx.self = ctx;
  ctx.$ = (sel) => document.querySelector(sel);
  ctx.$$ = (sel) => document.querySelectorAll(sel);

  // Blob URLs that downloadBlob makes are recorded with their name.
  const realCreate = URL.createObjectURL;
  ctx.URL = class extends URL {
    static createObjectURL(b) { const u = realCreate.call(URL, b); t.downloads.push({ url: u, blob: b }); return u; }
    static revokeObjectURL(u) { URL.revokeObjectURL(u); }
  };
  const origCreate = document.createElement.bind(document);
  document.createElement = (tag) => {
    const el = origCreate(tag);
    if (String(tag).toLowerCase() === 'a') {
      el.click = () => {
        const d = t.downloads.find((x) => x.url === el.href) || { url: el.href };
        d.name = el.download;
        if (!t.downloads.includes(d)) t.downloads.push(d);
        dispatch(el, makeEvent('click', {}));
      };
    }
    return el;
  };

  for (const f of files) {
    const file = path.isAbsolute(f) ? f : path.join(WEB, f);
    vm.runInContext(fs.readFileSync(file, 'utf8'), ctx, { filename: file });
  }
  if (opts.state !== null && ctx.DEFAULT_STATE) {
    ctx.state = opts.state === undefined ? ctx.clone(ctx.DEFAULT_STATE) : vm.runInContext('JSON.parse', ctx)(JSON.stringify(opts.state));
  }
  return ctx;
}

/** Reads a downloaded blob as text (BOM kept). */
async function blobText(download) {
  return Buffer.from(await download.blob.arrayBuffer()).toString('utf8');
}

/** Waits until queued timers and promise callbacks have run. */
function settle(ms = 5) {
  return new Promise((r) => setTimeout(r, ms));
}

module.exports = { loadApp, fakeHost, fakeIndexedDB, fire, settle, blobText, APP_SCRIPTS, WEB };
