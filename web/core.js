// Norvane app core: the state document, its storage and start-up, shared
// formats, the shell (header, navigation, dialogs, themes) and the one save path.
// Every page module after this file relies on the globals declared here.

var APP_VERSION = '2.0.0-desktop';

// ---------------------------------------------------------------- formats

function NOW() {
  return new Date().toISOString();
}

function TODAY() {
  return NOW().slice(0, 10);
}

function toNumber(n) {
  var x;
  try { x = Number(n); } catch (e) { x = NaN; }
  return isFinite(x) ? x : (isNaN(x) ? 0 : x);
}

var MONEY_FORMAT = new Intl.NumberFormat('vi-VN', { maximumFractionDigits: 0 });
var NUM_FORMAT = new Intl.NumberFormat('vi-VN', { maximumFractionDigits: 3 });

function money(n) {
  // Math.round sends halves towards positive (2.5 -> 3, -2.5 -> -2); "|| 0" drops -0.
  return MONEY_FORMAT.format(Math.round(toNumber(n)) || 0) + ' đ';
}

function num(n) {
  var s = NUM_FORMAT.format(toNumber(n) || 0);
  return s === '-0' ? '0' : s;
}

var ESC_MAP = { '&': '&amp;', '<': '&lt;', '>': '&gt;', "'": '&#39;', '"': '&quot;' };

