// The studio screen's rules under node alone: placement, lenses, height limits, the gizmo keys,
// the viewer's gestures and opening scene files.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  CAMERA_HEIGHT, LIGHT_HEIGHT, PROP_HEIGHT, apertureAllowed, cameraAround, chooseLens, clamp, gizmoKey,
  isSceneFileName, jointLabel, lensOf, libraryPlace, openSceneText, propPlace, turnCamera, wheelFocal,
} from '../../../ui/lumora/src/studio_rules.js';
import { APERTURES } from '../../../ui/lumora/src/exposure.js';
import { defaultCamera } from '../../../ui/lumora/src/scene.js';

const round3 = (v) => v.map((x) => Math.round(x * 1000) / 1000);

test('five lights in a row stand at four angles around the subject, the fifth at the first again', () => {
  const places = [0, 1, 2, 3, 4].map((n) => round3(libraryPlace('softbox6090', n)));
  assert.equal(new Set(places.slice(0, 4).map(String)).size, 4);
  assert.deepEqual(places[4], places[0]);
  for (const [x, y, z] of places) {
    assert.equal(y, 2);
    assert.ok(Math.abs(Math.hypot(x, z) - 1.6) < 1e-3, 'all 1.6 m from the subject');
  }
  assert.deepEqual(places[0], round3([Math.sin(-0.8) * 1.6, 2, Math.cos(-0.8) * 1.6]));
  // Tools alternate sides at face height; a V-flat stands lower.
  assert.deepEqual([libraryPlace('bounceWhite', 0), libraryPlace('bounceWhite', 1), libraryPlace('vflatWhite', 3)],
    [[1.1, 1.3, 0.7], [-1.1, 1.3, 0.7], [-1.1, 1, 0.7]]);
  assert.deepEqual([propPlace('x', 'Produto', 0), propPlace('ceramic_vase_01', 'Casa', 2), propPlace('metal_stool_02', 'Móveis', 4)],
    [[0.45, 0.9, 0.5], [0.45, 0.9, 0.5], [-0.9, 0, -0.6]]);
});

test('lenses: a prime disables the focal slider and the apertures it cannot open; zooms clamp the focal length', () => {
  const cam = { ...defaultCamera(), focal: 85, fNumber: 1.2 };
  chooseLens(cam, '24');
  assert.deepEqual([cam.lens, cam.focal, cam.fNumber], ['24', 24, 1.4]);
  const lens = lensOf('24');
  assert.equal(lens.min === lens.max, true, 'the focal slider is disabled for a prime');
  assert.deepEqual(APERTURES.filter((f) => !apertureAllowed(lens, f)), [1.2], 'only f/1.2 is below f/1.4');

  const zoom = { ...defaultCamera(), focal: 50, fNumber: 8 };
  chooseLens(zoom, '70-200');
  assert.deepEqual([zoom.focal, zoom.fNumber], [70, 8], 'a narrower aperture is kept');
  chooseLens(zoom, '100-400');
  assert.equal(zoom.focal, 100);
  const wide = { ...defaultCamera(), focal: 300, fNumber: 2 };
  chooseLens(wide, '24-105');
  assert.deepEqual([wide.focal, wide.fNumber], [105, 4]);
  chooseLens(wide, '100-400');
  assert.equal(wide.fNumber, 4.5, "f/4 is wider than the 100-400 opens");
});

test('the wheel zooms by 5 % in whole millimetres within the lens; primes do not zoom', () => {
  const cam = { ...defaultCamera(), lens: '24-105', focal: 100 };
  assert.equal(wheelFocal(cam, -1), 105);
  assert.equal(wheelFocal({ ...cam, focal: 30 }, 1), 29);
  assert.equal(wheelFocal({ ...cam, focal: 24 }, 1), 24);
  assert.equal(wheelFocal({ ...cam, lens: '85', focal: 85 }, 1), 85);
});

test('height limits of lights, props and the camera', () => {
  assert.equal(clamp(0.1, LIGHT_HEIGHT), 0.4, 'a light lowered by the gizmo stops at 0.4 m');
  assert.equal(clamp(5, LIGHT_HEIGHT), 3.6);
  assert.equal(clamp(-0.3, PROP_HEIGHT), 0);
  assert.equal(clamp(3, PROP_HEIGHT), 2.5);
  assert.deepEqual([clamp(0, CAMERA_HEIGHT), clamp(9, CAMERA_HEIGHT), clamp(1.7, CAMERA_HEIGHT)], [0.2, 4.2, 1.7]);
});

