// The editor screen through the real program: a model downloaded from a loopback hub with progress,
// two files edited by the fake engine, a cut restored, an MP4 recorded and its folder opened.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, privateTree, removeTree } = require('../e2e/webdriver');
const { startFakeBackend, SCRIPT, EMAIL, PASSWORD } = require('../e2e/fake_backend');
const { setViewport, shot } = require('../e2e/screen');

const binaryDir = process.env.ZRT_TEST_BINARY_DIR || path.resolve(__dirname, '../../build-test');
const MODEL_PATH = '/whisper-owner/whisper.cpp/resolve/main/ggml-large-v3-turbo-q5_0.bin';
const MODEL = 'm'.repeat(4000);

const PROJECT = {
  name: 'Entrevista',
  sources: [
    {
      path: '/v/a.mp4', duration: 120,
      cuts: [
        { t0: 10, t1: 14, kind: 'pausa', reason: 'Silêncio de 4 segundos' },
        { t0: 30, t1: 35, kind: 'repeticao', reason: 'Frase repetida: "então, então"' },
      ],
    },
    { path: '/v/b.mov', duration: 60, cuts: [{ t0: 20, t1: 50, kind: 'duracao', reason: 'Fora para caber em 60 s' }] },
  ],
};

let app;
let hub;
let tree;
before(async () => {
  tree = privateTree();
  // The hosted backend of the login and the model hub, one loopback server.
  hub = await startFakeBackend(tree, {
    ...SCRIPT,
    replies: [{ method: 'GET', path: MODEL_PATH, body: MODEL, raw: true, content_type: 'application/octet-stream',
      trickle_piece: 500, trickle_gap_ms: 400 }],
  });
  // The fake engine, with what each stage prints and writes.
  const engine = path.join(tree.root, 'editor-package');
  fs.mkdirSync(engine);
  fs.symlinkSync(path.join(binaryDir, 'tests', 'fake_tool'), path.join(engine, 'edrender'));
  fs.writeFileSync(path.join(engine, 'VERSION'), '1.3.0\n');
  fs.writeFileSync(path.join(engine, 'fake_tool.json'), JSON.stringify({
    project: { steps: [
      { out: 'source 1 de 2: a.mp4\nprogress 1 2\n' }, { sleep_ms: 400 }, { out: 'progress 2 2\n' },
      { write_arg: 1, text: JSON.stringify(PROJECT) },
    ] },
    render: { steps: [{ out: 'progress 1 2\n' }, { sleep_ms: 300 }, { out: 'mixprogress 2 2\n' }, { write_out: 'mp4 bytes' }] },
  }));
  app = await startApp({
    tree,
    env: {
      ZRT_EDITOR_PAYLOAD: engine,
      ZRT_EDITOR_MODELS: path.join(tree.root, 'models'),
      ZRT_TEST_MODEL_HUB: `${hub.url} whisper-owner language-owner`,
    },
  });
  await setViewport(app, 1280, 860);
  await app.waitFor("return !document.getElementById('auth').hidden");
  await app.sendKeys(await app.find('#auth-email'), EMAIL);
  await app.sendKeys(await app.find('#auth-pass'), PASSWORD);
  await app.execute("document.getElementById('auth-submit').click();");
  await app.waitFor("return document.getElementById('auth').hidden && window.acct && acct.logged_in");
});
after(async () => {
  if (app) await app.quit();
  if (hub) hub.stop();
  if (tree && !process.env.ZRT_E2E_KEEP) removeTree(tree.root);
});

