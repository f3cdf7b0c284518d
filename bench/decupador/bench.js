// Footage logger logic under node: duplicate marking (the indexed search the logger ships against
// comparing every sample with every earlier clip's), and one full recompute (segments, then both
// timeline writers) for 100 clips of 600 samples against the 16.7-ms budget of one screen frame.
// Run by hand, never by ctest:
//   node bench/decupador/bench.js [runs]
'use strict';

const assert = require('node:assert/strict');
const { loadLogic, clip, rng, randomHash, flipBits, directDuplicates } = require('../../tests/ui/support/decupador');

const RUNS = Number(process.argv[2]) || 5;
const FRAME_MS = 1000 / 60;

function median(list) {
  const s = [...list].sort((x, y) => x - y);
  return s[Math.floor(s.length / 2)];
}

function time(fn) {
  const t = process.hrtime.bigint();
  const out = fn();
  return [Number(process.hrtime.bigint() - t) / 1e6, out];
}

// Clips of 600 samples: fresh picture hashes, and about a third of the samples near-copies (0 to 6
// bits turned over) of earlier clips' pictures, as when a card is imported twice or a shot retaken.
function footage(total, seed) {
  const next = rng(seed);
  const earlier = [];
  const clips = [];
  for (let c = 0; c * 600 < total; c++) {
    const n = Math.min(600, total - c * 600);
    const made = clip(`c${c}.mov`, {
      fps: 25, every: 6, n,
      each: (i) => {
        let h;
        if (earlier.length && next() < 0.33) {
          const bits = Array.from({ length: Math.floor(next() * 7) }, () => Math.floor(next() * 64));
          h = flipBits(earlier[Math.floor(next() * earlier.length)], bits);
        } else {
          h = randomHash(next);
        }
        return { h, fl: next() < 0.02 ? 2 : 0, sc: Math.floor(i / 120), q: 40 + next() * 60 };
      },
    });
    for (const s of made.a.samples) earlier.push(s.h);
    clips.push(made);
  }
  return clips;
}

function benchDuplicates() {
  console.log('markDuplicates (median ms over interleaved runs; marks checked equal first)');
  console.log('samples  indexed  direct   direct/indexed  marked');
  for (const total of [15000, 60000, 150000]) {
    const L = loadLogic();
    const st = L.newState();
    st.clips = footage(total, total);
    L.markDuplicates(st);
    const want = directDuplicates(st.clips);
    assert.deepEqual(st.clips.map((c) => c.a.samples.map((s) => s.dup)), want, `${total}: the same marks`);
    const marked = want.flat().filter(Boolean).length;
    const fast = [];
    const slow = [];
    // Comparing every pair takes about a minute at the top size: two of those rounds there.
    const slowRounds = total > 60000 ? Math.min(RUNS, 2) : RUNS;
    for (let r = 0; r < RUNS; r++) {
      fast.push(time(() => L.markDuplicates(st))[0]);
      if (r < slowRounds) slow.push(time(() => directDuplicates(st.clips))[0]);
    }
    const [f, s] = [median(fast), median(slow)];
    console.log(`${String(total).padStart(7)}  ${f.toFixed(1).padStart(7)}  ${s.toFixed(0).padStart(7)}  ${(s / f).toFixed(0).padStart(14)}  ${marked}`);
  }
}

// 100 clips of 600 samples at 25 fps (every 6: 144 s each) with movement, shots and scores.
function logged() {
  const next = rng(100);
  const L = loadLogic();
  const st = L.newState();
  st.clips = Array.from({ length: 100 }, (_, c) => {
    const made = clip(`/Volumes/Card/C${String(c).padStart(4, '0')}.MP4`, {
      fps: c % 4 ? 25 : [30000, 1001], every: 6, n: 600,
      a: { timecode: c % 4 ? '10:00:00:00' : '01:00:00;00', audio: 2 },
      each: (i) => {
        const pan = Math.floor(i / 40) % 3 === 1;
        return { h: randomHash(next), sc: Math.floor(i / 150), q: 50 + 50 * Math.abs(Math.sin(i / 17 + c)), mv: pan ? [-0.004, 0, 0, 0] : [next() * 1e-4, 0, 0, 0], mc: pan ? 'pan' : 'static' };
      },
    });
    made.path = made.name;
    made.name = made.name.slice(made.name.lastIndexOf('/') + 1);
    return made;
  });
  L.markDuplicates(st);
  return { L, st };
}

function benchRecompute() {
  const { L, st } = logged();
  const rows = { computeSegments: [], 'FCP7 XML (tracks)': [], 'FCPXML (tracks)': [], 'FCP7 XML (cuts)': [], 'FCPXML (cuts)': [] };
  let sizes = {};
  for (let r = 0; r < RUNS * 6; r++) {
    st.layout = 'tracks';
    rows.computeSegments.push(time(() => L.computeSegments(st))[0]);
    const [a, fcp7] = time(() => L.buildFcp7(st, 'Bench', true, 1));
    const [b, fcpxml] = time(() => L.buildFcpxml(st, 'Bench', true, 1));
    st.layout = 'cuts';
    const [c] = time(() => L.buildFcp7(st, 'Bench', true, 1));
    const [d] = time(() => L.buildFcpxml(st, 'Bench', true, 1));
    rows['FCP7 XML (tracks)'].push(a);
    rows['FCPXML (tracks)'].push(b);
    rows['FCP7 XML (cuts)'].push(c);
    rows['FCPXML (cuts)'].push(d);
    sizes = { fcp7: fcp7.length, fcpxml: fcpxml.length };
  }
  console.log(`\n100 clips × 600 samples, ${st.segs.length} segments; files ${(sizes.fcp7 / 1024).toFixed(0)} KiB and ${(sizes.fcpxml / 1024).toFixed(0)} KiB`);
  console.log('step                 median ms  first run ms  share of a 16.7-ms frame');
  for (const [name, list] of Object.entries(rows)) {
    const m = median(list.slice(1));
    console.log(`${name.padEnd(20)} ${m.toFixed(2).padStart(9)}  ${list[0].toFixed(2).padStart(12)}  ${(m / FRAME_MS).toFixed(2).padStart(8)}`);
  }
}

benchDuplicates();
benchRecompute();
