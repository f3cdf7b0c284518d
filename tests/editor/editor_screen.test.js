'use strict';
// The editor screen (ui/editor.js) on the real page in jsdom, with a fake native bridge.

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('../ui/support/page');

const MODELS = [
  { id: 'turbo', what: 'Transcrição (recomendada)', mb: 574, ready: true, downloading: false },
  { id: 'small', what: 'Transcrição leve (PC sem placa de vídeo)', mb: 190, ready: false, downloading: false },
  { id: 'llm', what: 'Notas das falas (escolhe os melhores trechos)', mb: 2497, ready: false, downloading: false },
];
function status(extra = {}) {
  return { downloaded: '1.0.0', models: MODELS, projects: '/p', scripts: false, full_mp4: false, ...extra };
}

function page(answers) {
  const p = loadPage({ answers: { ed_state: status(), ...answers } });
  const rail = p.document.querySelector('.rail .product[data-view="zyrncut"]');
  return Object.assign(p, {
    async open() {
      p.click(rail);
      await p.settle();
      await p.settle();
    },
    toastShown: () => [p.$('toast').textContent, p.$('toast').classList.contains('err')],
    modelButton: (id) => p.document.querySelector(`#ed-models button[data-id="${id}"]`),
  });
}

test('the package state: "?" counts as a package, none offers the download', async () => {
  let p = page({ ed_state: status({ downloaded: '?' }), ed_pick_media: ['/v/a.mp4'] });
  await p.open();
  assert.equal(p.$('ed-badge-version').textContent, 'pacote ?');
  assert.ok(p.$('ed-btn-download').hidden);
  assert.equal(p.$('ed-nav-meta').textContent, 'edição automática · IA local');
  assert.equal(p.$('ed-macnote').hidden, false);
  assert.ok(p.$('ed-run').disabled, 'no files yet');
  p.click(p.$('ed-add'));
  await p.settle();
  await p.settle();
  assert.equal(p.$('ed-run').disabled, false);
  p.close();

  p = page({ ed_state: status({ downloaded: '' }) });
  await p.open();
  assert.equal(p.$('ed-badge-version').textContent, 'não baixado');
  assert.equal(p.$('ed-btn-download').hidden, false);
  assert.equal(p.$('ed-nav-meta').textContent, 'baixar');
  const sizes = [...p.document.querySelectorAll('#ed-models small')].map((s) => s.textContent);
  assert.deepEqual(sizes, ['574 MB', '190 MB', '2,5 GB']);
  p.close();
});

test('files: the name from the first, each path once, removal and clearing', async () => {
  const picks = [['/v/entrevista.final.mov', '/v/b.wav'], ['/v/b.wav', '/v/c.mp4'], []];
  const p = page({ ed_pick_media: () => picks.shift() });
  await p.open();
  assert.equal(p.$('ed-files').textContent, 'Nenhum arquivo. Vídeos e áudios entram na ordem da lista.');
  for (let i = 0; i < 3; i++) {
    p.click(p.$('ed-add'));
    await p.settle();
    await p.settle();
  }
  const rows = () => [...p.document.querySelectorAll('#ed-files li')].map((li) => li.querySelector('.ed-n').textContent + ' ' + li.querySelector('.ed-fname').textContent);
  assert.deepEqual(rows(), ['1 entrevista.final.mov', '2 b.wav', '3 c.mp4']);
  assert.equal(p.$('ed-name').value, 'entrevista.final');
  assert.equal(p.document.querySelector('#ed-files .ed-fname').title, '/v/entrevista.final.mov');
  p.click(p.document.querySelectorAll('#ed-files .ed-x')[1]);
  assert.deepEqual(rows(), ['1 entrevista.final.mov', '2 c.mp4']);
  p.click(p.$('ed-clear'));
  assert.equal(p.document.querySelectorAll('#ed-files .ed-fname').length, 0);
  p.close();
});

