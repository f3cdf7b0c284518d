/* global module */
// Keyline: the keyframe strip under a studio preview. It keeps tracks of keys per numeric
// parameter ({ease, k: [[frame, value], …]}), evaluates them at any frame, draws one parameter's
// track with the play-head and turns mouse gestures into edits. Its arithmetic needs no page, so
// node's tests load this file as a module; in the page it is the global `Keyline`.
(function () {
  'use strict';

  const MARGIN = 10;
  const HEIGHT = 74;
  const HINT = 'Duplo clique na faixa cria um keyframe (a altura é o valor) · arraste os ◆ · botão direito apaga · os sliders do controle animado gravam keyframe no quadro atual.';

  // The track's value at frame f (fractional frames allowed), or null without keys.
  function valueAt(track, f) {
    if (!track || !Array.isArray(track.k) || !track.k.length) return null;
    const k = track.k;
    if (f <= k[0][0]) return k[0][1];
    if (f >= k[k.length - 1][0]) return k[k.length - 1][1];
    let i = 1;
    while (k[i][0] < f) i++;
    const [f0, v0] = k[i - 1];
    const [f1, v1] = k[i];
    let u = f1 === f0 ? 1 : (f - f0) / (f1 - f0);
    if (track.ease) u = u * u * (3 - 2 * u);
    return v0 + (v1 - v0) * u;
  }

  // A copy of the parameters where every parameter with a track takes its value at frame f.
  function paramsAt(params, keys, f) {
    const out = { ...params };
    for (const id of Object.keys(keys || {})) {
      const v = valueAt(keys[id], f);
      if (v !== null) out[id] = v;
    }
    return out;
  }

  // Parameters the strip offers: numbers, outside the range group, not the seed.
  function animatable(specs) {
    return (specs || []).filter((s) => (s.type === 'float' || s.type === 'int') && s.group !== 'Range' && s.id !== 'seed');
  }

  function span(spec) {
    return [spec.dmin ?? spec.min ?? 0, spec.dmax ?? spec.max ?? 1];
  }

  // Geometry in the canvas's CSS pixels: n frames, w × h, 10 px margins left and right.
  function xOfFrame(f, n, w) {
    return MARGIN + (f / Math.max(1, n - 1)) * (w - 2 * MARGIN);
  }
  function frameOfX(x, n, w) {
    const u = Math.min(1, Math.max(0, (x - MARGIN) / (w - 2 * MARGIN)));
    return Math.round(u * (Math.max(1, n) - 1));
  }
  function yOfValue(v, lo, hi, h) {
    return h - 8 - ((v - lo) / (hi - lo || 1)) * (h - 16);
  }
  function valueOfY(y, lo, hi, h, isInt) {
    const v = Math.min(hi, Math.max(lo, lo + (1 - (y - 8) / (h - 16)) * (hi - lo)));
    return isInt ? Math.round(v) : Math.round(v * 1000) / 1000;
  }

  // Sets a key (replacing one on the same frame); a missing track starts linear.
  function setKey(keys, id, frame, value) {
    const track = keys[id] || (keys[id] = { ease: false, k: [] });
    const at = track.k.findIndex((key) => key[0] === frame);
    if (at >= 0) track.k[at][1] = value;
    else {
      track.k.push([frame, value]);
      track.k.sort((a, b) => a[0] - b[0]);
    }
  }

  function prune(keys) {
    for (const id of Object.keys(keys)) if (!keys[id].k.length) delete keys[id];
  }

  const Keyline = { valueAt, paramsAt, animatable, xOfFrame, frameOfX, yOfValue, valueOfY, setKey, prune, HEIGHT, MARGIN };

  if (typeof window === 'undefined' || typeof document === 'undefined') {
    if (typeof module === 'object' && module && module.exports) module.exports = Keyline;
    return;
  }

  function node(tag, className, text) {
    const n = document.createElement(tag);
    if (className) n.className = className;
    if (text !== undefined) n.textContent = text;
    return n;
  }

  function themeColour(name) {
    const v = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
    return v || '#ff4fa8';
  }

  // opts: host, specs(), label(spec), getParams(), getFrame(), setFrame(f), total(), onChange().
  Keyline.create = function create(opts) {
    const keys = {};
    let param = null;
    let drag = null; // {key: index} or {scrub: true}

    const root = node('div', 'kl');
    const head = node('div', 'kl-head');
    const list = node('select', 'kl-param');
    list.setAttribute('aria-label', 'Parâmetro animado');
    const keyBtn = node('button', 'btn small ghost kl-key', '◆ Keyframe aqui');
    const easeBtn = node('button', 'btn small ghost kl-ease', 'Suave');
    const clearBtn = node('button', 'btn small ghost kl-clear', 'Limpar');
    for (const b of [keyBtn, easeBtn, clearBtn]) b.type = 'button';
    const valueText = node('span', 'kl-value', '');
    head.append(node('span', 'kl-title', 'Keyframes'), list, keyBtn, easeBtn, clearBtn, valueText);
    const canvas = node('canvas', 'kl-canvas');
    canvas.style.height = HEIGHT + 'px';
    root.append(head, canvas, node('p', 'hint kl-hint', HINT));
    opts.host.after(root);

    const specOf = (id) => animatable(opts.specs()).find((s) => s.id === id) || null;
    const total = () => Math.max(1, Number(opts.total()) || 1);
    const frame = () => Number(opts.getFrame()) || 0;
    const animated = (id) => Boolean(keys[id] && keys[id].k.length);
    const valueNow = (id) => paramsAt(opts.getParams(), keys, frame())[id];

    function refill() {
      const entries = animatable(opts.specs());
      list.replaceChildren(...entries.map((s) => {
        const o = node('option', null, (animated(s.id) ? '◆ ' : '') + opts.label(s));
        o.value = s.id;
        return o;
      }));
      if (!entries.some((s) => s.id === param)) {
        param = entries.some((s) => s.id === 'intensity') ? 'intensity' : entries.length ? entries[0].id : null;
      }
      list.value = param || '';
    }

    function edited(refillList) {
      prune(keys);
      if (refillList) refill();
      draw();
      opts.onChange();
    }

    function size() {
      const r = canvas.getBoundingClientRect();
      return { w: r.width, h: r.height || HEIGHT };
    }

    function keyOnFrame() {
      return param && keys[param] ? keys[param].k.findIndex((key) => key[0] === frame()) : -1;
    }

    function fmt(spec, v) {
      return spec.type === 'int' ? String(Math.round(v)) : window.app.decimal(v, 3);
    }

    function draw() {
      keyBtn.textContent = keyOnFrame() >= 0 ? '◇ Tirar keyframe' : '◆ Keyframe aqui';
      easeBtn.classList.toggle('on', Boolean(param && keys[param] && keys[param].ease));
      const spec = param ? specOf(param) : null;
      valueText.textContent = spec ? `${opts.label(spec)}: ${fmt(spec, Number(valueNow(param)) || 0)}` : '';
      const { w, h } = size();
      if (!w) return;
      const ratio = window.devicePixelRatio || 1;
      canvas.width = Math.round(w * ratio);
      canvas.height = Math.round(h * ratio);
      const g = canvas.getContext('2d');
      if (!g) return;
      g.setTransform(ratio, 0, 0, ratio, 0, 0);
      g.clearRect(0, 0, w, h);
      const hot = themeColour('--hot');
      const pink = themeColour('--pink');
      const dim = themeColour('--dim');
      const line = themeColour('--line-2');
      const n = total();
      g.fillStyle = line;
      for (let i = 0; i <= 10; i++) g.fillRect(Math.round(MARGIN + (i / 10) * (w - 2 * MARGIN)), h - 6, 1, 6);
      g.fillStyle = dim;
      for (const id of Object.keys(keys)) {
        if (id === param) continue;
        for (const [f] of keys[id].k) {
          g.beginPath();
          g.arc(xOfFrame(f, n, w), h - 3, 1.6, 0, Math.PI * 2);
          g.fill();
        }
      }
      if (spec) {
        const [lo, hi] = span(spec);
        const track = keys[param];
        const steps = Math.max(2, Math.round(w / 3));
        const stat = Number(opts.getParams()[param]) || 0;
        g.strokeStyle = animated(param) ? pink : line;
        g.lineWidth = 2;
        g.beginPath();
        for (let i = 0; i <= steps; i++) {
          const f = (i / steps) * (n - 1);
          const v = animated(param) ? valueAt(track, f) : stat;
          const x = xOfFrame(f, n, w);
          const y = yOfValue(v, lo, hi, h);
          if (i === 0) g.moveTo(x, y);
          else g.lineTo(x, y);
        }
        g.stroke();
        if (track) {
          track.k.forEach(([f, v], i) => {
            const r = drag && drag.key === i ? 7 : 5.5;
            const x = xOfFrame(f, n, w);
            const y = yOfValue(v, lo, hi, h);
            g.beginPath();
            g.moveTo(x, y - r);
            g.lineTo(x + r, y);
            g.lineTo(x, y + r);
            g.lineTo(x - r, y);
            g.closePath();
            g.fillStyle = hot;
            g.fill();
            g.strokeStyle = '#000';
            g.lineWidth = 1.5;
            g.stroke();
          });
        }
      }
      g.fillStyle = hot;
      g.fillRect(xOfFrame(frame(), n, w) - 1, 0, 2, h);
    }

    function at(event) {
      const r = canvas.getBoundingClientRect();
      return { x: event.clientX - r.left, y: event.clientY - r.top, w: r.width, h: r.height || HEIGHT };
    }

    function hit(pt) {
      if (!param || !keys[param]) return -1;
      const spec = specOf(param);
      if (!spec) return -1;
      const [lo, hi] = span(spec);
      return keys[param].k.findIndex(([f, v]) =>
        Math.abs(xOfFrame(f, total(), pt.w) - pt.x) < 8 && Math.abs(yOfValue(v, lo, hi, pt.h) - pt.y) < 9);
    }

    // Moves the dragged key to the pointer; its frame stays when another key holds the new one.
    function dragTo(pt) {
      const track = keys[param];
      const spec = specOf(param);
      if (!track || !spec) return;
      const [lo, hi] = span(spec);
      const key = track.k[drag.key];
      const f = frameOfX(pt.x, total(), pt.w);
      if (!track.k.some((other) => other !== key && other[0] === f)) key[0] = f;
      key[1] = valueOfY(pt.y, lo, hi, pt.h, spec.type === 'int');
      track.k.sort((a, b) => a[0] - b[0]);
      drag.key = track.k.indexOf(key);
    }

    canvas.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) return;
      if (canvas.setPointerCapture) {
        try { canvas.setPointerCapture(event.pointerId); } catch (e) { /* a synthetic pointer */ }
      }
      const pt = at(event);
      const i = hit(pt);
      if (i >= 0) drag = { key: i };
      else {
        drag = { scrub: true };
        opts.setFrame(frameOfX(pt.x, total(), pt.w));
      }
      draw();
    });
    canvas.addEventListener('pointermove', (event) => {
      if (!drag) return;
      const pt = at(event);
      if (drag.scrub) opts.setFrame(frameOfX(pt.x, total(), pt.w));
      else dragTo(pt);
      draw();
    });
    const end = () => {
      if (!drag) return;
      const wasKey = drag.key !== undefined;
      drag = null;
      if (wasKey) opts.onChange();
      draw();
    };
    canvas.addEventListener('pointerup', end);
    canvas.addEventListener('pointercancel', end);
    canvas.addEventListener('dblclick', (event) => {
      const spec = param ? specOf(param) : null;
      if (!spec) return;
      const pt = at(event);
      const [lo, hi] = span(spec);
      setKey(keys, param, frameOfX(pt.x, total(), pt.w), valueOfY(pt.y, lo, hi, pt.h, spec.type === 'int'));
      edited(true);
    });
    canvas.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      const i = hit(at(event));
      if (i < 0) return;
      keys[param].k.splice(i, 1);
      edited(true);
    });

    list.addEventListener('change', () => {
      param = list.value || null;
      draw();
    });
    keyBtn.addEventListener('click', () => {
      if (!param) return;
      const i = keyOnFrame();
      if (i >= 0) keys[param].k.splice(i, 1);
      else setKey(keys, param, frame(), Number(valueNow(param)) || 0);
      edited(true);
    });
    easeBtn.addEventListener('click', () => {
      if (!param) return;
      const track = keys[param] || (keys[param] = { ease: false, k: [] });
      track.ease = !track.ease;
      edited(false);
    });
    clearBtn.addEventListener('click', () => {
      if (param) delete keys[param];
      edited(true);
    });
    if (typeof ResizeObserver === 'function') new ResizeObserver(() => draw()).observe(canvas);

    return {
      keys,
      draw,
      refresh() {
        refill();
        draw();
      },
      animated,
      setAtFrame(id, value) {
        setKey(keys, id, frame(), value);
        edited(true);
      },
      show(on) {
        root.hidden = !on;
      },
      reset() {
        for (const id of Object.keys(keys)) delete keys[id];
        refill();
        draw();
      },
      get param() {
        return param;
      },
      root,
    };
  };

  window.Keyline = Keyline;
})();
