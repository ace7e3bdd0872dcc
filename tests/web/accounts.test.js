'use strict';
// Chart of accounts, journal postings, trial balance and the accounting page.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadApp, fire } = require('./harness');

const plain = (v) => JSON.parse(JSON.stringify(v));
const cells = (row) => row.querySelectorAll('td').map((c) => c.textContent.trim());

test('money account of each payment method, and account names', () => {
  const app = loadApp();
  const cases = [['Tiền mặt', '111'], ['Chuyển khoản', '112'], ['Ví', '113'], ['Thẻ', '111'], ['Công nợ', '111'], ['', '111'], [undefined, '111']];
  for (const [method, account] of cases) assert.equal(app.paymentAccount(method), account, String(method));
  const names = [['111', 'Tiền mặt'], ['152', 'Nguyên liệu, vật liệu'], ['331', 'Phải trả NCC'], ['811', 'Chi phí khác'], ['999', '999'], ['constructor', 'constructor']];
  for (const [code, name] of names) assert.equal(app.accountName(code), name);
});

test('addJournal appends one entry with a fresh id and does not save', async () => {
  const app = loadApp(undefined, { url: 'http://127.0.0.1:18765/?profile=quan-a' });
  const lines = [{ account: '642', debit: 5, credit: 0 }, { account: '111', debit: 0, credit: 5 }];
  app.addJournal('2026-03-01T10:00:00', 'Chi phí Điện nước', lines, 'CP1');
  app.addJournal('2026-03-02T10:00:00', 'Chi phí Khác', lines, 'CP2');
  const [a, b] = plain(app.state.journal);
  assert.deepEqual(Object.keys(a), ['id', 'date', 'desc', 'ref', 'lines']);
  assert.match(a.id, /^JV[0-9A-Z]{12}$/);
  assert.deepEqual([a.date, a.desc, a.ref, a.lines], ['2026-03-01T10:00:00', 'Chi phí Điện nước', 'CP1', lines]);
  assert.equal(b.ref, 'CP2');
  assert.equal(app.__test.host.puts().length, 0);
});

test('sale postings by payment method, with all four lines even at 0', () => {
  const cases = [
    // payment, price, cost, lines
    ['Tiền mặt', 45000, 1000.5, [['111', 45000, 0], ['511', 0, 45000], ['632', 1000.5, 0], ['152', 0, 1000.5]]],
    ['Chuyển khoản', 45000, 0, [['112', 45000, 0], ['511', 0, 45000], ['632', 0, 0], ['152', 0, 0]]],
    ['Thẻ', 0, 0, [['111', 0, 0], ['511', 0, 0], ['632', 0, 0], ['152', 0, 0]]],
    ['Ví', 1, 2, [['113', 1, 0], ['511', 0, 1], ['632', 2, 0], ['152', 0, 2]]],
  ];
  for (const [payment, price, cost, want] of cases) {
    const app = loadApp(undefined, { now: '2026-03-05T01:07:09.000Z' });
    const sale = app.postSale({ lines: [{ lineId: 'L1', productId: 'X', qty: 1, unitPrice: price, unitCost: cost }], customerId: 'KHLE', channel: 'Tại quán', payment });
    assert.equal(app.state.journal.length, 1);
    const e = app.state.journal[0];
    assert.deepEqual([e.date, e.desc, e.ref], [sale.date, 'Bán hàng ' + sale.id, sale.id]);
    assert.deepEqual(plain(e.lines.map((l) => [l.account, l.debit, l.credit])), want, payment);
  }
});

function journalFixture(app) {
  app.state.journal = plain([
    { id: 'JV1', date: '2026-01-02T03:04:05.000Z', desc: 'Bán hàng HD1', ref: 'HD1', lines: [
      { account: '111', debit: 100, credit: 0 }, { account: '511', debit: 0, credit: 100 },
      { account: '632', debit: 0, credit: 0 }, { account: '152', debit: 0, credit: 0 }] },
    { id: 'JV2', date: '2025-12-20T10:00:00', desc: '<b>Nhập</b>', ref: '', lines: [
      { account: '152', debit: 40, credit: 0 }, { account: '999', debit: 0, credit: 40 }] },
    { id: 'JV3', date: '2026-01-03T00:00:00.000Z', desc: 'Bán hàng HD2', ref: 'HD2', lines: [
      { account: '112', debit: 50 }, { account: '511', credit: 50 }] },
  ]);
}

