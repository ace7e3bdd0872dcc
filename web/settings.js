'use strict';
// Settings page, PIN rule and lock screen, backup/restore and the sales CSV.

// ---------------------------------------------------------------------------
// PIN rule. The stored text is "pbkdf2-sha256$<iterations>$<salt hex>$<key hex>",
// never four digits, so it cannot be mistaken for the clear PIN of old documents.
// WebCrypto is used when the page has it; pages served over plain http from
// another address have no crypto.subtle, so a pure-JS SHA-256/PBKDF2 gives the
// same bytes there.

var PIN_ITERATIONS = 100000;
var PIN_SALT_BYTES = 16;
// A restored file could name an absurd count and freeze the lock screen.
var PIN_MAX_ITERATIONS = 5000000;
var PIN_DIGEST_RE = /^pbkdf2-sha256\$(\d{1,7})\$([0-9a-f]{16,128})\$([0-9a-f]{64})$/;

var SHA256_K = new Int32Array([
  0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
  0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
  0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
  0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
  0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
  0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
  0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
  0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2
]);
var SHA256_IV = [0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19];

// One compression round: H (8 words) is updated in place from W[0..15]; W is scratch of 64 words.
function sha256Compress(H, W) {
  var K = SHA256_K; // one global lookup per block, not 64
  var t, x, y;
  for (t = 16; t < 64; t++) {
    x = W[t - 15]; y = W[t - 2];
    W[t] = (W[t - 16] + (((x >>> 7) | (x << 25)) ^ ((x >>> 18) | (x << 14)) ^ (x >>> 3)) +
      W[t - 7] + (((y >>> 17) | (y << 15)) ^ ((y >>> 19) | (y << 13)) ^ (y >>> 10))) | 0;
  }
  var a = H[0], b = H[1], c = H[2], d = H[3], e = H[4], f = H[5], g = H[6], h = H[7];
  for (t = 0; t < 64; t++) {
    var t1 = (h + (((e >>> 6) | (e << 26)) ^ ((e >>> 11) | (e << 21)) ^ ((e >>> 25) | (e << 7))) +
      ((e & f) ^ (~e & g)) + K[t] + W[t]) | 0;
    var t2 = ((((a >>> 2) | (a << 30)) ^ ((a >>> 13) | (a << 19)) ^ ((a >>> 22) | (a << 10))) +
      ((a & b) ^ (a & c) ^ (b & c))) | 0;
    h = g; g = f; f = e; e = (d + t1) | 0; d = c; c = b; b = a; a = (t1 + t2) | 0;
  }
  H[0] = (H[0] + a) | 0; H[1] = (H[1] + b) | 0; H[2] = (H[2] + c) | 0; H[3] = (H[3] + d) | 0;
  H[4] = (H[4] + e) | 0; H[5] = (H[5] + f) | 0; H[6] = (H[6] + g) | 0; H[7] = (H[7] + h) | 0;
}

// Hashes `bytes` as if `prefixLen` bytes (a multiple of 64) had already gone into state H.
function sha256Words(bytes, H, prefixLen) {
  H = Int32Array.from(H || SHA256_IV);
  var len = bytes.length;
  var total = Math.ceil((len + 9) / 64) * 64;
  var buf = new Uint8Array(total);
  buf.set(bytes);
  buf[len] = 0x80;
  var bits = (len + (prefixLen || 0)) * 8;
  var hi = Math.floor(bits / 4294967296);
  buf[total - 8] = hi >>> 24; buf[total - 7] = hi >>> 16; buf[total - 6] = hi >>> 8; buf[total - 5] = hi;
  buf[total - 4] = bits >>> 24; buf[total - 3] = bits >>> 16; buf[total - 2] = bits >>> 8; buf[total - 1] = bits;
  var W = new Int32Array(64);
  for (var off = 0; off < total; off += 64) {
    for (var i = 0; i < 16; i++) {
      var p = off + i * 4;
      W[i] = (buf[p] << 24) | (buf[p + 1] << 16) | (buf[p + 2] << 8) | buf[p + 3];
    }
    sha256Compress(H, W);
  }
  return H;
}

function wordsToBytes(H) {
  var out = new Uint8Array(H.length * 4);
  for (var i = 0; i < H.length; i++) {
    out[i * 4] = H[i] >>> 24; out[i * 4 + 1] = H[i] >>> 16; out[i * 4 + 2] = H[i] >>> 8; out[i * 4 + 3] = H[i];
  }
  return out;
}

