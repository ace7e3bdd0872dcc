// Money and reports: cashbook, business reports, tax estimate, dashboard.
// Every figure is recomputed from `state` at each render. A busy shop has
// around 100k sales a year, so each render walks a list once per figure
// group, never once per day, bar or row.

// `reportPeriod` (the chosen tab) is a page variable declared with the others in core.js.

var REPORT_TABS = [['today', 'Hôm nay'], ['month', 'Tháng'], ['quarter', 'Quý'], ['year', 'Năm']];
var CASH_METHODS = ['Tiền mặt', 'Chuyển khoản', 'Ví'];
var TAX_LEGAL_NOTES = [
  'Nghị định 141/2026/NĐ-CP: nâng ngưỡng doanh thu không chịu thuế của hộ/cá nhân kinh doanh lên 1 tỷ đồng và quy định HĐĐT với hộ kinh doanh trên ngưỡng này.',
  'Nghị định 68/2026/NĐ-CP và Luật TNCN 2025: phương pháp tính GTGT/TNCN hộ kinh doanh; dịch vụ ăn uống thuộc nhóm dịch vụ có gắn với hàng hóa.',
  'Nghị quyết 204/2025/QH15 và Nghị định 174/2025/NĐ-CP: giảm thuế GTGT đến hết 31/12/2026 với nhóm đủ điều kiện; hộ tính theo tỷ lệ doanh thu được giảm 20% mức tỷ lệ GTGT.',
  'Luật Thuế TNDN 2025 và văn bản hướng dẫn: thuế suất doanh nghiệp 15% / 17% / 20% theo quy mô doanh thu, cùng các trường hợp miễn/ưu đãi.'
];

// ---------- small helpers (prefixed: all app scripts share one global scope)

function rpNum(v) {
  var n = Number(v);
  return isFinite(n) ? n : 0;
}

function rpPad2(n) {
  return (n < 10 ? '0' : '') + n;
}

function rpSumAmounts(list) {
  var t = 0;
  for (var i = 0; i < list.length; i++) t += rpNum(list[i].amount);
  return t;
}

function rpSignClass(v) {
  return v >= 0 ? 'positive' : 'negative';
}

var rpDateTimeFormat = null;
// Local date and time in the vi-VN form; one formatter serves every row.
function rpDateTime(date) {
  var d = new Date(date);
  if (isNaN(d.getTime())) return String(date == null ? '' : date);
  if (!rpDateTimeFormat) {
    rpDateTimeFormat = new Intl.DateTimeFormat('vi-VN', {
      year: 'numeric', month: 'numeric', day: 'numeric',
      hour: 'numeric', minute: 'numeric', second: 'numeric'
    });
  }
  return rpDateTimeFormat.format(d);
}

function rpTable(heads, rows, emptyText) {
  var th = heads.map(function (h) {
    return '<th' + (h[1] ? ' class="num"' : '') + '>' + h[0] + '</th>';
  }).join('');
  var body = rows.length ? rows.join('')
    : '<tr><td colspan="' + heads.length + '" data-label="" class="muted">' + emptyText + '</td></tr>';
  return '<div class="table-wrap"><table class="table"><thead><tr>' + th + '</tr></thead><tbody>' + body + '</tbody></table></div>';
}

function rpCell(label, content, isNum) {
  return '<td data-label="' + label + '"' + (isNum ? ' class="num"' : '') + '>' + content + '</td>';
}

function rpPanelHead(title, button) {
  return '<div class="panel-head"><h3>' + title + '</h3>' + (button || '') + '</div>';
}

// ---------- cashbook

// Opening balances plus receipts minus payments, per method, in one pass.
function cashBalances() {
  var op = (state.settings && state.settings.opening) || {};
  var bal = { 'Tiền mặt': rpNum(op.cash), 'Chuyển khoản': rpNum(op.bank), 'Ví': rpNum(op.wallet) };
  var book = state.cashbook || [];
  for (var i = 0; i < book.length; i++) {
    var c = book[i];
    if (!Object.prototype.hasOwnProperty.call(bal, c.method)) continue;
    bal[c.method] += c.type === 'Thu' ? rpNum(c.amount) : -rpNum(c.amount);
  }
  return bal;
}

