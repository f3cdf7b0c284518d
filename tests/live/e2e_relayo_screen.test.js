// The Relayo screen through the real program: embedded page, bridge and native commands, with a
// fake After Effects plug-in on a real Unix socket, hosts and processes in the program's private
// machine, and Relayo's activity folder under the private home.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { startApp, privateTree } = require('../e2e/webdriver');
const { setViewport, shot } = require('../e2e/screen');

const buildDir = process.env.ZRT_TEST_BINARY_DIR || path.resolve(__dirname, '../../build-test');

let app;
let peer;
let tree;
let activity;

// Starts the fake plug-in and waits for it to listen; answers its pid.
function startPeer(script) {
  const file = path.join(tree.root, 'peer.json');
  fs.writeFileSync(file, JSON.stringify(script));
  peer = spawn(path.join(buildDir, 'tests', 'fake_ae_peer'), [file], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('the fake plug-in did not start')), 20000);
    peer.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /^ready (\d+)\n/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(Number(m[1]));
      }
    });
  });
}

before(async () => {
  tree = privateTree();
  const tmp = path.join(tree.root, 'tmp');
  fs.mkdirSync(tmp);
  activity = path.join(tree.dirs.home, 'Library/Application Support/Halvenor/Relayo');
  fs.mkdirSync(path.join(activity, 'instances'), { recursive: true });
  fs.mkdirSync(path.join(activity, 'logs'), { recursive: true });
  const now = new Date();
  const hhmmss = now.toTimeString().slice(0, 8);
  fs.writeFileSync(path.join(activity, 'logs', 'ae-main.log'),
    `${hhmmss}.100 AEGP loaded\n${hhmmss}.200 [t7] Render falhou: timeout\n${hhmmss}.300 frame exact 12\n`);

  const machine = tree.dirs.machine;
  fs.mkdirSync(path.join(machine, 'Applications/Adobe After Effects 2025/Adobe After Effects 2025.app'), { recursive: true });
  fs.mkdirSync(path.join(machine, 'Applications/DaVinci Resolve/DaVinci Resolve.app/Contents'), { recursive: true });
  fs.writeFileSync(path.join(machine, 'Applications/DaVinci Resolve/DaVinci Resolve.app/Contents/Info.plist'),
    '<plist><key>CFBundleShortVersionString</key><string>19.1.3</string></plist>');

  const pid = await startPeer({
    socket_dir: path.join(tmp, `hvrl-${process.getuid()}`),
    instance_dir: path.join(activity, 'instances'),
    project: 'Filme.aep',
    comps: [
      { id: 11, name: 'Abertura', width: 1920, height: 1080, fps: 25, frames: 120 },
      { id: 12, name: 'Créditos', width: 3840, height: 2160, fps: 29.97, frames: 90 },
    ],
    renders: [{ ok: '1', render_ms: '12.5', width: '1920', height: '1080' }, { ok: '1', render_ms: '30', width: '1920', height: '1080' }],
  });
  tree.processes = path.join(tree.root, 'processes.txt');
  fs.writeFileSync(tree.processes, `${pid} /Applications/Adobe After Effects 2025/Adobe After Effects 2025.app/Contents/MacOS/After Effects\n`);
  app = await startApp({ tree, env: { TMPDIR: tmp } });
  await setViewport(app, 1280, 860);
});

after(async () => {
  if (app) await app.quit();
  if (peer) peer.kill('SIGKILL');
});

const read = (ids) => app.execute('return arguments[0].map((id) => document.getElementById(id).textContent);', ids);

test('the screen shows the hosts, the live status and both version lines from get_state', async () => {
  await app.execute('document.querySelector(\'.rail .product[data-view="live"]\').click();');
  await app.waitFor('return document.getElementById("rt-ae").textContent === "aberto · Relayo ativo"');
  const state = await app.executeAsync('return await invoke("get_state");');
  assert.match(state.launcher_version, /^\d+\.\d+\.\d+/);
  assert.deepEqual(await read(['badge-state', 'btn-install', 'nav-meta', 'launcher-version', 'acc-version', 'rt-resolve']), [
    'Não instalado', 'Instalar', 'não instalado', `ZyrnTools v${state.launcher_version}`, `v${state.launcher_version}`, 'fechado',
  ]);
  const hosts = await app.execute('return Array.from(document.querySelectorAll("#hosts > li"), (li) => li.textContent);');
  assert.deepEqual(hosts, ['Adobe After Effects 2025Plug-in e painel de statusplug-in não instaladopainel não instalado',
    'DaVinci Resolveversão 19.1.3efeito não instalado']);
  assert.equal(await app.execute('return document.getElementById("btn-uninstall").disabled'), true);
  await shot(app, 'relayo-overview');
});