test('an edit checks its models, shows the stages and opens the review', async () => {
  let finish;
  const project = { name: 'Demo', sources: [{ path: '/v/a.mp4', duration: 75.25, cuts: [
    { t0: 10, t1: 14, kind: 'pausa', reason: 'silêncio' },
    { t0: 60, t1: 75.25, kind: 'pausa', reason: 'final' },
  ] }] };
  const p = page({
    ed_pick_media: ['/v/a.mp4'],
    ed_edit: () => new Promise((resolve) => { finish = resolve; }),
    ed_load: project,
  });
  await p.open();
  p.click(p.$('ed-add'));
  await p.settle();
  await p.settle();
  p.click(p.$('ed-run'));
  await p.settle();
  assert.deepEqual(p.toastShown(), ['Baixe o modelo de notas (ao lado) ou desmarque "Escolher os melhores trechos".', true]);
  p.$('ed-whisper').value = 'small';
  p.click(p.$('ed-run'));
  assert.deepEqual(p.toastShown(), ['Baixe o modelo de transcrição (ao lado) antes.', true]);
  p.$('ed-whisper').value = 'turbo';
  p.$('ed-llm').checked = false;
  p.click(p.$('ed-run'));
  await p.settle();
  assert.deepEqual(p.bridge.callsOf('ed_edit').map((a) => JSON.parse(JSON.stringify(a))), [{
    name: 'a', files: ['/v/a.mp4'], profile: 'reels', target: 60, goal: '', whisper: 'turbo', llm: false, cpu: false,
  }]);
  assert.equal(p.$('ed-status').textContent, 'Começando');
  assert.equal(p.$('ed-cancel').hidden, false);
  assert.ok(p.$('ed-run').disabled);

  p.bridge.emit('ed-progress', { stage: 'transcrevendo', done: 1, total: 4, text: 'x' });
  assert.equal(p.$('ed-status').textContent, 'Transcrevendo 25%');
  assert.equal(p.$('ed-progress').firstElementChild.style.width, '25%');
  p.bridge.emit('ed-progress', { stage: 'avaliando', done: 0, total: 0, text: 'x' });
  assert.equal(p.$('ed-status').textContent, 'Dando nota às falas (alguns minutos)');
  assert.ok(p.$('ed-progress').classList.contains('indeterminate'));
  p.bridge.emit('ed-progress', { stage: 'pronto', done: 1, total: 1, text: 'x' });
  assert.equal(p.$('ed-status').textContent, 'Pronto');
  // While the edit runs, the model buttons stay usable.
  assert.equal(p.modelButton('small').disabled, false);

  finish('/p/Demo/Demo.zrv');
  for (let i = 0; i < 5; i++) await p.settle();
  assert.deepEqual(p.toastShown(), ['Edição pronta: revise os cortes e exporte.', false]);
  assert.ok(p.$('ed-new').hidden);
  assert.equal(p.$('ed-review').hidden, false);
  assert.equal(p.$('ed-r-sum').textContent, '1 min 15 s → 56 s · 2 cortes (2 pausas, 0 repetições, 0 pela duração)');
  assert.deepEqual([...p.document.querySelectorAll('#ed-cuts .ed-time')].map((t) => t.textContent),
    ['00:10,0 – 00:14,0', '01:00,0 – 01:15,3']);
  assert.equal(p.document.querySelectorAll('#ed-cuts .ed-src').length, 0, 'one source has no heading');
  assert.ok(p.$('ed-cancel').hidden);
  assert.equal(p.$('ed-mp4').disabled, false);
  p.close();
});

test('review: restored cuts by overlap, filters and restoring', async () => {
  const cuts = [
    { t0: 10, t1: 14, kind: 'pausa', reason: 'a' },
    { t0: 20, t1: 24, kind: 'repeticao', reason: 'b' },
    { t0: 30, t1: 40, kind: 'duracao', reason: 'c' },
  ];
  const project = { sources: [
    { path: '/v/a.mp4', duration: 100, cuts: cuts.slice(0, 2), restored: [[12, 20]] },
    { path: '/v/b.mp4', duration: 50, cuts: cuts.slice(2), restored: [[13, 20]] },
  ] };
  const restoredProject = JSON.parse(JSON.stringify(project));
  restoredProject.sources[0].restored.push([20, 24]);
  const p = page({ ed_pick_project: '/p/x.zrv', ed_load: project, ed_restore: restoredProject });
  await p.open();
  p.click(p.$('ed-open'));
  for (let i = 0; i < 4; i++) await p.settle();
  const rows = () => [...p.document.querySelectorAll('#ed-cuts > *')].map((r) =>
    r.classList.contains('ed-src') ? '# ' + r.textContent : r.querySelector('.pill').textContent + ' ' + r.querySelector('button').textContent);
  assert.equal(p.$('ed-r-title').textContent, 'Revisão');
  // [10, 14] with [12, 20] restored overlaps 2 of 4: restored; [30, 40] with [13, 20]: not.
  assert.deepEqual(rows(), ['# a.mp4', 'recuperado Cortar de novo', 'Repetição Recuperar', '# b.mp4', 'Duração Recuperar']);
  assert.equal(p.$('ed-r-sum').textContent, '2 min 30 s → 2 min 16 s · 2 cortes (0 pausas, 1 repetição, 1 pela duração) · 1 recuperado');
  assert.ok(p.document.querySelector('#ed-cuts .pill.ok'));
  assert.ok(p.document.querySelector('#ed-cuts .pill.warn'));

  const filter = (f) => p.click(p.document.querySelector(`#ed-filter button[data-filter="${f}"]`));
  filter('recuperado');
  assert.deepEqual(rows(), ['# a.mp4', 'recuperado Cortar de novo'], 'only sources with listed cuts get a heading');
  filter('pausa');
  assert.equal(p.$('ed-cuts').textContent, 'Nenhum corte neste filtro.');
  assert.ok(p.document.querySelector('#ed-filter button[data-filter="pausa"]').classList.contains('on'));
  filter('');

  p.click(p.document.querySelectorAll('#ed-cuts .ed-cut button')[1]);
  for (let i = 0; i < 3; i++) await p.settle();
  assert.deepEqual(JSON.parse(JSON.stringify(p.bridge.callsOf('ed_restore'))), [{ path: '/p/x.zrv', source: 0, t0: 20, t1: 24, on: true }]);
  assert.deepEqual(rows(), ['# a.mp4', 'recuperado Cortar de novo', 'recuperado Cortar de novo', '# b.mp4', 'Duração Recuperar']);
  p.close();
});