function balanceByMethod(method) {
  var op = (state.settings && state.settings.opening) || {};
  var b = method === 'Tiền mặt' ? rpNum(op.cash)
    : method === 'Chuyển khoản' ? rpNum(op.bank)
    : method === 'Ví' ? rpNum(op.wallet) : 0;
  var book = state.cashbook || [];
  for (var i = 0; i < book.length; i++) {
    var c = book[i];
    if (c.method !== method) continue;
    b += c.type === 'Thu' ? rpNum(c.amount) : -rpNum(c.amount);
  }
  return b;
}

function cashbookRow(c) {
  var isIn = c.type === 'Thu';
  var content = esc(c.category) + (c.note ? ' · ' + esc(c.note) : '');
  return '<tr>' +
    rpCell('Ngày giờ', esc(rpDateTime(c.date))) +
    rpCell('Loại', '<span class="badge ' + (isIn ? 'green' : 'red') + '">' + esc(c.type) + '</span>') +
    rpCell('Nội dung', content) +
    rpCell('Phương thức', esc(c.method)) +
    rpCell('Tham chiếu', esc(c.ref || '')) +
    rpCell('Thu', isIn ? money(c.amount) : '', true) +
    rpCell('Chi', isIn ? '' : money(c.amount), true) +
    '</tr>';
}

// The table lists every entry, newest first, but a busy year holds 100k of
// them: the page starts with the newest rows and appends the next block each
// time the reader scrolls near the end, so the page opens at once.
var CASHBOOK_BLOCK = 120;

function cashbookRowsFrom(book, from, count) {
  var rows = [];
  for (var i = from; i >= 0 && rows.length < count; i--) rows.push(cashbookRow(book[i]));
  return rows;
}

function renderCashbook() {
  var bal = cashBalances();
  var total = bal['Tiền mặt'] + bal['Chuyển khoản'] + bal['Ví'];
  var book = state.cashbook || [];
  var next = book.length - 1;
  var rows = scrollRows('cashbookMore', 7, function () {
    var block = cashbookRowsFrom(book, next, CASHBOOK_BLOCK);
    next -= block.length;
    return { rows: block, more: next >= 0 };
  });
  return pageHead('Sổ quỹ', 'Tiền mặt, ngân hàng, ví điện tử và dòng tiền phát sinh',
    '<button class="btn" onclick="manualCash(\'Thu\')">+ Phiếu thu</button>' +
    '<button class="btn" onclick="manualCash(\'Chi\')">+ Phiếu chi</button>') +
    '<div class="kpi-grid">' +
    kpi('Tiền mặt ước tính', money(bal['Tiền mặt'])) +
    kpi('Ngân hàng ước tính', money(bal['Chuyển khoản'])) +
    kpi('Ví ước tính', money(bal['Ví'])) +
    kpi('Tổng quỹ', money(total)) +
    '</div>' +
    '<div class="panel">' + rpTable(
      [['Ngày giờ'], ['Loại'], ['Nội dung'], ['Phương thức'], ['Tham chiếu'], ['Thu', 1], ['Chi', 1]],
      rows, 'Chưa có giao dịch quỹ.') + '</div>';
}

function manualCash(type) {
  var t = type === 'Thu' ? 'Thu' : 'Chi';
  var opts = CASH_METHODS.map(function (m) { return '<option>' + esc(m) + '</option>'; }).join('');
  showModal('Phiếu ' + t.toLowerCase(),
    '<div class="form-grid">' +
    '<div class="field"><label for="mcAmt">Số tiền</label><input id="mcAmt" type="number" value="0"></div>' +
    '<div class="field"><label for="mcPay">Phương thức</label><select id="mcPay">' + opts + '</select></div>' +
    '<div class="field full"><label for="mcNote">Nội dung</label><input id="mcNote" type="text" value=""></div>' +
    '</div>',
    '<button class="btn" onclick="closeModal()">Bỏ qua</button>' +
    '<button class="btn primary" onclick="saveManualCash(' + (t === 'Thu' ? '\'Thu\'' : '\'Chi\'') + ')">Lưu</button>');
}

