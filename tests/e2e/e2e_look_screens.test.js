'use strict';
// How the screens draw in the real engine, measured on screenshots: text on the accent gradient in
// every theme, the narrow layout's menu button over a scrolled page, selects and check boxes
// beside the other fields, studios without their package, and decimals. Two studios (Timeshift
// and Blob) have a package with the fake tool under their names; Dovedu Zud and Datamosh have
// none. Screenshots are kept in $ZRT_SHOTS_DIR when it is set.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { PNG } = require('pngjs');
const { startApp, privateTree, removeTree } = require('./webdriver');
const { atRest, setViewport, shot, restingScreenshot } = require('./screen');
const { specs } = require('../ui/support/studio');

const BUILD = process.env.ZRT_TEST_BINARY_DIR || path.resolve(__dirname, '../../build-test');
const CLIP = { width: 1920, height: 1080, fps: 29.97, frames: 300 };
const PACKAGES = {
  zs: { helper: 'zsrender', env: 'ZRT_ZYRNSHIFT_PAYLOAD', view: 'zyrnshift' },
  zb: { helper: 'zbrender', env: 'ZRT_ZYRNBLOB_PAYLOAD', view: 'zyrnblob' },
};
const THEMES = ['rosa', 'gelo', 'acido'];

let tree;
let app;

// A 480 × 270 evening sky that the fake tool hands back as every preview.
function writePicture(file) {
  const png = new PNG({ width: 480, height: 270 });
  for (let y = 0; y < 270; y++)
    for (let x = 0; x < 480; x++) png.data.set([40 + y / 3, 60 + x / 8, 140 - y / 4, 255], (y * 480 + x) * 4);
  fs.writeFileSync(file, PNG.sync.write(png));
}

before(async () => {
  tree = privateTree();
  const picture = path.join(tree.root, 'preview.png');
  writePicture(picture);
  const env = {};
  for (const [p, tool] of Object.entries(PACKAGES)) {
    const dir = path.join(tree.root, 'pkg', p);
    fs.mkdirSync(dir, { recursive: true });
    fs.symlinkSync(path.join(BUILD, 'tests', 'fake_tool'), path.join(dir, tool.helper));
    fs.writeFileSync(path.join(dir, 'VERSION'), '1.0.0\n');
    fs.writeFileSync(path.join(dir, 'fake_tool.json'), JSON.stringify({
      info: { steps: [{ out: JSON.stringify(CLIP) + '\n' }] },
      specs: { steps: [{ out: JSON.stringify(specs[p]) + '\n' }] },
      preview: { steps: [{ copy_to_out: picture }] },
      render: { steps: [{ progress: 3 }, { sleep_ms: 1500 }, { out: 'done ok\n' }] },
    }));
    env[tool.env] = dir;
  }
  app = await startApp({ tree, env });
  await setViewport(app, 1241, 720);
});
after(async () => {
  if (app) await app.quit();
  if (tree) removeTree(tree.root);
});

async function showView(view) {
  await app.execute(`const entry = document.querySelector('.rail .product[data-view="' + arguments[0] + '"]');
    if (entry) entry.click(); else showView(arguments[0]);`, view);
  await atRest(app);
}

async function setTheme(theme) {
  await showView('account');
  await app.click(await app.find(`#theme-pick [data-theme="${theme}"]`));
}

