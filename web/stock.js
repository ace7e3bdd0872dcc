/* Catalogue and stock: menu and recipes, ingredient stock, goods receipts and expenses. */

var EXPENSE_CATEGORIES = ['Thuê mặt bằng', 'Lương nhân viên', 'Điện nước', 'Phí app giao đồ ăn', 'Marketing', 'Sửa chữa', 'Vận chuyển', 'Khác'];
var PURCHASE_PAYMENTS = ['Tiền mặt', 'Chuyển khoản', 'Công nợ'];
var EXPENSE_PAYMENTS = ['Tiền mặt', 'Chuyển khoản', 'Ví'];
var DUPLICATE_CODE_MSG = 'Mã này đã được dùng, hãy chọn mã khác.';
var NO_SUPPLIER_MSG = 'Chưa có nhà cung cấp nào để chọn nên chưa thể nhập kho.';
var NO_INGREDIENT_MSG = 'Chưa có nguyên liệu nào để nhập kho, hãy thêm nguyên liệu trước.';

// The record the open dialog already appended. After a failed save the retry
// must not be refused as a duplicate of the record it is trying to save.
var stockDialogRecord = null;

/* ---------- small pure rules ---------- */

function stockNumber(v) {
  var n = Number(v);
  return isFinite(n) ? n : 0;
}

function stockFieldValue(id) {
  var el = document.getElementById(id);
  return el && el.value != null ? String(el.value) : '';
}

function stockFieldNumber(id) {
  var v = stockFieldValue(id).trim();
  return v === '' ? 0 : stockNumber(v);
}

// Lookups take the first record with the id, as everywhere in the document.
function stockFind(list, id) {
  for (var i = 0; i < (list || []).length; i++) if (list[i] && list[i].id === id) return list[i];
  return null;
}

// Whole percent, halves upward; 0 when there is no price to divide by.
function productMargin(price, cost) {
  price = stockNumber(price);
  if (price === 0) return 0;
  return Math.floor((price - stockNumber(cost)) / price * 100 + 0.5);
}

// entries: [ingredientId, raw field value] in the order of the ingredient list.
function buildRecipe(entries) {
  var out = [];
  (entries || []).forEach(function (e) {
    var raw = e[1] == null ? '' : String(e[1]).trim();
    var q = raw === '' ? 0 : stockNumber(raw);
    if (q > 0) out.push([e[0], q]);
  });
  return out;
}

// Moving average; the floor keeps a receipt that lifts stock to exactly 0 from dividing by zero.
function movingAverage(stockBefore, avgBefore, qty, unitCost) {
  var q0 = stockNumber(stockBefore), c0 = stockNumber(avgBefore);
  return (q0 * c0 + qty * unitCost) / Math.max(0.0001, q0 + qty);
}

function stockDay(v) {
  v = String(v || '').trim();
  // An empty day would leave the record outside every period; take today instead.
  return (/^\d{4}-\d{2}-\d{2}$/.test(v) ? v : TODAY()) + 'T10:00:00';
}

/* ---------- postings (synchronous; run inside commitChange) ---------- */

function postPurchase(p) {
  var ing = stockFind(state.ingredients, p.ingredientId);
  var sup = stockFind(state.suppliers, p.supplierId);
  var total = p.qty * p.unitCost;
  var rec = {
    id: uid('PN'), date: p.date,
    supplierId: sup.id, supplierName: sup.name,
    ingredientId: ing.id, ingredientName: ing.name,
    qty: p.qty, unitCost: p.unitCost, total: total, payment: p.payment
  };
  var credit = p.payment === 'Công nợ';
  var lines = [
    { account: '152', debit: total, credit: 0 },
    { account: credit ? '331' : paymentAccount(p.payment), debit: 0, credit: total }
  ];
  var avg = movingAverage(ing.qty, ing.avgCost, p.qty, p.unitCost);
  ing.avgCost = avg;
  ing.qty = stockNumber(ing.qty) + p.qty;
  state.purchases.push(rec);
  if (credit) {
    sup.debt = stockNumber(sup.debt) + total;
  } else {
    state.cashbook.push({
      id: uid('PC'), date: rec.date, type: 'Chi', category: 'Mua nguyên liệu',
      amount: total, method: p.payment, ref: rec.id, note: ing.name
    });
  }
  addJournal(rec.date, 'Nhập nguyên liệu ' + rec.id, lines, rec.id);
  return rec;
}

