'use strict';
// The logger screen under jsdom: the clip list as the analysis queue, its storage, the progress
// and clip events, the toolbar, and the settings panel.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadLogic } = require('./support/decupador');
const { openScreen, analyzed, storedClips, LOGGER } = require('./support/decupador_page');

const plain = (value) => JSON.parse(JSON.stringify(value));
const statuses = (page) => Array.from(page.$('dc-list').querySelectorAll('.dc-item .dc-item-meta'), (m) => m.textContent);

test('a run of five clips: progress, results, a failure and a cancel give "3/5 analisados · 1 com erro"', async () => {
  const clips = ['a', 'b', 'c', 'd', 'e'].map((n) => analyzed(n + '.mov'));
  const page = openScreen({ storage: storedClips(clips) });
  await page.settled();
  assert.equal(page.runs.length, 1, 'the restored list is analyzed at once');
  assert.deepEqual(plain(page.runs[0].args), { paths: clips.map((c) => c.path), every: 6, jobs: 2 });
  assert.deepEqual(statuses(page), Array(5).fill('na fila'));
  assert.equal(page.$('dc-run').textContent, 'Parar');

  page.bridge.emit('dc-progress', [clips[0].path, 5, 10]);
  page.bridge.emit('dc-progress', ['/not/listed.mov', 1, 2]);
  assert.equal(page.$('dc-status').textContent, 'analisando 10% · 0/5');
  assert.equal(page.$('dc-progress').hidden, false);
  assert.equal(statuses(page)[0], 'analisando 50%');

  page.clipDone(clips[0]);
  page.clipDone(clips[1]);
  page.clipDone(clips[2]);
  page.clipFailed(clips[3].path, 'o analisador parou com erro');
  page.bridge.emit('dc-progress', [clips[4].path, 1, 4]);
  page.clipFailed(clips[4].path, 'cancelado');
  assert.equal(page.$('dc-status').textContent, 'analisando 80% · 3/5');
  page.runs[0].finish();
  await page.settled();

  assert.equal(page.$('dc-status').textContent, '3/5 analisados · 1 com erro');
  assert.equal(page.$('dc-progress').hidden, true);
  const meta = statuses(page);
  assert.equal(meta[3], 'erro: o analisador parou com erro');
  assert.equal(meta[4], 'na fila', 'a cancelled clip waits for the next run without an error');
  assert.match(meta[0], /^CÂMERA · 00:12 · \d+ trechos? · 1080p$/);
  const items = page.$('dc-list').querySelectorAll('.dc-item');
  assert.ok(items[3].classList.contains('failed'));
  assert.equal(items[3].title, clips[3].path + '\no analisador parou com erro');
  assert.equal(page.$('dc-run').textContent, 'Analisar');
  assert.equal(page.$('dc-run').hidden, false);
  assert.equal(page.$('dc-count').textContent, '5');
  assert.match(page.$('dc-export').textContent, /^Exportar \d+ trechos$/);
  assert.equal(page.$('dc-export').disabled, false);
  assert.ok(items[0].classList.contains('on'), 'the first analyzed clip is selected');
  assert.equal(page.$('dc-v-title').textContent, 'a.mov');

  // The next run takes the failed and the cancelled clip again.
  page.click(page.$('dc-run'));
  await page.settled();
  assert.deepEqual(plain(page.runs[1].args.paths), [clips[3].path, clips[4].path]);
  page.close();
});

test('"Parar" cancels the run and the running clips go back to "fila"', async () => {
  const clips = ['a', 'b', 'c', 'd', 'e'].map((n) => analyzed(n + '.mov'));
  const page = openScreen({ storage: storedClips(clips) });
  await page.settled();
  page.bridge.emit('dc-progress', [clips[0].path, 1, 10]);
  page.bridge.emit('dc-progress', [clips[1].path, 2, 10]);
  page.click(page.$('dc-run'));
  await page.settled();
  assert.equal(page.bridge.callsOf('dc_cancel').length, 1);
  page.clipFailed(clips[0].path, 'cancelado');
  page.runs[0].finish();
  await page.settled();
  assert.deepEqual(statuses(page), Array(5).fill('na fila'), 'a clip left "analisando" without an event goes back too');
  assert.equal(page.$('dc-run').textContent, 'Analisar');
  assert.equal(page.$('dc-status').textContent, '0/5 analisados');
  page.close();
});