// The entry and its journal voucher, appended together.
function postManualCash(type, amount, method, note, date) {
  var isIn = type === 'Thu';
  var category = isIn ? 'Thu khác' : 'Chi khác';
  var entry = {
    id: uid(isIn ? 'PT' : 'PC'), date: date, type: isIn ? 'Thu' : 'Chi', category: category,
    amount: amount, method: method, ref: '', note: note
  };
  state.cashbook.push(entry);
  var acc = paymentAccount(method);
  var lines = isIn
    ? [{ account: acc, debit: amount, credit: 0 }, { account: '711', debit: 0, credit: amount }]
    : [{ account: acc, debit: 0, credit: amount }, { account: '811', debit: amount, credit: 0 }];
  addJournal(date, note || category, lines, entry.id);
  return entry;
}

async function saveManualCash(type) {
  var t = type === 'Thu' ? 'Thu' : 'Chi';
  var amount = Number(document.getElementById('mcAmt').value) || 0;
  var method = document.getElementById('mcPay').value;
  var note = document.getElementById('mcNote').value;
  if (!(amount > 0)) { alert('Số tiền chưa hợp lệ.'); return; }
  if (CASH_METHODS.indexOf(method) < 0) method = 'Tiền mặt';
  var ok = await commitChange(function () { postManualCash(t, amount, method, note, NOW()); });
  if (!ok) return;
  closeModal();
  renderPage();
}

// ---------- reports

function reportRange(period, now) {
  var p = period === undefined ? reportPeriod : period;
  var d = now || new Date();
  if (p === 'today') {
    if (!now) return todayRange();
    var day = d.toISOString().slice(0, 10);
    return [day, day];
  }
  var y = d.getFullYear();
  if (p === 'year') return yearRange(y);
  if (p === 'quarter') {
    var first = Math.floor(d.getMonth() / 3) * 3; // 0-based first month of the quarter
    var lastDay = new Date(y, first + 3, 0).getDate();
    return [y + '-' + rpPad2(first + 1) + '-01', y + '-' + rpPad2(first + 3) + '-' + rpPad2(lastDay)];
  }
  return monthRange(d);
}

function setReportPeriod(p) {
  reportPeriod = p;
  renderPage();
}

// Best sellers by line name, before the sale discount; ties keep first-met order.
function topProducts(sales, limit) {
  var byName = new Map();
  for (var i = 0; i < sales.length; i++) {
    var items = sales[i].items || [];
    for (var j = 0; j < items.length; j++) {
      var it = items[j];
      var row = byName.get(it.name);
      if (!row) { row = { name: it.name, qty: 0, revenue: 0 }; byName.set(it.name, row); }
      var q = rpNum(it.qty);
      row.qty += q;
      row.revenue += q * rpNum(it.unitPrice);
    }
  }
  return Array.from(byName.values())
    .sort(function (a, b) { return b.revenue - a.revenue; })
    .slice(0, limit == null ? 10 : limit);
}

function plLines(m, exp, tax) {
  var before = m.gross - exp;
  return [
    ['Doanh thu bán hàng', m.revenue],
    ['(-) Giá vốn hàng bán', -m.cogs],
    ['= Lợi nhuận gộp', m.gross],
    ['(-) Chi phí vận hành', -exp],
    ['= Lợi nhuận trước thuế', before],
    ['(-) Thuế ảnh hưởng lợi nhuận ước tính', -tax.profitTax],
    ['= Lợi nhuận sau thuế ước tính', before - tax.profitTax]
  ];
}

function plRows(m, exp, tax) {
  return plLines(m, exp, tax).map(function (r) {
    var strong = r[0].charAt(0) === '=';
    var style = 'display:flex;justify-content:space-between;gap:12px;padding:9px 0;border-bottom:1px solid var(--border)' +
      (strong ? ';font-weight:800;font-size:18px' : '');
    return '<div style="' + style + '"><span>' + esc(r[0]) + '</span><span' +
      (r[1] < 0 ? ' class="negative" style="color:var(--danger)"' : '') + '>' + money(r[1]) + '</span></div>';
  }).join('');
}

function cashflowTotals(s, e) {
  var book = state.cashbook || [];
  var tIn = 0, tOut = 0;
  for (var i = 0; i < book.length; i++) {
    var c = book[i];
    if (!dateInRange(c.date, s, e)) continue;
    if (c.type === 'Thu') tIn += rpNum(c.amount);
    else if (c.type === 'Chi') tOut += rpNum(c.amount);
  }
  return { in: tIn, out: tOut, net: tIn - tOut };
}

