// The footage logger's screen in the real program: the fake analyzer and the fake `szrender` in
// their packages, paths answered by the dialog seam, restarts on the same private tree.
'use strict';

const { test, before, after, describe } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, privateTree, removeTree } = require('./webdriver');
const { synthAnalysis, video } = require('./decupador_stub');
const { loadLogic } = require('../ui/support/decupador');

const build = () => process.env.ZRT_TEST_BINARY_DIR || path.resolve(__dirname, '../../build-test');

// Page-side: records every command the screen calls and how it ended, without changing any.
const SPY = `
  if (!window.__dcSpy) {
    const real = window.invoke;
    const spy = window.__dcSpy = [];
    window.invoke = (cmd, args) => {
      const entry = { cmd, args, end: null };
      spy.push(entry);
      return real(cmd, args).then((v) => { entry.end = ['ok', v]; return v; }, (e) => { entry.end = ['err', e]; throw e; });
    };
  }
  return true;`;

const items = (app) => app.execute(`return Array.from(document.querySelectorAll('#dc-list .dc-item'), (i) =>
  [i.querySelector('.dc-item-name').textContent, i.querySelector('.dc-item-meta').textContent]);`);

describe('footage logger screen in the program', () => {
  let tree;
  let app;
  let analyzer;
  let stabilizer;
  let card;
  let proxy;
  let record;
  let env;

  const play = (pkg, scenario) => fs.writeFileSync(path.join(pkg, 'fake_tool.json'), JSON.stringify(scenario));
  const analyzes = (gate) => ({
    analyze: { steps: [{ out: 'progress 1 2\n' }, ...(gate ? [{ touch: 'running.{pid}' }, { wait_for: gate }] : []), { out: 'progress 2 2\n' },
      { analysis: record }, { poster: true }, { thumbs: 40 }, { proxy }] },
    frame: { steps: [{ write_out_arg: '--frame' }] },
  });
  const hangs = { analyze: { steps: [{ out: 'progress 1 4\n' }, { touch: 'hung.{pid}' }, { wait_for: 'never' }] } };

  async function open() {
    app = await startApp({ tree, env });
    await app.execute("showView('decupador')");
    await app.execute(SPY);
  }

  before(async () => {
    tree = privateTree();
    analyzer = path.join(tree.root, 'pkg-decupador');
    stabilizer = path.join(tree.root, 'pkg-stabilizer');
    for (const [dir, exe] of [[analyzer, 'dcanalyze'], [stabilizer, 'szrender']]) {
      fs.mkdirSync(dir, { recursive: true });
      fs.symlinkSync(path.join(build(), 'tests', 'fake_tool'), path.join(dir, exe));
    }
    proxy = video(path.join(tree.root, 'proxy.mp4'), { pattern: 'ball', seconds: 6, width: 320, height: 180 });
    record = synthAnalysis(7, { seconds: 40, fps: 25, width: 1920, height: 1080 });
    card = path.join(tree.root, 'Card');
    fs.mkdirSync(card);
    for (const name of ['A001.MOV', 'A002.MOV', 'B003.MP4', 'C004.MOV', 'C005.MOV']) fs.writeFileSync(path.join(card, name), name);
    env = { ZRT_DECUPADOR_PAYLOAD: analyzer, ZRT_STABILIZER_PAYLOAD: stabilizer };
    play(analyzer, analyzes('go'));
    await open();
  });
  after(async () => {
    if (app) await app.quit();
    removeTree(tree.root);
  });

  test('"+ Pasta" adds the clips; progress shows and they turn "ok" with segments', async () => {
    const folder = path.join(tree.root, 'Card-part');
    fs.mkdirSync(folder);
    for (const name of ['A001.MOV', 'A002.MOV', 'B003.MP4']) fs.renameSync(path.join(card, name), path.join(folder, name));
    card = folder;
    app.setDialogAnswers([folder]);
    await app.execute("document.getElementById('dc-add-folder').click()");
    await app.waitFor(`return document.getElementById('dc-status').textContent.startsWith('analisando')
      && !document.getElementById('dc-progress').hidden && document.getElementById('dc-run').textContent === 'Parar'`);
    fs.writeFileSync(path.join(analyzer, 'go'), '');
    await app.waitFor("return document.getElementById('dc-status').textContent === '3/3 analisados'");
    const list = await items(app);
    assert.deepEqual(list.map(([name]) => name), ['A001.MOV', 'A002.MOV', 'B003.MP4']);
    for (const [, meta] of list) assert.match(meta, /^ILCE-7SM3 · 00:40 · \d+ trechos? · 1080p$/);
    assert.match(await app.execute("return document.getElementById('dc-export').textContent"), /^Exportar \d+ trechos$/);
  });

  test('the H.264 proxy plays from the cache folder', async () => {
    await app.execute("document.querySelector('#dc-list .dc-item').click()");
    const src = await app.execute("return document.getElementById('dc-video').getAttribute('src')");
    assert.ok(src.startsWith('asset://localhost/') && decodeURIComponent(src).includes('/Decupador/cache/'), src);
    await app.execute("document.getElementById('dc-play').click()");
    await app.waitFor("const v = document.getElementById('dc-video'); return !v.paused && v.currentTime > 0.3", 20000);
    assert.equal(await app.execute("return document.getElementById('dc-play').textContent"), '❚❚');
    await app.execute("document.getElementById('dc-play').click()");
  });

  test('"Exportar" saves through the dialog a file equal to the writer\'s output', async () => {
    const out = path.join(tree.root, 'decupagem.xml');
    app.setDialogAnswers([out]);
    await app.execute("document.getElementById('dc-export').click()");
    await app.waitFor("return document.getElementById('dc-export-modal').classList.contains('show')");
    await app.execute("document.getElementById('dc-x-go').click()");
    await app.waitFor("return document.getElementById('dc-export-modal').hidden", 20000);
    const L = loadLogic();
    const st = L.newState();
    st.clips = ['A001.MOV', 'A002.MOV', 'B003.MP4'].map((name) => ({ ...L.newEntry(path.join(card, name), card), a: JSON.parse(JSON.stringify(record)), status: 'ok' }));
    L.markDuplicates(st);
    L.computeSegments(st);
    assert.equal(fs.readFileSync(out, 'utf8'), L.buildFcp7(st, 'Decupador - Selecionados', true, 1));
    const asked = app.dialogRequests().at(-1);
    assert.equal(asked.proposed_name, 'Decupador - Selecionados.xml');
  });

  test('"Parar" during a run puts the running clips back in "fila" and shows "Analisar"', async () => {
    play(analyzer, hangs);
    app.setDialogAnswers([[path.join(tree.root, 'Card', 'C004.MOV'), path.join(tree.root, 'Card', 'C005.MOV')]]);
    await app.execute("document.getElementById('dc-add-files').click()");
    await app.waitFor("return document.getElementById('dc-run').textContent === 'Parar'");
    const deadline = Date.now() + 20000;
    while (fs.readdirSync(analyzer).filter((n) => n.startsWith('hung.')).length < 2 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    await app.execute("document.getElementById('dc-run').click()");
    await app.waitFor("return document.getElementById('dc-run').textContent === 'Analisar'");
    const list = await items(app);
    assert.deepEqual(list.slice(3).map(([, meta]) => meta), ['na fila', 'na fila']);
    assert.equal(await app.execute("return document.getElementById('dc-status').textContent"), '3/5 analisados');
  });

  test('after a restart the list comes back from the cache at once', async () => {
    await app.quit();
    app = null;
    play(analyzer, hangs);
    await open();
    await app.waitFor("return /^3\\/5 analisados|^analisando \\d+% · 3\\/5$/.test(document.getElementById('dc-status').textContent)", 15000);
    const list = await items(app);
    assert.deepEqual(list.map(([name]) => name), ['A001.MOV', 'A002.MOV', 'B003.MP4', 'C004.MOV', 'C005.MOV']);
    for (const [, meta] of list.slice(0, 3)) assert.match(meta, /trecho/);
    await app.execute("document.getElementById('dc-run').click()");
    await app.waitFor("return document.getElementById('dc-run').textContent === 'Analisar'");
  });

  test('the stabilization test plays its video with crop and note; "Fechar" during a test cancels it', async () => {
    const testVideo = video(path.join(tree.root, 'test.mp4'), { pattern: 'smpte', seconds: 3, width: 648, height: 180 });
    play(stabilizer, {
      plan: { steps: [{ progress: 3 }, { write_out: JSON.stringify({ from: 0, to: 100, crop: 1.2, attenuation: 0.9, reliability: 0.95, reliable: true }) }] },
      proxy: { steps: [{ progress: 2 }, { copy_to_out: testVideo }] },
    });
    await app.execute("document.querySelector('#dc-list .dc-item').click()");
    await app.waitFor("return !document.getElementById('dc-stab-test').disabled");
    await app.execute("document.getElementById('dc-stab-test').click()");
    await app.waitFor("const v = document.getElementById('dc-st-video'); return !v.hidden && v.currentTime > 0.2", 20000);
    assert.equal(await app.execute("return document.getElementById('dc-st-crop').textContent"), 'corte 16,7%');
    assert.equal(await app.execute("return document.getElementById('dc-st-note').textContent"),
      '95% dos quadros bem medidos. A correção foi reduzida para 90% para caber no corte máximo.');
    assert.ok((await app.execute("return document.getElementById('dc-st-video').getAttribute('src')")).includes(encodeURIComponent('/Decupador/cache/stabtest/test_')));
    await app.execute("document.getElementById('dc-st-close').click()");
    await app.waitFor("return document.getElementById('dc-st-modal').hidden");

    play(stabilizer, { plan: { steps: [{ touch: 'measuring.{pid}' }, { wait_for: 'never' }] } });
    await app.execute("document.querySelectorAll('#dc-list .dc-item')[1].click()");
    await app.execute("document.getElementById('dc-stab-test').click()");
    const deadline = Date.now() + 20000;
    while (!fs.readdirSync(stabilizer).some((n) => n.startsWith('measuring.')) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    await app.execute("document.getElementById('dc-st-close').click()");
    await app.waitFor("return window.__dcSpy.some((c) => c.cmd === 'sz_test' && c.end && c.end[1] === 'cancelado')", 20000);
    assert.ok(await app.execute("return window.__dcSpy.some((c) => c.cmd === 'sz_cancel')"));
  });

  test('an export with stabilization writes the batch into <root>/Stabilizeds and points the segments at it', async () => {
    play(stabilizer, { render: { steps: [{ progress: 2 }, { write_out: 'stabilized' }] } });
    // Only the clips of the folder: the two added with "+ Clipes" have no root.
    await app.execute("document.getElementById('dc-clear').click()");
    app.setDialogAnswers([card]);
    play(analyzer, analyzes(null));
    await app.execute("document.getElementById('dc-add-folder').click()");
    await app.waitFor("return document.getElementById('dc-status').textContent === '3/3 analisados'");
    const out = path.join(tree.root, 'estabilizado.xml');
    app.setDialogAnswers([out]);
    await app.execute("document.getElementById('dc-export').click()");
    await app.waitFor("return !document.getElementById('dc-x-stab-on').disabled");
    await app.execute("document.getElementById('dc-x-stab-on').click()");
    await app.execute("document.getElementById('dc-x-go').click()");
    await app.waitFor("return document.getElementById('dc-export-modal').hidden", 60000);
    const made = fs.readdirSync(path.join(card, 'Stabilizeds')).sort();
    const L = loadLogic();
    const st = L.newState();
    st.clips = ['A001.MOV', 'A002.MOV', 'B003.MP4'].map((name) => ({ ...L.newEntry(path.join(card, name), card), a: JSON.parse(JSON.stringify(record)), status: 'ok' }));
    L.markDuplicates(st);
    L.computeSegments(st);
    const list = L.stabJobs(st);
    assert.deepEqual(made, list.map((x) => path.basename(x.job.out)).sort());
    const xml = fs.readFileSync(out, 'utf8');
    const results = list.map((x, index) => ({ index, out: x.job.out, ok: true }));
    assert.equal(xml, L.withStabilized(st, list, results, () => L.buildFcp7(st, 'Decupador - Selecionados', true, 1)));
    assert.ok(xml.includes(`<pathurl>${L.fileUrl(path.join(card, 'A001.MOV'), true)}</pathurl>`), 'track 1 keeps the clip');
    assert.ok(xml.includes(`<pathurl>${L.fileUrl(list[0].job.out, true)}</pathurl>`), 'a segment points at its stabilized copy');
  });
});
