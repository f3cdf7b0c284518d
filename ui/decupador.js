/* global module, require */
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

  // The screen's state. `cur` is the current clip (-1 for none) and sample; `playing` is '' when
  // stopped, 'proxy' while the proxy video plays, 'timer' while a timer steps through samples.
  // `stabOut`, while a stabilized export is being written, maps each segment to the file made for
  // it ({path, from, to}).
  const st = {
    state: null,
    clips: [],
    cur: { clip: -1, sample: 0 },
    running: false,
    playing: '',
    playFrame: null,
    viewerReq: 0,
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
    app: 'premiere',
    fmt: 'fcp7',
    hl: null,
    hlFlag: 0,
    hlSeg: -1,
    hover: -1,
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
    for (let i = 0; i < samples.length && i < e.length; i++) {
      if (!e[i]) continue;
      // A vector that is not Base64 text counts as none, as a missing one does.
      try {
        got.push({ i, v: b64Vec(e[i]) });
      } catch (err) {
        continue;
      }
    }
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

  // A whole number of frames (or pixels, or hertz) from a record another program wrote: a finite
  // number in range, rounded, else the fallback. Anything else would be written into the file as
  // it stands ("1920</width><x/>"), or stop the exact arithmetic of FCPXML.
  function count(value, fallback) {
    return typeof value === 'number' && value >= 0 && value <= Number.MAX_SAFE_INTEGER ? round(value) : fallback;
  }

  function positive(value, fallback) {
    const n = count(value, 0);
    return n > 0 ? n : fallback;
  }

  // What the timeline reads of an analysis record, each value usable or the clip's fallback: no
  // length, a 24/1 rate, a 1920×1080 picture, no timecode, 48 kHz, two channels when not a number.
  // The rate is kept as a fraction that `rate` reads back unchanged.
  function exportRecord(a) {
    let r = rate(a);
    if (!(Number.isSafeInteger(r.num) && Number.isSafeInteger(r.den) && r.num > 0 && r.den > 0 && r.tb >= 1)) r = rateOf(24, 1, false);
    const W = positive(a.width, 0);
    const H = positive(a.height, 0);
    const sized = W > 0 && H > 0;
    let timecode = typeof a.timecode === 'string' ? a.timecode : '';
    if (!Number.isSafeInteger(tcToFrames(timecode, r))) timecode = '';
    return {
      frames: count(a.frames, 0),
      fps: r.fps,
      fpsNum: r.num,
      fpsDen: r.den,
      timecode,
      width: sized ? W : 1920,
      height: sized ? H : 1080,
      audio: typeof a.audio === 'number' && Number.isFinite(a.audio) ? a.audio : undefined,
      audioRate: positive(a.audioRate, 48000),
    };
  }

  // A segment's frames in its clip, as the timeline reads them.
  function segSpan(seg, a) {
    const inF = count(seg.inF, 0);
    return { inF, outF: count(seg.outF, Math.max(inF, a.frames)) };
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
      const a = exportRecord(clip.a);
      const r = rate(a);
      const key = `${r.num}/${r.den}`;
      const t = totals.get(key) || { r, secs: 0 };
      t.secs += a.frames / r.fps;
      totals.set(key, t);
    }
    let top = null;
    for (const t of totals.values()) if (!top || t.secs > top.secs) top = t;
    return top ? rate({ fpsNum: top.r.num, fpsDen: top.r.den }) : rate({ fpsNum: 24, fpsDen: 1 });
  }

  function seqSize() {
    const counts = new Map();
    for (const clip of usedClips()) {
      const a = exportRecord(clip.a);
      const key = `${a.width}x${a.height}`;
      const c = counts.get(key) || { W: a.width, H: a.height, n: 0 };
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
    const own = exportRecord(clip.a);
    const { inF, outF } = segSpan(seg, own);
    const made = st.stabOut && st.stabOut.get(seg);
    if (!made) return { src: { path: clip.path, name: clipName(clip), a: own }, inF, outF };
    const r = rate(own);
    const from = count(made.from, 0);
    const start = tcToFrames(own.timecode || '00:00:00:00', r);
    const a = { ...own, frames: Math.max(0, count(made.to, from) - from), timecode: framesToTc(start + from, r, isDrop(own)) };
    return { src: { path: made.path, name: baseName(made.path), a }, inF: inF - from, outF: outF - from };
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
        const len = Math.max(1, scaleFrames(cut.outF - cut.inF, rate(cut.src.a), sr));
        if (k > 0 && gap) pos += gap;
        items.push({ trk: TRACK.whole, src: cut.src, inF: cut.inF, outF: cut.outF, pos, len, audio: cut.src.a.audio !== 0, seg });
        marks.push({ pos, seg });
        pos += len;
      });
    } else {
      usedClips().forEach((clip, k) => {
        const a = exportRecord(clip.a);
        const r = rate(a);
        if (k > 0 && gap) pos += gap;
        const len = Math.max(1, scaleFrames(a.frames, r, sr));
        items.push({ trk: TRACK.whole, src: { path: clip.path, name: clipName(clip), a }, inF: 0, outF: a.frames, pos, len, audio: a.audio !== 0, seg: null });
        titles.push({ trk: TRACK.camera, text: cameraName(clip), pos, len });
        for (const run of sceneRuns(clip)) {
          const span = segSpan(run, a);
          titles.push({ trk: TRACK.scene, text: run.text, pos: pos + scaleFrames(span.inF, r, sr), len: Math.max(1, scaleFrames(span.outF - span.inF, r, sr)) });
        }
        for (const seg of clip.segs || []) {
          const cut = cutSource(seg);
          const span = segSpan(seg, a);
          const at = pos + scaleFrames(span.inF, r, sr);
          const trk = seg.score >= BEST ? TRACK.best : TRACK.good;
          items.push({ trk, src: cut.src, inF: cut.inF, outF: cut.outF, pos: at, len: Math.max(1, scaleFrames(span.outF - span.inF, r, sr)), audio: false, seg });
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
    return a.audio === undefined || a.audio === null ? 2 : Math.min(2, Math.max(1, round(Number(a.audio)) || 0));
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

  // ---- Screen logic that needs no page ----

  function newEntry(path, root) {
    return { path, root: root || null, name: baseName(path), status: 'fila', progress: 0, a: null, poster: null,
      thumbs: null, proxy: null, error: null, segs: [], mean: null };
  }

  // Appends the paths not yet listed; a listed path gains the root when it had none. Gives how
  // many entries were added.
  function addEntries(paths, root) {
    const known = new Map(st.clips.map((clip) => [clip.path, clip]));
    let added = 0;
    for (const path of paths) {
      if (typeof path !== 'string' || !path) continue;
      const listed = known.get(path);
      if (listed) {
        if (!listed.root && root) listed.root = root;
        continue;
      }
      const entry = newEntry(path, root);
      st.clips.push(entry);
      known.set(path, entry);
      added++;
    }
    return added;
  }

  // The list as stored ("dc.clips", or the older "dc.paths" without roots); every entry "fila".
  function storedClips(storage) {
    const clips = readJson(storage, 'clips');
    if (Array.isArray(clips)) {
      return clips.filter((c) => c && typeof c.path === 'string' && c.path)
        .map((c) => newEntry(c.path, typeof c.root === 'string' ? c.root : null));
    }
    const paths = readJson(storage, 'paths');
    if (Array.isArray(paths)) return paths.filter((p) => typeof p === 'string' && p).map((p) => newEntry(p, null));
    return [];
  }

  // A stored value that cannot be read or parsed counts as absent.
  function readJson(storage, name) {
    try {
      return JSON.parse(storage.getItem('dc.' + name));
    } catch (err) {
      return null;
    }
  }

  // A failed write is ignored: the list and settings then last until the window closes.
  function writeJson(storage, name, value) {
    try {
      storage.setItem('dc.' + name, JSON.stringify(value));
    } catch (err) {
      // Nothing to do.
    }
  }

  function settingsRecord() {
    return { preset: st.preset, thr: st.thr, minlen: st.minlen, max: st.max, w: st.w.slice(), cam: st.cam,
      ex: Array.from(st.ex), splitMove: st.splitMove, layout: st.layout };
  }

  // The toolbar's status: text, whole percent done and whether the bar shows.
  function progressOf() {
    const c = st.clips.length;
    let ok = 0;
    let failed = 0;
    let done = 0;
    for (const clip of st.clips) {
      if (clip.status === 'ok') ok++;
      if (clip.status === 'erro') failed++;
      if (clip.status === 'ok' || clip.status === 'erro') done += 1;
      else if (clip.status === 'analisando') done += clip.progress;
    }
    const pct = c ? round((done / c) * 100) : 0;
    let text = '';
    if (c && st.running) text = `analisando ${pct}% · ${ok}/${c}`;
    else if (c) text = `${ok}/${c} analisados` + (failed ? ` · ${failed} com erro` : '');
    return { text, pct, bar: st.running };
  }

  // Weights from a point of the triangle's view box: its barycentric coordinates over the focus,
  // exposure and motion corners, negatives as 0, shares of their sum, two decimals.
  const CORNERS = { focus: [110, 14], motion: [12, 184], exposure: [208, 184] };

  function weightsAt(x, y) {
    const [x1, y1] = CORNERS.focus;
    const [x2, y2] = CORNERS.exposure;
    const [x3, y3] = CORNERS.motion;
    const det = (y2 - y3) * (x1 - x3) + (x3 - x2) * (y1 - y3);
    const r1 = ((y2 - y3) * (x - x3) + (x3 - x2) * (y - y3)) / det;
    const r2 = ((y3 - y1) * (x - x3) + (x1 - x3) * (y - y3)) / det;
    const [l1, l2, l3] = [r1, r2, 1 - r1 - r2].map((v) => Math.max(0, v));
    const sum = l1 + l2 + l3 || 1;
    const two = (v) => round((v / sum) * 100) / 100;
    return [two(l1), two(l2), two(l3)];
  }

  function weightPoint(w) {
    const sum = w[0] + w[1] + w[2] || 1;
    const at = (k) => (w[0] * CORNERS.focus[k] + w[1] * CORNERS.exposure[k] + w[2] * CORNERS.motion[k]) / sum;
    return [at(0), at(1)];
  }

  // ---- Export choices ----

  const APPS = [
    { id: 'premiere', name: 'Premiere Pro', formats: [
      { id: 'fcp7', label: 'FCP7 XML', hint: 'Arquivo > Importar no Premiere Pro (vira uma sequência com os trechos)' }] },
    { id: 'resolve', name: 'DaVinci Resolve', formats: [
      { id: 'fcp7', label: 'FCP7 XML (recomendado)', hint: 'File > Import > Timeline, com "importar clipes para o Media Pool" ligado. Traz os marcadores com a nota.' },
      { id: 'fcpxml', label: 'FCPXML 1.10', hint: 'File > Import > Timeline. O Resolve não lê os marcadores do FCPXML.' }] },
    { id: 'fcp', name: 'Final Cut Pro', formats: [
      { id: 'fcpxml', label: 'FCPXML 1.10', hint: 'Arquivo > Importar > XML no Final Cut Pro 10.6 ou mais novo' }] },
  ];

  function appOf(id) {
    return APPS.find((a) => a.id === id) || APPS[0];
  }

  // Choosing an application keeps the format when it offers it, else takes its first.
  function chooseApp(id) {
    const target = appOf(id);
    st.app = target.id;
    if (!target.formats.some((f) => f.id === st.fmt)) st.fmt = target.formats[0].id;
  }

  function exportFileName(name, fcp7) {
    return name.replace(/[\\/:*?"<>|]+/g, '-') + (fcp7 ? '.xml' : '.fcpxml');
  }

  // The page's number format (app.js), also when node loads this file without a page.
  function decimal(value, digits, trim) {
    const from = typeof window !== 'undefined' && window.app ? window.app : require('./app.js');
    return from.decimal(value, digits, trim);
  }

  function rateText(r) {
    return decimal(r.num / r.den, 3, true);
  }

  function exportSummary() {
    const n = st.segs.length;
    if (st.layout === 'cuts') {
      const k = new Set(st.segs.map((seg) => seg.ci)).size;
      let total = 0;
      for (const seg of st.segs) total += (seg.outF - seg.inF) / rate(st.clips[seg.ci].a).fps;
      return `${n} trechos de ${k} clipes · ${dur(total)} no total. Os arquivos originais continuam onde estão (o XML só aponta para eles).`;
    }
    const b = st.segs.filter((seg) => seg.score >= BEST).length;
    return `${usedClips().length} clipes inteiros na trilha 1 · ${b} trechos 80%+ na 3 · ${n - b} entre ${st.thr}% e 80% na 2 · ` +
      'o que é cada cena na 4 · câmera na 5 (as de texto vêm desligadas para não cobrir a imagem). Os arquivos originais continuam onde estão.';
  }

  function exportWarnings() {
    const used = usedClips();
    const out = [];
    const noTc = used.filter((c) => !c.a.timecode).length;
    if (noTc) out.push(`${noTc} clipe(s) sem timecode no arquivo: entram começando em 00:00:00:00.`);
    const rates = [];
    for (const c of used) {
      const r = rate(c.a);
      const key = `${r.num}/${r.den}`;
      if (!rates.some((x) => x.key === key)) rates.push({ key, text: rateText(r) });
    }
    // Joined by semicolons: the rates themselves carry decimal commas.
    if (rates.length > 1) out.push(`Taxas de quadro misturadas (${rates.map((x) => x.text).join('; ')}): a sequência usa a mais comum.`);
    const vfr = used.filter((c) => rate(c.a).vfr).length;
    if (vfr) out.push(`${vfr} clipe(s) de celular com taxa variável: confira o primeiro corte de cada um no editor.`);
    return out;
  }

  // ---- Stabilized segments ----

  const stab = { on: false, mode: 0, smooth: 1.5, crop: 0.15, ready: false, busy: false, present: false };

  function stabParams() {
    return JSON.stringify({ format: 'hvk-stabilizer-params', version: 1, mode: stab.mode, smooth: stab.smooth, strength: 1,
      rotation: 1, zoom: 1, autoCrop: 1, maxCrop: stab.crop });
  }

  const UNSAFE_NAME = /[\\/:*?"<>|;]+/g;

  function stabOutPath(clip, seg, k) {
    const a = clip.a;
    const r = rate(a);
    const root = clip.root;
    const sep = root.includes('\\') ? '\\' : '/';
    const stem = fileStem(clipName(clip)).replace(UNSAFE_NAME, '-');
    const tc = framesToTc(tcToFrames(a.timecode || '00:00:00:00', r) + seg.inF, r, isDrop(a)).replace(UNSAFE_NAME, '-');
    return `${root}${sep}Stabilizeds${sep}${stem}_${String(k + 1).padStart(2, '0')}_${tc}_stab.mov`;
  }

  // One job per segment of the whole list, in order, with a second of handle on either side.
  function stabJobs() {
    return st.segs.map((seg, k) => {
      const clip = st.clips[seg.ci];
      const handle = round(rate(clip.a).fps);
      const from = Math.max(0, seg.inF - handle);
      const to = Math.min(clip.a.frames, seg.outF + handle);
      return { seg, job: { path: clip.path, from, to, out: stabOutPath(clip, seg, k) }, from, to };
    });
  }

  // The failures of a finished batch, one text per job without a result or with a failed one.
  function batchFailures(list, results) {
    const fails = [];
    list.forEach((_, i) => {
      const r = results[i];
      if (!r) fails.push(`trecho ${i + 1}: cancelado`);
      else if (!r.ok) fails.push(`trecho ${i + 1}: ${r.error}`);
    });
    return fails;
  }

  // Builds with every segment's source pointing at its stabilized file; the mapping never outlives
  // the build.
  function withStabilized(list, results, build) {
    st.stabOut = new Map(list.map((x, i) => [x.seg, { path: results[i].out, from: x.from, to: x.to }]));
    try {
      return build();
    } finally {
      st.stabOut = null;
    }
  }

  // The stretch the stabilization test measures around the current sample: the segment under
  // the cursor (15 s of it at most, from the cursor or its last 15 s), else 8 s around the cursor.
  function testRange() {
    const clip = st.clips[st.cur.clip];
    const s = clip && clip.a && (clip.a.samples || [])[st.cur.sample];
    if (!s) return null;
    const a = clip.a;
    const fps = rate(a).fps;
    const max = round(15 * fps);
    const f = s.f;
    const k = (clip.segs || []).findIndex((seg) => seg.inF <= f && f < seg.outF);
    let from;
    let to;
    if (k >= 0) {
      const seg = clip.segs[k];
      from = seg.outF - seg.inF <= max ? seg.inF : Math.max(seg.inF, Math.min(f, seg.outF - max));
      to = Math.min(seg.outF, from + max);
    } else {
      const half = round((8 * fps) / 2);
      from = Math.min(Math.max(0, f - half), Math.max(0, a.frames - 2 * half));
      to = Math.min(a.frames, from + 2 * half);
    }
    return { clip: st.cur.clip, k, from, to };
  }

  // ---- Viewer logic ----

  function thumbIndex(a, sample) {
    const step = Number(a && a.thumbStep) || 0;
    return step > 0 ? Math.floor(sample / step) * step : -1;
  }

  // The last sample whose frame is at most `frame` (0 when none is).
  function sampleAt(samples, frame) {
    let lo = 0;
    let hi = samples.length - 1;
    let found = 0;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (samples[mid].f <= frame) {
        found = mid;
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    return found;
  }

  const HARDCUT = 32;

  // What the flags lane and the hard-cut lines show for a clip: one block per sample with any flag
  // but the hard cut, coloured by the flag pointed at and the excluded ones, and one line per cut.
  function timelineMarks(clip) {
    const mask = exMask();
    const blocks = [];
    const cuts = [];
    (clip.a.samples || []).forEach((s, i) => {
      const fl = flagsOf(s);
      if (fl & HARDCUT) cuts.push(i);
      const shown = fl & ~HARDCUT;
      if (!shown) return;
      let kind = 'plain';
      if (st.hlFlag && (fl & st.hlFlag)) kind = 'hl';
      else if (shown & mask) kind = 'ex';
      blocks.push({ i, kind });
    });
    return { blocks, cuts };
  }

  // ---- The screen ----

  // Runs once the page has loaded and the view exists. Page globals (invoke, $, toast, app, acct)
  // are looked up when used.
  function startScreen() {
    const doc = document;
    const $ = (id) => doc.getElementById(id);
    const el = (tag, className, text) => window.app.el(tag, className, text);
    const invoke = (cmd, args) => window.invoke(cmd, args);
    const toast = (msg, isErr) => window.toast(msg, isErr);
    const listen = (name, handler) => window.__zrt.listen(name, (event) => handler(event.payload));
    const storage = (() => {
      try {
        return window.localStorage;
      } catch (err) {
        return null;
      }
    })();
    const store = {
      get: (name) => (storage ? readJson(storage, name) : null),
      set: (name, value) => { if (storage) writeJson(storage, name, value); },
    };
    const view = $('view-decupador');
    const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;
    const dataUrl = (type, b64) => (typeof b64 === 'string' && BASE64.test(b64) ? `data:${type};base64,${b64}` : null);
    const FADE_MS = 250;

    function hasPackage() {
      return Boolean(st.state && st.state.downloaded);
    }

    function saveSettings() {
      store.set('settings', settingsRecord());
    }

    function saveClips() {
      store.set('clips', st.clips.map((c) => ({ path: c.path, root: c.root })));
    }

    // ---- Package state ----

    // The package state as last drawn. The screen is drawn at once with what it knows; an answer
    // that changes nothing draws nothing, so a visit is not laid out a second time when the state
    // comes back.
    let drawnState;

    async function loadState() {
      try {
        st.state = await invoke('dc_state');
      } catch (err) {
        st.state = null;
      }
      if (!view.isConnected) return false;
      const drawn = JSON.stringify([st.state, latestVersion()]);
      if (drawn !== drawnState) {
        drawnState = drawn;
        renderPackage();
      }
      renderStabButton(true);
      return hasPackage();
    }

    function latestVersion() {
      const acct = window.acct;
      const products = acct && acct.me && Array.isArray(acct.me.products) ? acct.me.products : [];
      const own = products.find((p) => p && p.id === 'decupador');
      return own && own.latest_version ? String(own.latest_version) : '';
    }

    function renderPackage() {
      const badge = $('dc-badge-version');
      const version = hasPackage() ? String(st.state.downloaded) : '';
      const latest = latestVersion();
      const outdated = Boolean(version && latest && latest !== version);
      badge.textContent = version ? `pacote ${version}` + (outdated ? ` · nova ${latest}` : '') : 'não baixado';
      badge.classList.toggle('warn', outdated);
      badge.classList.toggle('muted', !outdated);
      const download = $('dc-btn-download');
      if (!download.dataset.busy) {
        download.hidden = Boolean(version) && !outdated;
        download.textContent = outdated ? 'Atualizar o Decupador' : 'Baixar o Decupador';
      }
      $('dc-add-files').hidden = !version;
      $('dc-add-folder').hidden = !version;
      const dot = $('dc-nav-dot');
      if (dot) dot.classList.toggle('ok', Boolean(version));
      renderToolbar();
    }

    async function download() {
      const button = $('dc-btn-download');
      button.disabled = true;
      button.dataset.busy = '1';
      const label = button.textContent;
      button.textContent = 'Baixando…';
      try {
        toast(String(await invoke('dc_download')));
      } catch (err) {
        toast(String(err), true);
      }
      delete button.dataset.busy;
      button.disabled = false;
      button.textContent = label;
      if (await loadState()) run();
    }

    // ---- Clips and the analysis run ----

    async function addPaths(paths, root) {
      const added = addEntries(paths, root);
      saveClips();
      if (!added) return;
      toast(`${added} clipe(s) na lista.`);
      update();
      if (hasPackage()) run();
    }

    async function pickFiles() {
      try {
        const paths = await invoke('dc_pick_files');
        if (Array.isArray(paths) && paths.length) await addPaths(paths, null);
      } catch (err) {
        toast(String(err), true);
      }
    }

    async function pickFolder() {
      try {
        const pick = await invoke('dc_pick_folder');
        if (!pick) return;
        const files = Array.isArray(pick.files) ? pick.files : [];
        if (!files.length) {
          toast('Nenhum vídeo nessa pasta.');
          return;
        }
        await addPaths(files, typeof pick.root === 'string' ? pick.root : null);
      } catch (err) {
        toast(String(err), true);
      }
    }

    async function run() {
      if (st.running) return;
      const todo = st.clips.filter((c) => c.status === 'fila' || c.status === 'erro');
      if (!todo.length) return;
      if (!hasPackage()) {
        toast('Baixe o Decupador primeiro.', true);
        return;
      }
      for (const clip of todo) {
        clip.status = 'fila';
        clip.progress = 0;
        clip.error = null;
      }
      st.running = true;
      renderToolbar();
      renderList();
      try {
        await invoke('dc_analyze', { paths: todo.map((c) => c.path), every: 6, jobs: 2 });
      } catch (err) {
        toast(String(err), true);
      }
      st.running = false;
      for (const clip of st.clips) {
        if (clip.status !== 'analisando') continue;
        clip.status = 'fila';
        clip.progress = 0;
      }
      refresh();
    }

    function clipIndex(path) {
      return st.clips.findIndex((c) => c.path === path);
    }

    function onProgress(payload) {
      if (!Array.isArray(payload)) return;
      const [path, done, total] = payload;
      const i = clipIndex(path);
      if (i < 0) return;
      const clip = st.clips[i];
      if (clip.status === 'ok' || clip.status === 'erro') return;
      clip.status = 'analisando';
      clip.progress = Number(total) > 0 ? Math.min(1, Math.max(0, Number(done) / Number(total))) : 0;
      renderToolbar();
      renderItem(i);
    }

    function onClip(result) {
      if (!result || typeof result !== 'object') return;
      const i = clipIndex(result.path);
      if (i < 0) return;
      const clip = st.clips[i];
      clip.progress = 0;
      if (result.error !== null && result.error !== undefined) {
        clip.status = result.error === 'cancelado' ? 'fila' : 'erro';
        clip.error = String(result.error);
      } else {
        let a = null;
        try {
          a = JSON.parse(result.analysis);
        } catch (err) {
          a = null;
        }
        // A record that is not an object, or whose samples are not records, cannot be scored either.
        const isRecord = (v) => Boolean(v) && typeof v === 'object' && !Array.isArray(v);
        const samples = isRecord(a) ? a.samples : null;
        if (!isRecord(a) || (samples !== undefined && samples !== null && !(Array.isArray(samples) && samples.every(isRecord)))) {
          clip.status = 'erro';
          clip.error = 'resultado ilegível';
          clip.a = null;
        } else {
          clip.a = a;
          clip.poster = dataUrl('image/png', result.poster);
          clip.thumbs = typeof result.thumbs === 'string' ? result.thumbs : null;
          clip.proxy = typeof result.proxy === 'string' ? result.proxy : null;
          clip.status = 'ok';
          clip.error = null;
        }
      }
      if (clip.a && !firstArrived) firstArrived = clip;
      if (refreshTimer === null) refreshTimer = setTimeout(refresh, REFRESH_MS);
    }

    // Clips arrive in bursts (a restored list is answered from the cache within milliseconds), so
    // duplicates, segments and the drawing are redone once per burst rather than once per clip.
    const REFRESH_MS = 60;
    let refreshTimer = null;
    let firstArrived = null;

    function refresh() {
      clearTimeout(refreshTimer);
      refreshTimer = null;
      const first = firstArrived;
      firstArrived = null;
      markDuplicates();
      update();
      const i = first ? st.clips.indexOf(first) : -1;
      if (st.cur.clip < 0 && i >= 0 && first.a) select(i, firstSample(first));
    }

    function firstSample(clip) {
      return clip.segs && clip.segs.length ? clip.segs[0].first : 0;
    }

    function clearList() {
      if (st.running) {
        toast('Pare a análise antes de limpar a lista.', true);
        return;
      }
      stopPlay();
      st.clips = [];
      st.cur = { clip: -1, sample: 0 };
      store.set('clips', []);
      store.set('paths', []);
      update();
      renderSegments();
      renderStabButton();
    }

    // Recomputes the segments and redraws everything.
    function update() {
      if (!view.isConnected) return;
      computeSegments();
      renderToolbar();
      renderList();
      renderSettings();
      renderViewer(false);
      drawTimeline();
      renderSegments();
    }

    // ---- Toolbar and clip list ----

    function renderToolbar() {
      const p = progressOf();
      $('dc-status').textContent = p.text;
      const bar = $('dc-progress');
      bar.hidden = !p.bar;
      bar.style.setProperty('--p', p.pct + '%');
      bar.setAttribute('aria-valuenow', String(p.pct));
      const runButton = $('dc-run');
      runButton.textContent = st.running ? 'Parar' : 'Analisar';
      runButton.hidden = !st.running && !st.clips.some((c) => c.status === 'fila' || c.status === 'erro');
      const exportButton = $('dc-export');
      const n = st.segs.length;
      exportButton.textContent = n > 0 ? `Exportar ${n} trechos` : 'Exportar';
      exportButton.disabled = n === 0;
    }

    function details(clip) {
      if (clip.status === 'erro') return 'erro: ' + (clip.error || '?');
      if (clip.status === 'analisando') return `analisando ${round(clip.progress * 100)}%`;
      if (!clip.a) return 'na fila';
      const a = clip.a;
      const parts = [];
      const labels = sceneLabels(clip);
      const samples = a.samples || [];
      const mid = labels && samples.length ? labels[Math.floor(samples.length / 2)] : null;
      const n = (clip.segs || []).length;
      parts.push(cameraName(clip), dur(a.frames / rate(a).fps), n === 1 ? '1 trecho' : `${n} trechos`, `${a.height}p`);
      return (mid ? String(mid.content).toLowerCase() + ' · ' : '') + parts.join(' · ');
    }

    const SVG = 'http://www.w3.org/2000/svg';

    function svgEl(tag, attrs) {
      const node = doc.createElementNS(SVG, tag);
      for (const [key, value] of Object.entries(attrs || {})) node.setAttribute(key, String(value));
      return node;
    }

    // The item's score graph: segments as accent blocks on a 3-pixel band at the bottom, the score
    // as a line from 0.3 (bottom) to 1 (top).
    function scoreGraph(clip) {
      const W = 200;
      const H = 26;
      const graph = svgEl('svg', { class: 'dc-graph', viewBox: `0 0 ${W} ${H}`, preserveAspectRatio: 'none', 'aria-hidden': 'true' });
      const a = clip.a;
      const frames = Math.max(1, a.frames);
      for (const seg of clip.segs || []) {
        const x = (seg.inF / frames) * W;
        graph.append(svgEl('rect', { class: 'seg', x: x.toFixed(1), y: H - 3, width: Math.max(2, ((seg.outF - seg.inF) / frames) * W).toFixed(1), height: 3 }));
      }
      const pts = (a.samples || []).map((s) => {
        const y = H - 4 - Math.min(1, Math.max(0, (s.score - 0.3) / 0.7)) * (H - 6);
        return `${((s.f / frames) * W).toFixed(1)},${y.toFixed(1)}`;
      });
      if (pts.length) graph.append(svgEl('polyline', { class: 'line', points: pts.join(' ') }));
      return graph;
    }

    function listItem(clip, i) {
      const item = el('button', 'dc-item');
      item.type = 'button';
      item.dataset.index = String(i);
      item.classList.toggle('on', i === st.cur.clip);
      item.classList.toggle('failed', clip.status === 'erro');
      item.title = clip.path + (clip.error && clip.status === 'erro' ? '\n' + clip.error : '');
      if (clip.poster) item.style.setProperty('--poster', `url("${clip.poster}")`);
      const text = el('span', 'dc-item-text');
      text.append(el('b', 'dc-item-name', clip.name), el('small', 'dc-item-meta', details(clip)));
      const score = el('span', 'dc-item-score', clip.a ? `${round((clip.mean || 0) * 100)}` : '');
      score.classList.toggle('has', Boolean(clip.segs && clip.segs.length));
      item.append(text, score);
      if (clip.status === 'analisando') {
        const bar = el('span', 'dc-item-bar');
        bar.style.setProperty('--p', round(clip.progress * 100) + '%');
        item.append(bar);
      }
      if (clip.a) item.append(scoreGraph(clip));
      return item;
    }

    function renderList() {
      const list = $('dc-list');
      if (!st.clips.length) {
        list.replaceChildren(el('p', 'dc-hint-empty', 'Nenhum clipe. Use + Clipes ou + Pasta.'));
      } else {
        list.replaceChildren(...st.clips.map(listItem));
      }
      $('dc-count').textContent = st.clips.length ? String(st.clips.length) : '';
      const analyzed = st.clips.filter((c) => c.a);
      if (analyzed.length) {
        let segTime = 0;
        let clipTime = 0;
        for (const c of analyzed) clipTime += c.a.frames / rate(c.a).fps;
        for (const seg of st.segs) segTime += (seg.outF - seg.inF) / rate(st.clips[seg.ci].a).fps;
        $('dc-sum').textContent = `${st.segs.length} trechos · ${dur(segTime)} de ${dur(clipTime)}`;
      } else {
        $('dc-sum').textContent = '';
      }
    }

    function renderItem(i) {
      const old = $('dc-list').querySelector(`.dc-item[data-index="${i}"]`);
      if (old) old.replaceWith(listItem(st.clips[i], i));
      else renderList();
    }

    function clickItem(i) {
      const clip = st.clips[i];
      if (!clip) return;
      if (clip.a) select(i, firstSample(clip));
      else toast(clip.status === 'erro' ? 'Erro: ' + (clip.error || '?') : 'Ainda não analisado.', clip.status === 'erro');
    }

    // ---- Settings panel ----

    const SLIDERS = [
      { id: 'dc-thr', key: 'thr', text: (v) => `${v}%` },
      { id: 'dc-minlen', key: 'minlen', text: (v) => `${decimal(v, 1)} s` },
      { id: 'dc-max', key: 'max', text: (v) => (v >= 20 ? 'todos' : String(v)) },
    ];

    function settingsChanged() {
      st.preset = 'custom';
      saveSettings();
      update();
    }

    function renderSettings() {
      for (const button of $('dc-presets').children) button.classList.toggle('on', button.dataset.preset === st.preset);
      $('dc-preset-hint').textContent = st.preset === 'custom'
        ? 'Personalizado: algum ajuste não bate com um preset.'
        : PRESETS[st.preset].hint;
      for (const s of SLIDERS) {
        const input = $(s.id);
        if (Number(input.value) !== st[s.key]) input.value = String(st[s.key]);
        $(s.id + '-v').textContent = s.text(st[s.key]);
      }
      $('dc-split').setAttribute('aria-checked', String(st.splitMove));
      renderTriangle();
      renderFlags();
    }

    function renderTriangle() {
      const [x, y] = weightPoint(st.w);
      const point = $('dc-tri-point');
      point.setAttribute('cx', x.toFixed(1));
      point.setAttribute('cy', y.toFixed(1));
      const sum = st.w[0] + st.w[1] + st.w[2] || 1;
      const share = (v) => `${round((v / sum) * 100)}%`;
      $('dc-w-focus').textContent = share(st.w[0]);
      $('dc-w-exposure').textContent = share(st.w[1]);
      $('dc-w-motion').textContent = share(st.w[2]);
    }

    function trianglePointer(event) {
      const box = $('dc-tri').getBoundingClientRect();
      if (!box.width || !box.height) return;
      st.w = weightsAt(((event.clientX - box.left) / box.width) * 220, ((event.clientY - box.top) / box.height) * 204);
      settingsChanged();
    }

    function flagCounts() {
      const counts = new Map(FLAGS.map((f) => [f.bit, 0]));
      for (const clip of st.clips) {
        if (!clip.a) continue;
        for (const s of clip.a.samples || []) {
          const fl = flagsOf(s);
          for (const f of FLAGS) if (fl & f.bit) counts.set(f.bit, counts.get(f.bit) + 1);
        }
      }
      return counts;
    }

    function renderFlags() {
      const counts = flagCounts();
      const rows = FLAGS.map((f) => {
        const row = el('div', 'dc-flag');
        row.dataset.bit = String(f.bit);
        const text = el('div', 'dc-flag-text');
        text.append(el('b', null, f.name), el('small', null, f.hint));
        const count = el('span', 'dc-flag-count', String(counts.get(f.bit)));
        count.title = 'amostras com esta marcação';
        row.append(text, count);
        if (f.info) {
          row.append(el('span', 'dc-flag-always', 'sempre'));
        } else {
          const excluded = st.ex.has(f.id);
          const sw = el('button', 'switch');
          sw.type = 'button';
          sw.setAttribute('role', 'switch');
          sw.setAttribute('aria-checked', String(excluded));
          sw.setAttribute('aria-label', f.name);
          sw.title = excluded ? 'excluindo' : 'mantendo';
          sw.dataset.flag = f.id;
          sw.append(el('span'));
          row.append(sw);
        }
        return row;
      });
      $('dc-flags').replaceChildren(...rows);
    }

    function showTab(name) {
      for (const tab of view.querySelectorAll('[data-dctab]')) tab.classList.toggle('on', tab.dataset.dctab === name);
      for (const pane of view.querySelectorAll('[data-dcpane]')) pane.classList.toggle('on', pane.dataset.dcpane === name);
    }

    // ---- Viewer ----

    const ROWS = [
      { group: 'focus', title: 'Foco', rows: [['Nitidez', 'sharp', 'suave', 'nítido'], ['Detalhe', 'detail', 'liso', 'detalhado'], ['Foco estável', 'fstab', 'procurando', 'travado']] },
      { group: 'exposure', title: 'Exposição', rows: [['Latitude', 'flex', 'estourado', 'flexível'], ['Cintilação', 'flicker', 'piscando', 'estável'], ['Luminância', 'luma', 'escuro', 'claro']] },
      { group: 'motion', title: 'Movimento', rows: [['Câmera', 'camera', 'parada', 'andando'], ['Na cena', 'subject', 'parado', 'agitado'], ['Estabilidade', 'stab', 'tremido', 'suave']] },
    ];
    const MOTION_CLASS = { static: 'parada', pan: 'panorâmica', tilt: 'inclinação', zoom: 'zoom', rotate: 'rotação', handheld: 'na mão' };
    const STILL_MS_PROXY = 700;
    const STILL_MS_THUMBS = 450;
    const THUMBS_KEPT = 400;

    const video = $('dc-video');
    const still = $('dc-v-img');
    let stillTimer = null;
    let playTimer = null;
    let playFrameId = null;

    function curClip() {
      const clip = st.clips[st.cur.clip];
      return clip && clip.a ? clip : null;
    }

    function curSample() {
      const clip = curClip();
      return clip ? (clip.a.samples || [])[st.cur.sample] || null : null;
    }

    // Thumbnails by folder and index, newest last; at most THUMBS_KEPT of them.
    const thumbs = new Map();
    const thumbsAsked = new Map();

    function thumbKey(clip, index) {
      return clip.thumbs + '\n' + index;
    }

    function cachedThumb(clip, sample) {
      const index = thumbIndex(clip.a, sample);
      if (!clip.thumbs || index < 0) return null;
      const key = thumbKey(clip, index);
      const url = thumbs.get(key);
      if (url === undefined) return null;
      thumbs.delete(key);
      thumbs.set(key, url);
      return url;
    }

    function thumbUrl(clip, sample) {
      const index = thumbIndex(clip.a, sample);
      if (!clip.thumbs || index < 0) return Promise.resolve(null);
      const hit = cachedThumb(clip, sample);
      if (hit) return Promise.resolve(hit);
      const key = thumbKey(clip, index);
      if (thumbsAsked.has(key)) return thumbsAsked.get(key);
      const asked = invoke('dc_thumb', { dir: clip.thumbs, index }).then((b64) => {
        const url = dataUrl('image/jpeg', b64);
        if (url) {
          thumbs.set(key, url);
          while (thumbs.size > THUMBS_KEPT) thumbs.delete(thumbs.keys().next().value);
        }
        return url;
      }, () => null).finally(() => thumbsAsked.delete(key));
      thumbsAsked.set(key, asked);
      return asked;
    }

    function select(ci, si) {
      const clip = st.clips[ci];
      if (!clip || !clip.a) return;
      if (st.playing === 'proxy') stopPlay();
      const samples = clip.a.samples || [];
      const changed = ci !== st.cur.clip;
      st.cur = { clip: ci, sample: Math.min(Math.max(0, si), Math.max(0, samples.length - 1)) };
      renderViewer(true);
      drawTimeline();
      if (changed) {
        for (const item of $('dc-list').querySelectorAll('.dc-item')) item.classList.toggle('on', Number(item.dataset.index) === ci);
        renderSegments();
        renderStabButton();
      }
    }

    function analyzedFrom(ci, d) {
      for (let i = ci + d; i >= 0 && i < st.clips.length; i += d) if (st.clips[i].a) return i;
      return -1;
    }

    // Moves d samples, into the next or previous analyzed clip past the ends; false when there
    // is nowhere to go.
    function step(d) {
      const clip = curClip();
      if (!clip) return false;
      const n = (clip.a.samples || []).length;
      const to = st.cur.sample + d;
      if (to >= 0 && to < n) {
        select(st.cur.clip, to);
        return true;
      }
      const ci = analyzedFrom(st.cur.clip, d > 0 ? 1 : -1);
      if (ci < 0) return false;
      select(ci, d > 0 ? 0 : (st.clips[ci].a.samples || []).length - 1);
      return true;
    }

    function stepClip(d) {
      const ci = analyzedFrom(st.cur.clip, d > 0 ? 1 : -1);
      if (ci >= 0) select(ci, 0);
    }

    function shownFrame(s) {
      return st.playing === 'proxy' && st.playFrame !== null ? st.playFrame : s.f;
    }

    function renderTimecode() {
      const clip = curClip();
      const s = curSample();
      if (!clip || !s) {
        $('dc-tc').textContent = '00:00:00:00';
        return;
      }
      const r = rate(clip.a);
      $('dc-tc').textContent = framesToTc(tcToFrames(clip.a.timecode || '00:00:00:00', r) + shownFrame(s), r, isDrop(clip.a));
    }

    function renderInfo() {
      const clip = curClip();
      const s = curSample();
      $('dc-v-title').textContent = clip ? clip.name : 'Nenhum clipe';
      if (clip) {
        const a = clip.a;
        const r = rate(a);
        const fps = r.ntsc ? decimal(r.fps, 3) : String(r.tb);
        $('dc-v-meta').textContent = `${a.codec ? String(a.codec).toUpperCase() : '?'} · ${a.width}×${a.height} · ${fps} fps · ${a.timecode || '00:00:00:00'}`;
      } else {
        $('dc-v-meta').textContent = '';
      }
      const score = $('dc-v-score');
      score.textContent = s ? `${round(s.score * 100)}%` : '—';
      score.classList.toggle('pass', Boolean(s && s.ok && round(s.score * 100) >= st.thr));
      $('dc-v-empty').hidden = st.clips.length > 0;
      renderTimecode();
      renderMetrics(s);
      renderGauge(clip, s);
      renderFlagChips(s);
    }

    function renderMetrics(s) {
      const p = s ? parts(s.m) : null;
      for (const g of ROWS) {
        $(`dc-m-${g.group}`).textContent = p ? decimal(p[g.group], 2) : '—';
        for (const [, key, low, high] of g.rows) {
          const value = s ? measure(s.m, M[key]) : 0;
          $(`dc-m-${key}`).style.setProperty('--v', s ? `${Math.min(100, Math.max(0, value))}%` : '0%');
          $(`dc-m-${key}-t`).textContent = s ? `${value >= 50 ? high : low} ${round(value)}` : '—';
        }
      }
    }

    function renderGauge(clip, s) {
      const fps = clip ? rate(clip.a).fps : 0;
      const mv = (s && Array.isArray(s.mv) ? s.mv : NO_MOVE).map((v) => Number(v) || 0);
      const reach = (v) => Math.min(44, Math.max(-44, (v * fps * 40) / 0.6));
      const vec = $('dc-motion-vec');
      vec.setAttribute('x2', s ? reach(mv[0]).toFixed(1) : '0');
      vec.setAttribute('y2', s ? reach(mv[1]).toFixed(1) : '0');
      $('dc-motion-class').textContent = s ? (MOTION_CLASS[s.mc] ?? String(s.mc ?? '')) : '';
      const pct = (v) => `${decimal(100 * v * fps, 1)}%/s`;
      $('dc-motion-pan').textContent = s ? pct(mv[0]) : '—';
      $('dc-motion-tilt').textContent = s ? pct(mv[1]) : '—';
      $('dc-motion-zoom').textContent = s ? pct(mv[2]) : '—';
      $('dc-motion-rot').textContent = s ? `${decimal((mv[3] * fps * 180) / Math.PI, 1)}°/s` : '—';
    }

    function renderFlagChips(s) {
      const chips = [];
      if (s) {
        const fl = flagsOf(s);
        const mask = exMask();
        for (const f of FLAGS) {
          if (!(fl & f.bit)) continue;
          chips.push(el('span', 'dc-chip' + (mask & f.bit ? ' ex' : ''), f.name));
        }
      }
      $('dc-flags-now').replaceChildren(...chips);
    }

    function showStill(url) {
      still.src = url;
      still.hidden = false;
    }

    function renderViewer(seek) {
      if (!view.isConnected) return;
      renderInfo();
      const req = ++st.viewerReq;
      clearTimeout(stillTimer);
      stillTimer = null;
      $('dc-hq').hidden = true;
      const clip = curClip();
      const s = curSample();
      if (!s) {
        video.hidden = true;
        still.hidden = true;
        return;
      }
      const fps = rate(clip.a).fps;
      if (clip.proxy) {
        if (video.dataset.path !== clip.proxy) {
          video.dataset.path = clip.proxy;
          video.src = window.__zrt.fileUrl(clip.proxy);
        }
        video.hidden = false;
        still.hidden = true;
        if (!st.playing && seek) {
          const t = (s.f + 0.5) / fps;
          if (Math.abs((Number(video.currentTime) || 0) - t) > 0.4 / fps) {
            try {
              video.currentTime = t;
            } catch (err) {
              // Not loaded far enough yet: the still follows anyway.
            }
          }
        }
      } else {
        if (video.dataset.path) {
          delete video.dataset.path;
          video.removeAttribute('src');
          try {
            video.load();
          } catch (err) {
            // Nothing was loaded.
          }
        }
        video.hidden = true;
        const poster = clip.poster;
        thumbUrl(clip, st.cur.sample).then((url) => {
          if (req !== st.viewerReq || !view.isConnected) return;
          if (url) showStill(url);
          else if (poster && still.hidden) showStill(poster);
        });
      }
      if (st.playing) return;
      stillTimer = setTimeout(async () => {
        if (req !== st.viewerReq) return;
        const hq = $('dc-hq');
        hq.hidden = false;
        const width = Math.max(480, Math.min(1600, round($('dc-viewer').clientWidth * (window.devicePixelRatio || 1))));
        try {
          const b64 = await invoke('dc_frame', { path: clip.path, frame: s.f, maxw: width });
          const url = dataUrl('image/jpeg', b64);
          if (url && req === st.viewerReq && !st.playing) showStill(url);
        } catch (err) {
          // The proxy or thumbnail stays.
        }
        if (req === st.viewerReq) hq.hidden = true;
      }, clip.proxy ? STILL_MS_PROXY : STILL_MS_THUMBS);
    }

    // ---- Playback ----

    function renderPlayButton() {
      $('dc-play').textContent = st.playing ? '❚❚' : '▶';
    }

    function togglePlay() {
      if (st.playing) stopPlay();
      else startPlay();
    }

    function startPlay() {
      const clip = curClip();
      if (!clip) return;
      clearTimeout(stillTimer);
      stillTimer = null;
      ++st.viewerReq;
      $('dc-hq').hidden = true;
      if (clip.proxy) {
        st.playing = 'proxy';
        still.hidden = true;
        const samples = clip.a.samples || [];
        if (st.cur.sample >= samples.length - 1) video.currentTime = 0;
        let started = false;
        Promise.resolve().then(() => video.play()).catch(() => {
          if (st.playing === 'proxy') stopPlay();
        });
        const fps = rate(clip.a).fps;
        const tick = () => {
          playFrameId = null;
          if (st.playing !== 'proxy') return;
          const frame = Math.min(clip.a.frames - 1, Math.floor((Number(video.currentTime) || 0) * fps));
          st.playFrame = frame;
          const si = sampleAt(samples, frame);
          if (si !== st.cur.sample) {
            st.cur.sample = si;
            renderInfo();
          } else {
            renderTimecode();
          }
          drawTimeline();
          if (video.ended || (video.paused && started)) {
            stopPlay();
            return;
          }
          if (!video.paused) started = true;
          playFrameId = requestAnimationFrame(tick);
        };
        playFrameId = requestAnimationFrame(tick);
      } else {
        st.playing = 'timer';
        const a = clip.a;
        const ms = Math.min(500, Math.max(80, (1000 * (Number(a.every) || 6)) / rate(a).fps));
        playTimer = setInterval(() => {
          if (!step(1)) stopPlay();
        }, ms);
      }
      renderPlayButton();
    }

    function stopPlay() {
      if (!st.playing) return;
      clearInterval(playTimer);
      playTimer = null;
      if (playFrameId !== null) cancelAnimationFrame(playFrameId);
      playFrameId = null;
      try {
        video.pause();
      } catch (err) {
        // Nothing plays.
      }
      st.playing = '';
      st.playFrame = null;
      renderPlayButton();
      renderViewer(false);
      drawTimeline();
    }

    // ---- Clip timeline ----

    const LANES = [
      { id: 'score', label: 'NOTA', h: 44 },
      { id: 'focus', label: 'FOCO', h: 24 },
      { id: 'exposure', label: 'EXPOS.', h: 24 },
      { id: 'motion', label: 'MOVIM.', h: 24 },
      { id: 'flags', label: 'MARC.', h: 14 },
    ];
    const TLG = { gutter: 52, strip: 34, stripGap: 4, laneGap: 2, ruler: 16 };
    const TL_HEIGHT = TLG.strip + TLG.stripGap + LANES.reduce((h, l) => h + l.h, 0) + TLG.laneGap * (LANES.length - 1) + TLG.ruler;
    const canvas = $('dc-timeline');

    function colours() {
      const hue = (getComputedStyle(doc.documentElement).getPropertyValue('--h') || '262').trim() || '262';
      return {
        accent: `hsl(${hue}, 88%, 66%)`,
        accentSoft: (alpha) => `hsla(${hue}, 88%, 66%, ${alpha})`,
        ink: '#ededf0', muted: '#8b8b96', dim: '#5f5f6a', lane: '#16161a', laneHi: `hsla(${hue}, 88%, 66%, 0.12)`,
        yellow: '#ffd23f', red: '#ff4d6d', grey: '#6d6d78',
      };
    }

    // Geometry of the current canvas: track width, x of a frame, lane tops.
    function geometry(width, frames) {
      const track = width - TLG.gutter;
      const lanes = {};
      let y = TLG.strip + TLG.stripGap;
      for (const lane of LANES) {
        lanes[lane.id] = { y, h: lane.h };
        y += lane.h + TLG.laneGap;
      }
      return { width, track, lanes, lanesTop: TLG.strip + TLG.stripGap, lanesBottom: y - TLG.laneGap, x: (f) => TLG.gutter + (f / frames) * track };
    }

    // The score and its three parts per sample, kept per record until a setting they depend on
    // changes (the score on every setting, the parts on the camera preference).
    const partsCache = new WeakMap();

    function partsOf(clip) {
      const samples = clip.a.samples || [];
      const key = st.cam;
      let kept = partsCache.get(clip.a);
      if (!kept || kept.cam !== key || kept.focus.length !== samples.length) {
        kept = { cam: key, focus: new Float32Array(samples.length), exposure: new Float32Array(samples.length), motion: new Float32Array(samples.length) };
        samples.forEach((s, i) => {
          const p = parts(s.m);
          kept.focus[i] = p.focus;
          kept.exposure[i] = p.exposure;
          kept.motion[i] = p.motion;
        });
        partsCache.set(clip.a, kept);
      }
      kept.score = samples.map((s) => s.score);
      return kept;
    }

    // A stepped line through (xs[i], y of values[i]) to `endX`, at most four points per pixel
    // column: a long clip has many samples to a pixel.
    function steppedPath(ctx, xs, values, yOf, endX) {
      const n = xs.length;
      if (!n) return;
      let cur = yOf(values[0]);
      let col = Math.round(xs[0]);
      let colX = xs[0];
      let lo = cur;
      let hi = cur;
      ctx.moveTo(xs[0], cur);
      for (let i = 1; i < n; i++) {
        const y = yOf(values[i]);
        const c = Math.round(xs[i]);
        if (c === col) {
          if (y < lo) lo = y;
          if (y > hi) hi = y;
          cur = y;
          continue;
        }
        if (lo !== hi) {
          ctx.lineTo(colX, lo);
          ctx.lineTo(colX, hi);
          ctx.lineTo(colX, cur);
        }
        ctx.lineTo(xs[i], cur);
        ctx.lineTo(xs[i], y);
        col = c;
        colX = xs[i];
        cur = lo = hi = y;
      }
      if (lo !== hi) {
        ctx.lineTo(colX, lo);
        ctx.lineTo(colX, hi);
        ctx.lineTo(colX, cur);
      }
      ctx.lineTo(endX, cur);
    }

    function drawTimeline() {
      if (!view.isConnected) return;
      const box = canvas.getBoundingClientRect();
      const dpr = window.devicePixelRatio || 1;
      const width = Math.max(200, Math.round(box.width || canvas.clientWidth || 0));
      canvas.width = Math.round(width * dpr);
      canvas.height = Math.round(TL_HEIGHT * dpr);
      const ctx = canvas.getContext && canvas.getContext('2d');
      if (!ctx) return;
      ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
      ctx.clearRect(0, 0, width, TL_HEIGHT);
      const c = colours();
      const clip = curClip();
      if (!clip) {
        ctx.fillStyle = c.muted;
        ctx.font = '12px sans-serif';
        ctx.textAlign = 'center';
        ctx.textBaseline = 'middle';
        ctx.fillText('A linha do tempo do clipe aparece aqui.', width / 2, TL_HEIGHT / 2);
        return;
      }
      const a = clip.a;
      const samples = a.samples || [];
      const frames = Math.max(1, a.frames);
      const g = geometry(width, frames);
      const endOf = (i) => (i + 1 < samples.length ? samples[i + 1].f : frames);

      // Film strip.
      const cellW = 34 * (16 / 9);
      const n = Math.max(1, Math.floor(g.track / cellW));
      for (let k = 0; k < n && samples.length; k++) {
        const x = TLG.gutter + (k / n) * g.track;
        const w = g.track / n;
        const si = Math.min(samples.length - 1, Math.floor(((k + 0.5) / n) * samples.length));
        const url = cachedThumb(clip, si);
        ctx.fillStyle = c.lane;
        ctx.fillRect(x, 0, w - 1, TLG.strip);
        if (url) drawCell(ctx, url, x, 0, w - 1, TLG.strip);
        else if (clip.thumbs) thumbUrl(clip, si).then((got) => { if (got && curClip() === clip) drawTimeline(); });
      }

      // Lanes and their labels.
      const hl = st.hl;
      ctx.font = '9px monospace';
      ctx.textBaseline = 'middle';
      ctx.textAlign = 'left';
      for (const lane of LANES) {
        const { y, h } = g.lanes[lane.id];
        const part = lane.id === 'focus' || lane.id === 'exposure' || lane.id === 'motion';
        ctx.globalAlpha = hl && part && hl !== lane.id ? 0.35 : 1;
        ctx.fillStyle = hl === lane.id ? c.laneHi : c.lane;
        ctx.fillRect(TLG.gutter, y, g.track, h);
        ctx.fillStyle = hl === lane.id ? c.accent : c.dim;
        ctx.fillText(lane.label, 4, y + h / 2);
      }
      ctx.globalAlpha = 1;

      // Segments.
      (clip.segs || []).forEach((seg, k) => {
        const x = g.x(seg.inF);
        const w = Math.max(2, g.x(seg.outF) - x);
        ctx.fillStyle = c.accentSoft(k === st.hlSeg ? 0.32 : 0.14);
        ctx.fillRect(x, g.lanesTop, w, g.lanesBottom - g.lanesTop);
        ctx.fillStyle = c.accent;
        ctx.fillRect(x, g.lanesTop, w, 2);
      });

      // Score and its parts as stepped lines.
      const xs = new Float64Array(samples.length);
      samples.forEach((s, i) => { xs[i] = g.x(s.f); });
      const stepped = (lane, values, lo, colour, dimmed) => {
        const { y, h } = g.lanes[lane];
        const yOf = (v) => y + h - Math.min(1, Math.max(0, (v - lo) / (1 - lo))) * (h - 2) - 1;
        ctx.globalAlpha = dimmed ? 0.35 : 1;
        ctx.strokeStyle = colour;
        ctx.lineWidth = 1.25;
        ctx.beginPath();
        steppedPath(ctx, xs, values, yOf, g.x(frames));
        ctx.stroke();
        ctx.globalAlpha = 1;
        return yOf;
      };
      const p = partsOf(clip);
      const yScore = stepped('score', p.score, 0.3, c.ink, false);
      ctx.setLineDash([3, 3]);
      ctx.strokeStyle = c.accent;
      ctx.beginPath();
      ctx.moveTo(TLG.gutter, yScore(st.thr / 100));
      ctx.lineTo(width, yScore(st.thr / 100));
      ctx.stroke();
      ctx.setLineDash([]);
      for (const lane of ['focus', 'exposure', 'motion']) stepped(lane, p[lane], 0, hl === lane ? c.accent : c.muted, hl && hl !== lane);

      // Flags (neighbouring blocks of one colour drawn as one) and hard cuts.
      const marks = timelineMarks(clip);
      const flagsLane = g.lanes.flags;
      for (let k = 0; k < marks.blocks.length;) {
        const b = marks.blocks[k];
        let last = k;
        while (last + 1 < marks.blocks.length && marks.blocks[last + 1].i === marks.blocks[last].i + 1 && marks.blocks[last + 1].kind === b.kind) last++;
        const x = xs[b.i];
        ctx.globalAlpha = st.hlFlag && b.kind !== 'hl' ? 0.35 : 1;
        ctx.fillStyle = b.kind === 'hl' ? c.yellow : b.kind === 'ex' ? c.red : c.grey;
        ctx.fillRect(x, flagsLane.y + 2, Math.max(1, g.x(endOf(marks.blocks[last].i)) - x), flagsLane.h - 4);
        k = last + 1;
      }
      ctx.globalAlpha = 1;
      ctx.fillStyle = c.ink;
      for (const i of marks.cuts) ctx.fillRect(Math.round(xs[i]), g.lanesTop, 1, g.lanesBottom - g.lanesTop);

      // Ruler.
      const r = rate(a);
      const start = tcToFrames(a.timecode || '00:00:00:00', r);
      const ticks = Math.max(2, Math.floor(g.track / 150));
      ctx.fillStyle = c.muted;
      ctx.font = '9px monospace';
      ctx.textBaseline = 'bottom';
      for (let k = 0; k <= ticks; k++) {
        const f = round((k / ticks) * (frames - 1));
        const x = TLG.gutter + (k / ticks) * g.track;
        ctx.textAlign = k === 0 ? 'left' : k === ticks ? 'right' : 'center';
        ctx.fillText(framesToTc(start + f, r, isDrop(a)), x, TL_HEIGHT);
        ctx.fillRect(Math.round(x), g.lanesBottom + 1, 1, 3);
      }

      // The sample under the pointer and the cursor.
      if (st.hover >= 0 && samples[st.hover]) {
        ctx.fillStyle = 'rgba(255, 255, 255, 0.25)';
        ctx.fillRect(g.x(samples[st.hover].f), 0, 1, g.lanesBottom);
      }
      const s = curSample();
      if (s) {
        ctx.fillStyle = '#fff';
        ctx.fillRect(g.x(shownFrame(s)) - 1, 0, 2, g.lanesBottom);
      }
    }

    const cellImages = new Map();

    // Draws a thumbnail cropped around its centre to the cell's shape.
    function drawCell(ctx, url, x, y, w, h) {
      let img = cellImages.get(url);
      if (!img) {
        img = new Image();
        img.onload = () => drawTimeline();
        img.src = url;
        cellImages.set(url, img);
        while (cellImages.size > THUMBS_KEPT) cellImages.delete(cellImages.keys().next().value);
      }
      if (!img.complete || !img.naturalWidth) return;
      const iw = img.naturalWidth;
      const ih = img.naturalHeight;
      const scale = Math.max(w / iw, h / ih);
      const sw = w / scale;
      const sh = h / scale;
      ctx.drawImage(img, (iw - sw) / 2, (ih - sh) / 2, sw, sh, x, y, w, h);
    }

    function sampleAtX(clientX) {
      const clip = curClip();
      if (!clip) return -1;
      const box = canvas.getBoundingClientRect();
      const width = Math.max(200, box.width);
      const x = clientX - box.left;
      if (x < TLG.gutter) return -1;
      const t = Math.min(1, Math.max(0, (x - TLG.gutter) / (width - TLG.gutter)));
      return sampleAt(clip.a.samples || [], t * clip.a.frames);
    }

    function showTip(event, si) {
      const clip = curClip();
      const tip = $('dc-tip');
      const s = clip && (clip.a.samples || [])[si];
      if (!s) {
        tip.hidden = true;
        return;
      }
      const r = rate(clip.a);
      const tc = framesToTc(tcToFrames(clip.a.timecode || '00:00:00:00', r) + s.f, r, isDrop(clip.a));
      const p = parts(s.m);
      const lines = [el('b', null, `${tc}  nota ${round(s.score * 100)}%`), el('span', null, `foco ${decimal(p.focus, 2)} · expo ${decimal(p.exposure, 2)} · mov ${decimal(p.motion, 2)}`)];
      const names = FLAGS.filter((f) => !f.info && (flagsOf(s) & f.bit)).map((f) => f.name.toLowerCase());
      if (names.length) lines.push(el('span', 'dc-tip-flags', names.join(', ')));
      const img = el('img');
      img.alt = '';
      const url = cachedThumb(clip, si);
      if (url) img.src = url;
      else {
        img.hidden = true;
        thumbUrl(clip, si).then((got) => {
          if (!got || st.hover !== si || curClip() !== clip) return;
          img.src = got;
          img.hidden = false;
        });
      }
      tip.replaceChildren(img, ...lines);
      tip.hidden = false;
      const box = canvas.getBoundingClientRect();
      const x = Math.min(Math.max(event.clientX - box.left, 90), Math.max(90, box.width - 90));
      tip.style.left = `${x}px`;
    }

    // ---- Segment list of the current clip ----

    function renderSegments() {
      const box = $('dc-segs');
      const clip = curClip();
      if (!clip) {
        box.replaceChildren();
        return;
      }
      const segs = clip.segs || [];
      if (!segs.length) {
        box.replaceChildren(el('p', 'dc-segs-none', 'nenhum trecho passou da nota mínima neste clipe'));
        return;
      }
      const fps = rate(clip.a).fps;
      box.replaceChildren(...segs.map((seg, k) => {
        const button = el('button', 'dc-seg', `${k + 1} · ${segText(seg).toLowerCase()} · ${dur(seg.inF / fps)}–${dur(seg.outF / fps)} · ${round(seg.score * 100)}%`);
        button.type = 'button';
        button.title = 'Ir para o início deste trecho';
        button.dataset.seg = String(k);
        return button;
      }));
    }

    // ---- Export dialog ----

    // Escape does what "Fechar" does: while a batch runs that only cancels it.
    const exportDialog = window.app.modal($('dc-export-modal'), { cancel: () => closeExport(), fadeMs: FADE_MS });

    function renderExport() {
      for (const button of $('dc-x-apps').children) button.classList.toggle('on', button.dataset.app === st.app);
      const formats = appOf(st.app).formats;
      $('dc-x-fmts').replaceChildren(...formats.map((f) => {
        const button = el('button', 'dc-x-fmt' + (f.id === st.fmt ? ' on' : ''));
        button.type = 'button';
        button.dataset.fmt = f.id;
        button.append(el('b', null, f.label), el('small', null, f.hint));
        return button;
      }));
      for (const button of $('dc-x-layout').children) button.classList.toggle('on', button.dataset.layout === st.layout);
      $('dc-x-sum').textContent = exportSummary();
      $('dc-x-warn').replaceChildren(...exportWarnings().map((w) => el('li', null, w)));
    }

    function openExport() {
      if (!st.segs.length) return;
      renderExport();
      $('dc-x-prog').hidden = true;
      renderStabUi();
      exportDialog.open();
    }

    function closeExport() {
      if (stab.busy) {
        invoke('sz_cancel').catch(() => {});
        return;
      }
      exportDialog.close();
    }

    async function doExport() {
      const name = $('dc-x-name').value.trim() || 'Decupador';
      const markers = $('dc-x-markers').getAttribute('aria-checked') === 'true';
      const gap = Number($('dc-x-gap').value) || 0;
      const fcp7 = st.fmt === 'fcp7';
      const build = () => (fcp7 ? buildFcp7(name, markers, gap) : buildFcpxml(name, markers, gap));
      const go = $('dc-x-go');
      let content;
      if (stab.on && stab.ready) {
        if (stab.busy) return;
        go.disabled = true;
        try {
          const list = stabJobs();
          const { results } = await runStab(list);
          content = withStabilized(list, results, build);
        } catch (err) {
          toast('Estabilização: ' + String(err), true);
          go.disabled = false;
          return;
        }
        go.disabled = false;
      } else {
        content = build();
      }
      try {
        const saved = await invoke('dc_save', { content, name: exportFileName(name, fcp7), ext: fcp7 ? 'xml' : 'fcpxml', label: fcp7 ? 'FCP7 XML' : 'FCPXML' });
        if (saved) {
          toast('Exportado: ' + baseName(saved));
          closeExport();
        }
      } catch (err) {
        toast(String(err), true);
      }
    }

    // ---- Stabilization: shared controls, export block, batch ----

    async function stabilizerPresent() {
      try {
        const state = await invoke('sz_state');
        stab.present = Boolean(state && state.downloaded);
      } catch (err) {
        stab.present = false;
      }
      return stab.present;
    }

    // The mode buttons and the two sliders, bound to the shared settings; `changed` runs after each
    // change.
    function stabControls(box, changed) {
      const modes = el('div', 'segmented dc-stab-modes');
      for (const [mode, label] of [[0, 'Suave'], [1, 'Tripé']]) {
        const button = el('button', stab.mode === mode ? 'on' : '', label);
        button.type = 'button';
        button.addEventListener('click', () => {
          stab.mode = mode;
          changed();
        });
        modes.append(button);
      }
      const slider = (label, min, max, stepBy, value, text, set, disabled) => {
        const row = el('label', 'dc-slider');
        const input = el('input');
        input.type = 'range';
        input.min = String(min);
        input.max = String(max);
        input.step = String(stepBy);
        input.value = String(value);
        input.disabled = disabled;
        const shown = el('output', null, text(value));
        input.addEventListener('input', () => {
          set(Number(input.value));
          shown.textContent = text(Number(input.value));
          changed(true);
        });
        const head = el('span', 'dc-slider-head');
        head.append(el('span', null, label), shown);
        row.append(head, input);
        return row;
      };
      box.replaceChildren(modes,
        slider('Suavidade', 0.3, 6, 0.1, stab.smooth, (v) => `${decimal(v, 1)} s`, (v) => { stab.smooth = v; }, stab.mode === 1 && box.dataset.tripodLocks === '1'),
        slider('Corte máximo', 0.05, 0.3, 0.01, stab.crop, (v) => `${round(v * 100)}%`, (v) => { stab.crop = v; }, false));
    }

    function usedStabClips() {
      const used = [];
      for (const seg of st.segs) {
        const clip = st.clips[seg.ci];
        if (!used.includes(clip)) used.push(clip);
      }
      return used;
    }

    async function renderStabUi() {
      const used = usedStabClips();
      const present = await stabilizerPresent();
      if (!view.isConnected) return;
      const loose = used.filter((c) => !c.root).length;
      stab.ready = present && used.length > 0 && loose === 0;
      if (!stab.ready) stab.on = false;
      const sw = $('dc-x-stab-on');
      sw.disabled = !stab.ready;
      sw.setAttribute('aria-checked', String(stab.on));
      let hint;
      if (!present) hint = 'Baixe o Stabilizer na aba dele para usar aqui.';
      else if (loose) hint = `Só para clipes importados de uma pasta (+ Pasta): ${loose} clipe(s) entraram avulsos.`;
      else {
        const roots = Array.from(new Set(used.map((c) => c.root)));
        hint = `ProRes 4444 XQ em ${roots.map((root) => baseName(root.replace(/[\\/]+$/, '')) + '/Stabilizeds').join(', ')} · 1 s de folga em cada ponta · o XML usa os estabilizados.`;
      }
      $('dc-x-stab-hint').textContent = hint;
      const options = $('dc-x-stab-opts');
      options.hidden = !stab.on;
      if (stab.on) stabControls(options, (sliding) => { if (!sliding) renderStabUi(); });
    }

    function showBatch(fraction, text) {
      $('dc-x-prog').hidden = false;
      $('dc-x-prog-bar').style.setProperty('--p', `${Math.round(fraction * 100)}%`);
      $('dc-x-prog-text').textContent = text;
    }

    // Renders every job in one batch; resolves with the results, rejects with the failures' text.
    async function runStab(list) {
      const jobs = list.length;
      const results = [];
      stab.busy = true;
      showBatch(0, `Estabilizando trecho 1/${jobs} · 0%`);
      const offs = await Promise.all([
        listen('sz-batch-progress', (p) => {
          if (!Array.isArray(p)) return;
          const [index, done, total] = p.map(Number);
          const part = total > 0 ? done / total : 0;
          const fraction = Math.min(1, (index + part) / Math.max(1, jobs));
          showBatch(fraction, `Estabilizando trecho ${index + 1}/${jobs} · ${round(fraction * 100)}%`);
        }),
        listen('sz-batch-job', (r) => {
          if (r && Number.isInteger(r.index) && r.index >= 0 && r.index < jobs) results[r.index] = r;
        }),
      ]);
      const stop = () => { for (const off of offs) off(); };
      try {
        await invoke('sz_render_batch', { jobs: list.map((x) => x.job), params: stabParams() });
      } catch (err) {
        stop();
        throw String(err);
      } finally {
        stab.busy = false;
      }
      stop();
      const fails = batchFailures(list, results);
      if (fails.length) throw fails.join(' · ');
      const warns = results.filter((r) => r.warn).length;
      showBatch(1, `${jobs} trechos estabilizados` + (warns ? ` · ${warns} sem estabilizar (cena sem fundo estável, saiu o original em ProRes)` : ''));
      return { results, warns };
    }

    // ---- Stabilization test ----

    const testDialog = window.app.modal($('dc-st-modal'), { cancel: () => closeStabTest(), fadeMs: FADE_MS });
    const testVideo = $('dc-st-video');
    const test = { range: null, busy: false, again: false, open: false, timer: null };

    // The stabilizer's state is asked with the package state; a change of clip uses the last answer
    // (its state command looks at the installed plug-ins, too slow to ask on every step).
    async function renderStabButton(ask) {
      const present = ask ? await stabilizerPresent() : stab.present;
      const button = $('dc-stab-test');
      if (!button) return;
      button.disabled = !(present && curClip());
      button.title = present
        ? 'Mede o movimento do trecho atual e mostra o original e o estabilizado lado a lado (Stabilizer)'
        : 'Baixe o Stabilizer na aba dele para testar aqui.';
    }

    function openStabTest() {
      const range = testRange();
      if (!range) return;
      stopPlay();
      const clip = st.clips[range.clip];
      const a = clip.a;
      const fps = rate(a).fps;
      const w = Math.floor(Math.min(640, a.width || 640) / 2) * 2;
      const h = Math.floor(round(((a.height || 360) * w) / (a.width || 640)) / 2) * 2;
      $('dc-st-stage').style.aspectRatio = `${2 * w + 8} / ${Math.max(2, h)}`;
      $('dc-st-sub').textContent = [clip.name, range.k >= 0 ? `trecho ${range.k + 1}` : 'em volta do cursor',
        `${dur(range.from / fps)}–${dur(range.to / fps)}`].join(' · ');
      unloadTestVideo();
      $('dc-st-labels').hidden = true;
      $('dc-st-crop').textContent = '—';
      $('dc-st-note').textContent = '';
      test.range = range;
      test.open = true;
      renderStabTest();
      testDialog.open();
      runStabTest();
    }

    function unloadTestVideo() {
      try {
        testVideo.pause();
      } catch (err) {
        // Nothing plays.
      }
      testVideo.removeAttribute('src');
      testVideo.hidden = true;
      try {
        testVideo.load();
      } catch (err) {
        // Nothing was loaded.
      }
    }

    function showWait(fraction, text) {
      $('dc-st-wait').hidden = false;
      $('dc-st-wait-bar').style.setProperty('--p', `${Math.round(fraction * 100)}%`);
      $('dc-st-wait-text').textContent = text;
    }

    async function runStabTest() {
      if (test.busy) {
        test.again = true;
        invoke('sz_cancel').catch(() => {});
        return;
      }
      const range = test.range;
      const clip = range && st.clips[range.clip];
      if (!clip) return;
      test.busy = true;
      showWait(0, 'Medindo o movimento…');
      const off = await listen('sz-test-progress', (p) => {
        if (!Array.isArray(p)) return;
        const [phase, done, total] = p.map(Number);
        const f = total > 0 ? done / total : 0;
        const fraction = phase === 0 ? 0.3 * f : 0.3 + 0.7 * f;
        showWait(fraction, `${phase === 0 ? 'Medindo o movimento' : 'Montando o teste'} ${round(f * 100)}%`);
      });
      let result = null;
      let error = null;
      try {
        result = await invoke('sz_test', { path: clip.path, from: range.from, to: range.to, params: stabParams() });
      } catch (err) {
        error = String(err);
      }
      off();
      test.busy = false;
      if (test.again) {
        test.again = false;
        if (test.open) runStabTest();
        return;
      }
      if (!test.open) return;
      if (error !== null) {
        showWait(0, error === 'cancelado' ? 'Cancelado.' : error);
        return;
      }
      showTestResult(result || {});
    }

    function showTestResult(result) {
      $('dc-st-wait').hidden = true;
      if (typeof result.video === 'string') {
        testVideo.muted = true;
        testVideo.loop = true;
        testVideo.src = window.__zrt.fileUrl(result.video);
        testVideo.hidden = false;
        Promise.resolve().then(() => testVideo.play()).catch(() => {});
      }
      $('dc-st-labels').hidden = false;
      const reliability = round((Number(result.reliability) || 0) * 100);
      if (result.reliable === false) {
        $('dc-st-crop').textContent = 'sem estabilizar';
        $('dc-st-note').textContent = `Só ${reliability}% dos quadros têm fundo estável para medir (sujeito grande se mexendo, borrão): na exportação este trecho sai como está.`;
        return;
      }
      const crop = Number(result.crop);
      $('dc-st-crop').textContent = crop > 1.0005 ? `corte ${decimal((1 - 1 / crop) * 100, 1)}%` : 'sem corte';
      const att = result.attenuation;
      $('dc-st-note').textContent = `${reliability}% dos quadros bem medidos.` +
        (att !== null && att !== undefined && Number(att) < 0.995 ? ` A correção foi reduzida para ${round(Number(att) * 100)}% para caber no corte máximo.` : '');
    }

    function renderStabTest() {
      const box = $('dc-st-ctl');
      box.dataset.tripodLocks = '1';
      stabControls(box, (sliding) => {
        if (!sliding) renderStabTest();
        clearTimeout(test.timer);
        test.timer = setTimeout(() => {
          test.timer = null;
          if (test.open) runStabTest();
        }, FADE_MS);
      });
      const clip = test.range && st.clips[test.range.clip];
      const root = clip && clip.root;
      const on = $('dc-st-on');
      on.textContent = stab.on ? 'Estabilização ligada na exportação' : 'Estabilizar na exportação';
      on.disabled = stab.on || !root;
      $('dc-st-hint').textContent = root
        ? `Os ajustes valem para todos os trechos na exportação (ProRes 4444 XQ em ${baseName(root.replace(/[\\/]+$/, ''))}/Stabilizeds).`
        : 'Para estabilizar na exportação, importe o clipe pela + Pasta (os estabilizados vão para <pasta>/Stabilizeds).';
    }

    function closeStabTest() {
      if (test.busy) invoke('sz_cancel').catch(() => {});
      clearTimeout(test.timer);
      test.timer = null;
      test.open = false;
      unloadTestVideo();
      testDialog.close();
    }

    // ---- Wiring ----

    function fitHeight() {
      if (!view.classList.contains('active')) return;
      const top = view.getBoundingClientRect().top;
      // At least the window's height; a stage taller than that makes the page scroll, never cuts it.
      view.style.minHeight = `${Math.max(520, Math.round(window.innerHeight - top - 14))}px`;
    }

    function onShown() {
      loadState();
      fitHeight();
      drawTimeline();
      renderList();
    }

    function typing(target) {
      return target instanceof window.Element && target.closest('input, select, textarea, [contenteditable="true"]') !== null;
    }

    // The logger's two dialogs, the login and the pop-ups keep the keys while they show.
    function dialogShown() {
      return doc.querySelector('[aria-modal="true"]:not([hidden])') !== null;
    }

    function onKey(event) {
      if (!view.classList.contains('active') || typing(event.target) || dialogShown()) return;
      const by = event.shiftKey ? 5 : 1;
      if (event.key === 'ArrowRight') step(by);
      else if (event.key === 'ArrowLeft') step(-by);
      else if (event.key === 'ArrowDown') stepClip(1);
      else if (event.key === 'ArrowUp') stepClip(-1);
      else if (event.key === ' ') {
        // A focused button would also take the space as a click when the key comes up.
        if (event.target instanceof window.HTMLElement && event.target.closest('button')) event.target.blur();
        togglePlay();
      }
      else return;
      event.preventDefault();
    }

    function wire() {
      $('dc-btn-download').addEventListener('click', download);
      $('dc-add-files').addEventListener('click', pickFiles);
      $('dc-add-folder').addEventListener('click', pickFolder);
      $('dc-run').addEventListener('click', () => {
        if (st.running) invoke('dc_cancel').catch((err) => toast(String(err), true));
        else run();
      });
      $('dc-export').addEventListener('click', openExport);
      $('dc-clear').addEventListener('click', clearList);
      $('dc-list').addEventListener('click', (event) => {
        const item = event.target instanceof window.Element ? event.target.closest('.dc-item') : null;
        if (item) clickItem(Number(item.dataset.index));
      });
      for (const tab of view.querySelectorAll('[data-dctab]')) {
        tab.addEventListener('click', () => {
          showTab(tab.dataset.dctab);
          store.set('tab', tab.dataset.dctab);
        });
      }

      $('dc-presets').replaceChildren(...Object.entries(PRESETS).map(([key, p]) => {
        const button = el('button', null, p.name);
        button.type = 'button';
        button.dataset.preset = key;
        button.addEventListener('click', () => {
          usePreset(key);
          saveSettings();
          update();
        });
        return button;
      }));
      for (const s of SLIDERS) {
        $(s.id).addEventListener('input', (event) => {
          st[s.key] = Number(event.target.value);
          settingsChanged();
        });
      }
      $('dc-split').addEventListener('click', () => {
        st.splitMove = !st.splitMove;
        saveSettings();
        update();
      });
      const tri = $('dc-tri');
      tri.addEventListener('pointerdown', (event) => {
        if (tri.setPointerCapture && event.pointerId !== undefined) {
          try {
            tri.setPointerCapture(event.pointerId);
          } catch (err) {
            // A synthetic pointer cannot be captured.
          }
        }
        trianglePointer(event);
      });
      tri.addEventListener('pointermove', (event) => {
        if (event.buttons & 1) trianglePointer(event);
      });
      $('dc-flags').addEventListener('click', (event) => {
        const sw = event.target instanceof window.Element ? event.target.closest('[data-flag]') : null;
        if (!sw) return;
        if (st.ex.has(sw.dataset.flag)) st.ex.delete(sw.dataset.flag);
        else st.ex.add(sw.dataset.flag);
        settingsChanged();
      });
      $('dc-flags').addEventListener('pointerover', (event) => {
        const row = event.target instanceof window.Element ? event.target.closest('.dc-flag') : null;
        const bit = row ? Number(row.dataset.bit) : 0;
        if (bit !== st.hlFlag) {
          st.hlFlag = bit;
          drawTimeline();
        }
      });
      $('dc-flags').addEventListener('pointerleave', () => {
        st.hlFlag = 0;
        drawTimeline();
      });
      $('dc-metrics').addEventListener('pointerover', (event) => {
        const group = event.target instanceof window.Element ? event.target.closest('[data-group]') : null;
        const hl = group ? group.dataset.group : null;
        if (hl !== st.hl) {
          st.hl = hl;
          drawTimeline();
        }
      });
      $('dc-metrics').addEventListener('pointerleave', () => {
        st.hl = null;
        drawTimeline();
      });

      $('dc-prev-clip').addEventListener('click', () => stepClip(-1));
      $('dc-back').addEventListener('click', () => step(-1));
      $('dc-play').addEventListener('click', togglePlay);
      $('dc-fwd').addEventListener('click', () => step(1));
      $('dc-next-clip').addEventListener('click', () => stepClip(1));
      $('dc-stab-test').addEventListener('click', openStabTest);
      let dragging = false;
      canvas.addEventListener('pointerdown', (event) => {
        const si = sampleAtX(event.clientX);
        if (si < 0) return;
        dragging = true;
        if (st.playing) stopPlay();
        select(st.cur.clip, si);
      });
      canvas.addEventListener('pointermove', (event) => {
        const si = sampleAtX(event.clientX);
        if (dragging && (event.buttons & 1) && si >= 0 && si !== st.cur.sample) select(st.cur.clip, si);
        if (si !== st.hover) {
          st.hover = si;
          drawTimeline();
        }
        showTip(event, si);
      });
      window.addEventListener('pointerup', () => { dragging = false; });
      canvas.addEventListener('pointerleave', () => {
        $('dc-tip').hidden = true;
        st.hover = -1;
        drawTimeline();
      });
      $('dc-segs').addEventListener('click', (event) => {
        const button = event.target instanceof window.Element ? event.target.closest('[data-seg]') : null;
        const clip = curClip();
        if (button && clip) select(st.cur.clip, clip.segs[Number(button.dataset.seg)].first);
      });
      $('dc-segs').addEventListener('pointerover', (event) => {
        const button = event.target instanceof window.Element ? event.target.closest('[data-seg]') : null;
        const k = button ? Number(button.dataset.seg) : -1;
        if (k !== st.hlSeg) {
          st.hlSeg = k;
          drawTimeline();
        }
      });
      $('dc-segs').addEventListener('pointerleave', () => {
        st.hlSeg = -1;
        drawTimeline();
      });
      doc.addEventListener('keydown', onKey);

      $('dc-x-apps').replaceChildren(...APPS.map((a) => {
        const button = el('button', null, a.name);
        button.type = 'button';
        button.dataset.app = a.id;
        return button;
      }));
      $('dc-x-apps').addEventListener('click', (event) => {
        const button = event.target instanceof window.Element ? event.target.closest('[data-app]') : null;
        if (!button) return;
        chooseApp(button.dataset.app);
        renderExport();
      });
      $('dc-x-fmts').addEventListener('click', (event) => {
        const button = event.target instanceof window.Element ? event.target.closest('[data-fmt]') : null;
        if (!button) return;
        st.fmt = button.dataset.fmt;
        renderExport();
      });
      $('dc-x-layout').addEventListener('click', (event) => {
        const button = event.target instanceof window.Element ? event.target.closest('[data-layout]') : null;
        if (!button) return;
        st.layout = button.dataset.layout;
        saveSettings();
        renderExport();
      });
      $('dc-x-markers').addEventListener('click', (event) => {
        const sw = event.currentTarget;
        sw.setAttribute('aria-checked', String(sw.getAttribute('aria-checked') !== 'true'));
      });
      $('dc-x-stab-on').addEventListener('click', () => {
        if (!stab.ready) return;
        stab.on = !stab.on;
        renderStabUi();
      });
      $('dc-x-close').addEventListener('click', closeExport);
      $('dc-x-go').addEventListener('click', doExport);
      $('dc-st-close').addEventListener('click', closeStabTest);
      $('dc-st-on').addEventListener('click', () => {
        stab.on = true;
        toast('Estabilização ligada: os trechos saem estabilizados na exportação.');
        renderStabTest();
      });

      listen('dc-progress', onProgress);
      listen('dc-clip', onClip);
      window.app.on('account-loaded', renderPackage);
      new MutationObserver(() => {
        if (!view.isConnected) return;
        const active = view.classList.contains('active');
        if (active && !view.dataset.shown) onShown();
        if (active) view.dataset.shown = '1';
        else delete view.dataset.shown;
      }).observe(view, { attributes: true, attributeFilter: ['class'] });
      window.addEventListener('resize', () => {
        fitHeight();
        drawTimeline();
      });
    }

    try {
      if (storage) readSettings(storage);
    } catch (err) {
      // Storage that cannot be reached leaves the defaults in place.
    }
    wire();
    if (store.get('tab') === 'settings') showTab('settings');
    st.clips = storage ? storedClips(storage) : [];
    update();
    renderPlayButton();
    loadState().then((present) => {
      if (present && st.clips.length) run();
    });
  }


  const logic = {
    st, FLAGS, PRESETS, MOVE_TXT, CAM_NAMES, TRACK, BEST, APPS,
    usePreset, readSettings,
    rate, tcToFrames, framesToTc, isDrop, dur,
    camPref, parts, score, exMask, flagsOf, markDuplicates,
    moveLabels, minRunOf, steadyLabels, b64Vec, best, sceneLabels, sceneText, sceneRuns, segText, cameraName,
    computeSegments,
    xml, fileUrl, usedClips, seqRate, seqSize, markerName, markerNote, cutSource, layout,
    buildFcp7, buildFcpxml,
    newEntry, addEntries, storedClips, settingsRecord, progressOf, weightsAt, weightPoint,
    chooseApp, exportFileName, exportSummary, exportWarnings,
    stab, stabParams, stabOutPath, stabJobs, batchFailures, withStabilized, testRange,
    thumbIndex, sampleAt, timelineMarks,
  };

  if (typeof module === 'object' && module && module.exports) module.exports = logic;
  else if (document.getElementById('view-decupador')) startScreen();
})();
