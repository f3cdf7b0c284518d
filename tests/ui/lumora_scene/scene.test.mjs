// The studio scene: the meter at the face, the environment's share, set documents and scene files.
// The bust loader is stubbed; other models come from a small asset base served on 127.0.0.1.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import * as THREE from 'three';

import { serve_folder, write_asset_base } from '../../support/lumora_assets.mjs';
import { makeFixture } from '../../../ui/lumora/src/fixtures.js';
import { StudioScene, SetDocument, frameAspect, sceneFile, setOfFile } from '../../../ui/lumora/src/scene.js';

// three's file loader reports progress with the browser's event type.
globalThis.ProgressEvent ??= class extends Event {
  constructor(type, init = {}) { super(type); Object.assign(this, init); }
};
const near = (a, b, eps = 1e-9) => assert.ok(Math.abs(a - b) < eps, `${a} is not ${b}`);
const bust = () => Promise.resolve(new THREE.Mesh(new THREE.SphereGeometry(0.1, 8, 6)));
let dir;
let server;
const studio = () => new StudioScene({ bust, base: server.url });

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'lumora-assets-'));
  write_asset_base(dir);
  server = await serve_folder(dir);
});
after(async () => {
  await server.close();
  rmSync(dir, { recursive: true, force: true });
});

test('the meter point is 11 cm towards the camera and turns with the subject', () => {
  const s = studio();
  const light = s.addFixture(makeFixture('reflector', { power: 100, pos: [0, 1.62, 2.11], target: [0, 1.62, 0] }));
  const reading = s.meter();
  near(reading.total, 2560 / 4, 1e-6);
  assert.deepEqual(reading.per, [{ id: light.state.id, H: reading.total, bounce: false }]);
  assert.equal(reading.ambient, 0);
  // A light behind the subject aimed at the camera meets the dome from behind: nothing.
  s.addFixture(makeFixture('strip30140', { pos: [0, 1.62, -2], target: [0, 1.62, 3] }));
  near(s.meter().per[1].H, 0);
  s.setSubjectPlace([1, 5, 0], 90);
  assert.deepEqual(s.subjectPos, [1, 0, 0]);
  near(s.subjectHead.x, 1);
  const back = s.fromSubject(new THREE.Vector3(0, 1, 1));
  near(back.x, 2);
  near(back.z, 0);
  near(s.toSubject(back).z, 1);
});

test('a white reflector 1 m away lit with 100 lx·s adds 21.25; a flag almost nothing', () => {
  const s = studio();
  s.cam.pos = [0, 1.62, 3];
  s.applyCamera();
  const point = new THREE.Vector3(0, 1.62, 0.11);
  const e = new THREE.Vector3(0, 0, 1);
  const toolAt = point.clone().addScaledVector(e, 1);
  const tool = s.addFixture(makeFixture('bounceWhite', { pos: toolAt.toArray(), target: point.toArray() }));
  // A spot 2 m from the reflector's face, on its axis, gives it 100 lx·s.
  const lightAt = toolAt.clone().addScaledVector(e, -2);
  s.addFixture(makeFixture('reflector', { power: 15.625, pos: lightAt.toArray(), target: toolAt.toArray() }));
  const reading = s.meter();
  const share = reading.per.find((p) => p.id === tool.state.id);
  assert.equal(share.bounce, true);
  near(share.H, 21.25, 1e-9);
  tool.state.modifier = 'flag';
  tool.build();
  tool.update();
  near(s.meter().per.find((p) => p.id === tool.state.id).H, (0.03 * 100 * 0.54) / Math.PI, 1e-9);
});