function postExpense(e) {
  var rec = { id: uid('CP'), date: e.date, category: e.category, amount: e.amount, payment: e.payment, note: e.note };
  state.expenses.push(rec);
  state.cashbook.push({
    id: uid('PC'), date: rec.date, type: 'Chi', category: rec.category,
    amount: rec.amount, method: rec.payment, ref: rec.id, note: rec.note
  });
  addJournal(rec.date, 'Chi phí ' + rec.category, [
    { account: '642', debit: rec.amount, credit: 0 },
    { account: paymentAccount(rec.payment), debit: 0, credit: rec.amount }
  ], rec.id);
  return rec;
}

/* ---------- markup helpers ---------- */

function stockField(label, control, full) {
  return '<div class="field' + (full ? ' full' : '') + '"><label>' + label + '</label>' + control + '</div>';
}

function stockInput(id, type, value, extra) {
  return '<input id="' + id + '" type="' + type + '" value="' + esc(value) + '"' + (extra || '') + '>';
}

function stockSelect(id, options, selected) {
  return '<select id="' + id + '">' + options.map(function (o) {
    var value = Array.isArray(o) ? o[0] : o, text = Array.isArray(o) ? o[1] : o;
    return '<option value="' + esc(value) + '"' + (value === selected ? ' selected' : '') + '>' + esc(text) + '</option>';
  }).join('') + '</select>';
}

function stockCell(label, content, cls) {
  return '<td data-label="' + esc(label) + '"' + (cls ? ' class="' + cls + '"' : '') + '>' + content + '</td>';
}

function stockTable(heads, rows, emptyText) {
  var head = heads.map(function (h) {
    return '<th' + (h.num ? ' class="num"' : '') + '>' + esc(h.title) + '</th>';
  }).join('');
  var body = rows.length ? rows.join('')
    : (emptyText ? '<tr><td colspan="' + heads.length + '" class="muted">' + esc(emptyText) + '</td></tr>' : '');
  return '<div class="table-wrap"><table class="table"><thead><tr>' + head + '</tr></thead><tbody>' + body + '</tbody></table></div>';
}

/* ---------- menu and recipes ---------- */

function renderMenu() {
  var cards = (state.products || []).map(function (p) {
    var cost = productCost(p);
    var id = esc(jsq(p.id));
    return '<div class="item-card">' +
      '<div class="emoji">' + esc(p.emoji || '🥤') + '</div>' +
      '<div class="name">' + esc(p.name) + '</div>' +
      '<div class="muted">' + esc(p.category) + ' · ' + esc(p.id) + '</div>' +
      '<div class="price">' + money(p.price) + '</div>' +
      '<div class="muted">Cost M: ' + money(cost) + '</div>' +
      '<div class="muted">Biên gộp: ' + productMargin(p.price, cost) + '%</div>' +
      '<div class="actions">' +
      '<button class="btn small" onclick="editProduct(' + id + ')">Sửa</button>' +
      '<button class="btn small soft" onclick="editRecipe(' + id + ')">Công thức</button>' +
      '</div></div>';
  }).join('');
  return pageHead('Menu & công thức', 'Quản lý món bán, giá, size và định mức nguyên liệu',
    '<button class="btn primary" onclick="editProduct()">+ Thêm món</button>') +
    '<div class="item-cards">' + cards + '</div>';
}

