// The Lumora studio in the real program: recording as the very first media action, the recorded
// picture's orientation, the remote catalogue reaching the lists, and the studio tab's main paths
// through the real engine (software GL under Xvfb: tiny sizes through __lm).
'use strict';

const { test, before, after, describe } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startApp, removeTree, privateTree, sleep } = require('../../e2e/webdriver');

const shots = process.env.ZRT_SHOTS_DIR;

// A stand-in tracer that paints each sample on a 2D canvas: the encoder and the MP4 writer are real.
const RECORD_WITH_PAINTED_FRAMES = `
  const canvas = w.document.createElement('canvas');
  const g = canvas.getContext('2d');
  const tracer = {
    samples: 0, dynamicLowRes: true,
    updateCamera() { this.samples = 0; },
    renderSample() { g.fillStyle = 'hsl(' + (this.samples * 30) + ',80%,50%)'; g.fillRect(0, 0, canvas.width, canvas.height); this.samples++; },
  };
  const renderer = { setPixelRatio() {}, setSize(width, height) { canvas.width = width; canvas.height = height; } };
  const studio = { cam: { pos: [0, 1, 3], target: [0, 1, 0], focal: 50 }, camera: { aspect: 1, updateProjectionMatrix() {} } };
  const anim = { duration: 1, ease: 'suave', keys: [
    { t: 0, pos: [0, 1, 3], target: [0, 1, 0], focal: 50 }, { t: 1, pos: [1, 1, 3], target: [0, 1, 0], focal: 50 }] };
  let blob;
  try {
    blob = await w.__lm.recordVideo({ studio, tracer, renderer, canvas, applyCam() {}, media: w }, anim, { format: '9x16', quality: 'rascunho' });
  } catch (err) {
    return { error: String(err && err.message || err) };
  }
  const saved = await w.__lm.saveVideoViaHost(blob, 'lumora-2026-12-18.mp4');
  return { size: blob.size, type: blob.type, saved };`;

// A WebGL canvas like the photo view's, red over its top half and blue over its bottom half,
// recorded as a 48 × 64 video of 6 frames and saved through lm_save_video.
const RECORD_RED_OVER_BLUE = `
  const canvas = w.document.createElement('canvas');
  const gl = canvas.getContext('webgl2', { preserveDrawingBuffer: true });
  const tracer = {
    samples: 0,
    updateCamera() { this.samples = 0; },
    renderSample() {
      const { width, height } = canvas;
      gl.viewport(0, 0, width, height);
      gl.enable(gl.SCISSOR_TEST);
      gl.scissor(0, height / 2, width, height / 2);
      gl.clearColor(1, 0, 0, 1);
      gl.clear(gl.COLOR_BUFFER_BIT);
      gl.scissor(0, 0, width, height / 2);
      gl.clearColor(0, 0, 1, 1);
      gl.clear(gl.COLOR_BUFFER_BIT);
      this.samples++;
    },
  };
  const renderer = { setPixelRatio() {}, setSize(width, height) { canvas.width = width; canvas.height = height; } };
  const studio = { cam: { pos: [0, 1, 3], target: [0, 1, 0], focal: 50 }, camera: { aspect: 1, updateProjectionMatrix() {} } };
  const anim = { duration: 0.2, ease: 'suave', keys: [{ t: 0, pos: [0, 1, 3], target: [0, 1, 0], focal: 50 }] };
  let blob;
  try {
    blob = await w.__lm.recordVideo({ studio, tracer, renderer, canvas, applyCam() {}, media: w }, anim,
      { size: { width: 48, height: 64 }, samples: 1 });
  } catch (err) {
    return { error: String(err && err.message || err) };
  }
  return { saved: await w.__lm.saveVideoViaHost(blob, 'cima-baixo.mp4') };`;

// The first frame of an MP4 file as packed RGB bytes, decoded by GStreamer.
function firstFrameRgb(file, width, height) {
  const raw = `${file}.rgb`;
  execFileSync('gst-launch-1.0', ['-q', 'filesrc', `location=${file}`, '!', 'qtdemux', '!', 'h264parse', '!', 'avdec_h264', '!',
    'videoconvert', '!', `video/x-raw,format=RGB,width=${width},height=${height}`, '!', 'filesink', `location=${raw}`], { timeout: 60000 });
  return fs.readFileSync(raw).subarray(0, width * height * 3);
}

