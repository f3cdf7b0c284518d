/* global invoke, $, toast, pill, STATE_LABEL */
// The Relayo screen (view-live): install state, hosts and live status, performance settings with
// profiles, benchmark, recent events and the support report. It starts once the whole page has
// loaded, when the account screen's `acc-version` exists too.
(function () {
  'use strict';

  const POLL_MS = 2000;
  const { el, call, failed, decimal } = window.app;

  const PROFILES = Object.freeze({
    balanced: { workers: 'auto', background: true, worker_idle_min: 5, cache_max_mb: 0, ram_reserve_gb: 0,
      playback_f16: true, main_prefetch: true, disk_cache: true, disk_cache_gb: 50 },
    lowram: { workers: '1', background: true, worker_idle_min: 2, cache_max_mb: 1024, ram_reserve_gb: 8,
      playback_f16: true, main_prefetch: false, disk_cache: true, disk_cache_gb: 50 },
    max: { workers: 'auto', background: true, worker_idle_min: 30, cache_max_mb: 4096, ram_reserve_gb: 4,
      playback_f16: true, main_prefetch: true, disk_cache: true, disk_cache_gb: 100 },
  });
  const PROFILE_HINTS = Object.freeze({
    balanced: 'Padrão: cópias do AE pela RAM e núcleos, cache em disco e folga automática de RAM.',
    lowram: 'Para 4K ou computadores com 16-32 GB que travam: 1 cópia do AE, menos frames na RAM, folga de 8 GB e sem pré-render no After Effects aberto. O cache em disco compensa ao reabrir.',
    max: 'Para máquinas com muita RAM: mais frames na RAM, cópias abertas por mais tempo e cache em disco de até 100 GB.',
    custom: 'Opções ajustadas à mão.',
  });
  const HEADER = Object.freeze({
    atualizado: { badge: 'Instalado', badgeClass: 'badge', button: 'Reparar', dot: 'dot ok' },
    parcial: { badge: 'Atualização disponível', badgeClass: 'badge warn', button: 'Atualizar', meta: 'atualização disponível', dot: 'dot warn' },
    ausente: { badge: 'Não instalado', badgeClass: 'badge off', button: 'Instalar', meta: 'não instalado', dot: 'dot' },
    'sem-host': { badge: 'After Effects não encontrado', badgeClass: 'badge warn', button: 'Instalar', meta: 'sem After Effects', dot: 'dot warn' },
  });
  const SAVED = 'Salvo. Vale na hora.';

  // The screen's one record: the last state, whether an install or removal runs, the last list
  // of compositions.
  const live = { state: null, busy: false, comps: [] };

  function setText(id, text, className) {
    const node = $(id);
    if (!node) return;
    node.textContent = text;
    if (className !== undefined) node.className = className;
  }

  function summarize(s) {
    const states = (s.after_effects || []).map((ae) => ae.plugin_state);
    if (s.resolve && s.resolve.found) states.push(s.resolve.ofx_state);
    if (!states.length) return 'sem-host';
    if (states.every((x) => x === 'atualizado')) return 'atualizado';
    if (states.every((x) => x === 'ausente')) return 'ausente';
    return 'parcial';
  }

  function renderHeader() {
    const s = live.state;
    const summary = summarize(s);
    const look = HEADER[summary];
    setText('badge-state', look.badge, look.badgeClass);
    setText('btn-install', look.button);
    setText('nav-meta', look.meta || 'instalado · v' + s.payload_version);
    setText('nav-dot', '', look.dot);
    $('btn-uninstall').disabled = summary === 'ausente' || summary === 'sem-host';
    setText('badge-version', 'pacote v' + s.payload_version);
    setText('launcher-version', 'ZyrnTools v' + s.launcher_version);
    setText('acc-version', 'v' + s.launcher_version);
  }

  function hostRow(name, sub, pills) {
    const li = el('li');
    const text = el('div', null, name);
    text.append(el('small', null, sub));
    const right = el('span', 'pills');
    right.append(...pills);
    li.append(text, right);
    return li;
  }

  function statePill(prefix, word) {
    const [label, kind] = STATE_LABEL[word];
    return pill(prefix + label, kind);
  }

  function renderHosts() {
    const s = live.state;
    const rows = [];
    const aes = s.after_effects || [];
    if (!aes.length) rows.push(hostRow('After Effects', 'não encontrado', [pill('ausente', 'off')]));
    for (const ae of aes) {
      rows.push(hostRow(ae.name, 'Plug-in e painel de status',
        [statePill('plug-in ', ae.plugin_state), statePill('painel ', ae.panel_state)]));
    }
    const r = s.resolve || {};
    if (r.found) rows.push(hostRow(r.name, r.version ? 'versão ' + r.version : '', [statePill('efeito ', r.ofx_state)]));
    else rows.push(hostRow('DaVinci Resolve', 'não encontrado', [pill('ausente', 'off')]));
    $('hosts').replaceChildren(...rows);
  }

  function renderRuntime(r) {
    if (!r) return;
    if (!r.ae_running) setText('rt-ae', 'fechado', '');
    else if (r.ae_service === 'ativo') setText('rt-ae', 'aberto · Relayo ativo', 'ok');
    else setText('rt-ae', 'aberto · plug-in não carregado', 'warn');
    if (!r.resolve_running) setText('rt-resolve', 'fechado', '');
    else if (r.davinci_connected) setText('rt-resolve', 'conectado ao After Effects', 'ok');
    else setText('rt-resolve', 'aberto', '');
    const workers = Number(r.workers) || 0;
    if (!workers) setText('rt-workers', 'parado', '');
    else setText('rt-workers', workers + (workers === 1 ? ' cópia do AE ativa' : ' cópias do AE ativas'), 'ok');
    const frames = Number(r.frames_served) || 0;
    setText('rt-frames', frames ? frames.toLocaleString('pt-BR') : '—');
    setText('rt-error', r.last_error ? 'Último aviso do plug-in: ' + r.last_error : '');
  }

  function currentProfile(c) {
    for (const name of ['balanced', 'lowram', 'max']) {
      const p = PROFILES[name];
      if (Object.keys(p).every((key) => (key === 'workers' ? String(c[key]) === p[key] : c[key] === p[key]))) return name;
    }
    return 'custom';
  }

  // Marks "on" the buttons of a group whose value matches.
  function mark(groupId, matches) {
    for (const button of $(groupId).querySelectorAll('button[data-v]')) button.classList.toggle('on', matches(button.dataset.v));
  }

  function setSwitch(id, on) {
    $(id).setAttribute('aria-checked', on ? 'true' : 'false');
  }

  function backgroundOn(c) {
    return c.background === true && c.workers !== '0';
  }

  function renderConfig(c) {
    if (!c) return;
    const profile = currentProfile(c);
    mark('seg-profile', (v) => v === profile);
    setText('profile-hint', PROFILE_HINTS[profile]);
    mark('seg-reserve', (v) => Number(v) === c.ram_reserve_gb);
    mark('seg-disk', (v) => Number(v) === c.disk_cache_gb);
    mark('seg-idle', (v) => Number(v) === c.worker_idle_min);
    mark('seg-cache', (v) => Number(v) === c.cache_max_mb);
    mark('seg-workers', (v) => v === String(c.workers));
    setSwitch('sw-f16', c.playback_f16);
    setSwitch('sw-prefetch', c.main_prefetch);
    setSwitch('sw-disk', c.disk_cache);
    $('card-disk').classList.toggle('off', !c.disk_cache);
    setSwitch('sw-background', backgroundOn(c));
    $('card-background').classList.toggle('off', !backgroundOn(c));
  }

  function renderConflicts(list) {
    if (!window.document) return;
    const box = $('conflicts');
    box.replaceChildren();
    box.hidden = !list || !list.length;
    for (const item of list || []) box.append(el('b', null, item.title), el('p', null, item.detail));
  }

  async function refresh() {
    let s;
    try {
      s = await invoke('get_state');
    } catch (err) {
      toast('Não foi possível ler o estado: ' + err, true);
      return;
    }
    // The page may have been closed while the answer was on its way.
    if (!window.document) return;
    live.state = s;
    renderHeader();
    renderHosts();
    renderRuntime(s.runtime);
    renderConfig(s.config);
    invoke('conflicts').then(renderConflicts, () => {});
  }

  async function saveConfig(patch, message) {
    if (!live.state) return;
    const c = Object.assign({}, live.state.config, patch);
    if ((await call('set_config', { config: c })) === failed) return;
    live.state.config = c;
    renderConfig(c);
    toast(message || SAVED);
  }

  async function flush() {
    if ((await call('flush_memory')) === failed) return;
    const runtime = live.state && live.state.runtime;
    toast(runtime && runtime.resolve_running ? 'Pedido enviado: o Resolve libera a memória em até 2 s.' : 'Pedido registrado.');
  }

  async function runAction(cmd, button, busyLabel) {
    if (live.busy) return;
    live.busy = true;
    const install = $('btn-install');
    const uninstall = $('btn-uninstall');
    const labels = [install.textContent, uninstall.textContent];
    install.disabled = true;
    uninstall.disabled = true;
    button.textContent = busyLabel;
    const said = await call(cmd);
    if (said !== failed) toast(said);
    install.textContent = labels[0];
    uninstall.textContent = labels[1];
    install.disabled = false;
    uninstall.disabled = false;
    live.busy = false;
    refresh();
  }

  async function uninstallClicked() {
    if (live.busy) return;
    if (!(await window.confirm('Remover o Relayo do After Effects e do DaVinci Resolve?'))) return;
    runAction('uninstall', $('btn-uninstall'), 'Removendo…');
  }

  function showTab(tab) {
    for (const other of document.querySelectorAll('#view-live .tab')) other.classList.toggle('active', other === tab);
    for (const panel of document.querySelectorAll('#view-live > .panel')) panel.classList.toggle('active', panel.id === 'tab-' + tab.dataset.tab);
    if (tab.dataset.tab !== 'diagnostics') return;
    loadEvents();
    const runtime = live.state && live.state.runtime;
    if (!live.comps.length && runtime && runtime.ae_running) loadComps();
  }

  function compLabel(c) {
    const fps = decimal(c.fps, 3, true);
    return c.name + '  (#' + c.id + ') — ' + c.width + '×' + c.height + ', ' + fps + ' fps, ' + c.frames + ' frames';
  }

  async function loadComps() {
    const picker = $('bench-comp');
    const bench = $('btn-bench');
    const chosen = picker.value;
    const report = await call('list_comps');
    if (report === failed) {
      live.comps = [];
      picker.replaceChildren(new Option('After Effects não disponível', ''));
      bench.disabled = true;
      return;
    }
    live.comps = (report && report.comps) || [];
    picker.replaceChildren(...live.comps.map((c) => new Option(compLabel(c), String(c.id))));
    if (live.comps.some((c) => String(c.id) === chosen)) picker.value = chosen;
    bench.disabled = !live.comps.length;
    if (!live.comps.length) toast('O projeto aberto no After Effects não tem composições.');
  }

  function ms(value) {
    if (!value) return '—';
    return decimal(value, value >= 100 ? 0 : 1);
  }

  function budgetClass(value, budget) {
    if (!budget) return '';
    if (value <= 0.8 * budget) return 'ok';
    return value <= 1.6 * budget ? 'warn' : 'err';
  }

  function showBench(r) {
    const budget = r.comp_fps > 0 ? 1000 / r.comp_fps : 0;
    setText('bm-fps', decimal(r.fps_measured, 1), r.comp_fps && r.fps_measured >= 0.97 * r.comp_fps ? 'ok' : 'warn');
    setText('bm-p50', ms(r.render_p50_ms), budgetClass(r.render_p50_ms, budget));
    setText('bm-p95', ms(r.render_p95_ms), budgetClass(r.render_p95_ms, budget));
    setText('bm-budget', budget ? decimal(budget, 1) : '—');
    setText('bm-verdict', r.verdict);
    let meta = r.frames + ' frames em ' + r.width + '×' + r.height;
    if (r.from_cache) meta += ' · ' + r.from_cache + ' já estavam no cache do After Effects';
    setText('bm-meta', meta + ' · medido no After Effects aberto, um frame por vez.');
    $('bench-result').hidden = false;
  }

  async function runBench() {
    const item = Number($('bench-comp').value);
    if (!item) return;
    const button = $('btn-bench');
    button.disabled = true;
    button.textContent = 'Medindo…';
    const from = Math.trunc(Number($('bench-from').value)) || 0;
    const measured = await call('bench', { item, from, count: Number($('bench-count').value) });
    if (measured !== failed) showBench(measured);
    button.disabled = false;
    button.textContent = 'Medir';
  }

  async function loadEvents() {
    const events = await call('recent_events');
    if (events === failed) return;
    const list = $('events');
    if (!events || !events.length) {
      list.replaceChildren(el('li', 'muted', 'Sem eventos nas últimas 24 horas.'));
      return;
    }
    list.replaceChildren(...events.map((e) => {
      const li = el('li', e.kind);
      li.append(el('time', null, e.time), el('span', 'src', e.source), el('span', 'txt', e.text));
      return li;
    }));
  }

  async function copyReport() {
    const text = await call('report');
    if (text === failed) return;
    $('report').textContent = text;
    try {
      await navigator.clipboard.writeText(text);
      toast('Relatório copiado.');
    } catch (_) {
      toast('Relatório gerado abaixo.');
    }
  }

  async function poll() {
    if (document.hidden || !live.state) return;
    try {
      const runtime = await invoke('get_runtime');
      if (!live.state) return;
      live.state.runtime = runtime;
      renderRuntime(runtime);
    } catch (_) {
      // The next tick tries again.
    }
  }

  function onGroup(id, handler) {
    $(id).addEventListener('click', (event) => {
      const button = event.target instanceof Element ? event.target.closest('button[data-v]') : null;
      if (button && !button.disabled) handler(button.dataset.v);
    });
  }

  function config() {
    return (live.state && live.state.config) || {};
  }

  function wire() {
    $('btn-install').addEventListener('click', () => runAction('install', $('btn-install'), 'Instalando…'));
    $('btn-uninstall').addEventListener('click', uninstallClicked);
    for (const tab of document.querySelectorAll('#view-live .tab')) tab.addEventListener('click', () => showTab(tab));
    const railItem = document.querySelector('.rail .product[data-view="live"]');
    if (railItem) railItem.addEventListener('click', () => refresh());

    onGroup('seg-profile', (v) => {
      if (PROFILES[v]) saveConfig(Object.assign({}, PROFILES[v]), 'Perfil aplicado. Vale na hora (o número de cópias do AE, quando elas abrirem de novo).');
    });
    onGroup('seg-workers', (v) => saveConfig({ workers: v, background: true },
      'Salvo. Vale quando as cópias do After Effects abrirem de novo (após fechar por inatividade ou Liberar memória).'));
    onGroup('seg-idle', (v) => saveConfig({ worker_idle_min: Number(v) }));
    onGroup('seg-cache', (v) => saveConfig({ cache_max_mb: Number(v) }));
    onGroup('seg-reserve', (v) => saveConfig({ ram_reserve_gb: Number(v) }));
    onGroup('seg-disk', (v) => saveConfig({ disk_cache_gb: Number(v) }));
    $('sw-background').addEventListener('click', () => {
      const c = config();
      const on = !backgroundOn(c);
      const patch = { background: on };
      if (on && c.workers === '0') patch.workers = 'auto';
      saveConfig(patch, on ? 'Render em segundo plano ligado.'
        : 'Render em segundo plano desligado: as cópias do After Effects fecham em segundos.');
    });
    $('sw-f16').addEventListener('click', () => saveConfig({ playback_f16: !config().playback_f16 }));
    $('sw-prefetch').addEventListener('click', () => saveConfig({ main_prefetch: !config().main_prefetch }));
    $('sw-disk').addEventListener('click', () => {
      const on = !config().disk_cache;
      saveConfig({ disk_cache: on }, on ? 'Cache em disco ligado.' : 'Cache em disco desligado (o Render in Place continua gravando no disco).');
    });
    $('btn-flush').addEventListener('click', flush);

    $('btn-comps').addEventListener('click', loadComps);
    $('btn-bench').addEventListener('click', runBench);
    $('btn-events').addEventListener('click', loadEvents);
    $('btn-report').addEventListener('click', copyReport);
    $('btn-logs').addEventListener('click', () => call('open_logs'));

    document.addEventListener('visibilitychange', () => {
      if (!document.hidden) refresh();
    });
    window.app.on('logged-in', () => refresh());
    setInterval(poll, POLL_MS);
  }

  function start() {
    if (!$('view-live') || !$('btn-install')) return;
    wire();
    refresh();
  }

  window.refresh = refresh;
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
