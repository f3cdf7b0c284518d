/* global module */
// Footage logger: scoring, flags, duplicates, motion and scene labels, segment choice and the two
// timeline writers (FCP7 XML and FCPXML). The logic needs no page, so node's tests and benchmarks
// load this file as a module; the screen starts only where its view exists. The scene-label table
// is the page global DC_SCENES (dc_scenes.js), read from the window when used.
(function () {
  'use strict';

  // ---- Settings, clip list and segment choice ----

  const FLAGS = [
    { bit: 1, id: 'clipping', name: 'Estouro (altas luzes)', hint: 'mais de 2% da imagem com algum canal no máximo' },
    { bit: 64, id: 'duplicate', name: 'Duplicado', hint: 'quadro quase igual a outro clipe da lista' },
    { bit: 2, id: 'solid', name: 'Cor sólida', hint: 'tela lisa (tampa da lente, preto, cartela)' },
    { bit: 8, id: 'motionblur', name: 'Borrão de movimento', hint: 'pouca nitidez com a câmera andando rápido' },
    { bit: 16, id: 'shaky', name: 'Tremido', hint: 'câmera mexendo com trancos' },
    { bit: 4, id: 'lowlight', name: 'Pouca luz', hint: 'imagem escura e sem altas luzes' },
    { bit: 32, id: 'hardcut', name: 'Corte de cena', hint: 'a imagem muda de uma vez: os trechos nunca atravessam um corte', info: true },
  ];
  const SOLID = 2;
  const DUP = 64;

  const PRESETS = {
    equilibrado: {
      name: 'Equilibrado', w: [0.34, 0.33, 0.33], cam: 'steady', thr: 70, minlen: 2, max: 3,
      ex: ['solid', 'motionblur', 'shaky'],
      hint: 'Material em geral: nítido, bem exposto e com câmera estável (parada ou movimento suave).',
    },
    entrevista: {
      name: 'Entrevista', w: [0.45, 0.35, 0.2], cam: 'still', thr: 70, minlen: 4, max: 2,
      ex: ['solid', 'motionblur', 'shaky', 'clipping'],
      hint: 'Pessoa falando para a câmera: foco e exposição pesam mais e a câmera parada é a melhor.',
    },
    social: {
      name: 'Redes sociais', w: [0.35, 0.25, 0.4], cam: 'moving', thr: 65, minlen: 1.5, max: 4,
      ex: ['solid', 'motionblur', 'shaky'],
      hint: 'Trechos curtos e com movimento: câmera andando conta a favor, tremido continua fora.',
    },
    limpeza: {
      name: 'Limpeza', w: [0.34, 0.33, 0.33], cam: 'steady', thr: 35, minlen: 1, max: 20,
      ex: ['solid', 'motionblur', 'shaky', 'duplicate'],
      hint: 'Só tira o lixo (tampa da lente, borrão, tremido) e deixa quase todo o resto.',
    },
  };
  for (const p of Object.values(PRESETS)) {
    Object.freeze(p.w);
    Object.freeze(p.ex);
    Object.freeze(p);
  }
  Object.freeze(PRESETS);
  for (const f of FLAGS) Object.freeze(f);
  Object.freeze(FLAGS);

  // The screen's state as far as scoring and export read it. `stabOut`, while a stabilized export
  // is being written, maps each segment to the file made for it ({path, from, to}).
  const st = {
    clips: [],
    segs: [],
    preset: 'equilibrado',
    thr: 70,
    minlen: 2,
    max: 3,
    w: [0.34, 0.33, 0.33],
    cam: 'steady',
    ex: new Set(),
    splitMove: true,
    layout: 'tracks',
    stabOut: null,
  };

  function usePreset(key) {
    const p = PRESETS[key];
    st.preset = key;
    st.thr = p.thr;
    st.minlen = p.minlen;
    st.max = p.max;
    st.w = p.w.slice();
    st.cam = p.cam;
    st.ex = new Set(p.ex);
  }
  usePreset('equilibrado');

  // Stored settings ("dc.settings") replace the defaults only when their preset is known; a value
  // that cannot be read leaves the defaults in place.
  function readSettings(storage) {
    let saved = null;
    try {
      saved = JSON.parse(storage.getItem('dc.settings'));
    } catch (err) {
      return false;
    }
    if (!saved || typeof saved !== 'object') return false;
    if (!(Object.prototype.hasOwnProperty.call(PRESETS, saved.preset) || saved.preset === 'custom')) return false;
    st.preset = saved.preset;
    for (const key of ['thr', 'minlen', 'max']) if (Number.isFinite(saved[key])) st[key] = saved[key];
    if (Array.isArray(saved.w) && saved.w.length === 3 && saved.w.every(Number.isFinite)) st.w = saved.w.slice();
    if (typeof saved.cam === 'string') st.cam = saved.cam;
    if (typeof saved.splitMove === 'boolean') st.splitMove = saved.splitMove;
    if (saved.layout === 'tracks' || saved.layout === 'cuts') st.layout = saved.layout;
    st.ex = new Set(Array.isArray(saved.ex) ? saved.ex : []);
    return true;
  }

  // ---- Rates, timecode, durations ----

  // Halves always go up, also below zero (Math.round's rule, written out so the intent shows).
  function round(x) {
    return Math.floor(x + 0.5);
  }

  function pad2(n) {
    return String(n).padStart(2, '0');
  }

  function rateOf(num, den, vfr) {
    return { num, den, tb: round(num / den), ntsc: den === 1001, fps: num / den, vfr };
  }

  function rate(a) {
    let num = Number(a.fpsNum);
    let den = Number(a.fpsDen);
    const own = num > 0 && den > 0;
    if (!own || num / den < 1 || num / den > 240) {
      const fps = Number(a.fps);
      const r = round(fps);
      if (Math.abs(fps - (r * 1000) / 1001) < 0.01 && Math.abs(fps - r) > 0.005) {
        num = r * 1000;
        den = 1001;
      } else {
        num = r;
        den = 1;
      }
    }
    if (!((den === 1 && Number.isInteger(num)) || den === 1001)) {
      const f = num / den;
      const r = round(f);
      if (Math.abs(f - (r * 1000) / 1001) < 0.02 && Math.abs(f - r) > 0.01) {
        num = r * 1000;
        den = 1001;
      } else {
        num = r;
        den = 1;
      }
    }
    return rateOf(num, den, own && Number(a.fpsDen) !== 1 && Number(a.fpsDen) !== 1001);
  }

  function dropStep(r) {
    if (!r.ntsc) return 0;
    if (r.tb === 30) return 2;
    if (r.tb === 60) return 4;
    return 0;
  }

  const TC = /^(\d+):(\d+):(\d+)[:;.](\d+)$/;

  // A text that is not a timecode reads as frame 0.
  function tcToFrames(tc, r) {
    const text = String(tc ?? '');
    const m = TC.exec(text);
    if (!m) return 0;
    const [h, mi, s, f] = m.slice(1).map(Number);
    let n = ((h * 60 + mi) * 60 + s) * r.tb + f;
    const d = dropStep(r);
    if (d && text.includes(';')) {
      const minutes = h * 60 + mi;
      n -= d * (minutes - Math.floor(minutes / 10));
    }
    return n;
  }

  function framesToTc(n, r, drop) {
    const d = drop ? dropStep(r) : 0;
    if (d) {
      const per10 = r.tb * 600 - 9 * d;
      const per1 = r.tb * 60 - d;
      const tens = Math.floor(n / per10);
      const rem = n - tens * per10;
      n += 9 * d * tens + (rem > d ? d * Math.floor((rem - d) / per1) : 0);
    }
    const tb = r.tb;
    const frames = n % tb;
    const secs = Math.floor(n / tb) % 60;
    const mins = Math.floor(n / (60 * tb)) % 60;
    const hours = Math.floor(n / (3600 * tb)) % 24;
    return `${pad2(hours)}:${pad2(mins)}:${pad2(secs)}${drop ? ';' : ':'}${pad2(frames)}`;
  }

  function isDrop(a) {
    return String(a.timecode || '').includes(';');
  }

  function dur(seconds) {
    const total = round(seconds);
    return `${pad2(Math.floor(total / 60))}:${pad2(total % 60)}`;
  }

  // ---- Scores and flags ----

  const M = { sharp: 0, detail: 1, fstab: 2, flex: 3, flicker: 4, luma: 5, camera: 6, subject: 7, stab: 8 };

  // A measure the analyzer left out counts as 0, so a damaged record scores low instead of NaN.
  function measure(m, k) {
    return Number(m && m[k]) || 0;
  }

  function camPref(m) {
    const c = measure(m, M.camera);
    if (st.cam === 'still') return 100 - c;
    if (st.cam === 'moving') return Math.min(100, 1.6 * c);
    return 100 - Math.max(0, c - 60) * 2.5;
  }

  function focusOf(m) {
    return (0.6 * measure(m, M.sharp) + 0.15 * measure(m, M.detail) + 0.25 * measure(m, M.fstab)) / 100;
  }

  function exposureOf(m) {
    const lumaFit = 100 - Math.min(100, Math.max(0, Math.abs(measure(m, M.luma) - 45) - 20) * 2.5);
    return (0.5 * measure(m, M.flex) + 0.3 * measure(m, M.flicker) + 0.2 * lumaFit) / 100;
  }

  function motionOf(m) {
    return (0.7 * measure(m, M.stab) + 0.3 * camPref(m)) / 100;
  }

  function parts(m) {
    return { focus: focusOf(m), exposure: exposureOf(m), motion: motionOf(m) };
  }

  // Runs for every sample on every change of a setting: no object per sample.
  function score(m) {
    const w = st.w;
    const sum = w[0] + w[1] + w[2];
    return (w[0] * focusOf(m) + w[1] * exposureOf(m) + w[2] * motionOf(m)) / (sum === 0 ? 1 : sum);
  }

  function exMask() {
    let mask = 0;
    for (const f of FLAGS) if (!f.info && st.ex.has(f.id)) mask |= f.bit;
    return mask;
  }

  function flagsOf(s) {
    return (s.fl | 0) | (s.dup ? DUP : 0);
  }

  // ---- Duplicates ----

  function popcount(x) {
    x -= (x >>> 1) & 0x55555555;
    x = (x & 0x33333333) + ((x >>> 2) & 0x33333333);
    return (((x + (x >>> 4)) & 0x0f0f0f0f) * 0x01010101) >>> 24;
  }

  // The two 32-bit halves of a 16-digit hash; digits that do not read count as 0 bits.
  function hashHi(h) {
    return parseInt(String(h ?? '').slice(0, 8), 16) >>> 0;
  }

  function hashLo(h) {
    return parseInt(String(h ?? '').slice(8, 16), 16) >>> 0;
  }

  // Two hashes within 4 differing bits agree exactly on at least one of five blocks (13, 13, 13,
  // 13 and 12 bits), so each block's value indexes the seen hashes and only those sharing a block
  // are compared in full. This marks exactly what comparing against every seen hash marks. Each
  // block keeps its buckets as chains through typed arrays: the first id per value, then the next.
  function blockOf(b, hi, lo) {
    switch (b) {
      case 0: return hi >>> 19;
      case 1: return (hi >>> 6) & 0x1fff;
      case 2: return ((hi & 0x3f) << 7) | (lo >>> 25);
      case 3: return (lo >>> 12) & 0x1fff;
      default: return lo & 0xfff;
    }
  }

  class HashIndex {
    constructor(capacity) {
      this.size = 0;
      this.hi = new Uint32Array(capacity);
      this.lo = new Uint32Array(capacity);
      this.first = Array.from({ length: 5 }, () => new Int32Array(8192).fill(-1));
      this.next = Array.from({ length: 5 }, () => new Int32Array(capacity));
    }

    add(hi, lo) {
      const id = this.size++;
      this.hi[id] = hi;
      this.lo[id] = lo;
      for (let b = 0; b < 5; b++) {
        const v = blockOf(b, hi, lo);
        this.next[b][id] = this.first[b][v];
        this.first[b][v] = id;
      }
    }

    near(hi, lo) {
      for (let b = 0; b < 5; b++) {
        const next = this.next[b];
        for (let id = this.first[b][blockOf(b, hi, lo)]; id >= 0; id = next[id])
          if (popcount(this.hi[id] ^ hi) + popcount(this.lo[id] ^ lo) <= 4) return true;
      }
      return false;
    }
  }

  function markDuplicates() {
    let total = 0;
    for (const clip of st.clips) if (clip.a) total += (clip.a.samples || []).length;
    const seen = new HashIndex(total);
    for (const clip of st.clips) {
      if (!clip.a) continue;
      const samples = clip.a.samples || [];
      const from = seen.size;
      const his = new Uint32Array(samples.length);
      const los = new Uint32Array(samples.length);
      samples.forEach((s, i) => {
        his[i] = hashHi(s.h);
        los[i] = hashLo(s.h);
        s.dup = (s.fl & SOLID) === 0 && from > 0 && seen.near(his[i], los[i]);
      });
      for (let i = 0; i < samples.length; i++) seen.add(his[i], los[i]);
    }
  }

  // ---- Movement labels ----

  const MOVE_TXT = {
    panL: 'PAN P/ ESQUERDA', panR: 'PAN P/ DIREITA', tiltU: 'TILT P/ CIMA', tiltD: 'TILT P/ BAIXO',
    zoomIn: 'ZOOM IN', zoomOut: 'ZOOM OUT', rotL: 'GIRO', rotR: 'GIRO', hand: 'CÂMERA NA MÃO',
  };

  function minRunOf(a) {
    return Math.max(2, Math.ceil((0.5 * rate(a).fps) / (a.every || 6)));
  }

  const NO_MOVE = [0, 0, 0, 0];

  function rawMove(samples, i, fps) {
    const sc = samples[i].sc;
    let x = 0;
    let y = 0;
    let z = 0;
    let r = 0;
    let count = 0;
    for (let j = Math.max(0, i - 2); j <= Math.min(samples.length - 1, i + 2); j++) {
      if (samples[j].sc !== sc) continue;
      const mv = samples[j].mv || NO_MOVE;
      x += Number(mv[0]) || 0;
      y += Number(mv[1]) || 0;
      z += Number(mv[2]) || 0;
      r += Number(mv[3]) || 0;
      count++;
    }
    const vx = (x / count) * fps;
    const vy = (y / count) * fps;
    const vz = (z / count) * fps;
    const vr = (r / count) * fps;
    const ax = Math.abs(vx) / 0.03;
    const ay = Math.abs(vy) / 0.03;
    const az = Math.abs(vz) / 0.025;
    const ar = Math.abs(vr) / 0.02;
    const top = Math.max(ax, ay, az, ar);
    if (top < 1) return 'static';
    if (measure(samples[i].m, M.stab) < 40 && samples[i].mc === 'handheld') return 'hand';
    if (ax === top) return vx > 0 ? 'panL' : 'panR';
    if (ay === top) return vy > 0 ? 'tiltU' : 'tiltD';
    if (az === top) return vz > 0 ? 'zoomIn' : 'zoomOut';
    return vr > 0 ? 'rotR' : 'rotL';
  }

  // Short runs take the label of their longer neighbour inside the same scene (the earlier one on
  // equal lengths), three passes over the list; a label never crosses a change of scene.
  function steadyLabels(labels, scenes, minRun) {
    const n = labels.length;
    const same = (x, y) => labels[x] === labels[y] && scenes[x] === scenes[y];
    for (let pass = 0; pass < 3; pass++) {
      let i = 0;
      while (i < n) {
        let j = i + 1;
        while (j < n && same(j, i)) j++;
        if (j - i < minRun) {
          let before = 0;
          let after = 0;
          if (i > 0 && scenes[i - 1] === scenes[i]) {
            let k = i - 1;
            while (k > 0 && same(k - 1, i - 1)) k--;
            before = i - k;
          }
          if (j < n && scenes[j] === scenes[i]) {
            let k = j + 1;
            while (k < n && same(k, j)) k++;
            after = k - j;
          }
          let take = null;
          if (before && before >= after) take = labels[i - 1];
          else if (after) take = labels[j];
          if (take !== null) for (let k = i; k < j; k++) labels[k] = take;
        }
        i = j;
      }
    }
    return labels;
  }

  function moveLabels(clip) {
    const a = clip.a;
    const samples = a.samples || [];
    const fps = rate(a).fps;
    const labels = samples.map((_, i) => rawMove(samples, i, fps));
    return steadyLabels(labels, samples.map((s) => s.sc), minRunOf(a));
  }

  // Movement depends on the analysis alone, not on any setting: worked out once per record, so a
  // slider only rescores.
  const moveCache = new WeakMap();

  function movesOf(clip) {
    let labels = moveCache.get(clip.a);
    if (!labels) {
      labels = moveLabels(clip);
      moveCache.set(clip.a, labels);
    }
    return labels;
  }

  // ---- Scene labels ----

  function b64Vec(text) {
    const bin = atob(String(text));
    const v = new Float64Array(bin.length);
    let len = 0;
    for (let k = 0; k < bin.length; k++) {
      const byte = bin.charCodeAt(k);
      v[k] = byte > 127 ? byte - 256 : byte;
      len += v[k] * v[k];
    }
    len = Math.sqrt(len) || 1;
    for (let k = 0; k < v.length; k++) v[k] /= len;
    return v;
  }

  // A group is an object from label to vector, in the table's order.
  function best(group, v) {
    let top = null;
    let topDot = -Infinity;
    for (const [label, vec] of Object.entries(group)) {
      let dot = 0;
      const n = Math.min(vec.length, v.length);
      for (let k = 0; k < n; k++) dot += vec[k] * v[k];
      if (dot > topDot) {
        top = label;
        topDot = dot;
      }
    }
    return top;
  }

  // Labels are worked out once per analysis record and table.
  const sceneCache = new WeakMap();

  function sceneLabels(clip) {
    const table = globalThis.DC_SCENES;
    const a = clip && clip.a;
    if (!table || !a) return null;
    const kept = sceneCache.get(a);
    if (kept && kept.table === table) return kept.labels;
    const labels = computeSceneLabels(a, table);
    sceneCache.set(a, { table, labels });
    return labels;
  }

  function computeSceneLabels(a, table) {
    const e = a.scene && a.scene.e;
    const samples = a.samples || [];
    if (!Array.isArray(e) || !e.length) return null;
    const got = [];
    for (let i = 0; i < samples.length && i < e.length; i++) if (e[i]) got.push({ i, v: b64Vec(e[i]) });
    if (!got.length) return null;
    const sc = (k) => samples[got[k].i].sc;
    const lab = got.map((entry, k) => {
      const sum = Float64Array.from(entry.v);
      for (const other of [k - 1, k + 1]) {
        if (other < 0 || other >= got.length || sc(other) !== sc(k)) continue;
        const ov = got[other].v;
        for (let c = 0; c < sum.length && c < ov.length; c++) sum[c] += ov[c];
      }
      return { content: best(table.content, sum), framing: best(table.framing, sum) };
    });
    const out = new Array(samples.length);
    let at = 0;
    for (let i = 0; i < samples.length; i++) {
      // Nearest entry by index, the later one on a tie.
      while (at + 1 < got.length && Math.abs(got[at + 1].i - i) <= Math.abs(got[at].i - i)) at++;
      let pick = at;
      if (samples[got[at].i].sc !== samples[i].sc) {
        let bestK = -1;
        for (let k = 0; k < got.length; k++) {
          if (samples[got[k].i].sc !== samples[i].sc) continue;
          if (bestK < 0 || Math.abs(got[k].i - i) < Math.abs(got[bestK].i - i)) bestK = k;
        }
        if (bestK >= 0) pick = bestK;
      }
      out[i] = lab[pick];
    }
    return out;
  }

  function sceneText(label, move) {
    const words = [];
    if (label) words.push(label.content, label.framing);
    if (MOVE_TXT[move]) words.push(MOVE_TXT[move]);
    return words.length ? words.join(' · ') : 'TAKE';
  }

  function joinEqual(runs) {
    for (let k = runs.length - 1; k > 0; k--) {
      if (runs[k].text !== runs[k - 1].text) continue;
      runs[k - 1].outF = Math.max(runs[k - 1].outF, runs[k].outF);
      runs.splice(k, 1);
    }
  }

  function sceneRuns(clip) {
    const a = clip.a;
    const samples = a.samples || [];
    if (!samples.length) return [{ inF: 0, outF: a.frames, text: 'TAKE' }];
    const labels = sceneLabels(clip);
    const runs = [];
    let label;
    let move;
    let text;
    samples.forEach((s, i) => {
      const nextLabel = labels ? labels[i] : null;
      const nextMove = s.move || 'static';
      if (i && nextLabel === label && nextMove === move) return;
      label = nextLabel;
      move = nextMove;
      text = sceneText(label, move);
      const last = runs[runs.length - 1];
      if (last && last.text === text) return;
      if (last) last.outF = s.f;
      runs.push({ inF: runs.length ? s.f : 0, outF: a.frames, text });
    });
    const minF = 1.5 * rate(a).fps;
    let k = 0;
    while (runs.length > 1 && k < runs.length) {
      const run = runs[k];
      if (run.outF - run.inF >= minF) {
        k++;
        continue;
      }
      const prev = runs[k - 1];
      const next = runs[k + 1];
      let into = prev;
      if (!prev) into = next;
      else if (next && prev.outF - prev.inF < next.outF - next.inF) into = next;
      into.inF = Math.min(into.inF, run.inF);
      into.outF = Math.max(into.outF, run.outF);
      runs.splice(k, 1);
      k = Math.max(0, k - 1);
      joinEqual(runs);
    }
    return runs;
  }

  function segText(seg) {
    const clip = st.clips[seg.ci];
    const labels = sceneLabels(clip);
    if (!labels) return sceneText(null, seg.move);
    const counts = new Map();
    let top = null;
    let topCount = 0;
    for (let i = seg.first; i <= seg.last; i++) {
      const key = labels[i].content + '\n' + labels[i].framing;
      const c = (counts.get(key) || 0) + 1;
      counts.set(key, c);
      if (c > topCount) {
        topCount = c;
        top = labels[i];
      }
    }
    return sceneText(top, seg.move);
  }

  const CAM_NAMES = [
    [[/FX30/i], 'FX30'],
    [[/FX3(?!\d)/i], 'FX3'],
    [[/FX6/i], 'FX6'],
    [[/FX9/i], 'FX9'],
    [[/A6700/i], 'A6700'],
    [[/A6400/i], 'A6400'],
    [[/A6600/i], 'A6600'],
    [[/A7S\s*III/i, /A7SIII/i, /A7S3/i], 'A7S III'],
    [[/A7\s*IV/i, /A7IV/i, /A7M4/i], 'A7 IV'],
    [[/A7\s*III/i, /A7III/i, /A7M3/i], 'A7 III'],
    [[/ZV-?E1(?!\d)/i], 'ZV-E1'],
    [[/BMPCC/i, /BLACKMAGIC/i, /POCKET\s*\dK/i, /URSA/i], 'BLACKMAGIC'],
    [[/GOPR/i, /GOPRO/i, /^G[HX]\d{6}/i], 'GOPRO'],
    [[/^DJI/i, /OSMO/i, /MAVIC/i], 'DJI'],
    [[/IPHONE/i], 'IPHONE'],
    [[/R5C/i, /EOS\s*R5/i], 'CANON R5'],
    [[/GH6/i], 'GH6'],
    [[/GH5/i], 'GH5'],
  ];

  function baseName(path) {
    const text = String(path ?? '');
    return text.slice(Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\')) + 1);
  }

  function clipName(clip) {
    return clip.name ?? baseName(clip.path);
  }

  function cameraName(clip) {
    const name = clipName(clip);
    for (const [patterns, camera] of CAM_NAMES) if (patterns.some((re) => re.test(name))) return camera;
    const own = clip.a && clip.a.camera;
    return own ? String(own).toUpperCase() : 'CÂMERA';
  }

  // ---- Segment choice ----

  function computeSegments() {
    const mask = exMask();
    const thr = st.thr / 100;
    const all = [];
    st.clips.forEach((clip, ci) => {
      clip.segs = [];
      if (!clip.a) {
        clip.mean = null;
        return;
      }
      const a = clip.a;
      const samples = a.samples || [];
      let sum = 0;
      let ok = 0;
      for (const s of samples) {
        s.score = score(s.m);
        s.ok = (flagsOf(s) & mask) === 0;
        if (s.ok) {
          sum += s.score;
          ok++;
        }
      }
      clip.mean = ok ? sum / ok : 0;
      const moves = movesOf(clip);
      samples.forEach((s, i) => { s.move = moves[i]; });
      const minF = round(st.minlen * rate(a).fps);
      const good = (s) => s.ok && s.score >= thr;
      const found = [];
      let i = 0;
      while (i < samples.length) {
        const s = samples[i];
        if (!good(s)) {
          i++;
          continue;
        }
        let j = i + 1;
        let total = s.score;
        while (j < samples.length && good(samples[j]) && samples[j].sc === s.sc && (!st.splitMove || samples[j].move === s.move)) {
          total += samples[j].score;
          j++;
        }
        const outF = j < samples.length ? samples[j].f : a.frames;
        if (outF - s.f >= minF) found.push({ ci, inF: s.f, outF, score: total / (j - i), first: i, last: j - 1, move: s.move });
        i = j;
      }
      found.sort((x, y) => y.score - x.score || x.inF - y.inF);
      clip.segs = (st.max >= 20 ? found : found.slice(0, st.max)).sort((x, y) => x.inF - y.inF);
      all.push(...clip.segs);
    });
    st.segs = all;
    return all;
  }

  // ---- Timeline model ----

  const TRACK = { whole: 1, good: 2, best: 3, scene: 4, camera: 5 };
  const BEST = 0.8;

  // Characters an XML file cannot hold (control characters, unpaired surrogates, U+FFFE/U+FFFF)
  // become U+FFFD, so an odd file name still gives a file the editors can read. A URL keeps its
  // control characters percent-encoded; only unpaired surrogates, which no encoding can carry, go.
  const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;
  const NOT_XML = /[\x00-\x08\x0B\x0C\x0E-\x1F\uFFFE\uFFFF]/g;
  const XML_SPECIAL = /[&<>"]/;
  const XML_ENTITY = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

  function xml(value) {
    const text = String(value).replace(LONE_SURROGATE, '\uFFFD').replace(NOT_XML, '\uFFFD');
    return XML_SPECIAL.test(text) ? text.replace(/[&<>"]/g, (c) => XML_ENTITY[c]) : text;
  }

  function fileUrl(path, localhost) {
    let p = String(path).replace(LONE_SURROGATE, '\uFFFD').replace(/\\/g, '/');
    if (!p.startsWith('/')) p = '/' + p;
    const encoded = p.split('/').map((part) => encodeURIComponent(part).replace(/%3A/gi, ':')).join('/');
    return (localhost ? 'file://localhost' : 'file://') + encoded;
  }

  function usedClips() {
    if (st.layout !== 'cuts') return st.clips.filter((c) => c.a);
    const used = [];
    for (const seg of st.segs) {
      const clip = st.clips[seg.ci];
      if (!used.includes(clip)) used.push(clip);
    }
    return used;
  }

  function seqRate() {
    const totals = new Map();
    for (const clip of usedClips()) {
      const r = rate(clip.a);
      const key = `${r.num}/${r.den}`;
      const t = totals.get(key) || { r, secs: 0 };
      t.secs += clip.a.frames / r.fps;
      totals.set(key, t);
    }
    let top = null;
    for (const t of totals.values()) if (!top || t.secs > top.secs) top = t;
    return top ? rate({ fpsNum: top.r.num, fpsDen: top.r.den }) : rate({ fpsNum: 24, fpsDen: 1 });
  }

  function seqSize() {
    const counts = new Map();
    for (const clip of usedClips()) {
      const key = `${clip.a.width}x${clip.a.height}`;
      const c = counts.get(key) || { W: clip.a.width, H: clip.a.height, n: 0 };
      c.n++;
      counts.set(key, c);
    }
    let top = null;
    for (const c of counts.values()) if (!top || c.n > top.n) top = c;
    return top ? { W: top.W, H: top.H } : { W: 1920, H: 1080 };
  }

  function markerName(seg) {
    return `Nota ${round(seg.score * 100)}% · ${segText(seg)}`;
  }

  function markerNote(seg) {
    const samples = st.clips[seg.ci].a.samples;
    const sum = { focus: 0, exposure: 0, motion: 0 };
    for (let i = seg.first; i <= seg.last; i++) {
      const p = parts(samples[i].m);
      sum.focus += p.focus;
      sum.exposure += p.exposure;
      sum.motion += p.motion;
    }
    const n = seg.last - seg.first + 1;
    const avg = (x) => (x / n).toFixed(2);
    return `Decupador · foco ${avg(sum.focus)} · exposição ${avg(sum.exposure)} · movimento ${avg(sum.motion)}`;
  }

  function cutSource(seg) {
    const clip = st.clips[seg.ci];
    const made = st.stabOut && st.stabOut.get(seg);
    if (!made) return { src: { path: clip.path, name: clipName(clip), a: clip.a }, inF: seg.inF, outF: seg.outF };
    const r = rate(clip.a);
    const start = tcToFrames(clip.a.timecode || '00:00:00:00', r);
    const a = { ...clip.a, frames: made.to - made.from, timecode: framesToTc(start + made.from, r, isDrop(clip.a)) };
    return { src: { path: made.path, name: baseName(made.path), a }, inF: seg.inF - made.from, outF: seg.outF - made.from };
  }

  // floor(x / y) of non-negative safe integers, exact where float division can land on the wrong side.
  function floorDiv(x, y) {
    let q = Math.floor(x / y);
    if (q * y > x) q--;
    else if ((q + 1) * y <= x) q++;
    return q;
  }

  // round(f · to.fps / from.fps) on the exact fractions, halves up.
  function scaleFrames(f, from, to) {
    const n = f * to.num * from.den;
    const d = to.den * from.num;
    return floorDiv(2 * n + d, 2 * d);
  }

  function layout(gapSeconds) {
    const sr = seqRate();
    const { W, H } = seqSize();
    const gap = scaleFrames(Number(gapSeconds) || 0, rateOf(1, 1, false), sr);
    const items = [];
    let titles = [];
    const marks = [];
    let pos = 0;
    if (st.layout === 'cuts') {
      st.segs.forEach((seg, k) => {
        const cut = cutSource(seg);
        const len = Math.max(1, scaleFrames(seg.outF - seg.inF, rate(cut.src.a), sr));
        if (k > 0 && gap) pos += gap;
        items.push({ trk: TRACK.whole, src: cut.src, inF: cut.inF, outF: cut.outF, pos, len, audio: cut.src.a.audio !== 0, seg });
        marks.push({ pos, seg });
        pos += len;
      });
    } else {
      usedClips().forEach((clip, k) => {
        const a = clip.a;
        const r = rate(a);
        if (k > 0 && gap) pos += gap;
        const len = Math.max(1, scaleFrames(a.frames, r, sr));
        items.push({ trk: TRACK.whole, src: { path: clip.path, name: clipName(clip), a }, inF: 0, outF: a.frames, pos, len, audio: a.audio !== 0, seg: null });
        titles.push({ trk: TRACK.camera, text: cameraName(clip), pos, len });
        for (const run of sceneRuns(clip))
          titles.push({ trk: TRACK.scene, text: run.text, pos: pos + scaleFrames(run.inF, r, sr), len: Math.max(1, scaleFrames(run.outF - run.inF, r, sr)) });
        for (const seg of clip.segs || []) {
          const cut = cutSource(seg);
          const at = pos + scaleFrames(seg.inF, r, sr);
          const trk = seg.score >= BEST ? TRACK.best : TRACK.good;
          items.push({ trk, src: cut.src, inF: cut.inF, outF: cut.outF, pos: at, len: Math.max(1, scaleFrames(seg.outF - seg.inF, r, sr)), audio: false, seg });
          marks.push({ pos: at, seg });
        }
        pos += len;
      });
      titles = titles.map((t, i) => ({ t, i })).sort((x, y) => x.t.trk - y.t.trk || x.t.pos - y.t.pos || x.i - y.i).map((x) => x.t);
      const joined = [];
      for (const t of titles) {
        const last = joined[joined.length - 1];
        if (last && last.trk === t.trk && last.text === t.text && t.pos <= last.pos + last.len + gap) last.len = Math.max(last.len, t.pos + t.len - last.pos);
        else joined.push({ ...t });
      }
      titles = joined;
    }
    return { sr, W, H, total: pos, items, titles, marks, tracks: st.layout === 'cuts' ? 1 : 5 };
  }

  // ---- FCP7 XML ----

  function tag(name, body) {
    return `<${name}>${body}</${name}>`;
  }

  function fcp7Rate(r) {
    return tag('rate', tag('timebase', r.tb) + tag('ntsc', r.ntsc ? 'TRUE' : 'FALSE'));
  }

  function channels(a) {
    return a.audio === undefined || a.audio === null ? 2 : Math.min(2, Math.max(1, Number(a.audio) || 0));
  }

  function buildFcp7(name, markers, gapSeconds) {
    const L = layout(gapSeconds);
    const sr = L.sr;
    const fileIds = new Map();

    function file(src) {
      const known = fileIds.get(src.path);
      if (known) return `<file id="${known}"/>`;
      const id = `file-${fileIds.size + 1}`;
      fileIds.set(src.path, id);
      const a = src.a;
      const r = rate(a);
      const tc = a.timecode || '00:00:00:00';
      const video = tag('video', tag('samplecharacteristics', fcp7Rate(r) + tag('width', a.width) + tag('height', a.height) +
        tag('anamorphic', 'FALSE') + tag('pixelaspectratio', 'square')));
      const audio = a.audio === 0 ? '' : tag('audio', tag('samplecharacteristics', tag('depth', 16) + tag('samplerate', a.audioRate || 48000)) +
        tag('channelcount', channels(a)));
      return `<file id="${id}">` + tag('name', xml(src.name)) + tag('pathurl', xml(fileUrl(src.path, true))) + fcp7Rate(r) +
        tag('duration', a.frames) + tag('timecode', fcp7Rate(r) + tag('string', xml(tc)) + tag('frame', tcToFrames(tc, r)) +
        tag('displayformat', tc.includes(';') ? 'DF' : 'NDF')) + tag('media', video + audio) + '</file>';
    }

    // Ids and indexes first: links name the other clip item of their pair.
    const perTrack = new Map();
    let audioCount = 0;
    const refs = L.items.map((item, k) => {
      const clipindex = (perTrack.get(item.trk) || 0) + 1;
      perTrack.set(item.trk, clipindex);
      const audioIndex = item.audio ? ++audioCount : 0;
      return { v: `clipitem-v${k + 1}`, a: `clipitem-a${k + 1}`, clipindex, audioIndex };
    });

    function head(item) {
      return tag('name', xml(item.src.name)) + tag('enabled', 'TRUE') + tag('duration', item.src.a.frames) + fcp7Rate(rate(item.src.a)) +
        tag('start', item.pos) + tag('end', item.pos + item.len) + tag('in', item.inF) + tag('out', item.outF) + file(item.src);
    }

    function links(item, ref) {
      if (!item.audio) return '';
      const link = (id, kind, trk, index) => tag('link', tag('linkclipref', id) + tag('mediatype', kind) + tag('trackindex', trk) + tag('clipindex', index));
      return link(ref.v, 'video', item.trk, ref.clipindex) + link(ref.a, 'audio', 1, ref.audioIndex);
    }

    const generator = (t, k) => `<generatoritem id="title-${k + 1}">` + tag('name', xml(t.text)) + tag('enabled', 'TRUE') + tag('duration', t.len) +
      fcp7Rate(sr) + tag('start', t.pos) + tag('end', t.pos + t.len) + tag('in', 0) + tag('out', t.len) +
      tag('effect', tag('name', 'Text') + tag('effectid', 'Text') + tag('effectcategory', 'Text') + tag('effecttype', 'generator') +
        tag('mediatype', 'video') +
        tag('parameter', tag('parameterid', 'str') + tag('name', 'Text') + tag('value', xml(t.text))) +
        tag('parameter', tag('parameterid', 'fontsize') + tag('name', 'Size') + tag('value', 42)) +
        tag('parameter', tag('parameterid', 'fontcolor') + tag('name', 'Font Color') +
          tag('value', tag('alpha', 255) + tag('red', 255) + tag('green', 255) + tag('blue', 255)))) + '</generatoritem>';

    let tracks = '';
    for (let trk = 1; trk <= L.tracks; trk++) {
      const entries = [];
      L.items.forEach((item, k) => {
        if (item.trk === trk) entries.push(`<clipitem id="${refs[k].v}">` + head(item) + links(item, refs[k]) + '</clipitem>');
      });
      L.titles.forEach((t, k) => {
        if (t.trk === trk) entries.push(generator(t, k));
      });
      tracks += '<track>' + (trk === TRACK.scene || trk === TRACK.camera ? tag('enabled', 'FALSE') : '') + '\n' + entries.join('\n') + '\n</track>';
    }

    const audioItems = [];
    L.items.forEach((item, k) => {
      if (!item.audio) return;
      audioItems.push(`<clipitem id="${refs[k].a}">` + head(item) + tag('sourcetrack', tag('mediatype', 'audio') + tag('trackindex', 1)) +
        links(item, refs[k]) + '</clipitem>');
    });

    const marks = markers
      ? L.marks.map((m) => tag('marker', tag('comment', xml(markerNote(m.seg))) + tag('name', xml(markerName(m.seg))) + tag('in', m.pos) + tag('out', -1))).join('')
      : '';
    const format = tag('format', tag('samplecharacteristics', fcp7Rate(sr) + tag('width', L.W) + tag('height', L.H) +
      tag('anamorphic', 'FALSE') + tag('pixelaspectratio', 'square')));
    const sequence = '<sequence id="sequence-1">' + tag('name', xml(name)) + tag('duration', L.total) + fcp7Rate(sr) +
      tag('timecode', fcp7Rate(sr) + tag('string', '01:00:00:00') + tag('frame', sr.tb * 3600) + tag('displayformat', 'NDF')) + marks +
      tag('media', tag('video', format + tracks) + tag('audio', '<track>\n' + audioItems.join('\n') + '\n</track>')) + '</sequence>';
    return '<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE xmeml>\n<xmeml version="5">\n' + sequence + '\n</xmeml>\n';
  }

  // ---- FCPXML ----

  function gcd(x, y) {
    x = x < 0n ? -x : x;
    while (y) [x, y] = [y, x % y];
    return x;
  }

  // Exact seconds n/d; d > 0, lowest terms.
  function time(n, d) {
    n = BigInt(n);
    d = BigInt(d);
    if (d < 0n) {
      n = -n;
      d = -d;
    }
    const g = gcd(n, d) || 1n;
    return { n: n / g, d: d / g };
  }

  function addTime(x, y) {
    return time(x.n * y.d + y.n * x.d, x.d * y.d);
  }

  function framesAt(frames, r) {
    return time(BigInt(frames) * BigInt(r.den), BigInt(r.num));
  }

  function timeText(t) {
    if (t.n === 0n) return '0s';
    return t.d === 1n ? `${t.n}s` : `${t.n}/${t.d}s`;
  }

  function fileStem(name) {
    const dot = name.lastIndexOf('.');
    return dot > 0 ? name.slice(0, dot) : name;
  }

  function attrs(list) {
    return list.map(([key, value]) => ` ${key}="${xml(value)}"`).join('');
  }

  function element(name, list, body) {
    return body ? `<${name}${attrs(list)}>${body}</${name}>` : `<${name}${attrs(list)}/>`;
  }

  function buildFcpxml(name, markers, gapSeconds) {
    const L = layout(gapSeconds);
    const sr = L.sr;
    const resources = [];
    const formats = new Map();
    const assets = new Map();
    let effectId = null;
    let assetCount = 0;
    let titleCount = 0;

    function formatFor(r, width, height) {
      const key = `${r.num}/${r.den}/${width}/${height}`;
      if (!formats.has(key)) {
        const id = `r${formats.size + 1}`;
        formats.set(key, id);
        resources.push(element('format', [['id', id], ['frameDuration', `${r.den}/${r.num}s`], ['width', width], ['height', height]]));
      }
      return formats.get(key);
    }

    function startOf(src) {
      const r = rate(src.a);
      return src.a.timecode ? tcToFrames(src.a.timecode, r) : 0;
    }

    function assetFor(src, withAudio) {
      const key = `${withAudio ? 'av' : 'v'}\n${src.path}`;
      if (assets.has(key)) return assets.get(key);
      const a = src.a;
      const r = rate(a);
      const format = formatFor(r, a.width, a.height);
      const id = `a${++assetCount}`;
      const list = [['id', id], ['name', fileStem(src.name)], ['start', timeText(framesAt(startOf(src), r))],
        ['duration', timeText(framesAt(a.frames, r))], ['hasVideo', '1'], ['format', format]];
      if (withAudio) list.push(['hasAudio', '1'], ['audioSources', '1'], ['audioChannels', channels(a)], ['audioRate', a.audioRate || 48000]);
      else list.push(['hasAudio', '0']);
      resources.push(element('asset', list, element('media-rep', [['kind', 'original-media'], ['src', fileUrl(src.path, false)]])));
      const made = { id, format };
      assets.set(key, made);
      return made;
    }

    const seqFormat = formatFor(sr, L.W, L.H);
    const seqStart = framesAt(sr.tb * 3600, sr);

    // The spine: track-1 items with a named gap wherever the timeline is empty before one.
    const spine = [];
    let end = 0;
    for (const item of L.items) {
      if (item.trk !== TRACK.whole) continue;
      if (item.pos > end) spine.push({ gap: true, pos: end, len: item.pos - end, start: seqStart, kids: [] });
      const r = rate(item.src.a);
      const asset = assetFor(item.src, item.audio);
      spine.push({ item, asset, pos: item.pos, len: item.len, start: framesAt(startOf(item.src) + item.inF, r), kids: [] });
      end = item.pos + item.len;
    }

    const parentOf = (pos) => spine.find((el) => pos >= el.pos && pos < el.pos + el.len) || spine[spine.length - 1];
    const attach = (entry) => {
      const parent = parentOf(entry.pos);
      if (parent) parent.kids.push({ ...entry, offset: addTime(parent.start, framesAt(entry.pos - parent.pos, sr)) });
    };
    for (const item of L.items) if (item.trk !== TRACK.whole) attach({ item, pos: item.pos });
    for (const title of L.titles) attach({ title, pos: title.pos });

    function clipElement(item, asset, offset, lane) {
      const r = rate(item.src.a);
      const start = framesAt(startOf(item.src) + item.inF, r);
      const list = [['ref', asset.id]];
      if (lane) list.push(['lane', lane]);
      list.push(['offset', timeText(offset)], ['name', item.src.name], ['start', timeText(start)],
        ['duration', timeText(framesAt(item.len, sr))], ['format', asset.format], ['tcFormat', isDrop(item.src.a) ? 'DF' : 'NDF']);
      return { list, start, r };
    }

    function marker(start, length, seg) {
      return element('marker', [['start', timeText(start)], ['duration', timeText(length)], ['value', markerName(seg)], ['note', markerNote(seg)]]);
    }

    function kid(entry) {
      if (entry.item) {
        const asset = assetFor(entry.item.src, entry.item.audio);
        const { list } = clipElement(entry.item, asset, entry.offset, entry.item.trk - 1);
        return element('asset-clip', list, '');
      }
      const t = entry.title;
      if (!effectId) {
        effectId = `e${resources.length + 1}`;
        resources.push(element('effect', [['id', effectId], ['name', 'Basic Title'],
          ['uid', '.../Titles.localized/Bumper:Opener.localized/Basic Title.localized/Basic Title.moti']]));
      }
      const style = `ts${++titleCount}`;
      return element('title', [['ref', effectId], ['enabled', '0'], ['lane', t.trk - 1], ['offset', timeText(entry.offset)], ['name', t.text],
        ['start', '3600s'], ['duration', timeText(framesAt(t.len, sr))]],
      element('text', [], element('text-style', [['ref', style]], xml(t.text))) +
        element('text-style-def', [['id', style]], element('text-style', [['font', 'Helvetica'], ['fontSize', '42'], ['fontColor', '1 1 1 1']])));
    }

    const lines = spine.map((el) => {
      const kids = el.kids.map(kid).join('');
      if (el.gap) {
        return element('gap', [['name', 'Respiro'], ['offset', timeText(framesAt(el.pos, sr))], ['start', timeText(el.start)],
          ['duration', timeText(framesAt(el.len, sr))]], kids);
      }
      const { list, start, r } = clipElement(el.item, el.asset, framesAt(el.pos, sr), 0);
      let marks = '';
      if (markers && st.layout === 'cuts' && el.item.seg) marks = marker(start, framesAt(1, r), el.item.seg);
      if (markers && st.layout !== 'cuts') {
        for (const m of L.marks) {
          if (m.pos < el.pos || m.pos >= el.pos + el.len) continue;
          marks += marker(addTime(el.start, framesAt(m.pos - el.pos, sr)), framesAt(1, sr), m.seg);
        }
      }
      // Anchored items come before markers inside a clip, as the format's document type requires.
      return element('asset-clip', list, kids + marks);
    });

    return '<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE fcpxml>\n<fcpxml version="1.10">\n<resources>\n' +
      resources.map((r) => r + '\n').join('') + '</resources>\n' +
      `<library><event name="Decupador"><project name="${xml(name)}"><sequence format="${seqFormat}" duration="${timeText(framesAt(L.total, sr))}"` +
      ` tcStart="${timeText(seqStart)}" tcFormat="NDF"><spine>\n` + lines.join('\n') + '\n</spine></sequence></project></event></library>\n' +
      '</fcpxml>\n';
  }

  // ---- The screen ----

  function start() {
    try {
      readSettings(window.localStorage);
    } catch (err) {
      // Storage that cannot be reached leaves the defaults in place.
    }
  }

  const logic = {
    st, FLAGS, PRESETS, MOVE_TXT, CAM_NAMES, TRACK, BEST,
    usePreset, readSettings,
    rate, tcToFrames, framesToTc, isDrop, dur,
    camPref, parts, score, exMask, flagsOf, markDuplicates,
    moveLabels, minRunOf, steadyLabels, b64Vec, best, sceneLabels, sceneText, sceneRuns, segText, cameraName,
    computeSegments,
    xml, fileUrl, usedClips, seqRate, seqSize, markerName, markerNote, cutSource, layout,
    buildFcp7, buildFcpxml,
  };

  if (typeof module === 'object' && module && module.exports) module.exports = logic;
  else if (document.getElementById('view-decupador')) start();
})();