function sha256(bytes) {
  return wordsToBytes(sha256Words(bytes));
}

// PBKDF2-HMAC-SHA-256 in plain JS. The HMAC pads are hashed once, so each
// iteration costs two compressions.
function pbkdf2Sha256(password, salt, iterations, dkLen) {
  var key = password.length > 64 ? sha256(password) : password;
  var ipad = new Uint8Array(64), opad = new Uint8Array(64);
  for (var i = 0; i < 64; i++) {
    var k = i < key.length ? key[i] : 0;
    ipad[i] = k ^ 0x36; opad[i] = k ^ 0x5c;
  }
  var W = new Int32Array(64);
  function padState(block) {
    var H = Int32Array.from(SHA256_IV);
    for (var j = 0; j < 16; j++) {
      W[j] = (block[j * 4] << 24) | (block[j * 4 + 1] << 16) | (block[j * 4 + 2] << 8) | block[j * 4 + 3];
    }
    sha256Compress(H, W);
    return H;
  }
  var inner = padState(ipad), outer = padState(opad);
  // Hash of one 32-byte message after a 64-byte pad block: one block with fixed
  // padding, written into `dst` (no allocation inside the iteration loop).
  function finish(state, msgWords, dst) {
    for (var j = 0; j < 8; j++) { W[j] = msgWords[j]; dst[j] = state[j]; }
    W[8] = 0x80000000 | 0;
    for (j = 9; j < 15; j++) W[j] = 0;
    W[15] = (64 + 32) * 8;
    sha256Compress(dst, W);
    return dst;
  }
  var out = new Uint8Array(dkLen);
  var blocks = Math.ceil(dkLen / 32);
  var u = new Int32Array(8), tmp = new Int32Array(8);
  for (var b = 1; b <= blocks; b++) {
    var msg = new Uint8Array(salt.length + 4);
    msg.set(salt);
    msg[salt.length] = b >>> 24; msg[salt.length + 1] = b >>> 16; msg[salt.length + 2] = b >>> 8; msg[salt.length + 3] = b;
    finish(outer, sha256Words(msg, inner, 64), u);
    var acc = Int32Array.from(u);
    for (var n = 1; n < iterations; n++) {
      finish(outer, finish(inner, u, tmp), u);
      for (var w = 0; w < 8; w++) acc[w] ^= u[w];
    }
    var bytes = wordsToBytes(acc);
    out.set(bytes.subarray(0, Math.min(32, dkLen - (b - 1) * 32)), (b - 1) * 32);
  }
  return out;
}

