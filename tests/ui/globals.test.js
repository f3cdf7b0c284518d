'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const acorn = require('acorn');
const { loadPage, pageScripts, readUi } = require('./support/page');

test('toast keeps one message and one timer, restarted by every call', async (t) => {
  const cases = [
    { what: 'a message, then an error 2 s later', first: ['Salvo.', false], gap: 2000,
      second: ['Falhou.', true], err: true, hidesAfter: 7000 },
    { what: 'an error, then a message 1 s later', first: ['Falhou.', true], gap: 1000,
      second: ['Salvo.', false], err: false, hidesAfter: 3500 },
    { what: 'two errors 5 s apart', first: ['A', true], gap: 5000,
      second: ['B', true], err: true, hidesAfter: 7000 },
  ];
  for (const c of cases) {
    await t.test(c.what, () => {
      const page = loadPage({ only: ['app.js'] });
      const el = page.$('toast');
      page.window.toast(...c.first);
      page.tick(c.gap);
      page.window.toast(...c.second);
      assert.equal(el.textContent, c.second[0]);
      assert.equal(el.classList.contains('err'), c.err);
      page.tick(c.hidesAfter - 1);
      assert.ok(el.classList.contains('show'), 'still shown just before its own delay ends');
      page.tick(1);
      assert.ok(!el.classList.contains('show'), 'hidden when its own delay ends');
      assert.equal(el.textContent, c.second[0], 'the text stays while it fades out');
      assert.equal(page.clock.pending.size, 0, 'no timer left behind');
      page.close();
    });
  }
});

test('toast shows text, never markup', () => {
  const page = loadPage({ only: ['app.js'] });
  page.window.toast('<b>oi</b>');
  assert.equal(page.$('toast').textContent, '<b>oi</b>');
  assert.equal(page.$('toast').children.length, 0);
  page.close();
});

test('pill is a detached element of classes pill and its kind holding its text', () => {
  const page = loadPage({ only: ['app.js'] });
  const ok = page.window.pill('instalado', 'ok');
  assert.deepEqual([...ok.classList], ['pill', 'ok']);
  assert.equal(ok.textContent, 'instalado');
  assert.equal(ok.parentNode, null);
  const markup = page.window.pill('<i>x</i>', 'warn');
  assert.equal(markup.textContent, '<i>x</i>');
  assert.equal(markup.children.length, 0);
  assert.deepEqual([...page.window.pill('recebida').classList], ['pill']);
  page.close();
});

test('STATE_LABEL words an install state and falls back to "?" off', () => {
  const page = loadPage({ only: ['app.js'] });
  const label = (word) => Array.from(page.eval(`STATE_LABEL[${JSON.stringify(word)}]`));
  assert.deepEqual(label('atualizado'), ['instalado', 'ok']);
  assert.deepEqual(label('desatualizado'), ['desatualizado', 'warn']);
  assert.deepEqual(label('ausente'), ['não instalado', 'off']);
  assert.deepEqual(label('desconhecido'), ['?', 'off']);
  for (const word of ['sem-host', '', 'Atualizado'])
    assert.deepEqual(label(word), ['?', 'off'], word);
  assert.deepEqual(Object.keys(page.window.STATE_LABEL),
    ['atualizado', 'desatualizado', 'ausente', 'desconhecido']);
  page.close();
});

test('invoke hands command and arguments to the bridge and passes its answer and rejection on', async () => {
  const page = loadPage({
    only: ['app.js'],
    answers: { relayo_state: { ok: true }, broken: () => { throw 'não deu'; } },
  });
  const args = { path: '/a b', n: 2 };
  assert.deepEqual(JSON.parse(JSON.stringify(await page.eval('invoke')('relayo_state', args))), { ok: true });
  assert.deepEqual(page.bridge.calls[0].args, args, 'arguments go through unchanged');
  await assert.rejects(page.eval('invoke')('broken'), (err) => err === 'não deu');
  await assert.rejects(page.eval('invoke')('nope', {}), (err) => err === 'Command nope not found');
  // The Relayo screen's own reads when the page has loaded aside.
  const screen = ['get_state', 'conflicts'];
  assert.deepEqual(page.bridge.calls.map((c) => c.cmd).filter((cmd) => !screen.includes(cmd)), ['relayo_state', 'broken', 'nope']);
  assert.equal(page.eval('$')('toast'), page.$('toast'));
  assert.equal(page.eval('$')('no-such-id'), null);
  page.close();
});

