/* global app, invoke, $, toast, STATE_LABEL */
// Stabilizer screen: opens a clip, measures the camera's motion over a range, shows the measured and
// corrected camera path, an original and a stabilized frame side by side and the plan's crop;
// settings only re-solve the plan; the render writes the range as ProRes 4444 XQ.
(function () {
  'use strict';

  const PRODUCT = 'stabilizer';
  const PREVIEW_W = 720;
  const PREVIEW_MS = 90;
  const RESOLVE_MS = 120;
  const ACCENT = 'hsl(265 90% 72%)';
  const DEF = Object.freeze({ mode: 0, smooth: 1.5, strength: 1, rotation: true, zoom: true, autoCrop: true, maxCrop: 0.15 });
  const MODE_HINT = Object.freeze([
    'Suave: segue o movimento da câmera e tira só os trancos (bom para câmera na mão andando).',
    'Tripé: trava o enquadramento como se a câmera estivesse parada (bom para planos fixos feitos na mão).',
  ]);
  const SWITCHES = Object.freeze({ 'sz-rotation': 'rotation', 'sz-zoom': 'zoom', 'sz-autocrop': 'autoCrop' });

  // `origFrame`: the frame the original image shows; `prevBoth`: a pending preview wants both frames.
  const st = {
    state: null,
    clip: null,
    inF: 0,
    outF: 0,
    frame: 0,
    plan: null,
    p: { ...DEF },
    busy: false,
    prevTimer: null,
    prevReq: 0,
    prevBoth: false,
    resolveTimer: null,
    origFrame: null,
  };

  // ---- Storage and parameters ----

  function store(key, value) {
    try {
      localStorage.setItem(key, JSON.stringify(value));
    } catch (e) { /* nothing is remembered */ }
  }

  function loadParams() {
    try {
      const saved = JSON.parse(localStorage.getItem('sz.params'));
      if (saved && typeof saved === 'object' && !Array.isArray(saved)) return { ...DEF, ...saved };
    } catch (e) { /* the defaults */ }
    return { ...DEF };
  }

  function paramsJson() {
    const p = st.p;
    return JSON.stringify({
      format: 'hvk-stabilizer-params',
      version: 1,
      mode: p.mode,
      smooth: p.smooth,
      strength: p.strength,
      rotation: p.rotation ? 1 : 0,
      zoom: p.zoom ? 1 : 0,
      autoCrop: p.autoCrop ? 1 : 0,
      maxCrop: p.maxCrop,
    });
  }

  // ---- Small helpers ----

  function clipFrames() {
    return st.clip ? Math.max(0, Math.floor(Number(st.clip.info && st.clip.info.frames) || 0)) : 0;
  }

  function clamp(v, lo, hi) {
    return Math.min(Math.max(v, lo), hi);
  }

  function percent(share) {
    return Math.round(Number(share) * 100);
  }

  function listen(event, handler) {
    return window.__zrt.listen(event, (e) => handler(e.payload));
  }

  // ---- Header ----

  function stateLabel(state) {
    return state in STATE_LABEL ? STATE_LABEL[state][0] : state;
  }

  function renderHeader() {
    const s = st.state;
    if (!s) return;
    const downloaded = s.downloaded || '';
    const latest = app.latestVersion(window.acct, PRODUCT);
    const outdated = Boolean(latest && downloaded && latest !== downloaded);
    const version = $('sz-badge-version');
    version.textContent = !downloaded ? 'não baixado' : outdated ? `pacote ${downloaded} · nova ${latest}` : `pacote ${downloaded}`;
    version.className = outdated ? 'badge warn' : 'badge muted';
    $('sz-nav-meta').textContent = downloaded || 'estabiliza a câmera';

    const hosts = Array.isArray(s.hosts) ? s.hosts : [];
    const allCurrent = hosts.length > 0 && hosts.every((h) => h.state === 'atualizado');
    let look;
    if (!hosts.length) look = ['sem Resolve', 'badge muted', 'dot'];
    else if (allCurrent) look = ['plugins instalados', 'badge', 'dot ok'];
    else if (hosts.some((h) => h.state !== 'ausente')) look = ['instalação parcial', 'badge warn', 'dot warn'];
    else look = ['plugins não instalados', 'badge muted', 'dot'];
    const plugins = $('sz-badge-plugins');
    plugins.hidden = !downloaded;
    plugins.textContent = look[0];
    plugins.className = look[1];
    plugins.title = hosts.map((h) => `${h.name}: ${stateLabel(h.state)}`).join('\n');
    $('sz-nav-dot').className = look[2];

    const download = $('sz-btn-download');
    download.hidden = Boolean(downloaded) && !outdated;
    download.textContent = outdated ? 'Atualizar o Stabilizer' : 'Baixar o Stabilizer';
    $('sz-btn-install').hidden = !downloaded || !hosts.length || allCurrent;
    renderBusy();
  }

  async function loadState() {
    try {
      st.state = await invoke('sz_state');
    } catch (e) {
      return;  // the header stays as it was
    }
    renderHeader();
  }

  async function headerAction(button, cmd, busyText) {
    const text = button.textContent;
    button.disabled = true;
    button.textContent = busyText;
    const said = await app.call(cmd);
    if (said !== app.failed) toast(String(said));
    button.disabled = false;
    button.textContent = text;
    await loadState();
  }

  // ---- Busy state and progress ----

  function setBar(share) {
    $('sz-progress').firstElementChild.style.transform = `scaleX(${clamp(share, 0, 1)})`;
  }

  function showProgress(word, payload) {
    const [done, total] = Array.isArray(payload) ? payload : [0, 0];
    const share = total ? clamp(done / total, 0, 1) : 0;
    setBar(share);
    $('sz-status').textContent = `${word} ${percent(share)}%`;
  }

  function renderBusy() {
    const hasPackage = Boolean(st.state && st.state.downloaded);
    $('sz-open').disabled = st.busy || !hasPackage;
    const render = $('sz-render');
    render.disabled = !st.plan && !st.busy;
    render.textContent = st.busy ? 'Cancelar' : 'Renderizar';
  }

  function busy(on, status) {
    st.busy = on;
    $('sz-progress').hidden = !on;
    if (!on) setBar(0);
    $('sz-status').textContent = status || '';
    renderBusy();
  }

  // ---- Settings ----

  function renderSettings() {
    const p = st.p;
    for (const button of $('sz-mode').querySelectorAll('button')) {
      const on = Number(button.dataset.mode) === Number(p.mode);
      button.classList.toggle('on', on);
      button.setAttribute('aria-pressed', String(on));
    }
    $('sz-mode-hint').textContent = MODE_HINT[Number(p.mode) === 1 ? 1 : 0];
    const smooth = $('sz-smooth');
    smooth.value = p.smooth;
    smooth.disabled = Number(p.mode) === 1;
    $('sz-smooth-v').textContent = app.decimal(p.smooth, 1) + ' s';
    $('sz-strength').value = p.strength;
    $('sz-strength-v').textContent = percent(p.strength) + '%';
    $('sz-maxcrop').value = p.maxCrop;
    $('sz-maxcrop-v').textContent = percent(p.maxCrop) + '%';
    for (const [id, key] of Object.entries(SWITCHES)) $(id).setAttribute('aria-checked', String(Boolean(p[key])));
  }

  function settingChanged() {
    store('sz.params', st.p);
    renderSettings();
    clearTimeout(st.resolveTimer);
    st.resolveTimer = null;
    if (!st.plan || st.busy) return;
    st.resolveTimer = setTimeout(resolvePlan, RESOLVE_MS);
  }

  async function resolvePlan() {
    st.resolveTimer = null;
    if (!st.plan || st.busy) return;
    try {
      st.plan = JSON.parse(await invoke('sz_resolve', { params: paramsJson() }));
    } catch (err) {
      toast(app.errorText(err), true);
      return;
    }
    renderPlan();
    requestPreview(false);
  }

  // ---- Plan, timecode and camera path ----

  function tcOf(frame) {
    if (!st.clip) return '—';
    const info = st.clip.info || {};
    const tb = Math.max(1, Math.round(Number(info.fps)) || 0);
    const m = /^(\d+):(\d+):(\d+)[:;.](\d+)$/.exec(String(info.timecode || ''));
    const start = m ? ((Number(m[1]) * 60 + Number(m[2])) * 60 + Number(m[3])) * tb + Number(m[4]) : 0;
    const n = start + Number(frame);
    const parts = [Math.floor(n / (tb * 3600)) % 24, Math.floor(n / (tb * 60)) % 60, Math.floor(n / tb) % 60, n % tb];
    return parts.map((v) => String(v).padStart(2, '0')).join(':');
  }

  function renderPlan() {
    const crop = $('sz-crop');
    const note = $('sz-note');
    const plan = st.plan;
    crop.classList.remove('warn');
    if (!plan) {
      crop.textContent = '—';
      note.textContent = st.clip ? '' : 'Abra um vídeo: o Stabilizer mede o movimento da câmera e mostra o resultado antes de gravar.';
    } else if (plan.reliable === false) {
      crop.textContent = 'sem estabilizar';
      crop.classList.add('warn');
      note.textContent = `Só ${percent(plan.reliability)}% dos quadros têm fundo estável para medir (sujeito grande se mexendo, borrão): estabilizar pioraria. O render grava o trecho como está.`;
    } else {
      const scale = Number(plan.crop);
      crop.textContent = scale > 1.0005 ? 'corte ' + app.decimal((1 - 1 / scale) * 100, 1) + '%' : 'sem corte';
      let text = `Trecho ${tcOf(plan.from)} – ${tcOf(plan.to)} · ${percent(plan.reliability)}% dos quadros bem medidos.`;
      if (plan.attenuation < 0.995) text += ` A correção foi reduzida para ${percent(plan.attenuation)}% para caber no corte máximo.`;
      note.textContent = text;
    }
    drawPath();
    renderBusy();
  }

  function pathsOf(plan) {
    const measured = [[0, 0]];
    for (const step of plan.steps) {
      const last = measured[measured.length - 1];
      measured.push([last[0] + (Number(step && step[0]) || 0), last[1] + (Number(step && step[1]) || 0)]);
    }
    const corr = Array.isArray(plan.corr) ? plan.corr : [];
    const corrected = measured.map((point, k) => {
      const c = corr.length ? corr[Math.min(k, corr.length - 1)] : [0, 0];
      return [point[0] + (Number(c && c[0]) || 0), point[1] + (Number(c && c[1]) || 0)];
    });
    return [measured, corrected];
  }

  function drawPath() {
    const canvas = $('sz-path');
    const dpr = window.devicePixelRatio || 1;
    const W = Math.round(canvas.clientWidth * dpr);
    const H = Math.round(canvas.clientHeight * dpr);
    if (!W || !H) return;
    canvas.width = W;
    canvas.height = H;
    const ctx = canvas.getContext('2d');
    if (!ctx) return;
    ctx.clearRect(0, 0, W, H);
    if (!st.clip) return;
    const frames = Math.max(1, clipFrames());
    const xOf = (f) => (f / frames) * W;
    ctx.fillStyle = 'rgba(255, 255, 255, 0.04)';
    ctx.fillRect(xOf(st.inF), 0, xOf(st.outF) - xOf(st.inF), H);

    const plan = st.plan;
    if (plan && Array.isArray(plan.steps)) {
      const [measured, corrected] = pathsOf(plan);
      let m = 0.0001;
      for (const path of [measured, corrected]) for (const [x, y] of path) m = Math.max(m, Math.abs(x), Math.abs(y));
      const from = Number(plan.from) || 0;
      const stroke = (path, axis, centre, colour) => {
        ctx.strokeStyle = colour;
        ctx.lineWidth = 1.5 * dpr;
        ctx.beginPath();
        path.forEach((point, k) => {
          const x = xOf(from + k);
          const y = centre - (point[axis] / m) * (H / 4) * 0.9;
          if (k) ctx.lineTo(x, y);
          else ctx.moveTo(x, y);
        });
        ctx.stroke();
      };
      for (const [axis, centre] of [[0, H * 0.27], [1, H * 0.73]]) {
        ctx.strokeStyle = 'rgba(255, 255, 255, 0.08)';
        ctx.lineWidth = dpr;
        ctx.beginPath();
        ctx.moveTo(0, centre);
        ctx.lineTo(W, centre);
        ctx.stroke();
        stroke(measured, axis, centre, 'rgba(255, 255, 255, 0.35)');
        stroke(corrected, axis, centre, ACCENT);
      }
      ctx.fillStyle = 'rgba(255, 255, 255, 0.45)';
      ctx.font = `${10 * dpr}px Geist, sans-serif`;
      ctx.fillText('horizontal', 6 * dpr, 12 * dpr);
      ctx.fillText('vertical', 6 * dpr, H / 2 + 12 * dpr);
    }

    const bar = (f, width, colour) => {
      ctx.fillStyle = colour;
      ctx.fillRect(xOf(f) - width / 2, 0, width, H);
    };
    bar(st.inF, 2 * dpr, ACCENT);
    bar(st.outF, 2 * dpr, ACCENT);
    bar(st.frame, dpr, '#fff');
  }

  // ---- Previews ----

  function requestPreview(both) {
    st.prevBoth = st.prevBoth || both;
    clearTimeout(st.prevTimer);
    st.prevTimer = setTimeout(() => {
      const wantBoth = st.prevBoth;
      st.prevTimer = null;
      st.prevBoth = false;
      runPreview(wantBoth);
    }, PREVIEW_MS);
  }

  async function runPreview(both) {
    if (!st.clip) return;
    const req = ++st.prevReq;
    const frame = st.frame;
    $('sz-tc').textContent = tcOf(frame);
    drawPath();
    $('sz-empty-a').hidden = true;
    if (!st.plan) return;
    const imgA = $('sz-img-a');
    const imgB = $('sz-img-b');
    const current = () => req === st.prevReq;
    const failed = (err) => {
      if (current()) $('sz-status').textContent = String(err);
    };
    const ask = (original) => invoke('sz_preview', { path: st.clip.path, frame, maxw: PREVIEW_W, original });
    const show = (img, base64) => {
      img.src = 'data:image/jpeg;base64,' + base64;
      img.hidden = false;
    };
    $('sz-hq').hidden = false;
    const asks = [ask(false).then((b64) => current() && show(imgB, b64), failed)];
    if (both || imgA.hidden || st.origFrame !== frame) {
      asks.push(ask(true).then((b64) => {
        if (!current()) return;
        show(imgA, b64);
        st.origFrame = frame;
      }, failed));
    }
    await Promise.all(asks);
    if (current()) $('sz-hq').hidden = true;
  }

  // ---- Clip, measuring and marks ----

  async function openClip() {
    const path = await app.call('sz_pick_video');
    if (!path || path === app.failed) return;
    const info = await app.call('sz_info', { path });
    if (info === app.failed) return;
    st.clip = { path, info: info || {} };
    const frames = clipFrames();
    st.inF = 0;
    st.outF = frames;
    st.frame = 0;
    st.plan = null;
    st.origFrame = null;
    $('sz-img-a').hidden = true;
    $('sz-img-b').hidden = true;
    $('sz-empty-a').hidden = true;
    const fps = app.decimal(st.clip.info.fps, 3, true);
    $('sz-title').textContent = app.baseName(path);
    $('sz-meta').textContent = ` · ${st.clip.info.width}×${st.clip.info.height} · ${fps} qps · ${frames} quadros`;
    const slider = $('sz-frame');
    slider.max = String(Math.max(0, frames - 1));
    slider.value = '0';
    $('sz-tc').textContent = tcOf(0);
    store('sz.last', path);
    renderPlan();
    await measure();
  }

  async function measure() {
    if (!st.clip || st.busy) return;
    clearTimeout(st.resolveTimer);
    st.resolveTimer = null;
    busy(true, 'Medindo o movimento…');
    const unlisten = await listen('sz-progress', (payload) => showProgress('Medindo', payload));
    try {
      st.plan = JSON.parse(await invoke('sz_plan', { path: st.clip.path, from: st.inF, to: st.outF, params: paramsJson() }));
    } catch (err) {
      st.plan = null;
      if (String(err) !== 'cancelado') toast(app.errorText(err), true);
    }
    unlisten();
    busy(false);
    st.frame = clamp(st.frame, st.inF, st.outF - 1);
    $('sz-frame').value = String(st.frame);
    renderPlan();
    requestPreview(true);
  }

  function mark(which) {
    if (!st.clip || st.busy) return;
    if (which === 'in') st.inF = Math.min(st.frame, st.outF - 2);
    else st.outF = Math.max(st.frame + 1, st.inF + 2);
    measure();
  }

  function moveTo(frame) {
    st.frame = frame;
    $('sz-frame').value = String(frame);
    $('sz-tc').textContent = tcOf(frame);
    drawPath();
    requestPreview(true);
  }

  // ---- Render ----

  async function render() {
    if (st.busy) {
      invoke('sz_cancel').catch(() => {});
      return;
    }
    if (!st.clip || !st.plan) return;
    const name = app.baseName(st.clip.path);
    const dot = name.lastIndexOf('.');
    const suggested = (dot > 0 ? name.slice(0, dot) : name) + '_stab.mov';
    const out = await app.call('sz_pick_output', { suggested });
    if (!out || out === app.failed) return;
    busy(true, 'Gravando…');
    const unlisten = await listen('sz-progress', (payload) => showProgress('Gravando', payload));
    try {
      const warnings = await invoke('sz_render', { path: st.clip.path, from: st.inF, to: st.outF, params: paramsJson(), out });
      if (Array.isArray(warnings) && warnings.length) {
        toast('Gravado sem estabilizar: ' + String(warnings[0]).replace(/^não estabilizado: /, ''));
      } else {
        toast('Gravado: ' + app.baseName(out));
      }
    } catch (err) {
      if (String(err) === 'cancelado') toast('Render cancelado.');
      else toast(app.errorText(err), true);
    }
    unlisten();
    busy(false);
  }

  // ---- Start-up ----

  function connect() {
    $('sz-btn-download').addEventListener('click', (e) => headerAction(e.currentTarget, 'sz_download', 'Baixando…'));
    $('sz-btn-install').addEventListener('click', (e) => headerAction(e.currentTarget, 'sz_install', 'Instalando…'));
    $('sz-open').addEventListener('click', openClip);
    $('sz-render').addEventListener('click', render);
    $('sz-mark-in').addEventListener('click', () => mark('in'));
    $('sz-mark-out').addEventListener('click', () => mark('out'));
    $('sz-frame').addEventListener('input', (e) => {
      if (st.clip) moveTo(Math.round(Number(e.target.value)));
    });
    $('sz-path').addEventListener('click', (e) => {
      const frames = clipFrames();
      if (!st.clip || !frames) return;
      const box = e.currentTarget.getBoundingClientRect();
      const share = box.width ? (e.clientX - box.left) / box.width : 0;
      moveTo(clamp(Math.round(share * frames), 0, frames - 1));
    });
    for (const button of $('sz-mode').querySelectorAll('button')) {
      button.addEventListener('click', () => {
        st.p.mode = Number(button.dataset.mode);
        settingChanged();
      });
    }
    for (const [id, key] of [['sz-smooth', 'smooth'], ['sz-strength', 'strength'], ['sz-maxcrop', 'maxCrop']]) {
      $(id).addEventListener('input', (e) => {
        st.p[key] = Number(e.target.value);
        settingChanged();
      });
    }
    for (const [id, key] of Object.entries(SWITCHES)) {
      $(id).addEventListener('click', () => {
        st.p[key] = !st.p[key];
        settingChanged();
      });
    }
    window.addEventListener('resize', drawPath);
    const entry = document.querySelector('.product[data-view="stabilizer"]');
    if (entry) {
      entry.addEventListener('click', () => {
        loadState();
        requestAnimationFrame(drawPath);
      });
    }
    // The newest version on offer comes with the account, which may arrive after the state.
    app.on('account-loaded', renderHeader);
  }

  if (!$('sz-app')) return;
  st.p = loadParams();
  renderSettings();
  renderPlan();
  busy(false);
  connect();
  loadState();
})();
