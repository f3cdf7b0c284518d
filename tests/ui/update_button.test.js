'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { openPage } = require('./update_harness.js');

const UPDATE = { version: '0.25.0', current: '0.24.1', notes: 'Correções no Decupador' };
const SIX_HOURS = 6 * 3600 * 1000;

function button(page) {
  const btn = page.$('launcher-update');
  return { hidden: btn.hidden, text: page.$('launcher-update-text').textContent, title: btn.title, disabled: btn.disabled, busy: btn.classList.contains('busy') };
}

test('the automatic check 1.5 s after load shows the button with the version and the notes', async () => {
  const page = openPage({ answers: { launcher_update_check: UPDATE } });
  await page.advance(1400);
  assert.equal(page.argsOf('launcher_update_check').length, 0);
  await page.advance(100);
  assert.deepEqual(JSON.parse(JSON.stringify(page.window.lnUpdate)), UPDATE);
  assert.deepEqual(button(page), {
    hidden: false, text: 'Atualizar para v0.25.0', title: 'Novidades: Correções no Decupador', disabled: false, busy: false,
  });
  assert.deepEqual(page.toasts, []);
});

test('without notes the tooltip names the running version', async () => {
  const page = openPage({ answers: { launcher_update_check: { ...UPDATE, notes: '' } } });
  await page.advance(1500);
  assert.equal(button(page).title, 'Versão nova do ZyrnTools (você tem a 0.24.1)');
});

test('an automatic check that finds an update asks for the pop-up check; a manual one does not', async () => {
  const page = openPage({ answers: { launcher_update_check: UPDATE } });
  let popups = 0;
  page.window.app.on('launcher-update-found', () => popups++);
  await page.advance(1500);
  assert.equal(popups, 1);
  page.clickId('btn-check-update');
  await page.advance(0);
  assert.equal(popups, 1);
  page.answers.launcher_update_check = null;
  await page.advance(SIX_HOURS);
  assert.equal(popups, 1);
});

test('manual checks report what they find; automatic ones stay silent', async () => {
  const page = openPage({ answers: { launcher_update_check: null } });
  await page.advance(1500);
  assert.deepEqual(page.toasts, []);
  assert.equal(button(page).hidden, true);

  page.window.$('launcher-version').dispatchEvent(new page.window.MouseEvent('dblclick', { bubbles: true }));
  await page.advance(0);
  assert.deepEqual(page.toasts, [{ msg: 'O ZyrnTools já está na versão mais nova.', isErr: false }]);

  page.answers.launcher_update_check = () => {
    throw 'não consegui verificar atualizações: no endpoint';
  };
  page.clickId('btn-check-update');
  await page.advance(0);
  assert.deepEqual(page.toasts[1], { msg: 'não consegui verificar atualizações: no endpoint', isErr: true });
  await page.advance(SIX_HOURS);
  assert.equal(page.toasts.length, 2);
});

test('a failed automatic check leaves the earlier update on the button', async () => {
  const page = openPage({ answers: { launcher_update_check: UPDATE } });
  await page.advance(1500);
  page.answers.launcher_update_check = () => {
    throw 'não consegui verificar atualizações: offline';
  };
  await page.advance(SIX_HOURS);
  assert.equal(page.argsOf('launcher_update_check').length, 2);
  assert.deepEqual(JSON.parse(JSON.stringify(page.window.lnUpdate)), UPDATE);
  assert.equal(button(page).hidden, false);
  assert.equal(button(page).text, 'Atualizar para v0.25.0');
});

test('the 6-hour check is skipped while the page is hidden', async () => {
  const page = openPage({ answers: { launcher_update_check: null } });
  await page.advance(1500);
  page.setHidden(true);
  await page.advance(SIX_HOURS);
  assert.equal(page.argsOf('launcher_update_check').length, 1);
  page.setHidden(false);
  await page.advance(SIX_HOURS);
  assert.equal(page.argsOf('launcher_update_check').length, 2);
});

