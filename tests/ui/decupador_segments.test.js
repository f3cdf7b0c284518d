'use strict';
// Footage logger: the choice of segments from scored samples.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadLogic, clip } = require('./support/decupador');

// The logic and a state whose scores equal the quality / 100 with these weights, so a test reads its qualities as scores.
function logic(settings = {}) {
  const L = loadLogic();
  const st = L.newState();
  Object.assign(st, { w: [1, 0, 0], thr: 70, minlen: 2, max: 3, splitMove: true }, settings);
  return { L, st };
}

const spans = (segs) => segs.map((s) => [s.inF, s.outF]);

test('a good run of exactly the minimum length is a segment; one frame shorter is not', () => {
  // 25 fps, minlen 2 s: 50 frames. Samples every 5 frames; the run ends at the next sample's frame.
  for (const [goodSamples, frames, want] of [[10, 100, [[0, 50]]], [10, 49, []], [9, 100, []]]) {
    const { L, st } = logic();
    const c = clip('a.mov', { fps: 25, every: 5, n: 20, frames, each: (i) => ({ q: i < goodSamples ? 90 : 10 }) });
    if (frames < 100) c.a.samples = c.a.samples.filter((s) => s.f < frames);
    st.clips = [c];
    L.computeSegments(st);
    assert.deepEqual(spans(c.segs), want, `${goodSamples} good samples, ${frames} frames`);
  }
});

test('the last run ends at the clip length, not at its last sample', () => {
  const { L, st } = logic({ minlen: 0.5 });
  const c = clip('a.mov', { fps: 25, every: 6, n: 10, frames: 63, each: (i) => ({ q: i < 5 ? 20 : 80 }) });
  st.clips = [c];
  L.computeSegments(st);
  assert.deepEqual(spans(c.segs), [[30, 63]]);
  assert.deepEqual([c.segs[0].first, c.segs[0].last, c.segs[0].ci], [5, 9, 0]);
  assert.ok(Math.abs(c.segs[0].score - 0.8) < 1e-12);
});

test('the best segments are kept, at most max, in time order; max 20 keeps them all', () => {
  // Runs of 3 good samples (60 frames, enough for 2 s at 25) between bad ones.
  const scores = [0.9, 0.9, 0.95];
  const make = (runs) => clip('a.mov', { fps: 25, every: 20, n: runs.length * 4, each: (i) => ({ q: i % 4 === 3 ? 0 : runs[Math.floor(i / 4)] * 100 }) });
  let { L, st } = logic({ max: 2 });
  const c = make(scores);
  st.clips = [c];
  L.computeSegments(st);
  assert.deepEqual(c.segs.map((s) => Math.round(s.score * 100)), [90, 95], 'the 0.95 one and the earlier 0.9 one');
  assert.deepEqual(spans(c.segs), [[0, 60], [160, 220]]);

  const many = Array.from({ length: 25 }, (_, k) => 0.71 + (k % 7) / 100);
  ({ L, st } = logic({ max: 20 }));
  const d = make(many);
  st.clips = [d];
  L.computeSegments(st);
  assert.equal(d.segs.length, 25, 'max at 20 keeps every candidate');
  ({ L, st } = logic({ max: 19 }));
  st.clips = [make(many)];
  assert.equal(L.computeSegments(st).length, 19);
});

test('segments never cross a cut, an excluded sample or a change of movement unless asked', () => {
  const pan = [-0.1 / 25, 0, 0, 0];
  const make = () => clip('a.mov', {
    fps: 25, every: 5, n: 40,
    each: (i) => ({ q: 90, sc: i < 30 ? 1 : 2, mv: i < 10 ? pan : [0, 0, 0, 0], fl: i === 25 ? 16 : 0 }),
  });
  let { L, st } = logic({ minlen: 0.5, max: 20 });
  let c = make();
  st.clips = [c];
  L.computeSegments(st);
  // Smoothing makes sample 10 a pan too; 25 is shaky (excluded); 30 starts a new shot.
  assert.deepEqual(spans(c.segs), [[0, 55], [55, 125], [130, 150], [150, 200]]);
  assert.deepEqual(c.segs.map((s) => s.move), ['panR', 'static', 'static', 'static']);

  ({ L, st } = logic({ minlen: 0.5, splitMove: false, max: 20 }));
  c = make();
  st.clips = [c];
  L.computeSegments(st);
  assert.deepEqual(spans(c.segs), [[0, 125], [130, 150], [150, 200]]);
  assert.equal(c.segs[0].move, 'panR', 'the joined segment keeps its first sample\'s movement');
  assert.equal(c.a.samples[12].move, 'static', 'every sample still has its own label');
});

test('clips below the threshold or without analysis have no segments; the mean counts the kept samples', () => {
  const { L, st } = logic();
  const low = clip('low.mov', { fps: 25, every: 5, n: 20, each: () => ({ q: 69 }) });
  const mixed = clip('mixed.mov', { fps: 25, every: 5, n: 4, each: (i) => ({ q: [50, 100, 90, 30][i], fl: i === 1 ? 2 : 0 }) });
  const allOut = clip('out.mov', { fps: 25, every: 5, n: 2, each: () => ({ fl: 8 }) });
  const pending = { path: '/p.mov', name: 'p.mov', a: null, segs: [{}], mean: 0.5 };
  st.clips = [low, pending, mixed, allOut];
  const segs = L.computeSegments(st);
  assert.deepEqual(low.segs, []);
  assert.deepEqual([pending.segs, pending.mean], [[], null]);
  assert.ok(Math.abs(mixed.mean - (0.5 + 0.9 + 0.3) / 3) < 1e-12, 'the solid sample does not count');
  assert.deepEqual(mixed.a.samples.map((s) => s.ok), [true, false, true, true]);
  assert.equal(allOut.mean, 0);
  assert.equal(segs, st.segs);
  assert.ok(low.a.samples.every((s) => Math.abs(s.score - 0.69) < 1e-12));
});

test('the whole list runs clip by clip; excluding duplicates drops the later copy only', () => {
  const { L, st } = logic({ minlen: 1 });
  const make = (name) => clip(name, { fps: 25, every: 5, n: 20, each: (i) => ({ q: 90, h: (i * 7919).toString(16).padStart(16, 'a') }) });
  const first = make('a.mov');
  const second = make('b.mov');
  st.clips = [first, second];
  L.markDuplicates(st);
  L.computeSegments(st);
  assert.deepEqual(st.segs.map((s) => s.ci), [0, 1]);
  L.usePreset(st, 'limpeza');
  st.w = [1, 0, 0];
  L.computeSegments(st);
  assert.deepEqual(st.segs.map((s) => [s.ci, s.inF, s.outF]), [[0, 0, 100]]);
  assert.deepEqual(second.segs, []);
});
