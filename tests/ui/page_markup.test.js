'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const acorn = require('acorn');
const { JSDOM } = require('jsdom');
const { readUi, UI_DIR, SHELL_PAGE_DIR, SHELL_SCRIPTS } = require('./support/page');

const BODY_SCRIPTS = [
  'fx.js', 'modal_keys.js', 'app.js', 'relayo.js', 'account.js', 'community.js', 'studio.js', 'datamosh.js', 'update.js', 'editor.js',
  'dc_scenes.js', 'dc_timecode.js', 'dc_scoring.js', 'dc_duplicates.js', 'dc_labels.js', 'dc_timeline.js', 'dc_fcp7.js', 'dc_fcpxml.js',
  'dc_stab.js', 'dc_viewer.js', 'dc_canvas.js', 'decupador.js', 'stabilizer.js', 'camera.js', 'keyline.js', 'shift.js', 'blob.js',
  'crt.js', 'notify.js', 'theme.js', 'layout.js', 'lumora.js', 'scripts.js', 'hub.js',
];

// The markup alone, before any script runs.
const document = new JSDOM(readUi('index.html')).window.document;

test('the head holds charset, viewport, title, the style sheet and the theme script, in order', () => {
  assert.equal(document.documentElement.lang, 'pt-BR');
  const head = Array.from(document.head.children, (el) => el.outerHTML);
  assert.deepEqual(head, [
    '<meta charset="UTF-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1">',
    '<title>ZyrnTools</title>',
    '<link rel="stylesheet" href="styles.css">',
    '<script src="theme-boot.js"></script>',
  ]);
});

test('the body ends with the page scripts in their order', () => {
  const scripts = Array.from(document.body.querySelectorAll('script'));
  assert.deepEqual(scripts.map((s) => s.getAttribute('src')), BODY_SCRIPTS);
  const tail = Array.from(document.body.children).slice(-BODY_SCRIPTS.length);
  assert.ok(tail.every((el) => el.tagName === 'SCRIPT'), 'nothing follows the scripts');
});

test('the markup carries no inline script, style element, style attribute or handler', () => {
  for (const script of document.querySelectorAll('script')) {
    assert.ok(script.hasAttribute('src'));
    assert.equal(script.textContent, '');
  }
  assert.equal(document.querySelectorAll('style').length, 0);
  for (const el of document.querySelectorAll('*')) {
    for (const attr of el.getAttributeNames()) {
      assert.notEqual(attr, 'style', `${el.tagName}#${el.id} has a style attribute`);
      assert.ok(!attr.startsWith('on'), `${el.tagName}#${el.id} has ${attr}`);
    }
  }
  assert.doesNotMatch(readUi('index.html'), /javascript:/i);
});

test('every file the page names exists, and every script is one strict IIFE', () => {
  const names = [
    ...Array.from(document.querySelectorAll('script[src]'), (s) => s.getAttribute('src')),
    ...Array.from(document.querySelectorAll('link[href], img[src]'), (el) => el.getAttribute('href') || el.getAttribute('src')),
  ];
  for (const name of new Set(names)) assert.ok(fs.existsSync(path.join(UI_DIR, name)), name);
  const sources = [...['theme-boot.js', ...BODY_SCRIPTS].map((name) => [name, readUi(name)]),
    ...SHELL_SCRIPTS.map((name) => [`shell ${name}`, fs.readFileSync(path.join(SHELL_PAGE_DIR, name), 'utf8')])];
  for (const [name, source] of sources) {
    const program = acorn.parse(source, { ecmaVersion: 2022, sourceType: 'script' });
    assert.equal(program.body.length, 1, `${name}: one top-level statement`);
    const call = program.body[0].expression;
    assert.equal(call && call.type, 'CallExpression', `${name}: an immediately invoked function`);
    assert.equal(call.callee.type, 'FunctionExpression', name);
    assert.equal(call.callee.body.body[0].directive, 'use strict', `${name}: strict mode`);
  }
});

