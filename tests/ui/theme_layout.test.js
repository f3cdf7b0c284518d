'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./support/page');
const { loadStyles } = require('./support/css');

test('the head script applies the stored theme and the picker reflects it', () => {
  const cases = [
    { what: 'gelo', stored: 'gelo', attr: 'gelo', checked: ['gelo'] },
    { what: 'acido', stored: 'acido', attr: 'acido', checked: ['acido'] },
    { what: 'rosa sets nothing', stored: 'rosa', attr: null, checked: ['rosa'] },
    { what: 'nothing stored', stored: null, attr: null, checked: ['rosa'] },
    { what: 'an id of no theme', stored: 'azul', attr: 'azul', checked: [] },
  ];
  for (const c of cases) {
    const page = loadPage({
      storage: c.stored === null ? {} : { 'zrt-theme': c.stored },
      only: ['theme-boot.js', 'app.js', 'theme.js'],
    });
    assert.equal(page.document.documentElement.getAttribute('data-theme'), c.attr, c.what);
    const checked = Array.from(page.document.querySelectorAll('#theme-pick [aria-checked="true"]'), (b) => b.dataset.theme);
    assert.deepEqual(checked, c.checked, c.what);
    page.close();
  }
});

test('the head script is the first script of the page and runs without a body', () => {
  const page = loadPage({ only: [] });
  const head = Array.from(page.document.head.querySelectorAll('script'), (s) => s.getAttribute('src'));
  assert.deepEqual(head, ['theme-boot.js']);
  page.close();
});

test('a storage that refuses reads leaves the default hue', () => {
  const page = loadPage({
    only: ['theme-boot.js'],
    before(window) {
      Object.defineProperty(window, 'localStorage', { get() { throw new window.DOMException('denied', 'SecurityError'); } });
    },
  });
  assert.equal(page.document.documentElement.hasAttribute('data-theme'), false);
  page.close();
});

test('the picker recolours at once, stores every choice and marks the chosen theme', () => {
  const page = loadPage({ only: ['theme-boot.js', 'app.js', 'theme.js'] });
  const root = page.document.documentElement;
  const button = (id) => page.document.querySelector(`#theme-pick [data-theme="${id}"]`);
  page.click(button('gelo'));
  assert.equal(root.getAttribute('data-theme'), 'gelo');
  assert.equal(page.window.localStorage.getItem('zrt-theme'), 'gelo');
  assert.deepEqual(['rosa', 'gelo', 'acido'].map((id) => button(id).getAttribute('aria-checked')), ['false', 'true', 'false']);
  page.click(button('rosa'));
  assert.equal(root.hasAttribute('data-theme'), false);
  assert.equal(page.window.localStorage.getItem('zrt-theme'), 'rosa');
  assert.equal(button('rosa').getAttribute('aria-checked'), 'true');
  page.close();

  const next = loadPage({ storage: { 'zrt-theme': 'rosa' }, only: ['theme-boot.js'] });
  assert.equal(next.document.documentElement.hasAttribute('data-theme'), false);
  next.close();
});

test('a choice that cannot be stored still recolours the running window', () => {
  const page = loadPage({
    only: ['app.js', 'theme.js'],
    before(window) {
      window.Storage.prototype.setItem = () => { throw new window.DOMException('full', 'QuotaExceededError'); };
    },
  });
  page.click(page.document.querySelector('#theme-pick [data-theme="acido"]'));
  assert.equal(page.document.documentElement.getAttribute('data-theme'), 'acido');
  assert.equal(page.document.querySelector('#theme-pick [data-theme="acido"]').getAttribute('aria-checked'), 'true');
  page.close();
});

test('the drawer opens with the menu button and closes by veil, item, link, chip and Escape', () => {
  const closers = [
    ['the menu button again', (p) => p.click(p.$('rail-toggle'))],
    ['the veil', (p) => p.click(p.$('rail-veil'))],
    ['a rail item', (p) => p.click(p.document.querySelector('.product[data-view="zyrnblob"] .product-name'))],
    ['a coming-soon item added later', (p) => {
      const item = p.document.createElement('button');
      item.className = 'product soon';
      p.$('nav-soon').appendChild(item);
      p.click(item);
    }],
    ['a rail link', (p) => p.click(p.$('btn-report-bug'))],
    ['the account chip', (p) => p.click(p.$('account-chip'))],
    ['Escape', (p) => p.key('Escape')],
  ];
  for (const [what, close] of closers) {
    const page = loadPage();
    const body = page.document.body;
    assert.ok(!body.classList.contains('rail-open'), 'closed at start');
    page.click(page.$('rail-toggle'));
    assert.ok(body.classList.contains('rail-open'), what);
    close(page);
    assert.ok(!body.classList.contains('rail-open'), what);
    page.close();
  }
});

