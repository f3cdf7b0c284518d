'use strict';
// Stabilized export and the stabilization test: the jobs and their file names, the test range,
// the batch through the export dialog, and the test dialog with its re-runs and cancel.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadLogic } = require('./support/decupador');
const { openScreen, analyzed, storedClips } = require('./support/decupador_page');

const plain = (value) => JSON.parse(JSON.stringify(value));
const SETTINGS = JSON.stringify({ preset: 'custom', thr: 70, minlen: 2, max: 3, w: [1, 0, 0], cam: 'steady', ex: ['solid', 'motionblur', 'shaky'], splitMove: true, layout: 'tracks' });

// The state with one clip and these segments [inF, outF].
function withSegments(st, clip, segs) {
  st.clips = [clip];
  st.segs = segs.map(([inF, outF], k) => ({ ci: 0, inF, outF, score: 0.9, first: k, last: k, move: 'static' }));
  clip.segs = st.segs;
  return st;
}

test('jobs: the stabilized file beside the footage, a second of handle, limited to the clip', () => {
  const L = loadLogic();
  const st = L.newState();
  const clip = { ...L.newEntry('/Volumes/Card/A001.MOV', '/Volumes/Card'), a: { frames: 1000, fps: 25, timecode: '10:00:00:00' } };
  withSegments(st, clip, [[10, 40], [20, 45], [50, 990]]);
  const jobs = L.stabJobs(st);
  assert.deepEqual(plain(jobs.map((j) => j.job)), [
    { path: '/Volumes/Card/A001.MOV', from: 0, to: 65, out: '/Volumes/Card/Stabilizeds/A001_01_10-00-00-10_stab.mov' },
    { path: '/Volumes/Card/A001.MOV', from: 0, to: 70, out: '/Volumes/Card/Stabilizeds/A001_02_10-00-00-20_stab.mov' },
    { path: '/Volumes/Card/A001.MOV', from: 25, to: 1000, out: '/Volumes/Card/Stabilizeds/A001_03_10-00-02-00_stab.mov' },
  ]);
  assert.equal(jobs[2].seg, st.segs[2]);
  assert.deepEqual([jobs[2].from, jobs[2].to], [25, 1000]);

  const win = { ...L.newEntry('D:\\Card\\C:lip;1.mp4', 'D:\\Card'), a: { frames: 300, fpsNum: 30000, fpsDen: 1001, fps: 29.97, timecode: '01:00:00;02' } };
  withSegments(st, win, [[100, 200]]);
  assert.equal(L.stabJobs(st)[0].job.out, 'D:\\Card\\Stabilizeds\\C-lip-1_01_01-00-03-12_stab.mov', 'backslash roots, drop-frame timecode');
  assert.deepEqual([L.stabJobs(st)[0].from, L.stabJobs(st)[0].to], [70, 230]);

  assert.equal(L.stabParams(st.stab), '{"format":"hvk-stabilizer-params","version":1,"mode":0,"smooth":1.5,"strength":1,"rotation":1,"zoom":1,"autoCrop":1,"maxCrop":0.15}');
});

test('the test range: 15 s of a long segment from the cursor or its last 15 s; else 8 s around the cursor', () => {
  const L = loadLogic();
  const st = L.newState();
  const samples = Array.from({ length: 300 }, (_, i) => ({ f: i * 5 }));
  const clip = { ...L.newEntry('/a.mov'), a: { frames: 1500, fps: 25, samples } };
  withSegments(st, clip, [[250, 1250], [1300, 1400]]);
  const cases = [
    ['a 40-s segment, cursor 5 s in', 375, { k: 0, from: 375, to: 750 }],
    ['cursor 35 s in', 1125, { k: 0, from: 875, to: 1250 }],
    ['cursor at the start', 250, { k: 0, from: 250, to: 625 }],
    ['a short segment', 1350, { k: 1, from: 1300, to: 1400 }],
    ['outside, 2 s into the clip', 50, { k: -1, from: 0, to: 200 }],
    ['outside, near the end', 1495, { k: -1, from: 1300, to: 1500 }],
    ['outside, in the middle', 1275, { k: -1, from: 1175, to: 1375 }],
  ];
  for (const [what, frame, want] of cases) {
    st.cur = { clip: 0, sample: frame / 5 };
    assert.deepEqual(L.testRange(st), { clip: 0, ...want }, what);
  }
  st.cur = { clip: -1, sample: 0 };
  assert.equal(L.testRange(st), null);
});

