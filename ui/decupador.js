/* global module, require */
// Footage logger: the screen. Its page-free logic (the clip list, the toolbar's status, the weight
// triangle and the export choices) takes the screen's state as an argument, so node's tests load
// this file as a module; the screen starts only where its view exists. The logic it draws on is in
// the dc_*.js files, loaded before it, on `app.decupador`.
(function () {
  'use strict';

  const node = typeof module === 'object' && module && module.exports;
  const D = node
    ? Object.assign({}, ...['dc_timecode', 'dc_scoring', 'dc_duplicates', 'dc_labels', 'dc_timeline', 'dc_fcp7', 'dc_fcpxml',
      'dc_stab', 'dc_viewer', 'dc_canvas'].map((name) => require(`./${name}.js`)))
    : window.app.decupador;
  const { baseName, decimal } = node ? require('./app.js') : window.app;
  const {
    round, rate, dur, rateText, FLAGS, PRESETS, newState, usePreset, readSettings, settingsRecord, parts, flagsOf,
    markDuplicates, defuse, sceneLabels, cameraName, computeSegments, BEST, usedClips, buildFcp7, buildFcpxml, stabJobs, withStabilized,
  } = D;

  // ---- Screen logic that needs no page ----

  function newEntry(path, root) {
    return { path, root: root || null, name: baseName(path), status: 'fila', progress: 0, a: null, poster: null,
      thumbs: null, proxy: null, error: null, segs: [], mean: null };
  }

  // Appends the paths not yet listed; a listed path gains the root when it had none. Gives how
  // many entries were added.
  function addEntries(st, paths, root) {
    const known = new Map(st.clips.map((clip) => [clip.path, clip]));
    let added = 0;
    for (const path of paths) {
      if (typeof path !== 'string' || !path) continue;
      const listed = known.get(path);
      if (listed) {
        if (!listed.root && root) listed.root = root;
        continue;
      }
      const entry = newEntry(path, root);
      st.clips.push(entry);
      known.set(path, entry);
      added++;
    }
    return added;
  }

  // The list as stored ("dc.clips", or the older "dc.paths" without roots); every entry "fila".
  function storedClips(storage) {
    const clips = readJson(storage, 'clips');
    if (Array.isArray(clips)) {
      return clips.filter((c) => c && typeof c.path === 'string' && c.path)
        .map((c) => newEntry(c.path, typeof c.root === 'string' ? c.root : null));
    }
    const paths = readJson(storage, 'paths');
    if (Array.isArray(paths)) return paths.filter((p) => typeof p === 'string' && p).map((p) => newEntry(p, null));
    return [];
  }

  // A stored value that cannot be read or parsed counts as absent.
  function readJson(storage, name) {
    try {
      return JSON.parse(storage.getItem('dc.' + name));
    } catch (err) {
      return null;
    }
  }

  // A failed write is ignored: the list and settings then last until the window closes.
  function writeJson(storage, name, value) {
    try {
      storage.setItem('dc.' + name, JSON.stringify(value));
    } catch (err) {
      // Nothing to do.
    }
  }

  // The toolbar's status: text, whole percent done and whether the bar shows.
  function progressOf(st) {
    const c = st.clips.length;
    let ok = 0;
    let failed = 0;
    let done = 0;
    for (const clip of st.clips) {
      if (clip.status === 'ok') ok++;
      if (clip.status === 'erro') failed++;
      if (clip.status === 'ok' || clip.status === 'erro') done += 1;
      else if (clip.status === 'analisando') done += clip.progress;
    }
    const pct = c ? round((done / c) * 100) : 0;
    let text = '';
    if (c && st.running) text = `analisando ${pct}% · ${ok}/${c}`;
    else if (c) text = `${ok}/${c} analisados` + (failed ? ` · ${failed} com erro` : '');
    return { text, pct, bar: st.running };
  }

  // Weights from a point of the triangle's view box: its barycentric coordinates over the focus,
  // exposure and motion corners, negatives as 0, shares of their sum, two decimals.
  const CORNERS = { focus: [110, 14], motion: [12, 184], exposure: [208, 184] };

  function weightsAt(x, y) {
    const [x1, y1] = CORNERS.focus;
    const [x2, y2] = CORNERS.exposure;
    const [x3, y3] = CORNERS.motion;
    const det = (y2 - y3) * (x1 - x3) + (x3 - x2) * (y1 - y3);
    const r1 = ((y2 - y3) * (x - x3) + (x3 - x2) * (y - y3)) / det;
    const r2 = ((y3 - y1) * (x - x3) + (x1 - x3) * (y - y3)) / det;
    const [l1, l2, l3] = [r1, r2, 1 - r1 - r2].map((v) => Math.max(0, v));
    const sum = l1 + l2 + l3 || 1;
    const two = (v) => round((v / sum) * 100) / 100;
    return [two(l1), two(l2), two(l3)];
  }

  function weightPoint(w) {
    const sum = w[0] + w[1] + w[2] || 1;
    const at = (k) => (w[0] * CORNERS.focus[k] + w[1] * CORNERS.exposure[k] + w[2] * CORNERS.motion[k]) / sum;
    return [at(0), at(1)];
  }

  // ---- Export choices ----

  const APPS = [
    { id: 'premiere', name: 'Premiere Pro', formats: [
      { id: 'fcp7', label: 'FCP7 XML', hint: 'Arquivo > Importar no Premiere Pro (vira uma sequência com os trechos)' }] },
    { id: 'resolve', name: 'DaVinci Resolve', formats: [
      { id: 'fcp7', label: 'FCP7 XML (recomendado)', hint: 'File > Import > Timeline, com "importar clipes para o Media Pool" ligado. Traz os marcadores com a nota.' },
      { id: 'fcpxml', label: 'FCPXML 1.10', hint: 'File > Import > Timeline. O Resolve não lê os marcadores do FCPXML.' }] },
    { id: 'fcp', name: 'Final Cut Pro', formats: [
      { id: 'fcpxml', label: 'FCPXML 1.10', hint: 'Arquivo > Importar > XML no Final Cut Pro 10.6 ou mais novo' }] },
  ];

  function appOf(id) {
    return APPS.find((a) => a.id === id) || APPS[0];
  }

  // Choosing an application keeps the format when it offers it, else takes its first.
  function chooseApp(st, id) {
    const target = appOf(id);
    st.app = target.id;
    if (!target.formats.some((f) => f.id === st.fmt)) st.fmt = target.formats[0].id;
  }

  function exportFileName(name, fcp7) {
    return name.replace(/[\\/:*?"<>|]+/g, '-') + (fcp7 ? '.xml' : '.fcpxml');
  }

  function exportSummary(st) {
    const n = st.segs.length;
    if (st.layout === 'cuts') {
      const k = new Set(st.segs.map((seg) => seg.ci)).size;
      let total = 0;
      for (const seg of st.segs) total += (seg.outF - seg.inF) / rate(st.clips[seg.ci].a).fps;
      return `${n} trechos de ${k} clipes · ${dur(total)} no total. Os arquivos originais continuam onde estão (o XML só aponta para eles).`;
    }
    const b = st.segs.filter((seg) => seg.score >= BEST).length;
    return `${usedClips(st).length} clipes inteiros na trilha 1 · ${b} trechos 80%+ na 3 · ${n - b} entre ${st.thr}% e 80% na 2 · ` +
      'o que é cada cena na 4 · câmera na 5 (as de texto vêm desligadas para não cobrir a imagem). Os arquivos originais continuam onde estão.';
  }

  function exportWarnings(st) {
    const used = usedClips(st);
    const out = [];
    const noTc = used.filter((c) => !c.a.timecode).length;
    if (noTc) out.push(`${noTc} clipe(s) sem timecode no arquivo: entram começando em 00:00:00:00.`);
    const rates = [];
    for (const c of used) {
      const r = rate(c.a);
      const key = `${r.num}/${r.den}`;
      if (!rates.some((x) => x.key === key)) rates.push({ key, text: rateText(r) });
    }
    // Joined by semicolons: the rates themselves carry decimal commas.
    if (rates.length > 1) out.push(`Taxas de quadro misturadas (${rates.map((x) => x.text).join('; ')}): a sequência usa a mais comum.`);
    const vfr = used.filter((c) => rate(c.a).vfr).length;
    if (vfr) out.push(`${vfr} clipe(s) de celular com taxa variável: confira o primeiro corte de cada um no editor.`);
    return out;
  }

  // ---- The screen ----

  // Runs once the page has loaded and the view exists. Page globals (invoke, $, toast, app, acct)
  // are looked up when used.
  function startScreen() {
    const doc = document;
    const $ = (id) => doc.getElementById(id);
    const el = (tag, className, text) => window.app.el(tag, className, text);
    const invoke = (cmd, args) => window.invoke(cmd, args);
    const toast = (msg, isErr) => window.toast(msg, isErr);
    const call = (cmd, args) => window.app.call(cmd, args);
    const failed = window.app.failed;
    const listen = (name, handler) => window.__zrt.listen(name, (event) => handler(event.payload));
    const storage = (() => {
      try {
        return window.localStorage;
      } catch (err) {
        return null;
      }
    })();
    const store = {
      get: (name) => (storage ? readJson(storage, name) : null),
      set: (name, value) => { if (storage) writeJson(storage, name, value); },
    };
    const view = $('view-decupador');
    const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;
    const dataUrl = (type, b64) => (typeof b64 === 'string' && BASE64.test(b64) ? `data:${type};base64,${b64}` : null);
    const FADE_MS = 250;
    const st = newState();
    const stab = st.stab;

    function hasPackage() {
      return Boolean(st.state && st.state.downloaded);
    }

    function saveSettings() {
      store.set('settings', settingsRecord(st));
    }

    function saveClips() {
      store.set('clips', st.clips.map((c) => ({ path: c.path, root: c.root })));
    }

    // ---- Package state ----

    // The package state as last drawn. The screen is drawn at once with what it knows; an answer
    // that changes nothing draws nothing, so a visit is not laid out a second time when the state
    // comes back.
    let drawnState;

    // The newest logger package the account lists ('' when it lists none).
    function latestPackage() {
      return window.app.latestVersion(window.acct, 'decupador');
    }

    async function loadState() {
      try {
        st.state = await invoke('dc_state');
      } catch (err) {
        st.state = null;
      }
      if (!view.isConnected) return false;
      const drawn = JSON.stringify([st.state, latestPackage()]);
      if (drawn !== drawnState) {
        drawnState = drawn;
        renderPackage();
      }
      renderStabButton(true);
      return hasPackage();
    }

    function renderPackage() {
      const badge = $('dc-badge-version');
      const version = hasPackage() ? String(st.state.downloaded) : '';
      const latest = latestPackage();
      const outdated = Boolean(version && latest && latest !== version);
      badge.textContent = version ? `pacote ${version}` + (outdated ? ` · nova ${latest}` : '') : 'não baixado';
      badge.classList.toggle('warn', outdated);
      badge.classList.toggle('muted', !outdated);
      const download = $('dc-btn-download');
      if (!download.dataset.busy) {
        download.hidden = Boolean(version) && !outdated;
        download.textContent = outdated ? 'Atualizar o Decupador' : 'Baixar o Decupador';
      }
      $('dc-add-files').hidden = !version;
      $('dc-add-folder').hidden = !version;
      const dot = $('dc-nav-dot');
      if (dot) dot.classList.toggle('ok', Boolean(version));
      renderToolbar();
    }

    async function download() {
      const button = $('dc-btn-download');
      button.disabled = true;
      button.dataset.busy = '1';
      const label = button.textContent;
      button.textContent = 'Baixando…';
      const said = await call('dc_download');
      if (said !== failed) toast(String(said));
      delete button.dataset.busy;
      button.disabled = false;
      button.textContent = label;
      if (await loadState()) run();
    }

    // ---- Clips and the analysis run ----

    async function addPaths(paths, root) {
      const added = addEntries(st, paths, root);
      saveClips();
      if (!added) return;
      toast(`${added} clipe(s) na lista.`);
      update();
      if (hasPackage()) run();
    }

    async function pickFiles() {
      const paths = await call('dc_pick_files');
      if (Array.isArray(paths) && paths.length) await addPaths(paths, null);
    }

    async function pickFolder() {
      const pick = await call('dc_pick_folder');
      if (!pick || pick === failed) return;
      const files = Array.isArray(pick.files) ? pick.files : [];
      if (!files.length) {
        toast('Nenhum vídeo nessa pasta.');
        return;
      }
      await addPaths(files, typeof pick.root === 'string' ? pick.root : null);
    }

    async function run() {
      if (st.running) return;
      const todo = st.clips.filter((c) => c.status === 'fila' || c.status === 'erro');
      if (!todo.length) return;
      if (!hasPackage()) {
        toast('Baixe o Decupador primeiro.', true);
        return;
      }
      for (const clip of todo) {
        clip.status = 'fila';
        clip.progress = 0;
        clip.error = null;
      }
      st.running = true;
      renderToolbar();
      renderList();
      await call('dc_analyze', { paths: todo.map((c) => c.path), every: 6, jobs: 2 });
      st.running = false;
      for (const clip of st.clips) {
        if (clip.status !== 'analisando') continue;
        clip.status = 'fila';
        clip.progress = 0;
      }
      refresh();
    }

    function clipIndex(path) {
      return st.clips.findIndex((c) => c.path === path);
    }

    function onProgress(payload) {
      if (!Array.isArray(payload)) return;
      const [path, done, total] = payload;
      const i = clipIndex(path);
      if (i < 0) return;
      const clip = st.clips[i];
      if (clip.status === 'ok' || clip.status === 'erro') return;
      clip.status = 'analisando';
      clip.progress = Number(total) > 0 ? Math.min(1, Math.max(0, Number(done) / Number(total))) : 0;
      renderToolbar();
      renderItem(i);
    }

    function onClip(result) {
      if (!result || typeof result !== 'object') return;
      const i = clipIndex(result.path);
      if (i < 0) return;
      const clip = st.clips[i];
      clip.progress = 0;
      if (result.error !== null && result.error !== undefined) {
        clip.status = result.error === 'cancelado' ? 'fila' : 'erro';
        clip.error = String(result.error);
      } else {
        let a = null;
        try {
          a = JSON.parse(result.analysis);
        } catch (err) {
          a = null;
        }
        // A record that is not an object, or whose samples are not records, cannot be scored either.
        const isRecord = (v) => Boolean(v) && typeof v === 'object' && !Array.isArray(v);
        const samples = isRecord(a) ? a.samples : null;
        if (!isRecord(a) || (samples !== undefined && samples !== null && !(Array.isArray(samples) && samples.every(isRecord)))) {
          clip.status = 'erro';
          clip.error = 'resultado ilegível';
          clip.a = null;
        } else {
          clip.a = defuse(a);
          clip.poster = dataUrl('image/png', result.poster);
          clip.thumbs = typeof result.thumbs === 'string' ? result.thumbs : null;
          clip.proxy = typeof result.proxy === 'string' ? result.proxy : null;
          clip.status = 'ok';
          clip.error = null;
        }
      }
      if (clip.a && !firstArrived) firstArrived = clip;
      if (refreshTimer === null) refreshTimer = setTimeout(refresh, REFRESH_MS);
    }

    // Clips arrive in bursts (a restored list is answered from the cache within milliseconds), so
    // duplicates, segments and the drawing are redone once per burst rather than once per clip.
    const REFRESH_MS = 60;
    let refreshTimer = null;
    let firstArrived = null;

    function refresh() {
      clearTimeout(refreshTimer);
      refreshTimer = null;
      const first = firstArrived;
      firstArrived = null;
      markDuplicates(st);
      update();
      const i = first ? st.clips.indexOf(first) : -1;
      if (st.cur.clip < 0 && i >= 0 && first.a) select(i, firstSample(first));
    }

    function firstSample(clip) {
      return clip.segs && clip.segs.length ? clip.segs[0].first : 0;
    }

    function clearList() {
      if (st.running) {
        toast('Pare a análise antes de limpar a lista.', true);
        return;
      }
      stopPlay();
      st.clips = [];
      st.cur = { clip: -1, sample: 0 };
      store.set('clips', []);
      store.set('paths', []);
      update();
      renderSegments();
      renderStabButton();
    }

    // Recomputes the segments and redraws everything.
    function update() {
      if (!view.isConnected) return;
      computeSegments(st);
      renderToolbar();
      renderList();
      renderSettings();
      renderViewer(false);
      drawTimeline();
      renderSegments();
    }

    // ---- Toolbar and clip list ----

    function renderToolbar() {
      const p = progressOf(st);
      $('dc-status').textContent = p.text;
      const bar = $('dc-progress');
      bar.hidden = !p.bar;
      bar.style.setProperty('--p', p.pct + '%');
      bar.setAttribute('aria-valuenow', String(p.pct));
      const runButton = $('dc-run');
      runButton.textContent = st.running ? 'Parar' : 'Analisar';
      runButton.hidden = !st.running && !st.clips.some((c) => c.status === 'fila' || c.status === 'erro');
      const exportButton = $('dc-export');
      const n = st.segs.length;
      exportButton.textContent = n > 0 ? `Exportar ${n} trechos` : 'Exportar';
      exportButton.disabled = n === 0;
    }

    function details(clip) {
      if (clip.status === 'erro') return 'erro: ' + (clip.error || '?');
      if (clip.status === 'analisando') return `analisando ${round(clip.progress * 100)}%`;
      if (!clip.a) return 'na fila';
      const a = clip.a;
      const parts = [];
      const labels = sceneLabels(clip);
      const samples = a.samples || [];
      const mid = labels && samples.length ? labels[Math.floor(samples.length / 2)] : null;
      const n = (clip.segs || []).length;
      parts.push(cameraName(clip), dur(a.frames / rate(a).fps), n === 1 ? '1 trecho' : `${n} trechos`, `${a.height}p`);
      return (mid ? String(mid.content).toLowerCase() + ' · ' : '') + parts.join(' · ');
    }

    const SVG = 'http://www.w3.org/2000/svg';

    function svgEl(tag, attrs) {
      const node = doc.createElementNS(SVG, tag);
      for (const [key, value] of Object.entries(attrs || {})) node.setAttribute(key, String(value));
      return node;
    }

    // The item's score graph: segments as accent blocks on a 3-pixel band at the bottom, the score
    // as a line from 0.3 (bottom) to 1 (top).
    function scoreGraph(clip) {
      const W = 200;
      const H = 26;
      const graph = svgEl('svg', { class: 'dc-graph', viewBox: `0 0 ${W} ${H}`, preserveAspectRatio: 'none', 'aria-hidden': 'true' });
      const a = clip.a;
      const frames = Math.max(1, a.frames);
      for (const seg of clip.segs || []) {
        const x = (seg.inF / frames) * W;
        graph.append(svgEl('rect', { class: 'seg', x: x.toFixed(1), y: H - 3, width: Math.max(2, ((seg.outF - seg.inF) / frames) * W).toFixed(1), height: 3 }));
      }
      const pts = (a.samples || []).map((s) => {
        const y = H - 4 - Math.min(1, Math.max(0, (s.score - 0.3) / 0.7)) * (H - 6);
        return `${((s.f / frames) * W).toFixed(1)},${y.toFixed(1)}`;
      });
      if (pts.length) graph.append(svgEl('polyline', { class: 'line', points: pts.join(' ') }));
      return graph;
    }

    function listItem(clip, i) {
      const item = el('button', 'dc-item');
      item.type = 'button';
      item.dataset.index = String(i);
      item.classList.toggle('on', i === st.cur.clip);
      item.classList.toggle('failed', clip.status === 'erro');
      item.title = clip.path + (clip.error && clip.status === 'erro' ? '\n' + clip.error : '');
      if (clip.poster) item.style.setProperty('--poster', `url("${clip.poster}")`);
      const text = el('span', 'dc-item-text');
      text.append(el('b', 'dc-item-name', clip.name), el('small', 'dc-item-meta', details(clip)));
      const score = el('span', 'dc-item-score', clip.a ? `${round((clip.mean || 0) * 100)}` : '');
      score.classList.toggle('has', Boolean(clip.segs && clip.segs.length));
      item.append(text, score);
      if (clip.status === 'analisando') {
        const bar = el('span', 'dc-item-bar');
        bar.style.setProperty('--p', round(clip.progress * 100) + '%');
        item.append(bar);
      }
      if (clip.a) item.append(scoreGraph(clip));
      return item;
    }

    function renderList() {
      const list = $('dc-list');
      if (!st.clips.length) {
        list.replaceChildren(el('p', 'dc-hint-empty', 'Nenhum clipe. Use + Clipes ou + Pasta.'));
      } else {
        list.replaceChildren(...st.clips.map(listItem));
      }
      $('dc-count').textContent = st.clips.length ? String(st.clips.length) : '';
      const analyzed = st.clips.filter((c) => c.a);
      if (analyzed.length) {
        let segTime = 0;
        let clipTime = 0;
        for (const c of analyzed) clipTime += c.a.frames / rate(c.a).fps;
        for (const seg of st.segs) segTime += (seg.outF - seg.inF) / rate(st.clips[seg.ci].a).fps;
        $('dc-sum').textContent = `${st.segs.length} trechos · ${dur(segTime)} de ${dur(clipTime)}`;
      } else {
        $('dc-sum').textContent = '';
      }
    }

    function renderItem(i) {
      const old = $('dc-list').querySelector(`.dc-item[data-index="${i}"]`);
      if (old) old.replaceWith(listItem(st.clips[i], i));
      else renderList();
    }

    function clickItem(i) {
      const clip = st.clips[i];
      if (!clip) return;
      if (clip.a) select(i, firstSample(clip));
      else toast(clip.status === 'erro' ? 'Erro: ' + (clip.error || '?') : 'Ainda não analisado.', clip.status === 'erro');
    }

    // ---- Settings panel ----

    const SLIDERS = [
      { id: 'dc-thr', key: 'thr', text: (v) => `${v}%` },
      { id: 'dc-minlen', key: 'minlen', text: (v) => `${decimal(v, 1)} s` },
      { id: 'dc-max', key: 'max', text: (v) => (v >= 20 ? 'todos' : String(v)) },
    ];

    function settingsChanged() {
      st.preset = 'custom';
      saveSettings();
      update();
    }

    function renderSettings() {
      for (const button of $('dc-presets').children) button.classList.toggle('on', button.dataset.preset === st.preset);
      $('dc-preset-hint').textContent = st.preset === 'custom'
        ? 'Personalizado: algum ajuste não bate com um preset.'
        : PRESETS[st.preset].hint;
      for (const s of SLIDERS) {
        const input = $(s.id);
        if (Number(input.value) !== st[s.key]) input.value = String(st[s.key]);
        $(s.id + '-v').textContent = s.text(st[s.key]);
      }
      $('dc-split').setAttribute('aria-checked', String(st.splitMove));
      renderTriangle();
      renderFlags();
    }

    function renderTriangle() {
      const [x, y] = weightPoint(st.w);
      const point = $('dc-tri-point');
      point.setAttribute('cx', x.toFixed(1));
      point.setAttribute('cy', y.toFixed(1));
      const sum = st.w[0] + st.w[1] + st.w[2] || 1;
      const share = (v) => `${round((v / sum) * 100)}%`;
      $('dc-w-focus').textContent = share(st.w[0]);
      $('dc-w-exposure').textContent = share(st.w[1]);
      $('dc-w-motion').textContent = share(st.w[2]);
    }

    function trianglePointer(event) {
      const box = $('dc-tri').getBoundingClientRect();
      if (!box.width || !box.height) return;
      st.w = weightsAt(((event.clientX - box.left) / box.width) * 220, ((event.clientY - box.top) / box.height) * 204);
      settingsChanged();
    }

    function flagCounts() {
      const counts = new Map(FLAGS.map((f) => [f.bit, 0]));
      for (const clip of st.clips) {
        if (!clip.a) continue;
        for (const s of clip.a.samples || []) {
          const fl = flagsOf(s);
          for (const f of FLAGS) if (fl & f.bit) counts.set(f.bit, counts.get(f.bit) + 1);
        }
      }
      return counts;
    }

    function renderFlags() {
      const counts = flagCounts();
      const rows = FLAGS.map((f) => {
        const row = el('div', 'dc-flag');
        row.dataset.bit = String(f.bit);
        const text = el('div', 'dc-flag-text');
        text.append(el('b', null, f.name), el('small', null, f.hint));
        const count = el('span', 'dc-flag-count', String(counts.get(f.bit)));
        count.title = 'amostras com esta marcação';
        row.append(text, count);
        if (f.info) {
          row.append(el('span', 'dc-flag-always', 'sempre'));
        } else {
          const excluded = st.ex.has(f.id);
          const sw = el('button', 'switch');
          sw.type = 'button';
          sw.setAttribute('role', 'switch');
          sw.setAttribute('aria-checked', String(excluded));
          sw.setAttribute('aria-label', f.name);
          sw.title = excluded ? 'excluindo' : 'mantendo';
          sw.dataset.flag = f.id;
          sw.append(el('span'));
          row.append(sw);
        }
        return row;
      });
      $('dc-flags').replaceChildren(...rows);
    }

    function showTab(name) {
      for (const tab of view.querySelectorAll('[data-dctab]')) tab.classList.toggle('on', tab.dataset.dctab === name);
      for (const pane of view.querySelectorAll('[data-dcpane]')) pane.classList.toggle('on', pane.dataset.dcpane === name);
    }

    // ---- The viewer, the clip timeline and stabilization (dc_viewer.js, dc_canvas.js, dc_stab.js) ----

    // What the parts share: the state, the page helpers, and each other's functions, looked up when
    // called.
    const screen = { st, stab, $, el, doc, view, invoke, toast, listen, dataUrl, FADE_MS };
    Object.assign(screen, D.viewerScreen(screen), D.canvasScreen(screen), D.stabScreen(screen));
    const {
      select, stopPlay, renderViewer, curClip, step, stepClip, togglePlay, renderPlayButton, renderSegments,
      drawTimeline, canvas, sampleAtX, showTip,
      renderStabButton, renderStabUi, runStab, openStabTest, closeStabTest, renderStabTest,
    } = screen;

    // ---- Export dialog ----

    // Escape does what "Fechar" does: while a batch runs that only cancels it.
    const exportDialog = window.app.modal($('dc-export-modal'), { cancel: () => closeExport(), fadeMs: FADE_MS });

    function renderExport() {
      for (const button of $('dc-x-apps').children) button.classList.toggle('on', button.dataset.app === st.app);
      const formats = appOf(st.app).formats;
      $('dc-x-fmts').replaceChildren(...formats.map((f) => {
        const button = el('button', 'dc-x-fmt' + (f.id === st.fmt ? ' on' : ''));
        button.type = 'button';
        button.dataset.fmt = f.id;
        button.append(el('b', null, f.label), el('small', null, f.hint));
        return button;
      }));
      for (const button of $('dc-x-layout').children) button.classList.toggle('on', button.dataset.layout === st.layout);
      $('dc-x-sum').textContent = exportSummary(st);
      $('dc-x-warn').replaceChildren(...exportWarnings(st).map((w) => el('li', null, w)));
    }

    function openExport() {
      if (!st.segs.length) return;
      renderExport();
      $('dc-x-prog').hidden = true;
      renderStabUi();
      exportDialog.open();
    }

    function closeExport() {
      if (stab.busy) {
        invoke('sz_cancel').catch(() => {});
        return;
      }
      exportDialog.close();
    }

    async function doExport() {
      const name = $('dc-x-name').value.trim() || 'Decupador';
      const markers = $('dc-x-markers').getAttribute('aria-checked') === 'true';
      const gap = Number($('dc-x-gap').value) || 0;
      const fcp7 = st.fmt === 'fcp7';
      const build = () => (fcp7 ? buildFcp7(st, name, markers, gap) : buildFcpxml(st, name, markers, gap));
      const go = $('dc-x-go');
      let content;
      if (stab.on && stab.ready) {
        if (stab.busy) return;
        go.disabled = true;
        try {
          const list = stabJobs(st);
          const { results } = await runStab(list);
          content = withStabilized(st, list, results, build);
        } catch (err) {
          toast('Estabilização: ' + window.app.errorText(err), true);
          go.disabled = false;
          return;
        }
        go.disabled = false;
      } else {
        content = build();
      }
      const saved = await call('dc_save', { content, name: exportFileName(name, fcp7), ext: fcp7 ? 'xml' : 'fcpxml', label: fcp7 ? 'FCP7 XML' : 'FCPXML' });
      if (saved && saved !== failed) {
        toast('Exportado: ' + baseName(saved));
        closeExport();
      }
    }

    // ---- Wiring ----

    function fitHeight() {
      if (!view.classList.contains('active')) return;
      const top = view.getBoundingClientRect().top;
      // At least the window's height; a stage taller than that makes the page scroll, never cuts it.
      view.style.minHeight = `${Math.max(520, Math.round(window.innerHeight - top - 14))}px`;
    }

    function onShown() {
      loadState();
      fitHeight();
      drawTimeline();
      renderList();
    }

    function typing(target) {
      return target instanceof window.Element && target.closest('input, select, textarea, [contenteditable="true"]') !== null;
    }

    // The logger's two dialogs, the login and the pop-ups keep the keys while they show.
    function dialogShown() {
      return doc.querySelector('[aria-modal="true"]:not([hidden])') !== null;
    }

    function onKey(event) {
      if (!view.classList.contains('active') || typing(event.target) || dialogShown()) return;
      const by = event.shiftKey ? 5 : 1;
      if (event.key === 'ArrowRight') step(by);
      else if (event.key === 'ArrowLeft') step(-by);
      else if (event.key === 'ArrowDown') stepClip(1);
      else if (event.key === 'ArrowUp') stepClip(-1);
      else if (event.key === ' ') {
        // A focused button would also take the space as a click when the key comes up.
        if (event.target instanceof window.HTMLElement && event.target.closest('button')) event.target.blur();
        togglePlay();
      }
      else return;
      event.preventDefault();
    }

    function wire() {
      $('dc-btn-download').addEventListener('click', download);
      $('dc-add-files').addEventListener('click', pickFiles);
      $('dc-add-folder').addEventListener('click', pickFolder);
      $('dc-run').addEventListener('click', () => {
        if (st.running) call('dc_cancel');
        else run();
      });
      $('dc-export').addEventListener('click', openExport);
      $('dc-clear').addEventListener('click', clearList);
      $('dc-list').addEventListener('click', (event) => {
        const item = event.target instanceof window.Element ? event.target.closest('.dc-item') : null;
        if (item) clickItem(Number(item.dataset.index));
      });
      for (const tab of view.querySelectorAll('[data-dctab]')) {
        tab.addEventListener('click', () => {
          showTab(tab.dataset.dctab);
          store.set('tab', tab.dataset.dctab);
        });
      }

      $('dc-presets').replaceChildren(...Object.entries(PRESETS).map(([key, p]) => {
        const button = el('button', null, p.name);
        button.type = 'button';
        button.dataset.preset = key;
        button.addEventListener('click', () => {
          usePreset(st, key);
          saveSettings();
          update();
        });
        return button;
      }));
      for (const s of SLIDERS) {
        $(s.id).addEventListener('input', (event) => {
          st[s.key] = Number(event.target.value);
          settingsChanged();
        });
      }
      $('dc-split').addEventListener('click', () => {
        st.splitMove = !st.splitMove;
        saveSettings();
        update();
      });
      const tri = $('dc-tri');
      tri.addEventListener('pointerdown', (event) => {
        if (tri.setPointerCapture && event.pointerId !== undefined) {
          try {
            tri.setPointerCapture(event.pointerId);
          } catch (err) {
            // A synthetic pointer cannot be captured.
          }
        }
        trianglePointer(event);
      });
      tri.addEventListener('pointermove', (event) => {
        if (event.buttons & 1) trianglePointer(event);
      });
      $('dc-flags').addEventListener('click', (event) => {
        const sw = event.target instanceof window.Element ? event.target.closest('[data-flag]') : null;
        if (!sw) return;
        if (st.ex.has(sw.dataset.flag)) st.ex.delete(sw.dataset.flag);
        else st.ex.add(sw.dataset.flag);
        settingsChanged();
      });
      $('dc-flags').addEventListener('pointerover', (event) => {
        const row = event.target instanceof window.Element ? event.target.closest('.dc-flag') : null;
        const bit = row ? Number(row.dataset.bit) : 0;
        if (bit !== st.hlFlag) {
          st.hlFlag = bit;
          drawTimeline();
        }
      });
      $('dc-flags').addEventListener('pointerleave', () => {
        st.hlFlag = 0;
        drawTimeline();
      });
      $('dc-metrics').addEventListener('pointerover', (event) => {
        const group = event.target instanceof window.Element ? event.target.closest('[data-group]') : null;
        const hl = group ? group.dataset.group : null;
        if (hl !== st.hl) {
          st.hl = hl;
          drawTimeline();
        }
      });
      $('dc-metrics').addEventListener('pointerleave', () => {
        st.hl = null;
        drawTimeline();
      });

      $('dc-prev-clip').addEventListener('click', () => stepClip(-1));
      $('dc-back').addEventListener('click', () => step(-1));
      $('dc-play').addEventListener('click', togglePlay);
      $('dc-fwd').addEventListener('click', () => step(1));
      $('dc-next-clip').addEventListener('click', () => stepClip(1));
      $('dc-stab-test').addEventListener('click', openStabTest);
      let dragging = false;
      canvas.addEventListener('pointerdown', (event) => {
        const si = sampleAtX(event.clientX);
        if (si < 0) return;
        dragging = true;
        if (st.playing) stopPlay();
        select(st.cur.clip, si);
      });
      canvas.addEventListener('pointermove', (event) => {
        const si = sampleAtX(event.clientX);
        if (dragging && (event.buttons & 1) && si >= 0 && si !== st.cur.sample) select(st.cur.clip, si);
        if (si !== st.hover) {
          st.hover = si;
          drawTimeline();
        }
        showTip(event, si);
      });
      window.addEventListener('pointerup', () => { dragging = false; });
      canvas.addEventListener('pointerleave', () => {
        $('dc-tip').hidden = true;
        st.hover = -1;
        drawTimeline();
      });
      $('dc-segs').addEventListener('click', (event) => {
        const button = event.target instanceof window.Element ? event.target.closest('[data-seg]') : null;
        const clip = curClip();
        if (button && clip) select(st.cur.clip, clip.segs[Number(button.dataset.seg)].first);
      });
      $('dc-segs').addEventListener('pointerover', (event) => {
        const button = event.target instanceof window.Element ? event.target.closest('[data-seg]') : null;
        const k = button ? Number(button.dataset.seg) : -1;
        if (k !== st.hlSeg) {
          st.hlSeg = k;
          drawTimeline();
        }
      });
      $('dc-segs').addEventListener('pointerleave', () => {
        st.hlSeg = -1;
        drawTimeline();
      });
      doc.addEventListener('keydown', onKey);

      $('dc-x-apps').replaceChildren(...APPS.map((a) => {
        const button = el('button', null, a.name);
        button.type = 'button';
        button.dataset.app = a.id;
        return button;
      }));
      $('dc-x-apps').addEventListener('click', (event) => {
        const button = event.target instanceof window.Element ? event.target.closest('[data-app]') : null;
        if (!button) return;
        chooseApp(st, button.dataset.app);
        renderExport();
      });
      $('dc-x-fmts').addEventListener('click', (event) => {
        const button = event.target instanceof window.Element ? event.target.closest('[data-fmt]') : null;
        if (!button) return;
        st.fmt = button.dataset.fmt;
        renderExport();
      });
      $('dc-x-layout').addEventListener('click', (event) => {
        const button = event.target instanceof window.Element ? event.target.closest('[data-layout]') : null;
        if (!button) return;
        st.layout = button.dataset.layout;
        saveSettings();
        renderExport();
      });
      $('dc-x-markers').addEventListener('click', (event) => {
        const sw = event.currentTarget;
        sw.setAttribute('aria-checked', String(sw.getAttribute('aria-checked') !== 'true'));
      });
      $('dc-x-stab-on').addEventListener('click', () => {
        if (!stab.ready) return;
        stab.on = !stab.on;
        renderStabUi();
      });
      $('dc-x-close').addEventListener('click', closeExport);
      $('dc-x-go').addEventListener('click', doExport);
      $('dc-st-close').addEventListener('click', closeStabTest);
      $('dc-st-on').addEventListener('click', () => {
        stab.on = true;
        toast('Estabilização ligada: os trechos saem estabilizados na exportação.');
        renderStabTest();
      });

      listen('dc-progress', onProgress);
      listen('dc-clip', onClip);
      window.app.on('account-loaded', renderPackage);
      new MutationObserver(() => {
        if (!view.isConnected) return;
        const active = view.classList.contains('active');
        if (active && !view.dataset.shown) onShown();
        if (active) view.dataset.shown = '1';
        else delete view.dataset.shown;
      }).observe(view, { attributes: true, attributeFilter: ['class'] });
      window.addEventListener('resize', () => {
        fitHeight();
        drawTimeline();
      });
    }

    try {
      if (storage) readSettings(st, storage);
    } catch (err) {
      // Storage that cannot be reached leaves the defaults in place.
    }
    wire();
    if (store.get('tab') === 'settings') showTab('settings');
    st.clips = storage ? storedClips(storage) : [];
    update();
    renderPlayButton();
    loadState().then((present) => {
      if (present && st.clips.length) run();
    });
  }


  const logic = {
    newEntry, addEntries, storedClips, progressOf, weightsAt, weightPoint,
    APPS, chooseApp, exportFileName, exportSummary, exportWarnings,
  };

  if (node) module.exports = logic;
  else {
    Object.assign(window.app.decupador, logic);
    if (document.getElementById('view-decupador')) startScreen();
  }
})();
