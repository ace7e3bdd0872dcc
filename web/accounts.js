// Norvane: chart of accounts, journal, trial balance and the accounting page.

var CHART_OF_ACCOUNTS = {
  '111': 'Tiền mặt',
  '112': 'Tiền gửi ngân hàng',
  '113': 'Ví/tiền đang chuyển',
  '131': 'Phải thu khách hàng',
  '152': 'Nguyên liệu, vật liệu',
  '331': 'Phải trả NCC',
  '411': 'Vốn chủ sở hữu',
  '511': 'Doanh thu bán hàng',
  '632': 'Giá vốn hàng bán',
  '642': 'Chi phí quản lý/bán hàng',
  '711': 'Thu nhập khác',
  '811': 'Chi phí khác',
};

// Card payments land on the cash account; only transfers and wallets have their own.
function paymentAccount(method) {
  if (method === 'Chuyển khoản') return '112';
  if (method === 'Ví') return '113';
  return '111';
}

function accountName(code) {
  return Object.prototype.hasOwnProperty.call(CHART_OF_ACCOUNTS, code) ? CHART_OF_ACCOUNTS[code] : code;
}

// Appends only; the calling operation saves once after all of its changes.
function addJournal(date, desc, lines, ref) {
  const entry = { id: uid('JV'), date, desc, ref, lines };
  state.journal.push(entry);
  return entry;
}

function trialBalance() {
  // No prototype, so codes from a restored document such as "constructor" stay plain keys.
  const tb = Object.create(null);
  for (const e of state.journal || []) {
    for (const l of e.lines || []) {
      if (!tb[l.account]) tb[l.account] = { debit: 0, credit: 0 };
      tb[l.account].debit += Number(l.debit) || 0;
      tb[l.account].credit += Number(l.credit) || 0;
    }
  }
  return tb;
}

function journalLineRow(e, l) {
  return `<tr>
        <td data-label="Ngày">${esc(String(e.date || '').slice(0, 10))}</td>
        <td data-label="Chứng từ">${esc(e.ref || e.id)}</td>
        <td data-label="Diễn giải">${esc(e.desc)}</td>
        <td data-label="Tài khoản">${esc(l.account)} · ${esc(accountName(l.account))}</td>
        <td data-label="Nợ" class="num">${Number(l.debit) ? money(l.debit) : ''}</td>
        <td data-label="Có" class="num">${Number(l.credit) ? money(l.credit) : ''}</td>
      </tr>`;
}

// Rows of whole entries, newest first, from entry index `from` down, until `count` rows.
function journalRowsFrom(journal, from, count) {
  const rows = [];
  let i = from;
  for (; i >= 0 && rows.length < count; i--) {
    for (const l of journal[i].lines || []) rows.push(journalLineRow(journal[i], l));
  }
  return { rows, next: i };
}

// Every line is listed, but a busy year holds 400k of them: the table starts with the
// newest and draws the next block as the reader scrolls near its end.
var JOURNAL_BLOCK = 120;

function journalRowsHtml() {
  const journal = state.journal || [];
  let next = journal.length - 1;
  const rows = scrollRows('journalMore', 6, () => {
    const r = journalRowsFrom(journal, next, JOURNAL_BLOCK);
    next = r.next;
    return { rows: r.rows, more: next >= 0 };
  });
  return rows.length ? rows.join('') : `<tr><td colspan="6" class="muted">Chưa có bút toán.</td></tr>`;
}

function renderAccounting() {
  const [start, end] = yearRange();
  const m = saleMetrics(periodSales(start, end));
  const opex = periodExpenses(start, end).reduce((s, x) => s + (Number(x.amount) || 0), 0);
  const profit = m.gross - opex;
  return pageHead('Kế toán', 'Sổ nhật ký, cân đối tài khoản và báo cáo quản trị tự động từ giao dịch bán/mua/chi phí',
    `<button class="btn" onclick="navigate('reports')">Báo cáo tài chính</button>`) + `
  <div class="tabs">
    <button class="active">Sổ nhật ký</button>
    <button onclick="showTrialBalance()">Cân đối tài khoản</button>
  </div>
  <div class="grid kpi-grid">
    ${kpi('Doanh thu năm', money(m.revenue))}
    ${kpi('Giá vốn năm', money(m.cogs))}
    ${kpi('Chi phí vận hành', money(opex))}
    ${kpi('Lợi nhuận trước thuế', money(profit), '', profit >= 0 ? 'positive' : 'negative')}
  </div>
  <section class="panel">
    <div class="notice info">Hệ thống dùng sơ đồ tài khoản quản trị rút gọn để theo dõi nội bộ. Khi kê khai chính thức, kế toán cần đối chiếu chế độ kế toán và chứng từ áp dụng cho loại hình kinh doanh của quán.</div>
    <div class="table-wrap"><table class="table">
      <thead><tr><th>Ngày</th><th>Chứng từ</th><th>Diễn giải</th><th>Tài khoản</th><th class="num">Nợ</th><th class="num">Có</th></tr></thead>
      <tbody>${journalRowsHtml()}</tbody>
    </table></div>
  </section>`;
}

function showTrialBalance() {
  const tb = trialBalance();
  const codes = Object.keys(tb).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  const rows = codes.map(c => `<tr>
      <td>${esc(c)}</td><td>${esc(accountName(c))}</td>
      <td class="num">${money(tb[c].debit)}</td><td class="num">${money(tb[c].credit)}</td>
      <td class="num">${money(tb[c].debit - tb[c].credit)}</td>
    </tr>`).join('');
  showModal('Cân đối tài khoản', `<div class="table-wrap"><table class="table">
      <thead><tr><th>TK</th><th>Tên tài khoản</th><th class="num">Phát sinh Nợ</th><th class="num">Phát sinh Có</th><th class="num">Chênh lệch</th></tr></thead>
      <tbody>${rows}</tbody>
    </table></div>`,
    `<button class="btn primary" onclick="closeModal()">Đóng</button>`);
}
