'use strict';
// The logger's export dialog under jsdom: applications and formats, organisation, summary and
// warnings, and the file handed to dc_save, compared with the writers' own output.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadLogic } = require('./support/decupador');
const { openScreen, analyzed, storedClips } = require('./support/decupador_page');

const SETTINGS = { preset: 'custom', thr: 70, minlen: 2, max: 3, w: [1, 0, 0], cam: 'steady', ex: ['solid', 'motionblur', 'shaky'], splitMove: true, layout: 'tracks' };

// Two clips with segments: 25 fps with timecode, and 29.97 fps without timecode.
function twoClips() {
  return [
    analyzed('A001.MOV', { each: (i) => ({ q: i < 25 ? 90 : 50 }) }),
    analyzed('B002.MP4', { fps: [30000, 1001], each: (i) => ({ q: i >= 10 ? 85 : 50 }), a: { timecode: '' } }),
  ];
}

async function exportPage(clips, options = {}) {
  const page = openScreen({ storage: { ...storedClips(clips), 'dc.settings': JSON.stringify(options.settings || SETTINGS) }, ...options });
  await page.settled();
  page.show();
  clips.forEach((c) => page.clipDone(c));
  page.runs[0].finish();
  await page.settled();
  return page;
}

// The same state in the logic alone, to build the expected file.
function logicWith(clips, settings = SETTINGS) {
  const L = loadLogic();
  const st = L.newState();
  Object.assign(st, { ...settings, ex: new Set(settings.ex), clips: clips.map((c) => ({ ...L.newEntry(c.path), a: JSON.parse(JSON.stringify(c.a)), status: 'ok' })) });
  L.markDuplicates(st);
  L.computeSegments(st);
  return { L, st };
}

function openDialog(page) {
  page.click(page.$('dc-export'));
  page.frame();
  return page.$('dc-export-modal');
}

const on = (box) => Array.from(box.querySelectorAll('.on'), (b) => b.dataset.app || b.dataset.fmt || b.dataset.layout);

test('choosing an application keeps its formats; Resolve with FCPXML switched to Premiere gives FCP7', () => {
  const L = loadLogic();
  const st = L.newState();
  const cases = [
    ['resolve', 'fcpxml', 'premiere', 'fcp7'], ['premiere', 'fcp7', 'resolve', 'fcp7'], ['resolve', 'fcp7', 'fcp', 'fcpxml'],
    ['fcp', 'fcpxml', 'resolve', 'fcpxml'], ['premiere', 'fcp7', 'nope', 'fcp7'],
  ];
  for (const [app, fmt, next, want] of cases) {
    Object.assign(st, { app, fmt });
    L.chooseApp(st, next);
    assert.equal(st.fmt, want, `${app}/${fmt} → ${next}`);
  }
  assert.equal(L.exportFileName('Cena 1: praia/tarde', true), 'Cena 1- praia-tarde.xml');
  assert.equal(L.exportFileName('a\\\\b*?"<>|c', false), 'a-b-c.fcpxml');
});

