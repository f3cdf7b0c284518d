'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { openPage } = require('./update_harness.js');

const SIX_HOURS = 6 * 3600 * 1000;
const LAUNCHER = { version: '0.25.0', current: '0.24.1', notes: 'Correções' };

// An account whose product list gives these latest versions.
function account(latest) {
  return { server: true, logged_in: true, me: { products: Object.entries(latest).map(([id, v]) => ({ id, latest_version: v })) } };
}

// A page with both scripts; the launcher check answers `launcher`, the state commands `local`.
function popupPage({ launcher = null, local = {}, acct = null, storage = { 'zrt-seen-version': '0.24.1' }, version = '0.24.1' } = {}) {
  // The program's catalogue answers the products in the pop-up's order, each with its state command.
  const catalogue = [{ id: 'relayo', label: 'Relayo', state_command: 'get_state', version_field: 'payload_version' }];
  const commands = {
    launcher_update_check: launcher,
    product_catalogue: catalogue,
    get_state: () => ({ launcher_version: version, payload_version: local.relayo ?? '' }),
  };
  for (const [cmd, id, label] of [['dm_state', 'datamosh', 'Datamosh'], ['zc_state', 'zyrncamera', 'Dovedu Zud'],
    ['zs_state', 'zyrnshift', 'Timeshift'], ['zb_state', 'zyrnblob', 'Blob'], ['cr_state', 'rastrel', 'Scanline'],
    ['dc_state', 'decupador', 'Decupador'], ['sz_state', 'stabilizer', 'Stabilizer']]) {
    commands[cmd] = () => ({ downloaded: local[id] ?? '', hosts: [], resolve_found: false });
    catalogue.push({ id, label, state_command: cmd, version_field: 'downloaded' });
  }
  commands.dc_state = () => ({ downloaded: local.decupador ?? null });
  return openPage({ answers: commands, storage, acct });
}

function popup(page) {
  const modal = page.$('upd-modal');
  return {
    open: !modal.hidden,
    title: page.$('upd-title').textContent,
    rows: [...page.$('upd-list').querySelectorAll('.upd-row')].map((r) => r.textContent.replace('Atualizar', '').trim()),
    items: modal.dataset.items,
  };
}

test('updNewer compares dotted versions part by part', () => {
  const page = popupPage();
  const cases = [
    ['1.10.0', '1.9.0', true], ['1.9.0', '1.10.0', false], ['1.2', '1.2.0', false], ['1.2.0', '1.2', false],
    ['1.2.0', '1.2.0', false], ['1.2.1', '1.2', true], ['0.0.1', '?', true], ['0', '?', false], ['1.0', '', true],
    [undefined, '0.1', false], ['0.6.2', '0.6.1', true], ['2.x.0', '1.9', true], ['1.x', '1.0.1', false],
  ];
  for (const [a, b, newer] of cases) assert.equal(page.window.updNewer(a, b), newer, `${a} vs ${b}`);
});

test('the pop-up lists the launcher first, then each downloaded product that is behind', async () => {
  const page = popupPage({
    launcher: LAUNCHER,
    acct: account({ relayo: '0.6.1', datamosh: '1.2.0', zyrnblob: '2.0.0', rastrel: '1.0.0', decupador: '0.5.0', stabilizer: '', zyrnshift: '1.1.0' }),
    local: { relayo: '0.6.0', datamosh: '1.2.0', zyrnblob: '?', rastrel: '', decupador: null, stabilizer: '0.1.0', zyrncamera: '0.1.0' },
  });
  page.answers.zs_state = () => {
    throw 'falhou';
  };
  await page.advance(1500);
  await page.advance(100);
  assert.deepEqual(popup(page), {
    open: true,
    title: '3 atualizações disponíveis',
    rows: ['ZyrnTools0.24.1 → 0.25.0 · Correções', 'Relayo0.6.0 → 0.6.1', 'Blob? → 2.0.0'],
    items: 'zyrntools@0.25.0,relayo@0.6.1,zyrnblob@2.0.0',
  });
  assert.ok(page.$('upd-modal').classList.contains('show'));
  // One collection reads the state commands in table order, only for products the account lists
  // with a version on the server.
  page.window.updClose();
  await page.advance(260);
  page.bridge.calls.length = 0;
  await page.window.updCheck();
  assert.deepEqual(page.bridge.calls.map((c) => c.cmd), ['get_state', 'dm_state', 'zs_state', 'zb_state', 'cr_state', 'dc_state']);
});

test('only the launcher, without an account: one row and its own title', async () => {
  const page = popupPage({ launcher: { ...LAUNCHER, notes: '' } });
  await page.advance(1600);
  assert.deepEqual(popup(page), {
    open: true, title: 'ZyrnTools 0.25.0 disponível', rows: ['ZyrnTools0.24.1 → 0.25.0'], items: 'zyrntools@0.25.0',
  });
});

