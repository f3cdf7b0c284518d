'use strict';
// Footage logger: movement labels, scene labels from vectors, scene texts and runs, camera names.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadLogic, clip } = require('./support/decupador');

// Movement per frame that reads as `perSecond` of the frame per second at `fps`.
const pan = (perSecond, fps) => [-perSecond / fps, 0, 0, 0];

test('minRun is half a second of samples, at least 2', () => {
  const { minRunOf } = loadLogic();
  const cases = [[25, 6, 3], [60, 6, 5], [10, 6, 2], [30000 / 1001, 6, 3], [25, 1, 13], [25, undefined, 3]];
  for (const [fps, every, want] of cases) assert.equal(minRunOf({ fps, every }), want, `${fps} fps every ${every}`);
});

test('a steady pan is labelled by its direction and a one-sample jitter inside it is absorbed', () => {
  const L = loadLogic();
  const st = L.newState();
  // 3 s still, 3 s panning right at 5% of the frame per second, 3 s still, at 25 fps every 6.
  const c = clip('pan.mov', { fps: 25, n: 38, each: (i) => ({ mv: i >= 13 && i < 25 ? pan(0.05, 25) : [0, 0, 0, 0] }) });
  c.a.samples[18].mv = [0, 0.2 / 25, 0, 0];
  const labels = L.moveLabels(c);
  const runs = [];
  for (const label of labels) {
    if (runs.length && runs[runs.length - 1][0] === label) runs[runs.length - 1][1]++;
    else runs.push([label, 1]);
  }
  assert.deepEqual(runs.map((r) => r[0]), ['static', 'panR', 'static']);
  assert.ok(labels.slice(14, 24).every((l) => l === 'panR'), labels.join(' '));

  const other = { 0: ['panL', [0.05, 0, 0, 0]], 1: ['tiltU', [0, 0.05, 0, 0]], 2: ['tiltD', [0, -0.05, 0, 0]], 3: ['zoomIn', [0, 0, 0.05, 0]],
    4: ['zoomOut', [0, 0, -0.05, 0]], 5: ['rotR', [0, 0, 0, 0.05]], 6: ['rotL', [0, 0, 0, -0.05]] };
  for (const [want, perSecond] of Object.values(other)) {
    const steady = clip('x.mov', { fps: 25, n: 10, each: () => ({ mv: perSecond.map((v) => v / 25) }) });
    assert.deepEqual(new Set(L.moveLabels(steady)), new Set([want]), want);
  }
  const slow = clip('slow.mov', { fps: 25, n: 10, each: () => ({ mv: pan(0.029, 25) }) });
  assert.deepEqual(new Set(L.moveLabels(slow)), new Set(['static']), 'below 3% per second is still');
  const tie = clip('tie.mov', { fps: 25, n: 10, each: () => ({ mv: [0.05 / 25, 0.05 / 25, 0, 0] }) });
  assert.deepEqual(new Set(L.moveLabels(tie)), new Set(['panL']), 'a tie goes to pan');
});

test('handheld needs unsteady footage: stab 40 or more is labelled by its direction', () => {
  const L = loadLogic();
  const st = L.newState();
  const make = (stab) => clip('h.mov', { fps: 25, n: 8, each: () => ({ mv: pan(0.06, 25), mc: 'handheld', m: [80, 80, 80, 80, 80, 45, 0, 0, stab] }) });
  assert.deepEqual(new Set(L.moveLabels(make(39))), new Set(['hand']));
  assert.deepEqual(new Set(L.moveLabels(make(40))), new Set(['panR']));
  const still = clip('s.mov', { fps: 25, n: 8, each: () => ({ mc: 'handheld', m: [80, 80, 80, 80, 80, 45, 0, 0, 10] }) });
  assert.deepEqual(new Set(L.moveLabels(still)), new Set(['static']), 'no movement is still, whatever the class');
});

test('smoothing never mixes samples of two shots', () => {
  const L = loadLogic();
  const st = L.newState();
  // Shot 1 pans, shot 2 is still: the first samples of shot 2 must not inherit the pan.
  const c = clip('cut.mov', { fps: 25, n: 12, each: (i) => ({ sc: i < 6 ? 1 : 2, mv: i < 6 ? pan(0.2, 25) : [0, 0, 0, 0] }) });
  assert.deepEqual(L.moveLabels(c), [...Array(6).fill('panR'), ...Array(6).fill('static')]);
});