test('the dialog: choices, summary and warnings, in the order the rates appear', async () => {
  const clips = twoClips();
  clips.push(analyzed('phone.mp4', { fps: [2997, 100], each: () => ({ q: 95 }) }));
  const page = await exportPage(clips);
  const modal = openDialog(page);
  assert.equal(modal.hidden, false);
  assert.ok(modal.classList.contains('show'));
  assert.deepEqual(on(page.$('dc-x-apps')), ['premiere']);
  assert.deepEqual(Array.from(page.$('dc-x-fmts').children, (b) => b.textContent),
    ['FCP7 XMLArquivo > Importar no Premiere Pro (vira uma sequência com os trechos)']);
  page.click(page.$('dc-x-apps').querySelector('[data-app="resolve"]'));
  assert.equal(page.$('dc-x-fmts').children.length, 2);
  page.click(page.$('dc-x-fmts').querySelector('[data-fmt="fcpxml"]'));
  page.click(page.$('dc-x-apps').querySelector('[data-app="premiere"]'));
  assert.deepEqual(on(page.$('dc-x-fmts')), ['fcp7'], 'Premiere reads FCP7 only');

  const { L, st } = logicWith(clips);
  const n = st.segs.length;
  const best = st.segs.filter((s) => s.score >= 0.8).length;
  assert.equal(page.$('dc-x-sum').textContent, `3 clipes inteiros na trilha 1 · ${best} trechos 80%+ na 3 · ${n - best} entre 70% e 80% na 2 · ` +
    'o que é cada cena na 4 · câmera na 5 (as de texto vêm desligadas para não cobrir a imagem). Os arquivos originais continuam onde estão.');
  assert.deepEqual(Array.from(page.$('dc-x-warn').children, (li) => li.textContent), [
    '1 clipe(s) sem timecode no arquivo: entram começando em 00:00:00:00.',
    'Taxas de quadro misturadas (25; 29,97): a sequência usa a mais comum.',
    '1 clipe(s) de celular com taxa variável: confira o primeiro corte de cada um no editor.',
  ]);

  page.click(page.$('dc-x-layout').querySelector('[data-layout="cuts"]'));
  assert.equal(JSON.parse(page.window.localStorage.getItem('dc.settings')).layout, 'cuts');
  st.layout = 'cuts';
  assert.equal(page.$('dc-x-sum').textContent, L.exportSummary(st));
  assert.match(L.exportSummary(st), new RegExp(`^${n} trechos de 3 clipes · \\d\\d:\\d\\d no total\\. Os arquivos originais continuam onde estão \\(o XML só aponta para eles\\)\\.$`));
  page.close();
});

test('"Exportar" saves the writer\'s file under the cleaned name; a cancelled save keeps the dialog open', async () => {
  const clips = twoClips();
  const page = await exportPage(clips, { answers: { dc_save: null } });
  const modal = openDialog(page);
  page.click(page.$('dc-x-apps').querySelector('[data-app="resolve"]'));
  page.$('dc-x-name').value = '  Cena 1: praia/tarde ';
  page.$('dc-x-gap').value = '2';
  page.click(page.$('dc-x-markers'));
  page.click(page.$('dc-x-go'));
  await page.settled();
  const [args] = page.bridge.callsOf('dc_save');
  const { L, st } = logicWith(clips);
  assert.deepEqual({ ...args, content: undefined }, { name: 'Cena 1- praia-tarde.xml', ext: 'xml', label: 'FCP7 XML', content: undefined });
  assert.equal(args.content, L.buildFcp7(st, 'Cena 1: praia/tarde', false, 2));
  page.tick(1000);
  assert.equal(modal.hidden, false, 'cancelled: the dialog stays');
  assert.deepEqual(on(page.$('dc-x-apps')), ['resolve']);
  assert.equal(page.$('dc-x-name').value, '  Cena 1: praia/tarde ');
  assert.equal(page.$('dc-x-markers').getAttribute('aria-checked'), 'false');

  page.answers.dc_save = () => { throw 'não consegui gravar: Permission denied'; };
  page.click(page.$('dc-x-go'));
  await page.settled();
  assert.deepEqual(page.toasts.at(-1), ['não consegui gravar: Permission denied', true]);
  assert.equal(modal.hidden, false);

  page.click(page.$('dc-x-fmts').querySelector('[data-fmt="fcpxml"]'));
  page.$('dc-x-name').value = '   ';
  page.answers.dc_save = '/home/u/Decupador.fcpxml';
  page.click(page.$('dc-x-go'));
  await page.settled();
  const last = page.bridge.callsOf('dc_save').at(-1);
  assert.deepEqual([last.name, last.ext, last.label], ['Decupador.fcpxml', 'fcpxml', 'FCPXML']);
  assert.equal(last.content, L.buildFcpxml(st, 'Decupador', false, 2));
  assert.deepEqual(page.toasts.at(-1), ['Exportado: Decupador.fcpxml', false]);
  page.tick(249);
  assert.equal(modal.hidden, false);
  page.tick(1);
  assert.equal(modal.hidden, true, 'saved: the dialog fades out');
  page.close();
});

test('without segments the export button stays off and the dialog does not open', async () => {
  const page = await exportPage([analyzed('a.mov', { each: () => ({ q: 20 }) })]);
  assert.equal(page.$('dc-export').disabled, true);
  page.$('dc-export').disabled = false;
  openDialog(page);
  assert.equal(page.$('dc-export-modal').hidden, true);
  page.close();
});
