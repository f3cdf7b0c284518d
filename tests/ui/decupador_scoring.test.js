'use strict';
// Footage logger: frame rates, timecode, durations, scores, flags and duplicate marking.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadLogic, measures, sample, clip, rng, randomHash, flipBits, directDuplicates } = require('./support/decupador');

const pick = (r) => ({ num: r.num, den: r.den, tb: r.tb, ntsc: r.ntsc, vfr: r.vfr });

test('rate cleans the clip rate: fraction first, decimal as fallback, broken rates snapped', () => {
  const { rate } = loadLogic();
  const cases = [
    { a: { fpsNum: 30000, fpsDen: 1001, fps: 29.97 }, want: { num: 30000, den: 1001, tb: 30, ntsc: true, vfr: false } },
    { a: { fpsNum: 177000, fpsDen: 2953, fps: 59.94 }, want: { num: 60000, den: 1001, tb: 60, ntsc: true, vfr: true } },
    { a: { fps: 29.97 }, want: { num: 30000, den: 1001, tb: 30, ntsc: true, vfr: false } },
    { a: { fps: 25.0 }, want: { num: 25, den: 1, tb: 25, ntsc: false, vfr: false } },
    { a: { fpsNum: 0, fpsDen: 0, fps: 23.976 }, want: { num: 24000, den: 1001, tb: 24, ntsc: true, vfr: false } },
    { a: { fpsNum: 2997, fpsDen: 100, fps: 29.97 }, want: { num: 30000, den: 1001, tb: 30, ntsc: true, vfr: true } },
    { a: { fpsNum: 50, fpsDen: 2, fps: 25 }, want: { num: 25, den: 1, tb: 25, ntsc: false, vfr: true } },
    { a: { fpsNum: 25, fpsDen: 1, fps: 25 }, want: { num: 25, den: 1, tb: 25, ntsc: false, vfr: false } },
    { what: 'a fraction out of range falls back to fps', a: { fpsNum: 1, fpsDen: 2, fps: 50 }, want: { num: 50, den: 1, tb: 50, ntsc: false, vfr: true } },
    { what: '30 is not mistaken for 29.97', a: { fps: 30.004 }, want: { num: 30, den: 1, tb: 30, ntsc: false, vfr: false } },
  ];
  for (const c of cases) assert.deepEqual(pick(rate(c.a)), c.want, c.what || JSON.stringify(c.a));
  assert.equal(rate({ fpsNum: 30000, fpsDen: 1001 }).fps, 30000 / 1001);
});

test('timecode reads and writes drop frame at 29.97 and 59.94 and nowhere else', () => {
  const { rate, tcToFrames, framesToTc } = loadLogic();
  const ntsc30 = rate({ fpsNum: 30000, fpsDen: 1001 });
  const ntsc60 = rate({ fpsNum: 60000, fpsDen: 1001 });
  const pal = rate({ fps: 25 });
  const ntsc24 = rate({ fpsNum: 24000, fpsDen: 1001 });
  assert.equal(tcToFrames('01:00:00;00', ntsc30), 107892);
  assert.equal(framesToTc(107892, ntsc30, true), '01:00:00;00');
  assert.equal(tcToFrames('00:01:00;02', ntsc30), 1800);
  assert.equal(framesToTc(1800, ntsc30, true), '00:01:00;02');
  assert.equal(tcToFrames('00:10:00;00', ntsc30), 17982);
  assert.equal(tcToFrames('01:00:00;00', ntsc60), 215784);
  assert.equal(tcToFrames('01:00:00:00', ntsc30), 108000, 'a colon means no drop');
  assert.equal(framesToTc(108000, ntsc30, false), '01:00:00:00');
  assert.equal(tcToFrames('10:00:00;00', pal), 900000, 'read without drop at 25');
  assert.equal(framesToTc(900000, pal, true), '10:00:00;00', 'written back with the semicolon');
  assert.equal(tcToFrames('00:00:01;00', ntsc24), 24, 'no drop at 23.976');
  assert.equal(tcToFrames('00:00:01.05', pal), 30);
  assert.equal(framesToTc(25 * 3600 * 25 + 3, pal, false), '01:00:00:03', 'hours wrap at 24');
  for (const bad of ['', undefined, null, '1:2:3', 'aa:bb:cc:dd', '00:00:00,01', '00:00:00:01 '])
    assert.equal(tcToFrames(bad, pal), 0, String(bad));

  // Every frame count of half an hour survives the round trip; no label is skipped or doubled.
  for (const r of [ntsc30, ntsc60]) {
    let last = null;
    for (let n = 0; n < r.tb * 1800; n++) {
      const tc = framesToTc(n, r, true);
      assert.ok(tc !== last, `${tc} written twice`);
      if (tcToFrames(tc, r) !== n) assert.fail(`${n} → ${tc} → ${tcToFrames(tc, r)} at ${r.tb}`);
      const [, mm, ss, ff] = tc.split(/[:;]/).map(Number);
      if (ss === 0 && mm % 10 !== 0) assert.ok(ff >= r.tb / 15, `${tc} is a dropped label`);
      last = tc;
    }
  }
});