function esc(s) {
  if (s === null || s === undefined) return '';
  return String(s).replace(/[&<>'"]/g, function (c) { return ESC_MAP[c]; });
}

// A single-quoted JS string literal for an inline handler argument. Pass the
// result through esc() as well when it goes into an attribute.
function jsq(s) {
  var t = (s === null || s === undefined) ? '' : String(s);
  return "'" + t.replace(/[\\'"\n\r\u2028\u2029<>&]/g, function (c) {
    return '\\u' + ('000' + c.charCodeAt(0).toString(16)).slice(-4);
  }) + "'";
}

function uid(p) {
  if (p === undefined) p = 'ID';
  return p + (Date.now().toString(36) + Math.random().toString(36).slice(2, 6)).toUpperCase();
}

function clone(o) {
  if (o === undefined) return undefined;
  return JSON.parse(JSON.stringify(o));
}

function dateInRange(date, start, end) {
  var d = (date === null || date === undefined) ? '' : String(date).slice(0, 10);
  return (!start || d >= start) && (!end || d <= end);
}

function periodSales(start, end) {
  return (state.sales || []).filter(function (r) { return dateInRange(r.date, start, end); });
}

function periodPurchases(start, end) {
  return (state.purchases || []).filter(function (r) { return dateInRange(r.date, start, end); });
}

function periodExpenses(start, end) {
  return (state.expenses || []).filter(function (r) { return dateInRange(r.date, start, end); });
}

function saleMetrics(sales) {
  var m = { revenue: 0, discount: 0, cogs: 0, gross: 0 };
  (sales || []).forEach(function (s) {
    m.revenue += toNumber(s.total);
    m.discount += toNumber(s.discountAmount);
    m.cogs += toNumber(s.cogs);
  });
  m.gross = m.revenue - m.cogs;
  return m;
}

function todayRange() {
  return [TODAY(), TODAY()];
}

function pad2(n) {
  return (n < 10 ? '0' : '') + n;
}

function monthRange(date) {
  var d = (date === undefined || date === null) ? new Date() : new Date(date instanceof Date ? date.getTime() : date);
  var y = d.getFullYear(), m = d.getMonth() + 1;
  var last = new Date(y, m, 0).getDate();
  return [y + '-' + pad2(m) + '-01', y + '-' + pad2(m) + '-' + pad2(last)];
}

function yearRange(y) {
  if (y === undefined || y === null) y = new Date().getFullYear();
  return [y + '-01-01', y + '-12-31'];
}

function csvEscape(v) {
  var s = (v === null || v === undefined) ? '' : String(v);
  return '"' + s.replace(/"/g, '""') + '"';
}

// Long tables (a busy year holds hundreds of thousands of rows) open with their newest
// rows and draw the next block each time the marker row nears the window, so every row
// stays reachable without freezing the page. `block()` continues where its last call
// stopped and returns {rows: [markup], more: bool}. Returns the first rows plus the marker.
var scrollLists = {};

function scrollRows(markerId, colspan, block) {
  var old = scrollLists[markerId];
  if (old && old.observer) old.observer.disconnect();
  var list = scrollLists[markerId] = { block: block, more: true, observer: null };
  var r = block();
  list.more = r.more;
  var rows = r.rows.slice();
  if (r.more) {
    rows.push('<tr id="' + markerId + '"><td colspan="' + colspan + '" data-label="" class="muted">…</td></tr>');
    setTimeout(function () { scrollWatch(markerId); }, 0);
  }
  return rows;
}

// Draws the next block before the marker row; false when there is nothing to draw.
function scrollMore(markerId) {
  var list = scrollLists[markerId];
  var marker = document.getElementById(markerId);
  if (!list || !list.more || !marker || typeof marker.insertAdjacentHTML !== 'function') return false;
  var r = list.block();
  list.more = r.more;
  marker.insertAdjacentHTML('beforebegin', r.rows.join(''));
  if (!list.more) {
    if (list.observer) list.observer.disconnect();
    marker.remove();
  }
  return true;
}

function scrollWatch(markerId) {
  var list = scrollLists[markerId];
  var marker = typeof document !== 'undefined' && document.getElementById ? document.getElementById(markerId) : null;
  if (!list || !marker) return;
  if (typeof IntersectionObserver !== 'function') {
    while (scrollMore(markerId)) { /* no observer: show everything */ }
    return;
  }
  list.observer = new IntersectionObserver(function (entries, obs) {
    if (!entries.some(function (e) { return e.isIntersecting; }) || !scrollMore(markerId)) return;
    // still near the end after a block (a tall window): observing anew reports it again
    var m = document.getElementById(markerId);
    if (m) { obs.unobserve(m); obs.observe(m); }
  }, { rootMargin: '1200px 0px' });
  list.observer.observe(marker);
}

// The whole CSV file rule: quoted fields, "," between them, "\n" between rows,
// a byte-order mark in front so spreadsheets read UTF-8.
function csvText(rows) {
  return '\uFEFF' + rows.map(function (r) { return r.map(csvEscape).join(','); }).join('\n');
}

function downloadCSV(name, rows) {
  downloadBlob(new Blob([csvText(rows)], { type: 'text/csv;charset=utf-8' }), name);
}

function downloadBlob(blob, name) {
  var url = URL.createObjectURL(blob);
  var a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.click();
  setTimeout(function () { URL.revokeObjectURL(url); }, 1000);
}

// ---------------------------------------------------------------- the document

function seedIngredient(id, name, unit, qty, avgCost, min, group) {
  return { id: id, name: name, unit: unit, qty: qty, avgCost: avgCost, min: min, group: group };
}

function seedProduct(id, name, category, emoji, price, s, l, recipe) {
  return {
    id: id, name: name, category: category, emoji: emoji, price: price, active: true,
    sizes: { S: s, M: 0, L: l }, recipe: recipe
  };
}

function seedAddon(id, name, price, ingredientId, qty) {
  return { id: id, name: name, price: price, ingredientId: ingredientId, qty: qty };
}

var DEFAULT_STATE = {
  meta: { version: APP_VERSION, createdAt: NOW(), updatedAt: NOW() },
  settings: {
    shopName: 'Quán Nước Ép & Cà Phê',
    address: '',
    phone: '',
    taxCode: '',
    businessType: 'household',
    theme: 'green',
    currency: 'VND',
    ownerPin: '',
    usePin: false,
    currentUser: 'Chủ quán',
    bank: { bankName: '', accountNo: '', accountName: '', qr: '' },
    tax: {
      year: 2026, hkdMethod: 'revenue', vatReductionEligible: true, enterpriseVatRate: 8,
      previousYearRevenue: 0, otherNonEligibleRevenue: 0
    },
    opening: { cash: 0, bank: 0, wallet: 0, capital: 0 },
    invoiceFormat: 'K80'
  },
  users: [{ id: 'U1', name: 'Chủ quán', role: 'owner', pin: '', active: true }],
  customers: [{ id: 'KHLE', name: 'Khách lẻ', phone: '', points: 0, totalSpent: 0, note: '' }],
  suppliers: [{ id: 'NCC1', name: 'Nhà cung cấp tổng hợp', phone: '', debt: 0 }],
  ingredients: [
    seedIngredient('NL01', 'Hạt cà phê', 'g', 4000, 0.42, 1000, 'Cà phê'),
    seedIngredient('NL02', 'Sữa tươi', 'ml', 12000, 0.035, 3000, 'Sữa'),
    seedIngredient('NL03', 'Sữa đặc', 'ml', 6000, 0.045, 1200, 'Sữa'),
    seedIngredient('NL04', 'Matcha', 'g', 800, 1.9, 150, 'Bột'),
    seedIngredient('NL05', 'Cam tươi', 'g', 15000, 0.035, 4000, 'Trái cây'),
    seedIngredient('NL06', 'Dứa', 'g', 9000, 0.025, 2500, 'Trái cây'),
    seedIngredient('NL07', 'Dưa hấu', 'g', 12000, 0.018, 3000, 'Trái cây'),
    seedIngredient('NL08', 'Chanh', 'g', 3000, 0.04, 700, 'Trái cây'),
    seedIngredient('NL09', 'Đường nước', 'ml', 8000, 0.012, 1600, 'Khác'),
    seedIngredient('NL10', 'Đá viên', 'g', 30000, 0.001, 5000, 'Khác'),
    seedIngredient('NL11', 'Ly 500ml + nắp', 'bộ', 500, 1800, 100, 'Bao bì'),
    seedIngredient('NL12', 'Ly nóng + nắp', 'bộ', 350, 2100, 80, 'Bao bì'),
    seedIngredient('NL13', 'Chia seed', 'g', 800, 0.22, 150, 'Topping'),
    seedIngredient('NL14', 'Thạch', 'g', 2500, 0.035, 500, 'Topping')
  ],
  products: [
    seedProduct('CF01', 'Espresso', 'Cà phê', '☕', 35000, -5000, 8000, [['NL01', 18], ['NL12', 1]]),
    seedProduct('CF02', 'Americano', 'Cà phê', '☕', 45000, -5000, 8000, [['NL01', 18], ['NL10', 180], ['NL11', 1]]),
    seedProduct('CF03', 'Cà phê sữa đá', 'Cà phê', '🧋', 45000, -5000, 7000, [['NL01', 20], ['NL03', 35], ['NL10', 220], ['NL11', 1]]),
    seedProduct('CF04', 'Latte', 'Cà phê', '🥛', 60000, -8000, 10000, [['NL01', 18], ['NL02', 200], ['NL11', 1]]),
    seedProduct('CF05', 'Cappuccino', 'Cà phê', '☕', 60000, -8000, 10000, [['NL01', 18], ['NL02', 180], ['NL11', 1]]),
    seedProduct('MT01', 'Matcha Latte', 'Matcha', '🍵', 65000, -8000, 10000, [['NL04', 5], ['NL02', 220], ['NL09', 20], ['NL10', 160], ['NL11', 1]]),
    seedProduct('JU01', 'Nước cam ép', 'Nước ép', '🍊', 55000, -7000, 10000, [['NL05', 450], ['NL10', 160], ['NL11', 1]]),
    seedProduct('JU02', 'Nước dứa ép', 'Nước ép', '🍍', 50000, -6000, 9000, [['NL06', 400], ['NL10', 160], ['NL11', 1]]),
    seedProduct('JU03', 'Nước dưa hấu', 'Nước ép', '🍉', 45000, -5000, 8000, [['NL07', 500], ['NL10', 160], ['NL11', 1]]),
    seedProduct('JU04', 'Detox xanh', 'Nước ép', '🥬', 65000, -7000, 10000, [['NL06', 220], ['NL08', 60], ['NL10', 160], ['NL11', 1]]),
    seedProduct('TE01', 'Trà chanh', 'Trà', '🍋', 40000, -5000, 7000, [['NL08', 80], ['NL09', 30], ['NL10', 250], ['NL11', 1]]),
    seedProduct('SM01', 'Sinh tố dứa', 'Sinh tố', '🥤', 60000, -7000, 9000, [['NL06', 300], ['NL02', 120], ['NL09', 25], ['NL10', 180], ['NL11', 1]])
  ],
  addons: [
    seedAddon('AD1', 'Extra shot', 15000, 'NL01', 18),
    seedAddon('AD2', 'Thêm sữa', 10000, 'NL02', 100),
    seedAddon('AD3', 'Chia seed', 10000, 'NL13', 15),
    seedAddon('AD4', 'Thạch', 12000, 'NL14', 40)
  ],
  sales: [],
  purchases: [],
  expenses: [],
  cashbook: [],
  journal: [],
  attendance: [],
  shifts: []
};

var state = null;

// Page variables: not part of the document.
var currentPage = 'dashboard';
var posCart = [];
var posCategory = 'Tất cả';
var reportPeriod = 'month';

// ---------------------------------------------------------------- storage

var PAGE_QUERY = new URLSearchParams(location.search);
var DESKTOP_HOST = (location.hostname === '127.0.0.1' || location.hostname === 'localhost') && !!PAGE_QUERY.get('profile');
var PROFILE_ID = PAGE_QUERY.get('profile') || 'default';
var DB_NAME = 'norvane_local_v2_' + PROFILE_ID;
var DB_STORE = 'kv';

// Revision of the stored document this page last read or wrote. Sent back as
// If-Match so a second window on the same profile cannot silently overwrite
// the first one's work (the host answers 409 instead).
var stateETag = null;

function isPlainObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// fetch with the host's error convention; gives {data, response, bytes}.
async function desktopRequest(path, opts) {
  var res = await fetch(path, Object.assign({ cache: 'no-store' }, opts || {}));
  if (res.status < 200 || res.status > 299) {
    var text = '';
    try { text = (await res.text()).trim(); } catch (e) { text = ''; }
    throw new Error(text || 'HTTP ' + res.status);
  }
  var type = res.headers.get('Content-Type') || '';
  var body, bytes;
  if (typeof res.arrayBuffer === 'function' && typeof TextDecoder === 'function') {
    // Several times faster than text() for a document of many megabytes.
    var buf = await res.arrayBuffer();
    bytes = buf.byteLength;
    body = new TextDecoder().decode(buf);
  } else {
    body = await res.text();
    bytes = body.length;
  }
  return { data: type.indexOf('application/json') >= 0 ? JSON.parse(body) : body, response: res, bytes: bytes };
}

async function desktopFetch(path, opts) {
  return (await desktopRequest(path, opts)).data;
}

function stateURL() {
  return '/api/state?profile=' + encodeURIComponent(PROFILE_ID);
}

async function desktopProfile() {
  if (!DESKTOP_HOST) return null;
  try {
    return await desktopFetch('/api/profile?profile=' + encodeURIComponent(PROFILE_ID));
  } catch (e) {
    return null;
  }
}

function openDB() {
  return new Promise(function (resolve, reject) {
    var req = indexedDB.open(DB_NAME, 1);
    req.onupgradeneeded = function () {
      if (!req.result.objectStoreNames.contains(DB_STORE)) req.result.createObjectStore(DB_STORE);
    };
    req.onsuccess = function () { resolve(req.result); };
    req.onerror = function () { reject(req.error || new Error('IndexedDB')); };
    req.onblocked = function () { reject(new Error('IndexedDB blocked')); };
  });
}

async function idbGet(key) {
  if (DESKTOP_HOST && key === 'state') {
    try {
      var r = await desktopRequest(stateURL());
      stateETag = r.response.headers.get('ETag') || null;
      stateBytes = r.data === null ? 0 : taggedBytes(stateETag, r.bytes);
      return r.data;
    } catch (e) {
      console.error('Desktop state read failed', e);
      throw e;
    }
  }
  var db = await openDB();
  try {
    return await new Promise(function (resolve, reject) {
      var req = db.transaction(DB_STORE, 'readonly').objectStore(DB_STORE).get(key);
      req.onsuccess = function () { resolve(req.result); };
      req.onerror = function () { reject(req.error || new Error('IndexedDB')); };
    });
  } finally {
    db.close();
  }
}

async function idbSet(key, val) {
  if (DESKTOP_HOST && key === 'state') {
    var headers = { 'Content-Type': 'application/json' };
    if (stateETag) headers['If-Match'] = stateETag;
    var body = JSON.stringify(val);
    var r;
    try {
      r = await desktopRequest(stateURL(), { method: 'PUT', headers: headers, body: body });
    } catch (e) {
      // Counting the bytes costs a pass over the text, so only a refused save does it.
      if (body.length > STATE_LIMIT * 0.5) stateBytes = utf8Length(body);
      updateStorageWarning();
      throw e;
    }
    stateETag = r.response.headers.get('ETag') || stateETag;
    stateBytes = taggedBytes(stateETag, body.length);
    updateStorageWarning();
    return;
  }
  var db = await openDB();
  try {
    await new Promise(function (resolve, reject) {
      var tx = db.transaction(DB_STORE, 'readwrite');
      tx.objectStore(DB_STORE).put(val, key);
      tx.oncomplete = function () { resolve(); };
      tx.onerror = function () { reject(tx.error || new Error('IndexedDB')); };
      tx.onabort = function () { reject(tx.error || new Error('IndexedDB')); };
    });
  } finally {
    db.close();
  }
}

// ---------------------------------------------------------------- data file size

// The host refuses a document larger than this, so every save fails from then on and
// changes stay only in memory: the owner is warned well before that.
var STATE_LIMIT = 104857600;
var STORAGE_WARN_SHARE = 0.7;
var stateBytes = 0; // size of the stored document as last read or written (desktop mode)

function utf8Length(s) {
  var n = s.length;
  for (var i = 0; i < s.length; i++) {
    var c = s.charCodeAt(i);
    // 2 bytes below U+0800, 3 above, 4 for a surrogate pair (2 units, one extra byte each)
    if (c >= 0x80) n += c < 0x800 || (c >= 0xd800 && c <= 0xdfff) ? 1 : 2;
  }
  return n;
}

// The host's revision tag ends with the document's size in hex ("<hash>-<size>"); when it
// does not, the text length stands in (it undercounts accented letters slightly).
function taggedBytes(tag, fallback) {
  var m = /-([0-9a-f]+)"?$/i.exec(String(tag || ''));
  return m ? parseInt(m[1], 16) : fallback;
}

function storageWarningText(bytes, limit) {
  if (!(bytes >= limit * STORAGE_WARN_SHARE)) return '';
  var mb = function (b) { return (b / 1048576).toLocaleString('vi-VN', { maximumFractionDigits: 1 }) + ' MB'; };
  var pct = Math.floor(bytes / limit * 100);
  if (bytes > limit) {
    return 'Tệp dữ liệu đã vượt giới hạn: ' + mb(bytes) + ' / ' + mb(limit) + ' (' + pct + '%). ' +
      'Mọi thay đổi chỉ còn trong trang này, không lưu được. Hãy xuất bản sao lưu ngay và mở hồ sơ mới cho năm tiếp theo.';
  }
  return 'Tệp dữ liệu đã đầy ' + pct + '%: ' + mb(bytes) + ' / ' + mb(limit) + '. ' +
    'Khi đầy, mọi thay đổi sẽ không lưu được. Hãy xuất bản sao lưu và mở hồ sơ mới cho năm tiếp theo.';
}

// A banner above every page that stays while the file is this full.
function updateStorageWarning() {
  if (typeof document === 'undefined' || !document.getElementById) return;
  var text = DESKTOP_HOST ? storageWarningText(stateBytes, STATE_LIMIT) : '';
  var el = document.getElementById('storageWarning');
  if (!el) {
    var content = document.getElementById('content');
    if (!text || !content || !content.parentNode) return;
    el = document.createElement('div');
    el.id = 'storageWarning';
    el.className = 'notice danger';
    el.setAttribute('role', 'alert');
    el.style.margin = '12px 16px 0';
    content.parentNode.insertBefore(el, content);
  }
  if (el.textContent !== text) el.textContent = text;
  el.classList.toggle('hidden', !text);
}

// Stamps and stores the whole document; fails with the storage's message.
async function writeState() {
  state.meta.updatedAt = NOW();
  await idbSet('state', state);
}

var savesInFlight = 0;
var lastSaveError = '';

function saveErrorText(e) {
  var m = (e && e.message) ? e.message : String(e);
  // fetch rejects with a TypeError when the host is not there at all
  if (e && e.name === 'TypeError') return 'không kết nối được với chương trình Norvane (' + m + ')';
  return m;
}

// Stores the whole document. Never throws: true when stored, false otherwise
// (the reason stays in lastSaveError for the caller to report).
async function saveState() {
  savesInFlight++;
  try {
    await writeState();
    lastSaveError = '';
    appliedUnsaved = {};
    return true;
  } catch (e) {
    console.error('Save failed', e);
    lastSaveError = saveErrorText(e);
    return false;
  } finally {
    savesInFlight--;
  }
}

// Keys of changes that are in memory but whose save failed: pressing the same
// button again must only retry the save, never apply the change twice.
var appliedUnsaved = {};
var modalKey = null;
var modalSeq = 0;
var commitSeq = 0;

async function commitChange(apply, key) {
  if (savesInFlight > 0) return false;
  if (key === undefined) key = modalKey;
  if (key === null || key === undefined) key = 'change:' + (++commitSeq);
  if (!appliedUnsaved[key]) {
    apply();
    appliedUnsaved[key] = true;
  }
  if (await saveState()) return true;
  alert('Chưa lưu được dữ liệu: ' + lastSaveError);
  return false;
}

async function loadState() {
  var stored = await idbGet('state');
  if (stored === null || stored === undefined) {
    state = clone(DEFAULT_STATE);
    var p = await desktopProfile();
    if (p) {
      var s = state.settings;
      s.shopName = p.name || DEFAULT_STATE.settings.shopName;
      s.address = p.address || '';
      s.phone = p.phone || '';
      s.taxCode = p.taxCode || '';
      s.businessType = p.businessType || 'household';
      s.currentUser = p.owner || 'Chủ quán';
      state.users[0].name = p.owner || 'Chủ quán';
    }
    await writeState();
    return;
  }
  // Anything but an object would break every page; refuse it like a bad file.
  if (!isPlainObject(stored)) throw new Error('Dữ liệu của hồ sơ không đúng định dạng.');
  state = stored;
  migrateState();
}

function overlay(defaults, stored) {
  return Object.assign(clone(defaults), isPlainObject(stored) ? stored : {});
}

function migrateState() {
  Object.keys(DEFAULT_STATE).forEach(function (k) {
    if (state[k] === undefined || state[k] === null) state[k] = clone(DEFAULT_STATE[k]);
  });
  if (!isPlainObject(state.meta)) state.meta = clone(DEFAULT_STATE.meta);
  var settings = overlay(DEFAULT_STATE.settings, state.settings);
  settings.tax = overlay(DEFAULT_STATE.settings.tax, settings.tax);
  settings.bank = overlay(DEFAULT_STATE.settings.bank, settings.bank);
  state.settings = settings;
  state.meta.version = APP_VERSION;
}

// ---------------------------------------------------------------- start-up

function postHeartbeat() {
  try {
    fetch('/api/heartbeat', { method: 'POST', cache: 'no-store' }).catch(function () {});
  } catch (e) { /* a missing host is not the page's problem */ }
}

function startHeartbeat() {
  postHeartbeat();
  return setInterval(postHeartbeat, 5000);
}

function searchShortcut(e) {
  if ((e.ctrlKey || e.metaKey) && String(e.key || '').toLowerCase() === 'k') {
    e.preventDefault();
    var box = document.getElementById('globalSearch');
    if (box) box.focus();
  }
}

function isUnlocked() {
  try {
    return sessionStorage.getItem('norvane_auth_' + PROFILE_ID) === '1';
  } catch (e) {
    return false;
  }
}

function showFatal(e) {
  var msg = (e && e.message) ? e.message : String(e);
  document.body.innerHTML = '<div style="padding:30px;font-family:Arial"><h2>Không thể mở ứng dụng</h2><pre>' +
    esc(msg) + '</pre></div>';
}

async function init() {
  try {
    if (DESKTOP_HOST) startHeartbeat();
    await loadState();
    applyTheme();
    if (typeof navigator !== 'undefined' && navigator.serviceWorker) {
      navigator.serviceWorker.register('./sw.js').catch(function () {});
    }
    var box = document.getElementById('globalSearch');
    if (box && typeof globalSearchHandler === 'function') box.addEventListener('keydown', globalSearchHandler);
    document.addEventListener('keydown', searchShortcut);
    if (state.settings.usePin && !isUnlocked()) {
      // Without the lock screen the shop's books must not open unprotected.
      if (typeof renderLogin !== 'function') throw new Error('Thiếu màn hình nhập PIN.');
      renderLogin();
    } else {
      bootApp();
    }
  } catch (e) {
    console.error(e);
    showFatal(e);
  }
}

// ---------------------------------------------------------------- shell

var NAV = [
  { id: 'dashboard', label: 'Tổng quan', render: 'renderDashboard' },
  { id: 'pos', label: 'Bán hàng', render: 'renderPOS' },
  { id: 'menu', label: 'Menu', render: 'renderMenu' },
  { id: 'inventory', label: 'Nguyên liệu', render: 'renderInventory' },
  { id: 'purchases', label: 'Mua hàng', render: 'renderPurchases' },
  { id: 'cashbook', label: 'Sổ quỹ', render: 'renderCashbook' },
  { id: 'accounting', label: 'Kế toán', render: 'renderAccounting' },
  { id: 'reports', label: 'Báo cáo', render: 'renderReports' },
  { id: 'tax', label: 'Thuế', render: 'renderTax' },
  { id: 'settings', label: 'Cài đặt', render: 'renderSettings' }
];

var MOBILE_NAV = [
  { id: 'dashboard', icon: '⌂', label: 'Tổng quan' },
  { id: 'pos', icon: '🧾', label: 'Bán hàng' },
  { id: 'reports', icon: '▥', label: 'Báo cáo' },
  { id: 'cashbook', icon: '₫', label: 'Sổ quỹ' },
  { id: 'more', icon: '☰', label: 'Thêm' }
];

var MOBILE_MORE = [
  { id: 'menu', text: '🍹 Menu' },
  { id: 'inventory', text: '🥬 Nguyên liệu' },
  { id: 'purchases', text: '📦 Mua hàng' },
  { id: 'accounting', text: '📒 Kế toán' },
  { id: 'tax', text: '🧮 Thuế' },
  { id: 'settings', text: '⚙️ Cài đặt' }
];

// Each theme: [--accent, --accent-2, --accent-soft].
var THEMES = {
  green: ['#0f8a6d', '#16a085', '#e8f7f2'],
  blue: ['#1473e6', '#3087f0', '#eaf3ff'],
  purple: ['#7c4dff', '#9067ff', '#f0ebff'],
  orange: ['#e76f00', '#ff8614', '#fff1e4'],
  pink: ['#d83b75', '#e84b87', '#fdeaf1'],
  teal: ['#0b8793', '#169cac', '#e5f7f8'],
  slate: ['#42566f', '#59708d', '#eef2f6']
};

function bootApp() {
  document.getElementById('loginRoot').classList.add('hidden');
  document.getElementById('appRoot').classList.remove('hidden');
  applyTheme();
  renderNav();
  renderPage();
  updateStorageWarning();
  installDesktopHeartbeat();
}

function renderNav() {
  var desk = document.getElementById('desktopNav');
  if (desk) {
    desk.innerHTML = NAV.map(function (n) {
      return '<button class="' + (n.id === currentPage ? 'active' : '') + '" onclick="navigate(' + esc(jsq(n.id)) + ')">' +
        esc(n.label) + '</button>';
    }).join('');
  }
  var bottom = document.getElementById('mobileBottom');
  if (bottom) {
    bottom.innerHTML = MOBILE_NAV.map(function (n) {
      var action = n.id === 'more' ? 'toggleMobileMore()' : 'navigate(' + esc(jsq(n.id)) + ')';
      var active = n.id !== 'more' && n.id === currentPage;
      return '<button class="' + (active ? 'active' : '') + '" onclick="' + action + '"><b>' + n.icon + '</b><span>' +
        esc(n.label) + '</span></button>';
    }).join('');
  }
  var more = document.getElementById('mobileMore');
  if (more) {
    more.innerHTML = MOBILE_MORE.map(function (n) {
      return '<button onclick="navigate(' + esc(jsq(n.id)) + ');toggleMobileMore(false)">' + esc(n.text) + '</button>';
    }).join('');
  }
}

function toggleMobileMore(force) {
  var more = document.getElementById('mobileMore');
  if (!more) return;
  if (force === true || force === false) more.classList.toggle('open', force);
  else more.classList.toggle('open');
}

function navigate(page) {
  currentPage = page;
  renderNav();
  renderPage();
  try { window.scrollTo({ top: 0, behavior: 'smooth' }); } catch (e) { /* not every window scrolls */ }
}

function pageEntry(id) {
  for (var i = 0; i < NAV.length; i++) if (NAV[i].id === id) return NAV[i];
  return null;
}

function renderPage() {
  var content = document.getElementById('content');
  if (!content) return;
  var entry = pageEntry(currentPage) || NAV[0];
  var fn = globalThis[entry.render];
  var html;
  try {
    html = typeof fn === 'function' ? fn() : pageHead(esc(entry.label), '');
  } catch (e) {
    // One broken page must not take the whole shell down with it.
    console.error(e);
    html = pageHead(esc(entry.label), '') + '<div class="notice danger">Không hiển thị được trang này: ' +
      esc(e && e.message ? e.message : e) + '</div>';
  }
  content.innerHTML = html;
  afterRender();
}

function afterRender() {
  if (currentPage === 'pos' && typeof refreshCart === 'function') refreshCart();
  if (currentPage === 'reports' && typeof renderReportChart === 'function') renderReportChart();
}

function pageHead(title, sub, actions) {
  return '<div class="page-head"><div><h2>' + title + '</h2><p>' + (sub || '') + '</p></div><div class="head-actions">' +
    (actions || '') + '</div></div>';
}

function kpi(label, value, sub, cls) {
  return '<div class="kpi"><div class="label">' + label + '</div><div class="value ' + (cls || '') + '">' + value +
    '</div><div class="sub">' + (sub || '') + '</div></div>';
}

// A press that starts inside the dialog and ends on the backdrop (selecting
// text, say) is not a click on the backdrop.
var backdropPressed = false;

function showModal(title, body, foot) {
  var root = document.getElementById('modalRoot');
  if (!root) return;
  modalKey = 'dialog:' + (++modalSeq);
  root.innerHTML = '<div class="modal-backdrop" onmousedown="backdropPressed=(event.target===this)" ' +
    'onclick="if(event.target===this&amp;&amp;backdropPressed!==false)closeModal()">' +
    '<div class="modal"><div class="modal-head"><h3>' + title + '</h3>' +
    '<button class="btn small" onclick="closeModal()">✕</button></div>' +
    '<div class="modal-body">' + body + '</div><div class="modal-foot">' + (foot || '') + '</div></div></div>';
  backdropPressed = null;
}

function closeModal() {
  var root = document.getElementById('modalRoot');
  if (root) root.innerHTML = '';
  modalKey = null;
}

function themeKey() {
  var k = state && state.settings ? state.settings.theme : '';
  return Object.prototype.hasOwnProperty.call(THEMES, k) ? k : 'green';
}

function applyTheme() {
  var c = THEMES[themeKey()];
  var root = document.documentElement.style;
  root.setProperty('--accent', c[0]);
  root.setProperty('--accent-2', c[1]);
  root.setProperty('--accent-soft', c[2]);
  var meta = document.querySelector('meta[name="theme-color"]');
  if (meta) meta.setAttribute('content', c[0]);
}

function themeDots(onPick) {
  var current = state && state.settings ? state.settings.theme : '';
  return '<div class="theme-dots">' + Object.keys(THEMES).map(function (k) {
    return '<button class="theme-dot' + (k === current ? ' active' : '') + '" title="' + esc(k) + '" style="background:' +
      esc(THEMES[k][0]) + '" onclick="' + onPick + '(' + esc(jsq(k)) + ')"></button>';
  }).join('') + '</div>';
}

function pickTheme(k) {
  setTheme(k);
  closeModal();
}

function openTheme() {
  showModal('Chọn chủ đề', themeDots('pickTheme'), '<button class="btn primary" onclick="closeModal()">Đóng</button>');
}

async function setTheme(k) {
  // A theme pick is idempotent, so each pick is its own change.
  var ok = await commitChange(function () { state.settings.theme = k; }, 'theme:' + (++commitSeq));
  if (!ok) return false;
  applyTheme();
  renderNav();
  renderPage();
  return true;
}

function installDesktopHeartbeat() {
  if (!DESKTOP_HOST) return;
  startHeartbeat();
  var actions = document.querySelector('.top-actions');
  if (actions && !document.getElementById('profileSwitchBtn')) {
    var b = document.createElement('button');
    b.id = 'profileSwitchBtn';
    b.className = 'pill hide-tablet';
    b.textContent = '🏢 Hồ sơ';
    b.onclick = switchBusinessProfile;
    actions.insertBefore(b, actions.firstElementChild || actions.firstChild);
  }
}

function switchBusinessProfile() {
  if (DESKTOP_HOST) {
    location.href = '/profiles';
    return;
  }
  alert('Trong bản Windows, anh/chị có thể tạo và chuyển nhiều hồ sơ doanh nghiệp riêng biệt.');
}

if (typeof document !== 'undefined' && document.addEventListener) {
  document.addEventListener('DOMContentLoaded', init);
}
