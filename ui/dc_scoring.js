/* global module, require */
// The logger's flags, presets and settings, the screen's state and the scores of a sample. The
// state is passed in to every function that reads it. Needs no page.
(function () {
  'use strict';

  const node = typeof module === 'object' && module && module.exports;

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
  const HARDCUT = 32;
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

  // A new screen state with the default settings. `cur` is the current clip (-1 for none) and
  // sample; `playing` is '' when stopped, 'proxy' while the proxy video plays, 'timer' while a
  // timer steps through samples. `stabOut`, while a stabilized export is being written, maps each
  // segment to the file made for it ({path, from, to}); `stab` holds the stabilization settings.
  function newState() {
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
      stab: { on: false, mode: 0, smooth: 1.5, crop: 0.15, ready: false, busy: false, present: false },
    };
    usePreset(st, 'equilibrado');
    return st;
  }

  function usePreset(st, key) {
    const p = PRESETS[key];
    st.preset = key;
    st.thr = p.thr;
    st.minlen = p.minlen;
    st.max = p.max;
    st.w = p.w.slice();
    st.cam = p.cam;
    st.ex = new Set(p.ex);
  }

  // Stored settings ("dc.settings") replace the defaults only when their preset is known; a value
  // that cannot be read leaves the defaults in place.
  function readSettings(st, storage) {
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

  function settingsRecord(st) {
    return { preset: st.preset, thr: st.thr, minlen: st.minlen, max: st.max, w: st.w.slice(), cam: st.cam,
      ex: Array.from(st.ex), splitMove: st.splitMove, layout: st.layout };
  }

  // ---- Scores and flags ----

  const M = { sharp: 0, detail: 1, fstab: 2, flex: 3, flicker: 4, luma: 5, camera: 6, subject: 7, stab: 8 };

  // A measure the analyzer left out counts as 0, so a damaged record scores low instead of NaN.
  function measure(m, k) {
    return Number(m && m[k]) || 0;
  }

  function camPref(st, m) {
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

  function motionOf(st, m) {
    return (0.7 * measure(m, M.stab) + 0.3 * camPref(st, m)) / 100;
  }

  function parts(st, m) {
    return { focus: focusOf(m), exposure: exposureOf(m), motion: motionOf(st, m) };
  }

  // Runs for every sample on every change of a setting: no object per sample.
  function score(st, m) {
    const w = st.w;
    const sum = w[0] + w[1] + w[2];
    return (w[0] * focusOf(m) + w[1] * exposureOf(m) + w[2] * motionOf(st, m)) / (sum === 0 ? 1 : sum);
  }

  function exMask(st) {
    let mask = 0;
    for (const f of FLAGS) if (!f.info && st.ex.has(f.id)) mask |= f.bit;
    return mask;
  }

  // Another program's JSON can give an object its own "toString" or "valueOf" that is no function:
  // such a value cannot be read as a number or a text (reading it throws). A record loses those keys
  // once, before anything reads it; any other value stays as it came.
  const defused = new WeakSet();

  function defuse(value) {
    if (!value || typeof value !== 'object' || defused.has(value)) return value;
    defused.add(value);
    for (const key of ['toString', 'valueOf'])
      if (Object.prototype.hasOwnProperty.call(value, key) && typeof value[key] !== 'function') delete value[key];
    for (const key of Object.keys(value)) defuse(value[key]);
    return value;
  }

  function flagsOf(s) {
    return (s.fl | 0) | (s.dup ? DUP : 0);
  }

  const api = {
    FLAGS, SOLID, HARDCUT, DUP, PRESETS,
    newState, usePreset, readSettings, settingsRecord,
    M, measure, camPref, parts, score, exMask, flagsOf, defuse,
  };
  if (node) module.exports = api;
  else Object.assign(window.app.decupador, api);
})();