describe('Lumora studio in the launcher', () => {
  let app;
  let assets;
  let assetDir;
  const inFrame = (body) => app.executeAsync(`const w = document.getElementById('lumora-frame').contentWindow; ${body}`);
  const waitInFrame = (body, ms = 120000) => app.waitFor(`
    const w = document.getElementById('lumora-frame').contentWindow;
    if (!w || !w.__lm) return false;
    ${body}`, ms);
  const lastToast = () => inFrame('return w.document.getElementById("lm-toast").textContent;');

  async function shot(name, width, height = 900) {
    if (!shots) return;
    fs.mkdirSync(shots, { recursive: true });
    await app.request('POST', '/window/rect', { width, height }).catch(() => null);
    await sleep(1500);
    await app.execute('const auth = document.getElementById("auth"); if (auth) auth.hidden = true;');
    await inFrame('w.__lm.stage.state.dirty = true; return true;');
    await sleep(1500);
    fs.writeFileSync(path.join(shots, `${name}.png`), await app.screenshot());
  }

  before(async () => {
    // The asset base answers its catalogue only after the studio has built its lists.
    const support = await import('../../support/lumora_assets.mjs');
    assetDir = fs.mkdtempSync(path.join(os.tmpdir(), 'lumora-assets-'));
    support.write_asset_base(assetDir);
    assets = await support.serve_folder(assetDir, { hold: { '/catalog.json': 700 } });
    const tree = privateTree();
    app = await startApp({ tree });
    app.cleanups.push(() => removeTree(tree.root));
    await app.waitFor('return typeof window.__zrt === "object" && document.readyState === "complete";', 30000);
    // The frame shares the launcher's origin, and with it the stored asset base.
    await app.execute(`localStorage.setItem('lumora.assets', ${JSON.stringify(assets.url)}); return true;`);
  });
  after(async () => {
    if (app) await app.quit();
    if (assets) await assets.close();
    if (assetDir) removeTree(assetDir);
  });

  test('recording a video as the first media action of a fresh program leaves it alive, and the MP4 is saved', async () => {
    await app.execute('document.querySelector(\'.product[data-view="lumora"]\').click();');
    await app.waitFor(`const w = document.getElementById('lumora-frame').contentWindow;
      return Boolean(w && w.__lm && w.__lm.recordVideo);`, 60000);
    const target = path.join(app.tree.root, 'video.mp4');
    app.setDialogAnswers([target]);
    const result = await inFrame(RECORD_WITH_PAINTED_FRAMES);
    console.log('# first recording:', JSON.stringify(result));
    assert.equal(await app.execute('return 1 + 1;'), 2, 'the window is still there');
    assert.equal(await inFrame('return w.document.title;'), 'Lumora', 'and so is the frame');
    if (result.error) {
      // An engine without H.264: the recorder's own message, with the size.
      assert.equal(result.error, 'o codificador H.264 deste computador não aceita 540×960');
      return;
    }
    assert.equal(result.type, 'video/mp4');
    assert.equal(result.saved, target);
    const bytes = fs.readFileSync(target);
    assert.equal(bytes.length, result.size);
    assert.equal(bytes.toString('latin1', 4, 8), 'ftyp');
    assert.equal(bytes.toString('latin1', bytes.readUInt32BE(0) + 4, bytes.readUInt32BE(0) + 8), 'moov');
    // 30 frames in the track's sample table, the first of them a key frame.
    const stsz = bytes.indexOf('stsz', 0, 'latin1');
    assert.equal(bytes.readUInt32BE(stsz + 12), 30);
    const stss = bytes.indexOf('stss', 0, 'latin1');
    assert.deepEqual([bytes.readUInt32BE(stss + 8), bytes.readUInt32BE(stss + 12)], [1, 1]);
    const asked = app.dialogRequests().at(-1);
    assert.equal(asked.proposed_name, 'lumora-2026-12-18.mp4');
  });

  test('a recorded video keeps the picture\'s top at the top: the saved MP4\'s first frame is red above blue', async () => {
    const target = path.join(app.tree.root, 'cima-baixo.mp4');
    app.setDialogAnswers([target]);
    const result = await inFrame(RECORD_RED_OVER_BLUE);
    if (result.error) {
      assert.equal(result.error, 'o codificador H.264 deste computador não aceita 48×64');
      return;
    }
    assert.equal(result.saved, target);
    const rgb = firstFrameRgb(target, 48, 64);
    const pixel = (x, y) => [...rgb.subarray((y * 48 + x) * 3, (y * 48 + x) * 3 + 3)];
    for (const [row, name, colour] of [[8, 'top', 'red'], [55, 'bottom', 'blue']]) {
      const [r, , b] = pixel(24, row);
      const dominant = r > b ? 'red' : 'blue';
      assert.equal(dominant, colour, `the ${name} of the first frame is ${colour}: ${pixel(24, row)}`);
      assert.ok(Math.abs(r - b) > 120, `a clear colour at the ${name}: ${pixel(24, row)}`);
    }
  });

  test('the frame opens on the start-up set: two lights, a meter reading, the trail and the community', async () => {
    await waitInFrame('return Boolean(w.__lm.ready && (await w.__lm.ready) && w.__lm.ui);', 90000);
    await inFrame('w.__lm.stage.setViewerSize(90, 135); return true;');
    assert.deepEqual(await inFrame('return w.__lm.studio.fixtures.map((f) => [f.state.id, f.state.modifier, f.state.power, f.state.aim]);'),
      [['principal', 'softbox6090', 160, 'face'], ['fundo', 'reflector', 40, 'back']]);
    const meter = await inFrame('return w.document.querySelector(".lm-meter [data-role=meter]").textContent;');
    assert.match(meter, /f\//);
    assert.ok(await inFrame('return Boolean(w.__lm.trail && w.__lm.community && w.__lm.backend && w.__lm.backend.kind === "local");'));
    assert.ok(await inFrame('return w.document.querySelectorAll(".lm-lib-item[data-modifier]").length;') >= 20);
  });

  test('path tracing stops while the studio is out of sight and goes on from its samples when it is back', async () => {
    const samples = () => inFrame('return w.__lm.tracer.samples;');
    const ways = [
      ['Home shown in the launcher', () => app.execute('showView("home"); return true;'),
        () => app.execute('document.querySelector(\'.product[data-view="lumora"]\').click(); return true;')],
      ['the "Trilha" tab', () => inFrame('w.document.querySelector(\'#lm-tabs [data-tab="trail"]\').click(); return true;'),
        () => inFrame('w.document.querySelector(\'#lm-tabs [data-tab="studio"]\').click(); return true;')],
      ['the window minimised', () => app.request('POST', '/window/minimize', {}),
        () => app.request('POST', '/window/rect', { width: 1400, height: 900 })],
    ];
    // A fresh accumulation, far from the live view's last sample.
    await inFrame('w.__lm.photo.mark("camera"); return true;');
    await waitInFrame('return w.__lm.tracer.samples > 0;', 120000);
    for (const [way, hide, show] of ways) {
      await hide();
      // A frame already under way when the studio went out of sight may still finish, slowly on a
      // loaded machine: the count must come to rest, then stay there.
      let hidden = await samples();
      for (const end = Date.now() + 30000; ;) {
        await sleep(2000);
        const now = await samples();
        if (now === hidden) break;
        assert.ok(Date.now() < end, `samples still growing while hidden by ${way}`);
        hidden = now;
      }
      await sleep(3000);
      assert.equal(await samples(), hidden, `no sample while hidden by ${way}`);
      await show();
      // Every count read until it grows is at least the hidden one: nothing started over.
      const back = await inFrame(`let least = Infinity;
        for (const end = Date.now() + 25000; Date.now() < end;) {
          const n = w.__lm.tracer.samples;
          least = Math.min(least, n);
          if (n > ${hidden}) return { least, now: n };
          await new Promise((r) => setTimeout(r, 20));
        }
        return { least, now: w.__lm.tracer.samples };`);
      assert.ok(back.now > hidden, `rendering again after ${way}: ${back.now} > ${hidden}`);
      assert.ok(back.least >= hidden, `from the samples it had after ${way}: ${back.least} >= ${hidden}`);
    }
  });

  test('a late remote catalogue reaches "Ambiente", "Objetos" and "Modelo", and its room and kit can be placed', async () => {
    await waitInFrame(`return [...w.document.querySelectorAll('.lm-lib-item')].some((b) => b.firstChild.textContent === 'Sala pequena');`, 30000);
    const lists = await inFrame(`const d = w.document;
      const select_with = (value) => [...d.querySelectorAll('select')].find((s) => [...s.options].some((o) => o.value === value));
      const items = [...d.querySelectorAll('.lm-lib-item')].map((b) => b.firstChild.textContent);
      return { env: [...select_with('studio').options].map((o) => o.value).includes('tiny_loft'),
        characters: [...select_with('bust').options].map((o) => o.value).includes('person_h'),
        kit: items.includes('Canto de teste'), group: [...d.querySelectorAll('.lm-group')].some((h) => h.textContent === 'Cômodos') };`);
    assert.deepEqual(lists, { env: true, characters: true, kit: true, group: true });
    await inFrame(`const objects = [...w.document.querySelectorAll('.lm-section')].find((d) => d.querySelector('summary').textContent === 'Objetos');
      objects.open = true; objects.querySelector('.lm-group:last-of-type')?.scrollIntoView(); return true;`);
    await shot('studio-objects-catalogue-1400', 1400);

    await inFrame('const s = w.__lm.studio; w.__before = { cam: structuredClone(s.cam), backdrop: s.backdrop, env: s.env }; return true;');
    const click = (name) => inFrame(`[...w.document.querySelectorAll('.lm-lib-item')].find((b) => b.firstChild.textContent === ${JSON.stringify(name)}).click();
      return true;`);
    await click('Sala pequena');
    await waitInFrame('return w.document.getElementById("lm-toast").textContent.startsWith("Sala pequena: o modelo já está dentro.");', 30000);
    assert.ok(await inFrame('return w.__lm.studio.props.some((p) => p.state.prop === "tiny_room");'));
    assert.ok(assets.requests.includes('/props/tiny_room/tiny_room_1k.gltf'));
    await click('Canto de teste');
    assert.equal(await inFrame('return w.document.getElementById("lm-toast").textContent;'), 'Canto de teste: Um banco atrás do modelo.');
    assert.deepEqual(await inFrame('return w.__lm.studio.props.filter((p) => p.state.kit === "canto").map((p) => p.state.prop);'), ['metal_stool_02']);
    await waitInFrame('return w.__lm.studio.env === "tiny_loft";', 30000);
    // The set goes back to how it was for the tests after this one.
    await inFrame(`const s = w.__lm.studio;
      for (const p of [...s.props]) s.removeProp(p);
      Object.assign(s.cam, w.__before.cam);
      s.setBackdrop(w.__before.backdrop);
      await s.setEnvironment(w.__before.env);
      w.__lm.ui.afterLoad();
      return true;`);
  });

  test('a light from the library, changed in the inspector, moves the meter; a locked modifier is refused', async () => {
    // Without the background light the next one goes to the second angle, in front of the face.
    const before = await inFrame(`const lm = w.__lm; lm.studio.removeFixture(lm.studio.fixtures.find((f) => f.state.id === 'fundo'));
      return lm.studio.meter().total;`);
    const added = await inFrame(`w.document.querySelector('.lm-lib-item[data-modifier="reflector"]').click();
      const s = w.__lm.selection.state;
      return { id: s.id, n: w.__lm.studio.fixtures.length, title: w.document.querySelector('.lm-inspector h3').textContent, pos: s.pos };`);
    assert.equal(added.n, 2);
    assert.equal(added.title, `Luz selecionada ${added.id}`);
    assert.ok(Math.abs(added.pos[0] - Math.sin(0.9) * 1.6) < 1e-6 && Math.abs(added.pos[2] - Math.cos(0.9) * 1.6) < 1e-6);
    const withLight = await inFrame('return w.__lm.studio.meter().total;');
    const changed = await inFrame(`const power = w.document.querySelector('.lm-inspector .lm-power');
      power.value = '1'; power.dispatchEvent(new w.Event('input', { bubbles: true }));
      return { total: w.__lm.studio.meter().total, shown: w.document.querySelector('.lm-meter [data-role=meter]').textContent };`);
    assert.ok(withLight > before, `${withLight} > ${before}`);
    assert.ok(changed.total > withLight, `${changed.total} > ${withLight}`);

    const refused = await inFrame(`const before = w.__lm.studio.fixtures.length;
      w.document.querySelector('.lm-lib-item[data-modifier="snoot"]').click();
      const select = w.document.querySelector('.lm-inspector .lm-modifier');
      select.value = 'fresnel'; select.dispatchEvent(new w.Event('change', { bubbles: true }));
      return { added: w.__lm.studio.fixtures.length - before, modifier: w.__lm.selection.state.modifier,
        locked: w.document.querySelector('.lm-lib-item[data-modifier="snoot"]').classList.contains('locked'),
        mark: w.document.querySelector('.lm-lib-item[data-modifier="snoot"] .lm-lock').textContent };`);
    assert.deepEqual(refused, { added: 0, modifier: 'reflector', locked: true, mark: 'Nv 3' });
    assert.equal(await lastToast(), 'Bloqueado: libera no nível 3. Ganhe XP na Trilha e nos desafios.');
    await shot('studio-inspector-1400', 1400);
  });

  test('lens rules in the camera panel, and W typed in a field leaves the gizmo alone', async () => {
    const lens = await inFrame(`const lens = w.document.querySelector('.lm-lens');
      w.__lm.studio.cam.fNumber = 1.2;
      lens.value = '24'; lens.dispatchEvent(new w.Event('change', { bubbles: true }));
      const focal = w.document.querySelector('.lm-focal');
      const off = [...w.document.querySelectorAll('.lm-aperture option')].filter((o) => o.disabled).map((o) => o.value);
      const a = { focal: w.__lm.studio.cam.focal, disabled: focal.disabled, fNumber: w.__lm.studio.cam.fNumber, off };
      w.__lm.studio.cam.focal = 50;
      lens.value = '70-200'; lens.dispatchEvent(new w.Event('change', { bubbles: true }));
      return [a, w.__lm.studio.cam.focal, w.document.querySelector('.lm-focal').disabled];`);
    assert.deepEqual(lens, [{ focal: 24, disabled: true, fNumber: 1.4, off: ['1.2'] }, 70, false]);
    const modes = await inFrame(`const field = w.document.querySelector('.lm-tl-duration');
      field.focus();
      field.dispatchEvent(new w.KeyboardEvent('keydown', { key: 'e', bubbles: true }));
      const typing = w.__lm.ui.gizmoMode;
      field.blur();
      w.dispatchEvent(new w.KeyboardEvent('keydown', { key: 'e' }));
      const free = w.__lm.ui.gizmoMode;
      w.dispatchEvent(new w.KeyboardEvent('keydown', { key: 'w' }));
      return [typing, free, w.__lm.ui.gizmoMode];`);
    assert.deepEqual(modes, ['translate', 'rotate', 'translate']);
  });

  test('"Salvar cena" through the save dialog, then "Abrir cena…" given that file restores it', async () => {
    const target = path.join(app.tree.root, 'cena.lumora');
    app.setDialogAnswers([target]);
    await inFrame('w.document.querySelector(".lm-save-scene").click(); return true;');
    await waitInFrame('return w.document.getElementById("lm-toast").textContent.startsWith("Cena salva");', 30000);
    const saved = JSON.parse(fs.readFileSync(target, 'utf8'));
    assert.equal(saved.format, 'lumora-scene');
    assert.equal(saved.set.fixtures.length, 2);
    assert.match(app.dialogRequests().at(-1).proposed_name, /^cena-.*\.lumora$/);

    await inFrame(`const f = w.__lm.studio.fixtures.find((x) => x.state.id === 'principal'); w.__lm.studio.removeFixture(f);
      w.__lm.studio.setBackdrop('white'); return true;`);
    const text = fs.readFileSync(target, 'utf8');
    const restored = await inFrame(`const input = w.document.querySelector('.lm-open-input');
      const dt = new w.DataTransfer();
      dt.items.add(new w.File([${JSON.stringify(text)}], 'cena.lumora'));
      input.files = dt.files;
      input.dispatchEvent(new w.Event('change', { bubbles: true }));
      for (let i = 0; i < 100 && !w.document.getElementById('lm-toast').textContent.startsWith('Cena aberta'); i++) await new Promise((r) => setTimeout(r, 50));
      return { toast: w.document.getElementById('lm-toast').textContent, ids: w.__lm.studio.fixtures.map((f) => f.state.id), backdrop: w.__lm.studio.backdrop };`);
    assert.equal(restored.toast, 'Cena aberta: cena.lumora');
    assert.deepEqual(restored.ids, saved.set.fixtures.map((f) => f.id));
    assert.equal(restored.backdrop, saved.set.backdrop);

    const other = await inFrame(`const dt = new w.DataTransfer();
      dt.items.add(new w.File(['{"format":"outra"}'], 'x.JSON'));
      w.document.dispatchEvent(Object.assign(new w.Event('drop', { bubbles: true, cancelable: true }), { dataTransfer: dt }));
      await new Promise((r) => setTimeout(r, 300));
      return w.document.getElementById('lm-toast').textContent;`);
    assert.equal(other, 'Não deu para abrir: não é uma cena do Lumora');
  });

  test('a 1-s move at "Rascunho" and 9:16 recorded in the studio and saved through lm_save_video', async () => {
    await inFrame(`const lm = w.__lm;
      lm.studio.anim = { duration: 1, ease: 'suave', keys: [
        { t: 0, pos: [0, 1.62, 3.2], target: [0, 1.6, 0], focal: 85 }, { t: 1, pos: [0.6, 1.7, 3], target: [0, 1.6, 0], focal: 70 }] };
      lm.renderTimeline(); lm.ui.updateOverlays(); return true;`);
    await shot('studio-timeline-1400', 1400);
    const result = await inFrame(`
      const before = JSON.stringify(w.__lm.studio.cam);
      try {
        const blob = await w.__lm.record({ format: '9x16', quality: 'rascunho', fps: 30, size: { width: 36, height: 64 }, samples: 2 });
        const card = w.__lm.ui.showResult(blob);
        return { size: blob.size, title: card.body.querySelector('.lm-video-size').textContent, same: JSON.stringify(w.__lm.studio.cam) === before };
      } catch (err) { return { error: String(err && err.message || err) }; }`);
    if (result.error) {
      assert.equal(result.error, 'o codificador H.264 deste computador não aceita 36×64');
      return;
    }
    assert.equal(result.same, true, 'the camera state is put back');
    assert.match(result.title, /^0\.0 MB$/);
    const target = path.join(app.tree.root, 'lumora-video.mp4');
    app.setDialogAnswers([target]);
    await inFrame('[...w.document.querySelectorAll(".lm-video-modal .lm-modal-buttons button")][0].click(); return true;');
    await waitInFrame('return w.document.getElementById("lm-toast").textContent === "Vídeo salvo.";', 30000);
    const bytes = fs.readFileSync(target);
    assert.equal(bytes.length, result.size);
    assert.equal(bytes.toString('latin1', 4, 8), 'ftyp');
    assert.equal(bytes.readUInt32BE(bytes.indexOf('stsz', 0, 'latin1') + 12), 30);
    assert.match(app.dialogRequests().at(-1).proposed_name, /^lumora-\d{4}-\d{2}-\d{2}\.mp4$/);
    await shot('studio-video-card-1000', 1000);
    await inFrame('[...w.document.querySelectorAll(".lm-video-modal .lm-modal-buttons button")][1].click(); return true;');
    await shot('studio-1000', 1000);
  });
});
