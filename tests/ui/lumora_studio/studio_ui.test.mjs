// The studio tab's controls under jsdom over a real studio scene, with stand-ins for the two WebGL
// views: the library's placement, lock refusals, the inspector, lenses, gizmo keys and scene files.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { JSDOM } from 'jsdom';
import * as THREE from 'three';

import { makeFixture } from '../../../ui/lumora/src/fixtures.js';
import { setGameState } from '../../../ui/lumora/src/missions.js';
import { StudioScene } from '../../../ui/lumora/src/scene.js';
import { serve_folder, write_asset_base } from '../../support/lumora_assets.mjs';

const PAGE = `<!doctype html><body><section id="view-studio"><aside class="lm-panel"></aside><div class="lm-stage"></div>
  <aside class="lm-panel right"><div class="lm-viewer"><canvas class="lm-viewer-canvas"></canvas></div></aside></section>
  <div id="lm-toast"></div></body>`;
let win = new JSDOM(PAGE, { pretendToBeVisual: true }).window;
for (const name of ['document', 'window', 'HTMLElement', 'Event', 'KeyboardEvent', 'PointerEvent', 'MouseEvent', 'ProgressEvent', 'Node', 'requestAnimationFrame', 'cancelAnimationFrame'])
  globalThis[name] ??= win[name];
const { createStudioUi } = await import('../../../ui/lumora/src/studio_ui.js');

// Each studio in a page of its own.
function mount(base) {
  win = new JSDOM(PAGE, { pretendToBeVisual: true }).window;
  const doc = win.document;
  const studio = new StudioScene({ base, bust: () => Promise.resolve(new THREE.Mesh(new THREE.SphereGeometry(0.1, 8, 6))) });
  studio.addFixture(makeFixture('softbox6090', { id: 'principal', power: 160, pos: [-1.1, 2.05, 1.15], aim: 'face' }));
  const toasts = [];
  const counts = { changed: 0, applied: 0, sized: 0 };
  const canvas = doc.createElement('canvas');
  doc.querySelector('.lm-stage').append(canvas);
  const tab = {
    studio, state: {},
    setup: {
      overlay: new THREE.Scene(), camera: new THREE.PerspectiveCamera(45, 1, 0.05, 80),
      renderer: { domElement: canvas }, orbit: { enabled: true, target: new THREE.Vector3(), update() {} },
    },
    photo: { canvas: doc.querySelector('.lm-viewer-canvas'), renderer: {}, tracer: {}, mark() {}, busy: false },
    addLight(modifier, overrides) { return studio.addFixture(makeFixture(modifier, overrides)); },
    applyCamera() { studio.applyCamera(); counts.applied++; },
    changed() { counts.changed++; },
    refreshMeter() {},
    sizeViewer() { counts.sized++; },
  };
  const saved = [];
  const ui = createStudioUi(tab, {
    doc, view: doc.getElementById('view-studio'), toast: (t) => toasts.push(t),
    saveViaHost: async (blob, name) => { saved.push([name, await blob.text()]); return `/tmp/${name}`; },
    listModels: async () => [],
  });
  return { doc, studio, ui, toasts, counts, saved, tab };
}

const click = (node) => node.dispatchEvent(new win.MouseEvent('click', { bubbles: true }));

test('the library places five lights at four angles, and refuses a locked modifier with the level', () => {
  setGameState({ missions: {}, points: 0, admin: false });
  const { doc, studio, ui, toasts } = mount();
  for (let i = 0; i < 4; i++) click(doc.querySelector('.lm-lib-item[data-modifier="reflector"]'));
  const angles = studio.fixtures.slice(1).map((f) => Math.round(Math.atan2(f.state.pos[0], f.state.pos[2]) * 100) / 100);
  assert.deepEqual(angles, [0.9, 2.6, -2.4, -0.8], 'n = 1..4 on the set: the fifth light takes the first angle again');
  assert.equal(ui.selection, studio.fixtures.at(-1));
  assert.equal(doc.querySelector('.lm-inspector h3').textContent, `Luz selecionada ${studio.fixtures.at(-1).state.id}`);

  const before = studio.fixtures.length;
  click(doc.querySelector('.lm-lib-item[data-modifier="snoot"]'));
  assert.equal(studio.fixtures.length, before);
  assert.equal(toasts.at(-1), 'Bloqueado: libera no nível 3. Ganhe XP na Trilha e nos desafios.');
  const snoot = doc.querySelector('.lm-lib-item[data-modifier="snoot"]');
  assert.ok(snoot.classList.contains('locked'));
  assert.equal(snoot.querySelector('.lm-lock').textContent, 'Nv 3');
  assert.ok(!doc.querySelector('.lm-lib-item[data-modifier="reflector"]').classList.contains('locked'));
  const locked_option = [...doc.querySelectorAll('.lm-inspector .lm-modifier option')].find((o) => o.value === 'snoot');
  assert.equal(locked_option.textContent, 'Snoot · Nv 3 🔒');
});