function editProduct(id) {
  var editing = id != null && id !== '';
  var p = editing ? stockFind(state.products, id) : null;
  if (editing && !p) editing = false;
  if (!p) p = { id: uid('SP'), name: '', category: 'Cà phê', emoji: '🥤', price: 0, active: true, sizes: { S: -5000, M: 0, L: 8000 }, recipe: [] };
  var sizes = p.sizes || {};
  stockDialogRecord = null;
  var body = '<div class="form-grid">' +
    stockField('Mã món', stockInput('epId', 'text', p.id, editing ? ' readonly' : '')) +
    stockField('Tên món', stockInput('epName', 'text', p.name)) +
    stockField('Nhóm', stockInput('epCat', 'text', p.category)) +
    stockField('Biểu tượng', stockInput('epEmoji', 'text', p.emoji || '🥤')) +
    stockField('Giá M', stockInput('epPrice', 'number', p.price || 0)) +
    stockField('Giá cộng size L', stockInput('epL', 'number', sizes.L || 0)) +
    stockField('Giá cộng size S', stockInput('epS', 'number', sizes.S || 0)) +
    stockField('Trạng thái', stockSelect('epActive', [['1', 'Đang bán'], ['0', 'Tạm ẩn']], p.active === false ? '0' : '1')) +
    '</div>';
  var foot = '<button class="btn" onclick="closeModal()">Bỏ qua</button>' +
    '<button class="btn primary" onclick="saveProduct(' + esc(jsq(editing ? p.id : '')) + ')">Lưu</button>';
  showModal(editing ? 'Sửa món' : 'Thêm món', body, foot);
}

async function saveProduct(prevId) {
  var old = prevId ? stockFind(state.products, prevId) : null;
  var rec = {
    id: stockFieldValue('epId').trim(),
    name: stockFieldValue('epName').trim(),
    category: stockFieldValue('epCat').trim(),
    emoji: stockFieldValue('epEmoji') || '🥤',
    price: stockFieldNumber('epPrice'),
    active: stockFieldValue('epActive') !== '0',
    sizes: { S: stockFieldNumber('epS'), M: 0, L: stockFieldNumber('epL') },
    recipe: old && Array.isArray(old.recipe) ? clone(old.recipe) : []
  };
  if (!rec.id || !rec.name) { alert('Cần mã và tên món.'); return false; }
  if (!old && state.products.some(function (p) { return p.id === rec.id && p !== stockDialogRecord; })) {
    alert(DUPLICATE_CODE_MSG);
    return false;
  }
  var ok = await commitChange(function () {
    var i = old ? state.products.indexOf(old) : -1;
    if (i >= 0) state.products[i] = rec;
    else { state.products.push(rec); stockDialogRecord = rec; }
  });
  if (ok) { closeModal(); renderPage(); }
  return ok;
}

function editRecipe(id) {
  var p = stockFind(state.products, id);
  if (!p) return;
  var have = {};
  (p.recipe || []).forEach(function (r) { if (Array.isArray(r) && !(r[0] in have)) have[r[0]] = r[1]; });
  var rows = (state.ingredients || []).map(function (ing) {
    var q = Object.prototype.hasOwnProperty.call(have, ing.id) ? have[ing.id] : 0;
    return '<div style="display:flex;justify-content:space-between;align-items:center;gap:12px;padding:8px 0;border-bottom:1px solid var(--border)">' +
      '<div><b>' + esc(ing.name) + '</b><div class="muted">' + esc(ing.unit) + ' · ' + money(ing.avgCost) + '/' + esc(ing.unit) + '</div></div>' +
      '<input class="recipe-input" data-id="' + esc(ing.id) + '" type="number" min="0" step="0.01" style="width:120px" value="' + esc(q) + '">' +
      '</div>';
  }).join('');
  var body = '<div class="notice info">Định mức dưới đây áp cho size M. Size S dùng khoảng 85%, size L khoảng 120%.</div>' +
    '<div style="margin-top:10px">' + rows + '</div>';
  var foot = '<button class="btn" onclick="closeModal()">Bỏ qua</button>' +
    '<button class="btn primary" onclick="saveRecipe(' + esc(jsq(p.id)) + ')">Lưu công thức</button>';
  showModal('Công thức · ' + esc(p.name), body, foot);
}

async function saveRecipe(id) {
  var p = stockFind(state.products, id);
  if (!p) return false;
  var inputs = Array.prototype.slice.call(document.querySelectorAll('.recipe-input'));
  var recipe = buildRecipe(inputs.map(function (el) { return [el.getAttribute('data-id'), el.value]; }));
  var ok = await commitChange(function () { p.recipe = recipe; });
  if (ok) { closeModal(); renderPage(); }
  return ok;
}