test('"Agora não" puts off exactly the offered versions until the next start', async () => {
  const page = popupPage({ acct: account({ relayo: '0.6.1' }), local: { relayo: '0.6.0' } });
  await page.advance(1600);
  assert.equal(popup(page).items, 'relayo@0.6.1');
  page.clickId('upd-later');
  assert.equal(page.$('upd-modal').classList.contains('show'), false);
  await page.advance(260);
  assert.equal(popup(page).open, false);
  assert.deepEqual([...page.window.updSnoozed], ['relayo@0.6.1']);

  // Datamosh was not in the pop-up when it was put off: it is offered; Relayo 0.6.1 is not.
  page.window.acct = account({ relayo: '0.6.1', datamosh: '2.0.0' });
  page.answers.dm_state = { downloaded: '1.0.0' };
  await page.window.updCheck();
  assert.deepEqual(popup(page).rows, ['Datamosh1.0.0 → 2.0.0']);
  page.window.$('upd-modal').dispatchEvent(new page.window.MouseEvent('click', { bubbles: true }));  // the layer
  await page.advance(260);

  page.window.acct = account({ relayo: '0.6.2' });
  await page.window.updCheck();
  assert.deepEqual(popup(page).rows, ['Relayo0.6.0 → 0.6.2']);
  page.window.document.dispatchEvent(new page.window.KeyboardEvent('keydown', { key: 'Escape' }));
  await page.advance(260);
  assert.equal(popup(page).open, false);
  assert.deepEqual([...page.window.updSnoozed], ['relayo@0.6.1', 'datamosh@2.0.0', 'relayo@0.6.2']);
});

test('a click inside the card does not put anything off', async () => {
  const page = popupPage({ launcher: LAUNCHER });
  await page.advance(1600);
  page.$('upd-title').click();
  await page.advance(300);
  assert.equal(popup(page).open, true);
  assert.equal(page.window.updSnoozed.size, 0);
});

test('"Atualizar" opens the product screen and presses its button 350 ms later', async () => {
  const page = popupPage({ acct: account({ datamosh: '1.1.0', relayo: '0.7.0' }), local: { datamosh: '1.0.0', relayo: '0.6.0' } });
  await page.advance(1600);
  let pressed = [];
  page.$('dm-btn-install').addEventListener('click', () => pressed.push('dm'));
  page.$('btn-install').addEventListener('click', () => pressed.push('relayo'));
  page.$('upd-list').querySelectorAll('button')[1].click();
  assert.deepEqual(page.views, ['datamosh']);
  await page.advance(349);
  assert.deepEqual(pressed, []);
  await page.advance(1);
  assert.deepEqual(pressed, ['dm']);
  assert.equal(popup(page).open, false);
  assert.equal(page.window.updSnoozed.size, 0);

  // A disabled button is left alone.
  page.$('btn-install').disabled = true;
  await page.window.updCheck();
  page.$('upd-list').querySelectorAll('button')[0].click();
  await page.advance(400);
  assert.deepEqual(pressed, ['dm']);
});

test('"Atualizar" on the launcher row goes through the launcher button and its confirmation', async () => {
  const page = popupPage({ launcher: LAUNCHER });
  page.answers.launcher_update_install = () => new Promise(() => {});
  await page.advance(1600);
  page.$('upd-list').querySelector('button').click();
  await page.advance(0);
  assert.equal(page.confirms.length, 1);
  assert.equal(page.argsOf('launcher_update_install').length, 1);
  assert.deepEqual(page.views, []);
});

test('two checks that overlap leave one set of rows', async () => {
  const page = popupPage({ acct: account({ relayo: '0.7.0', datamosh: '2.0.0' }), local: { relayo: '0.6.0', datamosh: '1.0.0' } });
  await page.advance(1400);  // before the page's own check
  await Promise.all([page.window.updCheck(), page.window.updCheck()]);
  assert.deepEqual(popup(page).rows, ['Relayo0.6.0 → 0.7.0', 'Datamosh1.0.0 → 2.0.0']);
});

test('the update pop-up waits for the news pop-up and follows it when it closes', async () => {
  const page = popupPage({ launcher: LAUNCHER, storage: { 'zrt-seen-version': '0.23.1' } });
  await page.advance(900);
  assert.equal(page.$('news-modal').hidden, false);
  assert.equal(page.document.activeElement, page.$('news-ok'), 'the keyboard goes to the pop-up');
  await page.advance(700);  // the launcher check found an update and asked for the pop-up
  assert.equal(popup(page).open, false);

  page.clickId('news-ok');
  await page.advance(259);
  assert.equal(popup(page).open, false);
  await page.advance(1);
  assert.equal(page.$('news-modal').hidden, true);
  await page.advance(0);
  assert.equal(popup(page).open, true);
  assert.equal(page.document.activeElement, page.$('upd-later'));
});

