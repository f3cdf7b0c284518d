'use strict';
// The screens a new user sees, in the real window against the fake hosted backend: Home, the login,
// the account, reviews, suggestions and the coming-soon page at the widths of the rail's three
// layouts, logged out and logged in, with their layout measured. One test per screen, each with a
// program of its own (ctest runs them as e2e_ui_screens_<screen>, side by side). Screenshots are
// kept in $ZRT_SHOTS_DIR when it is set.
const test = require('node:test');
const assert = require('node:assert/strict');
const { PNG } = require('pngjs');
const { startApp, privateTree, removeTree } = require('./webdriver');
const { startFakeBackend, EMAIL, PASSWORD } = require('./fake_backend');
const { KEY, atRest, setViewport, shot, restingScreenshot, waitForHome, checkDialogKeys } = require('./screen');

const WIDTHS = [1241, 1120, 860];

// Page-side measures. `lines(el)` counts the lines its text takes; `gap(a, b)` is the room between
// the bottom of a and the top of b; `drawnIn(el, family)` tells whether el's text draws as it does
// in that family alone.
const MEASURES = `
  const $ = (id) => document.getElementById(id);
  const rect = (el) => el.getBoundingClientRect();
  const lines = (el) => { const r = document.createRange(); r.selectNodeContents(el); return new Set(Array.from(r.getClientRects(), (b) => Math.round(b.top))).size; };
  const gap = (a, b) => Math.round(rect(b).top - rect(a).bottom);
  const meet = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  const colour = (value) => { const p = document.createElement('i'); p.style.color = value; document.body.append(p); const c = getComputedStyle(p).color; p.remove(); return c; };
  const drawnIn = (el, family) => {
    const width = (fam) => {
      const probe = document.createElement('span');
      probe.style.font = getComputedStyle(el).font;
      probe.style.fontFamily = fam;
      probe.style.position = 'absolute';
      probe.style.whiteSpace = 'nowrap';
      probe.textContent = el.textContent;
      document.body.append(probe);
      const w = probe.getBoundingClientRect().width;
      probe.remove();
      return w;
    };
    return width(getComputedStyle(el).fontFamily) === width(family) && width(family) !== width('monospace');
  };
`;
const measure = (app, body, ...args) => app.executeAsync(`${MEASURES} await document.fonts.ready; ${body}`, ...args);

async function showScreen(app, view) {
  await app.execute('showView(arguments[0])', view);
  await atRest(app);
}

// Home: no arrow covers a side card's text; the dots and the key hint lie inside the window; the
// heading draws in the page's own face.
async function checkHome(app, what) {
  // A new width moves the cards after the resize has been handled: measure again until they stand
  // still (or the deadline passes, and the last reading is judged).
  let home = null;
  for (let tries = 0; tries < 20; tries++) {
    home = await measureHome(app);
    if (!home.covered.length) break;
    await new Promise((r) => setTimeout(r, 150));
    await atRest(app);
  }
  assert.deepEqual(home.covered, [], `${what}: arrows beside the side cards' text`);
  assert.equal(home.scrolled, 0, what);
  assert.ok(home.dots <= home.height && home.hint <= home.height, `${what}: dots and hint inside the window ${JSON.stringify(home)}`);
  assert.ok(home.geist, `${what}: the heading draws in Geist`);
}

function measureHome(app) {
  return measure(app, `
    const covered = [];
    for (const [arrow, d] of [['hub-prev', '-1'], ['hub-next', '1']]) {
      const card = Array.from(document.querySelectorAll('.hub-card')).find((c) => c.style.getPropertyValue('--d') === d);
      for (const part of card.querySelectorAll('.hub-kicker, .hub-name, .hub-desc, .hub-item, .hub-count')) {
        const r = document.createRange();
        r.selectNodeContents(part);
        if (Array.from(r.getClientRects()).some((b) => meet(b, rect($(arrow))))) covered.push(arrow + ' over ' + part.className);
      }
    }
    return { covered, hint: rect(document.querySelector('.hub-hint')).bottom, dots: rect($('hub-dots')).bottom,
      height: innerHeight, scrolled: document.querySelector('main').scrollTop, geist: drawnIn(document.querySelector('.hub-title'), 'Geist') };`);
}

async function checkLogin(app, what) {
  const login = await measure(app, `return { title: parseFloat(getComputedStyle($('auth-title')).fontSize),
    sub: parseFloat(getComputedStyle($('auth-sub')).fontSize), text: $('auth-title').textContent };`);
  assert.equal(login.text, 'Entre na sua conta', what);
  assert.ok(login.title > login.sub, `${what}: the mode title is larger than its subtitle ${JSON.stringify(login)}`);
}

