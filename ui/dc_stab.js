/* global module, require */
// The logger's stabilized export: one stabilizer job per segment, the files they make, and the
// stretch the stabilization test measures. Needs no page.
(function () {
  'use strict';

  const node = typeof module === 'object' && module && module.exports;
  const { round, rate, tcToFrames, framesToTc, isDrop, clipName, fileStem } = node ? Object.assign({}, require('./dc_timecode.js'), require('./dc_labels.js')) : window.app.decupador;

  // ---- Stabilized segments ----

  // The stabilizer's parameters for every segment, from the screen's stabilization settings.
  function stabParams(stab) {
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
  function stabJobs(st) {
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
  function withStabilized(st, list, results, build) {
    st.stabOut = new Map(list.map((x, i) => [x.seg, { path: results[i].out, from: x.from, to: x.to }]));
    try {
      return build();
    } finally {
      st.stabOut = null;
    }
  }

  // The stretch the stabilization test measures around the current sample: the segment under
  // the cursor (15 s of it at most, from the cursor or its last 15 s), else 8 s around the cursor.
  function testRange(st) {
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

  const api = {
    stabParams, stabOutPath, stabJobs, batchFailures, withStabilized, testRange,
  };
  if (node) module.exports = api;
  else Object.assign(window.app.decupador, api);
})();
