'use strict';
// The interface shell in the real window: Home, the rail at three widths, the drawer, and a
// theme that survives a restart. Screenshots are kept in $ZRT_SHOTS_DIR when it is set.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startApp, privateTree, removeTree, sleep } = require('./webdriver');
const { SETTLE_MS, KEY, atRest, setViewport, shot, waitForHome } = require('./screen');

const railBox = (app) => app.execute(`
  const r = document.querySelector('.rail').getBoundingClientRect();
  const cs = getComputedStyle(document.querySelector('.rail'));
  return { left: Math.round(r.left), right: Math.round(r.right), width: Math.round(r.width), display: cs.display,
    position: cs.position, label: getComputedStyle(document.querySelector('.group-label:not([hidden])')).display,
    toggle: getComputedStyle(document.getElementById('rail-toggle')).display };`);

const centreName = (app) => app.execute("return document.querySelector('#hub-stage .hub-card.on .hub-name').textContent");

test('Home, the rail at each width and the drawer', async () => {
  const app = await startApp();
  try {
    await waitForHome(app);
    await setViewport(app, 1120, 720);
    assert.equal(await centreName(app), 'Ferramentas');
    // The stage takes the focus in an animation frame, which can be slow to come under Xvfb.
    await app.waitFor("return document.activeElement.id === 'hub-stage'");
    await sleep(SETTLE_MS);
    assert.deepEqual((await app.execute(`return Array.from(document.querySelectorAll('.hub-card'),
      (c) => [c.querySelector('.hub-name').textContent, Number(getComputedStyle(c).opacity).toFixed(2), getComputedStyle(c).pointerEvents])`)),
    [['Ferramentas', '1.00', 'auto'], ['ZyrnCreative', '0.58', 'auto'], ['Lumora', '0.00', 'none'],
      ['Scripts úteis', '0.00', 'none'], ['Comunidade', '0.58', 'auto']]);
    assert.equal((await railBox(app)).display, 'none', 'Home hides the rail');
    await shot(app, 'home-1120');

    const stage = await app.find('#hub-stage');
    await app.sendKeys(stage, KEY.right);
    assert.equal(await centreName(app), 'ZyrnCreative');
    await app.sendKeys(stage, KEY.left);
    // A card still turning can lie over the one to click: wait for the carousel to come to rest.
    await atRest(app);
    await app.click(await app.find('.hub-card[data-i="4"]'));
    assert.equal(await centreName(app), 'Comunidade', 'a side card comes to the middle');
    await app.click(await app.find('#hub-next'));
    assert.equal(await centreName(app), 'Ferramentas');

    // Entering the tools area opens Relayo and leaves the rail on that area alone.
    await app.sendKeys(stage, KEY.enter);
    await app.waitFor("return document.getElementById('view-live').classList.contains('active')");
    assert.deepEqual(await app.execute(`return Array.from(document.querySelectorAll('.rail nav[data-group]'))
      .filter((n) => !n.hidden).map((n) => n.dataset.group)`), ['tools']);

    const widths = [
      { width: 1400, rail: 268, label: 'flex', toggle: 'none', name: 'rail-1400' },
      { width: 1241, rail: 268, label: 'flex', toggle: 'none' },
      { width: 1240, rail: 80, label: 'none', toggle: 'none' },
      { width: 1120, rail: 80, label: 'none', toggle: 'none', name: 'rail-1120' },
    ];
    for (const w of widths) {
      await setViewport(app, w.width, 720);
      const box = await railBox(app);
      assert.equal(box.width, w.rail, `rail width at ${w.width}`);
      assert.equal(box.left, 0, `rail at the left edge at ${w.width}`);
      assert.equal(box.label, w.label, `group label at ${w.width}`);
      assert.equal(box.toggle, w.toggle, `menu button at ${w.width}`);
      if (w.name) await shot(app, w.name);
    }

    await setViewport(app, 860, 720);
    await sleep(SETTLE_MS);
    let box = await railBox(app);
    assert.equal(box.position, 'fixed');
    assert.ok(box.right <= 0, `the drawer starts out of view (right edge ${box.right})`);
    assert.equal(box.toggle, 'flex');
    await shot(app, 'drawer-860-closed');

    const toggle = await app.find('#rail-toggle');
    await app.click(toggle);
    await sleep(SETTLE_MS);
    box = await railBox(app);
    assert.equal(box.left, 0, 'the drawer slides in');
    assert.equal(box.width, 272);
    assert.equal(box.label, 'flex', 'labels show again in the drawer');
    assert.equal(await app.execute("return getComputedStyle(document.getElementById('rail-veil')).display"), 'block');
    await shot(app, 'drawer-860-open');

    await app.sendKeys(await app.find('body'), KEY.escape);
    await app.waitFor("return !document.body.classList.contains('rail-open')");
    await sleep(SETTLE_MS);
    await app.click(toggle);
    await app.waitFor("return document.body.classList.contains('rail-open')");
    await sleep(SETTLE_MS);
    // The veil's middle lies to the right of the open drawer.
    await app.click(await app.find('#rail-veil'));
    await app.waitFor("return !document.body.classList.contains('rail-open')");
    await sleep(SETTLE_MS);
    await app.click(toggle);
    await sleep(SETTLE_MS);
    await app.click(await app.find('.rail .product[data-view="stabilizer"]'));
    await app.waitFor("return !document.body.classList.contains('rail-open') && document.getElementById('view-stabilizer').classList.contains('active')");

    await sleep(SETTLE_MS);
    // A screen that has just opened may still be laying out (a toast, a header settling): click
    // the menu button once nothing lies over it.
    await app.waitFor(`const b = document.getElementById('rail-toggle').getBoundingClientRect();
      const top = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
      return top !== null && top.closest('#rail-toggle') !== null`);
    await app.click(toggle);
    await sleep(SETTLE_MS);
    await app.click(await app.find('#rail-home'));
    await waitForHome(app);
    assert.equal(await app.execute("return getComputedStyle(document.getElementById('rail-toggle')).display"), 'none',
      'Home hides the menu button whatever the width');
  } finally {
    await app.quit();
  }
});

