'use strict';
// The footage logger's logic as node loads it (ui/decupador.js and its dc_*.js files need no page):
// every file's functions in one object, a fresh copy per call so that no cache outlives a test;
// builders of analysis records; and the duplicate search exactly as first described (every sample
// against every earlier clip's), which the logger's indexed search must match. The functions that
// read the screen's state take it as their first argument: `L.newState()` gives one with the
// default settings.
const path = require('node:path');

const SOURCE_DIR = process.env.ZRT_SOURCE_DIR || path.resolve(__dirname, '..', '..', '..');
const FILES = ['app.js', 'dc_timecode.js', 'dc_scoring.js', 'dc_duplicates.js', 'dc_labels.js', 'dc_timeline.js', 'dc_fcp7.js',
  'dc_fcpxml.js', 'dc_stab.js', 'dc_viewer.js', 'dc_canvas.js', 'decupador.js'].map((name) => path.join(SOURCE_DIR, 'ui', name));

function loadLogic() {
  for (const file of FILES) delete require.cache[require.resolve(file)];
  return Object.assign({}, ...FILES.slice(1).map((file) => require(file)));
}

// Measures where every quality scale reads q: with weights 1, 0, 0 the score is q / 100.
function measures(q, over = {}) {
  const m = [q, q, q, q, q, 45, 0, 0, q];
  for (const [k, v] of Object.entries(over)) m[Number(k)] = v;
  return m;
}

// A sample at frame f; `q` the quality, `sc` the shot, `mv` the movement per frame.
function sample(f, { q = 80, sc = 1, mv = [0, 0, 0, 0], mc = 'static', fl = 0, h = '0000000000000000', m } = {}) {
  return { f, m: m || measures(q), fl, h, sc, mv, mc };
}

// A clip of `n` samples every `every` frames at `fps` (a fraction when given as [num, den]).
function clip(name, { fps = 25, every = 6, n = 0, frames, each = () => ({}), a = {} } = {}) {
  const rate = Array.isArray(fps) ? { fpsNum: fps[0], fpsDen: fps[1], fps: fps[0] / fps[1] } : { fps };
  const samples = Array.from({ length: n }, (_, i) => sample(i * every, each(i)));
  return {
    path: '/footage/' + name,
    name,
    a: { frames: frames ?? n * every, ...rate, width: 1920, height: 1080, audio: 2, every, samples, ...a },
  };
}

// Deterministic pseudo-random numbers in [0, 1).
function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function hex32(x) {
  return (x >>> 0).toString(16).padStart(8, '0');
}

function randomHash(next) {
  return hex32(next() * 4294967296) + hex32(next() * 4294967296);
}

// The hash with the given bit positions (0-63, 0 the most significant) turned over.
function flipBits(h, bits) {
  let hi = parseInt(h.slice(0, 8), 16) >>> 0;
  let lo = parseInt(h.slice(8), 16) >>> 0;
  for (const b of bits) {
    if (b < 32) hi = (hi ^ (1 << (31 - b))) >>> 0;
    else lo = (lo ^ (1 << (63 - b))) >>> 0;
  }
  return hex32(hi) + hex32(lo);
}

function popcount(x) {
  x -= (x >>> 1) & 0x55555555;
  x = (x & 0x33333333) + ((x >>> 2) & 0x33333333);
  return (((x + (x >>> 4)) & 0x0f0f0f0f) * 0x01010101) >>> 24;
}

// The duplicate marks (one list of booleans per clip, null without analysis) by comparing each
// non-solid sample with every recorded hash of the earlier clips, solid ones included.
function directDuplicates(clips) {
  const total = clips.reduce((n, c) => n + (c.a ? (c.a.samples || []).length : 0), 0);
  const his = new Uint32Array(total);
  const los = new Uint32Array(total);
  let seen = 0;
  return clips.map((c) => {
    if (!c.a) return null;
    const samples = c.a.samples || [];
    const marks = samples.map((s) => {
      if (s.fl & 2) return false;
      const hi = parseInt(String(s.h).slice(0, 8), 16) >>> 0;
      const lo = parseInt(String(s.h).slice(8, 16), 16) >>> 0;
      for (let k = 0; k < seen; k++) if (popcount(his[k] ^ hi) + popcount(los[k] ^ lo) <= 4) return true;
      return false;
    });
    for (const s of samples) {
      his[seen] = parseInt(String(s.h).slice(0, 8), 16) >>> 0;
      los[seen] = parseInt(String(s.h).slice(8, 16), 16) >>> 0;
      seen++;
    }
    return marks;
  });
}

module.exports = { loadLogic, measures, sample, clip, rng, randomHash, flipBits, directDuplicates, SOURCE_DIR };
