/* global app, invoke, $, toast, showView */
// Account screen and login: the account chip, the login overlay (log in, create account,
// recover password) and the account section of the "Conta e configurações" view.
(function () {
  'use strict';

  const SIX_HOURS = 21600000;

  const MODES = {
    login: { title: 'Entre na sua conta', sub: 'Use o e-mail e a senha da sua conta Halvenor.', submit: 'Entrar', toggle: 'Criar conta' },
    signup: { title: 'Crie sua conta', sub: 'Leva um minuto: e-mail e uma senha de pelo menos 6 caracteres.', submit: 'Criar conta', toggle: 'Já tenho conta' },
    forgot: { title: 'Recuperar senha', sub: 'Enviamos um link para criar uma senha nova.', submit: 'Enviar link', toggle: 'Voltar para o login' },
  };

  const { el, field } = app;

  // The last account state; other scripts read it as the global `acct`.
  window.acct = null;
  let authMode = 'login';

  // ---- The screen's own markup, added to the page's skeleton once ----

  function input(id, type, name) {
    const node = el('input');
    node.id = id;
    node.type = type;
    node.name = name;
    return node;
  }

  function buildOverlay() {
    const card = document.querySelector('#auth .auth-card');
    const title = el('h2', 'auth-title');
    title.id = 'auth-title';
    const sub = el('p', 'auth-sub');
    sub.id = 'auth-sub';
    const form = el('form', 'auth-form');
    form.id = 'auth-form';
    form.setAttribute('autocomplete', 'on');
    form.noValidate = false;

    const emailField = field('E-mail', input('auth-email', 'email', 'email'));
    const email = emailField.lastChild;
    email.required = true;
    email.autocomplete = 'username';

    const passField = field('Senha', input('auth-pass', 'password', 'password'));
    passField.id = 'auth-pass-field';
    passField.lastChild.minLength = 6;

    const msg = el('div', 'auth-msg');
    msg.id = 'auth-msg';
    msg.setAttribute('role', 'alert');

    const submit = el('button', 'btn primary');
    submit.id = 'auth-submit';
    submit.type = 'submit';

    const links = el('div', 'auth-links');
    const toggle = el('button', 'link');
    toggle.id = 'auth-toggle';
    toggle.type = 'button';
    const forgot = el('button', 'link', 'Esqueci minha senha');
    forgot.id = 'auth-forgot';
    forgot.type = 'button';
    links.append(toggle, forgot);

    form.append(emailField, passField, msg, submit, links);
    card.append(title, sub, form);
  }

  function buildAccountSection() {
    const view = $('view-account');
    const head = app.pageHead('Conta', 'Conta e', 'configurações',
      'Sua conta Halvenor, seus produtos e as preferências deste computador.');

    const notice = el('div', 'notice');
    notice.id = 'acc-devmode';
    notice.hidden = true;
    notice.append(el('b', null, 'Modo desenvolvedor'),
      el('p', null, 'Este ZyrnTools não está ligado ao servidor de contas, então não há login nem produtos para mostrar.'));

    const grid = el('div', 'grid');
    grid.id = 'acc-cards';
    grid.hidden = true;
    const mine = el('div', 'card');
    mine.append(el('h2', null, 'Sua conta'));
    const rows = el('ul', 'hosts');
    const row = el('li');
    const value = el('span', null, '—');
    value.id = 'acc-email';
    row.append(el('span', null, 'E-mail'), value);
    rows.append(row);
    const logout = el('button', 'btn ghost', 'Sair da conta');
    logout.id = 'acc-logout';
    logout.type = 'button';
    mine.append(rows, logout);

    const products = el('div', 'card');
    products.append(el('h2', null, 'Seus produtos'));
    const list = el('ul', 'hosts');
    list.id = 'acc-products';
    list.append(el('li', 'muted', '—'));
    products.append(list);
    grid.append(mine, products);

    view.prepend(head, notice, grid);
  }

  // ---- Rendering ----

  function setMessage(text, ok) {
    const msg = $('auth-msg');
    msg.textContent = text;
    msg.classList.toggle('ok', Boolean(ok));
  }

  function setAuthMode(mode) {
    authMode = mode;
    const texts = MODES[mode];
    $('auth-title').textContent = texts.title;
    $('auth-sub').textContent = texts.sub;
    $('auth-submit').textContent = texts.submit;
    $('auth-toggle').textContent = texts.toggle;
    $('auth-forgot').hidden = mode !== 'login';
    const pass = $('auth-pass');
    $('auth-pass-field').hidden = mode === 'forgot';
    pass.required = mode !== 'forgot';
    pass.autocomplete = mode === 'signup' ? 'new-password' : 'current-password';
    setMessage('', false);
  }

  function renderMyProducts() {
    const list = $('acc-products');
    list.replaceChildren();
    const products = (window.acct && window.acct.me && Array.isArray(window.acct.me.products)) ? window.acct.me.products : [];
    const shown = products.filter((p) => p.kind === 'pass' || p.kind === 'bundle' || (p.kind === 'special' && !p.bundle));
    for (const entry of shown) {
      const items = entry.kind === 'pass'
        ? products.filter((p) => p.kind === 'plugin')
        : products.filter((p) => p.bundle === entry.id);
      const line = el('li');
      const text = el('span');
      text.append(el('span', null, entry.name), el('small', null, items.length ? 'inclui ' + items.map((p) => p.name).join(', ') : ''));
      line.append(text);
      list.append(line);
    }
    if (!shown.length) list.append(el('li', 'muted', '—'));
  }

  // The login covers the whole window and has no way out but logging in: a dialog without cancel,
  // shown and hidden at once.
  let loginDialog = null;
  function login() {
    if (!loginDialog) loginDialog = app.modal($('auth'), { initial: () => $('auth-email'), fadeMs: 0 });
    return loginDialog;
  }

  function hideLogin() {
    if (login().isOpen()) login().close();
    else $('auth').hidden = true;
  }

  function renderAccount() {
    const acct = window.acct;
    const devMode = !acct || !acct.server;
    $('acc-devmode').hidden = !devMode;
    if (devMode) {
      hideLogin();
      $('acc-cards').hidden = true;
      $('account-meta').textContent = 'Modo desenvolvedor';
      return;
    }
    if (!acct.logged_in) {
      if (!login().isOpen()) login().open();
      $('acc-cards').hidden = true;
      return;
    }
    hideLogin();
    $('acc-cards').hidden = false;
    const email = acct.email || '';
    $('account-name').textContent = email || 'Conta';
    $('account-meta').textContent = 'conectado';
    $('account-avatar').textContent = email ? email.charAt(0).toUpperCase() : '?';
    $('acc-email').textContent = email || '—';
    renderMyProducts();
  }

  async function loadAccount() {
    try {
      window.acct = await invoke('account_state');
    } catch (err) {
      window.acct = null;
      toast('Não foi possível ler a conta: ' + err, true);
    }
    renderAccount();
    const acct = window.acct;
    // A logged-out user sees the overlay instead of a toast.
    if (acct && acct.error && acct.logged_in) toast(acct.error, true);
    app.emit('account-loaded', acct);
  }

  // ---- Handlers ----

  async function submitAuth(event) {
    event.preventDefault();
    const email = $('auth-email').value.trim();
    const password = $('auth-pass').value;
    const button = $('auth-submit');
    setMessage('', false);
    button.disabled = true;
    try {
      if (authMode === 'login') {
        await invoke('account_login', { email, password });
        $('auth-pass').value = '';
        await loadAccount();
        app.emit('logged-in');
      } else if (authMode === 'signup') {
        const message = await invoke('account_signup', { email, password });
        $('auth-pass').value = '';
        await loadAccount();
        if (window.acct && !window.acct.logged_in) {
          setAuthMode('login');
          setMessage(message, true);
        } else {
          toast(message);
        }
      } else {
        await invoke('account_recover', { email });
        setAuthMode('login');
        setMessage('Se existir uma conta com este e-mail, o link chega em instantes.', true);
      }
    } catch (err) {
      setMessage(String(err), false);
    } finally {
      button.disabled = false;
    }
  }

  async function logout() {
    if (!(await window.confirm('Sair da sua conta neste computador?'))) return;
    await app.call('account_logout');
    setAuthMode('login');
    await loadAccount();
  }

  buildOverlay();
  buildAccountSection();
  $('auth-form').addEventListener('submit', submitAuth);
  $('auth-toggle').addEventListener('click', () => setAuthMode(authMode === 'login' ? 'signup' : 'login'));
  // The link hides itself in this mode: the keyboard goes on at the e-mail, which the mode asks for.
  $('auth-forgot').addEventListener('click', () => {
    setAuthMode('forgot');
    $('auth-email').focus({ preventScroll: true });
  });
  $('acc-logout').addEventListener('click', logout);
  $('account-chip').addEventListener('click', () => showView('account'));

  setAuthMode('login');
  // Start-up and timed loads have nobody to report to, and the page may be gone before they answer.
  loadAccount().catch(() => {});
  setInterval(() => {
    if (!document.hidden) loadAccount().catch(() => {});
  }, SIX_HOURS);
})();
