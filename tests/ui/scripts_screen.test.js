'use strict';
// The "Scripts úteis" screen (ui/scripts.js) on the real page in jsdom, with a fake native bridge.

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./support/page');

// The whole page; `answers` as the loader takes them (a value, or a function of the arguments
// whose throw is the rejection).
function page(answers, options = {}) {
  const p = loadPage({ answers, ...options });
  const rail = p.document.querySelector('.rail .product[data-view="scripts"]');
  return Object.assign(p, {
    list: p.$('scripts-list'),
    // The organizing script's calls, their arguments as plain copies (they come from the page's realm).
    calls: () => p.bridge.calls.filter((c) => c.cmd.startsWith('scripts_'))
      .map((c) => [c.cmd, c.args]),
    shownToast: () => [p.$('toast').textContent, p.$('toast').classList.contains('err')],
    async open() {
      p.click(rail);
      await p.settle();
    },
  });
}

function script(states, extra = {}) {
  const hosts = states.map(([host, kind, state]) => ({ host, kind, state, path: `/x/${host}` }));
  return [{ id: 'ravorizirud', name: 'Ravorizirud', version: '1.0.0', hosts, ...extra }];
}

const AE = 'Adobe After Effects 2025';
const RESOLVE = 'DaVinci Resolve';

function buttons(p) {
  return [...p.list.querySelectorAll('button')].map((b) => `${b.textContent}${b.disabled ? ' (off)' : ''}`);
}

test('the view holds its head and a loading card until its rail item is clicked', async () => {
  const p = page({ scripts_state: script([]) });
  const view = p.$('view-scripts');
  assert.equal(view.querySelector('.page-head .kicker').textContent, 'Scripts úteis');
  assert.equal(view.querySelector('.page-head h1').textContent, 'Scripts que arrumam o trabalho');
  assert.equal(view.querySelector('.page-head h1 span').textContent, 'arrumam');
  assert.match(view.querySelector('.page-head p').textContent, /launcher.*After Effects.*DaVinci Resolve/);
  assert.ok(p.list.classList.contains('grid'));
  await p.settle();
  assert.deepEqual(p.calls(), []);
  assert.equal(p.list.textContent, 'Carregando…');

  await p.open();
  assert.deepEqual(p.calls(), [['scripts_state', {}]]);
  assert.ok(view.classList.contains('active'), 'the rail item also shows the view');
  // Every click reloads, and Home's way in (a click on the rail item) loads too.
  p.eval('showView("hub")');
  await p.open();
  assert.equal(p.calls().length, 2);
  assert.equal(p.list.querySelectorAll('.card').length, 1);
  p.close();
});

test('a card shows the script, its legend and its state in every host', async () => {
  const p = page({ scripts_state: script([[AE, 'ae', 'ausente'], [RESOLVE, 'resolve', 'desatualizado']]) });
  await p.open();
  const cards = p.list.querySelectorAll('.card');
  assert.equal(cards.length, 1);
  const card = cards[0];
  assert.equal(card.querySelector('.card-head h2').textContent, 'Ravorizirud');
  assert.equal(card.querySelector('.card-head .badge.muted').textContent, 'v1.0.0');
  assert.equal(card.querySelector('.script-desc').textContent,
    'Arruma o projeto inteiro de uma vez: pastas por tipo, cores por tipo nos itens, nas camadas e nos clipes das timelines, mídia sem uso separada e pastas vazias fora.');
  const legend = [...card.querySelectorAll('.script-legend .script-key')].map((k) => [
    k.textContent, k.querySelector('.script-swatch').style.background,
  ]);
  assert.deepEqual(legend, [
    ['01 Comps / Timelines', 'rgb(155, 108, 255)'], ['02 Precomps / Compostos', 'rgb(195, 166, 255)'],
    ['03 Vídeo', 'rgb(76, 141, 255)'], ['04 Áudio', 'rgb(47, 196, 178)'], ['05 Imagens', 'rgb(255, 179, 138)'],
    ['06 Sequências', 'rgb(63, 208, 230)'], ['07 Gráficos', 'rgb(255, 138, 61)'],
    ['08 Sólidos / Geradores', 'rgb(216, 200, 160)'], ['09 Faltando', 'rgb(255, 92, 122)'],
    ['99 Não usados', 'rgb(125, 130, 144)'],
  ]);
  const hosts = [...card.querySelectorAll('ul.hosts > li')].map((row) => [
    row.querySelector('b').textContent, row.querySelector('small').textContent,
    row.querySelector('.pills .pill').className, row.querySelector('.pill').textContent,
  ]);
  assert.deepEqual(hosts, [
    [AE, 'After: Janela > Ravorizirud.jsx (painel encaixável). Um Ctrl+Z desfaz tudo.', 'pill off', 'não instalado'],
    [RESOLVE, 'DaVinci: Workspace > Scripts > Ravorizirud. Nada é apagado do disco nem das timelines.', 'pill warn', 'atualizar'],
  ]);
  assert.equal(card.querySelector('.script-actions .btn.primary').textContent, 'Atualizar');
  assert.equal(card.querySelector('.script-actions .btn.ghost').textContent, 'Remover');
  assert.equal(card.querySelector('.script-actions .script-status').textContent, '');
  p.close();
});

