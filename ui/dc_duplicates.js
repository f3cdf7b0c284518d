/* global module, require */
// The logger's duplicate search over the perceptual hashes of every clip's samples. Needs no page.
(function () {
  'use strict';

  const node = typeof module === 'object' && module && module.exports;
  const { SOLID, defuse } = node ? Object.assign({}, require('./dc_scoring.js')) : window.app.decupador;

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

  function markDuplicates(st) {
    let total = 0;
    for (const clip of st.clips) if (clip.a) total += (defuse(clip.a).samples || []).length;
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

  const api = {
    markDuplicates,
  };
  if (node) module.exports = api;
  else Object.assign(window.app.decupador, api);
})();
