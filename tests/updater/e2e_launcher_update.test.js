'use strict';
// The launcher update through the real program: the update pop-up and the rail's button, the real
// bridge and events, the native commands against a loopback feed, and a restart into the new
// executable. The "installed executable" is a stand-in script in a temporary folder.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { startApp, sleep } = require('../e2e/webdriver');

const CONFIRM =
  'Atualizar o ZyrnTools para a versão 0.25.0?\n\nNovidades: Correções no Decupador\n\n' +
  'O ZyrnTools fecha e abre de novo sozinho. Renders do Datamosh em andamento são cancelados.';

// A loopback server answering fixed bodies by path (404 elsewhere).
function startFeed(routes) {
  const server = http.createServer((req, res) => {
    const route = routes[req.url];
    if (!route) {
      res.writeHead(404).end();
      return;
    }
    const body = Buffer.from(route.body);
    res.writeHead(route.status || 200, { 'content-type': 'application/octet-stream', 'content-length': body.length });
    res.end(body);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function waitForFile(file, timeoutMs) {
  const end = Date.now() + timeoutMs;
  while (!fs.existsSync(file)) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${file}`);
    await sleep(100);
  }
  await sleep(200);  // the script writes it in one go; give it time to finish
  return fs.readFileSync(file, 'utf8');
}

test('an update found by the automatic check is refused when tampered with, then installed and restarted', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zrt-update-e2e-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));

  // The installed executable and the one the release brings (which notes how it was started).
  const installed = path.join(dir, 'app', 'zyrntools');
  const marker = path.join(dir, 'restarted.txt');
  fs.mkdirSync(path.dirname(installed));
  fs.writeFileSync(installed, '#!/bin/sh\necho 0.24.1\n', { mode: 0o755 });
  const stage = path.join(dir, 'stage');
  fs.mkdirSync(stage);
  fs.writeFileSync(path.join(stage, 'zyrntools'), `#!/bin/sh\nprintf '%s\\n' 0.25.0 "$@" > '${marker}'\n`, { mode: 0o755 });
  const archive = path.join(dir, 'release.tar.gz');
  execFileSync('tar', ['-czf', archive, '-C', stage, 'zyrntools']);

  const pub = path.join(dir, 'release.pub');
  const sec = path.join(dir, 'release.key');
  execFileSync('minisign', ['-G', '-W', '-p', pub, '-s', sec], { stdio: 'ignore' });
  execFileSync('minisign', ['-S', '-s', sec, '-m', archive, '-t', 'zyrntools 0.25.0'], { stdio: 'ignore' });
  const good = fs.readFileSync(archive);
  const signature = fs.readFileSync(archive + '.minisig', 'utf8');
  const tampered = Buffer.from(good);
  tampered[tampered.length >> 1] ^= 0x20;

  const platform = 'linux-' + execFileSync('uname', ['-m'], { encoding: 'utf8' }).trim();
  const routes = {
    '/a/updates/latest.json': { status: 500, body: 'indisponível' },
    '/dl/tampered.tar.gz': { body: tampered },
    '/dl/good.tar.gz': { body: good },
  };
  const feed = await startFeed(routes);
  t.after(() => feed.close());
  const base = `http://127.0.0.1:${feed.address().port}`;
  const offer = (file) => {
    routes['/b/updates/latest.json'] = {
      body: JSON.stringify({
        version: '0.25.0',
        notes: 'Correções no Decupador',
        pub_date: '2025-01-01T00:00:00Z',
        platforms: { [platform]: { url: `${base}/dl/${file}`, signature: Buffer.from(signature).toString('base64') } },
      }),
    };
  };
  offer('tampered.tar.gz');

  const app = await startApp({
    env: {
      ZRT_TEST_UPDATER_ENDPOINTS: `${base}/a/updates/latest.json ${base}/b/updates/latest.json`,
      ZRT_TEST_UPDATER_PUBKEY: fs.readFileSync(pub).toString('base64'),
      ZRT_TEST_UPDATER_TARGET: installed,
    },
  });
  t.after(() => app.quit());

  // The automatic check finds the release on the second endpoint; the button and the pop-up show it.
  await app.waitFor(`const b = document.getElementById('launcher-update');
    return !b.hidden && document.getElementById('launcher-update-text').textContent === 'Atualizar para v0.25.0'`, 20000);
  await app.waitFor(`const m = document.getElementById('upd-modal');
    return !m.hidden && m.classList.contains('show') && document.getElementById('upd-title').textContent === 'ZyrnTools 0.25.0 disponível'`, 20000);
  await app.executeAsync(`window.__progress = [];
    await window.__zrt.listen('launcher-update-progress', (e) => window.__progress.push(e.payload));`);

  // "Atualizar" in the pop-up goes through the button's confirmation.
  await app.click(await app.find('#upd-list .upd-row button'));
  assert.equal(await app.waitForAlert(), CONFIRM);
  await app.acceptAlert();
  const failure = await app.waitFor(`const t = document.getElementById('toast');
    return t.classList.contains('err') && t.textContent.startsWith('a atualização falhou: ') && t.textContent`, 30000);
  assert.match(failure, /a assinatura não confere/);
  await app.waitFor(`const b = document.getElementById('launcher-update');
    return !b.disabled && !b.classList.contains('busy') && document.getElementById('launcher-update-text').textContent === 'Atualizar para v0.25.0'`);
  const progress = await app.execute('return window.__progress');
  assert.deepEqual(progress.at(-1), ['instalando', 0]);
  assert.deepEqual(progress.at(-2), [tampered.length, tampered.length]);
  assert.equal(progress.filter((p) => p[0] === 'instalando').length, 1);
  assert.equal(fs.readFileSync(installed, 'utf8'), '#!/bin/sh\necho 0.24.1\n');

  // The good archive replaces the executable, and the program starts it in its own place.
  offer('good.tar.gz');
  await app.execute(`document.getElementById('launcher-update').click()`);
  assert.equal(await app.waitForAlert(), CONFIRM);
  await app.acceptAlert();
  const started = await waitForFile(marker, 30000);
  assert.deepEqual(started.split('\n').slice(0, 1), ['0.25.0']);
  assert.ok(started.split('\n').includes('--automation'), started);
  assert.equal(fs.readFileSync(installed, 'utf8'), fs.readFileSync(path.join(stage, 'zyrntools'), 'utf8'));
});