function cashflowRows(s, e) {
  var t = cashflowTotals(s, e);
  var row = 'display:flex;justify-content:space-between;gap:12px;padding:10px 0;border-bottom:1px solid var(--border)';
  return '<div style="' + row + '"><span>Tiền vào</span><b class="positive" style="color:var(--success)">' + money(t.in) + '</b></div>' +
    '<div style="' + row + '"><span>Tiền ra</span><b class="negative" style="color:var(--danger)">' + money(t.out) + '</b></div>' +
    '<div style="' + row + ';font-weight:800;font-size:18px;border-bottom:0"><span>Dòng tiền thuần</span><span>' + money(t.net) + '</span></div>';
}

// Sales total per day that has sales, oldest first.
function reportDays(sales) {
  var byDay = Object.create(null);
  for (var i = 0; i < sales.length; i++) {
    var day = String(sales[i].date || '').slice(0, 10);
    byDay[day] = (byDay[day] || 0) + rpNum(sales[i].total);
  }
  return Object.keys(byDay).sort().map(function (d) { return [d, byDay[d]]; });
}

function rpBar(value, max, label, day) {
  var h = Math.max(2, value / max * 100);
  return '<div class="bar" style="height:' + h + '%" title="' + esc(day) + '"><i>' + label + '</i><span>' + esc(day.slice(5, 10)) + '</span></div>';
}

function reportChartBars(sales) {
  var days = reportDays(sales);
  if (!days.length) return '<span class="muted">Chưa có dữ liệu.</span>';
  var max = 1;
  days.forEach(function (d) { if (d[1] > max) max = d[1]; });
  return days.map(function (d) { return rpBar(d[1], max, Math.round(d[1] / 1000) + 'k', d[0]); }).join('');
}

function renderReportChart() {
  var el = typeof document !== 'undefined' && document.getElementById ? document.getElementById('reportChart') : null;
  if (!el) return;
  var r = reportRange();
  el.innerHTML = reportChartBars(periodSales(r[0], r[1]));
}

function reportFigures(s, e) {
  var sales = periodSales(s, e);
  var m = saleMetrics(sales);
  var exp = rpSumAmounts(periodExpenses(s, e));
  var tax = calcTaxForPeriod(s, e, { metrics: m, expenses: exp });
  return { sales: sales, m: m, exp: exp, before: m.gross - exp, tax: tax };
}

function renderReports() {
  var r = reportRange();
  var f = reportFigures(r[0], r[1]);
  var m = f.m;
  var after = f.before - f.tax.profitTax;
  var tabs = REPORT_TABS.map(function (t) {
    return '<button class="' + (t[0] === reportPeriod ? 'active' : '') + '" onclick="setReportPeriod(\'' + t[0] + '\')">' + t[1] + '</button>';
  }).join('');
  var top = topProducts(f.sales, 10);
  var topHtml = top.length ? top.map(function (t, i) {
    return '<div style="display:grid;grid-template-columns:26px 1fr auto;gap:8px;align-items:center;padding:8px 0;border-bottom:1px solid var(--border)">' +
      '<b>' + (i + 1) + '</b><div>' + esc(t.name) + '<div class="muted">' + num(t.qty) + ' ly</div></div><b>' + money(t.revenue) + '</b></div>';
  }).join('') : '<p class="muted">Chưa có dữ liệu.</p>';
  return pageHead('Báo cáo tài chính & kinh doanh', 'Doanh thu, giá vốn, chi phí, lợi nhuận, dòng tiền và ước tính thuế',
    '<button class="btn" onclick="exportReportCSV()">Xuất CSV</button>') +
    '<div class="tabs" style="margin-bottom:16px">' + tabs + '</div>' +
    '<div class="kpi-grid">' +
    kpi('Doanh thu thuần', money(m.revenue), f.sales.length + ' hóa đơn') +
    kpi('Giá vốn', money(m.cogs), m.revenue ? Math.round(m.cogs / m.revenue * 100) + '% doanh thu' : '') +
    kpi('Lợi nhuận gộp', money(m.gross), m.revenue ? (m.gross / m.revenue * 100).toFixed(1) + '%' : '', rpSignClass(m.gross)) +
    kpi('Chi phí vận hành', money(f.exp)) +
    kpi('Lợi nhuận trước thuế', money(f.before), '', rpSignClass(f.before)) +
    kpi('Sau thuế ước tính', money(after), 'Thuế ~ ' + money(f.tax.totalTax), rpSignClass(after)) +
    '</div>' +
    '<div class="two-col">' +
    '<div class="panel"><h3>Doanh thu theo ngày</h3><div id="reportChart" class="bar-chart"></div></div>' +
    '<div class="panel"><h3>Top món theo doanh thu</h3>' + topHtml + '</div>' +
    '</div>' +
    '<div class="two-col">' +
    '<div class="panel"><h3>Báo cáo kết quả kinh doanh</h3>' + plRows(m, f.exp, f.tax) + '</div>' +
    '<div class="panel"><h3>Dòng tiền</h3>' + cashflowRows(r[0], r[1]) + '</div>' +
    '</div>';
}

