'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./support/page');

// The page's objects come from another realm: compare their plain JSON form.
const plain = (value) => JSON.parse(JSON.stringify(value));

const ONLY = ['app.js', 'account.js', 'community.js'];
const SIX_HOURS = 21600000;

function state(over) {
  return { server: true, logged_in: false, email: '', me: null, error: null, ...over };
}

async function settled(page, rounds = 6) {
  for (let i = 0; i < rounds; i++) await page.settle();
}

async function open(answers, options = {}) {
  const page = loadPage({ only: ONLY, answers, ...options });
  await settled(page);
  return page;
}

function submit(page) {
  page.$('auth-form').dispatchEvent(new page.window.Event('submit', { bubbles: true, cancelable: true }));
}

function toastText(page) {
  const el = page.$('toast');
  return el.classList.contains('show') ? [el.textContent, el.classList.contains('err')] : null;
}

test('the three screen states follow the account state', async () => {
  const cases = [
    { what: 'developer mode', answer: state({ server: false }), overlay: false, cards: false, notice: true, meta: 'Modo desenvolvedor', toast: null },
    { what: 'logged out', answer: state(), overlay: true, cards: false, notice: false, meta: 'verificando…', toast: null },
    { what: 'session refused', answer: state({ email: 'a@b.c', error: 'sua sessão expirou; entre de novo' }), overlay: true, cards: false, notice: false, meta: 'verificando…', toast: null },
    { what: 'offline', answer: state({ logged_in: true, email: 'ana@x.com', error: 'sem conexão com o servidor (x)' }), overlay: false, cards: true, notice: false, meta: 'conectado', toast: ['sem conexão com o servidor (x)', true] },
    { what: 'read failed', answer: () => { throw 'tarefa interrompida'; }, overlay: false, cards: false, notice: true, meta: 'Modo desenvolvedor', toast: ['Não foi possível ler a conta: tarefa interrompida', true] },
  ];
  for (const c of cases) {
    const page = await open({ account_state: c.answer });
    assert.equal(page.$('auth').hidden, !c.overlay, c.what);
    if (c.overlay) assert.equal(page.document.activeElement, page.$('auth-email'), `${c.what}: the keyboard goes to the overlay`);
    assert.equal(page.$('acc-cards').hidden, !c.cards, c.what);
    assert.equal(page.$('acc-devmode').hidden, !c.notice, c.what);
    assert.equal(page.$('account-meta').textContent, c.meta, c.what);
    assert.deepEqual(toastText(page), c.toast, c.what);
    if (c.what === 'read failed') assert.equal(page.window.acct, null);
    page.close();
  }
});

test('logged in, the chip and the product list show the account', async () => {
  const me = {
    products: [
      { id: 'pass', name: 'Passe Halvenor', kind: 'pass' },
      { id: 'zyrncreative', name: 'ZyrnCreative', kind: 'bundle' },
      { id: 'datamosh', name: 'Datamosh', kind: 'plugin', bundle: 'zyrncreative' },
      { id: 'rastrel', name: 'Scanline', kind: 'plugin', bundle: 'zyrncreative' },
      { id: 'relayo', name: 'Relayo', kind: 'plugin' },
      { id: 'lumora', name: 'Lumora', kind: 'special' },
      { id: 'extra', name: 'Extra', kind: 'special', bundle: 'zyrncreative' },
    ],
  };
  const page = await open({ account_state: state({ logged_in: true, email: 'ana@x.com', me }) });
  assert.equal(page.$('account-name').textContent, 'ana@x.com');
  assert.equal(page.$('account-avatar').textContent, 'A');
  assert.equal(page.$('acc-email').textContent, 'ana@x.com');
  const lines = Array.from(page.$('acc-products').children, (li) => li.textContent);
  assert.deepEqual(lines, [
    'Passe Halvenor' + 'inclui Datamosh, Scanline, Relayo',
    'ZyrnCreative' + 'inclui Datamosh, Scanline, Extra',
    'Lumora',
  ]);
  page.click(page.$('account-chip'));
  assert.ok(page.$('view-account').classList.contains('active'));
  page.close();

  for (const products of [undefined, [{ id: 'relayo', name: 'Relayo', kind: 'plugin' }]]) {
    const empty = await open({ account_state: state({ logged_in: true, email: '', me: { products } }) });
    assert.equal(empty.$('account-name').textContent, 'Conta');
    assert.equal(empty.$('account-avatar').textContent, '?');
    assert.deepEqual(Array.from(empty.$('acc-products').children, (li) => li.textContent), ['—']);
    empty.close();
  }
});

test('the overlay has three modes', async () => {
  const page = await open({ account_state: state() });
  const read = () => ({
    title: page.$('auth-title').textContent,
    submit: page.$('auth-submit').textContent,
    toggle: page.$('auth-toggle').textContent,
    forgot: !page.$('auth-forgot').hidden,
    pass: !page.$('auth-pass-field').hidden,
    required: page.$('auth-pass').required,
    hint: page.$('auth-pass').autocomplete,
  });
  assert.deepEqual(read(), { title: 'Entre na sua conta', submit: 'Entrar', toggle: 'Criar conta', forgot: true, pass: true, required: true, hint: 'current-password' });
  page.click(page.$('auth-toggle'));
  assert.deepEqual(read(), { title: 'Crie sua conta', submit: 'Criar conta', toggle: 'Já tenho conta', forgot: false, pass: true, required: true, hint: 'new-password' });
  page.click(page.$('auth-toggle'));
  page.click(page.$('auth-forgot'));
  assert.deepEqual(read(), { title: 'Recuperar senha', submit: 'Enviar link', toggle: 'Voltar para o login', forgot: false, pass: false, required: false, hint: 'current-password' });
  assert.equal(page.$('auth-sub').textContent, 'Enviamos um link para criar uma senha nova.');
  page.click(page.$('auth-toggle'));
  assert.equal(page.$('auth-title').textContent, 'Entre na sua conta');
  assert.equal(page.$('auth-email').type, 'email');
  assert.equal(page.$('auth-email').autocomplete, 'username');
  assert.equal(page.$('auth-msg').getAttribute('role'), 'alert');
  page.close();
});

