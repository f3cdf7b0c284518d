/* global module, require */
// The logger's movement and scene labels and the names of clips and cameras. The scene-label table
// is the page global DC_SCENES (dc_scenes.js), read from the window when used. Needs no page.
(function () {
  'use strict';

  const node = typeof module === 'object' && module && module.exports;
  const { rate, measure, M } = node ? Object.assign({}, require('./dc_timecode.js'), require('./dc_scoring.js')) : window.app.decupador;
  const { baseName } = node ? require('./app.js') : window.app;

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

  function segText(st, seg) {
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

  function clipName(clip) {
    return clip.name ?? baseName(clip.path);
  }

  function cameraName(clip) {
    const name = clipName(clip);
    for (const [patterns, camera] of CAM_NAMES) if (patterns.some((re) => re.test(name))) return camera;
    const own = clip.a && clip.a.camera;
    return own ? String(own).toUpperCase() : 'CÂMERA';
  }

  function fileStem(name) {
    const dot = name.lastIndexOf('.');
    return dot > 0 ? name.slice(0, dot) : name;
  }

  const api = {
    MOVE_TXT, CAM_NAMES, NO_MOVE,
    minRunOf, steadyLabels, moveLabels, movesOf, b64Vec, best, sceneLabels, sceneText, sceneRuns, segText,
    clipName, cameraName, fileStem,
  };
  if (node) module.exports = api;
  else Object.assign(window.app.decupador, api);
})();
