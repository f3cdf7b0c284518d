// Lumora's game rules under node alone: levels, unlocks, the analysis of synthetic sets and grading.
import assert from 'node:assert/strict';
import { beforeEach, test } from 'node:test';

import {
  Missions, analyzeSet, applyUnlockOverrides, gameState, gradeMission, isUnlocked, levelOfXp, levelProgress,
  missionById, missionOpen, missionXp, recordMissionResult, resetUnlockOverrides, schemeUnlocked,
  setGameState, unlockLabel, unlockLevel, unlocksAtLevel,
} from '../../ui/lumora/src/missions.js';
import { CATALOG, light, synthetic_studio } from './lumora_sets.mjs';

beforeEach(() => {
  resetUnlockOverrides();
  setGameState({ missions: {}, points: 0, admin: false, save: null });
});

test('levels: thresholds, progress inside a level and the top level', () => {
  assert.equal(levelOfXp(0), 1);
  assert.equal(levelOfXp(149), 1);
  assert.equal(levelOfXp(150), 2);
  assert.equal(levelOfXp(6749), 9);
  assert.equal(levelOfXp(6750), 10);
  assert.equal(levelOfXp(99999), 10);
  const p = levelProgress(500);
  assert.deepEqual([p.level, p.into, p.need], [3, 50, 450]);
  assert.ok(Math.abs(p.pct - 0.1111) < 1e-3);
  assert.deepEqual(levelProgress(7000), { level: 10, into: 250, need: 0, pct: 1 });
});

test('mission XP by difficulty and stars, and what a replay gains', async () => {
  const beginner = missionById('primeira-luz');
  const master = missionById('low-key');
  assert.deepEqual([1, 2, 3].map((s) => missionXp(beginner, s)), [17, 33, 50]);
  assert.deepEqual([1, 2, 3].map((s) => missionXp(master, s)), [83, 167, 250]);

  const saved = [];
  setGameState({ save: async (...args) => { saved.push(args); throw new Error('offline'); } });
  assert.deepEqual(recordMissionResult(beginner, 2, 0.2), { gained: 33, levelBefore: 1, levelAfter: 1, best: 2 });
  assert.deepEqual(recordMissionResult(beginner, 2, 0.1), { gained: 0, levelBefore: 1, levelAfter: 1, best: 2 });
  assert.deepEqual(recordMissionResult(beginner, 1, 0.1), { gained: 0, levelBefore: 1, levelAfter: 1, best: 2 });
  assert.deepEqual(recordMissionResult(beginner, 3, 0.05), { gained: 17, levelBefore: 1, levelAfter: 1, best: 3 });
  assert.deepEqual(gameState.read().missions['primeira-luz'], { stars: 3, xp: 50, ev: 0.05 });
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(saved, [['primeira-luz', 2, 33, 0.2], ['primeira-luz', 3, 50, 0.05]], 'a failing save is ignored');
});

test('the game state tells listeners at once and after each change; points count towards the level', () => {
  const seen = [];
  const stop = gameState.subscribe((s) => seen.push([s.xp, s.level]));
  setGameState({ points: 140 });
  recordMissionResult(missionById('primeira-luz'), 1, null);
  stop();
  setGameState({ points: 0 });
  assert.deepEqual(seen, [[0, 1], [140, 1], [157, 2]]);
});