test('a model download shows its progress and stays busy across refreshes', async () => {
  let finish;
  let downloading = false;
  const p = page({
    ed_state: () => status({ models: MODELS.map((m) => (m.id === 'llm' ? { ...m, downloading } : m)) }),
    ed_model_download: () => { downloading = true; return new Promise((resolve) => { finish = resolve; }); },
  });
  await p.open();
  p.click(p.modelButton('llm'));
  await p.settle();
  assert.equal(p.modelButton('llm').textContent, 'Baixando…');
  assert.ok(p.modelButton('llm').disabled);
  p.bridge.emit('ed-model', ['llm', 250, 1000]);
  assert.equal(p.modelButton('llm').textContent, '25%');
  assert.equal(p.$('ed-mbar-llm').firstElementChild.style.width, '25%');
  p.bridge.emit('ed-model', ['llm', 10, 0]);
  assert.equal(p.$('ed-mbar-llm').firstElementChild.style.width, '0%');

  // Another refresh draws the list anew; the running download keeps its row busy.
  await p.open();
  assert.ok(p.modelButton('llm').disabled);
  assert.equal(p.$('ed-mbar-llm').hidden, false);
  // Editing stays usable while a model downloads.
  assert.equal(p.modelButton('small').disabled, false);

  downloading = false;
  finish('Notas das falas (escolhe os melhores trechos) pronto (2497 MB).');
  for (let i = 0; i < 4; i++) await p.settle();
  assert.deepEqual(p.toastShown(), ['Notas das falas (escolhe os melhores trechos) pronto (2497 MB).', false]);
  assert.equal(p.modelButton('llm').disabled, false);
  p.close();
});

test('exports: the MP4 with its folder, and the package steps', async () => {
  const project = { name: 'Demo', sources: [] };
  const p = page({
    ed_pick_project: '/p/x.zrv', ed_load: project, dm_pick_output: '/out/Demo.mp4', ed_render: '/out/Demo.mp4',
    ed_open_folder: null, ed_pack: '/p/pacote',
  });
  await p.open();
  p.click(p.$('ed-open'));
  for (let i = 0; i < 4; i++) await p.settle();
  p.$('ed-captions').value = 'forte';
  p.$('ed-color').checked = false;
  p.click(p.$('ed-mp4'));
  for (let i = 0; i < 6; i++) await p.settle();
  const plain = (v) => JSON.parse(JSON.stringify(v));
  assert.deepEqual(plain(p.bridge.callsOf('dm_pick_output')), [{ suggested: 'Demo.mp4', format: 'mp4' }]);
  assert.deepEqual(plain(p.bridge.callsOf('ed_render')), [{ path: '/p/x.zrv', out: '/out/Demo.mp4', captions: 'forte', sfx: 'medio', color: false }]);
  assert.deepEqual(plain(p.bridge.callsOf('ed_open_folder')), [{ path: '/out' }]);
  assert.deepEqual(p.toastShown(), ['MP4 gravado.', false]);

  p.click(p.$('ed-pack'));
  for (let i = 0; i < 6; i++) await p.settle();
  const info = p.$('ed-packinfo');
  assert.equal(info.hidden, false);
  assert.equal(info.querySelector('b').textContent, 'Pacote pronto.');
  assert.match(info.textContent, /DaVinci Resolve: abra o projeto e vá em Workspace › Scripts › Edit › Editor - Montar no DaVinci\./);
  assert.match(info.textContent, /After Effects: Arquivo › Scripts › Editor - Montar no After \(reabra o After se ele já estava aberto\)\./);
  p.click(info.querySelector('button'));
  await p.settle();
  assert.deepEqual(plain(p.bridge.callsOf('ed_open_folder')).pop(), { path: '/p/pacote' });
  assert.deepEqual(p.toastShown(), ['Pacote pronto: veja os passos ao lado.', false]);
  p.close();
});