// The CSV's after-tax row subtracts the whole estimate, VAT included.
function reportCSV(s, e) {
  var f = reportFigures(s, e);
  var rows = [
    ['Kỳ', s + ' đến ' + e],
    ['Doanh thu', f.m.revenue],
    ['Giá vốn', f.m.cogs],
    ['Lợi nhuận gộp', f.m.gross],
    ['Chi phí', f.exp],
    ['Lợi nhuận trước thuế', f.before],
    ['Thuế ước tính', f.tax.totalTax],
    ['Lợi nhuận sau thuế ước tính', f.before - f.tax.totalTax]
  ];
  return {
    name: 'bao-cao-' + s + '-' + e + '.csv',
    text: csvText(rows)
  };
}

function exportReportCSV() {
  var r = reportRange();
  var csv = reportCSV(r[0], r[1]);
  downloadBlob(new Blob([csv.text], { type: 'text/csv;charset=utf-8' }), csv.name);
}

// ---------- tax estimate

function annualNumbers(year) {
  var y = year || 2026;
  var r = yearRange(y);
  var sales = saleMetrics(periodSales(r[0], r[1]));
  var expenses = rpSumAmounts(periodExpenses(r[0], r[1]));
  return { sales: sales, expenses: expenses, profit: sales.gross - expenses };
}

// `known` may carry figures the caller already summed for the same period
// ({metrics, expenses}), so a page walks the year's sales once, not three times.
function calcTaxForPeriod(s, e, known) {
  var year = Number(String(s || TODAY()).slice(0, 4));
  if (!year) year = 2026; // NaN and 0 both fall back
  var settings = state.settings || {};
  var tax = settings.tax || {};
  var m = known ? known.metrics : saleMetrics(periodSales(s, e));
  var expenses = known ? known.expenses : rpSumAmounts(periodExpenses(s, e));
  var yr = yearRange(year);
  var rev = (s === yr[0] && e === yr[1]) ? m.revenue : annualNumbers(year).sales.revenue;
  var profit = m.gross - expenses;
  var vat = 0, pit = 0, cit = 0;
  if (settings.businessType === 'household') {
    if (rev > 1e9) {
      vat = m.revenue * (tax.vatReductionEligible === true ? 0.024 : 0.03);
      if (rev <= 3e9) {
        if (tax.hkdMethod === 'profit') pit = Math.max(0, profit) * 0.15;
        else pit = (rev - 1e9) * 0.015 * m.revenue / rev;
      } else if (rev <= 50e9) {
        pit = Math.max(0, profit) * 0.17;
      } else {
        pit = Math.max(0, profit) * 0.20;
      }
    }
  } else {
    var bracket = rpNum(tax.previousYearRevenue) || rev;
    if (bracket > 1e9) {
      cit = Math.max(0, profit) * (bracket <= 3e9 ? 0.15 : bracket <= 50e9 ? 0.17 : 0.20);
    }
    vat = Math.max(0, m.revenue * (rpNum(tax.enterpriseVatRate) || 8) / 100);
  }
  return {
    vat: vat, pit: pit, cit: cit, totalTax: vat + pit + cit,
    profitTax: settings.businessType === 'enterprise' ? cit : vat + pit
  };
}