test('a studio panel tab shows its pane alone and scrolls the panel to the top', () => {
  const page = loadPage({ only: ['app.js', 'studio.js', 'datamosh.js', 'camera.js', 'layout.js'] });
  const camera = page.document.querySelector('#view-zyrncamera .st-panel');
  const mosh = page.document.querySelector('#view-datamosh .st-panel');
  const on = (panel, sel) => Array.from(panel.querySelectorAll(sel + '.on'), (el) => el.dataset.sttab || el.dataset.stpane);
  camera.scrollTop = 240;
  page.click(camera.querySelector('[data-sttab="presets"]'));
  assert.deepEqual(on(camera, '[data-sttab]'), ['presets']);
  assert.deepEqual(on(camera, '.st-pane'), ['presets']);
  assert.equal(camera.scrollTop, 0);
  assert.deepEqual(on(mosh, '.st-pane'), ['controles'], 'another panel keeps its own pane');
  page.click(mosh.querySelector('[data-sttab="preset"]'));
  assert.deepEqual(on(mosh, '.st-pane'), ['preset']);
  assert.deepEqual(on(camera, '.st-pane'), ['presets']);
  page.close();
});

test('wordmarks are built letter by letter, spaces as spacers', () => {
  const page = loadPage({
    only: ['fx.js'],
    before(window) {
      const doc = window.document;
      for (const text of ['Z T', null]) {
        const el = doc.createElement('div');
        el.className = 'wordmark extra';
        if (text !== null) el.dataset.text = text;
        el.textContent = 'old';
        doc.body.appendChild(el);
      }
    },
  });
  const parts = (el) => Array.from(el.children, (c) => `${c.className}:${c.textContent}`);
  assert.deepEqual(parts(page.document.querySelector('.brand-name')),
    ['ch:Z', 'ch:y', 'ch:r', 'ch:n', 'ch:T', 'ch:o', 'ch:o', 'ch:l', 'ch:s']);
  assert.equal(page.document.querySelector('.auth-wordmark').textContent, 'HALVENOR');
  const [spaced, empty] = page.document.querySelectorAll('.wordmark.extra');
  assert.deepEqual(parts(spaced), ['ch:Z', 'sp:', 'ch:T']);
  assert.equal(empty.childNodes.length, 0);
  page.close();
});

test('idle follows the window focus and the document visibility', () => {
  const page = loadPage({ only: ['fx.js'] });
  const { window, document } = page;
  let focused = false;
  let hidden = false;
  document.hasFocus = () => focused;
  Object.defineProperty(document, 'hidden', { get: () => hidden, configurable: true });
  const idle = () => document.body.classList.contains('idle');
  assert.ok(idle(), 'a window without focus starts idle');
  focused = true;
  window.dispatchEvent(new window.FocusEvent('focus'));
  assert.ok(!idle());
  focused = false;
  window.dispatchEvent(new window.FocusEvent('blur'));
  assert.ok(idle());
  focused = true;
  hidden = true;
  document.dispatchEvent(new window.Event('visibilitychange'));
  assert.ok(idle(), 'hidden counts as idle even with focus');
  hidden = false;
  document.dispatchEvent(new window.Event('visibilitychange'));
  assert.ok(!idle());
  page.close();
});