test('the place\'s light: none in the studio, 180 lx at +1 EV gives 360 × the shutter, doubling with it', async () => {
  const s = studio();
  s.cam.shutter = 1 / 30;
  s.applyCamera();
  assert.equal(s.meter().ambient, 0);
  s.addFixture(makeFixture('led', { power: 100, pos: [0, 1.62, 2.11], target: [0, 1.62, 0] }));
  s.addFixture(makeFixture('reflector', { power: 100, pos: [0, 1.62, 2.11], target: [0, 1.62, 0] }));
  s.setEnvironmentEv(1);
  assert.equal(await s.setEnvironment('comfy_cafe', 30), true);
  const one = s.meter();
  near(one.ambient, 360 / 30);
  assert.equal(s.walls.visible, false);
  near(s.scene.environmentIntensity, s.envScale * 2 * (1 / 30));
  s.cam.shutter = 1 / 15;
  s.applyCamera();
  const two = s.meter();
  near(two.ambient, 2 * one.ambient);
  near(two.per[0].H, 2 * one.per[0].H, 1e-9);
  near(two.per[1].H, one.per[1].H, 1e-9, 'a flash does not care');
  assert.equal(await s.setEnvironment('nowhere'), true);
  assert.deepEqual([s.env, s.envLux, s.walls.visible], ['studio', 0, true]);
});

test('a set of another format is refused and leaves the scene as it was', () => {
  const s = studio();
  s.addFixture(makeFixture('snoot', { id: 'luzA' }));
  s.setBackdrop('black');
  const before = JSON.stringify(s.toJson());
  for (const doc of [null, {}, { format: 'lumora-scene', set: {} }, { format: 'other', fixtures: [] }, 'lumora-set'])
    assert.equal(s.fromJson(doc), false);
  assert.equal(JSON.stringify(s.toJson()), before);
  assert.equal(SetDocument.is({ format: 'lumora-set', version: 99 }), true);
});

test('missing camera, backdrop and kelvin take their defaults; a newer version is read', async () => {
  const s = studio();
  s.cam.fNumber = 5.6;
  s.cam.iso = 400;
  s.setBackdrop('white');
  assert.equal(s.fromJson({ format: 'lumora-set', version: 7, fixtures: [
    { id: 'principal', modifier: 'tungsten', power: 1000, pos: [1, 2, 1] },
    { id: 'x', modifier: 'nope' },
    { id: 'luz9', modifier: 'snoot', aimAt: 'gone' },
  ] }), true);
  await s.loading;
  assert.deepEqual([s.cam.fNumber, s.cam.iso], [5.6, 400], 'the current camera is kept');
  assert.equal(s.backdrop, 'gray');
  assert.deepEqual(s.fixtures.map((f) => [f.state.id, f.state.modifier, f.state.kelvin, f.state.power]),
    [['principal', 'tungsten', 3200, 1000], ['x', 'softbox6090', 5500, 200], ['luz9', 'snoot', 5500, 200]]);
  assert.equal(s.fixtures[2].state.aimAt, null, 'an aim at a tool that is not there is dropped');
  assert.deepEqual([s.env, s.character, s.showSubject], ['studio', 'bust', true]);
  s.fromJson({ format: 'lumora-set', camera: { iso: 800 }, subject: false });
  assert.deepEqual([s.cam.iso, s.cam.fNumber, s.cam.focal, s.showSubject], [800, 5.6, 85, false]);
});

test('a scene file round trip keeps the set, props of the catalogue and aims at tools', async () => {
  const s = studio();
  let changes = 0;
  s.onChange = () => { changes += 1; };
  s.addFixture(makeFixture('vflatWhite', { id: 'peçaV', pos: [1.5, 0, 0.5] }));
  s.addFixture(makeFixture('octa120', { id: 'principal', power: 321, gel: 'cto', grid: 'g30', aimAt: 'peçaV', pos: [-1, 2, 1] }));
  s.addProp({ id: 'objeto1', prop: 'metal_stool_02', pos: [0.5, 0, 0.5], rot: 30, kit: 'sala' });
  Object.assign(s.cam, { focal: 50, portrait: false, format: '16:9', focus: 2.5, wb: 3200, tint: -10 });
  s.applyCamera();
  s.setBackdrop('terracotta');
  s.envEv = -1;
  await s.setEnvironment('comfy_cafe', 45);
  s.anim = { keys: [{ t: 0, pos: [0, 1, 2] }], fps: 30 };
  const doc = s.toJson();
  const file = sceneFile(doc, 'data:image/jpeg;base64,AAAA', new Date('2026-12-18T05:00:00Z'));
  const text = JSON.stringify(file);
  assert.deepEqual(Object.keys(file), ['format', 'version', 'app', 'saved', 'set', 'thumb']);

  const t = studio();
  t.onChange = () => { changes += 10; };
  const set = setOfFile(text);
  assert.equal(t.fromJson(set), true);
  await t.loading;
  await Promise.all(t.props.map((p) => p.ready));
  assert.deepEqual(t.toJson(), { ...doc, props: [{ id: 'objeto1', prop: 'metal_stool_02', pos: [0.5, 0, 0.5], rot: 30 }] });
  assert.equal(t.fixtures[1].state.target[0], t.fixtures[0].face().c.x, 'aimed at the V-flat again');
  assert.ok(changes >= 10, 'onChange after the environment came');
  assert.equal(setOfFile(JSON.stringify(doc)).format, 'lumora-set', 'a bare set opens too');
  assert.throws(() => setOfFile('{"format":"lumora-scene","set":{"format":"x"}}'), /não é uma cena do Lumora/);
  // A document with a prop the catalogue does not know skips it.
  t.fromJson({ ...doc, props: [{ id: 'objeto7', prop: 'mystery_box', pos: [0, 0, 0], rot: 0 }] });
  assert.equal(t.props.length, 0);
});

