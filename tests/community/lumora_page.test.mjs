// The launcher's frame loader and the sub-application's page frame and saves, under jsdom.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { test } from 'node:test';

import { findHostBridge, saveViaHost, saveVideoViaHost } from '../../ui/lumora/src/bridge.js';
import { createPage } from '../../ui/lumora/src/page.js';

const require = createRequire(import.meta.url);
const { JSDOM } = require('jsdom');
const root = new URL('../../', import.meta.url);

test('the rail button sets the frame\'s source on the first click only', () => {
  const dom = new JSDOM(`<button class="product" data-view="lumora"></button><button data-view="home"></button>
    <iframe id="lumora-frame"></iframe>`, { runScripts: 'outside-only' });
  dom.window.eval(readFileSync(new URL('ui/lumora.js', root), 'utf8'));
  const frame = dom.window.document.getElementById('lumora-frame');
  const rail = dom.window.document.querySelector('[data-view="lumora"]');
  dom.window.document.querySelector('[data-view="home"]').click();
  assert.equal(frame.getAttribute('src'), null, 'other views load nothing');
  rail.click();
  assert.equal(frame.getAttribute('src'), 'lumora/index.html');
  frame.setAttribute('src', 'lumora/index.html#running');
  rail.click();
  assert.equal(frame.getAttribute('src'), 'lumora/index.html#running', 'a loaded frame is left alone');
});

test('the page frame switches tabs, hides Admin until allowed and shows a toast for 2.6 s', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const dom = new JSDOM(readFileSync(new URL('ui/lumora/index.html', root), 'utf8'));
  const doc = dom.window.document;
  const page = createPage(doc);
  const admin = doc.querySelector('[data-tab="admin"]');
  assert.equal(admin.hidden, true);
  page.setAdmin(true);
  assert.equal(admin.hidden, false);

  doc.querySelector('[data-tab="ranking"]').click();
  assert.equal(page.current(), 'ranking');
  assert.deepEqual(Array.from(doc.querySelectorAll('.lm-view.active'), (v) => v.id), ['view-ranking']);
  assert.deepEqual(Array.from(doc.querySelectorAll('#lm-tabs .active'), (b) => b.dataset.tab), ['ranking']);

  page.toast('<b>Cena salva</b>');
  const toast = doc.getElementById('lm-toast');
  assert.equal(toast.textContent, '<b>Cena salva</b>');
  assert.ok(toast.classList.contains('show'));
  t.mock.timers.tick(2599);
  assert.ok(toast.classList.contains('show'));
  t.mock.timers.tick(1);
  assert.ok(!toast.classList.contains('show'));
});

test('saves go through the parent\'s bridge when framed, else the own, else a download link', async () => {
  const calls = [];
  const bridge = (who) => ({ invoke: async (name, args) => { calls.push([who, name, args]); return `/home/ana/${args.name}`; } });
  const parentWin = { __zrt: bridge('parent') };
  const framed = { parent: parentWin, __zrt: bridge('own') };
  framed.top = parentWin;
  assert.equal(findHostBridge(framed), parentWin.__zrt);
  const alone = { __zrt: bridge('own') };
  alone.parent = alone;
  assert.equal(findHostBridge(alone), alone.__zrt);
  const hostile = {};
  Object.defineProperty(hostile, 'parent', { get() { throw new Error('cross-origin'); } });
  assert.equal(findHostBridge(hostile), null);

  const blob = new Blob([Uint8Array.of(0xff, 0xd8, 0xff, 0x00)]);
  assert.equal(await saveViaHost(blob, 'foto.jpg', framed), '/home/ana/foto.jpg');
  assert.equal(await saveVideoViaHost(blob, 'take.mp4', alone), '/home/ana/take.mp4');
  assert.deepEqual(calls, [
    ['parent', 'lm_save_file', { name: 'foto.jpg', data: '/9j/AA==' }],
    ['own', 'lm_save_video', { name: 'take.mp4', data: '/9j/AA==' }],
  ]);

  const dom = new JSDOM('<body></body>');
  const win = dom.window;
  const timers = [];
  const revoked = [];
  let clicked = null;
  win.URL.createObjectURL = () => 'blob:zrt/1';
  win.URL.revokeObjectURL = (url) => revoked.push(url);
  win.setTimeout = (fn, ms) => timers.push([fn, ms]);
  win.HTMLAnchorElement.prototype.click = function () { clicked = { href: this.href, download: this.download }; };
  assert.equal(await saveViaHost(blob, 'cena.lumora', win), 'cena.lumora');
  assert.deepEqual(clicked, { href: 'blob:zrt/1', download: 'cena.lumora' });
  assert.equal(win.document.querySelectorAll('a').length, 0, 'the link is removed');
  assert.equal(timers[0][1], 10000);
  timers[0][0]();
  assert.deepEqual(revoked, ['blob:zrt/1']);
});