/* ---------- ingredient stock ---------- */

function isLowStock(ing) {
  return stockNumber(ing.qty) <= stockNumber(ing.min);
}

function renderInventory() {
  var list = state.ingredients || [];
  var low = list.filter(isLowStock).length;
  var packaging = list.reduce(function (s, i) { return i.group === 'Bao bì' ? s + stockNumber(i.qty) : s; }, 0);
  var rows = list.map(function (i) {
    return '<tr>' +
      stockCell('Mã', esc(i.id)) +
      stockCell('Nguyên liệu', '<b>' + esc(i.name) + '</b>') +
      stockCell('Nhóm', esc(i.group)) +
      stockCell('Tồn', isLowStock(i) ? '<span class="stock-low">' + num(i.qty) + '</span>' : num(i.qty), 'num') +
      stockCell('ĐVT', esc(i.unit)) +
      stockCell('Giá vốn', money(i.avgCost), 'num') +
      stockCell('Giá trị', money(stockNumber(i.qty) * stockNumber(i.avgCost)), 'num') +
      stockCell('Tồn min', num(i.min), 'num') +
      stockCell('', '<button class="btn small" onclick="editIngredient(' + esc(jsq(i.id)) + ')">Sửa</button>') +
      '</tr>';
  });
  var heads = [{ title: 'Mã' }, { title: 'Nguyên liệu' }, { title: 'Nhóm' }, { title: 'Tồn', num: true }, { title: 'ĐVT' },
    { title: 'Giá vốn/ĐVT', num: true }, { title: 'Giá trị', num: true }, { title: 'Tồn min', num: true }, { title: '' }];
  return pageHead('Nguyên liệu & kho', 'Theo dõi số lượng, giá vốn bình quân, mức tồn tối thiểu và định giá món',
    '<button class="btn primary" onclick="editIngredient()">+ Nguyên liệu</button>' +
    '<button class="btn" onclick="navigate(\'purchases\')">Nhập hàng</button>') +
    '<div class="grid kpi-grid">' +
    kpi('Giá trị tồn nguyên liệu', money(ingredientValue()), list.length + ' mặt hàng') +
    kpi('Dưới mức tối thiểu', num(low), 'Cần bổ sung') +
    kpi('Bao bì tồn', num(packaging), 'bộ/đơn vị') +
    kpi('Cập nhật giá vốn', 'Bình quân', 'Sau mỗi lần nhập') +
    '</div>' +
    '<div class="panel">' + stockTable(heads, rows, '') + '</div>';
}

function editIngredient(id) {
  var editing = id != null && id !== '';
  var ing = editing ? stockFind(state.ingredients, id) : null;
  if (editing && !ing) editing = false;
  if (!ing) ing = { id: uid('NL'), name: '', group: 'Khác', unit: 'g', qty: 0, avgCost: 0, min: 0 };
  stockDialogRecord = null;
  var body = '<div class="form-grid">' +
    stockField('Mã', stockInput('eiId', 'text', ing.id, editing ? ' readonly' : '')) +
    stockField('Tên', stockInput('eiName', 'text', ing.name)) +
    stockField('Nhóm', stockInput('eiGroup', 'text', ing.group)) +
    stockField('ĐVT', stockInput('eiUnit', 'text', ing.unit)) +
    stockField('Tồn hiện tại', stockInput('eiQty', 'number', stockNumber(ing.qty), ' step="0.01"')) +
    stockField('Giá vốn / ĐVT', stockInput('eiCost', 'number', stockNumber(ing.avgCost), ' step="0.01"')) +
    stockField('Tồn tối thiểu', stockInput('eiMin', 'number', stockNumber(ing.min), ' step="0.01"')) +
    '</div>';
  var foot = '<button class="btn" onclick="closeModal()">Bỏ qua</button>' +
    '<button class="btn primary" onclick="saveIngredient(' + esc(jsq(editing ? ing.id : '')) + ')">Lưu</button>';
  showModal(editing ? 'Sửa nguyên liệu' : 'Thêm nguyên liệu', body, foot);
}