function householdTaxForm() {
  var t = state.settings.tax || {};
  var methods = [['revenue', 'Tỷ lệ 1,5% trên phần doanh thu vượt 1 tỷ'], ['profit', '15% trên thu nhập tính thuế (doanh thu - chi phí)']];
  return '<div class="form-grid">' +
    '<div class="field full"><label for="taxHkdMethod">Phương pháp TNCN khi doanh thu trên 1 tỷ đến 3 tỷ</label>' +
    '<select id="taxHkdMethod" onchange="setTaxOption(\'hkdMethod\', this.value)">' +
    methods.map(function (o) {
      return '<option value="' + o[0] + '"' + (t.hkdMethod === o[0] ? ' selected' : '') + '>' + o[1] + '</option>';
    }).join('') + '</select></div>' +
    '<div class="field full"><label><input id="taxVatReduction" type="checkbox" style="width:auto;min-height:0"' +
    (t.vatReductionEligible === true ? ' checked' : '') +
    ' onchange="setTaxOption(\'vatReductionEligible\', this.checked)"> Áp dụng giảm 20% tỷ lệ GTGT năm 2026 nếu hàng hóa/dịch vụ đủ điều kiện</label>' +
    '<div class="hint">Dịch vụ ăn uống: tỷ lệ GTGT chuẩn 3%; nếu được giảm 20% mức tỷ lệ thì app dùng 2,4%.</div></div>' +
    '</div>';
}

function enterpriseTaxForm() {
  var t = state.settings.tax || {};
  var rate = Number(t.enterpriseVatRate);
  var rates = [[8, '8% (nếu đủ điều kiện giảm 2026)'], [10, '10%'], [5, '5%']];
  return '<div class="form-grid">' +
    '<div class="field"><label for="taxPrevRevenue">Doanh thu năm trước</label>' +
    '<input id="taxPrevRevenue" type="number" value="' + esc(rpNum(t.previousYearRevenue)) + '" onchange="setTaxOption(\'previousYearRevenue\', this.value)"></div>' +
    '<div class="field"><label for="taxVatRate">Thuế suất GTGT đầu ra đang áp dụng</label>' +
    '<select id="taxVatRate" onchange="setTaxOption(\'enterpriseVatRate\', this.value)">' +
    rates.map(function (o) {
      return '<option value="' + o[0] + '"' + (rate === o[0] ? ' selected' : '') + '>' + o[1] + '</option>';
    }).join('') + '</select></div>' +
    '<div class="field full"><div class="hint">Thuế TNDN được app chọn 15% / 17% / 20% theo doanh thu năm trước; trường hợp doanh thu ≤ 1 tỷ theo thiết lập pháp lý 2026 được hiển thị miễn TNDN. Cần kế toán xác nhận điều kiện áp dụng.</div></div>' +
    '</div>';
}

// The value a form control stands for, in the type the document keeps.
function taxOptionValue(key, raw) {
  if (key === 'vatReductionEligible') return raw === true || raw === 'true';
  if (key === 'previousYearRevenue') return rpNum(raw === '' ? 0 : raw);
  if (key === 'enterpriseVatRate') return Number(raw);
  return String(raw);
}

var TAX_OPTION_KEYS = ['hkdMethod', 'vatReductionEligible', 'previousYearRevenue', 'enterpriseVatRate'];

async function setTaxOption(key, raw) {
  if (TAX_OPTION_KEYS.indexOf(key) < 0) return;
  var value = taxOptionValue(key, raw);
  // Setting an option twice is harmless, so every change is applied afresh:
  // after a failed save a different choice must not be swallowed as a retry.
  await commitChange(function () {
    if (!state.settings.tax) state.settings.tax = {};
    state.settings.tax[key] = value;
  }, 'tax:' + uid(''));
  renderPage();
}