test('an analysis that does not parse, or whose samples are not records, marks the clip "resultado ilegível"', async () => {
  const c = analyzed('a.mov');
  const page = openScreen({ storage: storedClips([c]) });
  await page.settled();
  const samples = (value) => JSON.stringify({ ...c.a, samples: value });
  for (const analysis of ['{nope', '42', 'null', '[]', samples(5), samples('abc'), samples([true]), samples([null]), samples([[1]])]) {
    page.clipDone(c, { analysis });
    assert.deepEqual(statuses(page), ['erro: resultado ilegível'], analysis);
  }
  page.click(page.$('dc-list').querySelector('.dc-item'));
  assert.deepEqual(page.toasts.at(-1), ['Erro: resultado ilegível', true]);
  page.close();
});

test('the list comes back from storage: clips with their roots, else the older path list', async () => {
  const cases = [
    { what: 'clips', storage: { 'dc.clips': JSON.stringify([{ path: '/a.mov', root: '/r' }, { root: '/x' }, { path: '/b.mov' }]) }, paths: ['/a.mov', '/b.mov'] },
    { what: 'paths', storage: { 'dc.paths': JSON.stringify(['/c.mov', 7, '/d.mov']) }, paths: ['/c.mov', '/d.mov'] },
    { what: 'clips over paths', storage: { 'dc.clips': '[]', 'dc.paths': '["/c.mov"]' }, paths: [] },
    { what: 'unreadable', storage: { 'dc.clips': '{', 'dc.paths': 'x' }, paths: [] },
  ];
  for (const c of cases) {
    const page = openScreen({ storage: c.storage });
    await page.settled();
    const runs = page.runs.map((r) => plain(r.args.paths));
    assert.deepEqual(runs, c.paths.length ? [c.paths] : [], c.what);
    assert.equal(page.$('dc-list').children.length, Math.max(1, c.paths.length), c.what);
    page.close();
  }
  // Without a package nothing runs and the add buttons are hidden.
  const page = openScreen({ storage: storedClips(['/a.mov']), answers: { dc_state: () => { throw 'falhou'; } } });
  await page.settled();
  assert.equal(page.runs.length, 0);
  assert.equal(page.$('dc-badge-version').textContent, 'não baixado');
  assert.equal(page.$('dc-add-files').hidden, true);
  assert.equal(page.$('dc-btn-download').hidden, false);
  page.click(page.$('dc-run'));
  assert.deepEqual(page.toasts.at(-1), ['Baixe o Decupador primeiro.', true]);
  page.close();
});

test('"+ Pasta" with a clip already listed gives it the root without a second entry', async () => {
  const page = openScreen({
    answers: {
      dc_pick_files: ['/card/A001.MOV', '/loose/B.mov'],
      dc_pick_folder: { root: '/card', files: ['/card/A001.MOV', '/card/A002.MOV'] },
    },
  });
  await page.settled();
  page.click(page.$('dc-add-files'));
  await page.settled();
  assert.deepEqual(page.toasts.at(-1), ['2 clipe(s) na lista.', false]);
  page.click(page.$('dc-add-folder'));
  await page.settled();
  assert.deepEqual(page.toasts.at(-1), ['1 clipe(s) na lista.', false]);
  assert.deepEqual(JSON.parse(page.window.localStorage.getItem('dc.clips')), [
    { path: '/card/A001.MOV', root: '/card' }, { path: '/loose/B.mov', root: null }, { path: '/card/A002.MOV', root: '/card' }]);
  assert.equal(page.$('dc-list').children.length, 3);

  page.answers.dc_pick_folder = { root: '/empty', files: [] };
  page.click(page.$('dc-add-folder'));
  await page.settled();
  assert.deepEqual(page.toasts.at(-1), ['Nenhum vídeo nessa pasta.', false]);
  page.answers.dc_pick_folder = null;
  const before = page.toasts.length;
  page.click(page.$('dc-add-folder'));
  await page.settled();
  assert.equal(page.toasts.length, before, 'a cancelled dialog says nothing');
  page.close();
});

