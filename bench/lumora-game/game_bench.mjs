// The live mission panel's work and the local ranking against one 16-ms frame:
//   node bench/lumora-game/game_bench.mjs
// 1. analyzeSet + gradeMission on a 12-light set (10 lights and 2 reflectors) held by the real
//    StudioScene, whose meter() runs inside analyzeSet, as the panel does after every change;
//    the same with the meter's reading precomputed, to show the share of the meter.
// 2. computeRanking over 500 entries of 200 players in 30 challenges (10 open).
// Each figure is the median of 15 rounds, interleaved; a round times a batch of 200 calls.
// Figures of 18 Dec 2026 (node 18+, shared 15-core machine), per call:
//   analyzeSet + gradeMission, live meter (12 fixtures): 111 µs (0.7 % of a frame)
//   analyzeSet + gradeMission, reading given: 79 µs (0.5 %; most of it is the set document's copy)
//   the same, grading all 22 missions: 139 µs (0.9 %)
//   computeRanking 500 entries / 200 players: 110 µs (0.7 %)
import { performance } from 'node:perf_hooks';
import * as THREE from 'three';

import { computeRanking } from '../../ui/lumora/src/challenge_rules.js';
import { FixtureCatalog } from '../../ui/lumora/src/fixtures.js';
import { Missions, analyzeSet, gradeMission, missionById } from '../../ui/lumora/src/missions.js';
import { StudioScene } from '../../ui/lumora/src/scene.js';

const FRAME_MS = 16;
const ROUNDS = 15;

function twelve_light_set(scene) {
  const set = scene.toJson();
  const mods = ['softbox6090', 'umbrellaWhite', 'strip30140', 'octa120', 'beauty55', 'reflector', 'snoot', 'led', 'tube', 'tungsten'];
  set.fixtures = mods.map((modifier, i) => {
    const a = (i / mods.length) * Math.PI * 2;
    return { id: `luz${i + 1}`, modifier, power: 100, pos: [2 * Math.sin(a), 1.4 + (i % 3) * 0.4, 2 * Math.cos(a)], target: i === 9 ? [0, 1.45, -2.5] : [0, 1.62, 0], on: true, gel: i % 4 ? 'none' : 'cto' };
  });
  set.fixtures.push({ id: 'peça1', modifier: 'bounceWhite', pos: [1, 1.2, 0.8], target: [0, 1.62, 0], on: true, gel: 'none' });
  set.fixtures.push({ id: 'peça2', modifier: 'vflatWhite', pos: [-1.2, 1, 0.6], target: [0, 1, 0], on: true, gel: 'none' });
  return set;
}

function ranking_input() {
  const now = Date.now();
  const challenges = Array.from({ length: 30 }, (_, i) => ({
    id: `c${i}`, kind: i % 3 ? 'semanal' : 'extra', bonus: i % 3 ? 0 : 30,
    starts: new Date(now - (i + 1) * 7 * 86400000), ends: new Date(i < 10 ? now + 86400000 : now - i * 86400000),
  }));
  const entries = Array.from({ length: 500 }, (_, i) => ({
    id: `e${i}`, challenge: `c${i % 30}`, player: `p${(i * 7) % 200}`, ev: (i % 9) / 10 - 0.4, votes: i % 13, lights: 1 + (i % 4),
  }));
  const profiles = Object.fromEntries(Array.from({ length: 200 }, (_, i) => [`p${i}`, { name: `Pessoa ${i}`, roles: ['Gaffer'] }]));
  const awards = Array.from({ length: 20 }, (_, i) => ({ user: `p${i * 3}`, points: 50 - i * 5 }));
  return { entries, challenges, profiles, awards };
}

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function time_batch(fn, batch) {
  const t0 = performance.now();
  for (let i = 0; i < batch; i += 1) fn();
  return (performance.now() - t0) / batch;
}

const scene = new StudioScene({ bust: async () => new THREE.Group() });
scene.fromJson(twelve_light_set(scene));
await scene.loading;
const reading = scene.meter();
const frozen = { toJson: () => scene.toJson(), meter: () => reading, eyeLocal: scene.eyeLocal };
const mission = missionById('tres-pontos');
const input = ranking_input();

// Results first: the frozen reading grades as the live one.
const live_grade = gradeMission(mission, analyzeSet(scene, 0.1, FixtureCatalog));
const frozen_grade = gradeMission(mission, analyzeSet(frozen, 0.1, FixtureCatalog));
if (JSON.stringify(live_grade) !== JSON.stringify(frozen_grade)) throw new Error('the frozen reading grades differently');
const rows = computeRanking(input.entries, input.challenges, input.profiles, input.awards);
if (rows.length !== 200) throw new Error(`ranking has ${rows.length} rows`);

const runs = {
  'analyzeSet + gradeMission, live meter (12 fixtures)': () => gradeMission(mission, analyzeSet(scene, 0.1, FixtureCatalog)),
  'analyzeSet + gradeMission, reading given': () => gradeMission(mission, analyzeSet(frozen, 0.1, FixtureCatalog)),
  'the same, grading all 22 missions': () => { const a = analyzeSet(scene, 0.1, FixtureCatalog); for (const m of Missions) gradeMission(m, a); },
  'computeRanking 500 entries / 200 players': () => computeRanking(input.entries, input.challenges, input.profiles, input.awards),
};
const times = Object.fromEntries(Object.keys(runs).map((k) => [k, []]));
for (let round = 0; round < ROUNDS; round += 1)
  for (const [name, fn] of Object.entries(runs)) times[name].push(time_batch(fn, 200));
for (const [name, list] of Object.entries(times)) {
  const ms = median(list);
  console.log(`${name}: ${(ms * 1000).toFixed(1)} µs (${((ms / FRAME_MS) * 100).toFixed(2)} % of a ${FRAME_MS}-ms frame)`);
}