// A screen whose clips were added with "+ Pasta" (root) or "+ Clipes" (no root), analyzed.
async function stabPage(clips, options = {}) {
  const page = openScreen({ stabilizer: '1.1.0', storage: { ...storedClips(clips), 'dc.settings': SETTINGS }, ...options });
  await page.settled();
  page.show();
  clips.forEach((c) => page.clipDone(c));
  page.runs[0].finish();
  await page.settled();
  return page;
}

function cardClip(name, root = '/Volumes/Card') {
  const c = analyzed(name, { each: (i) => ({ q: i < 15 || (i >= 20 && i < 32) || (i >= 38) ? 90 : 40 }) });
  c.path = root ? `${root}/${name}` : `/loose/${name}`;
  c.root = root;
  return c;
}

async function openExport(page) {
  page.click(page.$('dc-export'));
  page.frame();
  await page.settled();
}

test('stabilization stays off with a loose "+ Clipes" clip or without the stabilizer, with the reason', async () => {
  const cases = [
    { what: 'one loose clip', clips: [cardClip('A.MOV'), cardClip('B.MOV', null)], stabilizer: '1.1.0', hint: 'Só para clipes importados de uma pasta (+ Pasta): 1 clipe(s) entraram avulsos.', ready: false },
    { what: 'no stabilizer', clips: [cardClip('A.MOV')], stabilizer: '', hint: 'Baixe o Stabilizer na aba dele para usar aqui.', ready: false },
    { what: 'ready', clips: [cardClip('A.MOV'), cardClip('B.MOV', '/Volumes/Other/')], stabilizer: '1.1.0', hint: 'ProRes 4444 XQ em Card/Stabilizeds, Other/Stabilizeds · 1 s de folga em cada ponta · o XML usa os estabilizados.', ready: true },
  ];
  for (const c of cases) {
    const page = await stabPage(c.clips, { stabilizer: c.stabilizer });
    await openExport(page);
    assert.equal(page.$('dc-x-stab-hint').textContent, c.hint, c.what);
    assert.equal(page.$('dc-x-stab-on').disabled, !c.ready, c.what);
    page.click(page.$('dc-x-stab-on'));
    await page.settled();
    assert.equal(page.$('dc-x-stab-on').getAttribute('aria-checked'), String(c.ready), c.what);
    assert.equal(page.$('dc-x-stab-opts').hidden, !c.ready, c.what);
    if (c.ready) assert.deepEqual(Array.from(page.$('dc-x-stab-opts').querySelectorAll('.dc-slider-head'), (h) => h.textContent), ['Suavidade1,5 s', 'Corte máximo15%']);
    page.close();
  }
});

// A batch answer that reports each job through the events, the way the stabilizer does.
function batchAnswer(page, outcome) {
  return ({ jobs }) => {
    jobs.forEach((job, index) => {
      page.bridge.emit('sz-batch-progress', [index, 1, 2]);
      const r = outcome(index, job);
      if (r) page.bridge.emit('sz-batch-job', { index, out: job.out, warn: null, error: null, ...r });
    });
    return null;
  };
}

test('an export with stabilization points the segments at the stabilized files; track 1 keeps the clips', async () => {
  const clips = [cardClip('A001.MOV'), cardClip('A002.MOV')];
  const page = await stabPage(clips, { answers: { dc_save: '/out/x.xml' } });
  let progress = [];
  page.answers.sz_render_batch = batchAnswer(page, (i) => {
    progress.push(page.$('dc-x-prog-text').textContent);
    return { ok: true, warn: i === 1 ? 'sem fundo estável' : null };
  });
  await openExport(page);
  page.click(page.$('dc-x-stab-on'));
  await page.settled();
  page.click(page.$('dc-x-go'));
  await page.settled();
  const [batch] = page.bridge.callsOf('sz_render_batch');
  const L = loadLogic();
  const st = L.newState();
  Object.assign(st, JSON.parse(SETTINGS), { ex: new Set(JSON.parse(SETTINGS).ex) });
  st.clips = clips.map((c) => ({ ...L.newEntry(c.path, c.root), a: JSON.parse(JSON.stringify(c.a)) }));
  L.markDuplicates(st);
  L.computeSegments(st);
  const list = L.stabJobs(st);
  assert.deepEqual(plain(batch.jobs), plain(list.map((x) => x.job)));
  assert.equal(batch.params, L.stabParams(st.stab));
  assert.ok(list.length >= 3);
  assert.equal(progress[0], `Estabilizando trecho 1/${list.length} · ${Math.round(50 / list.length)}%`);
  assert.equal(page.$('dc-x-prog-text').textContent, `${list.length} trechos estabilizados · 1 sem estabilizar (cena sem fundo estável, saiu o original em ProRes)`);

  const [saved] = page.bridge.callsOf('dc_save');
  const results = list.map((x, index) => ({ index, out: x.job.out, ok: true }));
  assert.equal(saved.content, L.withStabilized(st, list, results, () => L.buildFcp7(st, 'Decupador - Selecionados', true, 1)));
  assert.equal(st.stabOut, null);
  assert.ok(saved.content.includes('<pathurl>file://localhost/Volumes/Card/A001.MOV</pathurl>'), 'track 1 keeps the clip');
  assert.ok(saved.content.includes('<pathurl>file://localhost/Volumes/Card/Stabilizeds/A001_01_10-00-00-00_stab.mov</pathurl>'));
  assert.deepEqual(page.toasts.at(-1), ['Exportado: x.xml', false]);
  page.close();
});

