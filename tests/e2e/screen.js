// What the screen tests share: sizing the page, waiting for it to come to rest, and screenshots.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { sleep } = require('./webdriver');

// Longest transition of the shell (carousel 0.55 s) plus a wide margin: frames come slowly in the
// sanitized build under Xvfb.
const SETTLE_MS = 1500;

const KEY = { left: '\uE012', right: '\uE014', enter: '\uE007', escape: '\uE00C', tab: '\uE004', shift: '\uE008' };

// The engine applies media queries in its next rendering update; asking for an animation frame
// makes it run one (an idle page under Xvfb may not get one soon by itself). On a starved machine
// the frame can take longer than a script may run, so the wait gives up after a while and the
// assertions that follow wait for what they need.
const nextFrame = (app) => app.executeAsync(`return await new Promise((r) => {
  requestAnimationFrame(() => requestAnimationFrame(r));
  setTimeout(r, 10000);
})`);

// Waits until nothing on the page moves any more (transitions and animations included).
const atRest = (app) => app.waitFor("return document.getAnimations().every((a) => a.playState !== 'running')");

// Sizes the window so that the page itself is exactly width × height.
async function setViewport(app, width, height) {
  await app.setWindowRect({ width, height });
  for (let i = 0; i < 3; i++) {
    const [w, h] = await app.execute('return [window.innerWidth, window.innerHeight]');
    if (w === width && h === height) break;
    const rect = await app.windowRect();
    await app.setWindowRect({ width: rect.width + width - w, height: rect.height + height - h });
    await sleep(100);
  }
  assert.deepEqual(await app.execute('return [window.innerWidth, window.innerHeight]'), [width, height]);
  await nextFrame(app);
}

const shotsDir = process.env.ZRT_SHOTS_DIR;
if (shotsDir) fs.mkdirSync(shotsDir, { recursive: true });

// A screenshot for a person to look at, kept in $ZRT_SHOTS_DIR; nothing at all when it is not set.
// The wait lets frames that come slowly settle, so that the picture shows what the test saw.
async function shot(app, name) {
  if (!shotsDir) return;
  await sleep(SETTLE_MS);
  await nextFrame(app);
  fs.writeFileSync(path.join(shotsDir, name + '.png'), await app.screenshot());
}

// A screenshot to read pixels from: taken once nothing on the page moves and a frame has been drawn.
async function restingScreenshot(app) {
  await atRest(app);
  await nextFrame(app);
  return app.screenshot();
}

async function waitForHome(app) {
  await app.waitFor("return document.body.classList.contains('hub-mode') && document.querySelectorAll('.hub-card').length === 5");
}

// A dialog holds the keyboard: Tabs forward and as many back never leave `layer` (a CSS
// selector), Escape closes it (it ends hidden), and the focus goes back to the element `opener`
// selects (when one is given). Gives the ids or classes of the elements the Tabs visited, for the messages.
async function checkDialogKeys(app, layer, opener, what, { escapes = true } = {}) {
  // More Tabs than the dialog has controls, so that a way out cannot be missed.
  const count = 2 + await app.execute(`return Array.from(document.querySelector(arguments[0]).querySelectorAll('a[href], button, input, select, textarea, [tabindex]'))
    .filter((el) => !el.disabled && el.getClientRects().length > 0).length;`, layer);
  const focused = () => app.execute(`const a = document.activeElement;
    return { inside: !!a && a !== document.querySelector(arguments[0]) && document.querySelector(arguments[0]).contains(a),
      name: a ? (a.id || a.className || a.tagName) : null };`, layer);
  const start = await focused();
  assert.ok(start.inside, `${what}: the focus is inside on opening, not on ${start.name}`);
  const seen = [];
  for (const step of [KEY.tab, [KEY.shift, KEY.tab]]) {
    for (let i = 0; i < count; i++) {
      await app.keys(step);
      const now = await focused();
      seen.push(now.name);
      assert.ok(now.inside, `${what}: Tab ${i + 1}${Array.isArray(step) ? ' back' : ''} left the dialog for ${now.name} (${seen.join(', ')})`);
    }
  }
  if (escapes) {
    await app.keys(KEY.escape);
    await app.waitFor('return document.querySelector(arguments[0]).hidden', 10000, layer);
    if (opener) {
      const back = await app.execute('return document.activeElement === document.querySelector(arguments[0])', opener);
      assert.ok(back, `${what}: the focus is back on ${opener}`);
    }
  }
  return seen;
}

// Whether the element is wholly inside the window and is what the window shows at its centre (no
// scrolling needed, nothing over it).
async function inView(app, selector) {
  return app.execute(`const el = document.querySelector(arguments[0]);
    const r = el.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return { ok: r.width > 0 && r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth && !!hit && (hit === el || el.contains(hit)),
      rect: [r.left, r.top, r.right, r.bottom].map(Math.round), window: [innerWidth, innerHeight] };`, selector);
}

module.exports = { SETTLE_MS, KEY, nextFrame, atRest, setViewport, shot, restingScreenshot, waitForHome, checkDialogKeys, inView };
