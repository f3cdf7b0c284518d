// Lumora's game in the real program: the trail and a mission, sending, voting and the ranking in
// local mode; then logged in to the fake backend: its challenges, the exact vote request, the Admin
// tab and what a server without the newer schema hides.
'use strict';

const { test, before, after, describe } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, privateTree, removeTree, sleep } = require('../e2e/webdriver');
const { startFakeBackend } = require('../e2e/fake_backend');
const { KEY, setViewport } = require('../e2e/screen');

const EMAIL = 'lu@example.com';
const PASSWORD = 'segredo9';
const USER_ID = '0a1b2c3d-0000-4000-8000-0000000000ab';
const OTHER_ID = '0a1b2c3d-0000-4000-8000-0000000000cd';
const now = Date.now();
const WEEK = [{
  id: '2026-S51-split', kind: 'semanal', title: 'Split', brief: 'Metade do rosto na luz.', tips: ['Luz bem de lado'], tags: ['1 luz'],
  starts_at: new Date(now - 86400000).toISOString(), ends_at: new Date(now + 3 * 86400000).toISOString(),
  bonus_points: 0, prize: null, rules: {},
}];
const OTHERS_ENTRY = {
  id: 'e-bruno', challenge_id: '2026-S51-split', user_id: OTHER_ID, author: 'Bruno \'O Gaffer\'', title: 'Meia-luz', lights: 1, ev: 0.1,
  created_at: new Date(now - 3600000).toISOString(), votes: 2, image: null, set_json: null,
};
const TABLES = {
  lm_profiles: [{ user_id: USER_ID, display_name: 'Lu', bio: '', roles: [], tips: '', highlight: null, avatar: null },
    { user_id: OTHER_ID, display_name: 'Bruno \'O Gaffer\'', bio: '', roles: ['Gaffer'], tips: '', highlight: null, avatar: null }],
  lm_entries_public: [OTHERS_ENTRY],
  lm_entries: [{ id: 'e-bruno', challenge_id: '2026-S51-split', user_id: OTHER_ID }],
  lm_leaderboard: [{ user_id: OTHER_ID, name: 'Bruno \'O Gaffer\'', roles: ['Gaffer'], points: 40, week: 40, entries: 1, votes: 2, podiums: 0, extras: 0 }],
};
const SCRIPT = { users: [{ email: EMAIL, password: PASSWORD, id: USER_ID }], lm: { week: WEEK, tables: TABLES, absent: ['lm_hidden'] } };
const shots = process.env.ZRT_SHOTS_DIR;