test('a batch whose second job fails rejects with "trecho 2: …" and saves nothing; "Fechar" during a batch cancels it', async () => {
  const clips = [cardClip('A001.MOV')];
  const page = await stabPage(clips, { answers: { dc_save: '/out/x.xml' } });
  await openExport(page);
  page.click(page.$('dc-x-stab-on'));
  await page.settled();
  page.answers.sz_render_batch = batchAnswer(page, (i) => (i === 1 ? { ok: false, error: 'o Stabilizer parou com erro' } : { ok: true }));
  page.click(page.$('dc-x-go'));
  await page.settled();
  assert.deepEqual(page.toasts.at(-1), ['Estabilização: trecho 2: o Stabilizer parou com erro', true]);
  assert.deepEqual(page.bridge.callsOf('dc_save'), []);
  assert.equal(page.$('dc-x-go').disabled, false);
  assert.equal(page.$('dc-export-modal').hidden, false);

  let finish;
  page.answers.sz_render_batch = () => new Promise((resolve) => { finish = resolve; });
  page.answers.sz_cancel = null;
  page.click(page.$('dc-x-go'));
  await page.settled();
  assert.equal(page.$('dc-x-go').disabled, true);
  page.click(page.$('dc-x-go'));
  await page.settled();
  assert.equal(page.bridge.callsOf('sz_render_batch').length, 2, 'a second click while busy does nothing');
  page.click(page.$('dc-x-close'));
  await page.settled();
  assert.equal(page.bridge.callsOf('sz_cancel').length, 1);
  page.tick(500);
  assert.equal(page.$('dc-export-modal').hidden, false, 'closing while busy only cancels');
  finish(null);
  await page.settled();
  assert.deepEqual(page.toasts.at(-1), ['Estabilização: trecho 1: cancelado · trecho 2: cancelado · trecho 3: cancelado', true]);
  page.answers.sz_render_batch = () => { throw 'invalid args `jobs`'; };
  page.click(page.$('dc-x-go'));
  await page.settled();
  assert.deepEqual(page.toasts.at(-1), ['Estabilização: invalid args `jobs`', true]);
  page.click(page.$('dc-x-close'));
  page.tick(250);
  assert.equal(page.$('dc-export-modal').hidden, true);
  page.close();
});

