/* global app, invoke, $, toast, showView */
// The launcher's own update: the check (on a schedule and on demand), the rail's update button
// with its download progress, and the page's site links and problem-report shortcut.
(function () {
  'use strict';

  const CHECK_EVERY_MS = 6 * 3600 * 1000;
  const FIRST_CHECK_MS = 1500;
  const BUG_PLACEHOLDER =
    'O que você fez, o que esperava e o que aconteceu. Se for o Relayo, cole o relatório da aba Diagnóstico.';
  const el = app.el;

  // The last good answer of the check: {version, current, notes} or null.
  window.lnUpdate = null;

  function setButtonText(text) {
    const span = $('launcher-update-text');
    if (span) span.textContent = text;
  }

  function readyText(info) {
    return 'Atualizar para v' + info.version;
  }

  function showAnswer(info) {
    const btn = $('launcher-update');
    if (!btn) return;
    btn.hidden = !info;
    if (!info) return;
    setButtonText(readyText(info));
    btn.title = info.notes
      ? 'Novidades: ' + info.notes
      : 'Versão nova do ZyrnTools (você tem a ' + info.current + ')';
  }

  async function lnCheckUpdate(manual) {
    let info;
    try {
      info = await invoke('launcher_update_check');
    } catch (err) {
      if (manual) toast(app.errorText(err), true);
      return;
    }
    info = info || null;
    window.lnUpdate = info;
    showAnswer(info);
    if (!info) {
      if (manual) toast('O ZyrnTools já está na versão mais nova.');
      return;
    }
    if (!manual) app.emit('launcher-update-found');
  }

  function confirmText(info) {
    let text = 'Atualizar o ZyrnTools para a versão ' + info.version + '?';
    if (info.notes) text += '\n\nNovidades: ' + info.notes;
    return text + '\n\nO ZyrnTools fecha e abre de novo sozinho. Renders do Datamosh em andamento são cancelados.';
  }

  async function installUpdate() {
    const btn = $('launcher-update');
    const info = window.lnUpdate;
    if (!btn || !info || btn.disabled) return;
    if (!(await confirm(confirmText(info)))) return;
    btn.disabled = true;
    btn.classList.add('busy');
    setButtonText('Baixando…');
    // On success the program restarts and this call never answers.
    if ((await app.call('launcher_update_install')) === app.failed) {
      btn.disabled = false;
      btn.classList.remove('busy');
      setButtonText(readyText(info));
    }
  }

  function showProgress(event) {
    const payload = Array.isArray(event) ? event : event && event.payload;
    if (!Array.isArray(payload)) return;
    const done = payload[0];
    const total = Number(payload[1]);
    if (done === 'instalando') setButtonText('Instalando…');
    else if (total) setButtonText('Baixando… ' + Math.round((100 * done) / total) + '%');
    else setButtonText('Baixando…');
  }

  function openLink(which) {
    app.call('open_link', { which: which });
  }

  function reportBug() {
    showView('suggest');
    const kinds = $('sg-kind');
    const bug = kinds && kinds.querySelector('[data-v="bug"]');
    if (bug) bug.click();
    const text = $('sg-text');
    if (!text) return;
    if (!text.value) text.placeholder = BUG_PLACEHOLDER;
    text.focus();
  }

  // The account screen's launcher card: installed version, the update policy, and two buttons.
  function buildLauncherCard() {
    const view = $('view-account');
    if (!view || $('btn-check-update')) return;
    const card = el('div', 'card');
    card.id = 'acc-launcher';
    card.append(el('h2', null, 'ZyrnTools'));
    const rows = el('ul', 'hosts');
    const version = el('li');
    const installed = el('span', null, '—');
    installed.id = 'acc-version';
    version.append(el('span', null, 'Versão instalada'), installed);
    const policy = el('li');
    policy.append(el('span', null, 'Atualizações'), el('span', null, 'automáticas (avisa no menu)'));
    rows.append(version, policy);
    const actions = el('div', 'hero-actions');
    const check = el('button', 'btn', 'Procurar atualização agora');
    check.id = 'btn-check-update';
    check.type = 'button';
    const logs = el('button', 'btn ghost', 'Abrir pasta de logs');
    logs.id = 'btn-open-logs-acc';
    logs.type = 'button';
    actions.append(check, logs);
    card.append(rows, actions);
    const appearance = $('acc-appearance');
    if (appearance && appearance.parentNode === view) view.insertBefore(card, appearance);
    else view.append(card);
  }

  function wire(id, type, handler) {
    const node = $(id);
    if (node) node.addEventListener(type, handler);
  }

  buildLauncherCard();
  wire('launcher-update', 'click', installUpdate);
  wire('launcher-version', 'dblclick', () => lnCheckUpdate(true));
  wire('btn-check-update', 'click', () => lnCheckUpdate(true));
  wire('btn-open-logs-acc', 'click', () => app.call('open_logs'));
  wire('btn-report-bug', 'click', reportBug);
  document.querySelectorAll('[data-link]').forEach((link) => {
    link.addEventListener('click', () => openLink(link.getAttribute('data-link')));
  });
  const beta = $('beta-chip');
  if (beta && !beta.hasAttribute('data-link')) beta.addEventListener('click', () => openLink('beta'));

  window.__zrt.listen('launcher-update-progress', showProgress);

  setTimeout(() => lnCheckUpdate(false), FIRST_CHECK_MS);
  setInterval(() => {
    if (!document.hidden) lnCheckUpdate(false);
  }, CHECK_EVERY_MS);
})();