test('a model, an edit, a restored cut and an MP4', async () => {
  await app.execute('document.querySelector(\'.rail .product[data-view="zyrncut"]\').click();');
  await app.waitFor('return Boolean(document.querySelector("#ed-models button[data-id=\\"turbo\\"]"))');
  const head = await app.execute(`return {
    badge: document.getElementById("ed-badge-version").textContent,
    download: document.getElementById("ed-btn-download").hidden,
    note: document.getElementById("ed-macnote").hidden,
    models: Array.from(document.querySelectorAll("#ed-models .ed-model"), (r) => r.querySelector("small").textContent),
    run: document.getElementById("ed-run").disabled,
  };`);
  assert.deepEqual(head, { badge: 'pacote 1.3.0', download: true, note: false, models: ['574 MB', '190 MB', '2,5 GB'], run: true });

  // The model: progress on its button and bar, then "pronto".
  // Every text the model's button shows on the way is noted as it changes.
  await app.execute(`window.__edModel = []; window.__edTexts = [];
    window.__zrt.listen("ed-model", (m) => window.__edModel.push(m.payload));
    new MutationObserver(() => {
      const b = document.querySelector("#ed-models button[data-id=\\"turbo\\"]");
      if (b) window.__edTexts.push(b.textContent);
    }).observe(document.getElementById("ed-models"), { subtree: true, childList: true, characterData: true });
    document.querySelector("#ed-models button[data-id=\\"turbo\\"]").click();`);
  await app.waitFor('return window.__edModel.length > 0');
  await shot(app, 'editor-model-downloading');
  await app.waitFor('return Boolean(document.querySelector("#ed-models .ed-model[data-model=\\"turbo\\"] .pill"))', 60000);
  assert.ok((await app.execute('return window.__edTexts')).some((t) => /^\d+%$/.test(t)), 'the button showed the percentage');
  const events = await app.execute('return window.__edModel');
  assert.ok(events.length >= 2, JSON.stringify(events));
  assert.deepEqual(events[events.length - 1], ['turbo', 4000, 4000]);
  assert.equal(fs.readFileSync(path.join(tree.root, 'models', 'ggml-large-v3-turbo-q5_0.bin'), 'utf8'), MODEL);

  // Two files, the name taken from the first.
  app.setDialogAnswers([['/v/a.mp4', '/v/b.mov']]);
  await app.execute('document.getElementById("ed-add").click();');
  await app.waitFor('return document.querySelectorAll("#ed-files li .ed-fname").length === 2');
  assert.equal(await app.execute('return document.getElementById("ed-name").value'), 'a');
  await app.execute(`document.getElementById("ed-name").value = "Entrevista";
    document.getElementById("ed-llm").checked = false;`);
  await shot(app, 'editor-new-edit');

  await app.execute('document.getElementById("ed-run").click();');
  await app.waitFor('return !document.getElementById("ed-review").hidden', 60000);
  const review = await app.execute(`return {
    title: document.getElementById("ed-r-title").textContent,
    sum: document.getElementById("ed-r-sum").textContent,
    sources: Array.from(document.querySelectorAll("#ed-cuts .ed-src"), (e) => e.textContent),
    rows: Array.from(document.querySelectorAll("#ed-cuts .ed-cut"), (r) => [r.querySelector(".ed-time").textContent, r.querySelector(".pill").textContent]),
  };`);
  assert.deepEqual(review, {
    title: 'Entrevista',
    sum: '3 min 0 s → 2 min 21 s · 3 cortes (1 pausa, 1 repetição, 1 pela duração)',
    sources: ['a.mp4', 'b.mov'],
    rows: [['00:10,0 – 00:14,0', 'Pausa'], ['00:30,0 – 00:35,0', 'Repetição'], ['00:20,0 – 00:50,0', 'Duração']],
  });
  const project = path.join(tree.dirs['zrt-data'], 'editor', 'projetos', 'Entrevista', 'Entrevista.zrv');

  // "Recuperar" brings the pause back, in the file too.
  await app.execute('document.querySelector("#ed-cuts .ed-cut button").click();');
  await app.waitFor('return document.querySelector("#ed-cuts .ed-cut button").textContent === "Cortar de novo"');
  assert.deepEqual(JSON.parse(fs.readFileSync(project, 'utf8')).sources[0].restored, [[10, 14]]);
  assert.match(await app.execute('return document.getElementById("ed-r-sum").textContent'), / · 1 recuperado$/);
  await shot(app, 'editor-review');

  // The MP4, then its folder opened.
  const out = path.join(tree.root, 'saida', 'Entrevista.mp4');
  fs.mkdirSync(path.dirname(out));
  app.setDialogAnswers([out]);
  await app.execute('document.getElementById("ed-mp4").click();');
  await app.waitFor('return document.getElementById("toast").textContent === "MP4 gravado."', 60000);
  assert.equal(fs.readFileSync(out, 'utf8'), 'mp4 bytes');
  await app.waitFor('return document.getElementById("ed-cancel").hidden && !document.getElementById("ed-mp4").disabled');
  const asked = app.dialogRequests();
  assert.equal(asked[asked.length - 1].proposed_name, 'Entrevista.mp4');
  for (let i = 0; i < 100 && app.opened().length === 0; i++) await new Promise((r) => setTimeout(r, 50));
  assert.deepEqual(app.opened(), [path.dirname(out)]);
  await shot(app, 'editor-recorded');

  // Side by side, the side card 320 pixels wide; below 1150 pixels the cards stack.
  const layout = () => app.execute(`const m = document.querySelector(".ed-main").getBoundingClientRect();
    const s = document.querySelector(".ed-side").getBoundingClientRect();
    return { side: Math.round(s.width), stacked: s.top >= m.bottom };`);
  assert.deepEqual(await layout(), { side: 320, stacked: false });
  await setViewport(app, 1000, 860);
  assert.equal((await layout()).stacked, true);
  await shot(app, 'editor-narrow');
});
