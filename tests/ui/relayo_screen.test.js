'use strict';
// The Relayo screen (ui/relayo.js, view-live) on the real page in jsdom, with a fake native bridge.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, RELAYO_IDLE } = require('./support/page');

const plain = (value) => JSON.parse(JSON.stringify(value));
const clone = (value) => JSON.parse(JSON.stringify(value));
const ONLY = ['app.js', 'relayo.js', 'community.js', 'update.js'];

function relayoState(over = {}) {
  const s = clone(RELAYO_IDLE.get_state);
  s.launcher_version = '0.31.0';
  s.payload_version = '1.4.0';
  return Object.assign(s, over);
}
const ae = (name, plugin, panel = plugin) => ({ name, dir: '/Applications/' + name, plugin_path: '', plugin_state: plugin, panel_path: '', panel_state: panel });
const resolve = (ofx, version = '19.1') => ({ found: true, name: 'DaVinci Resolve', version, ofx_state: ofx, panel_state: 'ausente' });

async function settled(page, rounds = 8) {
  for (let i = 0; i < rounds; i++) await page.settle();
}

// The page once the screen has read its state; `hidden` switches the page's visibility.
async function open(answers = {}, options = {}) {
  const visibility = { hidden: false };
  const page = loadPage({
    only: ONLY,
    answers: { get_runtime: RELAYO_IDLE.get_state.runtime, recent_events: [], ...answers },
    ...options,
    before(window) {
      Object.defineProperty(window.document, 'hidden', { configurable: true, get: () => visibility.hidden });
      if (options.before) options.before(window);
    },
  });
  await settled(page);
  return Object.assign(page, {
    visibility,
    calls: (cmd) => plain(page.bridge.callsOf(cmd)),
    shownToast: () => [page.$('toast').textContent, page.$('toast').classList.contains('err')],
    text: (id) => page.$(id).textContent,
    async clickId(id) {
      page.click(page.$(id));
      await settled(page);
    },
    on: (group) => Array.from(page.$(group).querySelectorAll('button.on'), (b) => b.dataset.v),
  });
}

test('the header, the rail item and the two version lines follow the install state', async () => {
  const cases = [
    { what: 'all current', s: { after_effects: [ae('Adobe After Effects 2025', 'atualizado')], resolve: resolve('atualizado') },
      badge: ['Instalado', 'badge'], button: 'Reparar', meta: 'instalado · v1.4.0', dot: 'dot ok', removal: true },
    { what: 'one outdated part', s: { after_effects: [ae('Adobe After Effects 2025', 'atualizado')], resolve: resolve('desatualizado') },
      badge: ['Atualização disponível', 'badge warn'], button: 'Atualizar', meta: 'atualização disponível', dot: 'dot warn', removal: true },
    { what: 'nothing installed', s: { after_effects: [ae('Adobe After Effects 2024', 'ausente'), ae('Adobe After Effects 2025', 'ausente')] },
      badge: ['Não instalado', 'badge off'], button: 'Instalar', meta: 'não instalado', dot: 'dot', removal: false },
    { what: 'no host at all', s: {},
      badge: ['After Effects não encontrado', 'badge warn'], button: 'Instalar', meta: 'sem After Effects', dot: 'dot warn', removal: false },
  ];
  for (const c of cases) {
    const page = await open({ get_state: relayoState(c.s) });
    assert.deepEqual([page.text('badge-state'), page.$('badge-state').className], c.badge, c.what);
    assert.equal(page.text('btn-install'), c.button, c.what);
    assert.equal(page.text('nav-meta'), c.meta, c.what);
    assert.equal(page.$('nav-dot').className, c.dot, c.what);
    assert.equal(page.$('btn-uninstall').disabled, !c.removal, c.what);
    assert.equal(page.text('badge-version'), 'pacote v1.4.0');
    assert.equal(page.text('launcher-version'), 'ZyrnTools v0.31.0', 'the rail foot shows the launcher version');
    assert.equal(page.text('acc-version'), 'v0.31.0', "the account card's installed version");
    page.close();
  }
});

