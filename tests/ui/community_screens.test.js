'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./support/page');

// The page's objects come from another realm: compare their plain JSON form.
const plain = (value) => JSON.parse(JSON.stringify(value));

const ONLY = ['app.js', 'account.js', 'community.js'];
const LOGGED_IN = { server: true, logged_in: true, email: 'ana.souza@x.com', me: null, error: null };
const LOGGED_OUT = { server: true, logged_in: false, email: '', me: null, error: null };

async function settled(page, rounds = 6) {
  for (let i = 0; i < rounds; i++) await page.settle();
}

async function open(answers, before) {
  const page = loadPage({ only: ONLY, answers, before });
  await settled(page);
  return page;
}

function submit(page, id) {
  page.$(id).dispatchEvent(new page.window.Event('submit', { bubbles: true, cancelable: true }));
}

function toastText(page) {
  const el = page.$('toast');
  return el.classList.contains('show') ? [el.textContent, el.classList.contains('err')] : null;
}

function railSoon(page, slot) {
  return Array.from(page.$(slot).querySelectorAll('.product.soon'), (b) => [b.querySelector('.product-name').textContent, b.dataset.view]);
}

function cardTitles(page) {
  return Array.from(page.$('soon-list').querySelectorAll('.soon-card h3'), (h) => h.textContent);
}

test('without coming-soon products from the backend the showcase keeps its fallback', async () => {
  const answers = [
    () => { throw 'sem conexão com o servidor (x)'; },
    [],
    null,
    [{ id: 'datamosh', name: 'Datamosh', coming_soon: true }, { id: 'x', name: 'Datamosh Pro', coming_soon: true }],
    [{ id: 'relayo', name: 'Relayo', coming_soon: false }],
  ];
  for (const answer of answers) {
    const page = await open({ account_state: LOGGED_OUT, community_products: answer });
    assert.deepEqual(railSoon(page, 'nav-soon'), [['Plugin secreto #2', 'soon']]);
    assert.deepEqual(railSoon(page, 'nav-soon-creative'), []);
    assert.deepEqual(cardTitles(page), ['Plugin secreto #2', 'O próximo é seu?']);
    const last = page.$('soon-list').lastElementChild;
    assert.equal(last.style.animationDelay, '0.18s');
    page.click(last.querySelector('button'));
    assert.ok(page.$('view-suggest').classList.contains('active'));
    page.close();
  }
});

test('coming-soon products land in their rail group, skipping released tools', async () => {
  const page = await open({
    account_state: LOGGED_OUT,
    community_products: [
      { id: 'relayo', name: 'Relayo', coming_soon: false },
      { id: 'decupador', name: 'Decupador 2', coming_soon: true },
      { id: 'lumora', name: 'Lumora', coming_soon: true },
      { id: 'neon', name: 'Neon', tagline: 'Brilho de letreiro.', coming_soon: true },
      { id: 'vhs', name: 'VHS', tagline: '', coming_soon: true, bundle_id: 'zyrncreative' },
    ],
  }, (window) => {
    // A coming-soon tool with a preview screen of its own.
    const view = window.document.createElement('section');
    view.className = 'view';
    view.id = 'view-neon';
    window.document.querySelector('main').append(view);
  });
  assert.deepEqual(railSoon(page, 'nav-soon'), [['Neon', 'neon']]);
  assert.deepEqual(railSoon(page, 'nav-soon-creative'), [['VHS', 'soon']]);
  assert.deepEqual(cardTitles(page), ['Neon', 'VHS', 'O próximo é seu?']);
  const cards = page.$('soon-list').querySelectorAll('.soon-card');
  assert.equal(cards[0].querySelector('.chip-soon').textContent, 'em breve');
  assert.equal(cards[0].querySelector('p').textContent, 'Brilho de letreiro.');
  assert.equal(cards[1].querySelector('.chip-soon').textContent, 'em breve · no ZyrnCreative');
  assert.equal(cards[1].querySelector('p').textContent, 'Em desenvolvimento.');
  assert.equal(cards[1].querySelector('h3').dataset.text, 'VHS');
  page.click(page.$('nav-soon').querySelector('button'));
  assert.ok(page.$('view-neon').classList.contains('active'));
  page.click(page.$('nav-soon-creative').querySelector('button'));
  assert.ok(page.$('view-soon').classList.contains('active'));
  page.click(page.$('soon-suggest'));
  assert.ok(page.$('view-suggest').classList.contains('active'));
  page.close();
});

test('logged out, suggestions ask for a login and send nothing', async () => {
  const page = await open({ account_state: LOGGED_OUT, community_products: [] });
  page.window.showView('suggest');
  await settled(page);
  assert.equal(page.$('sg-list').textContent, 'Entre na sua conta para mandar e acompanhar sugestões.');
  page.$('sg-text').value = 'uma ideia';
  submit(page, 'sg-form');
  assert.deepEqual(toastText(page), ['Entre na sua conta para mandar sugestões.', true]);
  assert.equal(page.bridge.callsOf('community_suggest').length, 0);
  assert.equal(page.bridge.callsOf('community_my_suggestions').length, 0);
  page.close();

  const offline = await open({ account_state: { ...LOGGED_OUT, server: false }, community_products: [] });
  offline.window.showView('suggest');
  await settled(offline);
  assert.equal(offline.$('sg-list').textContent, 'Disponível na versão com conta ZyrnTools (mandar e acompanhar sugestões).');
  offline.close();
});