function renderTax() {
  var settings = state.settings || {};
  var y = Number((settings.tax || {}).year) || 2026;
  var household = settings.businessType === 'household';
  var an = annualNumbers(y);
  var est = calcTaxForPeriod(y + '-01-01', y + '-12-31', { metrics: an.sales, expenses: an.expenses });
  var rev = an.sales.revenue;
  var share = Math.min(100, rev / 1e9 * 100);
  var notice = rev > 1e9
    ? '<div class="notice danger" style="margin-top:12px"><b>Đã vượt 1 tỷ đồng.</b> Với hộ kinh doanh năm 2026, app cảnh báo nghĩa vụ thuế và yêu cầu hóa đơn điện tử theo cấu hình pháp lý hiện hành.</div>'
    : '<div class="notice info" style="margin-top:12px">Chưa vượt mốc 1 tỷ đồng trong dữ liệu hiện có.</div>';
  return pageHead('Thuế & hóa đơn 2026', 'Ước tính nghĩa vụ thuế theo loại hình quán và dữ liệu doanh thu thực tế',
    '<button class="btn" onclick="navigate(\'settings\')">Thiết lập loại hình</button>') +
    '<div class="kpi-grid">' +
    kpi('Doanh thu lũy kế', money(rev), String(y)) +
    kpi('Lợi nhuận quản trị', money(an.profit), 'Sau giá vốn &amp; chi phí', rpSignClass(an.profit)) +
    kpi(household ? 'GTGT ước tính' : 'GTGT đầu ra ước tính', money(est.vat)) +
    (household ? kpi('TNCN ước tính', money(est.pit)) : kpi('TNDN ước tính', money(est.cit))) +
    kpi('Tổng thuế ước tính', money(est.totalTax), 'Không phải tờ khai chính thức') +
    kpi('Ngưỡng HĐĐT HKD', '&gt; 1 tỷ/năm', 'Cảnh báo tự động') +
    '</div>' +
    '<div class="two-col">' +
    '<div class="panel"><h3>' + (household ? 'Hộ kinh doanh' : 'Doanh nghiệp') + ' · Thiết lập tính thuế</h3>' +
    (household ? householdTaxForm() : enterpriseTaxForm()) + '</div>' +
    '<div class="panel"><h3>Theo dõi ngưỡng doanh thu</h3>' +
    '<div style="display:flex;justify-content:space-between;gap:12px;margin-bottom:10px"><span>Doanh thu ' + y + '</span><b>' + money(rev) + '</b></div>' +
    '<div class="progress"><span style="width:' + Math.max(0, share) + '%"></span></div>' +
    '<p class="muted">' + share.toFixed(1) + '% của mốc 1 tỷ đồng.</p>' +
    notice +
    '<div class="notice" style="margin-top:10px">App là công cụ quản trị và ước tính. Trước khi nộp tờ khai, cần đối chiếu hóa đơn/chứng từ và quy định áp dụng thực tế với cơ quan thuế hoặc kế toán.</div>' +
    '</div></div>' +
    '<div class="panel"><h3>Cơ sở pháp lý đang cài trong app</h3><ul>' +
    TAX_LEGAL_NOTES.map(function (t) { return '<li>' + esc(t) + '</li>'; }).join('') +
    '</ul></div>';
}

// ---------- dashboard

// The 14 chart days: the moment moved back i local calendar days, then its UTC day.
function dashboardDays(now) {
  var base = now || new Date();
  var days = [];
  for (var i = 13; i >= 0; i--) {
    var d = new Date(base.getTime());
    d.setDate(d.getDate() - i);
    days.push(d.toISOString().slice(0, 10));
  }
  return days;
}

function dashboardBars(now, byDay) {
  var days = dashboardDays(now);
  var sums = byDay;
  if (!sums) {
    sums = Object.create(null);
    days.forEach(function (d) { sums[d] = 0; });
    var sales = state.sales || [];
    for (var i = 0; i < sales.length; i++) {
      var day = String(sales[i].date || '').slice(0, 10);
      if (day in sums) sums[day] += rpNum(sales[i].total);
    }
  }
  var values = days.map(function (d) { return sums[d] || 0; });
  var max = Math.max.apply(null, values.concat([1]));
  return days.map(function (d, i) {
    var v = values[i];
    return rpBar(v, max, v !== 0 ? Math.round(v / 1000) + 'k' : '', d);
  }).join('');
}

// Filled share of a low-stock bar: qty / min × 50, a zero min counting as 1, kept within 3..100.
function lowStockWidth(qty, min) {
  var mn = rpNum(min) || 1;
  var w = rpNum(qty) / mn * 50;
  return Math.min(100, Math.max(3, w));
}

