// The Lumora sub-application in the real program: its frame, its bridge and the backend it picks.
'use strict';

const { test, before, after, describe } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, privateTree, removeTree, sleep } = require('../e2e/webdriver');
const { startFakeBackend } = require('../e2e/fake_backend');

const EMAIL = 'lu@example.com';
const PASSWORD = 'segredo9';
const USER_ID = '0a1b2c3d-0000-4000-8000-0000000000ab';
const OTHER_ID = '0a1b2c3d-0000-4000-8000-0000000000cd';
const now = Date.now();
// A team model whose file was never stored: its signed address cannot be had.
const TEAM_MODEL = { id: 'tm-1', user_id: OTHER_ID, name: 'Bruna de pé', path: `${OTHER_ID}/models/bruna.glb`, ext: 'glb', size: 1024 };
const SCRIPT = {
  users: [{ email: EMAIL, password: PASSWORD, id: USER_ID }],
  lm: {
    tables: { lm_models: [TEAM_MODEL] },
    week: [{
      id: '2026-S51-split', kind: 'semanal', title: 'Split', brief: 'b', tips: [], tags: [],
      starts_at: new Date(now - 86400000).toISOString(), ends_at: new Date(now + 86400000).toISOString(),
      bonus_points: 0, prize: null, rules: {},
    }],
  },
};
// Screenshots are kept only when $ZRT_SHOTS_DIR names a folder for them.
const shots = process.env.ZRT_SHOTS_DIR;

