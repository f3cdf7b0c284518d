'use strict';
// The studio screens in the real program: embedded page, bridge, native commands and the fake
// tool executable under each tool's name, clips and output files chosen through the dialog seam.
// Screenshots of each screen are kept in $ZRT_SHOTS_DIR when it is set.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { PNG } = require('pngjs');
const { startApp, privateTree, removeTree, sleep } = require('./webdriver');
const { atRest, setViewport, shot, inView } = require('./screen');
const { specs } = require('../ui/support/studio');

const BUILD = process.env.ZRT_TEST_BINARY_DIR || path.resolve(__dirname, '../../build-test');
const CLIP = { width: 1920, height: 1080, fps: 25, frames: 250 };
const TOOLS = {
  zc: { helper: 'zcrender', env: 'ZRT_ZYRNCAMERA_PAYLOAD', folder: 'ZyrnCamera', view: 'zyrncamera' },
  zs: { helper: 'zsrender', env: 'ZRT_ZYRNSHIFT_PAYLOAD', folder: 'ZyrnShift', view: 'zyrnshift' },
  zb: { helper: 'zbrender', env: 'ZRT_ZYRNBLOB_PAYLOAD', folder: 'ZyrnBlob', view: 'zyrnblob' },
  cr: { helper: 'crrender', env: 'ZRT_RASTREL_PAYLOAD', folder: 'Rastrel', view: 'rastrel' },
  dm: { helper: 'dmrender', env: 'ZRT_DATAMOSH_PAYLOAD', folder: 'Datamosh', view: 'datamosh' },
};

let tree;
let app;
let picture;

// A 480 × 270 picture (sky, sea and sand) that the fake tool hands back as every preview.
function writePicture(file) {
  const png = new PNG({ width: 480, height: 270 });
  for (let y = 0; y < 270; y++) {
    for (let x = 0; x < 480; x++) {
      const i = (y * 480 + x) * 4;
      const sun = Math.hypot(x - 340, y - 70) < 28;
      const [r, g, b] = sun ? [255, 214, 140] : y < 140 ? [90 + y / 2, 140 + y / 3, 220] : y < 200 ? [20, 90 + (y - 140), 150] : [220, 190 + (x % 7), 140];
      png.data.set([r, g, b, 255], i);
    }
  }
  fs.writeFileSync(file, PNG.sync.write(png));
}