test('trial balance sums every line per account; the dialog sorts codes and signs differences', () => {
  const app = loadApp();
  journalFixture(app);
  assert.deepEqual(plain(app.trialBalance()), {
    111: { debit: 100, credit: 0 }, 112: { debit: 50, credit: 0 }, 152: { debit: 40, credit: 0 },
    511: { debit: 0, credit: 150 }, 632: { debit: 0, credit: 0 }, 999: { debit: 0, credit: 40 },
  });
  app.showTrialBalance();
  assert.equal(app.$('.modal-head h3').textContent, 'Cân đối tài khoản');
  const rows = app.$$('.modal-body tbody tr').map(cells);
  assert.deepEqual(rows, [
    ['111', 'Tiền mặt', '100 đ', '0 đ', '100 đ'],
    ['112', 'Tiền gửi ngân hàng', '50 đ', '0 đ', '50 đ'],
    ['152', 'Nguyên liệu, vật liệu', '40 đ', '0 đ', '40 đ'],
    ['511', 'Doanh thu bán hàng', '0 đ', '150 đ', '-150 đ'],
    ['632', 'Giá vốn hàng bán', '0 đ', '0 đ', '0 đ'],
    ['999', '999', '0 đ', '40 đ', '-40 đ'],
  ]);
  assert.equal(app.$$('.modal-body td[data-label]').length, 0);
  fire(app.$('.modal-foot .btn.primary'), 'click');
  assert.equal(app.$('#modalRoot').innerHTML, '');

  // Text order, not numeric: a code from a restored document sorts as text.
  app.state.journal = plain([{ id: 'J', date: '', desc: '', ref: '', lines: [{ account: '90', debit: 1, credit: 0 }, { account: '111', debit: 0, credit: 1 }, { account: 'constructor', debit: 2, credit: 0 }] }]);
  app.showTrialBalance();
  assert.deepEqual(app.$$('.modal-body tbody tr').map((r) => cells(r)[0]), ['111', '90', 'constructor']);

  app.state.journal = [];
  assert.deepEqual(plain(app.trialBalance()), {});
  app.showTrialBalance();
  assert.equal(app.$$('.modal-body tbody tr').length, 0);
});

test('accounting page: newest entry first, lines in stored order, labelled cells', () => {
  const app = loadApp(undefined, { now: '2026-06-01T00:00:00.000Z' });
  journalFixture(app);
  app.navigate('accounting');
  const rows = app.$$('#content tbody tr').map(cells);
  assert.deepEqual(rows, [
    ['2026-01-03', 'HD2', 'Bán hàng HD2', '112 · Tiền gửi ngân hàng', '50 đ', ''],
    ['2026-01-03', 'HD2', 'Bán hàng HD2', '511 · Doanh thu bán hàng', '', '50 đ'],
    ['2025-12-20', 'JV2', '<b>Nhập</b>', '152 · Nguyên liệu, vật liệu', '40 đ', ''],
    ['2025-12-20', 'JV2', '<b>Nhập</b>', '999 · 999', '', '40 đ'],
    ['2026-01-02', 'HD1', 'Bán hàng HD1', '111 · Tiền mặt', '100 đ', ''],
    ['2026-01-02', 'HD1', 'Bán hàng HD1', '511 · Doanh thu bán hàng', '', '100 đ'],
    ['2026-01-02', 'HD1', 'Bán hàng HD1', '632 · Giá vốn hàng bán', '', ''],
    ['2026-01-02', 'HD1', 'Bán hàng HD1', '152 · Nguyên liệu, vật liệu', '', ''],
  ]);
  assert.deepEqual(app.$('#content tbody tr').querySelectorAll('td').map((c) => c.getAttribute('data-label')),
    ['Ngày', 'Chứng từ', 'Diễn giải', 'Tài khoản', 'Nợ', 'Có']);
  assert.equal(app.$$('#content tbody b').length, 0);

  fire(app.$$('.tabs button').find((b) => b.textContent === 'Cân đối tài khoản'), 'click');
  assert.equal(app.$('.modal-head h3').textContent, 'Cân đối tài khoản');
  fire(app.$$('.head-actions button').find((b) => b.textContent === 'Báo cáo tài chính'), 'click');
  assert.equal(app.currentPage, 'reports');
});

test('accounting page tiles count only this year; an empty journal says so', () => {
  const app = loadApp(undefined, { now: '2026-06-01T00:00:00.000Z' });
  app.state.sales = plain([
    { id: 'A', date: '2026-01-01T00:00:00.000Z', total: 500000, cogs: 100000 },
    { id: 'B', date: '2025-12-31T23:59:59.000Z', total: 900000, cogs: 1 },
  ]);
  app.state.expenses = plain([{ id: 'C', date: '2026-05-01T10:00:00', amount: 450000 }, { id: 'D', date: '2025-05-01T10:00:00', amount: 7 }]);
  app.navigate('accounting');
  const tiles = app.$$('.kpi').map((k) => [k.querySelector('.label').textContent, k.querySelector('.value').textContent, k.querySelector('.value').className.trim()]);
  assert.deepEqual(tiles, [
    ['Doanh thu năm', '500.000 đ', 'value'],
    ['Giá vốn năm', '100.000 đ', 'value'],
    ['Chi phí vận hành', '450.000 đ', 'value'],
    ['Lợi nhuận trước thuế', '-50.000 đ', 'value negative'],
  ]);
  assert.equal(app.$('#content tbody').textContent.trim(), 'Chưa có bút toán.');
  assert.equal(app.$('#content tbody td').getAttribute('colspan'), '6');

  app.state.expenses = [];
  app.renderPage();
  assert.equal(app.$$('.kpi .value')[3].className.trim(), 'value positive');
});
