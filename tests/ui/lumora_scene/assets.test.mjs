// Props, environments, characters and their rig, imported models and the remote catalogue, against a
// small asset base served on 127.0.0.1.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import * as THREE from 'three';
import { OBJLoader } from 'three/examples/jsm/loaders/OBJLoader.js';

import { HDR_RGB, serve_folder, write_asset_base } from '../../support/lumora_assets.mjs';
import {
  Characters, EnvironmentCatalog, PropCatalog, PropObject, RoomKits, environmentScale, fetchCredits, fetchRemoteCatalog,
  importModel, jointOfBone, listModels, loadCharacter, loadEnvironment, newProp, setModelLoader, setModelStore,
} from '../../../ui/lumora/src/assets.js';

globalThis.ProgressEvent ??= class extends Event {
  constructor(type, init = {}) { super(type); Object.assign(this, init); }
};
const near = (a, b, eps = 1e-6) => assert.ok(Math.abs(a - b) < eps, `${a} is not ${b}`);
let dir;
let server;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'lumora-assets-'));
  write_asset_base(dir);
  server = await serve_folder(dir, { hold: { '/slow/catalog.json': 6000 }, fail: ['/broken/catalog.json'] });
});
after(async () => {
  await server.close();
  rmSync(dir, { recursive: true, force: true });
});

const box_of = (object) => new THREE.Box3().setFromObject(object);

test('the built-in catalogues hold what the library shows', () => {
  assert.equal(Object.keys(PropCatalog).length, 57);
  assert.equal(new Set(Object.values(PropCatalog).map((p) => p.group)).size, 8);
  assert.equal(EnvironmentCatalog.length, 16);
  assert.deepEqual(RoomKits.map((k) => [k.id, k.items.length]), [['cozinha', 12], ['quarto', 7], ['sala', 8], ['escritorio', 7]]);
  assert.equal(Characters[0].id, 'bust');
  const a = newProp('lemon');
  const b = newProp();
  assert.deepEqual([a.prop, a.pos, a.rot, b.prop], ['lemon', [0.9, 0, 0.6], 0, 'metal_stool_02']);
  assert.equal(Number(b.id.slice(6)), Number(a.id.slice(6)) + 1);
});

test('props: an unknown id loads <id>/<id>_1k.gltf unscaled; a sized one is scaled, centred, stood up, its ground quad dropped', async () => {
  const unknown = new PropObject(newProp('mystery_box', { pos: [1, -3, 2], rot: 90 }), server.url);
  await unknown.ready;
  assert.ok(server.requests.includes('/props/mystery_box/mystery_box_1k.gltf'));
  assert.deepEqual(unknown.group.position.toArray(), [1, 0, 2], 'never below the floor');
  unknown.group.position.set(0, 0, 0);
  unknown.group.rotation.set(0, 0, 0);
  const raw = box_of(unknown.group);
  near(raw.min.x, 1.5);
  near(raw.max.y, 1);
  let owner = null;
  unknown.group.traverse((n) => { if (n.isMesh) owner = n.userData.prop; });
  assert.equal(owner, unknown);

  const tripod = new PropObject(newProp('camera_tripod'), server.url);
  await tripod.ready;
  assert.ok(server.requests.includes('/props/camera_tripod/scene.gltf'));
  tripod.group.position.set(0, 0, 0);
  const sized = box_of(tripod.group);
  near(sized.max.y - sized.min.y, 1.5);
  near(sized.min.y, 0);
  near((sized.min.x + sized.max.x) / 2, 0);
  let meshes = 0;
  tripod.group.traverse((n) => { if (n.isMesh) { meshes += 1; assert.equal(n.castShadow, true); } });
  assert.equal(meshes, 1, 'the flat ground quad is gone');
});

test('an environment\'s scale lights the subject with its catalogue lux', async () => {
  const { texture, scale } = await loadEnvironment('comfy_cafe', server.url);
  assert.equal(texture.mapping, THREE.EquirectangularReflectionMapping);
  const mean = 0.2126 * HDR_RGB[0] + 0.7152 * HDR_RGB[1] + 0.0722 * HDR_RGB[2];
  near(scale, 180 / (Math.PI * mean), 0.01 * 180 / (Math.PI * mean), "within the file's 8-bit mantissa");
  assert.equal(await loadEnvironment('comfy_cafe', server.url), await loadEnvironment('comfy_cafe', server.url), 'cached');
  // The rows near the poles count less.
  const data = new Float32Array(4 * 2 * 2);
  data.set([1, 1, 1, 1, 1, 1, 1, 1]);
  near(environmentScale(data, 2, 2, Math.PI, 4), 1 / 0.5);
  near(environmentScale(new Float32Array(16), 2, 2, 100), 100 / (Math.PI * 0.000001));
});