test('unlocks: by level, for administrators, by the remote overrides, and their labels', () => {
  assert.equal(isUnlocked('modifier', 'softbox6090'), true);
  assert.equal(isUnlocked('modifier', 'snoot'), false);
  setGameState({ points: 450 });
  assert.equal(isUnlocked('modifier', 'snoot'), true);
  assert.equal(isUnlocked('feature', 'animation'), false);
  setGameState({ points: 0, admin: true });
  assert.equal(isUnlocked('feature', 'video'), true);
  assert.equal(schemeUnlocked('rembrandt'), true);

  const five = unlocksAtLevel(5);
  for (const [kind, id] of [['modifier', 'para180'], ['modifier', 'tungsten'], ['env', 'venice_sunset'], ['character', 'pair_a']])
    assert.ok(five.some((u) => u.kind === kind && u.id === id), `${kind} ${id}`);
  assert.ok(five.every((u) => unlockLevel(u.kind, u.id) === 5));
  assert.equal(five[0].id, 'para180', 'in table order');
  assert.deepEqual(unlocksAtLevel(6), [{ kind: 'feature', id: 'animation' }, { kind: 'feature', id: 'import' }]);

  applyUnlockOverrides({ modifier: { snoot: 1 }, prop: { lamp_x: 6 } });
  assert.equal(unlockLevel('modifier', 'snoot'), 1);
  assert.deepEqual(unlocksAtLevel(6).map((u) => u.id), ['lamp_x', 'animation', 'import'], 'props come before features');

  const names = { modifier: { snoot: 'Snoot' }, gel: { cto: 'CTO (laranja, esquenta)' }, backdrop: { blue: 'Azul petróleo' },
    env: { comfy_cafe: 'Café' }, character: { doctor: 'Médica' }, prop: { croissant: 'Croissant' } };
  assert.deepEqual([
    unlockLabel('modifier', 'snoot', names), unlockLabel('gel', 'cto', names), unlockLabel('feature', 'video', names),
    unlockLabel('backdrop', 'blue', names), unlockLabel('env', 'comfy_cafe', names), unlockLabel('character', 'doctor', names),
    unlockLabel('prop', 'croissant', names), unlockLabel('kit', 'sala', names),
  ], ['Snoot', 'Gelatina CTO (laranja, esquenta)', 'Gravar vídeo', 'Fundo Azul petróleo', 'Ambiente Café', 'Modelo Médica',
    'Croissant', 'sala']);
});

test('missions open one after another; the animated one waits for level 6; administrators see all', () => {
  const open = () => Missions.filter(missionOpen).map((m) => m.id);
  assert.deepEqual(open(), ['primeira-luz']);
  recordMissionResult(missionById('primeira-luz'), 1, null);
  assert.deepEqual(open(), ['primeira-luz', 'abertura']);

  const all_but_last = Object.fromEntries(Missions.slice(0, -1).map((m) => [m.id, { stars: 1, xp: 0, ev: null }]));
  setGameState({ missions: all_but_last, points: 2249 });
  assert.equal(missionOpen(missionById('travelling')), false, 'level 5 even with clamshell done');
  setGameState({ points: 2250 });
  assert.equal(missionOpen(missionById('travelling')), true);
  setGameState({ missions: {}, points: 0, admin: true });
  assert.equal(open().length, Missions.length);
});

test('scheme gates follow their missions; ungated schemes are always open', () => {
  assert.equal(schemeUnlocked('rembrandt'), false);
  assert.equal(schemeUnlocked('teal-orange'), true);
  setGameState({ missions: { rembrandt: { stars: 1, xp: 33, ev: null } } });
  assert.equal(schemeUnlocked('rembrandt'), true);
  assert.equal(schemeUnlocked('fundo-colorido'), false, 'gated by gel-fundo');
});

test('analysis: angles and distance in the subject\'s frame, back lights, key, fill, ratio and ambient', () => {
  const a = analyzeSet(synthetic_studio([
    light('side', 'softbox6090', [-1, 1.62, 0], { H: 100 }),
    light('behind', 'reflector', [0, 1.62, -1], { H: 900, target: [0, 1.62, 0] }),
    light('bg', 'reflector', [0.5, 1.5, 1], { H: 800, target: [0, 1.4, -2] }),
    light('fill', 'umbrellaWhite', [1.2, 1.62, 1.2], { H: 50 }),
    light('off', 'softbox6090', [0, 2, 1], { H: 0, on: false }),
    { id: 'bounce', modifier: 'bounceWhite', pos: [1, 1, 1] },
  ], { ambient: 25 }), 0.1);
  const by = Object.fromEntries(a.lights.map((l) => [l.id, l]));
  assert.deepEqual(Object.keys(by), ['side', 'behind', 'bg', 'fill'], 'tools and lights switched off are left out');
  assert.deepEqual(a.tools, ['bounceWhite']);
  assert.ok(Math.abs(by.side.az - 90) < 1e-9 && Math.abs(by.side.el) < 1e-9 && Math.abs(by.side.dist - 1) < 1e-9);
  assert.equal(by.behind.az, 180);
  assert.equal(by.behind.atBack, false);
  assert.equal(by.bg.atBack, true, 'aimed 2 m behind though standing in front');
  assert.equal(a.key.id, 'side', 'the brighter light from behind and the back light are never the key');
  assert.equal(a.fill.id, 'fill');
  assert.equal(a.ratio, 1);
  assert.equal(a.ambientStops, 2);

  // Turning the subject turns the frame with it: a light at its side comes in front.
  const turned = analyzeSet(synthetic_studio([light('k', 'softbox6090', [-1, 1.62, 0], { H: 10 })], { subjectRot: -90 }), 0);
  assert.ok(turned.lights[0].az < 1e-6, `az ${turned.lights[0].az}`);

  const lone = analyzeSet(synthetic_studio([light('k', 'softbox6090', [0, 2, 1], { H: 10 })]), null);
  assert.equal(lone.ratio, null);
  assert.equal(lone.ambientStops, null, 'no ambient in the studio');
  assert.equal(lone.ev, null);
});

