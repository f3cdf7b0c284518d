// The studio's set-up view and viewer in the real program, driven with the real mouse: the focus
// marker on the eyes from the first frame, picking the subject or a light by clicking it, the preset
// views stopping where they are set after an orbit drag, and a character's joint turned by the ring
// of its own sideways axis.
'use strict';

const { test, before, after, describe } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startApp, removeTree, sleep } = require('../../e2e/webdriver');

const shots = process.env.ZRT_SHOTS_DIR;

describe('Lumora set-up view with the mouse', () => {
  let app;
  let assets;
  let assetDir;

  const inFrame = (body) => app.executeAsync(`const w = document.getElementById('lumora-frame').contentWindow;
    const Vector3 = w.__lm.setupCamera.position.constructor, Quaternion = w.__lm.setupCamera.quaternion.constructor; ${body}`);
  const waitInFrame = (body, ms = 120000) => app.waitFor(`
    const w = document.getElementById('lumora-frame').contentWindow;
    if (!w || !w.__lm) return false;
    ${body}`, ms);

  // The page's point (in the frame's own coordinates) in the window's, where the mouse moves.
  async function windowPoint(point) {
    const frame = await app.execute(`const r = document.getElementById('lumora-frame').getBoundingClientRect();
      return [r.left + document.getElementById('lumora-frame').clientLeft, r.top + document.getElementById('lumora-frame').clientTop];`);
    return { x: Math.round(frame[0] + point[0]), y: Math.round(frame[1] + point[1]) };
  }
  async function mouse(actions) {
    await app.request('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }] });
    await app.request('DELETE', '/actions');
  }
  const moveTo = (at, duration = 0) => ({ type: 'pointerMove', origin: 'viewport', x: at.x, y: at.y, duration });
  async function click(point) {
    const at = await windowPoint(point);
    await mouse([moveTo(at), { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }]);
    await sleep(100);
  }
  async function drag(point, dx, dy, steps = 8) {
    const at = await windowPoint(point);
    const moves = [];
    for (let i = 1; i <= steps; i++) moves.push(moveTo({ x: Math.round(at.x + (dx * i) / steps), y: Math.round(at.y + (dy * i) / steps) }, 16));
    await mouse([moveTo(at), { type: 'pointerDown', button: 0 }, ...moves, { type: 'pointerUp', button: 0 }]);
  }
  // Where a point of the world falls on the set-up view, in the frame's coordinates.
  const onSetup = (world) => inFrame(`const c = w.__lm.renderers.setup.domElement.getBoundingClientRect();
    const p = new Vector3(...${JSON.stringify(world)}).project(w.__lm.setupCamera);
    return [c.left + ((p.x + 1) / 2) * c.width, c.top + ((1 - p.y) / 2) * c.height];`);
  const centreOf = (css) => inFrame(`const r = w.document.querySelector(${JSON.stringify(css)}).getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2];`);
  // Two drawn frames: the set-up camera's matrices are brought up to date when the view is drawn.
  const settle = () => inFrame('w.__lm.stage.state.dirty = true; await new Promise((r) => w.requestAnimationFrame(() => w.requestAnimationFrame(r))); return true;');
  const selected = () => inFrame(`const s = w.__lm.selection;
    return s ? (s.isSubject ? 'modelo' : s.state.id) : null;`);

  async function shot(name) {
    if (!shots) return;
    fs.mkdirSync(shots, { recursive: true });
    await inFrame('w.__lm.stage.state.dirty = true; return true;');
    await sleep(800);
    fs.writeFileSync(path.join(shots, `${name}.png`), await app.screenshot());
  }

  before(async () => {
    const support = await import('../../support/lumora_assets.mjs');
    assetDir = fs.mkdtempSync(path.join(os.tmpdir(), 'lumora-assets-'));
    support.write_asset_base(assetDir);
    assets = await support.serve_folder(assetDir);
    app = await startApp();
    await app.setWindowRect({ width: 1400, height: 900 }).catch(() => null);
    await app.waitFor('return typeof window.__zrt === "object" && document.readyState === "complete";', 30000);
    await app.execute('const auth = document.getElementById("auth"); if (auth) auth.hidden = true; return true;');
    await app.execute('document.querySelector(\'.product[data-view="lumora"]\').click();');
    await waitInFrame('return Boolean(w.__lm.ready && (await w.__lm.ready) && w.__lm.ui);', 90000);
    await waitInFrame('return w.__lm.studio.subject.children.length > 0;', 60000);
  });
  after(async () => {
    if (app) await app.quit();
    if (assets) await assets.close();
    if (assetDir) removeTree(assetDir);
  });

  test('the focus marker sits on the eyes from the first frame, and follows a resized viewer', async () => {
    const offset = () => inFrame(`const c = w.document.querySelector('.lm-viewer-canvas').getBoundingClientRect();
      const m = w.document.querySelector('.lm-focus-marker');
      const r = m.getBoundingClientRect();
      const p = w.__lm.studio.subjectHead.clone().project(w.__lm.studio.camera);
      const eyes = [c.left + ((p.x + 1) / 2) * c.width, c.top + ((1 - p.y) / 2) * c.height];
      return { hidden: m.hidden, dx: r.left + r.width / 2 - eyes[0], dy: r.top + r.height / 2 - eyes[1], viewer: [c.width, c.height] };`);
    const first = await offset();
    await shot('view-focus-marker-start');
    assert.equal(first.hidden, false);
    assert.ok(Math.hypot(first.dx, first.dy) < 3, `the marker on the eyes at start-up: ${JSON.stringify(first)}`);
    await inFrame('w.__lm.stage.setViewerSize(120, 180); await new Promise((r) => w.requestAnimationFrame(() => w.requestAnimationFrame(r))); return true;');
    const resized = await offset();
    assert.deepEqual(resized.viewer, [120, 180]);
    assert.ok(Math.hypot(resized.dx, resized.dy) < 3, `and on them in the smaller viewer: ${JSON.stringify(resized)}`);
  });

  test('a click on the face selects the subject, one on a light\'s body that light, one on the empty floor nothing', async () => {
    await inFrame('w.__lm.select(null); return true;');
    await settle();
    // A view from behind the key light, a little to its side: a point of the face whose line of sight
    // meets the subject's surface first, with the light's outline less than a metre beside it, nearer
    // the eye (the caster's own margin for lines would take the light there).
    const face = await inFrame(`const caster = w.__lm.ui.gizmo.getRaycaster();
      const cam = w.__lm.setupCamera, orbit = w.__lm.orbit, studio = w.__lm.studio;
      const c = w.__lm.renderers.setup.domElement.getBoundingClientRect();
      const owner = (o) => { for (let n = o; n; n = n.parent) { if (n.userData.fixture) return n.userData.fixture.state.id; if (n.userData.subject) return 'modelo'; } return null; };
      const eyes = studio.subjectHead.clone();
      const back = new Vector3(...studio.fixtures.find((f) => f.state.id === 'principal').state.pos).sub(eyes);
      const side = back.clone().cross(new Vector3(0, 1, 0)).normalize();
      const margin = caster.params.Line.threshold;
      caster.params.Line.threshold = 1;
      let found = null;
      for (const shift of [2.2, -2.2, 1.6, -1.6, 2.8, -2.8]) {
        if (found) break;
        cam.position.copy(eyes).addScaledVector(back, 3).addScaledVector(side, shift);
        orbit.target.copy(eyes);
        orbit.update();
        cam.updateMatrixWorld();
        const p = eyes.clone().project(cam);
        const ex = ((p.x + 1) / 2) * c.width, ey = ((1 - p.y) / 2) * c.height;
        for (let r = 0; r <= 60 && !found; r += 2) for (let a = 0; a < 32 && !found; a++) {
          const x = ex + r * Math.cos(a * Math.PI / 16), y = ey + r * Math.sin(a * Math.PI / 16);
          caster.setFromCamera({ x: (x / c.width) * 2 - 1, y: -(y / c.height) * 2 + 1 }, cam);
          const hits = caster.intersectObjects(studio.scene.children, true).filter((h) => owner(h.object));
          const surface = hits.find((h) => h.object.isMesh);
          if (surface && owner(surface.object) === 'modelo' && owner(hits[0].object) === 'principal')
            found = { at: surface.point.toArray(), outline: hits[0].distance, surface: surface.distance };
        }
      }
      caster.params.Line.threshold = margin;
      return found;`);
    console.log('# face point:', JSON.stringify(face));
    assert.ok(face, 'such a view and point exist');
    await settle();
    const key = await inFrame('return w.__lm.studio.fixtures.find((f) => f.state.id === "principal").state.pos;');
    await click(await onSetup(face.at));
    assert.equal(await selected(), 'modelo');
    await click(await onSetup(key));
    assert.equal(await selected(), 'principal');
    // An edge of the view, not under the inspector or the bars, with nothing of the set near its line of sight.
    const empty = await inFrame(`const caster = w.__lm.ui.gizmo.getRaycaster();
      const c = w.__lm.renderers.setup.domElement.getBoundingClientRect();
      const owned = (o) => { for (let n = o; n; n = n.parent) if (n.userData.fixture || n.userData.subject || n.userData.prop) return true; return false; };
      const margin = caster.params.Line.threshold;
      caster.params.Line.threshold = 0.1;
      let found = null;
      for (const [fx, fy] of [[0.9, 0.1], [0.1, 0.1], [0.9, 0.9], [0.1, 0.9], [0.9, 0.5], [0.1, 0.5], [0.5, 0.1], [0.5, 0.9]]) {
        caster.setFromCamera({ x: fx * 2 - 1, y: 1 - fy * 2 }, w.__lm.setupCamera);
        const at = [c.left + fx * c.width, c.top + fy * c.height];
        if (!found && w.document.elementFromPoint(...at) === w.__lm.renderers.setup.domElement
          && !caster.intersectObjects(w.__lm.studio.scene.children, true).some((h) => owned(h.object))) found = at;
      }
      caster.params.Line.threshold = margin;
      return found;`);
    assert.ok(empty, 'the view has such a place');
    await click(empty);
    assert.equal(await selected(), null);
    await shot('view-picked-nothing');
  });

  test('"Vista de cima" and "Perspectiva" right after an orbit drag stop where they are set', async () => {
    await inFrame('w.__lm.select(null); return true;');
    const cases = [
      { button: '.lm-top-view', position: [0, 9, 0.01], target: [0, 0, -0.3] },
      { button: '.lm-perspective', position: [4.2, 3.4, 5.4], target: [0, 1.1, -0.3] },
    ];
    for (const c of cases) {
      // A quick swing of the orbit and the button at once, in one sequence of the mouse.
      const from = await windowPoint(await onSetup([1.5, 0.05, 1.8]));
      const button = await windowPoint(await centreOf(c.button));
      const swing = [];
      for (let i = 1; i <= 6; i++) swing.push(moveTo({ x: from.x + 40 * i, y: from.y + 10 * i }, 16));
      await mouse([moveTo(from), { type: 'pointerDown', button: 0 }, ...swing, { type: 'pointerUp', button: 0 },
        moveTo(button, 30), { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }]);
      const swinging = await inFrame('return w.__lm.setupCamera.position.toArray();');
      await sleep(2500);
      const view = await inFrame('return { position: w.__lm.setupCamera.position.toArray(), target: w.__lm.orbit.target.toArray() };');
      for (const [k, want] of [['position', c.position], ['target', c.target]])
        for (let i = 0; i < 3; i++)
          assert.ok(Math.abs(view[k][i] - want[i]) < 1e-3, `${c.button} ${k} ${JSON.stringify(view[k])} (just after the click ${JSON.stringify(swinging)})`);
    }
  });

  test('a joint of a posable character turns about its own sideways axis by its ring, so an arm can be raised', async () => {
    const loaded = await inFrame(`w.__lm.assets.setAssetBase(${JSON.stringify(assets.url)});
      const ok = await w.__lm.studio.setCharacter('person_a');
      w.__lm.ui.afterLoad();
      const cam = w.__lm.setupCamera;
      cam.position.set(0.4, 1.7, 2.2);
      w.__lm.orbit.target.set(0, 1.3, 0);
      w.__lm.orbit.update();
      return [ok, Boolean(w.__lm.studio.rig)];`);
    assert.deepEqual(loaded, [true, true]);
    await settle();
    const chest = await inFrame('return w.__lm.studio.fromSubject(w.__lm.studio.rig.joint("chest")).toArray();');
    await click(await onSetup(chest));
    assert.equal(await selected(), 'modelo');
    const hand = await inFrame(`return [...w.document.querySelectorAll('.lm-inspector button')].findIndex((b) => b.textContent === 'Posar à mão');`);
    assert.ok(hand >= 0, 'the inspector offers hand posing');
    await click(await inFrame(`const b = [...w.document.querySelectorAll('.lm-inspector button')][${hand}].getBoundingClientRect();
      return [b.left + b.width / 2, b.top + b.height / 2];`));
    const shoulder = await inFrame('return w.__lm.studio.fromSubject(w.__lm.studio.rig.joint("upperarm_l")).toArray();');
    await click(await onSetup(shoulder));
    assert.equal(await inFrame('return w.document.querySelector(".lm-inspector h3").textContent;'), 'Objeto selecionado Modelo · ombro esquerdo');
    await settle();
    await shot('view-joint-rings');

    // A point of the view where the gizmo's own picking finds the ring of the joint's x axis, and the
    // screen direction in which dragging turns it.
    const ring = await inFrame(`const gizmo = w.__lm.ui.gizmo;
      let picker = null;
      gizmo.getHelper().traverse((n) => { if (n.picker) picker = n.picker.rotate; });
      const c = w.__lm.renderers.setup.domElement.getBoundingClientRect();
      const cam = w.__lm.setupCamera;
      const centre = gizmo.object.position.clone().project(cam);
      const cx = c.left + ((centre.x + 1) / 2) * c.width, cy = c.top + ((1 - centre.y) / 2) * c.height;
      const caster = gizmo.getRaycaster();
      let found = null;
      for (let r = 4; r <= 160 && !found; r += 2)
        for (let a = 0; a < 64 && !found; a++) {
          const x = cx + r * Math.cos((a / 64) * 2 * Math.PI), y = cy + r * Math.sin((a / 64) * 2 * Math.PI);
          caster.setFromCamera({ x: ((x - c.left) / c.width) * 2 - 1, y: -((y - c.top) / c.height) * 2 + 1 }, cam);
          const hit = caster.intersectObject(picker, true).filter((h) => h.object.visible)[0];
          if (hit && hit.object.name === 'X') found = { x, y, point: hit.point };
        }
      if (!found) return { mode: gizmo.mode, space: gizmo.space, shown: [gizmo.showX, gizmo.showY, gizmo.showZ] };
      const axis = new Vector3(1, 0, 0).applyQuaternion(gizmo.object.quaternion);
      const eye = cam.position.clone().sub(found.point).normalize();
      const along = found.point.clone().add(axis.clone().cross(eye).multiplyScalar(0.05)).project(cam);
      const to = [c.left + ((along.x + 1) / 2) * c.width - found.x, c.top + ((1 - along.y) / 2) * c.height - found.y];
      const n = Math.hypot(to[0], to[1]) || 1;
      return { mode: gizmo.mode, space: gizmo.space, shown: [gizmo.showX, gizmo.showY, gizmo.showZ], at: [found.x, found.y], to: [to[0] / n, to[1] / n] };`);
    assert.deepEqual([ring.mode, ring.space, ring.shown], ['rotate', 'local', [true, true, true]]);
    assert.ok(ring.at, 'the x ring is under some point of the view');

    const turn = 'return w.__lm.studio.rig.bones.upperarm_l.getWorldQuaternion(new Quaternion()).toArray();';
    const before = await inFrame(turn);
    const at = await windowPoint(ring.at);
    await mouse([moveTo(at), moveTo({ x: at.x + 1, y: at.y }, 50), moveTo(at, 50)]);
    // The engine may hand the last move over with its next frame, after the actions have returned.
    let axis = null;
    for (const end = Date.now() + 5000; axis !== 'X' && Date.now() < end; await sleep(50)) axis = await inFrame('return w.__lm.ui.gizmo.axis;');
    assert.equal(axis, 'X', 'the pointer is over the x ring');
    await drag(ring.at, Math.round(ring.to[0] * 60), Math.round(ring.to[1] * 60));
    const after = await inFrame(turn);
    const pose = await inFrame('return w.__lm.studio.posePreset;');
    // The turn between the two, about the bone's own x axis (in the model, which the subject's facing only turns about the vertical).
    const turned = await inFrame(`const q0 = new Quaternion().fromArray(${JSON.stringify(before)});
      const q1 = new Quaternion().fromArray(${JSON.stringify(after)});
      const delta = q1.clone().multiply(q0.clone().invert());
      const angle = 2 * Math.acos(Math.min(1, Math.abs(delta.w)));
      const axis = new Vector3(delta.x, delta.y, delta.z).normalize();
      const own = new Vector3(1, 0, 0).applyQuaternion(q0);
      return { degrees: angle * 180 / Math.PI, along: Math.abs(axis.dot(own)) };`);
    await shot('view-joint-turned');
    assert.equal(pose, 'custom');
    assert.ok(turned.degrees > 5, `the arm turned: ${JSON.stringify(turned)}`);
    assert.ok(turned.along > 0.999, `about its own x axis: ${JSON.stringify(turned)}`);
  });
});
