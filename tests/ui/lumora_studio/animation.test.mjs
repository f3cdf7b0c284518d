// The camera animation under node alone: sampling, the path, and the timeline bar's rules.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  addKey, clampDuration, deleteKey, dragKeyTime, newAnimation, newKeyTime, pathPoints, previewStart,
  rescaleDuration, sampleCamera, timeText, updateKey,
} from '../../../ui/lumora/src/animation.js';

const key = (t, x, focal = 50) => ({ t, pos: [x, 1.5, 3], target: [0, 1.6, 0], focal });
const near = (actual, expected, what) => assert.ok(Math.abs(actual - expected) < 1e-9, `${what}: ${actual} ≠ ${expected}`);

test('a new animation lasts 6 s, eases, and has no keys; without keys there is no camera and no path', () => {
  const anim = newAnimation();
  assert.deepEqual(anim, { duration: 6, ease: 'suave', keys: [] });
  assert.equal(sampleCamera(anim, 1), null);
  assert.deepEqual(pathPoints(anim), []);
});

test('one key holds the camera still for the whole move, as a copy', () => {
  const anim = { ...newAnimation(), keys: [key(2, 1, 70)] };
  for (const t of [0, 2, 3.3, 6]) assert.deepEqual(sampleCamera(anim, t), { pos: [1, 1.5, 3], target: [0, 1.6, 0], focal: 70 });
  sampleCamera(anim, 0).pos[0] = 99;
  assert.equal(anim.keys[0].pos[0], 1, 'the sample is a copy');
  assert.deepEqual(pathPoints(anim), [], 'no path with one key');
});

test('keys are taken in time order, and the ends hold the first and last key', () => {
  const anim = { ...newAnimation(), keys: [key(4, 4), key(0, 0), key(2, 2)] };
  assert.equal(sampleCamera(anim, -1).pos[0], 0);
  assert.equal(sampleCamera(anim, 9).pos[0], 4);
  near(sampleCamera(anim, 3).pos[0], 3, 'midway between 2 s and 4 s');
});

test('suave eases into and out of every key; continuo passes through without stopping', () => {
  // Keys evenly spaced in time and place: a constant-speed path for the spline.
  const keys = [key(0, 0, 40), key(1, 1, 50), key(2, 2, 60), key(3, 3, 70)];
  const ease = { ...newAnimation(), keys };
  const through = { ...newAnimation(), ease: 'continuo', keys };
  const dt = 0.01;
  const speed = (anim, t) => (sampleCamera(anim, t + dt).pos[0] - sampleCamera(anim, t - dt).pos[0]) / (2 * dt);

  // At the middle key: suave nearly stops, continuo keeps its pace.
  assert.ok(speed(ease, 1) < 0.05, `suave at the key moves ${speed(ease, 1)} m/s`);
  assert.ok(Math.abs(speed(through, 1) - 1) < 0.01, `continuo at the key moves ${speed(through, 1)} m/s`);
  near(speed(through, 1.5), 1, 'continuo between even keys');
  // Smoothstep at a quarter of a segment: c = 0.15625.
  near(sampleCamera(ease, 1.25).pos[0], 1.15625, 'suave at 1.25 s');
  near(sampleCamera(ease, 1.25).focal, 50 + 10 * 0.15625, 'the focal length eases too');
  // Both pass exactly through every key.
  for (const anim of [ease, through]) for (const k of keys) near(sampleCamera(anim, k.t).pos[0], k.pos[0], `${anim.ease} at ${k.t} s`);
  // Catmull-Rom with an uneven neighbour: p0 = 0, p1 = 1, p2 = 2, p3 = 5 at s = 0.5.
  const bent = { ...newAnimation(), ease: 'continuo', keys: [key(0, 0), key(1, 1), key(2, 2), key(3, 5)] };
  const s = 0.5;
  const expected = 0.5 * (2 * 1 + (2 - 0) * s + (0 - 5 + 8 - 5) * s * s + (3 - 0 - 6 + 5) * s ** 3);
  near(sampleCamera(bent, 1.5).pos[0], expected, 'spline through the neighbours');
});

test('the path has n + 1 points from the first key to the last', () => {
  const anim = { ...newAnimation(), keys: [key(1, -1), key(5, 1)] };
  const points = pathPoints(anim, 4);
  assert.equal(points.length, 5);
  assert.deepEqual(points[0], [-1, 1.5, 3]);
  assert.deepEqual(points[4], [1, 1.5, 3]);
  near(points[2][0], 0, 'halfway');
  assert.equal(pathPoints(anim).length, 121);
});

test('adding keys: the play head, or one second after the latest when a key lies within 0.05 s', () => {
  const anim = newAnimation();
  const cam = { pos: [0, 1.6, 3], target: [0, 1.6, 0], focal: 85 };
  const first = addKey(anim, 0, cam);
  assert.equal(first.key.t, 0);
  assert.equal(first.message, 'Primeiro ponto marcado. Mova a câmera e marque outro para ela andar.');
  cam.pos[0] = 5;
  assert.equal(first.key.pos[0], 0, 'the key keeps its own copy of the camera');
  const second = addKey(anim, 2.5, cam);
  assert.equal(second.key.t, 2.5);
  assert.equal(second.message, 'Ponto em 2,5 s.');
  assert.equal(addKey(anim, 0.04, cam).key.t, 3.5, 'too near the key at 0 s: one second after 2.5 s');
  assert.equal(newKeyTime(anim, 2.46), 4.5);
  assert.equal(newKeyTime({ duration: 6, keys: [key(0, 0), key(5.5, 0)] }, 5.52), 6, 'never past the end');
  assert.equal(newKeyTime(anim, 1.26), 1.3, 'a free moment, to a tenth');

  updateKey(second.key, { pos: [9, 9, 9], target: [1, 1, 1], focal: 35 });
  assert.deepEqual([second.key.t, second.key.pos, second.key.focal], [2.5, [9, 9, 9], 35]);
  deleteKey(anim, second.key);
  assert.deepEqual(anim.keys.map((k) => k.t), [0, 3.5]);
});

test('the duration field: invalid entries keep the old duration, clamped to 1..60; keys rescale to a tenth', () => {
  const cases = [['3', 6, 3], ['abc', 6, 6], ['', 12, 12], ['0.2', 6, 1], ['90', 6, 60], ['2,5', 6, 2.5], ['x', 75, 60]];
  for (const [entry, old, expected] of cases) assert.equal(clampDuration(entry, old), expected, `${entry} from ${old}`);

  const anim = { ...newAnimation(), keys: [key(0, 0), key(4.5, 1), key(6, 2)] };
  assert.equal(rescaleDuration(anim, '3'), 3);
  assert.deepEqual(anim.keys.map((k) => k.t), [0, 2.3, 3]);
  assert.equal(rescaleDuration(anim, 'nada'), 3);
  assert.deepEqual(anim.keys.map((k) => k.t), [0, 2.3, 3], 'an invalid entry changes nothing');
});

test('dragged keys snap to a tenth inside the move; the preview restarts from 0 at the end; times read with a comma', () => {
  const anim = newAnimation();
  assert.deepEqual([dragKeyTime(anim, 2.44), dragKeyTime(anim, -1), dragKeyTime(anim, 7)], [2.4, 0, 6]);
  assert.deepEqual([previewStart(anim, 2), previewStart(anim, 6), previewStart(anim, 0)], [2, 0, 0]);
  assert.deepEqual([timeText(0), timeText(5.967), timeText(12.25)], ['0,0', '6,0', '12,3']);
});