test('the inspector: height kept within 0.4..3.6 m, the aim presets, power on the log scale', () => {
  const { doc, studio, ui } = mount();
  ui.select(studio.fixtures[0]);
  const height = doc.querySelector('.lm-inspector .lm-height');
  height.value = '0.1';
  height.dispatchEvent(new win.Event('input'));
  assert.equal(studio.fixtures[0].state.pos[1], 0.4);
  const aim = [...doc.querySelectorAll('.lm-inspector select')].at(-1);
  assert.deepEqual([...aim.options].map((o) => o.textContent), ['Rosto', 'Cabelo', 'Ombro', 'Fundo', 'Livre (girada à mão)']);
  aim.value = 'back';
  aim.dispatchEvent(new win.Event('change'));
  assert.deepEqual(studio.fixtures[0].state.target, [0, 1.45, -2.5]);
  const power = doc.querySelector('.lm-inspector .lm-power');
  power.value = '1';
  power.dispatchEvent(new win.Event('input'));
  assert.equal(Math.round(studio.fixtures[0].state.power), 1200);
  assert.equal(doc.querySelector('.lm-inspector output').textContent, '1200 Ws');
});

test('lens 24 disables the focal slider and f/1.2; 70-200 takes a 50 mm focal to 70', () => {
  const { doc, studio } = mount();
  const lens = doc.querySelector('.lm-lens');
  studio.cam.fNumber = 1.2;
  lens.value = '24';
  lens.dispatchEvent(new win.Event('change'));
  assert.deepEqual([studio.cam.focal, studio.cam.fNumber, doc.querySelector('.lm-focal').disabled], [24, 1.4, true]);
  assert.deepEqual([...doc.querySelectorAll('.lm-aperture option')].filter((o) => o.disabled).map((o) => o.value), ['1.2']);
  studio.cam.focal = 50;
  lens.value = '70-200';
  lens.dispatchEvent(new win.Event('change'));
  assert.deepEqual([studio.cam.focal, doc.querySelector('.lm-focal').disabled], [70, false]);
});

test('W and E switch the gizmo, but not while typing in a field', () => {
  const { doc, ui } = mount();
  const field = doc.querySelector('.lm-tl-duration');
  field.focus();
  win.dispatchEvent(new win.KeyboardEvent('keydown', { key: 'e' }));
  assert.equal(ui.gizmoMode, 'translate');
  field.blur();
  win.dispatchEvent(new win.KeyboardEvent('keydown', { key: 'e' }));
  assert.equal(ui.gizmoMode, 'rotate');
  win.dispatchEvent(new win.KeyboardEvent('keydown', { key: 'w', ctrlKey: true }));
  assert.equal(ui.gizmoMode, 'rotate');
});

test('scene files: saved whole, a bare set dropped as .json opens, anything else is refused', async () => {
  const { doc, studio, ui, toasts, saved } = mount();
  await ui.saveSceneFile();
  assert.match(saved[0][0], /^cena-\d{4}-\d{2}-\d{2}-\d{2}h\d{2}\.lumora$/);
  const file = JSON.parse(saved[0][1]);
  assert.equal(file.format, 'lumora-scene');
  assert.equal(toasts.at(-1), 'Cena salva: mande o arquivo para quem quiser abrir.');

  const set = { ...file.set, backdrop: 'white' };
  const drop = (name, text) => {
    const event = new win.Event('drop', { bubbles: true, cancelable: true });
    event.dataTransfer = { files: [{ name, text: async () => text }] };
    doc.dispatchEvent(event);
    return new Promise((resolve) => setTimeout(resolve, 20));
  };
  await drop('Set.JSON', JSON.stringify(set));
  assert.equal(toasts.at(-1), 'Cena aberta: Set.JSON');
  assert.equal(studio.backdrop, 'white');
  assert.ok(doc.querySelector('.lm-swatch[data-backdrop="white"]').classList.contains('active'));
  await drop('outra.json', '{"format":"outra-coisa"}');
  assert.equal(toasts.at(-1), 'Não deu para abrir: não é uma cena do Lumora');
  await drop('notas.txt', 'x');
  assert.equal(toasts.at(-1), 'Não deu para abrir: não é uma cena do Lumora', 'other file names are not taken');
});