test('short runs take the longer neighbour in their scene, the earlier on a tie, never across a cut', () => {
  const { steadyLabels } = loadLogic();
  const run = (label, n) => Array(n).fill(label);
  const cases = [
    { what: 'between 10 and 4', labels: [...run('A', 10), ...run('x', 2), ...run('B', 4)], want: [...run('A', 12), ...run('B', 4)] },
    { what: 'between 4 and 10', labels: [...run('A', 4), ...run('x', 2), ...run('B', 10)], want: [...run('A', 4), ...run('B', 12)] },
    { what: 'between 4 and 4', labels: [...run('A', 4), ...run('x', 2), ...run('B', 4)], want: [...run('A', 6), ...run('B', 4)] },
    { what: 'at the start of a scene', labels: [...run('x', 2), ...run('B', 4)], want: run('B', 6) },
    { what: 'alone in its scene', labels: run('x', 2), want: run('x', 2) },
    { what: 'long enough', labels: [...run('A', 4), ...run('x', 3), ...run('B', 4)], want: [...run('A', 4), ...run('x', 3), ...run('B', 4)] },
  ];
  for (const c of cases) assert.deepEqual(steadyLabels(c.labels.slice(), c.labels.map(() => 1), 3), c.want, c.what);

  // A cut after the short run: only the run before it counts, though the next shot's run is longer.
  const labels = [...run('A', 4), 'x', 'x', ...run('B', 8)];
  const scenes = [...Array(6).fill(1), ...Array(8).fill(2)];
  assert.deepEqual(steadyLabels(labels, scenes, 3), [...run('A', 6), ...run('B', 8)]);
  // A short run between two shots keeps its label.
  assert.deepEqual(steadyLabels([...run('A', 4), 'x', ...run('B', 4)], [1, 1, 1, 1, 2, 3, 3, 3, 3], 3), [...run('A', 4), 'x', ...run('B', 4)]);
  // Runs of one label in two scenes are two runs: each short piece stands alone.
  assert.deepEqual(steadyLabels(['A', 'A', 'A', 'A'], [1, 1, 2, 2], 3), ['A', 'A', 'A', 'A']);
  // Later passes see the earlier passes' labels: the second x run joins the grown A run.
  assert.deepEqual(steadyLabels([...run('A', 3), 'x', 'y', 'x', ...run('B', 3)], Array(9).fill(1), 3), [...run('A', 6), ...run('B', 3)]);
});

test('camera names follow the 18 rules in order, then the recorded model, then CÂMERA', () => {
  const { cameraName } = loadLogic();
  const cases = [
    ['A7SIII_0001.MP4', 'A7S III'], ['a7s iii clip.mp4', 'A7S III'], ['A7S3_0001.MP4', 'A7S III'], ['A7III_1.MP4', 'A7 III'], ['A7M4.mov', 'A7 IV'],
    ['GH012345.MP4', 'GOPRO'], ['GX010001.MP4', 'GOPRO'], ['xGH012345.MP4', 'CÂMERA'], ['GH5_001.MOV', 'GH5'], ['FX30_1.MP4', 'FX30'], ['FX3_1.MP4', 'FX3'],
    ['FX35.MP4', 'CÂMERA'], ['ZV-E1.mp4', 'ZV-E1'], ['ZVE10.mp4', 'CÂMERA'], ['DJI_0001.MP4', 'DJI'], ['my DJI.MP4', 'CÂMERA'], ['IMG iPhone.MOV', 'IPHONE'],
    ['Pocket 6K.braw', 'BLACKMAGIC'], ['EOS R5 take.mov', 'CANON R5'], ['A6700.mp4', 'A6700'],
  ];
  for (const [name, want] of cases) assert.equal(cameraName({ name, a: {} }), want, name);
  assert.equal(cameraName({ name: 'clip.mov', a: { camera: 'ILCE-7M4' } }), 'ILCE-7M4');
  assert.equal(cameraName({ name: 'clip.mov', a: { camera: 'Pixel 8' } }), 'PIXEL 8');
  assert.equal(cameraName({ path: 'C:\\Footage\\GH012345.MP4', a: {} }), 'GOPRO', 'the name comes from the path when not given');
});

// A table of unit vectors: content labels on axes 0-10, framing labels on axes 11-13.
function table() {
  const axis = (k) => Array.from({ length: 512 }, (_, i) => (i === k ? 1 : 0));
  const content = ['PESSOAS', 'ANIMAIS', 'NATUREZA', 'CARRO', 'CASA', 'CIDADE', 'COMIDA', 'OBJETO', 'LOJA', 'EVENTO', 'ARTE'];
  const framing = ['CÂMERA FECHADA', 'PLANO MÉDIO', 'CÂMERA ABERTA'];
  return {
    content: Object.fromEntries(content.map((l, k) => [l, axis(k)])),
    framing: Object.fromEntries(framing.map((l, k) => [l, axis(11 + k)])),
  };
}

