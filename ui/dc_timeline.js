/* global module, require */
// The logger's segment choice and its timeline model: the tracks, titles and markers both timeline
// writers lay out. The state is passed in. Needs no page.
(function () {
  'use strict';

  const node = typeof module === 'object' && module && module.exports;
  const { round, rate, rateOf, tcToFrames, framesToTc, isDrop, exMask, score, flagsOf, defuse, parts, movesOf, segText, clipName, cameraName, sceneRuns } =
    node ? Object.assign({}, require('./dc_timecode.js'), require('./dc_scoring.js'), require('./dc_labels.js')) : window.app.decupador;
  const { baseName } = node ? require('./app.js') : window.app;

  // ---- Segment choice ----

  function computeSegments(st) {
    const mask = exMask(st);
    const thr = st.thr / 100;
    const all = [];
    st.clips.forEach((clip, ci) => {
      clip.segs = [];
      if (!clip.a) {
        clip.mean = null;
        return;
      }
      const a = defuse(clip.a);
      const samples = a.samples || [];
      let sum = 0;
      let ok = 0;
      for (const s of samples) {
        s.score = score(st, s.m);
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

  function usedClips(st) {
    if (st.layout !== 'cuts') return st.clips.filter((c) => c.a);
    const used = [];
    for (const seg of st.segs) {
      const clip = st.clips[seg.ci];
      if (!used.includes(clip)) used.push(clip);
    }
    return used;
  }

  function seqRate(st) {
    const totals = new Map();
    for (const clip of usedClips(st)) {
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

  function seqSize(st) {
    const counts = new Map();
    for (const clip of usedClips(st)) {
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

  function markerName(st, seg) {
    return `Nota ${round(seg.score * 100)}% · ${segText(st, seg)}`;
  }

  function markerNote(st, seg) {
    const samples = st.clips[seg.ci].a.samples;
    const sum = { focus: 0, exposure: 0, motion: 0 };
    for (let i = seg.first; i <= seg.last; i++) {
      const p = parts(st, samples[i].m);
      sum.focus += p.focus;
      sum.exposure += p.exposure;
      sum.motion += p.motion;
    }
    const n = seg.last - seg.first + 1;
    const avg = (x) => (x / n).toFixed(2);
    return `Decupador · foco ${avg(sum.focus)} · exposição ${avg(sum.exposure)} · movimento ${avg(sum.motion)}`;
  }

  function cutSource(st, seg) {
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

  function layout(st, gapSeconds) {
    const sr = seqRate(st);
    const { W, H } = seqSize(st);
    const gap = scaleFrames(Number(gapSeconds) || 0, rateOf(1, 1, false), sr);
    const items = [];
    let titles = [];
    const marks = [];
    let pos = 0;
    if (st.layout === 'cuts') {
      st.segs.forEach((seg, k) => {
        const cut = cutSource(st, seg);
        const len = Math.max(1, scaleFrames(cut.outF - cut.inF, rate(cut.src.a), sr));
        if (k > 0 && gap) pos += gap;
        items.push({ trk: TRACK.whole, src: cut.src, inF: cut.inF, outF: cut.outF, pos, len, audio: cut.src.a.audio !== 0, seg });
        marks.push({ pos, seg });
        pos += len;
      });
    } else {
      usedClips(st).forEach((clip, k) => {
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
          const cut = cutSource(st, seg);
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

  function channels(a) {
    return a.audio === undefined || a.audio === null ? 2 : Math.min(2, Math.max(1, round(Number(a.audio)) || 0));
  }

  const api = {
    computeSegments,
    TRACK, BEST,
    xml, fileUrl, exportRecord, usedClips, seqRate, seqSize, markerName, markerNote, cutSource, layout, channels,
  };
  if (node) module.exports = api;
  else Object.assign(window.app.decupador, api);
})();
