// The studio in the real program under software GL: the start-up set path traced, the meter, a
// tiny final photo saved through the launcher, a cancel, the set sheet, assets from a local base and
// an imported model that survives a reload. Sizes and sample counts are kept tiny on purpose.
'use strict';

const { test, before, after, describe } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startApp, removeTree, sleep } = require('../../e2e/webdriver');

const shots = process.env.ZRT_SHOTS_DIR;

describe('Lumora studio in the launcher', () => {
  let app;
  let assets;
  let assetDir;

  const inFrame = (body) => app.executeAsync(`const w = document.getElementById('lumora-frame').contentWindow; ${body}`);
  const waitInFrame = (body, ms = 120000) => app.waitFor(`
    const w = document.getElementById('lumora-frame').contentWindow;
    if (!w || !w.__lm) return false;
    ${body}`, ms);

  async function shot(name) {
    if (!shots) return;
    fs.mkdirSync(shots, { recursive: true });
    await app.execute('const auth = document.getElementById("auth"); if (auth) auth.hidden = true;');
    await sleep(800);
    fs.writeFileSync(path.join(shots, `${name}.png`), await app.screenshot());
  }

  before(async () => {
    const support = await import('../../support/lumora_assets.mjs');
    assetDir = fs.mkdtempSync(path.join(os.tmpdir(), 'lumora-assets-'));
    support.write_asset_base(assetDir);
    assets = await support.serve_folder(assetDir);
    app = await startApp();
    await app.waitFor('return typeof window.__zrt === "object" && document.readyState === "complete";', 30000);
    await app.execute('document.querySelector(\'.product[data-view="lumora"]\').click();');
    await waitInFrame('return Boolean(w.__lm.ready && (await w.__lm.ready) && w.__lm.studio);', 90000);
    // Small views keep software path tracing quick.
    await inFrame('w.__lm.stage.setViewerSize(120, 180); return true;');
  });
  after(async () => {
    if (app) await app.quit();
    if (assets) await assets.close();
    if (assetDir) removeTree(assetDir);
  });

  test('the start-up set of two lights renders, samples rising, and the meter reads', async () => {
    assert.deepEqual(await inFrame('return w.__lm.studio.fixtures.map((f) => [f.state.id, f.state.modifier, f.state.power]);'),
      [['principal', 'softbox6090', 160], ['fundo', 'reflector', 40]]);
    await waitInFrame('return w.__lm.stage.photo.samples >= 3;', 180000);
    const first = await inFrame('return w.__lm.stage.photo.samples;');
    await waitInFrame(`return w.__lm.stage.photo.samples > ${first};`, 120000);
    const pixels = await inFrame(`
      const c = w.document.querySelector('.lm-viewer-canvas');
      const copy = w.document.createElement('canvas');
      copy.width = c.width; copy.height = c.height;
      const g = copy.getContext('2d');
      g.drawImage(c, 0, 0);
      const d = g.getImageData(0, 0, copy.width, copy.height).data;
      let lit = 0, min = 255, max = 0;
      for (let i = 0; i < d.length; i += 4) { const v = d[i] + d[i + 1] + d[i + 2]; if (v > 30) lit++; min = Math.min(min, v); max = Math.max(max, v); }
      return { lit, min, max, size: [c.width, c.height] };`);
    assert.ok(pixels.lit > 50 && pixels.max - pixels.min > 40, `the viewer is not blank: ${JSON.stringify(pixels)}`);
    const meter = await inFrame(`w.__lm.meter(); const q = (r) => w.document.querySelector('[data-role="' + r + '"]').textContent;
      return [q('meter'), q('camera'), q('exposure'), w.document.querySelector('.lm-samples').textContent];`);
    assert.match(meter[0], /^f\/\d/);
    assert.equal(meter[1], 'f/8 · ISO 100');
    assert.match(meter[2], /^[+-]\d+,\d EV$/);
    assert.match(meter[3], /^\d+ amostras?$/);
    assert.equal(await inFrame('return w.__lm.stage.photo.patched;'), true, 'white balance is in the display pass');
    await shot('studio-start');
  });

  test('a tiny final photo is saved as a JPEG through the save dialog; a cancel keeps it', async () => {
    await inFrame('w.__lm.stage.setPhotoOptions({ edge: 96, quality: "boa", samples: 4 }); return true;');
    const done = await inFrame('const p = await w.__lm.renderFinalPhoto(); return p && [p.width, p.height, p.blob.size > 0, p.preview.slice(0, 23)];');
    assert.deepEqual(done, [64, 96, true, 'data:image/jpeg;base64,']);
    const target = path.join(app.tree.root, 'foto.jpg');
    app.setDialogAnswers([target]);
    assert.equal(await inFrame('return await w.__lm.savePhoto();'), target);
    const jpeg = fs.readFileSync(target);
    assert.deepEqual([...jpeg.subarray(0, 3)], [0xff, 0xd8, 0xff]);
    const asked = app.dialogRequests().at(-1);
    assert.match(asked.proposed_name, /^lumora-\d{4}-\d\d-\d\d-\d\dh\d\d\.jpg$/);
    assert.deepEqual(asked.filters, [{ name: 'Foto JPEG', extensions: ['jpg'] }]);

    await inFrame('w.__keep = w.__lm.lastPhoto; w.__lm.stage.setPhotoOptions({ edge: 96, quality: "boa", samples: 400 }); return true;');
    const cancelled = await inFrame(`
      const run = w.__lm.renderFinalPhoto();
      for (let i = 0; i < 200 && !w.document.querySelector('.lm-modal button'); i++) await new Promise((r) => setTimeout(r, 20));
      const card = w.document.querySelector('.lm-modal').textContent;
      w.document.querySelector('.lm-modal button').click();
      const result = await run;
      return [result, w.__lm.lastPhoto === w.__keep, card, Boolean(w.document.querySelector('.lm-modal')), w.document.getElementById('lm-toast').textContent];`);
    assert.deepEqual(cancelled.slice(0, 2), [null, true]);
    assert.match(cancelled[2], /^Fotografando64×96 px · 400 amostras por pixel\./);
    assert.deepEqual(cancelled.slice(3), [false, 'Foto cancelada.']);
  });

  test('the set sheet is a 2400 × 1500 PNG', async () => {
    const target = path.join(app.tree.root, 'ficha.png');
    app.setDialogAnswers([target]);
    assert.equal(await inFrame('return await w.__lm.saveSetSheet();'), target);
    const png = fs.readFileSync(target);
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [2400, 1500]);
    if (shots) fs.copyFileSync(target, path.join(shots, 'set-sheet.png'));
  });

  test('a prop and an environment load from the local asset base', async () => {
    const loaded = await inFrame(`
      const a = w.__lm.assets;
      a.setAssetBase(${JSON.stringify(assets.url)});
      const prop = w.__lm.studio.addProp(a.newProp('metal_stool_02', { pos: [0.6, 0, 0.4] }));
      await prop.ready;
      let meshes = 0; prop.group.traverse((n) => { if (n.isMesh) meshes++; });
      const env = await w.__lm.studio.setEnvironment('comfy_cafe', 0);
      w.__lm.stage.changed('scene');
      w.__lm.stage.applyCamera();
      return [meshes, env, w.__lm.studio.envLux, w.__lm.studio.meter().ambient > 0];`);
    assert.deepEqual(loaded, [1, true, 180, true]);
    assert.ok(assets.requests.includes('/props/metal_stool_02/metal_stool_02_1k.gltf'));
    assert.ok(assets.requests.includes('/env/comfy_cafe.hdr'));
    await waitInFrame('return w.__lm.stage.photo.samples >= 2;', 180000);
    await shot('studio-cafe');
  });

  test('an imported model survives a reload', async () => {
    const id = await inFrame(`
      const file = new w.File(['v 0 0 0\\nv 0.4 0 0\\nv 0 1.8 0\\nv 0.4 1.8 0.1\\nf 1 2 3\\nf 2 4 3\\n'], 'Modelo.OBJ');
      return await w.__lm.assets.importModel(file);`);
    assert.equal(id, 'custom:Modelo');
    await inFrame('w.location.reload(); return true;');
    await sleep(500);
    await waitInFrame('return Boolean(w.__lm.ready && (await w.__lm.ready) && w.__lm.studio);', 90000);
    assert.deepEqual(await inFrame('return await w.__lm.assets.listModels();'), ['Modelo']);
    const shown = await inFrame(`
      const ok = await w.__lm.studio.setCharacter('custom:Modelo');
      let top = 0; w.__lm.studio.subject.traverse((n) => { if (n.isMesh) { n.geometry.computeBoundingBox(); top = Math.max(top, n.geometry.boundingBox.max.y); } });
      return [ok, w.__lm.studio.character, Math.round(top * 100) / 100];`);
    assert.deepEqual(shown, [true, 'custom:Modelo', 1.76]);
  });
});