test('the markup starts on Relayo with every overlay hidden', () => {
  assert.deepEqual(Array.from(document.querySelectorAll('.view.active'), (v) => v.id), ['view-live']);
  assert.deepEqual(Array.from(document.querySelectorAll('.rail .product.active'), (b) => b.dataset.view), ['live']);
  for (const id of ['launcher-update', 'auth', 'dc-export-modal', 'dc-st-modal', 'news-modal', 'upd-modal'])
    assert.ok(document.getElementById(id).hidden, id);
  assert.ok(!document.getElementById('toast').classList.contains('show'));
  assert.equal(document.getElementById('toast').getAttribute('role'), 'status');
  assert.equal(document.getElementById('toast').getAttribute('aria-live'), 'polite');
  const overlays = Array.from(document.querySelectorAll('body > div[id]'), (el) => el.id);
  assert.deepEqual(overlays, ['rail-veil', 'auth', 'dc-export-modal', 'dc-st-modal', 'toast', 'news-modal', 'upd-modal']);
  for (const id of ['dc-export-modal', 'dc-st-modal', 'news-modal', 'upd-modal']) {
    const modal = document.getElementById(id);
    assert.equal(modal.getAttribute('role'), 'dialog', id);
    assert.equal(modal.getAttribute('aria-modal'), 'true', id);
    assert.ok(modal.classList.contains('upd-modal'), id);
  }
});

test('every dialog is labelled by a title of its own', () => {
  const expected = {
    'dc-export-modal': 'Exportar', 'dc-st-modal': 'Teste de estabilização', 'news-modal': 'O que mudou', 'upd-modal': 'Versão nova',
  };
  for (const [id, title] of Object.entries(expected)) {
    const modal = document.getElementById(id);
    const label = document.getElementById(modal.getAttribute('aria-labelledby'));
    assert.ok(label, `${id}: its label exists`);
    assert.ok(modal.contains(label) && /^H[1-6]$/.test(label.tagName), `${id}: labelled by its own heading`);
    assert.equal(label.textContent, title, id);
  }
  const labelled = Array.from(document.querySelectorAll('[aria-labelledby]'), (el) => el.getAttribute('aria-labelledby'));
  for (const ref of labelled) assert.ok(document.getElementById(ref), `${ref} names an element of the page`);
});

test('the 16 views stand in main in their order, and the ids the scripts look up are unique', () => {
  assert.deepEqual(Array.from(document.querySelectorAll('main > .view'), (v) => v.id), [
    'view-hub', 'view-live', 'view-account', 'view-zyrncamera', 'view-zyrnshift', 'view-zyrnblob',
    'view-rastrel', 'view-decupador', 'view-stabilizer', 'view-zyrncut', 'view-datamosh', 'view-lumora',
    'view-soon', 'view-scripts', 'view-suggest', 'view-reviews',
  ]);
  const ids = Array.from(document.querySelectorAll('[id]'), (el) => el.id);
  assert.deepEqual(ids.filter((id, i) => ids.indexOf(id) !== i), [], 'no id appears twice');
  for (const id of ['toast', 'account-chip', 'rail-home', 'nav-soon', 'nav-soon-creative', 'lumora-frame',
    'launcher-version', 'launcher-update', 'launcher-update-text', 'btn-report-bug', 'hub-stage', 'theme-pick'])
    assert.ok(document.getElementById(id), id);
  const frame = document.getElementById('lumora-frame');
  assert.equal(frame.getAttribute('title'), 'Lumora');
  assert.ok(!frame.hasAttribute('src'), 'no address until first opened');
});

test('the rail holds the five groups with their items in order', () => {
  const groups = {};
  for (const el of document.querySelectorAll('.rail [data-group]')) {
    const g = (groups[el.dataset.group] ||= { label: null, items: null });
    if (el.tagName === 'NAV') g.items = Array.from(el.querySelectorAll('.product'), (b) => b.dataset.view);
    else g.label = el.firstChild.textContent.trim();
  }
  assert.deepEqual(groups, {
    tools: { label: 'ZyrnTools', items: ['live', 'decupador', 'zyrncut', 'stabilizer'] },
    creative: { label: 'ZyrnCreative', items: ['datamosh', 'zyrncamera', 'zyrnshift', 'zyrnblob', 'rastrel'] },
    studio: { label: 'Estúdio', items: ['lumora'] },
    scripts: { label: 'Scripts úteis', items: ['scripts'] },
    community: { label: 'Comunidade', items: ['suggest', 'reviews'] },
  });
  assert.equal(document.querySelector('nav[data-group="tools"]').lastElementChild.id, 'nav-soon');
  assert.equal(document.querySelector('nav[data-group="creative"]').lastElementChild.id, 'nav-soon-creative');
  for (const item of document.querySelectorAll('.rail .product'))
    assert.ok(item.querySelector('.product-name') && item.querySelector('.product-icon, .mini-icon'), item.dataset.view);
});
