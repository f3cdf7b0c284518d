/* global module, require */
// The logger's clip timeline: what its flag lane and hard-cut lines show. Needs no page.
(function () {
  'use strict';

  const node = typeof module === 'object' && module && module.exports;
  const { HARDCUT, exMask, flagsOf } = node ? Object.assign({}, require('./dc_scoring.js')) : window.app.decupador;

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

  const api = {
    timelineMarks,
  };
  if (node) module.exports = api;
  else Object.assign(window.app.decupador, api);
})();