test('frameAspect of the formats, portrait and unknown', () => {
  assert.equal(frameAspect({ format: '3:2', portrait: true }), 2 / 3);
  assert.equal(frameAspect({ format: '16:9', portrait: false }), 16 / 9);
  assert.equal(frameAspect({ format: '7:5', portrait: false }), 3 / 2);
});

test('deleting a tool clears the aim of the lights that followed it, keeping their last target', () => {
  const s = studio();
  const tool = s.addFixture(makeFixture('bounceSilver', { id: 'peçaR', pos: [1, 1.1, 0.9] }));
  const light = s.addFixture(makeFixture('fresnel', { aimAt: 'peçaR', pos: [-1, 2.2, 1.5] }));
  assert.deepEqual(light.state.target, [1, 1.1, 0.9]);
  s.removeFixture(tool);
  assert.equal(light.state.aimAt, null);
  assert.deepEqual(light.state.target, [1, 1.1, 0.9]);
});

test('characters: the latest request wins, a missing imported model falls back to the bust, a rig sets the eyes', async () => {
  const s = studio();
  const slow = s.setCharacter('person_a');
  const quick = s.setCharacter('bust');
  assert.deepEqual(await Promise.all([slow, quick]), [false, true]);
  assert.equal(s.character, 'bust');
  assert.equal(s.rig, null);
  assert.equal(await s.setCharacter('custom:Nada'), true);
  assert.equal(s.character, 'bust');
  assert.equal(await s.setCharacter('nobody'), true, 'an unknown id is the bust');
  await assert.rejects(s.setCharacter('person_g'), 'a catalogue character that fails is the caller\'s');
  s.pendingPose = { preset: 'hips', bones: null };
  assert.equal(await s.setCharacter('person_b'), true);
  assert.equal(s.posePreset, 'hips');
  assert.ok(s.rig && s.subjectHead.y > 1.5 && s.subjectHead.y < 1.8, `eyes at ${s.subjectHead.y}`);
  s.setSubjectPlace([0, 0, 0], 90);
  assert.ok(s.subjectHead.x > 0.05, 'the eyes turn with the subject');
  const doc = s.toJson();
  assert.deepEqual(doc.pose, { preset: 'hips', bones: null });
  s.rig.rotateWorld(s.rig.bones.head, new THREE.Quaternion().setFromAxisAngle(new THREE.Vector3(0, 1, 0), 0.3));
  s.poseEdited();
  const custom = s.toJson().pose;
  assert.equal(custom.preset, 'custom');
  assert.deepEqual(Object.keys(custom.bones).sort(), [s.rig.bones.head.name, ...['upperarm_l', 'lowerarm_l', 'upperarm_r', 'lowerarm_r']
    .map((j) => s.rig.bones[j].name)].sort(), 'the preset\'s arms and the hand-turned head');
  const t = studio();
  t.fromJson(s.toJson());
  await t.loading;
  assert.equal(t.posePreset, 'custom');
  assert.deepEqual(t.rig.save(), custom.bones);
  near(t.subjectHead.x, s.subjectHead.x, 1e-6);
});
