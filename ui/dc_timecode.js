/* global module, require */
// The logger's frame rates, timecode and durations. Needs no page: node loads it as a module.
(function () {
  'use strict';

  const node = typeof module === 'object' && module && module.exports;
  const { decimal } = node ? require('./app.js') : window.app;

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

  function rateText(r) {
    return decimal(r.num / r.den, 3, true);
  }

  const api = {
    round, pad2, rateOf, rate, tcToFrames, framesToTc, isDrop, dur, rateText,
  };
  if (node) module.exports = api;
  else Object.assign(window.app.decupador, api);
})();