test('the update asks first, then shows the download and the installation on the button', async () => {
  let finish;
  const page = openPage({
    answers: { launcher_update_check: UPDATE, launcher_update_install: () => new Promise((_, reject) => (finish = reject)) },
  });
  await page.advance(1500);

  page.setConfirm(false);
  page.clickId('launcher-update');
  await page.advance(0);
  assert.deepEqual(page.confirms, [
    'Atualizar o ZyrnTools para a versão 0.25.0?\n\nNovidades: Correções no Decupador\n\n' +
      'O ZyrnTools fecha e abre de novo sozinho. Renders do Datamosh em andamento são cancelados.',
  ]);
  assert.equal(page.argsOf('launcher_update_install').length, 0);

  page.setConfirm(true);
  page.clickId('launcher-update');
  await page.advance(0);
  assert.equal(page.argsOf('launcher_update_install').length, 1);
  assert.deepEqual(page.argsOf('launcher_update_install'), [{}]);
  assert.equal(button(page).disabled, true);
  assert.equal(button(page).busy, true);
  assert.equal(button(page).text, 'Baixando…');

  const steps = [
    [[50, 200], 'Baixando… 25%'],
    [[1, 3], 'Baixando… 33%'],
    [[1, 200], 'Baixando… 1%'],  // 0.5 % rounds up
    [[199, 200], 'Baixando… 100%'],
    [[4096, 0], 'Baixando…'],
    [['instalando', 0], 'Instalando…'],
  ];
  for (const [payload, text] of steps) {
    page.emit('launcher-update-progress', payload);
    assert.equal(button(page).text, text, JSON.stringify(payload));
  }

  // A click on the busy button starts nothing.
  page.clickId('launcher-update');
  await page.advance(0);
  assert.equal(page.confirms.length, 2);

  finish('a atualização falhou: signature verification failed');
  await page.advance(0);
  assert.deepEqual(page.toasts, [{ msg: 'a atualização falhou: signature verification failed', isErr: true }]);
  assert.deepEqual(button(page), {
    hidden: false, text: 'Atualizar para v0.25.0', title: 'Novidades: Correções no Decupador', disabled: false, busy: false,
  });
});

test('the confirmation leaves out the notes line when there are none; no update means no question', async () => {
  const page = openPage({ answers: { launcher_update_check: { ...UPDATE, notes: '' } } });
  page.clickId('launcher-update');
  await page.advance(1500);
  assert.deepEqual(page.confirms, []);
  page.setConfirm(false);
  page.clickId('launcher-update');
  await page.advance(0);
  assert.deepEqual(page.confirms, [
    'Atualizar o ZyrnTools para a versão 0.25.0?\n\nO ZyrnTools fecha e abre de novo sozinho. Renders do Datamosh em andamento são cancelados.',
  ]);
});

test('site links, the logs folder and the problem report', async () => {
  const page = openPage({
    answers: { launcher_update_check: null, open_link: ({ which }) => { if (which === 'instagram') throw 'link desconhecido'; }, open_logs: null },
  });
  page.document.querySelector('[data-link="tutoriais"]').click();
  page.clickId('beta-chip');
  page.clickId('btn-open-logs-acc');
  page.document.querySelector('[data-link="instagram"]').click();
  await page.advance(0);
  const opened = page.bridge.calls.filter((c) => c.cmd === 'open_link' || c.cmd === 'open_logs');
  assert.deepEqual(opened.map((c) => [c.cmd, c.args]), [
    ['open_link', { which: 'tutoriais' }],
    ['open_link', { which: 'beta' }],
    ['open_logs', {}],
    ['open_link', { which: 'instagram' }],
  ]);
  assert.deepEqual(page.toasts, [{ msg: 'link desconhecido', isErr: true }]);

  let kind = null;
  page.document.querySelector('#sg-kind [data-v="bug"]').addEventListener('click', () => (kind = 'bug'));
  page.clickId('btn-report-bug');
  assert.deepEqual(page.views, ['suggest']);
  assert.equal(kind, 'bug');
  const text = page.$('sg-text');
  assert.equal(text.placeholder,
    'O que você fez, o que esperava e o que aconteceu. Se for o Relayo, cole o relatório da aba Diagnóstico.');
  assert.equal(page.document.activeElement, text);

  text.placeholder = 'antes';
  text.value = 'já escrevi';
  page.clickId('btn-report-bug');
  assert.equal(text.placeholder, 'antes');
});

test('the account screen gets its launcher card once, before the appearance card', async () => {
  const page = openPage({ answers: { launcher_update_check: null } });
  const view = page.$('view-account');
  const card = page.$('acc-launcher');
  assert.ok(card && card.parentNode === view);
  assert.equal(card.nextElementSibling, page.$('acc-appearance'));
  assert.equal(page.$('acc-version').textContent, '—');
  assert.deepEqual([...card.querySelectorAll('.hosts > li')].map((li) => [...li.children].map((c) => c.textContent)), [
    ['Versão instalada', '—'],
    ['Atualizações', 'automáticas (avisa no menu)'],
  ]);
  assert.equal(page.$('btn-check-update').textContent, 'Procurar atualização agora');
  assert.equal(page.$('btn-open-logs-acc').textContent, 'Abrir pasta de logs');
  assert.equal(page.document.querySelectorAll('#btn-check-update').length, 1);
});
