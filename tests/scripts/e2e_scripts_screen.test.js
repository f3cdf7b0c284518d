// The "Scripts úteis" screen through the real program: embedded page script, bridge and commands.
// The program's machine starts without host applications, so the screen shows the script without hosts.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startApp } = require('../e2e/webdriver');

let app;
before(async () => { app = await startApp(); });
after(async () => { if (app) await app.quit(); });

test('opening the screen loads the script card from the native side', async () => {
  // Home hides the rail; it opens a screen by clicking the rail item, as done here.
  await app.execute('document.querySelector(\'.rail .product[data-view="scripts"]\').click();');
  await app.waitFor('return document.querySelector("#scripts-list .script-card")');
  const card = await app.execute(`
    const card = document.querySelector("#scripts-list .script-card");
    return {
      active: document.getElementById("view-scripts").classList.contains("active"),
      name: card.querySelector("h2").textContent,
      version: card.querySelector(".badge").textContent,
      legend: card.querySelectorAll(".script-swatch").length,
      none: card.querySelector(".script-none").textContent,
      buttons: Array.from(card.querySelectorAll("button"), (b) => [b.textContent, b.disabled]),
    };`);
  assert.deepEqual(card, {
    active: true,
    name: 'Ravorizirud',
    version: 'v1.0.0',
    legend: 10,
    none: 'Nenhum After Effects nem DaVinci Resolve encontrado neste computador.',
    buttons: [['Instalar', true]],
  });
  const rejection = await app.executeAsync(
    'try { await invoke("scripts_install", {id: "ravorizirud"}); return null; } catch (e) { return e; }');
  assert.equal(rejection, 'Nenhum After Effects nem DaVinci Resolve encontrado.');
});

test('the running program finds its hosts, processes and opener in the test machine', async () => {
  fs.mkdirSync(path.join(app.machineDir, 'Applications/DaVinci Resolve/DaVinci Resolve.app'), { recursive: true });
  const [script] = await app.executeAsync('return await invoke("scripts_state");');
  assert.deepEqual(script.hosts.map((h) => [h.host, h.state]), [['DaVinci Resolve', 'ausente']]);

  app.setRunningProcesses([[4242, '/Applications/DaVinci Resolve/DaVinci Resolve.app/Contents/MacOS/Resolve']]);
  const busy = await app.executeAsync(
    'try { await invoke("sz_uninstall"); return null; } catch (e) { return e; }');
  assert.equal(busy, 'Feche DaVinci Resolve antes de continuar (os plugins ficam em uso).');

  await app.executeAsync('return await invoke("dm_open_folder", {path: arguments[0]});', app.dataDir);
  assert.deepEqual(app.opened(), [app.dataDir]);
});
