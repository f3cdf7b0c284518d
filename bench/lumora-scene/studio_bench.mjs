// The studio's costs. Two parts:
//   node bench/lumora-scene/studio_bench.mjs maths
//     meter() and toJson/fromJson of a 12-light set (with two reflectors), in node, against the
//     direct-light sum alone (the least a meter must do) and JSON.stringify/parse of the same document.
//   ZRT_TEST_BINARY_DIR=$PWD/build-test node bench/lumora-scene/studio_bench.mjs render
//     in the real program (Xvfb: software GL, llvmpipe): path-tracer samples per second at the live
//     view's size, and the time per sample of a 1200-px final photo at each quality's bounce count,
//     from which the whole photo's time follows (samples × time per sample; the whole runs would take
//     hours on software GL).
// Figures of 18 Dec 2026 (test build, Xvfb with llvmpipe, shared 15-core machine with other runs going;
// no hardware GL here):
//   maths (µs per call, median of 5 interleaved rounds): meter() 114 against 36 for the direct sum
//     alone; toJson 66 against 27 for JSON.stringify; fromJson 42 800 (it rebuilds 14 fixtures with
//     their housings, grids and outlines) against 27 for JSON.parse; the document is 3161 bytes.
//   live view 275×413 px: 0.70 samples/s (0.60 in an earlier run), so the 96 samples take ~2.5 min.
//   final photo 1200 px: 2.2 s per sample at 4 bounces (boa, ~11 min for 300), 1.8 s at 6 (alta,
//     ~30 min for 1000), 3.6 s at 8 (maxima, ~3 h for 3000); one earlier run gave 3.4, 2.7 and
//     2.4 s with the scene upload counted in, so the machine's load moves these by about half.
import { createRequire } from 'node:module';
import { performance } from 'node:perf_hooks';
import * as THREE from 'three';

import { makeFixture } from '../../ui/lumora/src/fixtures.js';
import { StudioScene } from '../../ui/lumora/src/scene.js';

const require = createRequire(import.meta.url);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function twelve_light_set() {
  const s = new StudioScene({ bust: () => Promise.resolve(new THREE.Group()) });
  const kinds = ['softbox6090', 'octa120', 'reflector', 'fresnel', 'strip30140', 'beauty55', 'led', 'tungsten', 'snoot', 'para180', 'ring', 'window'];
  kinds.forEach((kind, i) => {
    const t = (i / kinds.length) * 2 * Math.PI;
    s.addFixture(makeFixture(kind, { id: `luz${i + 1}`, grid: 'g40', pos: [Math.sin(t) * 1.8, 1.5 + (i % 3) * 0.4, Math.cos(t) * 1.8] }));
  });
  s.addFixture(makeFixture('bounceWhite', { id: 'peça1', pos: [0.9, 1.2, 0.8] }));
  s.addFixture(makeFixture('vflatWhite', { id: 'peça2', pos: [-1.4, 0, 0.6] }));
  return s;
}

function time_per_call(fn, minimum_ms = 400) {
  let n = 0;
  const t = performance.now();
  while (performance.now() - t < minimum_ms) { fn(); n += 1; }
  return ((performance.now() - t) / n) * 1000;
}

function maths() {
  const s = twelve_light_set();
  const doc = s.toJson();
  const text = JSON.stringify(doc);
  const target = twelve_light_set();
  const point = new THREE.Vector3(0, 1.62, 0.11);
  const e = new THREE.Vector3(0, 0, 1);
  const lights = s.fixtures.filter((f) => !f.entry.tool);
  const rows = { meter: [], direct: [], toJson: [], stringify: [], fromJson: [], parse: [] };
  // Interleaved rounds; results are checked equal before timing.
  if (Math.abs(s.meter().total - target.meter().total) > 1e-9) throw new Error('the two sets differ');
  target.fromJson(JSON.parse(text));
  if (JSON.stringify(target.toJson()) !== text) throw new Error('the round trip changed the set');
  for (let round = 0; round < 5; round += 1) {
    rows.meter.push(time_per_call(() => s.meter()));
    rows.direct.push(time_per_call(() => lights.reduce((sum, f) => sum + f.illuminanceAt(point, e), 0)));
    rows.toJson.push(time_per_call(() => s.toJson()));
    rows.stringify.push(time_per_call(() => JSON.stringify(doc)));
    rows.fromJson.push(time_per_call(() => target.fromJson(JSON.parse(text))));
    rows.parse.push(time_per_call(() => JSON.parse(text)));
  }
  for (const [name, xs] of Object.entries(rows)) console.log(`${name.padEnd(10)} ${median(xs).toFixed(1)} µs per call (median of 5)`);
  console.log(`set document: ${text.length} bytes, ${doc.fixtures.length} fixtures`);
}

async function render() {
  const { startApp, sleep } = require('../../tests/e2e/webdriver');
  const app = await startApp();
  const inFrame = (body) => app.executeAsync(`const w = document.getElementById('lumora-frame').contentWindow; ${body}`);
  try {
    await app.waitFor('return typeof window.__zrt === "object" && document.readyState === "complete";', 30000);
    await app.execute('document.querySelector(\'.product[data-view="lumora"]\').click();');
    await app.waitFor('const w = document.getElementById("lumora-frame").contentWindow; return Boolean(w && w.__lm && w.__lm.ready && (await w.__lm.ready) && w.__lm.studio);', 90000);
    await app.waitFor('const w = document.getElementById("lumora-frame").contentWindow; return w.__lm.stage.photo.samples >= 2;', 300000);
    const live = [];
    for (let round = 0; round < 3; round += 1) {
      await inFrame('w.__lm.stage.photo.tracer.reset(); return true;');
      await app.waitFor('const w = document.getElementById("lumora-frame").contentWindow; return w.__lm.stage.photo.samples >= 2;', 300000);
      const start = await inFrame('return [w.__lm.stage.photo.samples, performance.now(), w.__lm.stage.photo.canvas.width, w.__lm.stage.photo.canvas.height];');
      await sleep(10000);
      const end = await inFrame('return [w.__lm.stage.photo.samples, performance.now()];');
      live.push({ rate: (end[0] - start[0]) / ((end[1] - start[1]) / 1000), size: start.slice(2) });
    }
    console.log(`live view ${live[0].size.join('×')} px: ${median(live.map((l) => l.rate)).toFixed(2)} samples/s (median of 3; stops at 96)`);
    for (const [quality, samples] of [['boa', 300], ['alta', 1000], ['maxima', 3000]]) {
      // A first short run compiles the tracer for the quality's bounce count.
      await inFrame(`await w.__lm.stage.photo.renderFinal({ edge: 1200, quality: '${quality}', samples: 1 }); return true;`);
      // The time between the 4th and the 8th sample: the scene upload at the start is left out.
      const runs = [];
      for (let round = 0; round < 2; round += 1) {
        runs.push(await inFrame(`const at = {};
          await w.__lm.stage.photo.renderFinal({ edge: 1200, quality: '${quality}', samples: 8,
            progress: ({ fraction }) => { at[Math.round(fraction * 8)] = performance.now(); } });
          return (at[8] - at[4]) / 4000;`));
      }
      const per = median(runs);
      console.log(`final photo 1200 px, ${quality}: ${per.toFixed(2)} s per sample → about ${((per * samples) / 60).toFixed(0)} min for ${samples} samples`);
    }
  } finally {
    await app.quit();
  }
}

const mode = process.argv[2];
if (mode === 'maths') maths();
else if (mode === 'render') await render();
else console.error('usage: node bench/lumora-scene/studio_bench.mjs maths|render');