test('the gizmo: a light lowered stops at 0.4 m; the camera and its target stay within 0.2..4.2 m', () => {
  const { studio, ui } = mount();
  const light = studio.fixtures[0];
  ui.select(light);
  const handle = ui.gizmo.object;
  handle.position.set(-1.1, 0.1, 1.15);
  ui.gizmo.dispatchEvent({ type: 'objectChange' });
  assert.deepEqual(light.state.pos.map((v) => Math.round(v * 100) / 100), [-1.1, 0.4, 1.15]);
  assert.equal(handle.position.y, 0.4, 'the handle is held at the limit too');

  ui.moveCamera('pos');
  ui.gizmo.object.position.set(0, 9, 3);
  ui.gizmo.dispatchEvent({ type: 'objectChange' });
  assert.equal(studio.cam.pos[1], 4.2);
  ui.moveCamera('target');
  ui.gizmo.object.position.set(0, -1, 0);
  ui.gizmo.dispatchEvent({ type: 'objectChange' });
  assert.equal(studio.cam.target[1], 0.2);
});

test('a click in the set-up view takes what lies under the pointer, not an outline a metre beside it', async () => {
  const { doc, studio, ui, tab } = mount();
  await studio.loadSubject();
  studio.addFixture(makeFixture('reflector', { id: 'fundo', power: 40, pos: [0, 0.9, -1.4], target: [0, 1.45, -2.5], aim: 'back' }));
  const canvas = doc.querySelector('.lm-stage canvas');
  // The layout jsdom lacks: the view's box and pointer capture, which the gizmo takes on a press.
  Object.assign(canvas, { getBoundingClientRect: () => ({ left: 0, top: 0, width: 900, height: 600 }), setPointerCapture() {}, releasePointerCapture() {} });
  const camera = tab.setup.camera;
  camera.aspect = 900 / 600;
  camera.updateProjectionMatrix();
  camera.position.set(4.2, 3.4, 5.4);
  camera.lookAt(0, 1.1, -0.3);
  camera.updateMatrixWorld(true);
  studio.scene.updateMatrixWorld(true);
  const click_at = (world) => {
    const p = new THREE.Vector3(...world).project(camera);
    const at = { clientX: ((p.x + 1) / 2) * 900, clientY: ((1 - p.y) / 2) * 600, button: 0, bubbles: true };
    canvas.dispatchEvent(new win.MouseEvent('pointerdown', at));
    canvas.dispatchEvent(new win.MouseEvent('pointerup', at));
    const s = ui.selection;
    return s ? (s.isSubject ? 'modelo' : s.state.id) : null;
  };
  const eyes = studio.subjectHead;
  const cases = [
    // The side of the head nearer the key light, whose outline passes less than a metre from this line of sight.
    ['the side of the face', [eyes.x - 0.1, eyes.y, eyes.z + 0.1], 'modelo'],
    ['the key light\'s head', studio.fixtures[0].state.pos, 'principal'],
    ['the middle of the face', eyes.toArray(), 'modelo'],
    ['the background light\'s head', [0, 0.9, -1.4], 'fundo'],
    ['the bare floor', [2.5, 0, 2.5], null],
  ];
  for (const [what, world, want] of cases) assert.equal(click_at(world), want, what);
});

test('a joint shows all three rings and turns in its own axes, so an arm can be raised', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'lumora-assets-'));
  write_asset_base(dir);
  const server = await serve_folder(dir);
  t.after(async () => { await server.close(); rmSync(dir, { recursive: true, force: true }); });
  const { studio, ui } = mount(server.url);
  assert.equal(await studio.setCharacter('person_a'), true);
  // A pose turns the arm bones away from the file's axes, and a turned subject turns them in the world.
  studio.setPose('natural');
  studio.setSubjectPlace([0.3, 0, 0.2], 90);
  const rig = studio.rig;
  const bone = rig.bones.upperarm_l;
  const own_x = new THREE.Vector3(1, 0, 0).applyQuaternion(bone.getWorldQuaternion(new THREE.Quaternion()));
  ui.select(studio.subjectProxy, 'upperarm_l');
  const gizmo = ui.gizmo;
  assert.deepEqual([gizmo.mode, gizmo.space, gizmo.showX, gizmo.showY, gizmo.showZ], ['rotate', 'local', true, true, true]);

  // Turning the handle about its own x (the x ring) turns the bone about the bone's own x.
  const before = bone.getWorldQuaternion(new THREE.Quaternion());
  const hand_before = rig.joint('hand_l');
  gizmo.object.rotateX(-1.2);
  gizmo.dispatchEvent({ type: 'objectChange' });
  const delta = bone.getWorldQuaternion(new THREE.Quaternion()).multiply(before.invert());
  const axis = new THREE.Vector3(delta.x, delta.y, delta.z).normalize();
  assert.ok(Math.abs(axis.dot(own_x)) > 0.9999, `about the bone's own x: ${axis.toArray()} against ${own_x.toArray()}`);
  assert.ok(Math.abs(2 * Math.acos(Math.min(1, Math.abs(delta.w))) - 1.2) < 1e-6, 'by the angle turned');
  assert.equal(studio.posePreset, 'custom');
  assert.ok(Math.abs(rig.joint('hand_l').y - hand_before.y) > 0.2, 'the hand moved up or down: the arm swings, not just twists');
});