// Each screen's own measures, on the screen shown.
const SCREENS = {
  account: async (app, what) => {
    const gaps = await measure(app, `
      const parts = Array.from($('view-account').children).filter((el) => !el.hidden && el.getClientRects().length);
      return parts.slice(1).map((el, i) => [parts[i].id || parts[i].className, el.id || el.className, gap(parts[i], el)]);`);
    for (const [above, below, room] of gaps) assert.ok(room >= 12, `${what}: ${below} stands ${room}px under ${above}`);
  },
  reviews: async (app, what) => {
    assert.equal(await measure(app, "return lines($('rv-send'));"), 1, `${what}: "Publicar review" on one line`);
  },
  suggest: async (app, what) => {
    const room = await measure(app, "return gap($('sg-text'), $('sg-send'));");
    assert.ok(room >= 12, `${what}: "Enviar sugestão" stands ${room}px under the text box`);
  },
  soon: async (app, what) => {
    const soon = await measure(app, `const word = document.querySelector('#view-soon h1 span');
      return { word: word.textContent, colour: getComputedStyle(word).color, accent: colour('var(--accent-ink)'),
        title: getComputedStyle(word.parentNode).color };`);
    assert.equal(soon.word, 'em breve');
    assert.equal(soon.colour, soon.accent, `${what}: "em breve" in the accent ink`);
    assert.notEqual(soon.colour, soon.title, what);
  },
};

// The hue (degrees) of the mark's tile as drawn: the mean of the pixels down the left edge of the
// tile in a screenshot, away from the rounded corners and the glyph.
async function markHue(app) {
  const png = PNG.sync.read(await restingScreenshot(app));
  const box = await app.execute(`const r = document.querySelector('.hub-mark').getBoundingClientRect();
    return [r.left, r.top, r.height, devicePixelRatio];`);
  const [left, top, height, scale] = box;
  let [r, g, b, n] = [0, 0, 0, 0];
  for (let y = top + height * 0.35; y < top + height * 0.65; y++) {
    const i = (Math.round(y * scale) * png.width + Math.round((left + 3) * scale)) * 4;
    r += png.data[i]; g += png.data[i + 1]; b += png.data[i + 2]; n++;
  }
  [r, g, b] = [r / n, g / n, b / n];
  const max = Math.max(r, g, b);
  const d = max - Math.min(r, g, b);
  assert.ok(d > 40, `the tile is coloured (${box}: ${[r, g, b].map(Math.round)})`);
  const h = max === r ? ((g - b) / d) % 6 : max === g ? (b - r) / d + 2 : (r - g) / d + 4;
  return (h * 60 + 360) % 360;
}

// A program of its own against the fake backend, on Home with the login over it.
async function onHome(body) {
  const tree = privateTree();
  const backend = await startFakeBackend(tree);
  const app = await startApp({ tree });
  try {
    await waitForHome(app);
    await app.waitFor("return !document.getElementById('auth').hidden && document.activeElement.id === 'auth-email'");
    await atRest(app);
    await body(app);
  } finally {
    await app.quit();
    backend.stop();
    if (!process.env.ZRT_E2E_KEEP) removeTree(tree.root);
  }
}

// Logs in through the login's own form and puts the update pop-up that follows off with "Agora não".
async function logIn(app) {
  await app.execute("document.getElementById('auth').hidden = false; document.getElementById('auth-email').focus()");
  await app.sendKeys(await app.find('#auth-email'), EMAIL);
  await app.sendKeys(await app.find('#auth-pass'), PASSWORD);
  await app.click(await app.find('#auth-submit'));
  await app.waitFor("return document.getElementById('auth').hidden && window.acct && acct.logged_in");
  await app.waitFor("return document.getElementById('upd-modal').classList.contains('show')");
  await app.click(await app.find('#upd-later'));
  await app.waitFor("return document.getElementById('upd-modal').hidden");
}

// Logged out the login covers everything; the screens beneath are measured with it set aside.
const setLoginAside = (app) => app.execute("document.getElementById('auth').hidden = true");

// Each screen's run, by the name ctest gives it in ZRT_SCREEN (every one when it is not set).
const RUNS = {};