test('dur writes rounded minutes and seconds', () => {
  const { dur } = loadLogic();
  const cases = [[59.6, '01:00'], [125, '02:05'], [0, '00:00'], [0.49, '00:00'], [0.5, '00:01'], [3599.5, '60:00'], [6000, '100:00']];
  for (const [secs, text] of cases) assert.equal(dur(secs), text, String(secs));
});

test('isDrop reads the semicolon of the clip timecode', () => {
  const { isDrop } = loadLogic();
  assert.equal(isDrop({ timecode: '01:00:00;00' }), true);
  assert.equal(isDrop({ timecode: '01:00:00:00' }), false);
  assert.equal(isDrop({}), false);
});

test('score parts: luma fit, camera preference and weights', () => {
  const L = loadLogic();
  const st = L.newState();
  // With flex and flicker at 0, exposure is a fifth of the luma fit.
  const lumaFit = (luma) => L.parts(st, measures(0, { 5: luma })).exposure * 500;
  for (const luma of [25, 30, 45, 65]) assert.ok(Math.abs(lumaFit(luma) - 100) < 1e-9, `luma ${luma}`);
  assert.ok(Math.abs(lumaFit(0) - 37.5) < 1e-9);
  assert.ok(Math.abs(lumaFit(100) - 12.5) < 1e-9);
  assert.ok(Math.abs(lumaFit(70) - 87.5) < 1e-9);

  const cam = (pref, c) => {
    st.cam = pref;
    return L.camPref(st, measures(0, { 6: c }));
  };
  const cases = [
    ['steady', 0, 100], ['steady', 60, 100], ['steady', 80, 50], ['steady', 100, 0],
    ['moving', 0, 0], ['moving', 50, 80], ['moving', 62.5, 100], ['moving', 90, 100],
    ['still', 0, 100], ['still', 30, 70], ['still', 100, 0],
  ];
  for (const [pref, c, want] of cases) assert.ok(Math.abs(cam(pref, c) - want) < 1e-9, `${pref} ${c}`);

  st.cam = 'steady';
  const m = [80, 60, 40, 70, 50, 45, 0, 20, 90];
  const p = L.parts(st, m);
  assert.ok(Math.abs(p.focus - (0.6 * 80 + 0.15 * 60 + 0.25 * 40) / 100) < 1e-12);
  assert.ok(Math.abs(p.exposure - (0.5 * 70 + 0.3 * 50 + 20) / 100) < 1e-12);
  assert.ok(Math.abs(p.motion - (0.7 * 90 + 30) / 100) < 1e-12);
  st.w = [2, 1, 1];
  assert.ok(Math.abs(L.score(st, m) - (2 * p.focus + p.exposure + p.motion) / 4) < 1e-12);
  st.w = [0, 0, 0];
  assert.equal(L.score(st, m), 0);
  assert.equal(L.score(st, measures(100)), 0, 'no division by zero');
});

test('presets and flags: the excluded mask skips the info flag and counts the duplicate bit', () => {
  const L = loadLogic();
  const st = L.newState();
  assert.deepEqual(Object.keys(L.PRESETS), ['equilibrado', 'entrevista', 'social', 'limpeza']);
  assert.equal(st.preset, 'equilibrado');
  assert.equal(L.exMask(st), 2 | 8 | 16);
  L.usePreset(st, 'limpeza');
  assert.equal(L.exMask(st), 2 | 8 | 16 | 64);
  assert.deepEqual([st.thr, st.minlen, st.max, st.cam], [35, 1, 20, 'steady']);
  st.w[0] = 1;
  assert.equal(L.PRESETS.limpeza.w[0], 0.34, 'the preset keeps its own weights');
  st.ex = new Set(['hardcut', 'clipping', 'nonsense']);
  assert.equal(L.exMask(st), 1, 'an info flag is never excluded');
  assert.equal(L.flagsOf({ fl: 5 }), 5);
  assert.equal(L.flagsOf({ fl: 5, dup: true }), 69);
  assert.equal(L.flagsOf({}), 0);
});