function renderDashboard(now) {
  var at = now || new Date();
  var today = now ? at.toISOString().slice(0, 10) : todayRange()[0];
  var month = monthRange(at);
  var days = dashboardDays(at);
  var byDay = Object.create(null);
  days.forEach(function (d) { byDay[d] = 0; });

  // One pass over the sales serves today's tiles, the month's tiles and the chart.
  var todaySales = [], monthSales = [];
  var sales = state.sales || [];
  for (var i = 0; i < sales.length; i++) {
    var s = sales[i];
    var day = String(s.date || '').slice(0, 10);
    if (day === today) todaySales.push(s);
    if (day >= month[0] && day <= month[1]) monthSales.push(s);
    if (day in byDay) byDay[day] += rpNum(s.total);
  }
  var tm = saleMetrics(todaySales);
  var mm = saleMetrics(monthSales);
  var monthExp = rpSumAmounts(periodExpenses(month[0], month[1]));
  var net = mm.gross - monthExp;

  var ingredients = state.ingredients || [];
  var low = ingredients.filter(isLowStock); // the ingredient page's own test
  var stockValue = ingredientValue();

  var lowHtml = low.length ? low.slice(0, 8).map(function (g) {
    return '<div style="padding:12px 0">' +
      '<div style="display:flex;justify-content:space-between;gap:12px;margin-bottom:6px"><b>' + esc(g.name) + '</b>' +
      '<span class="stock-low">' + num(g.qty) + ' ' + esc(g.unit) + '</span></div>' +
      '<div class="progress"><span style="width:' + lowStockWidth(g.qty, g.min) + '%"></span></div></div>';
  }).join('') : '<div class="notice info">Không có nguyên liệu nào dưới mức tồn tối thiểu.</div>';

  var recent = sales.slice(-8).reverse().map(function (s) {
    return '<tr>' +
      rpCell('Mã', '<b>' + esc(s.id) + '</b>') +
      rpCell('Thời gian', esc(rpDateTime(s.date))) +
      rpCell('Khách', esc(s.customerName)) +
      rpCell('Thanh toán', esc(s.payment)) +
      rpCell('Tổng', '<b>' + money(s.total) + '</b>', true) +
      '</tr>';
  });

  return pageHead('Tổng quan', 'Bán hàng, nguyên liệu, dòng tiền và lợi nhuận quán theo thời gian thực',
    '<button class="btn soft" onclick="navigate(\'pos\')">+ Tạo hóa đơn</button>' +
    '<button class="btn" onclick="quickExpense()">+ Chi phí</button>') +
    '<div class="kpi-grid">' +
    kpi('Doanh thu hôm nay', money(tm.revenue), todaySales.length + ' hóa đơn') +
    kpi('Lợi nhuận gộp hôm nay', money(tm.gross), 'Doanh thu - giá vốn', rpSignClass(tm.gross)) +
    kpi('Doanh thu tháng', money(mm.revenue), month[0] + ' → ' + month[1]) +
    kpi('Lợi nhuận ròng tháng', money(net), 'Sau ' + money(monthExp) + ' chi phí', rpSignClass(net)) +
    kpi('Giá trị nguyên liệu', money(stockValue), ingredients.length + ' nguyên liệu') +
    kpi('Cảnh báo tồn', num(low.length), low.length ? 'Cần nhập thêm' : 'Kho ổn') +
    '</div>' +
    '<div class="two-col">' +
    '<div class="panel">' + rpPanelHead('Doanh thu 14 ngày', '<button class="btn small" onclick="navigate(\'reports\')">Xem báo cáo</button>') +
    '<div id="dashChart" class="bar-chart">' + dashboardBars(at, byDay) + '</div></div>' +
    '<div class="panel">' + rpPanelHead('Nguyên liệu sắp hết', '<button class="btn small" onclick="navigate(\'inventory\')">Mở kho</button>') +
    lowHtml + '</div>' +
    '</div>' +
    '<div class="two-col">' +
    '<div class="panel"><h3>Giao dịch gần đây</h3>' +
    rpTable([['Mã'], ['Thời gian'], ['Khách'], ['Thanh toán'], ['Tổng', 1]], recent, 'Chưa có giao dịch.') + '</div>' +
    '<div class="panel"><h3>Việc cần chú ý</h3>' +
    '<div class="notice info"><b>Thuế &amp; hóa đơn:</b> theo dõi doanh thu lũy kế 2026 trong mục <b>Thuế</b>. App tự cảnh báo khi chạm ngưỡng doanh thu pháp lý được cấu hình.</div>' +
    '<div class="notice" style="margin-top:10px"><b>Sao lưu:</b> dữ liệu đang lưu cục bộ trên thiết bị. Nên xuất backup JSON định kỳ ra ổ cứng/USB.</div>' +
    '</div></div>';
}