RUNS.login = ['the login: its title at each width, the keyboard kept inside, and its keys its own', async (app) => {
  for (const width of WIDTHS) {
    await setViewport(app, width, 720);
    await atRest(app);
    await checkLogin(app, `login at ${width}`);
    await shot(app, `out-login-${width}`);
  }
  await setViewport(app, 860, 600);
  await atRest(app);
  await checkLogin(app, 'login at 860 × 600');
  await shot(app, 'out-login-860x600');

  // The login holds the keyboard, also once "Esqueci minha senha" has hidden the link that had it;
  // it has no way out, so Escape leaves it open.
  await app.execute("document.getElementById('auth-forgot').focus()");
  await app.keys(KEY.enter);
  assert.equal(await app.execute("return document.getElementById('auth-title').textContent"), 'Recuperar senha');
  await checkDialogKeys(app, '#auth', null, 'login after "Esqueci minha senha"', { escapes: false });
  await app.keys(KEY.escape);
  assert.equal(await app.execute("return document.getElementById('auth').hidden"), false, 'Escape leaves the login open');
  await app.execute("document.getElementById('auth-toggle').click()");

  // The overlay's keys are its own: an arrow on its button leaves the carousel behind it alone,
  // and Enter on "Entrar" logs in instead of entering an area.
  const centre = () => app.execute("return document.querySelector('.hub-card.on .hub-name').textContent");
  await app.sendKeys(await app.find('#auth-email'), EMAIL);
  await app.sendKeys(await app.find('#auth-pass'), PASSWORD);
  const submit = await app.find('#auth-submit');
  await app.sendKeys(submit, KEY.right);
  assert.equal(await centre(), 'Ferramentas');
  await app.sendKeys(submit, KEY.enter);
  await app.waitFor("return document.getElementById('auth').hidden && window.acct && acct.logged_in");
  assert.ok(await app.execute("return document.body.classList.contains('hub-mode')"), 'still on Home');
  assert.equal(await centre(), 'Ferramentas');

  // With the account read, the update pop-up offers the Relayo package, which get_state reports
  // as not downloaded. It holds the keyboard from its first Tab; Escape puts the offer off as
  // "Agora não" does.
  await app.waitFor("return document.getElementById('upd-modal').classList.contains('show')");
  assert.match(await app.execute("return document.getElementById('upd-modal').dataset.items"), /(^|,)relayo@1\.2\.0(,|$)/);
  await checkDialogKeys(app, '#upd-modal', null, 'update pop-up');
  assert.ok(await app.execute("return updSnoozed.has('relayo@1.2.0')"), 'Escape put the offer off');
}];

RUNS.home = ['Home: the carousel at each width, logged out and logged in, and the mark in each theme\'s hue', async (app) => {
  await setLoginAside(app);
  for (const width of WIDTHS) {
    await setViewport(app, width, 720);
    await showScreen(app, 'hub');
    await checkHome(app, `home at ${width}, logged out`);
    await shot(app, `out-home-${width}`);
  }
  await logIn(app);
  for (const [width, height] of [...WIDTHS.map((w) => [w, 720]), [860, 600]]) {
    await setViewport(app, width, height);
    await showScreen(app, 'hub');
    await checkHome(app, `home at ${width} × ${height}`);
    await shot(app, height === 720 ? `in-home-${width}` : `in-home-${width}x${height}`);
  }

  // The mark takes each theme's hue, chosen in the account screen's picker.
  await setViewport(app, 1241, 720);
  for (const [theme, hue] of [['gelo', 195], ['acido', 85], ['rosa', 262]]) {
    await showScreen(app, 'account');
    await app.click(await app.find(`#theme-pick [data-theme="${theme}"]`));
    await showScreen(app, 'hub');
    const seen = await markHue(app);
    assert.ok(Math.abs(seen - hue) < 15, `${theme}: the mark's hue is ${seen.toFixed(0)}, not ${hue}`);
    await shot(app, `in-home-${theme}`);
  }
}];

for (const [view, check] of Object.entries(SCREENS)) {
  RUNS[view] = [`${view}: laid out at each width, logged out and logged in`, async (app) => {
    await setLoginAside(app);
    for (const width of WIDTHS) {
      await setViewport(app, width, 720);
      await showScreen(app, view);
      await check(app, `${view} at ${width}, logged out`);
      await shot(app, `out-${view}-${width}`);
    }
    await showScreen(app, 'hub');
    await logIn(app);
    for (const width of WIDTHS) {
      await setViewport(app, width, 720);
      await showScreen(app, view);
      await check(app, `${view} at ${width}`);
      await shot(app, `in-${view}-${width}`);
    }
  }];
}

const only = process.env.ZRT_SCREEN;
if (only && !RUNS[only]) throw new Error(`ZRT_SCREEN=${only}: no such screen (${Object.keys(RUNS)})`);
for (const [screen, [title, run]] of Object.entries(RUNS)) {
  if (!only || only === screen) test(title, () => onHome(run));
}