test('hosts, live status and conflicts', async () => {
  const page = await open({
    get_state: relayoState({
      after_effects: [ae('Adobe After Effects 2025', 'atualizado', 'futuro')],
      resolve: resolve('desatualizado', ''),
      runtime: { ae_running: true, resolve_running: true, ae_service: 'inativo', davinci_connected: true, workers: 2,
        frames_served: 1234567, idle_cache: '', last_error: 'sem memória' },
    }),
    conflicts: [{ title: 'Outro plugin', detail: 'Feche o outro.' }],
  });
  const rows = Array.from(page.$('hosts').children, (li) => [li.firstChild.firstChild.textContent, li.querySelector('small').textContent,
    Array.from(li.querySelectorAll('.pill'), (p) => p.textContent + '/' + p.className)]);
  assert.deepEqual(rows, [
    ['Adobe After Effects 2025', 'Plug-in e painel de status', ['plug-in instalado/pill ok', 'painel ?/pill off']],
    ['DaVinci Resolve', '', ['efeito desatualizado/pill warn']],
  ]);
  assert.deepEqual([page.text('rt-ae'), page.$('rt-ae').className], ['aberto · plug-in não carregado', 'warn']);
  assert.deepEqual([page.text('rt-resolve'), page.$('rt-resolve').className], ['conectado ao After Effects', 'ok']);
  assert.deepEqual([page.text('rt-workers'), page.$('rt-workers').className], ['2 cópias do AE ativas', 'ok']);
  assert.equal(page.text('rt-frames'), '1.234.567');
  assert.equal(page.text('rt-error'), 'Último aviso do plug-in: sem memória');
  assert.equal(page.$('conflicts').hidden, false);
  assert.equal(page.$('conflicts').querySelector('b').textContent, 'Outro plugin');
  page.close();

  const idle = await open({ get_state: relayoState() });
  const idleRows = Array.from(idle.$('hosts').children, (li) => li.textContent);
  assert.deepEqual(idleRows, ['After Effectsnão encontradoausente', 'DaVinci Resolvenão encontradoausente']);
  assert.deepEqual(['rt-ae', 'rt-resolve', 'rt-workers', 'rt-frames'].map(idle.text), ['fechado', 'fechado', 'parado', '—']);
  assert.equal(idle.$('conflicts').hidden, true);
  idle.close();
});

test('profiles and settings: what is marked and what is saved', async () => {
  const disk100 = { ...RELAYO_IDLE.get_state.config, disk_cache_gb: 100 };
  const page = await open({ get_state: relayoState({ config: disk100 }), set_config: null });
  assert.deepEqual(page.on('seg-profile'), ['custom']);
  assert.equal(page.text('profile-hint'), 'Opções ajustadas à mão.');
  assert.deepEqual(page.on('seg-disk'), ['100']);
  assert.deepEqual(page.on('seg-workers'), ['auto']);

  page.click(page.$('seg-profile').querySelector('[data-v="lowram"]'));
  await settled(page);
  assert.deepEqual(page.calls('set_config').pop(), { config: { workers: '1', cache_max_mb: 1024, background: true, worker_idle_min: 2,
    ram_reserve_gb: 8, playback_f16: true, main_prefetch: false, disk_cache: true, disk_cache_gb: 50 } });
  assert.deepEqual(page.on('seg-profile'), ['lowram']);
  assert.match(page.text('profile-hint'), /^Para 4K/);
  assert.deepEqual(page.shownToast(), ['Perfil aplicado. Vale na hora (o número de cópias do AE, quando elas abrirem de novo).', false]);

  page.click(page.$('seg-idle').querySelector('[data-v="0"]'));
  await settled(page);
  assert.equal(page.calls('set_config').pop().config.worker_idle_min, 0);
  assert.deepEqual(page.on('seg-profile'), ['custom']);
  await page.clickId('sw-disk');
  assert.equal(page.calls('set_config').pop().config.disk_cache, false);
  assert.ok(page.$('card-disk').classList.contains('off'));
  assert.deepEqual(page.shownToast(), ['Cache em disco desligado (o Render in Place continua gravando no disco).', false]);
  page.close();
});