describe('Lumora game in the launcher', () => {
  let backend;
  let app;

  const inFrame = (body) => app.executeAsync(`const w = document.getElementById('lumora-frame').contentWindow;
    const d = w.document; const wait = (ms) => new Promise((r) => setTimeout(r, ms)); ${body}`);
  const frameReady = () => app.waitFor(`
    const w = document.getElementById('lumora-frame').contentWindow;
    if (!w || !w.__lm || !w.__lm.ready) return false;
    return (await w.__lm.ready) || false;`, 60000);
  const inFrameWait = (body, timeout = 20000) => app.waitFor(`const w = document.getElementById('lumora-frame').contentWindow;
    const d = w && w.document; if (!d) return false; ${body}`, timeout);
  // Fills the open form in the frame and presses its OK button.
  const answer = async (values) => {
    await inFrameWait('return !!d.querySelector(".lm-modal-back form");');
    await inFrame(`const form = d.querySelector('.lm-modal-back form');
      for (const [name, value] of Object.entries(${JSON.stringify(values)})) form.querySelector('[name="' + name + '"]').value = value;
      form.querySelector('[data-role="ok"]').click(); return true;`);
  };
  const toast = () => inFrame('return d.getElementById("lm-toast").textContent;');
  const tab = (name) => inFrame(`d.querySelector('#lm-tabs [data-tab="${name}"]').click(); await wait(50); return true;`);

  async function shot(name) {
    if (!shots) return;
    fs.mkdirSync(shots, { recursive: true });
    await app.execute('const auth = document.getElementById("auth"); if (auth) auth.hidden = true;');
    await sleep(1200);
    fs.writeFileSync(path.join(shots, `${name}.png`), await app.screenshot());
  }

  before(async () => {
    const tree = privateTree();
    backend = await startFakeBackend(tree, SCRIPT);
    app = await startApp({ tree });
    app.cleanups.push(() => removeTree(tree.root));
    await app.waitFor('return typeof window.__zrt === "object" && document.readyState === "complete";', 30000);
    await app.execute('document.querySelector(\'.product[data-view="lumora"]\').click();');
    assert.equal(await frameReady(), 'local');
  });
  after(async () => {
    if (app) await app.quit();
    if (backend) backend.stop();
  });

  test('local mode: a player plays the first mission from the trail to one star and the next node opens', async () => {
    assert.deepEqual(await inFrame('const c = d.getElementById("lm-mode"); return [c.textContent, c.title];'),
      ['local', 'Sem servidor: os dados ficam neste computador']);
    await inFrame('d.querySelector(\'#me [data-role="create"]\').click(); return true;');
    await answer({ name: 'Ana Luz' });
    await inFrameWait('return d.getElementById("lm-me-name")?.textContent === "Ana Luz";');

    await tab('trail');
    assert.deepEqual(await inFrame(`return Array.from(d.querySelectorAll('.lm-node[data-mission]'))
      .filter((n) => !n.classList.contains('locked')).map((n) => n.dataset.mission);`), ['primeira-luz']);
    await shot('trail-new-player');
    await inFrame('d.querySelector(\'[data-mission="primeira-luz"]\').click(); return true;');
    await inFrame(`Array.from(d.querySelectorAll('.lm-modal button')).find((b) => b.textContent === 'Começar no estúdio').click(); return true;`);
    assert.equal(await inFrame('return d.getElementById("lm-mission").hidden;'), false);
    assert.equal(await toast(), 'Missão: Primeira luz. Monte a luz e clique em Conferir.');

    // One softbox in front of the face, at a power that meters half a stop over f/8 at ISO 100.
    const ev = await inFrame(`const set = w.__lm.studio.toJson();
      set.fixtures = [{ id: 'luz1', modifier: 'softbox6090', power: 126, pos: [0, 1.62, 2], target: [0, 1.62, 0], on: true, gel: 'none' }];
      w.__lm.studio.fromJson(set); w.__lm.stage.changed('scene');
      const r = w.__lm.studio.meter(); return Math.log2(Math.sqrt(r.total * 100 / 250) ** 2 / 64);`);
    assert.ok(ev > 0.3 && ev < 0.7, `ev ${ev}`);
    assert.deepEqual(await inFrame(`return Array.from(d.querySelectorAll('#lm-mission .lm-goals li'), (li) => li.className);`), ['ok', 'ok']);
    await shot('mission-panel');
    await inFrame('d.querySelector(\'#lm-mission [data-role="check"]\').click(); return true;');
    const done = await inFrame('return Array.from(d.querySelectorAll(".lm-modal p"), (p) => p.textContent);');
    assert.equal(done[0], 'Missão concluída');
    assert.match(done.join(' '), /\+17 XP/);
    await inFrame(`Array.from(d.querySelectorAll('.lm-modal button')).find((b) => b.textContent === 'Ver a trilha' || b.textContent.startsWith('Ficar')).click(); return true;`);
    await tab('trail');
    assert.deepEqual(await inFrame(`return Array.from(d.querySelectorAll('.lm-node[data-mission]'))
      .filter((n) => !n.classList.contains('locked')).map((n) => n.dataset.mission);`), ['primeira-luz', 'abertura']);
    assert.match(await inFrame('return d.getElementById("lm-level-chip").textContent.replace(/\\s+/g, " ");'), /Nv 1 17 XP/);
    await shot('trail-after-mission');
  });

  test('the mission card holds the keyboard until Escape, which gives it back to its node; "Fotografar" shows without scrolling', async () => {
    // The launcher's login, which this logged-out launcher shows over everything, set aside.
    await app.execute('document.getElementById("auth").hidden = true;');
    await tab('trail');
    const where = () => inFrame(`const a = d.activeElement; const back = d.querySelector('.lm-modal-back');
      return { inside: !!back && !!a && back !== a && back.contains(a), open: !!back, name: a ? (a.textContent || a.className || a.tagName).trim().slice(0, 30) : null,
        node: !!a && a.dataset.mission === 'abertura' };`);
    await inFrame(`w.focus(); d.querySelector('[data-mission="abertura"]').focus(); return true;`);
    await app.keys(KEY.enter);
    await inFrameWait('return !!d.querySelector(".lm-modal-back .lm-card-modal");');
    assert.ok((await where()).inside, 'the focus moves into the card');
    for (const step of [KEY.tab, [KEY.shift, KEY.tab]]) {
      for (let i = 0; i < 6; i++) {
        await app.keys(step);
        const now = await where();
        assert.ok(now.inside, `Tab ${i + 1} stays in the card, not on ${now.name}`);
      }
    }
    await app.keys(KEY.escape);
    const after = await where();
    assert.equal(after.open, false, 'Escape closes the card');
    assert.ok(after.node, `the focus is back on the mission's node, not on ${after.name}`);

    // The studio's main action is in view at the window's usual sizes.
    await tab('studio');
    for (const [width, height] of [[1241, 720], [1120, 720], [860, 600]]) {
      await setViewport(app, width, height);
      await inFrame('d.querySelector(".lm-panel.right").scrollTop = 0; await wait(300); return true;');
      const take = await inFrame(`const b = d.querySelector('.lm-take'); const r = b.getBoundingClientRect();
        const panel = d.querySelector('.lm-panel.right').getBoundingClientRect();
        return { ok: r.height > 0 && r.top >= panel.top && r.bottom <= Math.min(panel.bottom, w.innerHeight), rect: [r.top, r.bottom], panel: [panel.top, panel.bottom] };`);
      assert.ok(take.ok, `${width} × ${height}: "Fotografar" in view ${JSON.stringify(take)}`);
      await shot(`lumora-studio-${width}x${height}`);
    }
    await setViewport(app, 1120, 720);
  });

  test('local mode: schemes apply behind their gates; the photo goes to the week\'s challenge, another player votes, the ranking counts it', async () => {
    await tab('studio');
    await inFrame('d.querySelector(\'[data-scheme="rembrandt"]\').click(); return true;');
    assert.equal(await toast(), 'Esquema bloqueado: complete a missão "Rembrandt" na Trilha.');
    await inFrame('d.querySelector(\'[data-scheme="noir"]\').click(); return true;');
    assert.match(await toast(), /^Noir: Fresnel de tungstênio/);
    assert.deepEqual(await inFrame('const s = w.__lm.studio.toJson(); return [s.fixtures.map((f) => f.id), s.camera.iso, s.backdrop];'),
      [['principal', 'contra'], 800, 'black']);
    await inFrame('d.getElementById("lm-send").click(); return true;');
    assert.equal(await toast(), 'Clique em Fotografar antes.');
    // A tiny final photo, so that software GL takes a moment only.
    await inFrame('w.__lm.stage.setPhotoOptions({ edge: 96, quality: "boa", samples: 2 }); return !!(await w.__lm.renderFinalPhoto());');
    await inFrame('d.getElementById("lm-send").click(); return true;');
    await answer({ title: 'Meu primeiro retrato' });
    await inFrameWait('return d.getElementById("lm-toast").textContent.startsWith("Enviada!");');

    await inFrame('d.querySelector(\'#me [data-role="switch"]\').click(); return true;');
    await answer({ name: 'Bruno' });
    await inFrameWait('return d.getElementById("lm-me-name")?.textContent === "Bruno";');
    await tab('vote');
    await inFrameWait('return !!d.querySelector("#view-vote .lm-tile [data-role=vote]");');
    await inFrame('d.querySelector("#view-vote .lm-tile [data-role=vote]").click(); return true;');
    await inFrameWait('return !!d.querySelector("#view-vote .lm-tile.voted");');
    await shot('vote-local');

    await tab('ranking');
    await inFrameWait('return !!d.querySelector("#view-ranking tr[data-player]");');
    const overall = await inFrame(`const tables = d.querySelectorAll('#view-ranking .lm-table');
      return Array.from(tables[1].querySelectorAll('tr[data-player]'), (tr) => Array.from(tr.cells, (td) => td.textContent.replace(/\\s+/g, ' ').trim()));`);
    assert.equal(overall[0][1].endsWith('Ana Luz'), true);
    assert.equal(Number(overall[0][3]) >= 30, true, `points ${overall[0][3]}`);
    assert.equal(await inFrame('return d.querySelector("#view-ranking .lm-awards .lm-hint").textContent;'),
      'No modo local não há prêmios (eles vêm do servidor Halvenor).');
    assert.equal(await inFrame('return d.getElementById("lm-mode").textContent;'), 'local');
    await shot('ranking-local');
  });

  test('logged in: challenges from lm_ensure_week, the exact vote request, no photo row and no Admin without v3', async () => {
    await app.executeAsync(`return await window.__zrt.invoke('account_login', { email: ${JSON.stringify(EMAIL)}, password: ${JSON.stringify(PASSWORD)} });`);
    await inFrame('w.location.reload(); return true;');
    await sleep(500);
    assert.equal(await frameReady(), 'server');
    assert.deepEqual(await inFrame('const c = d.getElementById("lm-mode"); return [c.textContent, d.querySelector(\'#lm-tabs [data-tab="admin"]\').hidden];'),
      ['Halvenor', true]);
    await tab('challenges');
    await inFrameWait('return !!d.querySelector("#view-challenges .challenge");');
    assert.deepEqual(await inFrame('return Array.from(d.querySelectorAll("#view-challenges .challenge h3"), (h) => h.textContent);'), ['Split']);
    assert.ok((await backend.requests()).some((r) => r.method === 'POST' && r.path === '/rest/v1/rpc/lm_ensure_week'));
    assert.equal(await inFrame('return d.getElementById("lm-challenge-line").textContent;'), 'Desafio da semana Split');

    await tab('vote');
    await inFrameWait('return !!d.querySelector("#view-vote .lm-tile [data-role=vote]");');
    assert.equal(await inFrame('return d.querySelector("#view-vote .lm-author").textContent.trim();'), 'B\' Bruno \'O Gaffer\'', 'a quote in the name stays text');
    await inFrame('d.querySelector("#view-vote .lm-tile [data-role=vote]").click(); return true;');
    await inFrameWait('return !!d.querySelector("#view-vote .lm-tile.voted") || d.getElementById("lm-toast").textContent;');
    const votes = (await backend.requests()).filter((r) => r.path === '/rest/v1/lm_votes' && r.method === 'POST');
    assert.equal(votes.length, 1);
    assert.deepEqual(JSON.parse(votes[0].body), { entry_id: 'e-bruno' });
    assert.equal(votes[0].headers.find(([key]) => key.toLowerCase() === 'prefer')?.[1], 'return=minimal');
    await shot('vote-server');

    await inFrame('w.__lm.community.editProfile(); return true;');
    await inFrameWait('return !!d.querySelector(".lm-modal-back form");');
    assert.equal(await inFrame('return !!d.querySelector(".lm-modal-back .lm-photo-row");'), false);
    await inFrame('d.querySelector(\'.lm-modal-back [data-role="cancel"]\').click(); return true;');
  });

  const reloadWith = async (lm) => {
    await fetch(`${backend.url}/__control/script`, { method: 'POST', body: JSON.stringify({ lm }) });
    await inFrame('w.location.reload(); return true;');
    await sleep(500);
    assert.equal(await frameReady(), 'server');
  };

  test('an administrator gets the Admin tab; "Tirar" waits for the v3 schema', async () => {
    await reloadWith({ admin: true });
    assert.equal(await inFrame('return d.querySelector(\'#lm-tabs [data-tab="admin"]\').hidden;'), false);
    await tab('ranking');
    await inFrameWait('return !!d.querySelector("#view-ranking tr[data-player]");');
    assert.equal(await inFrame('return d.querySelectorAll("#view-ranking [data-role=hide]").length;'), 0);
    await tab('admin');
    await inFrameWait('return !!d.querySelector("#view-admin [data-role=new-challenge]");');
    assert.match(await inFrame('return d.querySelector("#view-admin").textContent;'), /Falta a migração lumora_v3 no servidor/);

    await reloadWith({ absent: [], tables: { lm_hidden: [] } });
    await tab('ranking');
    await inFrameWait('return !!d.querySelector("#view-ranking [data-role=hide]");');
    await tab('admin');
    await inFrameWait('return !!d.querySelector("#view-admin [data-role=new-challenge]");');
    await shot('ranking-admin-v3');
    await tab('admin');
    await inFrameWait('return !!d.querySelector("#view-admin [data-role=new-challenge]");');
    await shot('admin-server');
  });
});