// A scene vector as the analyzer writes it: 512 signed bytes in Base64, strongest on the axes given.
function vec(weights) {
  const bytes = new Int8Array(512);
  for (const [axis, w] of Object.entries(weights)) bytes[axis] = w;
  return Buffer.from(bytes.buffer).toString('base64');
}

test('scene labels: neighbours in the shot vote, samples without a vector take the nearest in their shot', (t) => {
  const L = loadLogic();
  const st = L.newState();
  globalThis.DC_SCENES = table();
  t.after(() => delete globalThis.DC_SCENES);
  // Vectors on samples 0, 4, 8 (shot 1) and 12, 16 (shot 2).
  const e = [];
  e[0] = vec({ 0: 100, 12: 60 });          // PESSOAS, PLANO MÉDIO
  e[4] = vec({ 1: 110, 0: 20, 12: 60 });   // ANIMAIS alone, outvoted by its neighbours' PESSOAS
  e[8] = vec({ 0: 100, 13: 60 });          // PESSOAS, CÂMERA ABERTA (sample 4's PLANO MÉDIO is weaker)
  e[12] = vec({ 2: 100, 11: 60 });         // NATUREZA, CÂMERA FECHADA: its neighbour 8 is in shot 1
  e[16] = vec({ 2: 100, 11: 60 });
  const c = clip('scene.mov', { fps: 25, n: 18, each: (i) => ({ sc: i < 11 ? 1 : 2 }), a: { scene: { e } } });
  const labels = L.sceneLabels(c);
  const text = (i) => `${labels[i].content}/${labels[i].framing}`;
  assert.equal(text(0), 'PESSOAS/PLANO MÉDIO');
  assert.equal(text(4), 'PESSOAS/PLANO MÉDIO', 'the neighbours outvote the sample');
  // Had sample 12 (the other shot) voted, CÂMERA FECHADA would tie with CÂMERA ABERTA and win as the first.
  assert.equal(text(8), 'PESSOAS/CÂMERA ABERTA', 'only the neighbour in its own shot votes');
  assert.equal(text(12), 'NATUREZA/CÂMERA FECHADA');
  assert.equal(text(2), text(4), 'equal distance: the later entry');
  assert.equal(text(10), text(8), 'nearest is 12, in the other shot: the nearest of its own');
  assert.equal(text(11), text(12));
  assert.equal(text(17), text(16));
  assert.equal(L.sceneLabels(c), labels, 'kept with the clip');

  assert.equal(L.sceneText(labels[0], 'panR'), 'PESSOAS · PLANO MÉDIO · PAN P/ DIREITA');
  assert.equal(L.sceneText(labels[0], 'static'), 'PESSOAS · PLANO MÉDIO');
  assert.equal(L.sceneText(null, 'rotL'), 'GIRO');
  assert.equal(L.sceneText(null, 'static'), 'TAKE');
  assert.equal(L.best(DC_SCENES.framing, Float64Array.from({ length: 512 }, () => 0)), 'CÂMERA FECHADA', 'a tie keeps the first label');

  const none = clip('none.mov', { n: 4, a: { scene: { e: [null, '', null] } } });
  assert.equal(L.sceneLabels(none), null, 'no vector at all');
  assert.equal(L.sceneLabels(clip('nothing.mov', { n: 4 })), null, 'no scene member');
});

test('b64Vec decodes signed bytes to a unit vector, a zero vector staying zero', () => {
  const { b64Vec } = loadLogic();
  const v = b64Vec(vec({ 0: 3, 1: -4 }));
  assert.equal(v.length, 512);
  assert.deepEqual([v[0], v[1], v[2]], [0.6, -0.8, 0]);
  assert.ok(b64Vec(vec({})).every((x) => x === 0));
  assert.ok(Math.abs(b64Vec(vec({ 5: -128, 6: 127 })).reduce((s, x) => s + x * x, 0) - 1) < 1e-12);
});

test('without the label table every scene text is the movement alone, or TAKE', () => {
  const L = loadLogic();
  const st = L.newState();
  assert.equal(globalThis.DC_SCENES, undefined);
  const c = clip('pan.mov', { fps: 25, n: 20, each: (i) => ({ mv: i < 10 ? pan(0.1, 25) : [0, 0, 0, 0] }), a: { scene: { e: Array(20).fill(vec({ 0: 90 })) } } });
  st.clips = [c];
  st.w = [1, 0, 0];
  st.minlen = 0.5;
  L.computeSegments(st);
  assert.equal(L.sceneLabels(c), null);
  // Smoothing carries the pan one sample past its end (two of five neighbours still pan).
  assert.deepEqual(L.sceneRuns(c).map((r) => [r.inF, r.outF, r.text]), [[0, 66, 'PAN P/ DIREITA'], [66, 120, 'TAKE']]);
  assert.deepEqual(st.segs.map((s) => L.segText(st, s)), ['PAN P/ DIREITA', 'TAKE']);
  assert.deepEqual(L.sceneRuns(clip('empty.mov', { frames: 99 })), [{ inF: 0, outF: 99, text: 'TAKE' }]);
});

