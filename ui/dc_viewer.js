/* global module, require */
// The logger's viewer: which thumbnail and which sample a frame shows. Needs no page.
(function () {
  'use strict';

  const node = typeof module === 'object' && module && module.exports;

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

  const api = {
    thumbIndex, sampleAt,
  };
  if (node) module.exports = api;
  else Object.assign(window.app.decupador, api);
})();
