'use strict';
// Long journals open with their newest block and still list every line, in order.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadApp, settle } = require('./harness');

test('the journal table starts with the newest block and then lists every line newest first', async () => {
  const app = loadApp(undefined, { now: '2026-06-01T00:00:00.000Z' });
  const entries = 100;
  app.state.journal = JSON.parse(JSON.stringify(Array.from({ length: entries }, (_, i) => ({
    id: 'JV' + i, date: '2026-05-01T10:00:00', desc: 'Bán hàng HD' + i, ref: 'HD' + i,
    lines: [['111', 10, 0], ['511', 0, 10], ['632', 4, 0], ['152', 0, 4]].map(([account, debit, credit]) => ({ account, debit, credit })),
  }))));
  app.navigate('accounting');
  const first = app.$$('#content tbody tr');
  assert.ok(first.length < entries * 4, 'the first render holds one block');
  assert.equal(first.length % 4, 1, 'whole entries plus the marker row');
  assert.ok(app.document.getElementById('journalMore'));

  // The fake document has no insertAdjacentHTML; give its elements the one form the page uses.
  Object.getPrototypeOf(app.document.getElementById('journalMore')).insertAdjacentHTML = function (where, html) {
    const tmp = app.document.createElement('tbody');
    tmp.innerHTML = html;
    for (const n of tmp.childNodes.slice()) this.parentNode.insertBefore(n, this);
  };
  await settle(20); // without a scroll observer the rest follows at once
  const rows = app.$$('#content tbody tr');
  assert.equal(rows.length, entries * 4);
  assert.equal(app.document.getElementById('journalMore'), null);
  const refs = rows.map((r) => r.querySelectorAll('td')[1].textContent);
  assert.deepEqual(refs.filter((_, i) => i % 4 === 0), Array.from({ length: entries }, (_, i) => 'HD' + (entries - 1 - i)));
  assert.deepEqual(rows.slice(0, 4).map((r) => r.querySelectorAll('td')[3].textContent.slice(0, 3)), ['111', '511', '632', '152']);
});