test('the bridge delivers events to every listener and unlistens', async () => {
  const page = loadPage({ only: ['app.js'] });
  const seen = [];
  const unlisten = await page.window.__zrt.listen('zc-progress', (e) => seen.push([e.event, e.payload, typeof e.id]));
  page.bridge.emit('zc-progress', [1, 4]);
  unlisten();
  page.bridge.emit('zc-progress', [2, 4]);
  assert.deepEqual(seen, [['zc-progress', [1, 4], 'number']]);
  page.close();
});

// What a page script publishes on purpose: `window.NAME = …` and `Object.assign(window, { NAME, … })`.
function publishedBy(program) {
  const names = new Set();
  const isWindow = (node) => node && node.type === 'Identifier' && node.name === 'window';
  const visit = (node) => {
    if (node.type === 'AssignmentExpression' && node.left.type === 'MemberExpression' && isWindow(node.left.object) && !node.left.computed) {
      names.add(node.left.property.name);
    }
    if (node.type === 'CallExpression' && node.callee.type === 'MemberExpression' && node.callee.object.name === 'Object'
      && node.callee.property.name === 'assign' && isWindow(node.arguments[0]) && node.arguments[1]?.type === 'ObjectExpression') {
      for (const prop of node.arguments[1].properties) names.add(prop.key.name);
    }
    for (const value of Object.values(node)) {
      for (const child of Array.isArray(value) ? value : [value]) if (child && typeof child.type === 'string') visit(child);
    }
  };
  visit(program);
  return names;
}

// The page's classic scripts share one global scope: a name one declares at its top level, or
// assigns without declaring, reaches every other script and can silently replace one of theirs.
test('the page\'s scripts keep their own names to themselves and add to the window only what they publish', async () => {
  const bare = loadPage({ only: [] });
  const before = new Set(Object.getOwnPropertyNames(bare.window));
  const scripts = pageScripts(bare.document);
  bare.close();
  const published = new Set();
  for (const name of scripts) {
    const program = acorn.parse(readUi(name), { ecmaVersion: 'latest', sourceType: 'script' });
    const shared = program.body.filter((node) => node.type !== 'ExpressionStatement')
      .map((node) => `${node.type} ${node.id?.name ?? node.declarations?.map((d) => d.id.name).join(', ') ?? ''}`);
    assert.deepEqual(shared, [], `${name} declares at its top level`);
    for (const published_name of publishedBy(program)) published.add(published_name);
  }
  const page = loadPage();
  await page.settle();
  const added = Object.getOwnPropertyNames(page.window).filter((name) => !before.has(name));
  page.close();
  assert.ok(added.includes('showView') && added.includes('Keyline'), `the page ran: ${added}`);
  assert.deepEqual(added.filter((name) => !published.has(name)), [], 'globals no script publishes');
});

test('app.el builds an element with its class and its text, never markup', () => {
  const page = loadPage({ only: ['app.js'] });
  const { el } = page.window.app;
  const cases = [
    { what: 'class and text', args: ['li', 'muted', '<b>x</b>'], html: '<li class="muted">&lt;b&gt;x&lt;/b&gt;</li>' },
    { what: 'no class', args: ['span', null, 'oi'], html: '<span>oi</span>' },
    { what: 'empty class', args: ['span', '', 'oi'], html: '<span>oi</span>' },
    { what: 'no text', args: ['div', 'card'], html: '<div class="card"></div>' },
    { what: 'null text', args: ['div', 'card', null], html: '<div class="card"></div>' },
    { what: 'a number', args: ['b', null, 0], html: '<b>0</b>' },
  ];
  for (const c of cases) {
    const node = el(...c.args);
    assert.equal(node.outerHTML, c.html, c.what);
    assert.equal(node.parentNode, null, `${c.what}: detached`);
  }
  page.close();
});

test('app events reach every listener with their detail, whatever one listener throws', () => {
  const page = loadPage({ only: ['app.js'] });
  const { app } = page.window;
  const seen = [];
  app.on('account-loaded', (detail) => seen.push(['first', detail]));
  app.on('account-loaded', () => { throw new Error('quebrou'); });
  app.on('account-loaded', (detail) => seen.push(['third', detail]));
  app.on('logged-in', (detail) => seen.push(['other', detail]));
  app.emit('account-loaded', 7);
  assert.deepEqual(seen, [['first', 7], ['third', 7]]);
  assert.ok(Object.isFrozen(app), 'the namespace cannot lose a member');
  page.close();
});