const pkg = (p) => path.join(tree.root, 'pkg', p);
function play(p, scenario) {
  fs.writeFileSync(path.join(pkg(p), 'fake_tool.json'), JSON.stringify(scenario));
}
function scenario(p, render) {
  return {
    info: { steps: [{ out: JSON.stringify(CLIP) + '\n' }] },
    specs: { steps: [{ out: JSON.stringify(specs[p]) + '\n' }] },
    preview: { steps: [{ sleep_ms: 350 }, { copy_to_out: picture }] },
    render: render || { steps: [{ progress: 3 }, { out: 'done ok\n' }] },
  };
}
// The argument lists the tool ran with so far.
function runs(p) {
  const log = path.join(pkg(p), 'args.log');
  if (!fs.existsSync(log)) return [];
  return fs.readFileSync(log, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
}
const mainPreviews = (p) => runs(p).filter((a) => a[0] === 'preview' && a[a.indexOf('--maxw') + 1] === '960');
const release = (p, name) => fs.writeFileSync(path.join(pkg(p), name), '');
async function reached(p, name) {
  for (let i = 0; i < 600 && !fs.existsSync(path.join(pkg(p), name)); i++) await sleep(50);
  assert.ok(fs.existsSync(path.join(pkg(p), name)), `${p} reached ${name}`);
}
const workFile = (p, name) => JSON.parse(fs.readFileSync(path.join(app.dataDir, TOOLS[p].folder, 'work', name), 'utf8'));

before(async () => {
  tree = privateTree();
  picture = path.join(tree.root, 'preview.png');
  writePicture(picture);
  const env = {};
  for (const [p, tool] of Object.entries(TOOLS)) {
    fs.mkdirSync(pkg(p), { recursive: true });
    fs.symlinkSync(path.join(BUILD, 'tests', 'fake_tool'), path.join(pkg(p), tool.helper));
    fs.writeFileSync(path.join(pkg(p), 'VERSION'), '1.0.0\n');
    play(p, scenario(p));
    env[tool.env] = pkg(p);
  }
  app = await startApp({ tree, env });
  // Every command the screens send, as the page calls them (the scripts look `invoke` up per call).
  await app.execute(`window.sent = []; const real = window.invoke;
    window.invoke = (cmd, args) => { window.sent.push(cmd); return real(cmd, args); };`);
  await setViewport(app, 1120, 720);
});
after(async () => {
  if (app) await app.quit();
  if (tree) removeTree(tree.root);
});

async function open(p) {
  await app.execute('document.querySelector(`.rail .product[data-view="${arguments[0]}"]`).click()', TOOLS[p].view);
  await app.waitFor('return !document.querySelector(`#${arguments[0]}-controls > p`)', 30000, p);
}

async function pickClip(p, file, card = `${p}-clip`) {
  app.setDialogAnswers([file]);
  await app.execute('document.querySelector(`#${arguments[0]} button`).click()', card);
  await app.waitFor(`const card = document.getElementById(arguments[0]);
    return card.querySelector('.st-clip-name').textContent === arguments[1] && card.querySelector('.st-clip-info').textContent.startsWith('1920×1080');`,
  30000, card, path.basename(file));
}

// Waits until the screen has no preview in flight and nothing scheduled.
async function idle(p, extraMs = 0) {
  await sleep(400 + extraMs);
  await app.waitFor(`const p = arguments[0];
    if (!document.getElementById(p + '-busy').hidden) return false;
    if (p === 'dm') return !dm.previewBusy && !dm.previewTimer;
    const s = app.studio.screens[p];
    const thumbs = !s.st.clip || Object.keys(s.st.thumbs).length === s.st.specs.looks.length;
    return !s.flight.busy && !s.flight.timer && thumbs;`, 30000, p);
}

const text = (id) => app.execute('return document.getElementById(arguments[0]).textContent', id);

// The screen at both widths from the top, and scrolled down to the frame row and the render dock.
async function screenshots(p, prepare) {
  for (const width of [1120, 860]) {
    await setViewport(app, width, 720);
    if (prepare) await prepare();
    await app.execute('document.getElementById("toast").classList.remove("show"); document.querySelector("main").scrollTop = 0;');
    await atRest(app);
    await shot(app, `studio-${TOOLS[p].view}-${width}`);
    await app.execute('const main = document.querySelector("main"); main.scrollTop = main.scrollHeight;');
    await shot(app, `studio-${TOOLS[p].view}-${width}-bottom`);
  }
  await app.execute('document.querySelector("main").scrollTop = 0;');
  await setViewport(app, 1120, 720);
}

test('each studio shows "Renderizar" without scrolling, and at the default size the whole frame slider', async () => {
  const looks = [['zc', 'acido'], ...Object.keys(TOOLS).map((p) => [p, null])];
  for (const [p, theme] of looks) {
    await app.execute('if (arguments[0]) document.documentElement.dataset.theme = arguments[0]; else delete document.documentElement.dataset.theme;', theme);
    await open(p);
    for (const [width, height] of [[1241, 720], [1120, 720], [860, 720], [860, 600]]) {
      await setViewport(app, width, height);
      await app.execute('document.getElementById("toast").classList.remove("show"); document.querySelector("main").scrollTop = 0;');
      await atRest(app);
      const render = await inView(app, `#${p}-render`);
      assert.ok(render.ok, `${p} at ${width} × ${height}: "Renderizar" in view ${JSON.stringify(render)}`);
      if (height === 720 && width > 1000) {
        const slider = await inView(app, `#${p}-frame`);
        assert.ok(slider.ok, `${p} at ${width} × ${height}: the frame slider in view ${JSON.stringify(slider)}`);
      }
      await shot(app, `studio-${TOOLS[p].view}-${width}x${height}${theme ? '-' + theme : ''}-top`);
    }
  }
  await setViewport(app, 1120, 720);
});

test('Dovedu Zud: the fourth look, a clip with its info line, thumbnails one by one and one preview per slider burst', async () => {
  await open('zc');
  assert.equal(await text('zc-look-name'), 'Handycam · Handycam 2003');
  assert.equal(await text('zc-badge-state'), 'sem AE/Resolve (o Estúdio funciona)');
  assert.equal(await text('zc-badge-version'), 'pacote 1.0.0');
  assert.equal(await app.execute('return document.querySelector("#zc-format [data-format=prores]").hidden'), true, 'ProRes only on a Mac');

  const clip = path.join(tree.root, 'praia.mov');
  await pickClip('zc', clip);
  assert.equal(await text('zc-clip'), 'praia.mov1920×1080 · 25 fps · 250 quadrosEscolher');
  assert.equal(await text('zc-frame-label'), 'quadro 25 de 249');
  // Thumbnails come one at a time: the count grows by steps while the run goes on.
  const seen = new Set();
  for (let i = 0; i < 400; i++) {
    const n = await app.execute('return Object.keys(app.studio.screens.zc.st.thumbs).length');
    seen.add(n);
    if (n === specs.zc.looks.length) break;
    await sleep(40);
  }
  assert.ok(seen.has(specs.zc.looks.length), 'every look got its thumbnail');
  assert.ok([...seen].filter((n) => n > 0 && n < specs.zc.looks.length).length >= 2, `thumbnails arrived one by one: ${[...seen]}`);
  assert.equal(await app.execute('return document.querySelectorAll("#zc-looks img").length'), 2, 'the profile\'s two looks show theirs');
  await idle('zc');

  const before = mainPreviews('zc').length;
  await app.execute(`const slider = document.querySelector('#zc-controls [data-param="fisheye"] input[type="range"]');
    for (let i = 1; i <= 10; i++) { slider.value = String(i / 10); slider.dispatchEvent(new Event('input')); }`);
  await idle('zc', 300);
  assert.equal(mainPreviews('zc').length, before + 1, 'ten moves, one preview');
  assert.equal(workFile('zc', 'preview.json').fisheye, 1);
  assert.ok(await app.execute('return document.querySelector("#zc-preview img").src.startsWith("data:image/png;base64,")'));
});

test('Dovedu Zud: a render with its bar, "Abrir pasta" and a cancelled render', async () => {
  const out = path.join(tree.root, 'renders', 'praia_handycam_2003.mp4');
  fs.mkdirSync(path.dirname(out), { recursive: true });
  play('zc', scenario('zc', { steps: [{ progress: 3 }, { touch: 'rendering' }, { wait_for: 'go' }, { out: 'done ok\n' }] }));
  app.setDialogAnswers([out]);
  await app.execute('document.getElementById("zc-render").click()');
  await reached('zc', 'rendering');
  await app.waitFor('return document.getElementById("zc-render-msg").textContent === "Renderizando… quadro 3 de 3 (100%)"');
  assert.deepEqual(await app.execute('return ["zc-progress", "zc-cancel", "zc-open"].map((id) => document.getElementById(id).hidden)'), [false, false, true]);
  const asked = app.dialogRequests().at(-1);
  assert.equal(asked.proposed_name, 'praia_handycam_2003.mp4');
  assert.deepEqual(asked.filters, [{ name: 'Vídeo MP4', extensions: ['mp4'] }]);
  release('zc', 'go');
  await app.waitFor('return document.getElementById("zc-render-msg").textContent.startsWith("Pronto em")');
  assert.match(await text('zc-render-msg'), /^Pronto em \d+,\d s: praia_handycam_2003\.mp4$/);
  const render = runs('zc').filter((a) => a[0] === 'render').at(-1);
  assert.deepEqual(render.slice(render.indexOf('--out')), ['--out', out, '--format', 'mp4'], 'no --set on this screen');

  await app.execute('document.getElementById("zc-open").click()');
  await app.waitFor('return true');
  for (let i = 0; i < 100 && !app.opened().length; i++) await sleep(50);
  assert.deepEqual(app.opened(), [path.dirname(out)]);

  play('zc', scenario('zc', { steps: [{ touch: 'slow' }, { wait_for: 'never' }] }));
  app.setDialogAnswers([out]);
  await app.execute('document.getElementById("zc-render").click()');
  await reached('zc', 'slow');
  await app.execute('document.getElementById("zc-cancel").click()');
  await app.waitFor('return document.getElementById("zc-render-msg").textContent === "Render cancelado."');
  assert.equal(await app.execute('return document.getElementById("zc-render").disabled'), false);
  play('zc', scenario('zc'));
});

test('Dovedu Zud: a preset saved, chosen again and imported; the removal question cancelled runs nothing', async () => {
  await app.execute('const f = document.getElementById("zc-preset-name"); f.value = "Praia Forte"; document.getElementById("zc-preset-save").click();');
  const file = path.join(app.dataDir, 'ZyrnCamera', 'presets', 'Praia Forte.json');
  for (let i = 0; i < 200 && !fs.existsSync(file); i++) await sleep(50);
  const saved = JSON.parse(fs.readFileSync(file, 'utf8'));
  assert.deepEqual([saved.look, saved.name, saved.fisheye], ['Handycam 2003', 'Praia Forte', 1]);
  await app.waitFor('return document.getElementById("zc-look-name").textContent === "seu preset: Praia Forte"');

  await app.execute('document.querySelector("#zc-profiles [data-profile=Fisheye]").click(); document.querySelector("#zc-looks button").click();');
  assert.equal(await text('zc-look-name'), 'Fisheye · Skate');
  await app.execute('const l = document.getElementById("zc-user-presets"); l.value = "Praia Forte"; l.dispatchEvent(new Event("change"));');
  assert.equal(await text('zc-look-name'), 'seu preset: Praia Forte');
  assert.equal(await app.execute('return app.studio.screens.zc.st.params.fisheye'), 1);

  const imported = path.join(tree.root, 'noite.json');
  fs.writeFileSync(imported, JSON.stringify({ format: 'hvk-zyrncamera-preset', version: 1, name: 'Noite Importada', look: 'Webcam', zoom: 5 }));
  app.setDialogAnswers([imported]);
  await app.execute('document.getElementById("zc-preset-import").click()');
  await app.waitFor('return document.getElementById("zc-look-name").textContent === "seu preset: Noite Importada"');
  assert.equal(await text('toast'), 'Preset "Noite Importada" importado.');
  assert.deepEqual(await app.execute('return Array.from(document.getElementById("zc-user-presets").options, (o) => o.textContent)'),
    ['— presets salvos —', 'Noite Importada', 'Praia Forte']);

  await idle('zc');
  await app.execute('window.sent.length = 0; document.getElementById("zc-btn-uninstall").click()');
  assert.equal(await app.waitForAlert(), 'Remover os plugins do Dovedu Zud do After Effects e do DaVinci Resolve? O Estúdio continua funcionando.');
  await app.dismissAlert();
  await sleep(500);
  // The Relayo screen's live status, read every 2 s while the page is visible, aside.
  assert.deepEqual(await app.execute('return window.sent.filter((cmd) => cmd !== "get_runtime")'), []);
  assert.equal(await text('zc-btn-uninstall'), 'Remover plugins');

  await idle('zc');
  await screenshots('zc', () => app.execute(`document.querySelector('#view-zyrncamera [data-sttab="looks"]').click();`));
  await app.execute(`document.querySelector('#view-zyrncamera [data-sttab="ajustes"]').click();
    document.querySelector('#zc-controls .st-sec-title').click();`);
  await atRest(app);
  await shot(app, 'studio-zyrncamera-ajustes-1120');
});

test('Timeshift: keys move the control when scrubbing, go with the render and not the compare frame', async () => {
  await open('zs');
  await pickClip('zs', path.join(tree.root, 'festa.mov'));
  await idle('zs', 2500);
  await app.execute(`const list = document.querySelector('#view-zyrnshift .kl-param'); list.value = 'leak'; list.dispatchEvent(new Event('change'));
    const frame = document.getElementById('zs-frame');
    frame.value = '10'; frame.dispatchEvent(new Event('input'));
    document.querySelector('#view-zyrnshift .kl-key').click();
    frame.value = '40'; frame.dispatchEvent(new Event('input'));
    const box = document.querySelector('#zs-controls [data-param="leak"] .st-num');
    box.value = '0.8'; box.dispatchEvent(new Event('change'));`);
  assert.deepEqual(await app.execute('return app.studio.screens.zs.keyline().keys'), { leak: { ease: false, k: [[10, 0.2], [40, 0.8]] } });
  // Scrub: press on the strip over frame 25.
  await app.execute(`const canvas = document.querySelector('#view-zyrnshift .kl-canvas');
    const r = canvas.getBoundingClientRect();
    const x = r.left + 10 + (25 / 249) * (r.width - 20);
    canvas.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0, clientX: x, clientY: r.top + 4, pointerId: 1 }));
    canvas.dispatchEvent(new PointerEvent('pointerup', { bubbles: true, button: 0, clientX: x, clientY: r.top + 4, pointerId: 1 }));`);
  assert.equal(await app.execute('return document.getElementById("zs-frame").value'), '25');
  assert.equal(await app.execute('return document.querySelector(\'#zs-controls [data-param="leak"] .st-num\').value'), '0,5');
  assert.equal(await app.execute('return document.querySelector(\'#zs-controls [data-param="leak"] .st-ctl-label\').textContent'), '◆ Vazamento do obturador');
  await idle('zs', 1500);

  await app.execute('document.getElementById("zs-compare").dispatchEvent(new PointerEvent("pointerdown"))');
  await sleep(300);
  await app.waitFor('return document.getElementById("zs-busy").hidden && !!app.studio.screens.zs.st.original');
  await app.execute('document.getElementById("zs-compare").dispatchEvent(new PointerEvent("pointerup"))');
  const compared = workFile('zs', 'preview.json');
  assert.deepEqual([compared.intensity, 'keys' in compared], [0, false]);

  app.setDialogAnswers([path.join(tree.root, 'renders', 'festa_vazando.mp4')]);
  await app.execute('document.getElementById("zs-render").click()');
  await app.waitFor('return document.getElementById("zs-render-msg").textContent.startsWith("Pronto em")');
  assert.deepEqual(workFile('zs', 'render.json').keys, { leak: { ease: false, k: [[10, 0.2], [40, 0.8]] } });

  await app.execute('document.querySelector("#zs-profiles [data-profile=Fantasma]").click(); document.querySelector("#zs-looks button").click();');
  assert.equal(await app.execute('return app.studio.screens.zs.keyline().animated("leak")'), true, 'a new look keeps the keys');
  await idle('zs', 2500);
  await screenshots('zs', () => app.execute(`document.querySelector('#view-zyrnshift [data-sttab="ajustes"]').click();
    const sec = document.querySelector('#zs-controls [data-group="Shutter"]'); if (!sec.classList.contains('open')) sec.querySelector('.st-sec-title').click();`));
  await pickClip('zs', path.join(tree.root, 'outra.mov'));
  assert.deepEqual(await app.execute('return app.studio.screens.zs.keyline().keys'), {}, 'a new clip clears them');
});

test('Blob: a picked colour is saved upper case in the preset file', async () => {
  await open('zb');
  await pickClip('zb', path.join(tree.root, 'show.mov'));
  await app.execute(`const picker = document.querySelector('#zb-controls [data-param="keyColor"] input');
    picker.value = '#12abef'; picker.dispatchEvent(new Event('input'));
    document.getElementById('zb-preset-name').value = 'Azul'; document.getElementById('zb-preset-save').click();`);
  const file = path.join(app.dataDir, 'ZyrnBlob', 'presets', 'Azul.json');
  for (let i = 0; i < 200 && !fs.existsSync(file); i++) await sleep(50);
  assert.equal(JSON.parse(fs.readFileSync(file, 'utf8')).keyColor, '#12ABEF');
  assert.match(fs.readFileSync(file, 'utf8'), /"keyColor":"#12ABEF"/);
  await idle('zb', 1500);
  await screenshots('zb', () => app.execute(`document.querySelector('#view-zyrnblob [data-sttab="ajustes"]').click();
    const sec = document.querySelector('#zb-controls [data-group="Detection"]'); if (!sec.classList.contains('open')) sec.querySelector('.st-sec-title').click();`));
});

test('Scanline: the screen with a clip, looks and its range', async () => {
  await open('cr');
  await pickClip('cr', path.join(tree.root, 'tv.mov'));
  await app.execute(`const f = document.getElementById('cr-frame'); f.value = '60'; f.dispatchEvent(new Event('input'));
    document.querySelector('#view-rastrel [data-sttab="ajustes"]').click();
    const range = document.querySelector('#cr-controls [data-group="Range"]');
    range.querySelector('.st-sec-title').click();
    range.querySelector('.st-range-buttons button').click();`);
  assert.equal(await app.execute('return document.getElementById("cr-range-zone").hidden'), false);
  await idle('cr', 2500);
  await screenshots('cr');
});

test('Datamosh: a transition renders as A_para_B_datamosh with no overrides; effect mode sends its start frame', async () => {
  await open('dm');
  await app.execute('document.querySelector("#dm-mode [data-mode=transition]").click()');
  await pickClip('dm', path.join(tree.root, 'festa.mov'), 'dm-clip-a');
  await pickClip('dm', path.join(tree.root, 'praia.mp4'), 'dm-clip-b');
  assert.equal(await text('dm-frame-label'), 'quadro 232 de 463 · 0:09,28 · transição 50%');
  await idle('dm', 1500);
  const preview = runs('dm').filter((a) => a[0] === 'preview').at(-1);
  assert.deepEqual(preview.slice(1, 6), [path.join(tree.root, 'festa.mov'), '--b', path.join(tree.root, 'praia.mp4'), '--overlap', '36']);
  assert.ok(!preview.includes('--set'));

  // ProRes is offered only on a Mac; its button is pressed from the script here to show the name.
  const out = path.join(tree.root, 'renders', 'festa_para_praia_datamosh.mov');
  app.setDialogAnswers([out]);
  await app.execute('document.querySelector("#dm-format [data-format=prores]").click(); document.getElementById("dm-render").click();');
  await app.waitFor('return document.getElementById("dm-render-msg").textContent.startsWith("Pronto em")');
  const asked = app.dialogRequests().at(-1);
  assert.deepEqual([asked.proposed_name, asked.filters], ['festa_para_praia_datamosh.mov', [{ name: 'QuickTime ProRes', extensions: ['mov'] }]]);
  const render = runs('dm').filter((a) => a[0] === 'render').at(-1);
  assert.deepEqual(render.slice(render.indexOf('--out')), ['--out', out, '--format', 'prores'], 'no --set in a transition');
  await app.execute('document.querySelector("#dm-format [data-format=mp4]").click()');
  await screenshots('dm');

  await app.execute(`document.querySelector("#dm-mode [data-mode=effect]").click();
    const box = document.querySelector('#dm-controls [data-param="startFrame"] .st-num'); box.value = '12'; box.dispatchEvent(new Event('change'));`);
  await idle('dm', 1500);
  const effect = runs('dm').filter((a) => a[0] === 'preview').at(-1);
  assert.deepEqual(effect.slice(effect.indexOf('--set')), ['--set', 'startFrame=12']);
  assert.equal(effect[2], '--params', 'one clip only');
});