// A mission, and sets with the stars they earn (0 = fails).
const GRADING = [
  {
    id: 'primeira-luz',
    texts: ['1 luz ligada', 'Exposição certa (±0,7 EV)'],
    cases: [
      { stars: 0, set: [], ev: null, now: [0, 'sem luz'] },
      { stars: 0, set: [light('k', 'softbox6090', [1, 2, 1], { H: 10 })], ev: -0.8, now: [1, '-0,8 EV'] },
      { stars: 1, set: [light('k', 'softbox6090', [1, 2, 1], { H: 10 })], ev: 0.5, now: [1, '+0,5 EV'] },
      { stars: 2, set: [light('k', 'softbox6090', [1, 2, 1], { H: 10 })], ev: -0.2 },
      { stars: 3, set: [light('k', 'softbox6090', [1, 2, 1], { H: 10 })], ev: 0.1 },
    ],
  },
  {
    id: 'rembrandt',
    texts: ['Principal a 30–60° do rosto e 25–50° de altura', '1 luz ligada', 'Exposição certa (±0,5 EV)'],
    cases: [
      { stars: 0, set: [light('k', 'softbox6090', [0, 1.62, 2], { H: 10 })], ev: 0, now: ['0° · 0°', 1, '+0,0 EV'] },
      // 35° round, 30° up: passes, but outside 38–52 for the third star.
      { stars: 2, set: [at_angle('k', 35, 30, 1.5)], ev: 0.1 },
      { stars: 1, set: [at_angle('k', 45, 35, 1.5)], ev: 0.4 },
      { stars: 3, set: [at_angle('k', 45, 35, 1.5)], ev: -0.1, now: ['45° · 35°', 1, '-0,1 EV'] },
    ],
  },
  {
    id: 'razao-2',
    texts: ['2 luzes ligadas', 'Preenchimento 0,7 a 1,3 stop abaixo da principal', 'Exposição certa (±0,5 EV)'],
    cases: [
      { stars: 0, set: [light('k', 'softbox6090', [-1, 2, 1], { H: 100 })], ev: 0, now: [1, 'sem preenchimento', '+0,0 EV'] },
      { stars: 1, set: two(100, 41), ev: 0 },
      { stars: 2, set: two(100, 50), ev: 0.4 },
      { stars: 3, set: two(100, 50), ev: 0.1, now: [2, '1,0 stop', '+0,1 EV'] },
    ],
  },
  {
    id: 'contraluz',
    texts: ['Duas luzes atrás do modelo (mais de 110°)', 'Fundo preto'],
    backdrop: 'black',
    cases: [
      { stars: 0, set: [light('a', 'strip30140', [-1, 1.7, -1], { H: 5 })], now: [1, undefined] },
      { stars: 1, set: [light('a', 'reflector', [-1, 1.7, -1]), light('b', 'strip30140', [1, 1.7, -1])] },
      { stars: 2, set: [light('a', 'octa120', [-1, 1.7, -1]), light('b', 'strip30140', [1, 1.7, -1])] },
      { stars: 3, set: [light('a', 'strip30140', [-1, 1.7, -1]), light('b', 'strip30140', [1, 1.7, -1])] },
    ],
  },
  {
    id: 'cafe-flash',
    texts: ['Ambiente: café', 'Principal de flash', 'Luz do lugar 1 a 2,5 stops abaixo do flash', 'Exposição certa (±0,5 EV)'],
    env: 'comfy_cafe',
    cases: [
      { stars: 0, set: [light('k', 'led', [-1, 2, 1], { H: 100 })], ambient: 25, ev: 0 },
      { stars: 0, set: [light('k', 'softbox6090', [-1, 2, 1], { H: 100 })], ambient: 80, ev: 0, now: [undefined, undefined, '0,3 stop', '+0,0 EV'] },
      { stars: 1, set: [light('k', 'softbox6090', [-1, 2, 1], { H: 100 })], ambient: 20, ev: 0.4 },
      { stars: 2, set: [light('k', 'softbox6090', [-1, 2, 1], { H: 100 })], ambient: 20, ev: 0.1, now: [undefined, undefined, '2,3 stop', '+0,1 EV'] },
      { stars: 3, set: [light('k', 'softbox6090', [-1, 2, 1], { H: 100 })], ambient: 33, ev: 0.1 },
    ],
  },
  {
    id: 'travelling',
    texts: ['3 pontos ou mais na linha do tempo', '4 segundos ou mais', 'Exposição certa (±0,5 EV)'],
    cases: [
      { stars: 0, set: [], anim: { duration: 6, ease: 'suave', keys: [{}, {}] }, ev: 0, now: [2, undefined, '+0,0 EV'] },
      { stars: 0, set: [], anim: { duration: 3, ease: 'suave', keys: [{}, {}, {}] }, ev: 0 },
      { stars: 1, set: [], anim: { duration: 6, ease: 'suave', keys: [{}, {}, {}] }, ev: 0 },
      { stars: 2, set: [], anim: { duration: 6, ease: 'suave', keys: [{}, {}, {}, {}] }, ev: 0 },
      { stars: 3, set: [], anim: { duration: 6, ease: 'continuo', keys: [{}, {}, {}, {}] }, ev: 0 },
    ],
  },
];