function utf8Bytes(s) {
  var bin = unescape(encodeURIComponent(String(s)));
  var out = new Uint8Array(bin.length);
  for (var i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

function bytesToHex(bytes) {
  var s = '';
  for (var i = 0; i < bytes.length; i++) s += (bytes[i] < 16 ? '0' : '') + bytes[i].toString(16);
  return s;
}

function hexToBytes(hex) {
  var out = new Uint8Array(hex.length >> 1);
  for (var i = 0; i < out.length; i++) out[i] = parseInt(hex.substr(i * 2, 2), 16);
  return out;
}

function webCrypto() {
  if (typeof crypto !== 'undefined' && crypto) return crypto;
  if (typeof window !== 'undefined' && window && window.crypto) return window.crypto;
  return null;
}

function randomBytes(n) {
  var out = new Uint8Array(n);
  var c = webCrypto();
  // getRandomValues is offered on insecure origins too; Math.random only for very old engines.
  if (c && typeof c.getRandomValues === 'function') c.getRandomValues(out);
  else for (var i = 0; i < n; i++) out[i] = Math.floor(Math.random() * 256);
  return out;
}

async function derivePinKey(pin, salt, iterations) {
  var pw = utf8Bytes(pin);
  var c = webCrypto();
  if (c && c.subtle && typeof c.subtle.importKey === 'function') {
    try {
      var key = await c.subtle.importKey('raw', pw, 'PBKDF2', false, ['deriveBits']);
      var bits = await c.subtle.deriveBits({ name: 'PBKDF2', hash: 'SHA-256', salt: salt, iterations: iterations }, key, 256);
      return new Uint8Array(bits);
    } catch (e) {
      // Some engines refuse an empty password; the plain-JS path gives the same bytes.
    }
  }
  return pbkdf2Sha256(pw, salt, iterations, 32);
}

// A new stored form of `pin`, with a fresh salt every call.
async function pinDigest(pin) {
  var salt = randomBytes(PIN_SALT_BYTES);
  var key = await derivePinKey(pin, salt, PIN_ITERATIONS);
  return 'pbkdf2-sha256$' + PIN_ITERATIONS + '$' + bytesToHex(salt) + '$' + bytesToHex(key);
}

// Whether `entry` opens a lock whose stored value is `stored`: a digest is
// recomputed with its own salt; anything else (the clear PIN of earlier
// versions, or "") must equal the entry.
async function pinMatches(stored, entry) {
  stored = stored == null ? '' : String(stored);
  entry = entry == null ? '' : String(entry);
  var m = PIN_DIGEST_RE.exec(stored);
  if (!m || m[2].length % 2) return stored === entry;
  var iterations = Number(m[1]);
  if (iterations < 1 || iterations > PIN_MAX_ITERATIONS) return false;
  var key = bytesToHex(await derivePinKey(entry, hexToBytes(m[2]), iterations));
  var diff = 0;
  for (var i = 0; i < key.length; i++) diff |= key.charCodeAt(i) ^ m[3].charCodeAt(i);
  return diff === 0;
}

// ---------------------------------------------------------------------------
// Settings page

var BUSINESS_TYPES = [['household', 'Hộ kinh doanh / cá nhân kinh doanh'], ['enterprise', 'Doanh nghiệp']];
var INVOICE_FORMATS = ['K80', 'K58', 'A4', 'A5'];
// The QR travels inside the document with every save; past this a save gets noticeably slow.
var QR_MAX_BYTES = 1024 * 1024;

// Each press is applied afresh (the handlers only copy fields), so a retry
// after a failed save stores what the form holds now, not the first attempt.
var settingsActionSeq = 0;
function settingsKey(name) {
  settingsActionSeq += 1;
  return 'settings-' + name + '-' + settingsActionSeq;
}

function settingsOptions(options, selected) {
  return options.map(function (o) {
    var value = Array.isArray(o) ? o[0] : o;
    var label = Array.isArray(o) ? o[1] : o;
    return '<option value="' + esc(value) + '"' + (value === selected ? ' selected' : '') + '>' + esc(label) + '</option>';
  }).join('');
}

function settingsField(label, control, full) {
  return '<div class="field' + (full ? ' full' : '') + '"><label>' + label + '</label>' + control + '</div>';
}

function desktopStorageInfo() {
  return DESKTOP_HOST
    ? 'Dữ liệu của hồ sơ doanh nghiệp này được lưu trực tiếp thành file JSON trên ổ cứng máy tính, tách biệt với hồ sơ khác. Không phụ thuộc cache trình duyệt và không dùng Cloudflare D1.'
    : 'Dữ liệu được lưu bằng IndexedDB trên thiết bị này. Không sử dụng Cloudflare D1 nên không tiêu quota D1.';
}

function renderSettings() {
  var s = state.settings || {};
  var bank = s.bank || {};

  var shop = '<div class="panel"><h3>Thông tin cửa hàng</h3><div class="form-grid">' +
    settingsField('Tên quán', '<input id="stName" value="' + esc(s.shopName) + '">', true) +
    settingsField('Địa chỉ', '<input id="stAddr" value="' + esc(s.address) + '">', true) +
    settingsField('Điện thoại', '<input id="stPhone" value="' + esc(s.phone) + '">') +
    settingsField('Mã số thuế', '<input id="stTax" value="' + esc(s.taxCode) + '">') +
    settingsField('Loại hình', '<select id="stBusiness">' + settingsOptions(BUSINESS_TYPES, s.businessType) + '</select>') +
    settingsField('Khổ in mặc định', '<select id="stPrint">' + settingsOptions(INVOICE_FORMATS, s.invoiceFormat) + '</select>') +
    '</div><button class="btn primary" style="margin-top:12px" onclick="saveSettingsBasics()">Lưu thông tin</button></div>';

  var bankPanel = '<div class="panel"><h3>Tài khoản nhận chuyển khoản</h3><div class="form-grid">' +
    settingsField('Ngân hàng', '<input id="bkName" value="' + esc(bank.bankName) + '">') +
    settingsField('Số tài khoản', '<input id="bkNo" value="' + esc(bank.accountNo) + '">') +
    settingsField('Tên tài khoản', '<input id="bkAcc" value="' + esc(bank.accountName) + '">', true) +
    settingsField('Ảnh QR', '<input type="file" accept="image/*" onchange="loadQR(this)">' +
      '<div class="hint">Có thể chọn ảnh QR từ iPhone, Android hoặc máy tính.</div>', true) +
    '</div>' +
    (bank.qr ? '<img id="stQrImg" src="' + esc(bank.qr) + '" alt="QR" style="display:block;margin-top:10px;max-width:180px;border-radius:12px;border:1px solid var(--border)">' : '') +
    '<button class="btn primary" style="margin-top:12px" onclick="saveBank()">Lưu tài khoản</button></div>';

  var themePanel = '<div class="panel"><h3>Chủ đề</h3>' + themeDots('setTheme') + '</div>';

  var dataPanel = '<div class="panel"><h3>Dữ liệu &amp; sao lưu</h3>' +
    '<div class="notice info">' + esc(desktopStorageInfo()) + '</div>' +
    '<div style="display:flex;flex-wrap:wrap;gap:8px;margin-top:12px">' +
    '<button class="btn primary" onclick="exportBackup()">⬇ Xuất toàn bộ JSON</button>' +
    '<label class="btn">⬆ Nhập backup<input id="stImport" type="file" accept="application/json" class="hidden" onchange="importBackup(this)"></label>' +
    '<button class="btn" onclick="exportSalesCSV()">Xuất hóa đơn CSV</button>' +
    (DESKTOP_HOST
      ? '<button class="btn" onclick="openDataFolder()">📁 Mở thư mục dữ liệu</button>' +
        '<button class="btn" onclick="switchBusinessProfile()">🏢 Đổi hồ sơ</button>'
      : '') +
    '</div><p class="muted" style="margin:10px 0 0">Nên lưu file backup vào ổ D:/USB/ổ cứng ngoài định kỳ. File JSON có thể nhập lại vào app sau này.</p></div>';

  // The stored PIN (digest or old clear form) never reaches the page.
  var pinPanel = '<div class="panel"><h3>Người dùng &amp; PIN (tùy chọn)</h3>' +
    '<div class="notice info">Bản local không bắt buộc PIN. Có thể bật PIN cho thiết bị nếu muốn hạn chế người khác mở app.</div>' +
    '<div class="form-grid" style="margin-top:12px">' +
    '<div class="field"><label><input type="checkbox" id="stUsePin"' + (s.usePin === true ? ' checked' : '') + '> Bật PIN khi mở app</label></div>' +
    settingsField('PIN 4 số', '<input id="stPin" type="password" inputmode="numeric" pattern="[0-9]*" maxlength="4" autocomplete="off" value="">') +
    '</div><button class="btn" style="margin-top:10px" onclick="savePin()">Lưu PIN</button></div>';

  return pageHead('Cài đặt', 'Thông tin quán, ngân hàng/QR, loại hình thuế, giao diện và sao lưu',
      '<button class="btn primary" onclick="exportBackup()">Xuất toàn bộ dữ liệu</button>') +
    '<div class="grid two-col">' + shop + bankPanel + '</div>' +
    '<div class="grid two-col" style="margin-top:16px">' + themePanel + dataPanel + '</div>' +
    '<div style="margin-top:16px">' + pinPanel + '</div>';
}

function settingsValue(id) {
  var el = document.getElementById(id);
  return el ? el.value : '';
}

async function saveSettingsBasics() {
  var v = {
    shopName: settingsValue('stName'),
    address: settingsValue('stAddr'),
    phone: settingsValue('stPhone'),
    taxCode: settingsValue('stTax'),
    businessType: settingsValue('stBusiness'),
    invoiceFormat: settingsValue('stPrint')
  };
  var ok = await commitChange(function () { Object.assign(state.settings, v); }, settingsKey('basics'));
  if (ok) renderPage();
  return ok;
}

async function saveBank() {
  var v = { bankName: settingsValue('bkName'), accountNo: settingsValue('bkNo'), accountName: settingsValue('bkAcc') };
  var ok = await commitChange(function () {
    state.settings.bank = state.settings.bank || {};
    Object.assign(state.settings.bank, v);
  }, settingsKey('bank'));
  if (ok) alert('Đã lưu tài khoản nhận chuyển khoản.');
  return ok;
}

function readFileAs(file, kind) {
  return new Promise(function (resolve, reject) {
    var reader = new FileReader();
    reader.onload = function () { resolve(reader.result); };
    reader.onerror = function () { reject(reader.error || new Error('FileReader')); };
    if (kind === 'dataURL') reader.readAsDataURL(file); else reader.readAsText(file, 'utf-8');
  });
}

async function loadQR(input) {
  var file = input && input.files && input.files[0];
  if (!file) return false;
  if (input) input.value = '';
  if (!/^image\//.test(file.type || '')) {
    alert('Tệp đã chọn không phải là ảnh, vui lòng chọn ảnh QR.');
    return false;
  }
  if (file.size > QR_MAX_BYTES) {
    alert('Ảnh QR quá lớn (trên 1 MB) sẽ làm mỗi lần lưu chậm đi, vui lòng chọn ảnh nhỏ hơn.');
    return false;
  }
  var url = await readFileAs(file, 'dataURL');
  var ok = await commitChange(function () {
    state.settings.bank = state.settings.bank || {};
    state.settings.bank.qr = url;
  }, settingsKey('qr'));
  if (ok) renderPage();
  return ok;
}

async function savePin() {
  var box = document.getElementById('stUsePin');
  var use = !!(box && box.checked);
  var p = settingsValue('stPin').trim();
  if (use && !/^[0-9]{4}$/.test(p)) {
    alert('PIN cần đúng 4 số.');
    return false;
  }
  if (savePin.busy) return false;
  savePin.busy = true;
  try {
    var stored = p === '' ? '' : await pinDigest(p);
    var ok = await commitChange(function () {
      state.settings.usePin = use;
      state.settings.ownerPin = stored;
    }, settingsKey('pin'));
    if (ok) alert('Đã lưu PIN.');
    return ok;
  } finally {
    savePin.busy = false;
  }
}

async function openDataFolder() {
  if (!DESKTOP_HOST) {
    alert('Tính năng này chỉ có trong bản Windows cài đặt.');
    return false;
  }
  try {
    await desktopFetch('/api/open-data-folder', { method: 'POST' });
    return true;
  } catch (e) {
    alert('Không mở được thư mục dữ liệu: ' + (e && e.message ? e.message : String(e)));
    return false;
  }
}

// ---------------------------------------------------------------------------
// Backup, restore, sales CSV

function backupFileName() {
  return 'backup-veldrin-' + TODAY() + '.json';
}

function exportBackup() {
  var text = JSON.stringify(state, null, 2);
  downloadBlob(new Blob([text], { type: 'application/json' }), backupFileName());
}

// Parses a backup file's text; throws with the message the restore shows.
// Settings that are not an object or products that are not a list would break
// every page after the restore, so they count as a wrong file too.
function parseBackup(text) {
  var doc = JSON.parse(text);
  if (!doc || typeof doc !== 'object' || Array.isArray(doc) || !doc.settings || !doc.products ||
      typeof doc.settings !== 'object' || Array.isArray(doc.settings) || !Array.isArray(doc.products)) {
    throw new Error('File không đúng định dạng');
  }
  return doc;
}

async function importBackup(input) {
  var file = input && input.files && input.files[0];
  if (!file) return false;
  // Choosing the same file again must fire the change event again.
  if (input) input.value = '';
  var doc;
  try {
    doc = parseBackup(await readFileAs(file, 'text'));
  } catch (e) {
    alert('Không thể nhập backup: ' + (e && e.message ? e.message : String(e)));
    return false;
  }
  if (!confirm('Nhập backup sẽ thay dữ liệu hiện tại trên thiết bị. Tiếp tục?')) return false;
  var ok = await commitChange(function () {
    state = doc;
    migrateState();
  }, settingsKey('import'));
  // Once applied, the restored document is the live one even if its save failed;
  // show it, so the page matches what the next successful save will store.
  if (state === doc) {
    applyTheme();
    renderNav();
    renderPage();
  }
  if (ok) alert('Đã nhập backup.');
  else if (state === doc) alert('Không thể nhập backup: dữ liệu từ file đã được nạp vào ứng dụng nhưng chưa được lưu; lần lưu thành công tiếp theo sẽ lưu dữ liệu này.');
  return ok;
}

var SALES_CSV_COLUMNS = ['Mã hóa đơn', 'Thời gian', 'Khách hàng', 'Nhân viên', 'Kênh', 'Thanh toán',
  'Tạm tính', 'Giảm giá', 'Tổng', 'Giá vốn', 'Lợi nhuận gộp'];

// Every invoice, first recorded first; numbers stay unrounded.
function salesCSVRows(sales) {
  return [SALES_CSV_COLUMNS].concat((sales || []).map(function (x) {
    return [x.id, x.date, x.customerName, x.staff, x.channel, x.payment,
      x.subtotal, x.discountAmount, x.total, x.cogs, (Number(x.total) || 0) - (Number(x.cogs) || 0)];
  }));
}

function exportSalesCSV() {
  downloadCSV('hoa-don-' + TODAY() + '.csv', salesCSVRows(state.sales));
}

// ---------------------------------------------------------------------------
// PIN lock screen

function pinAuthKey() {
  return 'norvane_auth_' + PROFILE_ID;
}

function pinBoxes() {
  var root = document.getElementById('loginRoot');
  return root ? Array.prototype.slice.call(root.querySelectorAll('.pin-dot')) : [];
}

function renderLogin() {
  var login = document.getElementById('loginRoot');
  var app = document.getElementById('appRoot');
  if (app) app.classList.add('hidden');
  if (!login) return;
  login.classList.remove('hidden');
  var boxes = '';
  for (var i = 0; i < 4; i++) {
    boxes += '<input class="pin-dot" type="password" inputmode="numeric" pattern="[0-9]*" maxlength="1" autocomplete="off" aria-label="PIN ' + (i + 1) + '" oninput="pinInput(this,' + i + ')">';
  }
  var keys = ['1', '2', '3', '4', '5', '6', '7', '8', '9'].map(function (d) {
    return '<button type="button" onclick="keyPin(\'' + d + '\')">' + d + '</button>';
  }).join('') +
    '<button type="button" onclick="clearPin()" aria-label="Xóa">⌫</button>' +
    '<button type="button" onclick="keyPin(\'0\')">0</button>' +
    '<button type="button" onclick="submitPin()" aria-label="Mở khóa">✓</button>';
  login.innerHTML = '<div class="login-card">' +
    '<div class="logo">☕</div>' +
    '<h2>' + esc(state.settings && state.settings.shopName) + '</h2>' +
    '<p class="muted" style="text-align:center">Nhập PIN 4 số</p>' +
    '<div class="pin-row">' + boxes + '</div>' +
    '<div class="keypad">' + keys + '</div>' +
    '</div>';
}

function pinFull(boxes) {
  return boxes.length === 4 && boxes.every(function (b) { return b.value !== ''; });
}

function pinInput(el, i) {
  var digit = String(el.value || '').replace(/[^0-9]/g, '').slice(0, 1);
  el.value = digit;
  var boxes = pinBoxes();
  if (digit && i < 3 && boxes[i + 1]) boxes[i + 1].focus();
  if (pinFull(boxes)) return submitPin();
}

function keyPin(n) {
  var boxes = pinBoxes();
  for (var i = 0; i < boxes.length; i++) {
    if (boxes[i].value === '') {
      boxes[i].value = String(n);
      if (pinFull(boxes)) return submitPin();
      return;
    }
  }
}

function clearPin() {
  var boxes = pinBoxes();
  for (var i = boxes.length - 1; i >= 0; i--) {
    if (boxes[i].value !== '') { boxes[i].value = ''; return; }
  }
}

var pinChecking = false;
async function submitPin() {
  // The check is asynchronous; a fourth digit and "✓" in quick succession must not alert twice.
  if (pinChecking) return false;
  pinChecking = true;
  var ok;
  try {
    var entry = pinBoxes().map(function (b) { return b.value; }).join('');
    ok = await pinMatches(state.settings && state.settings.ownerPin, entry);
  } finally {
    pinChecking = false;
  }
  if (!ok) {
    alert('PIN không đúng.');
    return false;
  }
  try { sessionStorage.setItem(pinAuthKey(), '1'); } catch (e) { /* storage off: unlock this page only */ }
  bootApp();
  return true;
}