test('clearing the list is refused while a run goes and otherwise empties it and its storage', async () => {
  const c = analyzed('a.mov');
  const page = openScreen({ storage: storedClips([c]) });
  await page.settled();
  page.click(page.$('dc-clear'));
  assert.deepEqual(page.toasts.at(-1), ['Pare a análise antes de limpar a lista.', true]);
  page.clipDone(c);
  page.runs[0].finish();
  await page.settled();
  page.click(page.$('dc-clear'));
  assert.equal(page.$('dc-list').textContent, 'Nenhum clipe. Use + Clipes ou + Pasta.');
  assert.equal(page.window.localStorage.getItem('dc.clips'), '[]');
  assert.equal(page.window.localStorage.getItem('dc.paths'), '[]');
  assert.equal(page.$('dc-v-title').textContent, 'Nenhum clipe');
  assert.equal(page.$('dc-status').textContent, '');
  assert.equal(page.$('dc-count').textContent, '');
  page.close();
});

test('stored settings with an unknown preset give the defaults; known ones are kept', async () => {
  const cases = [
    { what: 'unknown preset', stored: { preset: 'turbo', thr: 10, max: 5 }, preset: 'equilibrado', thr: '70%', max: '3' },
    { what: 'custom', stored: { preset: 'custom', thr: 55, max: 20, minlen: 2.5, ex: ['solid'] }, preset: 'custom', thr: '55%', max: 'todos', minlen: '2,5 s' },
    { what: 'preset key', stored: { preset: 'social', thr: 65, minlen: 1.5, max: 4 }, preset: 'social', thr: '65%', max: '4' },
    { what: 'not JSON', stored: '{', preset: 'equilibrado', thr: '70%', max: '3' },
  ];
  for (const c of cases) {
    const page = openScreen({ storage: { 'dc.settings': typeof c.stored === 'string' ? c.stored : JSON.stringify(c.stored), 'dc.tab': '"settings"' } });
    await page.settled();
    const on = Array.from(page.$('dc-presets').querySelectorAll('.on'), (b) => b.dataset.preset);
    assert.deepEqual(on, c.preset === 'custom' ? [] : [c.preset], c.what);
    assert.equal(page.$('dc-thr-v').textContent, c.thr, c.what);
    assert.equal(page.$('dc-max-v').textContent, c.max, c.what);
    if (c.minlen) assert.equal(page.$('dc-minlen-v').textContent, c.minlen, c.what);
    if (c.preset === 'custom') assert.equal(page.$('dc-preset-hint').textContent, 'Personalizado: algum ajuste não bate com um preset.');
    assert.ok(page.document.querySelector('[data-dcpane="settings"]').classList.contains('on'), 'the stored tab');
    page.close();
  }
});

test('presets, sliders, the split switch and flag switches change, save and rescore', async () => {
  const c = analyzed('a.mov', { each: (i) => ({ fl: i < 10 ? 16 : 0 }) });
  const page = openScreen({ storage: storedClips([c]) });
  await page.settled();
  page.clipDone(c);
  page.runs[0].finish();
  await page.settled();
  const saved = () => JSON.parse(page.window.localStorage.getItem('dc.settings'));

  page.click(page.$('dc-presets').querySelector('[data-preset="entrevista"]'));
  assert.deepEqual(saved(), { preset: 'entrevista', thr: 70, minlen: 4, max: 2, w: [0.45, 0.35, 0.2], cam: 'still',
    ex: ['solid', 'motionblur', 'shaky', 'clipping'], splitMove: true, layout: 'tracks' });
  assert.equal(page.$('dc-preset-hint').textContent, 'Pessoa falando para a câmera: foco e exposição pesam mais e a câmera parada é a melhor.');

  const thr = page.$('dc-thr');
  thr.value = '90';
  thr.dispatchEvent(new page.window.Event('input', { bubbles: true }));
  assert.equal(saved().preset, 'custom');
  assert.equal(saved().thr, 90);
  assert.equal(page.$('dc-export').textContent, 'Exportar', 'nothing passes 90%');
  assert.equal(page.$('dc-export').disabled, true);

  page.click(page.$('dc-split'));
  assert.equal(saved().splitMove, false);
  assert.equal(page.$('dc-split').getAttribute('aria-checked'), 'false');

  const shaky = page.$('dc-flags').querySelector('[data-flag="shaky"]');
  assert.equal(shaky.title, 'excluindo');
  assert.equal(shaky.parentNode.querySelector('.dc-flag-count').textContent, '10');
  page.click(shaky);
  assert.ok(!saved().ex.includes('shaky'));
  assert.equal(page.$('dc-flags').querySelector('[data-flag="shaky"]').title, 'mantendo');
  assert.equal(page.$('dc-flags').querySelector('[data-bit="32"]').textContent.includes('sempre'), true);
  page.close();
});