test('the buttons follow the host states', async () => {
  const cases = [
    ['no host', [], ['Instalar (off)']],
    ['nothing installed', [[AE, 'ae', 'ausente'], [RESOLVE, 'resolve', 'ausente']], ['Instalar']],
    ['one installed', [[AE, 'ae', 'atualizado'], [RESOLVE, 'resolve', 'ausente']], ['Remover', 'Atualizar']],
    ['one outdated', [[AE, 'ae', 'atualizado'], [RESOLVE, 'resolve', 'desatualizado']], ['Remover', 'Atualizar']],
    ['all current', [[AE, 'ae', 'atualizado'], [RESOLVE, 'resolve', 'atualizado']], ['Remover', 'Instalado (off)']],
  ];
  for (const [what, states, want] of cases) {
    const p = page({ scripts_state: script(states) });
    await p.open();
    assert.deepEqual(buttons(p), want, what);
    p.close();
  }
  const p = page({ scripts_state: script([]) });
  await p.open();
  assert.equal(p.list.querySelector('.script-none').textContent,
    'Nenhum After Effects nem DaVinci Resolve encontrado neste computador.');
  assert.equal(p.list.querySelectorAll('.hosts, .pill').length, 0);
  p.close();
});

test('installing disables the card, shows the answer and reloads', async () => {
  let installed = false;
  let finish;
  const answer = 'Ravorizirud instalado em Adobe After Effects 2025. Se o programa estiver aberto, feche e abra de novo.';
  const p = page({
    scripts_state: () => script([[AE, 'ae', installed ? 'atualizado' : 'ausente']]),
    scripts_install: () => new Promise((resolve) => {
      finish = () => {
        installed = true;
        resolve(answer);
      };
    }),
  });
  await p.open();
  p.click(p.list.querySelector('.btn.primary'));
  await p.settle();
  assert.deepEqual(p.calls().at(-1), ['scripts_install', { id: 'ravorizirud' }]);
  assert.equal(p.list.querySelector('.script-status').textContent, 'Instalando…');
  assert.deepEqual(buttons(p), ['Instalar (off)']);

  finish();
  await p.settle();
  await p.settle();
  assert.deepEqual(p.shownToast(), [answer, false]);
  assert.deepEqual(p.calls().map((c) => c[0]), ['scripts_state', 'scripts_install', 'scripts_state']);
  assert.deepEqual(buttons(p), ['Remover', 'Instalado (off)']);
  assert.equal(p.list.querySelector('.pill').textContent, 'instalado');
  p.close();
});

test('a failed removal shows an error toast and still reloads', async () => {
  const p = page({
    scripts_state: script([[AE, 'ae', 'atualizado']]),
    scripts_uninstall: () => { throw '/x/Ravorizirud.jsx: Is a directory'; },
  });
  await p.open();
  p.click(p.list.querySelector('.btn.ghost'));
  assert.equal(p.list.querySelector('.script-status').textContent, 'Removendo…');
  assert.deepEqual(buttons(p), ['Remover (off)', 'Instalado (off)']);
  await p.settle();
  await p.settle();
  assert.deepEqual(p.calls(), [
    ['scripts_state', {}], ['scripts_uninstall', { id: 'ravorizirud' }], ['scripts_state', {}],
  ]);
  assert.deepEqual(p.shownToast(), ['/x/Ravorizirud.jsx: Is a directory', true]);
  assert.deepEqual(buttons(p), ['Remover', 'Instalado (off)']);
  p.close();
});

test('a failed load shows its text in the list', async () => {
  const p = page({ scripts_state: () => { throw 'tarefa interrompida'; } });
  await p.open();
  const cards = p.list.querySelectorAll('.card');
  assert.equal(cards.length, 1);
  assert.equal(cards[0].querySelector('p').textContent, 'tarefa interrompida');
  assert.notEqual(p.$('toast').textContent, 'tarefa interrompida', 'the list shows it, not a toast');
  p.close();
});

test('a script without a description gets none, and names show as text', async () => {
  const p = page({
    scripts_state: [{ id: 'other', name: '<b>Outro</b>', version: '2 & "3"', hosts: [
      { host: '<i>AE</i>', kind: 'ae', state: 'ausente', path: '/x' },
    ] }],
  });
  await p.open();
  const card = p.list.querySelector('.card');
  assert.equal(card.querySelector('h2').textContent, '<b>Outro</b>');
  assert.equal(card.querySelector('h2').children.length, 0);
  assert.equal(card.querySelector('.badge').textContent, 'v2 & "3"');
  assert.equal(card.querySelector('.script-desc').textContent, '');
  assert.equal(card.querySelector('.script-legend'), null);
  assert.equal(card.querySelector('.hosts b').textContent, '<i>AE</i>');
  assert.equal(card.querySelector('.hosts small').textContent, '');
  p.close();
});

test('without its list or its rail item the script does nothing', async () => {
  for (const missing of ['#scripts-list', '.rail .product[data-view="scripts"]']) {
    const p = page({ scripts_state: script([]) }, {
      before: (window) => window.document.querySelector(missing).remove(),
    });
    const rail = p.document.querySelector('.rail .product[data-view="scripts"]');
    if (rail) p.click(rail);
    await p.settle();
    assert.deepEqual(p.calls(), [], missing);
    p.close();
  }
});
