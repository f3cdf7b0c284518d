/* global module, require */
// The logger's clip timeline: what its flag lane and hard-cut lines show (needs no page), and its
// drawing on the canvas.
(function () {
  'use strict';

  const node = typeof module === 'object' && module && module.exports;
  const { decimal } = node ? require('./app.js') : window.app;
  // Read when the screen builds its part: by then every logger file has filled the namespace.
  const D = node ? Object.assign({}, require('./dc_timecode.js'), require('./dc_scoring.js'), require('./dc_viewer.js')) : window.app.decupador;
  const { HARDCUT, exMask, flagsOf } = D;

  // ---- Clip timeline ----

  // What the flags lane and the hard-cut lines show for a clip: one block per sample with any flag
  // but the hard cut, coloured by the flag pointed at and the excluded ones, and one line per cut.
  function timelineMarks(st, clip) {
    const mask = exMask(st);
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


  // The clip timeline drawn on its canvas. `screen` holds what the screen's parts share: the
  // state, the page helpers and each part's functions (another part's looked up when called).
  function canvasScreen(screen) {
    const { st, $, el, doc, view } = screen;
    const { round, rate, tcToFrames, framesToTc, isDrop, FLAGS, parts, sampleAt } = D;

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
          const p = parts(st, s.m);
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
      const clip = screen.curClip();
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
        const url = screen.cachedThumb(clip, si);
        ctx.fillStyle = c.lane;
        ctx.fillRect(x, 0, w - 1, TLG.strip);
        if (url) drawCell(ctx, url, x, 0, w - 1, TLG.strip);
        else if (clip.thumbs) screen.thumbUrl(clip, si).then((got) => { if (got && screen.curClip() === clip) drawTimeline(); });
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
      const marks = timelineMarks(st, clip);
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
      const s = screen.curSample();
      if (s) {
        ctx.fillStyle = '#fff';
        ctx.fillRect(g.x(screen.shownFrame(s)) - 1, 0, 2, g.lanesBottom);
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
        while (cellImages.size > screen.THUMBS_KEPT) cellImages.delete(cellImages.keys().next().value);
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
      const clip = screen.curClip();
      if (!clip) return -1;
      const box = canvas.getBoundingClientRect();
      const width = Math.max(200, box.width);
      const x = clientX - box.left;
      if (x < TLG.gutter) return -1;
      const t = Math.min(1, Math.max(0, (x - TLG.gutter) / (width - TLG.gutter)));
      return sampleAt(clip.a.samples || [], t * clip.a.frames);
    }

    function showTip(event, si) {
      const clip = screen.curClip();
      const tip = $('dc-tip');
      const s = clip && (clip.a.samples || [])[si];
      if (!s) {
        tip.hidden = true;
        return;
      }
      const r = rate(clip.a);
      const tc = framesToTc(tcToFrames(clip.a.timecode || '00:00:00:00', r) + s.f, r, isDrop(clip.a));
      const p = parts(st, s.m);
      const lines = [el('b', null, `${tc}  nota ${round(s.score * 100)}%`), el('span', null, `foco ${decimal(p.focus, 2)} · expo ${decimal(p.exposure, 2)} · mov ${decimal(p.motion, 2)}`)];
      const names = FLAGS.filter((f) => !f.info && (flagsOf(s) & f.bit)).map((f) => f.name.toLowerCase());
      if (names.length) lines.push(el('span', 'dc-tip-flags', names.join(', ')));
      const img = el('img');
      img.alt = '';
      const url = screen.cachedThumb(clip, si);
      if (url) img.src = url;
      else {
        img.hidden = true;
        screen.thumbUrl(clip, si).then((got) => {
          if (!got || st.hover !== si || screen.curClip() !== clip) return;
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

    return { drawTimeline, canvas, sampleAtX, showTip };
  }

  const api = {
    canvasScreen,
    timelineMarks,
  };
  if (node) module.exports = api;
  else Object.assign(window.app.decupador, api);
})();
