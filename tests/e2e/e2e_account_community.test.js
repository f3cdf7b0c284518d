// Account and community screens through the real program against the fake hosted backend.
'use strict';

const { test, before, after, describe } = require('node:test');
const assert = require('node:assert/strict');
const { startApp, privateTree, removeTree } = require('./webdriver');
const { startFakeBackend, EMAIL, PASSWORD } = require('./fake_backend');

describe('account and community', () => {
  let backend;
  let app;

  const requests = () => backend.requests();
  const visible = (id) => app.execute(`const el = document.getElementById(${JSON.stringify(id)}); return !!el && !el.hidden && el.getClientRects().length > 0;`);
  const type = async (css, text) => app.sendKeys(await app.find(css), text);
  // Text as the page holds it (WebDriver's own text is only what is rendered visible now).
  const textOf = (css) => app.execute(`return document.querySelector(${JSON.stringify(css)}).textContent;`);
  const waitForToast = (text) => app.waitFor(`const t = document.getElementById('toast'); return t.classList.contains('show') && t.textContent === ${JSON.stringify(text)};`, 30000);

  before(async () => {
    const tree = privateTree();
    backend = await startFakeBackend(tree);
    app = await startApp({ tree });
    app.cleanups.push(() => removeTree(tree.root));
  });
  after(async () => {
    if (app) await app.quit();
    if (backend) backend.stop();
  });

  test('logs in through the overlay and shows the account', async () => {
    await app.waitFor('return !document.getElementById("auth").hidden;', 30000);
    // The overlay slides in: a click computed while it moves can miss the button.
    await app.waitFor("return document.getAnimations().every((a) => a.playState !== 'running')");
    await type('#auth-email', `  ${EMAIL} `);
    await type('#auth-pass', PASSWORD);
    await app.click(await app.find('#auth-submit'));
    await app.waitFor('return document.getElementById("auth").hidden;', 30000);
    // The account lists Relayo 1.2.0, which get_state reports as not downloaded here: the update
    // pop-up offers it. Put off, it stays off for the rest of the run.
    await app.waitFor("return document.getElementById('upd-modal').classList.contains('show')", 30000);
    assert.match(await app.execute("return document.getElementById('upd-modal').dataset.items"), /(^|,)relayo@1\.2\.0(,|$)/);
    await app.execute("document.getElementById('upd-later').click()");
    await app.waitFor("return !document.getElementById('upd-modal').classList.contains('show')");

    assert.equal(await textOf('#account-name'), EMAIL);
    assert.equal(await textOf('#account-avatar'), 'A');
    await app.click(await app.find('#account-chip'));
    await app.waitFor('return document.getElementById("view-account").classList.contains("active");');
    assert.ok(await visible('acc-cards'));
    assert.match(await textOf('#acc-products'), /Passe Halvenor\s*inclui Relayo/);
    assert.deepEqual(await app.execute('return acct.me.products.map((p) => p.id);'), ['pass', 'relayo']);

    const login = (await requests()).find((r) => r.path === '/auth/v1/token');
    assert.equal(login.query, 'grant_type=password');
    assert.equal(login.body, JSON.stringify({ email: EMAIL, password: PASSWORD }));
  });

  test('shows the product list with its coming-soon entry', async () => {
    const entries = await app.execute(`return Array.from(document.querySelectorAll('#nav-soon-creative .product.soon'), (b) => b.textContent.trim());`);
    assert.deepEqual(entries, ['VHS Deckem breve']);
    await app.execute('showView("soon");');
    await app.waitFor('return document.querySelectorAll("#soon-list .soon-card").length === 2;');
    assert.match(await textOf('#soon-list'), /VHS Deck[\s\S]*em breve · no ZyrnCreative/);
  });

  test('writes a review', async () => {
    await app.execute('showView("reviews");');
    await app.waitFor('return document.querySelectorAll("#rv-list .review").length === 1;', 30000);
    assert.equal(await textOf('#rv-avg'), '5,0');
    await app.click(await app.find('#rv-stars [data-v="4"]'));
    const name = await app.find('#rv-name');
    assert.equal(await app.execute('return document.getElementById("rv-name").value;'), 'ana');
    await app.sendKeys(name, ' Souza');
    await type('#rv-body', 'Funciona muito bem no meu fluxo.');
    await app.click(await app.find('#rv-send'));
    await waitForToast('Review enviada! Ela aparece aqui depois de uma olhada rápida da equipe.');
    await app.waitFor('const s = document.getElementById("rv-status"); return !s.hidden && s.textContent === "em análise";', 30000);
    assert.equal(await textOf('#rv-send'), 'Atualizar review');

    const upsert = (await requests()).find((r) => r.method === 'POST' && r.path === '/rest/v1/reviews');
    assert.equal(upsert.query, 'on_conflict=user_id,product_id');
    assert.equal(upsert.body, JSON.stringify({
      body: 'Funciona muito bem no meu fluxo.', display_name: 'ana Souza', product_id: 'relayo', rating: 4, source: 'launcher', title: null,
    }));
  });

  test('sends a suggestion', async () => {
    await app.execute('showView("suggest");');
    await app.waitFor('return document.getElementById("sg-list").textContent.includes("Nada por aqui ainda. A primeira ideia é sua!");', 30000);
    await app.click(await app.find('#sg-kind [data-v="plugin"]'));
    await type('#sg-text', 'Um plugin de legendas automáticas');
    assert.equal(await textOf('#sg-count'), '33 / 4000');
    await app.click(await app.find('#sg-send'));
    await waitForToast('Sugestão enviada. Valeu! Você acompanha a resposta aqui mesmo.');
    await app.waitFor('return document.querySelectorAll("#sg-list .sg-item").length === 1;', 30000);
    assert.match(await textOf('#sg-list'), /Plugin novo · [\s\S]*recebida[\s\S]*Um plugin de legendas automáticas/);

    const insert = (await requests()).find((r) => r.method === 'POST' && r.path === '/rest/v1/suggestions');
    assert.equal(insert.body, JSON.stringify({ kind: 'plugin', message: 'Um plugin de legendas automáticas', source: 'launcher' }));
    const prefer = insert.headers.find(([name]) => name.toLowerCase() === 'prefer');
    assert.deepEqual(prefer, ['Prefer', 'return=minimal']);
  });
});