test('W and E switch the gizmo only with no field focused and no modifier held', () => {
  const body = { tagName: 'BODY' };
  const cases = [
    [{ key: 'w' }, body, 'translate'], [{ key: 'E' }, body, 'rotate'], [{ key: 'q' }, body, null],
    [{ key: 'w' }, { tagName: 'INPUT' }, null], [{ key: 'w' }, { tagName: 'TEXTAREA' }, null],
    [{ key: 'e' }, { tagName: 'SELECT' }, null], [{ key: 'w' }, { tagName: 'DIV', isContentEditable: true }, null],
    [{ key: 'w', ctrlKey: true }, body, null], [{ key: 'e', metaKey: true }, body, null], [{ key: 'w', altKey: true }, body, null],
  ];
  for (const [event, active, expected] of cases) assert.equal(gizmoKey(event, active), expected, `${JSON.stringify(event)} in ${active.tagName}`);
});

test('scene files: a wrapped set, a bare set, and anything else refused', () => {
  const set = { format: 'lumora-set', version: 1, fixtures: [] };
  assert.deepEqual(openSceneText(JSON.stringify({ format: 'lumora-scene', version: 1, set })), set);
  assert.deepEqual(openSceneText(JSON.stringify(set)), set, 'a .json holding a bare set');
  for (const text of ['{"format":"outra-coisa"}', '[1,2]', 'null', 'não é json', '{"format":"lumora-scene","set":{}}'])
    assert.throws(() => openSceneText(text), { message: 'não é uma cena do Lumora' }, text);
  assert.deepEqual(['a.lumora', 'B.JSON', 'c.Lumora', 'd.txt', 'json', 'x.json.bak'].map(isSceneFileName),
    [true, true, true, false, false, false]);
});

test('the camera around its target, and the viewer drag turning it about its own position', () => {
  assert.deepEqual(round3(cameraAround([0, 1.6, 0], 3, 1.7, 0)), [0, 1.7, 3]);
  assert.deepEqual(round3(cameraAround([0, 1.6, 0], 2, 1.2, 90)), [2, 1.2, 0]);
  const pos = [0, 1.6, 3];
  const target = [0, 1.6, 0];
  const turned = turnCamera(pos, target, 100, 0, 400, 600, Math.PI / 4, Math.PI / 3);
  assert.ok(Math.abs(Math.hypot(turned[0] - pos[0], turned[1] - pos[1], turned[2] - pos[2]) - 3) < 1e-9, 'same distance');
  assert.ok(Math.abs(turned[1] - 1.6) < 1e-9, 'a sideways drag keeps the height');
  const up = turnCamera(pos, target, 0, -1e6, 400, 600, Math.PI / 4, Math.PI / 3);
  assert.ok(Math.abs(Math.acos((up[1] - pos[1]) / 3) - 0.15) < 1e-9, 'the tilt stops 0.15 rad from straight up');
});

test('joint names in the inspector', () => {
  assert.deepEqual(['upperarm_l', 'hand_r', 'neck', 'lowerleg_r', 'upperleg_l', 'hip'].map(jointLabel),
    ['ombro esquerdo', 'pulso direito', 'pescoço', 'joelho direito', 'quadril esquerdo', 'quadril']);
});

test('aim presets: the eyes, the hair and the shoulder in the subject\'s frame, the paper in the world', async () => {
  const THREE = await import('three');
  const { StudioScene } = await import('../../../ui/lumora/src/scene.js');
  const { aimPoint } = await import('../../../ui/lumora/src/studio_ui.js');
  const studio = new StudioScene({ bust: () => Promise.resolve(new THREE.Mesh(new THREE.SphereGeometry(0.1, 8, 6))) });
  studio.setSubjectPlace([1, 0, 0.5], 90);
  const eyes = studio.subjectHead.toArray();
  assert.deepEqual(round3(aimPoint(studio, 'face')), round3(eyes));
  // Turned 90° about the vertical, the subject's back (−z) points along −x in the world.
  assert.deepEqual(round3(aimPoint(studio, 'hair')), round3([eyes[0] - 0.05, eyes[1] + 0.14, eyes[2]]));
  assert.deepEqual(round3(aimPoint(studio, 'shoulder')), round3([eyes[0], eyes[1] - 0.32, eyes[2]]));
  assert.deepEqual(aimPoint(studio, 'back'), [1, 1.45, -2.5]);
});