test('a chosen theme is on the page from its first script after a restart, and each theme recolours the accent', async () => {
  const tree = privateTree();
  try {
    let app = await startApp({ tree });
    try {
      await waitForHome(app);
      await setViewport(app, 1120, 720);
      await shot(app, 'theme-rosa');
      // The account chip's own handler belongs to the account screen; open its view directly.
      await app.execute("showView('account')");
      await app.click(await app.find('#theme-pick [data-theme="gelo"]'));
      assert.equal(await app.execute("return getComputedStyle(document.documentElement).getPropertyValue('--h').trim()"), '195');
    } finally {
      await app.quit();
    }

    for (const [theme, hue] of [['gelo', '195'], ['acido', '85']]) {
      app = await startApp({ tree });
      try {
        // The theme comes from the blocking head script, so it is on the root element as soon as
        // the page answers, before Home has drawn anything.
        const seen = await app.execute(`return [document.documentElement.getAttribute('data-theme'),
          getComputedStyle(document.documentElement).getPropertyValue('--h').trim(),
          getComputedStyle(document.documentElement).getPropertyValue('--accent').trim()]`);
        assert.equal(seen[0], theme);
        assert.equal(seen[1], hue);
        await waitForHome(app);
          await setViewport(app, 1120, 720);
        await shot(app, 'theme-' + theme);
        await app.execute("showView('account')");
        await app.click(await app.find('#theme-pick [data-theme="acido"]'));
      } finally {
        await app.quit();
      }
    }
  } finally {
    if (!process.env.ZRT_E2E_KEEP) removeTree(tree.root);
  }
});