test('scene runs: texts changing every half second end as runs of at least 1.5 s, or one run', (t) => {
  const L = loadLogic();
  const st = L.newState();
  globalThis.DC_SCENES = table();
  t.after(() => delete globalThis.DC_SCENES);
  // 20 s at 24 fps, one sample every 6 frames: a new content label every 0.5 s (2 samples), and
  // the same with 3-s stretches of one label between 2-s bursts of changes.
  const busy = (axisOf) => clip('busy.mov', { fps: 24, n: 80, a: { scene: { e: Array.from({ length: 80 }, (_, i) => vec({ [axisOf(i)]: 100, 12: 50 })) } } });
  const always = (i) => Math.floor(i / 2) % 11;
  const bursts = (i) => (i % 20 < 12 ? 9 + (Math.floor(i / 20) % 2) : Math.floor(i / 2) % 9);
  for (const [what, c, several] of [['always changing', busy(always), false], ['bursts', busy(bursts), true]]) {
    const runs = L.sceneRuns(c);
    assert.equal(runs.length > 1, several, `${what}: ${runs.length} runs`);
    assert.equal(runs[0].inF, 0);
    assert.equal(runs[runs.length - 1].outF, 480);
    for (let k = 0; k < runs.length; k++) {
      if (runs.length > 1) assert.ok(runs[k].outF - runs[k].inF >= 36, `${what}: run ${k} is ${runs[k].outF - runs[k].inF} frames`);
      if (k) assert.equal(runs[k].inF, runs[k - 1].outF, `${what}: runs cover the clip without holes`);
      if (k) assert.notEqual(runs[k].text, runs[k - 1].text, `${what}: neighbours differ`);
    }
  }

  // A short run goes to the longer neighbour; an equal previous one wins.
  const d = clip('three.mov', { fps: 10, every: 5, n: 12, each: (i) => ({ mv: i >= 4 && i < 6 ? pan(0.5, 10) : [0, 0, 0, 0] }) });
  delete globalThis.DC_SCENES;
  d.a.samples.forEach((s, i) => { s.move = i >= 4 && i < 6 ? 'panR' : 'static'; });
  // 0-20 TAKE (20 f), 20-30 PAN (10 f, short: 1.5 s is 15 f), 30-60 TAKE: all one run.
  assert.deepEqual(L.sceneRuns(d), [{ inF: 0, outF: 60, text: 'TAKE' }]);
  d.a.samples.forEach((s, i) => { s.move = i < 2 ? 'zoomIn' : i < 4 ? 'panR' : 'tiltU'; });
  // ZOOM 0-10 (short, no previous: joins the next), PAN 10-20, TILT 20-60.
  assert.deepEqual(L.sceneRuns(d).map((r) => [r.inF, r.outF, r.text]), [[0, 20, 'PAN P/ DIREITA'], [20, 60, 'TILT P/ CIMA']]);
});

test('segment text: the content and framing pair that first reaches the top count', (t) => {
  const L = loadLogic();
  const st = L.newState();
  globalThis.DC_SCENES = table();
  t.after(() => delete globalThis.DC_SCENES);
  // Pairs by sample: A A B B B A A (7 samples): B reaches 3 first, A reaches 4 later and wins.
  const ax = [0, 0, 3, 3, 3, 0, 0];
  const e = ax.map((k) => vec({ [k]: 100, 12: 50 }));
  const c = clip('seg.mov', { fps: 25, n: 7, a: { scene: { e } } });
  st.clips = [c];
  const labels = L.sceneLabels(c);
  const seg = { ci: 0, first: 0, last: 6, move: 'zoomOut' };
  assert.equal(L.segText(st, seg), `${labels[0].content} · PLANO MÉDIO · ZOOM OUT`);
  assert.equal(L.segText(st, { ...seg, first: 2, last: 6 }), `${labels[3].content} · PLANO MÉDIO · ZOOM OUT`);
  const tie = ax.map((k, i) => vec({ [i < 2 ? 4 : 5]: 100, 12: 50 }));
  const c2 = clip('tie.mov', { fps: 25, n: 4, a: { scene: { e: tie.slice(0, 4) } } });
  st.clips = [c2];
  assert.equal(L.segText(st, { ci: 0, first: 0, last: 3, move: 'static' }), `${L.sceneLabels(c2)[0].content} · PLANO MÉDIO`, 'equal counts: the first to get there');
});