function at_angle(id, az, el, dist) {
  const r = (d) => (d * Math.PI) / 180;
  const flat = dist * Math.cos(r(el));
  return light(id, 'softbox6090', [-flat * Math.sin(r(az)), 1.62 + dist * Math.sin(r(el)), flat * Math.cos(r(az))], { H: 10 });
}

function two(key_h, fill_h) {
  return [light('k', 'softbox6090', [-1, 2, 1], { H: key_h }), light('f', 'umbrellaWhite', [1.2, 1.7, 1.2], { H: fill_h })];
}

test('grading: sets earning none to three stars, goals in their order with their current values', () => {
  for (const { id, texts, cases, backdrop, env } of GRADING) {
    const mission = missionById(id);
    for (const c of cases) {
      const studio = synthetic_studio(c.set, { backdrop: backdrop || 'gray', env, ambient: c.ambient, anim: c.anim });
      const graded = gradeMission(mission, analyzeSet(studio, c.ev ?? null, CATALOG));
      const what = `${id} expecting ${c.stars}: ${JSON.stringify(graded.goals)}`;
      assert.deepEqual(graded.goals.map((g) => g.text), texts, what);
      assert.equal(graded.stars, c.stars, what);
      assert.equal(graded.pass, c.stars > 0, what);
      if (c.now) assert.deepEqual(graded.goals.map((g) => g.now), c.now, what);
    }
  }
});

test('a star test that cannot be evaluated stops at the stars reached', () => {
  const mission = missionById('suave');
  // Passing needs the key; the third star reads the key too, so break the analysis after grading goals.
  const a = analyzeSet(synthetic_studio([light('k', 'octa120', [0.5, 2, 0.8], { H: 10 })]), 0.05, CATALOG);
  assert.equal(gradeMission(mission, a).stars, 3);
  const broken = { ...a, key: { ...a.key, get dist() { throw new Error('gone'); } } };
  const graded = gradeMission({ ...mission, goals: mission.goals.slice(0, 1) }, broken);
  assert.equal(graded.stars, 2);
});

test('every mission has its goals, star tests, a brief and a known difficulty', () => {
  assert.equal(Missions.length, 22);
  assert.deepEqual([...new Set(Missions.map((m) => m.chapter))], ['c1', 'c2', 'c3', 'c4', 'c5', 'c6']);
  for (const m of Missions) {
    assert.ok(m.goals.length > 0 && m.brief && m.star3text && missionXp(m, 3) > 0, m.id);
    assert.equal(typeof m.star2, 'function', m.id);
  }
});