async function saveIngredient(prevId) {
  var old = prevId ? stockFind(state.ingredients, prevId) : null;
  var rec = {
    id: stockFieldValue('eiId').trim(),
    name: stockFieldValue('eiName').trim(),
    group: stockFieldValue('eiGroup').trim(),
    unit: stockFieldValue('eiUnit').trim(),
    qty: stockFieldNumber('eiQty'),
    avgCost: stockFieldNumber('eiCost'),
    min: stockFieldNumber('eiMin')
  };
  if (!old && state.ingredients.some(function (i) { return i.id === rec.id && i !== stockDialogRecord; })) {
    alert(DUPLICATE_CODE_MSG);
    return false;
  }
  var ok = await commitChange(function () {
    var i = old ? state.ingredients.indexOf(old) : -1;
    if (i >= 0) state.ingredients[i] = rec;
    else { state.ingredients.push(rec); stockDialogRecord = rec; }
  });
  if (ok) { closeModal(); renderPage(); }
  return ok;
}

/* ---------- purchases and expenses ---------- */

function renderPurchases() {
  var month = monthRange();
  var monthBuys = periodPurchases(month[0], month[1]);
  var monthSpend = periodExpenses(month[0], month[1]);
  var buyTotal = monthBuys.reduce(function (s, p) { return s + stockNumber(p.total); }, 0);
  var spendTotal = monthSpend.reduce(function (s, e) { return s + stockNumber(e.amount); }, 0);
  var debt = (state.suppliers || []).reduce(function (s, x) { return s + stockNumber(x.debt); }, 0);

  var buyRows = (state.purchases || []).slice(-100).reverse().map(function (p) {
    return '<tr>' +
      stockCell('Ngày', esc(String(p.date || '').slice(0, 10))) +
      stockCell('NCC', esc(p.supplierName)) +
      stockCell('Nguyên liệu', esc(p.ingredientName)) +
      stockCell('SL', num(p.qty), 'num') +
      stockCell('Đơn giá', money(p.unitCost), 'num') +
      stockCell('Tổng', money(p.total), 'num') +
      stockCell('Thanh toán', esc(p.payment)) +
      '</tr>';
  });
  var spendRows = (state.expenses || []).slice(-100).reverse().map(function (e) {
    return '<tr>' +
      stockCell('Ngày', esc(String(e.date || '').slice(0, 10))) +
      stockCell('Loại', esc(e.category)) +
      stockCell('Nội dung', esc(e.note)) +
      stockCell('Số tiền', money(e.amount), 'num') +
      '</tr>';
  });
  return pageHead('Mua hàng', 'Nhập nguyên liệu, theo dõi nhà cung cấp và tự cập nhật giá vốn bình quân',
    '<button class="btn primary" onclick="newPurchase()">+ Phiếu nhập</button>' +
    '<button class="btn" onclick="newExpense()">+ Chi phí</button>') +
    '<div class="grid kpi-grid">' +
    kpi('Mua hàng tháng này', money(buyTotal), monthBuys.length + ' phiếu') +
    kpi('Chi phí tháng này', money(spendTotal), 'Vận hành') +
    kpi('Nợ nhà cung cấp', money(debt), 'Chưa thanh toán') +
    '</div>' +
    '<div class="grid two-col">' +
    '<div class="panel"><h3>Phiếu nhập gần đây</h3>' + stockTable([
      { title: 'Ngày' }, { title: 'NCC' }, { title: 'Nguyên liệu' }, { title: 'SL', num: true },
      { title: 'Đơn giá', num: true }, { title: 'Tổng', num: true }, { title: 'Thanh toán' }
    ], buyRows, 'Chưa có phiếu nhập.') + '</div>' +
    '<div class="panel"><h3>Chi phí vận hành</h3>' + stockTable([
      { title: 'Ngày' }, { title: 'Loại' }, { title: 'Nội dung' }, { title: 'Số tiền', num: true }
    ], spendRows, 'Chưa có chi phí.') + '</div>' +
    '</div>';
}

function purchaseBlocker() {
  if (!(state.suppliers || []).length) return NO_SUPPLIER_MSG;
  if (!(state.ingredients || []).length) return NO_INGREDIENT_MSG;
  return '';
}