test('a 1.9-m character is shown 1.76 m tall with its head over the origin; both bone namings are rigged', async () => {
  for (const id of ['person_a', 'person_b']) {
    const model = await loadCharacter(id, server.url);
    const box = box_of(model);
    near(box.max.y - box.min.y, 1.76, 1e-3);
    near(box.min.y, 0, 1e-3);
    const rig = model.userData.rig;
    assert.ok(rig?.ok, `${id} has a usable rig`);
    const head = rig.joint('head');
    near(head.x, 0, 0.02);
    near(head.z, 0, 0.02);
    const eyes = rig.eyes();
    assert.ok(eyes.y > head.y && eyes.z > head.z);
  }
  assert.equal(jointOfBone('mixamorig:LeftArm'), 'upperarm_l');
  assert.equal(jointOfBone('mixamorig9LeftForeArm'), 'lowerarm_l');
  assert.equal(jointOfBone('Armature_upperarm_l_03'), 'upperarm_l');
  assert.equal(jointOfBone('Spine'), null);
  await assert.rejects(loadCharacter('team:42', server.url), /modelo da equipe sem servidor/);
});

test('poses aim the arms, keep the feet on the floor and save only turned bones', async () => {
  const model = await loadCharacter('person_a', server.url);
  const rig = model.userData.rig;
  rig.applyPose('rest');
  assert.deepEqual(rig.save(), {});
  rig.applyPose('natural');
  const elbow = rig.joint('lowerarm_l').sub(rig.joint('upperarm_l')).normalize();
  const want = new THREE.Vector3(0.17 * rig.side.l, -1, -0.02).normalize();
  assert.ok(elbow.dot(want) > 0.999, 'the upper arm points where the preset says');
  rig.applyPose('sitting');
  const sitting = box_of(model);
  near(sitting.min.y, 0, 1e-6);
  assert.ok(sitting.max.y < 1.7, 'sitting lowers the body');
  rig.applyPose('rest');
  rig.rotateWorld(rig.bones.head, new THREE.Quaternion().setFromAxisAngle(new THREE.Vector3(0, 1, 0), 0.4));
  const saved = rig.save();
  assert.deepEqual(Object.keys(saved), [rig.bones.head.name]);
  rig.load(saved);
  near(rig.bones.head.quaternion.y, Math.sin(0.2), 1e-5);
});

test('importing: Modelo.OBJ becomes custom:Modelo; bad kinds, 250 MB and meshless files are refused', async () => {
  const kept = new Map();
  setModelStore({
    list: async () => [...kept.keys()], get: async (n) => kept.get(n),
    put: async (r) => { kept.set(r.name, r); }, delete: async (n) => { kept.delete(n); },
  });
  setModelLoader(async () => new OBJLoader());
  const obj = 'v 0 0 0\nv 1 0 0\nv 0 2 0\nf 1 2 3\n';
  const file = (name, text, size) => ({ name, size: size ?? text.length, arrayBuffer: async () => new TextEncoder().encode(text).buffer });
  assert.equal(await importModel(file('Modelo.OBJ', obj)), 'custom:Modelo');
  assert.deepEqual(await listModels(), ['Modelo']);
  assert.equal(kept.get('Modelo').ext, 'obj');
  const custom = await loadCharacter('custom:Modelo', server.url);
  near(box_of(custom).max.y, 1.76, 1e-6);
  assert.equal(custom.userData.rig, undefined, 'no bones, no rig');
  const huge = { name: 'big.glb', size: 250e6, arrayBuffer: async () => { throw new Error('read'); } };
  await assert.rejects(importModel(huge), { message: 'arquivo grande demais (máximo 200 MB)' });
  await assert.rejects(importModel(file('cena.gltf', '{}')), { message: 'use um arquivo .glb, .fbx ou .obj (o .gltf com arquivos separados: exporte como .glb)' });
  await assert.rejects(importModel(file('vazio.obj', 'v 0 0 0\n')), { message: 'o arquivo não tem nenhuma malha 3D' });
  const long = 'x'.repeat(50);
  assert.equal(await importModel(file(`${long}.obj`, obj)), `custom:${'x'.repeat(40)}`);
  setModelStore({ list: async () => { throw new Error('no db'); } });
  assert.deepEqual(await listModels(), []);
  setModelStore(null);
});

test('the remote catalogue: a time-out or an error keeps the built-ins; an answer is merged', async () => {
  const props = Object.keys(PropCatalog).length;
  const started = Date.now();
  assert.equal(await fetchRemoteCatalog(`${server.url}slow/`, fetch, 300), null);
  assert.ok(Date.now() - started < 3000);
  assert.equal(await fetchRemoteCatalog(`${server.url}broken/`), null);
  assert.equal(await fetchRemoteCatalog('http://127.0.0.1:9/'), null);
  assert.equal(Object.keys(PropCatalog).length, props);
  const catalog = await fetchRemoteCatalog(server.url);
  assert.deepEqual(catalog.unlock, {});
  assert.equal(PropCatalog.tiny_room.room, true);
  assert.equal(EnvironmentCatalog.at(-1).id, 'tiny_loft');
  assert.equal(Characters.at(-1).id, 'person_h');
  const credits = await fetchCredits(server.url);
  assert.equal(credits[0], 'Personagens de teste: feitos pelos testes.\n');
  assert.deepEqual(await fetchCredits(`${server.url}none/`), ['', '', '']);
  const room = new PropObject(newProp('tiny_room'), server.url);
  await room.ready;
  room.group.traverse((n) => { if (n.isMesh) assert.equal(n.material.clippingPlanes[0].constant, 2.2); });
});