test('triangle points give weights; the weights place the point', () => {
  const L = loadLogic();
  const st = L.newState();
  const cases = [
    [[110, 14], [1, 0, 0]], [[208, 184], [0, 1, 0]], [[12, 184], [0, 0, 1]],
    [[110, 127.33], [0.33, 0.33, 0.33]], [[160, 99], [0.5, 0.5, 0]],
    [[110, -40], [1, 0, 0]], [[300, 190], [0, 1, 0]], [[-50, 220], [0, 0, 1]],
  ];
  for (const [[x, y], w] of cases) assert.deepEqual(L.weightsAt(x, y), w, `${x},${y}`);
  assert.deepEqual(L.weightPoint([1, 0, 0]), [110, 14]);
  assert.deepEqual(L.weightPoint([0, 0, 0]).map(Math.round), [0, 0], 'all zero divides by 1');
  const [x, y] = L.weightPoint([0.2, 0.5, 0.3]);
  assert.deepEqual(L.weightsAt(x, y), [0.2, 0.5, 0.3], 'a point and its weights agree');
});

test('dragging in the triangle sets the weights and the shares', async () => {
  const page = openScreen({});
  await page.settled();
  const tri = page.$('dc-tri');
  tri.getBoundingClientRect = () => ({ left: 100, top: 50, width: 440, height: 408 });
  tri.dispatchEvent(new page.window.MouseEvent('pointerdown', { clientX: 100 + 208 * 2, clientY: 50 + 184 * 2, bubbles: true }));
  assert.deepEqual(JSON.parse(page.window.localStorage.getItem('dc.settings')).w, [0, 1, 0]);
  assert.equal(page.$('dc-w-exposure').textContent, '100%');
  assert.equal(page.$('dc-tri-point').getAttribute('cx'), '208.0');
  page.close();
});

test('the package badge, the download button and the newer version from the account', async () => {
  const page = openScreen({ answers: { dc_download: 'Decupador 1.3.0 pronto.' } });
  page.window.acct = { me: { products: [{ id: 'decupador', latest_version: '1.3.0' }] } };
  await page.settled();
  page.window.app.emit('account-loaded', page.window.acct);
  assert.equal(page.$('dc-badge-version').textContent, 'pacote 1.2.0 · nova 1.3.0');
  assert.ok(page.$('dc-badge-version').classList.contains('warn'));
  assert.equal(page.$('dc-btn-download').hidden, false);
  assert.equal(page.$('dc-btn-download').textContent, 'Atualizar o Decupador');
  page.answers.dc_state = { downloaded: '1.3.0' };
  page.click(page.$('dc-btn-download'));
  assert.equal(page.$('dc-btn-download').textContent, 'Baixando…');
  await page.settled();
  assert.deepEqual(page.toasts.at(-1), ['Decupador 1.3.0 pronto.', false]);
  assert.equal(page.$('dc-badge-version').textContent, 'pacote 1.3.0');
  assert.equal(page.$('dc-btn-download').hidden, true);
  assert.ok(page.$('dc-nav-dot').classList.contains('ok'));
  page.close();
});

test('the status line counts analyzed, failed and running clips', () => {
  const L = loadLogic();
  const st = L.newState();
  const entry = (status, progress = 0) => ({ ...L.newEntry('/x'), status, progress });
  st.clips = [entry('ok'), entry('ok'), entry('ok'), entry('erro'), entry('fila')];
  assert.deepEqual(L.progressOf(st), { text: '3/5 analisados · 1 com erro', pct: 80, bar: false });
  st.clips = [entry('ok'), entry('analisando', 0.5), entry('fila')];
  st.running = true;
  assert.deepEqual(L.progressOf(st), { text: 'analisando 50% · 1/3', pct: 50, bar: true });
  st.clips = [];
  assert.equal(L.progressOf(st).text, '');
});