function newPurchase() {
  var blocked = purchaseBlocker();
  if (blocked) {
    showModal('Nhập nguyên liệu', '<div class="notice">' + esc(blocked) + '</div>',
      '<button class="btn" onclick="closeModal()">Bỏ qua</button>');
    return;
  }
  var body = '<div class="form-grid">' +
    stockField('Nhà cung cấp', stockSelect('npSup', state.suppliers.map(function (s) { return [s.id, s.name]; }), state.suppliers[0].id)) +
    stockField('Nguyên liệu', stockSelect('npIng', state.ingredients.map(function (i) { return [i.id, i.name + ' · ' + i.unit]; }), state.ingredients[0].id)) +
    stockField('Số lượng', stockInput('npQty', 'number', 1, ' step="0.01"')) +
    stockField('Đơn giá / ĐVT', stockInput('npCost', 'number', 0, ' step="0.01"')) +
    stockField('Thanh toán', stockSelect('npPay', PURCHASE_PAYMENTS, 'Tiền mặt')) +
    stockField('Ngày', stockInput('npDate', 'date', TODAY())) +
    '</div>';
  showModal('Nhập nguyên liệu', body,
    '<button class="btn" onclick="closeModal()">Bỏ qua</button>' +
    '<button class="btn primary" onclick="savePurchase()">Nhập kho</button>');
}

async function savePurchase() {
  var blocked = purchaseBlocker();
  var sup = stockFind(state.suppliers, stockFieldValue('npSup'));
  var ing = stockFind(state.ingredients, stockFieldValue('npIng'));
  if (!blocked && !sup) blocked = NO_SUPPLIER_MSG;
  if (!blocked && !ing) blocked = NO_INGREDIENT_MSG;
  if (blocked) { alert(blocked); return false; }
  var p = {
    supplierId: sup.id, ingredientId: ing.id,
    qty: stockFieldNumber('npQty'), unitCost: stockFieldNumber('npCost'),
    payment: PURCHASE_PAYMENTS.indexOf(stockFieldValue('npPay')) >= 0 ? stockFieldValue('npPay') : 'Tiền mặt',
    date: stockDay(stockFieldValue('npDate'))
  };
  if (p.qty <= 0 || p.unitCost < 0) { alert('Số lượng/đơn giá chưa hợp lệ.'); return false; }
  var ok = await commitChange(function () { postPurchase(p); });
  if (ok) { closeModal(); renderPage(); }
  return ok;
}

function newExpense() {
  var body = '<div class="form-grid">' +
    stockField('Ngày', stockInput('exDate', 'date', TODAY())) +
    stockField('Loại chi phí', stockSelect('exCat', EXPENSE_CATEGORIES, EXPENSE_CATEGORIES[0])) +
    stockField('Số tiền', stockInput('exAmount', 'number', 0)) +
    stockField('Thanh toán', stockSelect('exPay', EXPENSE_PAYMENTS, 'Tiền mặt')) +
    stockField('Ghi chú', stockInput('exNote', 'text', ''), true) +
    '</div>';
  showModal('Ghi chi phí', body,
    '<button class="btn" onclick="closeModal()">Bỏ qua</button>' +
    '<button class="btn primary" onclick="saveExpense()">Lưu chi phí</button>');
}

async function saveExpense() {
  var e = {
    date: stockDay(stockFieldValue('exDate')),
    category: EXPENSE_CATEGORIES.indexOf(stockFieldValue('exCat')) >= 0 ? stockFieldValue('exCat') : EXPENSE_CATEGORIES[0],
    amount: stockFieldNumber('exAmount'),
    payment: EXPENSE_PAYMENTS.indexOf(stockFieldValue('exPay')) >= 0 ? stockFieldValue('exPay') : 'Tiền mặt',
    note: stockFieldValue('exNote')
  };
  if (e.amount <= 0) { alert('Số tiền phải lớn hơn 0.'); return false; }
  var ok = await commitChange(function () { postExpense(e); });
  if (ok) { closeModal(); renderPage(); }
  return ok;
}

function quickExpense() {
  newExpense();
}
