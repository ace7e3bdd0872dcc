'use strict';
// Long journals and cashbooks open with their newest block and still list every row, in order.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadApp, settle } = require('./harness');

const LINES = [['111', 10, 0], ['511', 0, 10], ['632', 4, 0], ['152', 0, 4]];

const CASES = [
  {
    name: 'journal',
    page: 'accounting',
    marker: 'journalMore',
    records: 100,
    rowsPer: 4,
    fill(app, n) {
      app.state.journal = JSON.parse(JSON.stringify(Array.from({ length: n }, (_, i) => ({
        id: 'JV' + i, date: '2026-05-01T10:00:00', desc: 'Bán hàng HD' + i, ref: 'HD' + i,
        lines: LINES.map(([account, debit, credit]) => ({ account, debit, credit })),
      }))));
    },
    refCell: 1,
  },
  {
    name: 'cashbook',
    page: 'cashbook',
    marker: 'cashbookMore',
    records: 300,
    rowsPer: 1,
    fill(app, n) {
      app.state.cashbook = JSON.parse(JSON.stringify(Array.from({ length: n }, (_, i) => ({
        id: 'PT' + i, date: '2026-05-01T10:00:00', type: 'Thu', category: 'Bán hàng', method: 'Tiền mặt',
        amount: 1000, ref: 'HD' + i, note: '',
      }))));
    },
    refCell: 4,
  },
];

for (const c of CASES) {
  test(`the ${c.name} table starts with the newest block and then lists every row newest first`, async () => {
    const app = loadApp(undefined, { now: '2026-06-01T00:00:00.000Z' });
    c.fill(app, c.records);
    app.navigate(c.page);
    const first = app.$$('#content tbody tr');
    assert.ok(first.length < c.records * c.rowsPer, 'the first render holds one block');
    assert.equal((first.length - 1) % c.rowsPer, 0, 'whole records plus the marker row');
    assert.ok(app.document.getElementById(c.marker));

    // The fake document has no insertAdjacentHTML; give its elements the one form the page uses.
    Object.getPrototypeOf(app.document.getElementById(c.marker)).insertAdjacentHTML = function (where, html) {
      const tmp = app.document.createElement('tbody');
      tmp.innerHTML = html;
      for (const n of tmp.childNodes.slice()) this.parentNode.insertBefore(n, this);
    };
    await settle(20); // without a scroll observer the rest follows at once
    const rows = app.$$('#content tbody tr');
    assert.equal(rows.length, c.records * c.rowsPer);
    assert.equal(app.document.getElementById(c.marker), null);
    const refs = rows.map((r) => r.querySelectorAll('td')[c.refCell].textContent);
    assert.deepEqual(refs.filter((_, i) => i % c.rowsPer === 0),
      Array.from({ length: c.records }, (_, i) => 'HD' + (c.records - 1 - i)));
  });
}

test('journal lines of one entry keep their stored order', () => {
  const app = loadApp(undefined, { now: '2026-06-01T00:00:00.000Z' });
  CASES[0].fill(app, 3);
  app.navigate('accounting');
  const rows = app.$$('#content tbody tr');
  assert.deepEqual(rows.slice(0, 4).map((r) => r.querySelectorAll('td')[3].textContent.slice(0, 3)), ['111', '511', '632', '152']);
});
