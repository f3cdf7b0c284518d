// The stabilizer screen through the real program: the embedded page script, the bridge, the
// stabilizer's commands and a fake `szrender` in a package folder that the program finds through
// ZRT_STABILIZER_PAYLOAD.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startApp, removeTree } = require('../e2e/webdriver');
const { setViewport, shot } = require('../e2e/screen');

const BUILD = process.env.ZRT_TEST_BINARY_DIR || path.resolve(__dirname, '..', '..', 'build-test');
const CLIP = '/clips/Praia na mão.mov';
const INFO = { width: 1920, height: 1080, fps: 29.97, frames: 240, timecode: '01:00:00;00' };

// A hand-held camera path: a slow drift with quick jolts, and the correction that cancels the jolts.
function planOf(extra = {}) {
  const steps = [];
  const corr = [];
  let x = 0;
  let y = 0;
  for (let k = 0; k < 239; k++) {
    const dx = 0.6 * Math.sin(k / 9) + (k % 17 === 0 ? 3 : 0) - (k % 23 === 0 ? 2.5 : 0);
    const dy = 0.4 * Math.cos(k / 7) + (k % 13 === 0 ? -2 : 0);
    steps.push([+dx.toFixed(3), +dy.toFixed(3)]);
    x += dx;
    y += dy;
    corr.push([+(-(x - k * 0.05) * 0.8).toFixed(3), +(-y * 0.85).toFixed(3)]);
  }
  corr.push(corr[corr.length - 1]);
  return { reliable: true, reliability: 0.93, crop: 1.12, attenuation: 0.8, from: 0, to: 240, steps, corr, ...extra };
}

let app;
let pkg;