test('turning background render on from workers "0" saves "auto"; a refusal keeps the old settings', async () => {
  const off = { ...RELAYO_IDLE.get_state.config, workers: '0' };
  const page = await open({ get_state: relayoState({ config: off }), set_config: null });
  assert.equal(page.$('sw-background').getAttribute('aria-checked'), 'false', 'workers "0" counts as off');
  assert.ok(page.$('card-background').classList.contains('off'));
  await page.clickId('sw-background');
  const saved = page.calls('set_config').pop().config;
  assert.deepEqual([saved.workers, saved.background], ['auto', true]);
  assert.equal(page.$('sw-background').getAttribute('aria-checked'), 'true');
  assert.deepEqual(page.shownToast(), ['Render em segundo plano ligado.', false]);

  page.bridge.answers.set_config = () => { throw 'valor de workers inválido'; };
  await page.clickId('sw-background');
  assert.deepEqual(page.shownToast(), ['valor de workers inválido', true]);
  assert.equal(page.$('sw-background').getAttribute('aria-checked'), 'true', 'nothing changed on screen');
  page.close();
});

test('install and removal lock both buttons, ask before removing and read the state again', async () => {
  let release;
  const page = await open({
    get_state: relayoState({ after_effects: [ae('Adobe After Effects 2025', 'atualizado')] }),
    install: () => new Promise((resolve) => { release = resolve; }),
    uninstall: 'Relayo removido.',
  });
  page.click(page.$('btn-install'));
  await settled(page);
  assert.equal(page.text('btn-install'), 'Instalando…');
  assert.ok(page.$('btn-install').disabled && page.$('btn-uninstall').disabled);
  page.click(page.$('btn-install'));
  await settled(page);
  assert.equal(page.calls('install').length, 1, 'a second click while busy is ignored');
  const reads = page.calls('get_state').length;
  release('Relayo instalado em 1 After Effects.');
  await settled(page);
  assert.deepEqual(page.shownToast(), ['Relayo instalado em 1 After Effects.', false]);
  assert.equal(page.text('btn-install'), 'Reparar');
  assert.equal(page.$('btn-uninstall').disabled, false);
  assert.equal(page.calls('get_state').length, reads + 1);

  await page.clickId('btn-uninstall');
  assert.deepEqual(page.dialogs.map((d) => d.text), ['Remover o Relayo do After Effects e do DaVinci Resolve?']);
  assert.equal(page.calls('uninstall').length, 0, 'cancelling runs nothing');
  page.close();

  const confirmed = await open({ get_state: relayoState({ after_effects: [ae('Adobe After Effects 2025', 'atualizado')] }), uninstall: 'Relayo removido.' }, { confirm: true });
  await confirmed.clickId('btn-uninstall');
  assert.equal(confirmed.calls('uninstall').length, 1);
  assert.deepEqual(confirmed.shownToast(), ['Relayo removido.', false]);
  confirmed.close();
});

