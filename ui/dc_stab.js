/* global module, require */
// The logger's stabilized export: one stabilizer job per segment, the files they make, and the
// stretch the stabilization test measures (needs no page); the screen's stabilization controls,
// batch and test.
(function () {
  'use strict';

  const node = typeof module === 'object' && module && module.exports;
  // Read when the screen builds its part: by then every logger file has filled the namespace.
  const D = node ? Object.assign({}, require('./dc_timecode.js'), require('./dc_labels.js')) : window.app.decupador;
  const { round, rate, dur, tcToFrames, framesToTc, isDrop, clipName, fileStem } = D;
  const { baseName, decimal } = node ? require('./app.js') : window.app;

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


  // The stabilization controls, the export's stabilized batch and the stabilization test. `screen`
  // holds what the screen's parts share: the state, the page helpers and each part's functions
  // (another part's looked up when called).
  function stabScreen(screen) {
    const { st, stab, $, el, view, invoke, listen, FADE_MS } = screen;

    // ---- Stabilization: shared controls, export block, batch ----

    async function stabilizerPresent() {
      try {
        const state = await invoke('sz_state');
        stab.present = Boolean(state && state.downloaded);
      } catch (err) {
        stab.present = false;
      }
      return stab.present;
    }

    // The mode buttons and the two sliders, bound to the shared settings; `changed` runs after each
    // change.
    function stabControls(box, changed) {
      const modes = el('div', 'segmented dc-stab-modes');
      for (const [mode, label] of [[0, 'Suave'], [1, 'Tripé']]) {
        const button = el('button', stab.mode === mode ? 'on' : '', label);
        button.type = 'button';
        button.addEventListener('click', () => {
          stab.mode = mode;
          changed();
        });
        modes.append(button);
      }
      const slider = (label, min, max, stepBy, value, text, set, disabled) => {
        const row = el('label', 'dc-slider');
        const input = el('input');
        input.type = 'range';
        input.min = String(min);
        input.max = String(max);
        input.step = String(stepBy);
        input.value = String(value);
        input.disabled = disabled;
        const shown = el('output', null, text(value));
        input.addEventListener('input', () => {
          set(Number(input.value));
          shown.textContent = text(Number(input.value));
          changed(true);
        });
        const head = el('span', 'dc-slider-head');
        head.append(el('span', null, label), shown);
        row.append(head, input);
        return row;
      };
      box.replaceChildren(modes,
        slider('Suavidade', 0.3, 6, 0.1, stab.smooth, (v) => `${decimal(v, 1)} s`, (v) => { stab.smooth = v; }, stab.mode === 1 && box.dataset.tripodLocks === '1'),
        slider('Corte máximo', 0.05, 0.3, 0.01, stab.crop, (v) => `${round(v * 100)}%`, (v) => { stab.crop = v; }, false));
    }

    function usedStabClips() {
      const used = [];
      for (const seg of st.segs) {
        const clip = st.clips[seg.ci];
        if (!used.includes(clip)) used.push(clip);
      }
      return used;
    }

    async function renderStabUi() {
      const used = usedStabClips();
      const present = await stabilizerPresent();
      if (!view.isConnected) return;
      const loose = used.filter((c) => !c.root).length;
      stab.ready = present && used.length > 0 && loose === 0;
      if (!stab.ready) stab.on = false;
      const sw = $('dc-x-stab-on');
      sw.disabled = !stab.ready;
      sw.setAttribute('aria-checked', String(stab.on));
      let hint;
      if (!present) hint = 'Baixe o Stabilizer na aba dele para usar aqui.';
      else if (loose) hint = `Só para clipes importados de uma pasta (+ Pasta): ${loose} clipe(s) entraram avulsos.`;
      else {
        const roots = Array.from(new Set(used.map((c) => c.root)));
        hint = `ProRes 4444 XQ em ${roots.map((root) => baseName(root.replace(/[\\/]+$/, '')) + '/Stabilizeds').join(', ')} · 1 s de folga em cada ponta · o XML usa os estabilizados.`;
      }
      $('dc-x-stab-hint').textContent = hint;
      const options = $('dc-x-stab-opts');
      options.hidden = !stab.on;
      if (stab.on) stabControls(options, (sliding) => { if (!sliding) renderStabUi(); });
    }

    function showBatch(fraction, text) {
      $('dc-x-prog').hidden = false;
      $('dc-x-prog-bar').style.setProperty('--p', `${Math.round(fraction * 100)}%`);
      $('dc-x-prog-text').textContent = text;
    }

    // Renders every job in one batch; resolves with the results, rejects with the failures' text.
    async function runStab(list) {
      const jobs = list.length;
      const results = [];
      stab.busy = true;
      showBatch(0, `Estabilizando trecho 1/${jobs} · 0%`);
      const offs = await Promise.all([
        listen('sz-batch-progress', (p) => {
          if (!Array.isArray(p)) return;
          const [index, done, total] = p.map(Number);
          const part = total > 0 ? done / total : 0;
          const fraction = Math.min(1, (index + part) / Math.max(1, jobs));
          showBatch(fraction, `Estabilizando trecho ${index + 1}/${jobs} · ${round(fraction * 100)}%`);
        }),
        listen('sz-batch-job', (r) => {
          if (r && Number.isInteger(r.index) && r.index >= 0 && r.index < jobs) results[r.index] = r;
        }),
      ]);
      const stop = () => { for (const off of offs) off(); };
      try {
        await invoke('sz_render_batch', { jobs: list.map((x) => x.job), params: stabParams(stab) });
      } catch (err) {
        stop();
        throw String(err);
      } finally {
        stab.busy = false;
      }
      stop();
      const fails = batchFailures(list, results);
      if (fails.length) throw fails.join(' · ');
      const warns = results.filter((r) => r.warn).length;
      showBatch(1, `${jobs} trechos estabilizados` + (warns ? ` · ${warns} sem estabilizar (cena sem fundo estável, saiu o original em ProRes)` : ''));
      return { results, warns };
    }

    // ---- Stabilization test ----

    const testDialog = window.app.modal($('dc-st-modal'), { cancel: () => closeStabTest(), fadeMs: FADE_MS });
    const testVideo = $('dc-st-video');
    const test = { range: null, busy: false, again: false, open: false, timer: null };

    // The stabilizer's state is asked with the package state; a change of clip uses the last answer
    // (its state command looks at the installed plug-ins, too slow to ask on every step).
    async function renderStabButton(ask) {
      const present = ask ? await stabilizerPresent() : stab.present;
      const button = $('dc-stab-test');
      if (!button) return;
      button.disabled = !(present && screen.curClip());
      button.title = present
        ? 'Mede o movimento do trecho atual e mostra o original e o estabilizado lado a lado (Stabilizer)'
        : 'Baixe o Stabilizer na aba dele para testar aqui.';
    }

    function openStabTest() {
      const range = testRange(st);
      if (!range) return;
      screen.stopPlay();
      const clip = st.clips[range.clip];
      const a = clip.a;
      const fps = rate(a).fps;
      const w = Math.floor(Math.min(640, a.width || 640) / 2) * 2;
      const h = Math.floor(round(((a.height || 360) * w) / (a.width || 640)) / 2) * 2;
      $('dc-st-stage').style.aspectRatio = `${2 * w + 8} / ${Math.max(2, h)}`;
      $('dc-st-sub').textContent = [clip.name, range.k >= 0 ? `trecho ${range.k + 1}` : 'em volta do cursor',
        `${dur(range.from / fps)}–${dur(range.to / fps)}`].join(' · ');
      unloadTestVideo();
      $('dc-st-labels').hidden = true;
      $('dc-st-crop').textContent = '—';
      $('dc-st-note').textContent = '';
      test.range = range;
      test.open = true;
      renderStabTest();
      testDialog.open();
      runStabTest();
    }

    function unloadTestVideo() {
      try {
        testVideo.pause();
      } catch (err) {
        // Nothing plays.
      }
      testVideo.removeAttribute('src');
      testVideo.hidden = true;
      try {
        testVideo.load();
      } catch (err) {
        // Nothing was loaded.
      }
    }

    function showWait(fraction, text) {
      $('dc-st-wait').hidden = false;
      $('dc-st-wait-bar').style.setProperty('--p', `${Math.round(fraction * 100)}%`);
      $('dc-st-wait-text').textContent = text;
    }

    async function runStabTest() {
      if (test.busy) {
        test.again = true;
        invoke('sz_cancel').catch(() => {});
        return;
      }
      const range = test.range;
      const clip = range && st.clips[range.clip];
      if (!clip) return;
      test.busy = true;
      showWait(0, 'Medindo o movimento…');
      const off = await listen('sz-test-progress', (p) => {
        if (!Array.isArray(p)) return;
        const [phase, done, total] = p.map(Number);
        const f = total > 0 ? done / total : 0;
        const fraction = phase === 0 ? 0.3 * f : 0.3 + 0.7 * f;
        showWait(fraction, `${phase === 0 ? 'Medindo o movimento' : 'Montando o teste'} ${round(f * 100)}%`);
      });
      let result = null;
      let error = null;
      try {
        result = await invoke('sz_test', { path: clip.path, from: range.from, to: range.to, params: stabParams(stab) });
      } catch (err) {
        error = String(err);
      }
      off();
      test.busy = false;
      if (test.again) {
        test.again = false;
        if (test.open) runStabTest();
        return;
      }
      if (!test.open) return;
      if (error !== null) {
        showWait(0, error === 'cancelado' ? 'Cancelado.' : error);
        return;
      }
      showTestResult(result || {});
    }

    function showTestResult(result) {
      $('dc-st-wait').hidden = true;
      if (typeof result.video === 'string') {
        testVideo.muted = true;
        testVideo.loop = true;
        testVideo.src = window.__zrt.fileUrl(result.video);
        testVideo.hidden = false;
        Promise.resolve().then(() => testVideo.play()).catch(() => {});
      }
      $('dc-st-labels').hidden = false;
      const reliability = round((Number(result.reliability) || 0) * 100);
      if (result.reliable === false) {
        $('dc-st-crop').textContent = 'sem estabilizar';
        $('dc-st-note').textContent = `Só ${reliability}% dos quadros têm fundo estável para medir (sujeito grande se mexendo, borrão): na exportação este trecho sai como está.`;
        return;
      }
      const crop = Number(result.crop);
      $('dc-st-crop').textContent = crop > 1.0005 ? `corte ${decimal((1 - 1 / crop) * 100, 1)}%` : 'sem corte';
      const att = result.attenuation;
      $('dc-st-note').textContent = `${reliability}% dos quadros bem medidos.` +
        (att !== null && att !== undefined && Number(att) < 0.995 ? ` A correção foi reduzida para ${round(Number(att) * 100)}% para caber no corte máximo.` : '');
    }

    function renderStabTest() {
      const box = $('dc-st-ctl');
      box.dataset.tripodLocks = '1';
      stabControls(box, (sliding) => {
        if (!sliding) renderStabTest();
        clearTimeout(test.timer);
        test.timer = setTimeout(() => {
          test.timer = null;
          if (test.open) runStabTest();
        }, FADE_MS);
      });
      const clip = test.range && st.clips[test.range.clip];
      const root = clip && clip.root;
      const on = $('dc-st-on');
      on.textContent = stab.on ? 'Estabilização ligada na exportação' : 'Estabilizar na exportação';
      on.disabled = stab.on || !root;
      $('dc-st-hint').textContent = root
        ? `Os ajustes valem para todos os trechos na exportação (ProRes 4444 XQ em ${baseName(root.replace(/[\\/]+$/, ''))}/Stabilizeds).`
        : 'Para estabilizar na exportação, importe o clipe pela + Pasta (os estabilizados vão para <pasta>/Stabilizeds).';
    }

    function closeStabTest() {
      if (test.busy) invoke('sz_cancel').catch(() => {});
      clearTimeout(test.timer);
      test.timer = null;
      test.open = false;
      unloadTestVideo();
      testDialog.close();
    }

    return { renderStabButton, renderStabUi, runStab, openStabTest, closeStabTest, renderStabTest };
  }

  const api = {
    stabScreen,
    stabParams, stabOutPath, stabJobs, batchFailures, withStabilized, testRange,
  };
  if (node) module.exports = api;
  else Object.assign(window.app.decupador, api);
})();