test('stored settings replace the defaults only under a known preset', () => {
  const storage = (value) => ({ getItem: (key) => (key === 'dc.settings' ? value : null) });
  const saved = { preset: 'custom', thr: 55, minlen: 3.5, max: 20, w: [1, 0, 0], cam: 'moving', ex: ['shaky'], splitMove: false, layout: 'cuts' };
  const L = loadLogic();
  let st = L.newState();
  assert.equal(L.readSettings(st, storage(JSON.stringify(saved))), true);
  assert.deepEqual(L.settingsRecord(st), saved);
  st = L.newState();
  L.readSettings(st, storage(JSON.stringify({ preset: 'social', thr: 65 })));
  assert.deepEqual([st.preset, st.thr, [...st.ex]], ['social', 65, []], 'ex missing: nothing excluded');
  for (const value of [null, 'not json', '[]', JSON.stringify({ ...saved, preset: 'turbo' })]) {
    st = L.newState();
    assert.equal(L.readSettings(st, storage(value)), false, String(value));
    assert.deepEqual([st.preset, st.thr, st.layout, [...st.ex]], ['equilibrado', 70, 'tracks', ['solid', 'motionblur', 'shaky']]);
  }
});

test('two identical clips: every non-solid sample of the second is a duplicate, none of the first', () => {
  const L = loadLogic();
  const st = L.newState();
  const next = rng(7);
  const hashes = Array.from({ length: 40 }, () => randomHash(next));
  const make = (name) => clip(name, { n: 40, each: (i) => ({ h: hashes[i], fl: i % 10 === 3 ? 2 : 0 }) });
  const first = make('a.mov');
  const second = make('b.mov');
  const pending = { path: '/footage/c.mov', name: 'c.mov', a: null };
  st.clips = [first, pending, second];
  first.a.samples[0].dup = true;
  L.markDuplicates(st);
  assert.ok(first.a.samples.every((s) => s.dup === false), 'the first copy stays clean');
  second.a.samples.forEach((s, i) => assert.equal(s.dup, i % 10 !== 3, `sample ${i}`));

  // A hash within 4 bits of an earlier clip's solid frame is a duplicate; 5 bits away it is not;
  // samples of the same clip never count.
  const solid = clip('solid.mov', { n: 1, each: () => ({ h: 'ffff0000ffff0000', fl: 2 }) });
  const near = clip('near.mov', { n: 3, each: (i) => ({ h: flipBits('ffff0000ffff0000', [[0, 31, 32, 63], [1, 2, 3, 40, 41], []][i]) }) });
  st.clips = [solid, near];
  L.markDuplicates(st);
  assert.deepEqual(near.a.samples.map((s) => s.dup), [true, false, true]);
  assert.equal(solid.a.samples[0].dup, false);
});

test('the indexed duplicate search marks exactly what comparing every pair marks', () => {
  const L = loadLogic();
  const st = L.newState();
  const next = rng(19);
  const bases = Array.from({ length: 300 }, () => randomHash(next));
  const clips = Array.from({ length: 12 }, (_, ci) => clip(`c${ci}.mov`, {
    n: 200,
    each: () => {
      const r = next();
      // Fresh hashes, and copies of earlier ones turned over by 0 to 6 bits anywhere.
      if (r < 0.5) return { h: randomHash(next) };
      const bits = Array.from({ length: Math.floor(next() * 7) }, () => Math.floor(next() * 64));
      return { h: flipBits(bases[Math.floor(next() * bases.length)], bits), fl: next() < 0.05 ? 2 : 0 };
    },
  }));
  clips.splice(5, 0, { path: '/x', name: 'x', a: null });
  st.clips = clips;
  L.markDuplicates(st);
  const want = directDuplicates(clips);
  const got = clips.map((c) => (c.a ? c.a.samples.map((s) => s.dup) : null));
  assert.deepEqual(got, want);
  const marked = want.flat().filter(Boolean).length;
  assert.ok(marked > 200 && marked < 2000, `a mix of marked and clean samples (${marked})`);
});

test('a malformed hash reads as zero bits in both searches', () => {
  const L = loadLogic();
  const st = L.newState();
  const clips = [clip('a', { n: 1, each: () => ({ h: '0000000000000003' }) }), clip('b', { n: 3, each: (i) => ({ h: ['', 'zz', null][i] }) })];
  st.clips = clips;
  L.markDuplicates(st);
  assert.deepEqual(clips[1].a.samples.map((s) => s.dup), directDuplicates(clips)[1]);
  assert.deepEqual(clips[1].a.samples.map((s) => s.dup), [true, true, true]);
  assert.equal(sample(0).h.length, 16);
});
