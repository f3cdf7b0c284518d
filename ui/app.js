// Page globals shared by every screen script: invoke, $, toast, pill, STATE_LABEL; and `app`, the
// one namespace of our own shared names (the DOM-building helper and the page's named events).
(function () {
  'use strict';

  const events = new EventTarget();

  // A new element, with its class when one is given and its text (never markup) when the text is
  // neither null nor undefined.
  function el(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== null && text !== undefined) node.textContent = text;
    return node;
  }

  window.app = Object.freeze({
    el,
    // The studio screens' template and the screens made from it, filled by camera.js (the first
    // studio script of the page) and read by the other studio scripts when they run.
    studio: { screens: {} },
    // A form field: its label over its control (which carries an id).
    field(labelText, control) {
      const box = el('div', 'field');
      const label = el('label', null, labelText);
      label.htmlFor = control.id;
      box.append(label, control);
      return box;
    },
    // A screen's page header: the kicker, the title with its last word in the accent ink, and an
    // optional line under it.
    pageHead(kicker, title, word, text) {
      const head = el('header', 'page-head');
      const h1 = el('h1', null, title + ' ');
      h1.append(el('span', null, word));
      head.append(el('div', 'kicker', kicker), h1);
      if (text) head.append(el('p', null, text));
      return head;
    },
    // Named events between the screens: a script that needs another's work listens for its event,
    // and nothing breaks when that other script is not on the page. One handler's throw does not
    // stop the others. The events:
    //   'logged-in'              the account screen, after a login (the Relayo screen reloads)
    //   'account-loaded'         the account screen, after every read of the account (detail: acct)
    //   'launcher-update-found'  the launcher check, after an automatic check found an update
    on(name, handler) {
      events.addEventListener(name, (event) => handler(event.detail));
    },
    emit(name, detail) {
      events.dispatchEvent(new CustomEvent(name, { detail }));
    },
  });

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
    const el = window.app.el('span', 'pill', text);
    if (kind) el.classList.add(kind);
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