// WCAG contrast of two [r, g, b] colours.
function contrast(a, b) {
  const lum = (c) => {
    const [r, g, bl] = c.map((v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// The contrast of the text in `box` against its background, read from a screenshot: on every row,
// the background is the pixel at `bgX` (a point of the surface beside the text) and the text is
// the pixel of the row that differs from it most; glyph cores reach the text's own colour.
function textContrast(png, scale, box, bgX) {
  const at = (x, y) => {
    const i = (Math.round(y * scale) * png.width + Math.round(x * scale)) * 4;
    return [png.data[i], png.data[i + 1], png.data[i + 2]];
  };
  let best = 1;
  for (let y = box.top; y <= box.bottom; y += 1 / scale) {
    const bg = at(bgX, y);
    for (let x = box.left; x <= box.right; x += 1 / scale) best = Math.max(best, contrast(at(x, y), bg));
  }
  return best;
}

// Screen boxes of a primary button's text and of the first step number shown (null when none),
// each with a point of the gradient beside it, as the page lays them out.
const GRADIENT_BOXES = `
  const button = document.getElementById(arguments[0]);
  const b = button.getBoundingClientRect();
  const range = document.createRange();
  range.selectNodeContents(button);
  const t = range.getBoundingClientRect();
  const step = Array.from(document.querySelectorAll('.view.active .steps > li')).find((li) => li.getClientRects().length);
  const s = step && step.getBoundingClientRect();
  return {
    scale: devicePixelRatio,
    button: { box: { left: t.left, right: t.right, top: t.top + 2, bottom: t.bottom - 2 }, bgX: b.left + 5 },
    step: s ? { box: { left: s.left + 7, right: s.left + 19, top: s.top + 6, bottom: s.top + 20 }, bgX: s.left + 3 } : null,
  };`;

// Shows one tab of the Timeshift screen and measures, on a screenshot, the contrast of a primary
// button's text and of the first step number shown.
async function gradientContrasts(tab, buttonId, shotName) {
  await app.execute(`document.querySelector('#zs-tabs [data-panel="' + arguments[0] + '"]').click();
    document.getElementById(arguments[1]).scrollIntoView({ block: 'center' });`, tab, buttonId);
  await shot(app, shotName);
  // The studio lays itself out again when its settings arrive: the boxes are read on both sides
  // of the picture, until they agree.
  let png;
  let boxes;
  for (const deadline = Date.now() + 20000; ;) {
    const before = JSON.stringify(await app.execute(GRADIENT_BOXES, buttonId));
    png = PNG.sync.read(await restingScreenshot(app));
    boxes = await app.execute(GRADIENT_BOXES, buttonId);
    if (JSON.stringify(boxes) === before) break;
    assert.ok(Date.now() < deadline, `${buttonId} keeps moving: ${before} then ${JSON.stringify(boxes)}`);
  }
  const out = { [buttonId]: textContrast(png, boxes.scale, boxes.button.box, boxes.button.bgX) };
  if (boxes.step) out.step = textContrast(png, boxes.scale, boxes.step.box, boxes.step.bgX);
  return out;
}

test('primary buttons and step numbers read on the accent gradient in every theme', async () => {
  await setViewport(app, 1241, 720);
  const seen = {};
  for (const theme of THEMES) {
    await setTheme(theme);
    await showView('zyrnshift');
    seen[theme] = {
      ...(await gradientContrasts('zs-studio', 'zs-render', `look-primary-${theme}`)),
      ...(await gradientContrasts('zs-plugins', 'zs-btn-install', `look-steps-${theme}`)),
    };
    assert.ok('step' in seen[theme], 'the steps are shown');
  }
  await app.execute(`document.querySelector('#zs-tabs [data-panel="zs-studio"]').click();`);
  await setTheme('rosa');
  for (const [theme, ratios] of Object.entries(seen))
    for (const [what, ratio] of Object.entries(ratios))
      assert.ok(ratio >= 3, `${theme}: ${what} at ${ratio.toFixed(2)}:1 on the gradient (${JSON.stringify(seen)})`);
});

// Text of the active view (and, for Lumora, of its frame) that lies under the menu button and
// shows there: the topmost thing at that point apart from the button is the text's own element.
const UNDER_BUTTON = `
  const button = document.getElementById('rail-toggle').getBoundingClientRect();
  const meet = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  const under = [];
  const frame = document.querySelector('.view.active iframe');
  const doc = frame ? frame.contentDocument : document;
  const root = frame ? doc.body : document.querySelector('.view.active');
  const offset = frame ? frame.getBoundingClientRect() : { left: 0, top: 0 };
  const walker = doc.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.textContent.trim()) continue;
    const range = doc.createRange();
    range.selectNodeContents(node);
    for (const r of range.getClientRects()) {
      const box = { left: r.left + offset.left, right: r.right + offset.left, top: r.top + offset.top, bottom: r.bottom + offset.top };
      if (!meet(box, button)) continue;
      const x = (Math.max(box.left, button.left) + Math.min(box.right, button.right)) / 2;
      const y = (Math.max(box.top, button.top) + Math.min(box.bottom, button.bottom)) / 2;
      const top = frame ? doc.elementFromPoint(x - offset.left, y - offset.top)
        : document.elementsFromPoint(x, y).find((e) => !e.closest('#rail-toggle'));
      if (top && (top === node.parentElement || node.parentElement.contains(top) || top.contains(node.parentElement)))
        under.push(node.textContent.trim().slice(0, 30));
    }
  }
  return under;`;

test('at 860 px the menu button covers nothing of a scrolled page, the studios, the stabilizer or Lumora', async () => {
  for (const [width, height] of [[860, 720], [860, 600]]) {
    await setViewport(app, width, height);
    for (const view of ['zyrnshift', 'stabilizer', 'decupador', 'account']) {
      await showView(view);
      const covered = new Set();
      const max = await app.execute('const m = document.querySelector("main"); return m.scrollHeight - m.clientHeight;');
      for (let y = 0; y <= max; y += 24) {
        await app.execute('document.querySelector("main").scrollTop = arguments[0];', y);
        for (const text of await app.execute(UNDER_BUTTON)) covered.add(`${text} (${y}px)`);
      }
      assert.deepEqual([...covered], [], `${view} at ${width}×${height}`);
      await app.execute('document.querySelector("main").scrollTop = Math.min(180, arguments[0]);', max);
      await shot(app, `look-menu-${view}-${width}x${height}`);
      await app.execute('document.querySelector("main").scrollTop = 0;');
    }
  }
  await setViewport(app, 860, 720);
  await showView('lumora');
  await app.waitFor(`const f = document.getElementById('lumora-frame');
    return Boolean(f.contentDocument && f.contentDocument.readyState === 'complete' && f.contentDocument.querySelector('.lm-brand-name'));`, 30000);
  await atRest(app);
  assert.deepEqual(await app.execute(UNDER_BUTTON), [], 'Lumora at 860 px');
  await shot(app, 'look-menu-lumora-860');
  await showView('zyrnshift');
  await setViewport(app, 1241, 720);
});

test('selects and check boxes take the fields\' fill, height and accent', async () => {
  const checks = [];
  for (const width of [1241, 860]) {
    await setViewport(app, width, 720);
    // Editor form: selects beside a text field, check boxes ticked.
    await showView('zyrncut');
    const editor = await app.execute(`const h = (id) => document.getElementById(id).getBoundingClientRect().height;
      return { name: h('ed-name'), selects: ['ed-profile', 'ed-target', 'ed-whisper'].map(h) };`);
    for (const height of editor.selects) assert.ok(Math.abs(height - editor.name) <= 1, `editor at ${width}: a select ${height}px tall beside a ${editor.name}px field`);
    await app.execute('document.getElementById("ed-llm").scrollIntoView({ block: "center" })');
    await shot(app, `look-fields-editor-${width}`);
    checks.push(['editor', width, await restingScreenshot(app), await boxesOf(['ed-profile', 'ed-llm'])]);
    // Relayo's benchmark form: two selects beside a number field.
    await showView('live');
    await app.execute('document.querySelector(\'.tab[data-tab="diagnostics"]\').click()');
    await atRest(app);
    const bench = await app.execute(`const h = (id) => document.getElementById(id).getBoundingClientRect().height;
      return { from: h('bench-from'), selects: ['bench-comp', 'bench-count'].map(h) };`);
    for (const height of bench.selects) assert.ok(Math.abs(height - bench.from) <= 1, `Relayo at ${width}: a select ${height}px tall beside a ${bench.from}px field`);
    await shot(app, `look-fields-relayo-${width}`);
    checks.push(['relayo', width, await restingScreenshot(app), await boxesOf(['bench-count'])]);
    await app.execute('document.querySelector(\'.tab[data-tab="overview"]\').click()');
  }
  const want = await app.execute(`const c = (v) => { const p = document.createElement('i'); p.style.color = v; document.body.append(p);
      const out = getComputedStyle(p).color.match(/\\d+/g).map(Number); p.remove(); return out; };
    return { field: c('#0c0c0f'), accent: c('var(--accent)') };`);
  for (const [screen, width, shotPng, boxes] of checks) {
    const png = PNG.sync.read(shotPng);
    const at = (x, y) => {
      const i = (Math.round(y * boxes.scale) * png.width + Math.round(x * boxes.scale)) * 4;
      return [png.data[i], png.data[i + 1], png.data[i + 2]];
    };
    const near = (a, b, d) => a.every((v, i) => Math.abs(v - b[i]) <= d);
    for (const [id, r] of Object.entries(boxes.rects)) {
      if (id === 'ed-llm') {
        const fill = at(r.left + r.width * 0.78, r.top + r.height * 0.78);
        assert.ok(near(fill, want.accent, 12), `${screen} at ${width}: the ticked box is ${fill}, not the accent ${want.accent}`);
      } else {
        const fill = at(r.left + 4, r.top + r.height / 2);
        assert.ok(near(fill, want.field, 6), `${screen} at ${width}: ${id} is filled ${fill}, not the fields' ${want.field}`);
      }
    }
  }
});

async function boxesOf(ids) {
  return app.execute(`const rects = {};
    for (const id of arguments[0]) { const r = document.getElementById(id).getBoundingClientRect(); rects[id] = { left: r.left, top: r.top, width: r.width, height: r.height }; }
    return { scale: devicePixelRatio, rects };`, ids);
}

// What shows of a studio's panel, and which of its enabled buttons can be reached.
const STUDIO_PANEL = `
  const p = arguments[0];
  const view = document.getElementById(p + '-studio');
  const shown = (e) => e.getClientRects().length > 0;
  const text = view.innerText;
  return {
    need: shown(document.getElementById(p + '-need')),
    layout: shown(view.querySelector('.st-layout')),
    buttons: Array.from(view.querySelectorAll('button')).filter((b) => shown(b) && !b.disabled).map((b) => b.id || b.textContent),
    controles: (text.match(/Controles/g) || []).length,
    tempo: text.includes('seção Tempo'),
  };`;

test('a studio without its package is one notice with its download button; with it, the studio', async () => {
  for (const width of [1241, 1120, 860]) {
    await setViewport(app, width, 720);
    for (const [p, view] of [['zc', 'zyrncamera'], ['dm', 'datamosh']]) {
      await showView(view);
      await app.waitFor('return document.getElementById(arguments[0] + "-badge-version").textContent === "não baixado"', 30000, p);
      await atRest(app);
      const panel = await app.execute(STUDIO_PANEL, p);
      assert.deepEqual(panel, { need: true, layout: false, buttons: [`${p}-btn-download`], controles: 0, tempo: false }, `${view} at ${width}`);
      await shot(app, `look-empty-${view}-${width}`);
    }
  }
  await setViewport(app, 860, 600);
  await shot(app, 'look-empty-datamosh-860x600');
  await showView('zyrnshift');
  await app.waitFor('return !document.querySelector("#zs-controls > p")', 30000);
  const panel = await app.execute(STUDIO_PANEL, 'zs');
  assert.deepEqual([panel.need, panel.layout, panel.buttons.includes('zs-render')], [false, true, true]);
  await setViewport(app, 1241, 720);
});

test('decimals are written with a comma: the clip\'s rate, the render time, the number boxes and the Ácido screens', async () => {
  await setViewport(app, 1120, 720);
  await showView('zyrnshift');
  app.setDialogAnswers([path.join(tree.root, 'festa.mov')]);
  await app.execute('document.querySelector("#zs-clip button").click()');
  await app.waitFor('return document.querySelector("#zs-clip .st-clip-info").textContent.includes("quadros")', 30000);
  assert.equal(await app.execute('return document.querySelector("#zs-clip .st-clip-info").textContent'), '1920×1080 · 29,970 fps · 300 quadros');
  fs.mkdirSync(path.join(tree.root, 'renders'), { recursive: true });
  app.setDialogAnswers([path.join(tree.root, 'renders', 'festa.mp4')]);
  await app.execute('document.getElementById("zs-render").click()');
  await app.waitFor('return document.getElementById("zs-render-msg").textContent.startsWith("Pronto em")', 30000);
  assert.match(await app.execute('return document.getElementById("zs-render-msg").textContent'), /^Pronto em [1-9]\d*,\d s: festa\.mp4$/);
  // Number boxes read a typed comma and write their decimals with one.
  await app.execute(`const box = document.getElementById('zs-intensity-n'); box.value = '0,5'; box.dispatchEvent(new Event('change'));`);
  assert.equal(await app.execute('return app.studio.screens.zs.st.params.intensity'), 0.5);
  await app.execute(`const slider = document.getElementById('zs-intensity'); slider.value = '0.25'; slider.dispatchEvent(new Event('input'));`);
  assert.equal(await app.execute('return document.getElementById("zs-intensity-n").value'), '0,25');
  await app.execute('document.getElementById("zs-render-msg").scrollIntoView({ block: "center" })');
  await shot(app, 'look-decimals-1120');
  for (const width of [1241, 1120, 860]) {
    await setViewport(app, width, 720);
    await setTheme('acido');
    await showView('zyrnshift');
    await shot(app, `look-acido-studio-${width}`);
    await showView('zyrncut');
    await shot(app, `look-acido-editor-${width}`);
  }
  await setViewport(app, 860, 600);
  await showView('zyrnshift');
  await shot(app, 'look-acido-studio-860x600');
  await setTheme('rosa');
  await setViewport(app, 1241, 720);
});