test('the benchmark: compositions, figures and their classes', async () => {
  const comps = { project: 'Filme.aep', comps: [
    { id: 3, name: 'Abertura', width: 1920, height: 1080, fps: 29.97002997, frames: 300 },
    { id: 9, name: 'Final', width: 3840, height: 2160, fps: 25, frames: 50 }] };
  const result = { frames: 48, fps_measured: 12.345, comp_fps: 0, render_p50_ms: 80.04, render_p95_ms: 123.4, from_cache: 2,
    width: 1920, height: 1080, verdict: 'Comp pesada: …' };
  const running = { ...RELAYO_IDLE.get_state.runtime, ae_running: true };
  const page = await open({ get_state: relayoState({ runtime: running }), list_comps: comps, bench: result,
    recent_events: [{ time: '14:03:22', source: 'After Effects', text: 'Render falhou: timeout', kind: 'err' }] });
  assert.equal(page.$('btn-bench').disabled, true);
  page.click(page.$('view-live').querySelector('.tab[data-tab="diagnostics"]'));
  await settled(page);
  assert.ok(page.$('tab-diagnostics').classList.contains('active'));
  assert.equal(page.$('tab-overview').classList.contains('active'), false);
  assert.deepEqual(Array.from(page.$('bench-comp').options, (o) => [o.value, o.textContent]), [
    ['3', 'Abertura  (#3) — 1920×1080, 29,97 fps, 300 frames'],
    ['9', 'Final  (#9) — 3840×2160, 25 fps, 50 frames'],
  ]);
  const event = page.$('events').firstElementChild;
  assert.deepEqual([event.className, event.querySelector('time').textContent, event.querySelector('.src').textContent,
    event.querySelector('.txt').textContent], ['err', '14:03:22', 'After Effects', 'Render falhou: timeout']);

  page.$('bench-comp').value = '9';
  page.$('bench-from').value = 'x';
  await page.clickId('btn-bench');
  assert.deepEqual(page.calls('bench'), [{ item: 9, from: 0, count: 48 }]);
  assert.deepEqual(['bm-fps', 'bm-p50', 'bm-p95', 'bm-budget'].map((id) => [page.text(id), page.$(id).className]),
    [['12,3', 'warn'], ['80,0', ''], ['123', ''], ['—', '']]);
  assert.equal(page.text('bm-meta'), '48 frames em 1920×1080 · 2 já estavam no cache do After Effects · medido no After Effects aberto, um frame por vez.');
  assert.equal(page.$('bench-result').hidden, false);
  assert.equal(page.text('btn-bench'), 'Medir');

  page.bridge.answers.bench = { ...result, comp_fps: 25, fps_measured: 24.3, render_p50_ms: 32, render_p95_ms: 64.1, from_cache: 0 };
  await page.clickId('btn-bench');
  assert.deepEqual(['bm-fps', 'bm-p50', 'bm-p95', 'bm-budget'].map((id) => [page.text(id), page.$(id).className]),
    [['24,3', 'ok'], ['32,0', 'ok'], ['64,1', 'err'], ['40,0', '']]);

  page.bridge.answers.list_comps = () => { throw 'o After Effects não respondeu a tempo'; };
  await page.clickId('btn-comps');
  assert.deepEqual(Array.from(page.$('bench-comp').options, (o) => [o.value, o.textContent]), [['', 'After Effects não disponível']]);
  assert.equal(page.$('btn-bench').disabled, true);
  assert.deepEqual(page.shownToast(), ['o After Effects não respondeu a tempo', true]);
  page.close();
});

test('the live status is read every 2 s only while the page is visible; shown again, everything is read', async () => {
  const page = await open({ get_state: relayoState() });
  const runtime = { ...RELAYO_IDLE.get_state.runtime, ae_running: true, ae_service: 'ativo' };
  page.bridge.answers.get_runtime = runtime;
  page.tick(2000);
  await settled(page);
  assert.equal(page.calls('get_runtime').length, 1);
  assert.equal(page.text('rt-ae'), 'aberto · Relayo ativo');

  page.visibility.hidden = true;
  page.document.dispatchEvent(new page.window.Event('visibilitychange'));
  page.tick(10000);
  await settled(page);
  assert.equal(page.calls('get_runtime').length, 1, 'nothing is polled while hidden');
  const reads = page.calls('get_state').length;
  page.visibility.hidden = false;
  page.document.dispatchEvent(new page.window.Event('visibilitychange'));
  await settled(page);
  assert.equal(page.calls('get_state').length, reads + 1, 'shown again: a full refresh');
  page.close();
});

test('flush, report and logs', async () => {
  const page = await open({ get_state: relayoState(), flush_memory: null, report: 'ZyrnTools 0.31.0 — Relayo 1.4.0\n', open_logs: () => { throw 'sem opener'; } });
  await page.clickId('btn-flush');
  assert.deepEqual(page.shownToast(), ['Pedido registrado.', false]);
  await page.clickId('btn-report');
  assert.equal(page.text('report'), 'ZyrnTools 0.31.0 — Relayo 1.4.0\n');
  assert.deepEqual(page.shownToast(), ['Relatório gerado abaixo.', false], 'jsdom has no clipboard');
  await page.clickId('btn-logs');
  assert.deepEqual(page.shownToast(), ['sem opener', true]);
  page.close();

  const failing = await open({ get_state: () => { throw 'falhou'; } });
  assert.deepEqual(failing.shownToast(), ['Não foi possível ler o estado: falhou', true]);
  failing.tick(4000);
  await settled(failing);
  assert.equal(failing.calls('get_runtime').length, 0, 'no state, no polling');
  failing.close();
});