test('the rail takes its layout from the window width', () => {
  const css = loadStyles();
  const at = (width, selector, property) => css.valueAt({ width, height: 720 }, selector, property);
  const cases = [
    { width: 1920, columns: '268px minmax(0, 1fr)', text: 'flex', toggle: 'none', rail: undefined },
    { width: 1241, columns: '268px minmax(0, 1fr)', text: 'flex', toggle: 'none', rail: undefined },
    { width: 1240, columns: '80px minmax(0, 1fr)', text: 'none', toggle: 'none', rail: undefined },
    { width: 1120, columns: '80px minmax(0, 1fr)', text: 'none', toggle: 'none', rail: undefined },
    { width: 861, columns: '80px minmax(0, 1fr)', text: 'none', toggle: 'none', rail: undefined },
    { width: 860, columns: 'minmax(0, 1fr)', text: 'flex', toggle: 'flex', rail: 'fixed' },
    { width: 640, columns: 'minmax(0, 1fr)', text: 'flex', toggle: 'flex', rail: 'fixed' },
  ];
  for (const c of cases) {
    assert.equal(at(c.width, 'body', 'grid-template-columns'), c.columns, `columns at ${c.width}`);
    assert.equal(at(c.width, '.product-text', 'display'), c.text, `item texts at ${c.width}`);
    assert.equal(at(c.width, '.group-label', 'display'), c.text, `group labels at ${c.width}`);
    assert.equal(at(c.width, '.rail-toggle', 'display'), c.toggle, `menu button at ${c.width}`);
    assert.equal(at(c.width, '.rail', 'position'), c.rail, `rail position at ${c.width}`);
  }
  assert.equal(at(860, '.rail', 'width'), '272px');
  assert.equal(at(860, '.rail', 'transform'), 'translateX(-104%)');
  assert.equal(at(860, 'body.rail-open .rail', 'transform'), 'none');
  assert.equal(at(860, 'body.rail-open .rail-veil', 'display'), 'block');
  assert.equal(at(1120, 'body.rail-open .rail-veil', 'display'), undefined, 'the veil shows only in the drawer layout');
  assert.equal(at(1040, '.grid', 'grid-template-columns'), 'minmax(0, 1fr)');
  // Studios stack once the main area is 920px or less: below 1001px with the icon rail.
  assert.equal(at(1000, '.st-layout', 'grid-template-columns'), 'minmax(0, 1fr)');
  assert.equal(at(1001, '.st-layout', 'grid-template-columns'), 'minmax(0, 1fr) clamp(320px, 34%, 420px)');
  assert.equal(at(1041, '.grid', 'grid-template-columns'), '1fr 1fr');
  assert.equal(css.valueAt({ width: 1120, height: 760 }, '.hub-stage', 'height'), '420px');
  assert.equal(css.valueAt({ width: 1120, height: 761 }, '.hub-stage', 'height'), '470px');
  assert.equal(at(1920, 'body.hub-mode .rail', 'display'), undefined, 'Home hides the rail through its own rule');
  assert.match(css.text, /body\.hub-mode :is\(\.rail, \.rail-toggle, \.rail-veil\) \{ display: none !important; \}/);
});

test('every accent colour derives from the hue and the themes change only the hue and the ink on the gradient', () => {
  const css = loadStyles();
  const root = Array.from(css.sheet.cssRules).find((r) => r.selectorText === ':root').style;
  const accents = ['--accent', '--accent-ink', '--grad', '--pink', '--hot', '--violet', '--cyan', '--lime', '--orange', '--mint'];
  const fixed = ['--bg', '--panel', '--panel-2', '--panel-3', '--ink', '--muted', '--dim', '--line', '--line-2', '--red'];
  for (const token of accents) assert.match(root.getPropertyValue(token), /var\(--h\)/, token);
  for (const token of fixed) assert.doesNotMatch(root.getPropertyValue(token), /var\(--h\)/, token);
  assert.equal(root.getPropertyValue('--h').trim(), '262');
  const themes = Array.from(css.sheet.cssRules).filter((r) => /^:root\[data-theme=/.test(r.selectorText || ''));
  const set = {};
  for (const r of themes) for (const name of Array.from(r.style)) (set[r.selectorText] ||= {})[name] = r.style.getPropertyValue(name).trim();
  assert.deepEqual(set, {
    ':root[data-theme="gelo"]': { '--h': '195', '--on-grad': 'hsl(var(--h) 70% 9%)' },
    ':root[data-theme="acido"]': { '--h': '85', '--on-grad': 'hsl(var(--h) 70% 9%)' },
  });
  assert.equal(root.getPropertyValue('--on-grad').trim(), '#fff');
  assert.match(css.text, /@font-face \{\s*font-family: "Geist";\s*src: url\("fonts\/Geist\.woff2"\)/);
  assert.match(css.text, /@font-face \{\s*font-family: "Geist Mono";\s*src: url\("fonts\/GeistMono\.woff2"\)/);
  assert.doesNotMatch(css.text, /url\(["']?https?:/, 'no resource comes from the network');
});