test('the test dialog: range, progress, result; a change re-runs after cancelling; "Fechar" cancels', async () => {
  const clips = [cardClip('A001.MOV')];
  const page = await stabPage(clips, { answers: { sz_cancel: null } });
  const pending = [];
  page.answers.sz_test = (args) => new Promise((resolve, reject) => pending.push({ args, resolve, reject }));
  assert.equal(page.$('dc-stab-test').disabled, false);
  page.click(page.$('dc-stab-test'));
  page.frame();
  await page.settled();
  assert.equal(page.$('dc-st-modal').hidden, false);
  assert.equal(page.$('dc-st-sub').textContent, 'A001.MOV · trecho 1 · 00:00–00:04');
  const L = loadLogic();
  assert.deepEqual(plain(pending[0].args), { path: '/Volumes/Card/A001.MOV', from: 0, to: 90, params: L.stabParams(L.newState().stab) });
  assert.equal(page.$('dc-st-wait-text').textContent, 'Medindo o movimento…');
  page.bridge.emit('sz-test-progress', [0, 1, 2]);
  assert.equal(page.$('dc-st-wait-text').textContent, 'Medindo o movimento 50%');
  page.bridge.emit('sz-test-progress', [1, 1, 4]);
  assert.equal(page.$('dc-st-wait-text').textContent, 'Montando o teste 25%');
  pending[0].resolve({ video: '/data/Decupador/cache/stabtest/test_0.mp4', crop: 1.25, attenuation: 0.8, reliability: 0.93, reliable: true });
  await page.settled();
  const video = page.$('dc-st-video');
  assert.equal(video.getAttribute('src'), 'asset://localhost/' + encodeURIComponent('/data/Decupador/cache/stabtest/test_0.mp4'));
  assert.equal(video.playCalls, 1);
  assert.equal(page.$('dc-st-crop').textContent, 'corte 20,0%');
  assert.equal(page.$('dc-st-note').textContent, '93% dos quadros bem medidos. A correção foi reduzida para 80% para caber no corte máximo.');
  assert.equal(page.$('dc-st-wait').hidden, true);
  assert.equal(page.$('dc-st-hint').textContent, 'Os ajustes valem para todos os trechos na exportação (ProRes 4444 XQ em Card/Stabilizeds).');

  // Tripé: the smoothness slider is off, and the test runs again 250 ms after the change.
  page.click(Array.from(page.$('dc-st-ctl').querySelectorAll('button')).find((b) => b.textContent === 'Tripé'));
  assert.equal(page.$('dc-st-ctl').querySelector('input').disabled, true);
  page.tick(249);
  assert.equal(pending.length, 1);
  page.tick(1);
  await page.settled();
  assert.equal(pending.length, 2);
  assert.equal(JSON.parse(pending[1].args.params).mode, 1);
  // A change while that test runs cancels it and starts again once it answered.
  const crop = page.$('dc-st-ctl').querySelectorAll('input')[1];
  crop.value = '0.2';
  crop.dispatchEvent(new page.window.Event('input'));
  page.tick(250);
  await page.settled();
  assert.equal(page.bridge.callsOf('sz_cancel').length, 1);
  assert.equal(pending.length, 2);
  pending[1].reject('cancelado');
  await page.settled();
  assert.equal(pending.length, 3);
  assert.equal(JSON.parse(pending[2].args.params).maxCrop, 0.2);
  pending[2].resolve({ video: '/v.mp4', crop: 1, attenuation: null, reliability: 0.4, reliable: false });
  await page.settled();
  assert.equal(page.$('dc-st-crop').textContent, 'sem estabilizar');
  assert.equal(page.$('dc-st-note').textContent, 'Só 40% dos quadros têm fundo estável para medir (sujeito grande se mexendo, borrão): na exportação este trecho sai como está.');

  page.click(page.$('dc-st-on'));
  assert.deepEqual(page.toasts.at(-1), ['Estabilização ligada: os trechos saem estabilizados na exportação.', false]);
  assert.equal(page.$('dc-st-on').textContent, 'Estabilização ligada na exportação');
  assert.equal(page.$('dc-st-on').disabled, true);

  // Another run, closed while it measures.
  page.click(Array.from(page.$('dc-st-ctl').querySelectorAll('button')).find((b) => b.textContent === 'Suave'));
  page.tick(250);
  await page.settled();
  page.click(page.$('dc-st-close'));
  assert.equal(page.bridge.callsOf('sz_cancel').length, 2);
  assert.equal(video.getAttribute('src'), null);
  page.tick(250);
  assert.equal(page.$('dc-st-modal').hidden, true);
  pending[3].reject('cancelado');
  await page.settled();
  assert.equal(pending.length, 4, 'a closed dialog starts nothing');

  // The export block takes the switch the test turned on.
  await openExport(page);
  assert.equal(page.$('dc-x-stab-on').getAttribute('aria-checked'), 'true');
  page.close();
});

test('a failed test shows its text, "cancelado" as "Cancelado."; without the stabilizer the button is off', async () => {
  const page = await stabPage([cardClip('A.MOV', null)], { answers: { sz_test: () => { throw 'Atualize o Stabilizer na aba dele para testar aqui (o teste chegou na versão 1.1.0).'; } } });
  page.click(page.$('dc-stab-test'));
  await page.settled();
  assert.equal(page.$('dc-st-wait-text').textContent, 'Atualize o Stabilizer na aba dele para testar aqui (o teste chegou na versão 1.1.0).');
  assert.equal(page.$('dc-st-on').disabled, true, 'a loose clip cannot be stabilized at export');
  assert.equal(page.$('dc-st-hint').textContent, 'Para estabilizar na exportação, importe o clipe pela + Pasta (os estabilizados vão para <pasta>/Stabilizeds).');
  page.close();

  const off = await stabPage([cardClip('A.MOV')], { stabilizer: '' });
  assert.equal(off.$('dc-stab-test').disabled, true);
  assert.equal(off.$('dc-stab-test').title, 'Baixe o Stabilizer na aba dele para testar aqui.');
  off.close();
});
