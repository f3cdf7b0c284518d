// The "Scripts úteis" screen through the real program: embedded page script, bridge and commands.
// This machine has no host applications, so the screen shows the script without hosts.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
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