test('logging in sends the trimmed address and the password as typed, then reads the account', async () => {
  let loggedIn = false;
  const page = await open({
    account_state: () => (loggedIn ? state({ logged_in: true, email: 'ana@x.com' }) : state()),
    account_login: (args) => {
      if (args.password !== ' segredo1') throw 'e-mail ou senha incorretos';
      loggedIn = true;
      return 'ana@x.com';
    },
  });
  let relayoReloads = 0;
  page.window.app.on('logged-in', () => { relayoReloads++; });

  page.$('auth-email').value = '  ana@x.com \n';
  page.$('auth-pass').value = 'errada';
  submit(page);
  assert.ok(page.$('auth-submit').disabled);
  await settled(page);
  assert.equal(page.$('auth-msg').textContent, 'e-mail ou senha incorretos');
  assert.ok(!page.$('auth-msg').classList.contains('ok'));
  assert.ok(!page.$('auth-submit').disabled);
  assert.equal(toastText(page), null, 'sign-in errors stay in the overlay');

  page.$('auth-pass').value = ' segredo1';
  submit(page);
  await settled(page);
  assert.deepEqual(plain(page.bridge.callsOf('account_login').at(-1)), { email: 'ana@x.com', password: ' segredo1' });
  assert.equal(page.$('auth-pass').value, '');
  assert.ok(page.$('auth').hidden);
  assert.equal(page.$('account-name').textContent, 'ana@x.com');
  assert.equal(relayoReloads, 1);
  page.close();
});

test('sign-up and recovery come back to the login with a success line', async () => {
  const confirmed = 'Conta criada. Confirme pelo link que enviamos para o seu e-mail e depois entre.';
  const page = await open({ account_state: state(), account_signup: confirmed, account_recover: null });
  page.click(page.$('auth-toggle'));
  page.$('auth-email').value = 'bia@x.com';
  page.$('auth-pass').value = '123456';
  submit(page);
  await settled(page);
  assert.equal(page.$('auth-title').textContent, 'Entre na sua conta');
  assert.equal(page.$('auth-msg').textContent, confirmed);
  assert.ok(page.$('auth-msg').classList.contains('ok'));
  assert.ok(!page.$('auth').hidden);

  page.click(page.$('auth-forgot'));
  page.$('auth-email').value = ' bia@x.com ';
  submit(page);
  await settled(page);
  assert.deepEqual(plain(page.bridge.callsOf('account_recover')), [{ email: 'bia@x.com' }]);
  assert.equal(page.$('auth-title').textContent, 'Entre na sua conta');
  assert.equal(page.$('auth-msg').textContent, 'Se existir uma conta com este e-mail, o link chega em instantes.');
  assert.ok(page.$('auth-msg').classList.contains('ok'));
  page.close();

  let created = false;
  const direct = await open({
    account_state: () => state({ logged_in: created, email: created ? 'caio@x.com' : '' }),
    account_signup: () => { created = true; return 'Conta criada.'; },
  });
  direct.click(direct.$('auth-toggle'));
  direct.$('auth-email').value = 'caio@x.com';
  direct.$('auth-pass').value = '123456';
  submit(direct);
  await settled(direct);
  assert.ok(direct.$('auth').hidden);
  assert.deepEqual(toastText(direct), ['Conta criada.', false]);
  direct.close();
});

test('logging out asks first and then shows the overlay', async () => {
  for (const agree of [false, true]) {
    let loggedIn = true;
    const page = await open({
      account_state: () => state({ logged_in: loggedIn, email: loggedIn ? 'ana@x.com' : '' }),
      account_logout: () => { loggedIn = false; return null; },
    }, { confirm: agree });
    page.click(page.$('acc-logout'));
    await settled(page);
    assert.equal(page.dialogs.length, 1);
    assert.equal(page.bridge.callsOf('account_logout').length, agree ? 1 : 0);
    assert.equal(page.$('auth').hidden, !agree);
    page.close();
  }
});

test('the account is read again every six hours while the page is visible', async () => {
  const page = await open({ account_state: state() });
  const reads = () => page.bridge.callsOf('account_state').length;
  assert.equal(reads(), 1);
  Object.defineProperty(page.document, 'hidden', { value: true, configurable: true });
  page.tick(SIX_HOURS);
  await settled(page);
  assert.equal(reads(), 1);
  Object.defineProperty(page.document, 'hidden', { value: false, configurable: true });
  page.tick(SIX_HOURS);
  await settled(page);
  assert.equal(reads(), 2);
  page.close();
});

test('every read of the account is announced with the state read', async () => {
  const seen = [];
  const page = await open({ account_state: state({ logged_in: true, email: 'ana@x.com' }) });
  page.window.app.on('account-loaded', (detail) => seen.push(plain(detail)));
  Object.defineProperty(page.document, 'hidden', { value: false, configurable: true });
  page.tick(SIX_HOURS);
  await settled(page);
  assert.deepEqual(seen, [state({ logged_in: true, email: 'ana@x.com' })], 'the six-hour read');
  assert.equal(page.bridge.callsOf('account_state').length, 2, 'after the first read at start');
  page.close();
});
