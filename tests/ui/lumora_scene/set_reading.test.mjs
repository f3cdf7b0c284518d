// Sets other people and programs wrote: any JSON value handed to the scene either opens as a
// sound set or is refused in the user's words with the scene left exactly as it was.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import fc from 'fast-check';
import * as THREE from 'three';

import { serve_folder, write_asset_base } from '../../support/lumora_assets.mjs';
import { anything, set_document } from '../../support/lumora_arbitraries.mjs';
import { makeFixture } from '../../../ui/lumora/src/fixtures.js';
import { Missions } from '../../../ui/lumora/src/missions.js';
import { LightingSchemes, schemeSet } from '../../../ui/lumora/src/schemes.js';
import { missionSet } from '../../../ui/lumora/src/trail.js';
import { SET_LIMITS, StudioScene, readSet, setOfFile } from '../../../ui/lumora/src/scene.js';

// The same inputs on every run; ZRT_PROPERTY_SEED picks others (fast-check prints a failure's seed).
fc.configureGlobal({ seed: Number(process.env.ZRT_PROPERTY_SEED) || 20261218 });

globalThis.ProgressEvent ??= class extends Event {
  constructor(type, init = {}) { super(type); Object.assign(this, init); }
};
const bust = () => Promise.resolve(new THREE.Mesh(new THREE.SphereGeometry(0.1, 8, 6)));
let dir;
let server;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'lumora-sets-'));
  write_asset_base(dir);
  server = await serve_folder(dir);
});
after(async () => {
  await server.close();
  rmSync(dir, { recursive: true, force: true });
});

// A scene with a set of its own in it, so that "left as it was" means something.
async function busy_studio() {
  const s = new StudioScene({ bust, base: server.url });
  s.addFixture(makeFixture('octa120', { id: 'principal', power: 300, pos: [-1, 2, 1] }));
  s.addFixture(makeFixture('bounceWhite', { id: 'peça1', pos: [1, 1, 1] }));
  await s.addProp({ id: 'objeto1', prop: 'metal_stool_02', pos: [0.5, 0, 0.5], rot: 30 }).ready;
  s.cam.focal = 50;
  s.setBackdrop('black');
  s.envEv = 1.5;
  s.anim = { keys: [{ t: 0, pos: [0, 1.6, 3], target: [0, 1.6, 0], focal: 50 }] };
  await s.loadSubject();
  return s;
}

// Refusals are the user's sentences, never a script's own error.
function assert_refusal(err) {
  assert.ok(!(err instanceof TypeError || err instanceof RangeError || err instanceof SyntaxError), String(err?.stack ?? err));
  assert.match(err.message, /^(o set está danificado \(set\..*\)|set grande demais: \d+ [a-zà-ú ]+ \(o máximo é \d+\))$/s);
}

// Every number of the opened set is finite, the meter reads a finite light and the set reads back.
function assert_sound(s) {
  const doc = s.toJson();
  const numbers = [];
  JSON.stringify(doc, (key, value) => {
    if (typeof value === 'number') numbers.push([key, value]);
    return value;
  });
  for (const [key, value] of numbers) assert.ok(Number.isFinite(value), `${key} = ${value}`);
  const reading = s.meter();
  assert.ok(Number.isFinite(reading.total) && reading.total >= 0, `meter ${reading.total}`);
  assert.ok(readSet(doc), 'the opened set reads back');
}

test('any set document opens soundly or is refused in words, leaving the scene as it was', async () => {
  await fc.assert(fc.asyncProperty(fc.oneof({ weight: 5, arbitrary: set_document }, { weight: 1, arbitrary: anything }), async (doc) => {
    const s = await busy_studio();
    const before = s.toJson();
    let opened;
    try {
      opened = s.fromJson(structuredClone(doc));
    } catch (err) {
      assert_refusal(err);
      assert.deepEqual(s.toJson(), before);
      return;
    }
    if (!opened) {
      assert.deepEqual(s.toJson(), before);
      return;
    }
    await s.loading;
    assert_sound(s);
  }), { numRuns: 150 });
});

test('the text of a scene file opens, or is refused with the file\'s reason', () => {
  fc.assert(fc.property(fc.oneof(set_document, anything, fc.record({ format: fc.constant('lumora-scene'), set: set_document })), (value) => {
    const text = JSON.stringify(value) ?? 'null';
    try {
      const set = setOfFile(text);
      assert.equal(set.format, 'lumora-set');
    } catch (err) {
      assert.equal(err.message, 'não é uma cena do Lumora');
    }
  }));
});

test('a set with thousands of lights is refused before anything is built; the limit itself opens', async () => {
  const s = await busy_studio();
  const before = s.toJson();
  const lights = (n) => Array.from({ length: n }, (_, i) => ({ id: `luz${i}`, modifier: 'reflector', pos: [i % 5, 2, 1] }));
  const cases = [
    [{ fixtures: lights(2000) }, `set grande demais: 2000 luzes e peças (o máximo é ${SET_LIMITS.fixtures})`],
    [{ props: Array.from({ length: SET_LIMITS.props + 1 }, () => ({ prop: 'metal_stool_02' })) },
      `set grande demais: ${SET_LIMITS.props + 1} objetos (o máximo é ${SET_LIMITS.props})`],
    [{ anim: { keys: Array.from({ length: 100000 }, (_, t) => ({ t })) } },
      `set grande demais: 100000 pontos na linha do tempo (o máximo é ${SET_LIMITS.keys})`],
    [{ fixtures: [...lights(3), { id: 'x', pos: [1, 2] }] }, 'o set está danificado (set.fixtures[3].pos)'],
    [{ camera: { focal: -85 } }, 'o set está danificado (set.camera.focal)'],
  ];
  for (const [fields, message] of cases) {
    assert.throws(() => s.fromJson({ ...before, ...fields }), { message });
    assert.deepEqual(s.toJson(), before, message);
  }
  assert.equal(s.fromJson({ ...before, fixtures: lights(SET_LIMITS.fixtures) }), true);
  assert.equal(s.fixtures.length, SET_LIMITS.fixtures);
});

test('the studio\'s own sets open: every ready-made scheme and every mission\'s start', async () => {
  const s = await busy_studio();
  const sets = [...LightingSchemes.map((scheme) => [scheme.id, schemeSet(s.toJson(), scheme)]),
    ...Missions.map((m) => [m.id, missionSet(s.toJson(), m)])];
  for (const [id, set] of sets) assert.deepEqual(readSet(set).fixtures, set.fixtures, id);
});