test('suggestions are listed with their labels and sent with the chosen kind', async () => {
  let rows = [];
  const page = await open({
    account_state: LOGGED_IN,
    community_products: [],
    community_my_suggestions: () => rows,
    community_suggest: (args) => {
      if (args.message.trim().length < 5) throw 'Escreva um pouco mais (mínimo 5 caracteres).';
      rows = [
        { kind: args.kind, message: args.message.trim(), status: 'nova', admin_note: null, created_at: '2026-03-05T12:00:00Z' },
        { kind: 'misterio', message: 'linha 1\nlinha 2', status: 'arquivada', admin_note: 'Valeu!', created_at: '2026-03-01T12:00:00Z' },
      ];
      return 'Sugestão enviada. Valeu! Você acompanha a resposta aqui mesmo.';
    },
  });
  page.window.showView('suggest');
  await settled(page);
  assert.equal(page.$('sg-list').textContent, 'Nada por aqui ainda. A primeira ideia é sua!');

  page.click(page.$('sg-kind').querySelector('[data-v="bug"]'));
  assert.deepEqual(Array.from(page.$('sg-kind').querySelectorAll('.on'), (c) => c.dataset.v), ['bug']);
  page.$('sg-text').value = 'abc';
  page.$('sg-text').dispatchEvent(new page.window.Event('input'));
  assert.equal(page.$('sg-count').textContent, '3 / 4000');
  submit(page, 'sg-form');
  await settled(page);
  assert.deepEqual(toastText(page), ['Escreva um pouco mais (mínimo 5 caracteres).', true]);
  assert.equal(page.$('sg-text').value, 'abc');
  assert.ok(!page.$('sg-send').disabled);

  page.$('sg-text').value = ' travou no export ';
  submit(page, 'sg-form');
  await settled(page);
  assert.deepEqual(plain(page.bridge.callsOf('community_suggest').at(-1)), { kind: 'bug', message: ' travou no export ' });
  assert.deepEqual(toastText(page), ['Sugestão enviada. Valeu! Você acompanha a resposta aqui mesmo.', false]);
  assert.equal(page.$('sg-text').value, '');
  assert.equal(page.$('sg-count').textContent, '0 / 4000');

  const items = page.$('sg-list').children;
  assert.equal(items.length, 2);
  assert.match(items[0].querySelector('.sg-meta').textContent, /^Bug · \d{2} de mar\.? de 2026recebida$/);
  assert.ok(items[0].querySelector('.pill').classList.contains('off'));
  assert.equal(items[1].querySelector('.pill').textContent, 'arquivada');
  assert.ok(items[1].querySelector('.pill').classList.contains('off'));
  assert.match(items[1].querySelector('.sg-meta').textContent, /^misterio · /);
  assert.equal(items[1].querySelector('.sg-msg').textContent, 'linha 1\nlinha 2');
  assert.equal(items[1].querySelector('.reply').textContent, 'Equipe Halvenor: Valeu!');
  assert.equal(items[1].style.animationDelay, '0.04s');

  rows = () => { throw 'faça login'; };
  page.bridge.answers.community_my_suggestions = () => { throw 'faça login'; };
  page.click(page.$('sg-refresh'));
  await settled(page);
  assert.equal(page.$('sg-list').textContent, 'faça login');
  page.close();
});