test('"Atualizar" in the update pop-up reaches the logger\'s download button', async () => {
  const { loadPage } = require('./support/page');
  const page = loadPage({
    only: ['app.js', 'community.js', 'notify.js', ...LOGGER],
    storage: { 'zrt-seen-version': '0.24.1' },
    answers: {
      get_state: { launcher_version: '0.24.1' },
      launcher_update_check: null,
      product_catalogue: [{ id: 'decupador', label: 'Decupador', state_command: 'dc_state', version_field: 'downloaded' }],
      dc_state: { downloaded: '1.2.0' },
      sz_state: { downloaded: '' },
      dc_download: 'Decupador 1.3.0 pronto.',
      community_products: [],
    },
    before(window) {
      window.acct = { server: true, logged_in: true, me: { products: [{ id: 'decupador', latest_version: '1.3.0' }] } };
      window.HTMLCanvasElement.prototype.getContext = () => null;
    },
  });
  const advance = async (ms) => {
    for (let t = 0; t < ms; t += 50) {
      page.tick(50);
      for (let i = 0; i < 6; i++) await page.settle();
    }
  };
  await advance(1700);
  const row = page.$('upd-list').querySelector('.upd-row');
  assert.ok(row && row.textContent.includes('Decupador'), 'the pop-up offers the logger');
  assert.equal(page.$('dc-btn-download').textContent, 'Atualizar o Decupador');
  row.querySelector('button').click();
  await advance(400);
  assert.ok(page.$('view-decupador').classList.contains('active'));
  assert.equal(page.bridge.callsOf('dc_download').length, 1);
  page.close();
});

test('a burst of results from the cache is scored and drawn once, and the first analyzed clip selected', async () => {
  const clips = Array.from({ length: 30 }, (_, i) => analyzed(`c${i}.mov`));
  const page = openScreen({ storage: storedClips(clips) });
  await page.settled();
  page.bridge.emit('dc-clip', { path: clips[0].path, analysis: null, poster: null, thumbs: null, proxy: null, error: 'arquivo não encontrado', cached: false });
  for (const c of clips.slice(1)) page.bridge.emit('dc-clip', { path: c.path, analysis: JSON.stringify(c.a), poster: null, thumbs: null, proxy: null, error: null, cached: true });
  const lists = [];
  new page.window.MutationObserver(() => lists.push(1)).observe(page.$('dc-list'), { childList: true });
  page.tick(60);
  await page.settled();
  assert.equal(lists.length, 1, 'one redraw of the list');
  assert.equal(statuses(page).filter((s) => s === 'na fila').length, 0);
  assert.equal(page.$('dc-v-title').textContent, 'c1.mov');
  page.close();
});

test('names, paths and error texts from outside go in as text; the view is at least as tall as the window', async () => {
  const odd = analyzed('<img src=x onerror=alert(1)>.mov');
  const page = openScreen({ storage: storedClips([odd, '/x/<b>b.mov']) });
  await page.settled();
  page.show();
  page.clipDone(odd);
  page.clipFailed('/x/<b>b.mov', '<i>quebrou</i>');
  page.runs[0].finish();
  await page.settled();
  const list = page.$('dc-list');
  assert.equal(list.querySelectorAll('img, b b, i').length, 0, 'no element made from outside text');
  assert.deepEqual(Array.from(list.querySelectorAll('.dc-item-name'), (n) => n.textContent), ['<img src=x onerror=alert(1)>.mov', '<b>b.mov']);
  assert.equal(list.querySelectorAll('.dc-item-meta')[1].textContent, 'erro: <i>quebrou</i>');
  assert.equal(page.$('dc-v-title').textContent, '<img src=x onerror=alert(1)>.mov');
  assert.equal(page.$('view-decupador').style.minHeight, `${Math.max(520, page.window.innerHeight - 14)}px`);
  page.close();
});

test('a visit draws the screen at once; the package state redraws the header only when it changed', async () => {
  const page = openScreen();
  await page.settled();
  assert.equal(page.$('dc-badge-version').textContent, 'pacote 1.2.0');
  const header = page.$('dc-top');
  const written = [];
  new page.window.MutationObserver((records) => written.push(...records)).observe(header, { subtree: true, childList: true, characterData: true, attributes: true });
  const asked = page.bridge.callsOf('dc_state').length;
  page.show();
  await page.settled();
  assert.equal(page.bridge.callsOf('dc_state').length, asked + 1, 'the state is asked again');
  assert.equal(written.length, 0, 'an unchanged state writes nothing: the screen is not laid out again');

  page.$('view-decupador').classList.remove('active');
  await page.settled();
  page.answers.dc_state = { downloaded: '1.3.0' };
  page.show();
  await page.settled();
  assert.equal(page.$('dc-badge-version').textContent, 'pacote 1.3.0');
  page.close();
});
