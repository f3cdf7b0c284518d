// Page globals shared by every screen script: invoke, $, toast, pill, STATE_LABEL.
(function () {
  'use strict';

  // Calls a native command; resolves with its JSON answer and rejects with its error text, untouched.
  window.invoke = function invoke(cmd, args) {
    return window.__zrt.invoke(cmd, args);
  };

  window.$ = function $(id) {
    return document.getElementById(id);
  };

  // One toast on screen and one hide timer (kept on the function): a new message replaces the
  // old one at once and its own delay starts from this call.
  window.toast = function toast(msg, isErr = false) {
    const el = document.getElementById('toast');
    el.textContent = msg;
    el.classList.toggle('err', Boolean(isErr));
    el.classList.add('show');
    clearTimeout(toast.timer);
    toast.timer = setTimeout(() => {
      toast.timer = null;
      el.classList.remove('show');
    }, isErr ? 7000 : 3500);
  };

  window.pill = function pill(text, kind) {
    const el = document.createElement('span');
    el.className = 'pill';
    if (kind) el.classList.add(kind);
    el.textContent = text;
    return el;
  };

  // Install-state word to [label, pill kind]. A word the table does not know reads as
  // ['?', 'off'], so the install lists never break on a state they were not written for.
  const known = Object.freeze({
    atualizado: Object.freeze(['instalado', 'ok']),
    desatualizado: Object.freeze(['desatualizado', 'warn']),
    ausente: Object.freeze(['não instalado', 'off']),
    desconhecido: Object.freeze(['?', 'off']),
  });
  const unknown = Object.freeze(['?', 'off']);
  window.STATE_LABEL = new Proxy(known, {
    get(target, key) {
      if (typeof key !== 'string' || key in target) return target[key];
      return unknown;
    },
  });
})();