test('the reviews screen shows the score, the list and the own review', async () => {
  const page = await open({
    account_state: LOGGED_IN,
    community_products: [],
    community_reviews: {
      list: [
        { id: 1, rating: 5, title: 'Salvou meu dia', body: 'ótimo\nde verdade', display_name: 'bruno', reply: 'Valeu!', created_at: '2026-02-01T10:00:00Z' },
        { id: 2, rating: 3, title: null, body: 'ok', display_name: '', reply: null, created_at: '2026-01-01T10:00:00Z' },
      ],
      stats: { total: 1, average: 4.25 },
      mine: { rating: 4, title: null, body: 'muito bom mesmo', display_name: 'Ana', status: 'pendente', reply: 'Obrigado', updated_at: '2026-02-02T10:00:00Z' },
    },
  });
  page.window.showView('reviews');
  await settled(page);
  assert.deepEqual(plain(page.bridge.callsOf('community_reviews')), [{ product: 'relayo' }]);
  assert.equal(page.$('rv-avg').textContent, '4,3');
  assert.equal(page.$('rv-avg-stars').querySelectorAll('.on').length, 4);
  assert.equal(page.$('rv-total').textContent, '1 review');
  assert.equal(page.$('rv-status').hidden, false);
  assert.equal(page.$('rv-status').textContent, 'em análise');
  assert.ok(page.$('rv-status').classList.contains('warn'));
  assert.equal(page.$('rv-name').value, 'Ana');
  assert.equal(page.$('rv-title').value, '');
  assert.equal(page.$('rv-body').value, 'muito bom mesmo');
  assert.equal(page.$('rv-send').textContent, 'Atualizar review');
  assert.equal(page.$('rv-reply').textContent, 'Resposta da equipe: Obrigado');
  assert.deepEqual(Array.from(page.$('rv-stars').querySelectorAll('.on'), (s) => s.dataset.v), ['1', '2', '3', '4']);

  const cards = page.$('rv-list').querySelectorAll('.review');
  assert.equal(cards.length, 2);
  assert.equal(cards[0].querySelector('.avatar').textContent, 'B');
  assert.equal(cards[0].querySelector('h3').textContent, 'Salvou meu dia');
  assert.equal(cards[0].querySelector('.rv-body').textContent, 'ótimo\nde verdade');
  assert.equal(cards[0].querySelector('.reply').textContent, 'Equipe Halvenor: Valeu!');
  assert.equal(cards[1].querySelector('.avatar').textContent, '?');
  assert.equal(cards[1].querySelector('h3'), null);
  assert.equal(cards[1].querySelectorAll('.stars .on').length, 3);
  assert.equal(cards[1].style.animationDelay, '0.05s');
  page.close();
});

test('publishing sends the fields as typed and shows the native checks', async () => {
  const page = await open({
    account_state: LOGGED_IN,
    community_products: [],
    community_reviews: { list: [], stats: { total: 0, average: 0 }, mine: null },
    community_save_review: (args) => {
      if (args.rating < 1 || args.rating > 5) throw 'Escolha de 1 a 5 estrelas.';
      return null;
    },
  });
  page.window.showView('reviews');
  await settled(page);
  assert.equal(page.$('rv-total').textContent, '0 reviews');
  assert.equal(page.$('rv-name').value, 'ana.souza', 'the name starts as the address before the at sign');
  assert.equal(page.$('rv-list').textContent, 'Ainda não tem review publicada. Seja o primeiro!');

  page.$('rv-body').value = ' gostei muito ';
  submit(page, 'rv-form');
  await settled(page);
  assert.deepEqual(plain(page.bridge.callsOf('community_save_review').at(-1)),
    { product: 'relayo', rating: 0, title: '', body: ' gostei muito ', name: 'ana.souza' });
  assert.deepEqual(toastText(page), ['Escolha de 1 a 5 estrelas.', true]);

  const third = page.$('rv-stars').querySelector('[data-v="3"]');
  third.dispatchEvent(new page.window.MouseEvent('mouseenter'));
  assert.equal(page.$('rv-stars').querySelectorAll('.hover').length, 3);
  third.dispatchEvent(new page.window.MouseEvent('mouseleave'));
  assert.equal(page.$('rv-stars').querySelectorAll('.hover').length, 0);
  page.click(third);
  assert.equal(page.$('rv-stars').querySelectorAll('.on').length, 3);
  submit(page, 'rv-form');
  await settled(page);
  assert.equal(page.bridge.callsOf('community_save_review').at(-1).rating, 3);
  assert.deepEqual(toastText(page), ['Review enviada! Ela aparece aqui depois de uma olhada rápida da equipe.', false]);
  assert.equal(page.bridge.callsOf('community_reviews').length, 2, 'the list is read again');
  page.close();
});

test('logged out, reviews are still shown and publishing asks for a login', async () => {
  const page = await open({
    account_state: LOGGED_OUT,
    community_products: [],
    community_reviews: { list: [{ id: 1, rating: 4, title: null, body: 'bom', display_name: 'Lu', reply: null, created_at: '2026-01-01T00:00:00Z' }], stats: { total: 2, average: 4.5 }, mine: null },
  });
  page.window.showView('reviews');
  await settled(page);
  assert.equal(page.$('rv-avg').textContent, '4,5');
  assert.equal(page.$('rv-total').textContent, '2 reviews');
  assert.equal(page.$('rv-list').querySelectorAll('.review').length, 1);
  assert.ok(page.$('rv-status').hidden);
  submit(page, 'rv-form');
  assert.deepEqual(toastText(page), ['Entre na sua conta para publicar uma review.', true]);
  assert.equal(page.bridge.callsOf('community_save_review').length, 0);
  page.close();

  const devMode = await open({ account_state: { ...LOGGED_OUT, server: false }, community_products: [] });
  devMode.window.showView('reviews');
  await settled(devMode);
  assert.equal(devMode.bridge.callsOf('community_reviews').length, 0);
  assert.equal(devMode.$('rv-avg').textContent, '—');
  assert.equal(devMode.$('rv-total').textContent, 'sem reviews ainda');
  assert.equal(devMode.$('rv-list').textContent, 'Reviews aparecem na versão com conta ZyrnTools.');
  devMode.close();
});