test('a profile is saved to config.txt and marked', async () => {
  await app.execute('document.querySelector(\'#view-live .tab[data-tab="performance"]\').click();');
  await app.execute('document.querySelector(\'#seg-profile [data-v="lowram"]\').click();');
  await app.waitFor('return document.querySelector("#seg-profile .on") && document.querySelector("#seg-profile .on").dataset.v === "lowram"');
  const config = fs.readFileSync(path.join(activity, 'config.txt'), 'utf8');
  assert.match(config, /^workers=1$/m);
  assert.match(config, /^main_prefetch=off$/m);
  await app.execute('document.getElementById("sw-disk").click();');
  await app.waitFor('return document.getElementById("card-disk").classList.contains("off")');
  assert.match(fs.readFileSync(path.join(activity, 'config.txt'), 'utf8'), /^disk_cache=off$/m);
  await shot(app, 'relayo-performance');
});

test('diagnostics: compositions of the open project, a benchmark, events and the report', async () => {
  await app.execute('document.querySelector(\'#view-live .tab[data-tab="diagnostics"]\').click();');
  await app.waitFor('return document.getElementById("bench-comp").options.length === 2');
  const options = await app.execute('return Array.from(document.getElementById("bench-comp").options, (o) => o.textContent);');
  assert.deepEqual(options, ['Abertura  (#11) — 1920×1080, 25 fps, 120 frames', 'Créditos  (#12) — 3840×2160, 29,97 fps, 90 frames']);
  await app.waitFor('return document.querySelectorAll("#events > li.err").length === 1');
  const events = await app.execute('return Array.from(document.querySelectorAll("#events > li"), (li) => li.className + " " + li.querySelector(".txt").textContent);');
  assert.deepEqual(events, ['err Render falhou: timeout', 'ok AEGP loaded']);

  await app.execute('document.getElementById("bench-count").value = "24"; document.getElementById("btn-bench").click();');
  await app.waitFor('return !document.getElementById("bench-result").hidden');
  assert.deepEqual(await read(['bm-p50', 'bm-p95', 'bm-budget', 'bm-meta']),
    ['30,0', '30,0', '40,0', '24 frames em 1920×1080 · medido no After Effects aberto, um frame por vez.']);
  assert.match((await read(['bm-verdict']))[0], /^Tempo real/);

  await app.execute('document.getElementById("btn-report").click();');
  await app.waitFor('return document.getElementById("report").textContent.length > 0');
  const report = (await read(['report']))[0].split('\n');
  assert.match(report[0], /^ZyrnTools \d+\.\d+\.\d+ — Relayo \?$/);
  assert.equal(report[3], 'AE aberto: true | serviço: ativo | DaVinci conectado: false | workers: 0 | frames entregues: 0 | cache ocioso: ');
  await shot(app, 'relayo-diagnostics');
});

test('at the narrowest width nothing of the screen spills sideways', async () => {
  await setViewport(app, 860, 720);
  for (const tab of ['overview', 'performance', 'diagnostics']) {
    await app.execute('document.querySelector(`#view-live .tab[data-tab="${arguments[0]}"]`).click();', tab);
    const spill = await app.execute(`const view = document.getElementById('view-live');
      return Array.from(view.querySelectorAll('*')).filter((el) => el.getClientRects().length
        && el.getBoundingClientRect().right > view.getBoundingClientRect().right + 1).map((el) => el.id || el.className);`);
    assert.deepEqual(spill, [], tab);
    await shot(app, `relayo-${tab}-860`);
  }
  await setViewport(app, 1280, 860);
});

test('the news pop-up of this version shows once, now that get_state answers', async () => {
  const version = (await app.executeAsync('return await invoke("get_state");')).launcher_version;
  if (!(await app.execute('return Object.prototype.hasOwnProperty.call(NEWS, arguments[0]);', version))) {
    return; // no notes for this version: the pop-up stays closed by design
  }
  await app.execute('localStorage.setItem("zrt-seen-version", "0.0.1");');
  const url = await app.url();
  await app.navigate(url);
  await app.waitFor('return document.getElementById("news-modal").classList.contains("show")');
  const title = (await read(['news-title']))[0];
  assert.match(title, /^O que mudou na \d+\.\d+\.\d+$/);
  await shot(app, 'relayo-news');
  await app.navigate(url);
  await app.waitFor('return document.getElementById("launcher-version").textContent.startsWith("ZyrnTools v")');
  await new Promise((resolve) => setTimeout(resolve, 2500));
  assert.equal(await app.execute('return document.getElementById("news-modal").classList.contains("show")'), false);
});
