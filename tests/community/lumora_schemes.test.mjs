// Lumora's ready-made lighting schemes on synthetic set documents: what they replace and what stays.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { beforeEach, test } from 'node:test';

import { setGameState } from '../../ui/lumora/src/missions.js';
import { LightingSchemes, applyScheme, renderSchemeLibrary, schemeSet } from '../../ui/lumora/src/schemes.js';
import { light, set_document } from './lumora_sets.mjs';

// A studio that only keeps the last document it was given.
function document_studio(set) {
  let current = structuredClone(set);
  return { toJson: () => structuredClone(current), fromJson: (doc) => { current = structuredClone(doc); return true; } };
}

const STOOL = { id: 'obj1', prop: 'metal_stool_02', pos: [0.3, 0, 0.2], rot: 10 };

function placed_set() {
  return set_document([light('luz1', 'reflector', [1, 2, 1]), light('luz2', 'led', [-1, 1, 1])], {
    backdrop: 'blue', subjectPos: [0.5, 0, -0.4], subjectRot: 30, props: [STOOL],
    camera: { fNumber: 2, iso: 3200, shutter: 1 / 30, wb: 3000, tint: 12, pos: [1, 1.5, 2.5], target: [0, 1.4, 0], focal: 50, lens: '50' },
    anim: { duration: 8, ease: 'continuo', keys: [{ t: 0, pos: [0, 1.6, 3], target: [0, 1.6, 0], focal: 85 }] },
  });
}

beforeEach(() => setGameState({ missions: {}, points: 0, admin: false }));

test('"Três pontos" resets the exposure settings but keeps the camera\'s place, lens and focal length', () => {
  const before = placed_set();
  const after = schemeSet(before, LightingSchemes.find((s) => s.id === 'tres-pontos'));
  assert.deepEqual(
    [after.camera.fNumber, after.camera.iso, after.camera.shutter, after.camera.wb, after.camera.tint],
    [8, 100, 1 / 125, 5500, 0]);
  assert.deepEqual([after.camera.pos, after.camera.target, after.camera.lens, after.camera.focal], [[1, 1.5, 2.5], [0, 1.4, 0], '50', 50]);
  assert.deepEqual(after.fixtures.map((f) => [f.id, f.modifier, f.power, f.target]), [
    ['principal', 'softbox6090', 95, [0, 1.62, 0]],
    ['preenchimento', 'umbrellaWhite', 70, [0, 1.62, 0]],
    ['cabelo', 'strip30140', 110, [0, 1.76, -0.05]],
  ]);
  assert.deepEqual([after.subjectPos, after.subjectRot, after.backdrop], [[0, 0, 0], 0, 'gray']);
  assert.equal(before.camera.fNumber, 2, 'the current document is left as it was');
});

test('"Noir" keeps the stool, the character, the pose and the animation and removes the earlier lights', () => {
  setGameState({ admin: true });
  const before = { ...placed_set(), character: 'person_b', pose: { preset: 'custom', bones: { spine: [0, 0.1, 0, 1] } } };
  const studio = document_studio(before);
  const done = applyScheme(studio, 'noir');
  assert.equal(done.ok, true);
  assert.match(done.message, /^Noir: Fresnel de tungstênio alto/);
  const after = studio.toJson();
  assert.deepEqual(after.props, [STOOL]);
  assert.equal(after.character, 'person_b');
  assert.deepEqual(after.pose, before.pose);
  assert.deepEqual(after.anim, before.anim);
  assert.deepEqual(after.fixtures.map((f) => f.id), ['principal', 'contra']);
  assert.deepEqual(after.fixtures.map((f) => f.zoom), [14, 18]);
  assert.deepEqual([after.camera.fNumber, after.camera.iso, after.camera.shutter, after.camera.wb], [2.8, 800, 1 / 50, 3200]);
});

test('"Rua neon" sets its city and no paper; "Três pontos" afterwards keeps that environment', () => {
  const studio = document_studio({ ...placed_set(), env: 'studio', envRot: 45 });
  setGameState({ admin: true });
  applyScheme(studio, 'neon-rua');
  let set = studio.toJson();
  assert.deepEqual([set.env, set.envRot, set.backdrop], ['shanghai_bund', 0, 'none']);
  set.envRot = 120;
  studio.fromJson(set);
  applyScheme(studio, 'tres-pontos');
  set = studio.toJson();
  assert.deepEqual([set.env, set.envRot, set.backdrop], ['shanghai_bund', 120, 'gray']);
});

test('"Rembrandt" is refused until its mission has a star; "Teal & orange" is always open', () => {
  const studio = document_studio(placed_set());
  assert.deepEqual(applyScheme(studio, 'rembrandt'),
    { ok: false, message: 'Esquema bloqueado: complete a missão "Rembrandt" na Trilha.' });
  assert.deepEqual(applyScheme(studio, 'fundo-colorido').message,
    'Esquema bloqueado: complete a missão "Fundo com gelatina" na Trilha.');
  assert.equal(studio.toJson().fixtures[0].id, 'luz1', 'a refused scheme changes nothing');
  assert.equal(applyScheme(studio, 'teal-orange').ok, true);
  setGameState({ missions: { rembrandt: { stars: 1, xp: 33, ev: 0.2 } } });
  assert.equal(applyScheme(studio, 'rembrandt').ok, true);
  assert.deepEqual(studio.toJson().fixtures.map((f) => f.power), [130]);
});

test('eighteen schemes, ten portrait and eight cinema, every row a light or tool state aimed somewhere', () => {
  assert.equal(LightingSchemes.length, 18);
  assert.equal(LightingSchemes.filter((s) => s.cinema).length, 8);
  for (const s of LightingSchemes)
    for (const f of s.fixtures) assert.ok(f.on === true && f.gel && f.pos.length === 3 && f.target.length === 3, `${s.id} ${f.id}`);
});

test('the library: a heading per group, a button per scheme with its count, locks marked "missão" until passed', () => {
  const { JSDOM } = createRequire(import.meta.url)('jsdom');
  const doc = new JSDOM('<div id="lib"></div>').window.document;
  const picked = [];
  const library = renderSchemeLibrary(doc.getElementById('lib'), (id) => picked.push(id));
  assert.deepEqual(Array.from(doc.querySelectorAll('h4'), (h) => h.textContent), ['Retrato', 'Cinema']);
  const first = doc.querySelector('[data-scheme="tres-pontos"]');
  assert.deepEqual([first.children[0].textContent, first.children[1].textContent, first.title],
    ['Três pontos', '3', 'Principal a 45°, preenchimento do outro lado mais fraco e luz de cabelo atrás. A base de tudo.']);
  const locked = () => Array.from(doc.querySelectorAll('.lm-scheme.locked'), (b) => b.dataset.scheme);
  assert.equal(locked().length, 10);
  assert.equal(doc.querySelector('[data-scheme="rembrandt"] .lm-lock').textContent, 'missão');
  assert.equal(doc.querySelector('[data-scheme="noir"] .lm-lock').hidden, true);
  setGameState({ missions: { rembrandt: { stars: 1, xp: 33, ev: null } } });
  library.refresh();
  assert.equal(locked().includes('rembrandt'), false);
  doc.querySelector('[data-scheme="noir"]').click();
  assert.deepEqual(picked, ['noir']);
});