test('the pop-up checks 0.8 s after each account read and at once after the launcher check found an update', async () => {
  const page = popupPage({ local: { relayo: '0.6.0' }, storage: {} });
  await page.advance(1500);  // the start-up check, with no account yet, finds nothing
  assert.equal(popup(page).open, false);
  page.window.acct = account({ relayo: '0.7.0' });
  page.window.app.emit('account-loaded', page.window.acct);
  await page.advance(799);
  assert.equal(popup(page).open, false);
  await page.advance(1);
  assert.deepEqual(popup(page).rows, ['Relayo0.6.0 → 0.7.0']);

  page.clickId('upd-later');
  await page.advance(300);
  page.answers.launcher_update_check = LAUNCHER;
  page.window.lnUpdate = LAUNCHER;
  page.window.app.emit('launcher-update-found');
  await page.advance(0);
  assert.deepEqual(popup(page).rows, ['ZyrnTools0.24.1 → 0.25.0 · Correções']);
});

test('the 6-hour pop-up check runs only while the page is visible', async () => {
  const page = popupPage({ acct: account({ relayo: '0.7.0' }), local: { relayo: '0.7.0' } });
  await page.advance(1600);
  assert.equal(popup(page).open, false);
  page.window.acct = account({ relayo: '0.8.0' });
  page.setHidden(true);
  await page.advance(SIX_HOURS);
  assert.equal(popup(page).open, false);
  page.setHidden(false);
  await page.advance(SIX_HOURS);
  assert.equal(popup(page).open, true);
});

function news(page) {
  const modal = page.$('news-modal');
  return {
    open: !modal.hidden,
    title: page.$('news-title').textContent,
    items: [...page.$('news-list').children].map((li) => li.textContent),
    seen: page.window.localStorage.getItem('zrt-seen-version'),
  };
}

test('news appear once, on the first start of a version after another one', async () => {
  const cases = [
    { what: 'first start', stored: undefined, running: '0.24.1', shows: 0 },
    { what: 'same version', stored: '0.24.1', running: '0.24.1', shows: 0 },
    { what: 'from 0.23.1 to 0.24.1: only that entry', stored: '0.23.1', running: '0.24.1', shows: 2 },
    { what: 'to a version without an entry', stored: '0.24.1', running: '0.24.2', shows: 0 },
    { what: 'back to an older version with an entry', stored: '0.24.1', running: '0.20.0', shows: 3 },
  ];
  for (const c of cases) {
    const storage = c.stored === undefined ? {} : { 'zrt-seen-version': c.stored };
    const page = popupPage({ storage, version: c.running });
    await page.advance(900);
    const seen = news(page);
    assert.equal(seen.seen, c.running, c.what);
    assert.equal(seen.open, c.shows > 0, c.what);
    if (c.shows) {
      assert.equal(seen.title, `O que mudou na ${c.running}`, c.what);
      assert.deepEqual(seen.items, JSON.parse(JSON.stringify(page.window.NEWS[c.running])), c.what);
      assert.equal(seen.items.length, c.shows, c.what);
    }
  }
});

test('news text goes in as text, and Escape or the layer closes the pop-up', async () => {
  const page = popupPage({ storage: { 'zrt-seen-version': '0.16.1' }, version: '0.16.2' });
  await page.advance(900);
  assert.equal(page.$('news-list').querySelectorAll('li').length, 2);
  assert.equal(page.$('news-list').querySelector('b, script, img'), null);
  page.window.document.dispatchEvent(new page.window.KeyboardEvent('keydown', { key: 'Escape' }));
  await page.advance(260);
  assert.equal(page.$('news-modal').hidden, true);
});

test('a failed state read or unusable storage shows no news and stores nothing', async () => {
  const failing = popupPage({ storage: { 'zrt-seen-version': '0.23.1' } });
  failing.answers.get_state = () => {
    throw 'falhou';
  };
  await failing.advance(900);
  assert.deepEqual([news(failing).open, news(failing).seen], [false, '0.23.1']);

  const page = popupPage({ storage: { 'zrt-seen-version': '0.23.1' } });
  Object.defineProperty(page.window, 'localStorage', { get() { throw new Error('blocked'); } });
  await page.advance(900);
  assert.equal(page.$('news-modal').hidden, true);
});

test('the release notes table has 34 versions and 84 sentences', () => {
  const { NEWS } = popupPage().window;
  const keys = Object.keys(NEWS);
  assert.equal(keys.length, 34);
  assert.equal(keys.reduce((n, k) => n + NEWS[k].length, 0), 84);
  assert.ok(!keys.some((k) => k.startsWith('0.15.')));
  assert.equal(NEWS['0.14.1'][0],
    'Nomes definitivos dos plugins: Dovedu Zud, Timeshift, Blob e Scanline. Nada muda nos seus presets e projetos.');
  const counts = { '0.24.1': 2, '0.24.0': 6, '0.21.0': 5, '0.16.2': 2, '0.9.0': 4, '0.9.1': 4 };
  for (const [k, n] of Object.entries(counts)) assert.equal(NEWS[k].length, n, k);
});