describe('Lumora in the launcher', () => {
  let backend;
  let app;

  // Runs an async body with `w` bound to the frame's window.
  const inFrame = (body) => app.executeAsync(`const w = document.getElementById('lumora-frame').contentWindow; ${body}`);
  const frameReady = () => app.waitFor(`
    const w = document.getElementById('lumora-frame').contentWindow;
    if (!w || !w.__lm || !w.__lm.ready) return false;
    return (await w.__lm.ready) || false;`, 60000);

  async function shot(name) {
    if (!shots) return;
    fs.mkdirSync(shots, { recursive: true });
    // The sign-in overlay of a launcher started without a login would hide the view.
    await app.execute('const auth = document.getElementById("auth"); if (auth) auth.hidden = true;');
    await sleep(1500);
    fs.writeFileSync(path.join(shots, `${name}.png`), await app.screenshot());
  }

  before(async () => {
    const tree = privateTree();
    backend = await startFakeBackend(tree, SCRIPT);
    app = await startApp({ tree });
    app.cleanups.push(() => removeTree(tree.root));
    await app.waitFor('return typeof window.__zrt === "object" && document.readyState === "complete";', 30000);
  });
  after(async () => {
    if (app) await app.quit();
    if (backend) backend.stop();
  });

  test('the rail button loads the frame on the first click only', async () => {
    assert.equal(await app.execute('return document.getElementById("lumora-frame").getAttribute("src");'), null);
    await app.execute('document.querySelector(\'.product[data-view="lumora"]\').click();');
    await app.waitFor('return document.getElementById("view-lumora").classList.contains("active");');
    assert.equal(await app.execute('return document.getElementById("lumora-frame").getAttribute("src");'), 'lumora/index.html');
    assert.equal(await frameReady(), 'local', 'nobody is logged in: the local backend');

    await inFrame('w.__marker = 42; return true;');
    await app.execute('showView("home");');
    await app.execute('document.querySelector(\'.product[data-view="lumora"]\').click();');
    assert.equal(await inFrame('return w.__marker;'), 42, 'the running sub-application is kept');
    assert.deepEqual(await inFrame(`return [w.document.title, w.document.documentElement.lang,
      Array.from(w.document.querySelectorAll('#lm-tabs [data-tab]'), (b) => b.textContent + (b.hidden ? '-' : ''))];`),
    ['Lumora', 'pt-BR', ['Estúdio', 'Trilha', 'Desafios', 'Votação', 'Ranking', 'Perfil', 'Admin-']]);
    await shot('lumora-local');
  });

  test('in the frame the commands answer through the real bridge', async () => {
    assert.deepEqual(await inFrame('return await w.__lm.invoke("lm_session", {});'), { server: true, user_id: '', email: '' });
    const refused = await inFrame(`
      try { await w.__lm.invoke('lm_rest', { method: 'GET', path: 'products_public' }); return 'resolved'; }
      catch (err) { return { type: typeof err, err }; }`);
    assert.deepEqual(refused, {
      type: 'object', err: { status: 400, code: 'bad_path', message: 'caminho não permitido: products_public' },
    });
    const noLogin = await inFrame(`
      try { await w.__lm.invoke('lm_rest', { method: 'GET', path: 'lm_challenges?select=*' }); return 'resolved'; }
      catch (err) { return err; }`);
    assert.deepEqual(noLogin, { status: 401, code: 'no_session', message: 'faça login' });
  });

  test('a scene is saved through the launcher\'s save dialog', async () => {
    const target = path.join(app.tree.root, 'cena salva.lumora');
    app.setDialogAnswers([target]);
    const saved = await inFrame('return await w.__lm.saveViaHost(new w.Blob(["{\\"format\\":\\"lumora-scene\\"}"]), "cena-1.lumora");');
    assert.equal(saved, target);
    assert.equal(fs.readFileSync(target, 'utf8'), '{"format":"lumora-scene"}');
    const asked = app.dialogRequests().at(-1);
    assert.equal(asked.title, 'Salvar');
    assert.equal(asked.proposed_name, 'cena-1.lumora');
    assert.deepEqual(asked.filters, [{ name: 'Cena do Lumora', extensions: ['lumora'] }]);
    app.setDialogAnswers([null]);
    assert.equal(await inFrame('return await w.__lm.saveVideoViaHost(new w.Blob(["x"]), "take.mp4");'), null);
  });

  test('the model loaders come as chunks of their own under the page\'s policy', async () => {
    const parsed = await inFrame(`const obj = await w.__lm.modelLoader('OBJ');
      const group = obj.parse('v 0 0 0\\nv 1 0 0\\nv 0 1 0\\nf 1 2 3\\n');
      const fbx = await w.__lm.modelLoader('fbx');
      return [group.children.length, group.children[0].geometry.attributes.position.count, typeof fbx.parse];`);
    assert.equal(parsed[0], 1);
    assert.equal(parsed[1], 3);
    assert.equal(parsed[2], 'function');
  });

  // Markup that slipped into either page could move its base or submit a form to anywhere: the
  // policy refuses both, in the launcher's page and in the sub-application's.
  test('both pages refuse a moved base and a native form submission', async () => {
    const probe = `
      const seen = [];
      d.addEventListener('securitypolicyviolation', (e) => seen.push(e.effectiveDirective || e.violatedDirective));
      const base = d.createElement('base');
      base.href = 'https://example.invalid/';
      d.head.append(base);
      const moved = d.baseURI.startsWith('https://example.invalid');
      base.remove();
      const sink = d.createElement('iframe');
      sink.name = 'policy-sink';
      sink.hidden = true;
      d.body.append(sink);
      const form = d.createElement('form');
      form.action = 'https://example.invalid/';
      form.target = 'policy-sink';
      d.body.append(form);
      form.submit();
      await new Promise((resolve) => setTimeout(resolve, 800));
      form.remove();
      sink.remove();
      return { moved, seen: [...new Set(seen)].sort() };`;
    const refused = { moved: false, seen: ['base-uri', 'form-action'] };
    assert.deepEqual(await app.executeAsync(`const d = document; ${probe}`), refused, 'the launcher\'s page');
    assert.deepEqual(await inFrame(`const d = w.document; ${probe}`), refused, 'Lumora\'s page');
  });

  test('logged in to the fake backend the server backend is chosen', async () => {
    await app.executeAsync(`return await window.__zrt.invoke('account_login', { email: ${JSON.stringify(EMAIL)}, password: ${JSON.stringify(PASSWORD)} });`);
    await inFrame('w.location.reload(); return true;');
    await app.waitFor('const w = document.getElementById("lumora-frame").contentWindow; return !w.__marker;', 30000);
    assert.equal(await frameReady(), 'server');
    assert.deepEqual(await inFrame('return await w.__lm.invoke("lm_session", {});'), { server: true, user_id: USER_ID, email: EMAIL });
    const sent = (await backend.requests()).filter((r) => /^\/rest\/v1\/(rpc\/)?lm_/.test(r.path));
    assert.deepEqual(sent.slice(0, 3).map((r) => `${r.method} ${r.path}`), [
      'POST /rest/v1/rpc/lm_ensure_week', 'GET /rest/v1/lm_models', 'GET /rest/v1/lm_hidden',
    ]);
    const challenges = await inFrame('return (await w.__lm.backend.openChallenges()).map((c) => c.id);');
    assert.deepEqual(challenges, ['2026-S51-split']);
    assert.equal(await inFrame('return w.document.getElementById("lm-mode").textContent;'), 'Halvenor');
    await shot('lumora-server');
  });

  test('a team model is loaded under its name; when its file cannot be had the bust is back, said and selected', async () => {
    const chosen = await inFrame(`const d = w.document;
      const select = [...d.querySelectorAll('select')].find((s) => [...s.options].some((o) => o.value === 'team:tm-1'));
      const toasts = [];
      new w.MutationObserver(() => toasts.push(d.getElementById('lm-toast').textContent))
        .observe(d.getElementById('lm-toast'), { childList: true, characterData: true, subtree: true });
      const label = select.querySelector('option[value="team:tm-1"]').textContent;
      select.value = 'team:tm-1';
      select.dispatchEvent(new w.Event('change'));
      for (let i = 0; i < 200 && !toasts.includes('Não consegui carregar o modelo (sem internet?).'); i++) await new Promise((r) => setTimeout(r, 50));
      return { label, toasts: [...new Set(toasts)], shown: select.value, character: w.__lm.studio.character };`);
    assert.deepEqual(chosen, {
      label: 'Bruna de pé', toasts: ['Carregando Bruna de pé…', 'Não consegui carregar o modelo (sem internet?).'],
      shown: 'bust', character: 'bust',
    });
  });
});