const fake = {
  play(scenario) { fs.writeFileSync(path.join(pkg, 'fake_tool.json'), JSON.stringify(scenario)); },
  runs() {
    const log = path.join(pkg, 'args.log');
    if (!fs.existsSync(log)) return [];
    return fs.readFileSync(log, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
  },
  touch(name) { fs.writeFileSync(path.join(pkg, name), ''); },
  remove(name) { fs.rmSync(path.join(pkg, name), { force: true }); },
};

function scenario({ plan = planOf(), planWaits = 'measure-go', render = [] } = {}) {
  const jpeg = (name) => path.join(pkg, name);
  return {
    info: { steps: [{ out: JSON.stringify(INFO) + '\n' }] },
    plan: {
      steps: [
        { out: 'progress 1 4\n' }, { touch: 'measuring' }, { wait_for: planWaits },
        { out: 'progress 4 4\n' }, { write_out: JSON.stringify(plan) },
      ],
    },
    resolve: { steps: [{ mark: 'resolve' }] },
    preview: { steps: [{ if_arg: '--original', then: [{ copy_to_out: jpeg('a.jpg') }], else: [{ copy_to_out: jpeg('b.jpg') }] }] },
    render: { steps: [{ out: 'progress 1 2\n' }, { sleep_ms: 300 }, { out: 'progress 2 2\n' }, ...render] },
  };
}

const text = (id) => app.execute('return document.getElementById(arguments[0]).textContent', id);
const click = (id) => app.execute('document.getElementById(arguments[0]).click()', id);
const previewRuns = () => fake.runs().filter((r) => r[0] === 'preview');
const imagesShown = () => app.waitFor(`return ['sz-img-a', 'sz-img-b'].every((id) => {
  const img = document.getElementById(id);
  return !img.hidden && img.complete && img.naturalWidth > 0;
}) && document.getElementById('sz-hq').hidden`);

// Two frames of one made-up shot, drawn by the engine itself: the original tilted and off centre,
// the stabilized one level.
async function makeFrames() {
  const frames = await app.execute(`
    function frame(tilt, dx, dy) {
      const c = document.createElement('canvas');
      c.width = 720; c.height = 405;
      const g = c.getContext('2d');
      const sky = g.createLinearGradient(0, 0, 0, 405);
      sky.addColorStop(0, '#f2a65a'); sky.addColorStop(0.55, '#f7d59c'); sky.addColorStop(0.56, '#2c6e8f'); sky.addColorStop(1, '#123b52');
      g.translate(360 + dx, 202 + dy); g.rotate(tilt); g.translate(-360, -202);
      g.fillStyle = sky; g.fillRect(-100, -100, 920, 605);
      g.fillStyle = '#fff4d6'; g.beginPath(); g.arc(520, 150, 38, 0, Math.PI * 2); g.fill();
      g.fillStyle = '#d9b77a'; g.beginPath(); g.moveTo(-100, 405); g.lineTo(300, 300); g.lineTo(820, 330); g.lineTo(820, 505); g.closePath(); g.fill();
      g.fillStyle = '#3b2f2a'; g.fillRect(150, 250, 14, 70); g.beginPath(); g.arc(157, 240, 12, 0, Math.PI * 2); g.fill();
      return c.toDataURL('image/jpeg', 0.9).split(',')[1];
    }
    return [frame(0.06, -22, 14), frame(0, 0, 0)];`);
  fs.writeFileSync(path.join(pkg, 'a.jpg'), Buffer.from(frames[0], 'base64'));
  fs.writeFileSync(path.join(pkg, 'b.jpg'), Buffer.from(frames[1], 'base64'));
}

before(async () => {
  pkg = fs.mkdtempSync(path.join(os.tmpdir(), 'zrt-sz-pkg-'));
  fs.symlinkSync(path.join(BUILD, 'tests', 'fake_tool'), path.join(pkg, 'szrender'));
  fs.writeFileSync(path.join(pkg, 'VERSION'), '1.1.0\n');
  app = await startApp({ env: { ZRT_STABILIZER_PAYLOAD: pkg } });
  await setViewport(app, 1120, 720);
  fs.mkdirSync(path.join(app.machineDir, 'Applications/DaVinci Resolve/DaVinci Resolve.app'), { recursive: true });
  await app.execute('document.querySelector(\'.rail .product[data-view="stabilizer"]\').click();');
  await app.waitFor('return document.getElementById("sz-badge-version").textContent === "pacote 1.1.0"');
  await makeFrames();
});

after(async () => {
  if (app) await app.quit();
  if (pkg) removeTree(pkg);
});

test('opening a clip shows the measuring progress, then the crop, the camera path and both previews', async () => {
  assert.equal(await text('sz-badge-plugins'), 'plugins não instalados');
  assert.equal(await app.execute('return document.getElementById("sz-open").disabled'), false);
  fake.play(scenario());
  app.setDialogAnswers([CLIP]);
  await click('sz-open');
  await app.waitFor('return document.getElementById("sz-status").textContent === "Medindo 25%"');
  assert.equal(await text('sz-render'), 'Cancelar');
  await shot(app, 'stabilizer-measuring');

  fake.touch('measure-go');
  await app.waitFor('return document.getElementById("sz-crop").textContent === "corte 10,7%"');
  await imagesShown();
  assert.equal(await text('sz-title'), 'Praia na mão.mov');
  assert.equal(await text('sz-meta'), ' · 1920×1080 · 29,97 qps · 240 quadros');
  assert.equal(await text('sz-tc'), '01:00:00:00');
  assert.match(await text('sz-note'), /^Trecho 01:00:00:00 – 01:00:08:00 · 93% dos quadros bem medidos\. A correção foi reduzida para 80%/);
  const drawn = await app.execute(`
    const c = document.getElementById('sz-path');
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let lit = 0;
    for (let i = 3; i < data.length; i += 4) if (data[i] > 0) lit++;
    return [c.width > 0, lit];`);
  assert.equal(drawn[0], true);
  assert.ok(drawn[1] > 1000, `the camera path is drawn (${drawn[1]} pixels)`);
  const runs = fake.runs();
  const plan = runs.find((r) => r[0] === 'plan');
  assert.deepEqual(plan.slice(0, 6), ['plan', CLIP, '--from', '0', '--to', '240']);
  assert.deepEqual(app.dialogRequests()[0].filters, [{ name: 'Vídeo', extensions: ['mp4', 'mov', 'm4v', 'mxf', 'mkv', 'avi', 'mts', 'm2ts', 'webm', '3gp'] }]);
  await app.execute('document.getElementById("sz-frame").value = 96; document.getElementById("sz-frame").dispatchEvent(new Event("input"))');
  await app.waitFor('return document.getElementById("sz-tc").textContent === "01:00:03:06"');
  // The new frame's previews, the original's and the stabilized one, come once the slider rests.
  const atFrame = () => previewRuns().filter((r) => r[r.indexOf('--frame') + 1] === '96').map((r) => r.includes('--original')).sort();
  const deadline = Date.now() + 20000;
  while (atFrame().length < 2 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
  assert.deepEqual(atFrame(), [false, true]);
  await imagesShown();
  await shot(app, 'stabilizer-measured');
});

test('a setting change re-solves and refreshes only the stabilized preview', async () => {
  await imagesShown();
  const before = previewRuns().length;
  await click('sz-rotation');
  await app.waitFor('return document.getElementById("sz-rotation").getAttribute("aria-checked") === "false"');
  const deadline = Date.now() + 20000;
  while (previewRuns().length === before && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
  await imagesShown();
  await new Promise((r) => setTimeout(r, 800));
  const fresh = previewRuns().slice(before);
  assert.equal(fresh.length, 1, JSON.stringify(fresh));
  assert.equal(fresh[0].includes('--original'), false);
  const resolve = fake.runs().filter((r) => r[0] === 'resolve').pop();
  assert.ok(resolve, 'a re-solve ran');
  const params = JSON.parse(fs.readFileSync(resolve[resolve.indexOf('--params') + 1], 'utf8'));
  assert.equal(params.rotation, 0);
  assert.equal(params.format, 'hvk-stabilizer-params');
});

test('a render of an unreliable plan toasts that it was written without stabilizing', async () => {
  fake.play(scenario({
    plan: planOf({ reliable: false, reliability: 0.4 }),
    render: [{ out: 'warn não estabilizado: só 40% dos quadros medidos\n' }],
  }));
  // Moving the out mark measures the range again.
  await app.execute('const s = document.getElementById("sz-frame"); s.value = 200; s.dispatchEvent(new Event("input"))');
  await click('sz-mark-out');
  await app.waitFor('return document.getElementById("sz-crop").textContent === "sem estabilizar"');
  await imagesShown();
  const out = path.join(app.dataDir, 'Praia na mão_stab.mov');
  app.setDialogAnswers([out]);
  await click('sz-render');
  await app.waitFor('return document.getElementById("toast").textContent.startsWith("Gravado sem estabilizar: ")');
  assert.equal(await text('toast'), 'Gravado sem estabilizar: só 40% dos quadros medidos');
  assert.equal(await app.execute('return document.getElementById("toast").classList.contains("err")'), false);
  const save = app.dialogRequests().pop();
  assert.equal(save.proposed_name, 'Praia na mão_stab.mov');
  assert.equal(save.title, 'Salvar o vídeo estabilizado');
  const render = fake.runs().filter((r) => r[0] === 'render').pop();
  assert.deepEqual(render.slice(0, 6), ['render', CLIP, '--from', '0', '--to', '201']);
  assert.equal(render[render.indexOf('--out') + 1], out);
  assert.equal(render[render.indexOf('--plan') - 1], out, '--plan comes last');
  await shot(app, 'stabilizer-unreliable-render');
});

test('the render button pressed while measuring cancels it with no error toast', async () => {
  fake.play(scenario({ planWaits: 'never' }));
  fake.remove('measuring');
  const dialogs = app.dialogRequests().length;
  await app.execute('const t = document.getElementById("toast"); t.textContent = ""; t.classList.remove("show");');
  await click('sz-mark-in');
  await app.waitFor('return document.getElementById("sz-status").textContent === "Medindo 25%"');
  assert.ok(fs.existsSync(path.join(pkg, 'measuring')));
  await click('sz-render');
  await app.waitFor('return document.getElementById("sz-render").textContent === "Renderizar"');
  assert.equal(await text('toast'), '');
  assert.equal(await text('sz-crop'), '—');
  assert.equal(await app.execute('return document.getElementById("sz-render").disabled'), true);
  assert.equal(app.dialogRequests().length, dialogs, 'no save dialog');
  await shot(app, 'stabilizer-cancelled');
});
