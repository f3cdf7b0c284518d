/* global module, app, invoke, $, toast, pill, STATE_LABEL */
// Page globals shared by every screen script: invoke, $, toast, pill, STATE_LABEL; and `app`, the
// one namespace of our own shared names (the DOM-building helper, the number format, the page's
// named events and the few helpers every screen shares). The helpers that need no page come first.
(function () {
  'use strict';

  // ---- Helpers that need no page ----

  // A number as the page writes it: `digits` decimals after a comma, the page's one decimal
  // separator; with `trim`, trailing zeros and a comma left bare are dropped (29.97 → "29,97").
  function decimal(value, digits, trim = false) {
    let text = (Number(value) || 0).toFixed(digits);
    if (trim && text.includes('.')) text = text.replace(/0+$/, '').replace(/\.$/, '');
    return text.replace('.', ',');
  }

  // The last part of a path, after its last "/" or "\" (a card or share named the Windows way).
  function baseName(path) {
    const text = String(path ?? '');
    return text.slice(Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\')) + 1);
  }

  // The text of a failure: a command rejects with its text; a thrown Error gives its message.
  function errorText(err) {
    if (typeof err === 'string') return err;
    return String(err && err.message ? err.message : err);
  }

  // The newest version of a product as the account lists it ('' when it lists none).
  function latestVersion(acct, productId) {
    const products = acct && acct.me && Array.isArray(acct.me.products) ? acct.me.products : [];
    const own = products.find((p) => p && p.id === productId);
    return own && own.latest_version ? String(own.latest_version) : '';
  }

  // Node's tests and the screens' logic files load these without a page.
  if (typeof window === 'undefined') {
    if (typeof module === 'object' && module && module.exports) module.exports = { decimal, baseName, errorText, latestVersion };
    return;
  }

  const events = new EventTarget();

  // ---- Modal dialogs ----
  // The open dialogs, the newest last: only the newest one holds the keyboard.
  const openDialogs = [];

  // The dialog that holds the keyboard: the newest one that shows.
  function topDialog() {
    for (let i = openDialogs.length - 1; i >= 0; i--) if (!openDialogs[i].layer.hidden) return openDialogs[i];
    return null;
  }

  // The keyboard's rules are modal_keys.js's, shared with Lumora's page.
  const modalKeys = window.app.modalKeys;
  const focusInside = modalKeys.focusInside;
  modalKeys.holdKeyboard(document, topDialog);

  // One modal dialog on its layer. `cancel` runs on Escape (as the dialog's cancel button would);
  // `initial` gives the element that takes the focus on opening (the first control otherwise);
  // `fadeMs` is how long the layer fades out before it is hidden (0: at once).
  // Opening shows the layer (the class `show` comes in the next frame, for the fade), puts the focus
  // inside and keeps the keyboard there until it closes; closing gives the focus back to the element
  // that had it before. `isOpen` is true from `open` until `close`.
  function modal(layer, { cancel = null, initial = null, fadeMs = 260 } = {}) {
    const self = { layer, cancel, opener: null, timer: null };
    const isOpen = () => openDialogs.includes(self);
    function open() {
      clearTimeout(self.timer);
      self.timer = null;
      if (!isOpen()) {
        const active = document.activeElement;
        self.opener = active && active !== document.body && !layer.contains(active) ? active : null;
        openDialogs.push(self);
      }
      layer.hidden = false;
      if (fadeMs) requestAnimationFrame(() => { if (isOpen()) layer.classList.add('show'); });
      else layer.classList.add('show');
      focusInside(layer, typeof initial === 'function' ? initial() : initial);
    }
    function close(then) {
      const at = openDialogs.indexOf(self);
      if (at >= 0) openDialogs.splice(at, 1);
      layer.classList.remove('show');
      clearTimeout(self.timer);
      const hide = () => {
        self.timer = null;
        layer.hidden = true;
        if (then) then();
      };
      if (fadeMs) self.timer = setTimeout(hide, fadeMs);
      else hide();
      const opener = self.opener;
      self.opener = null;
      const active = document.activeElement;
      if (at < 0 || (active && active !== document.body && !layer.contains(active))) return;
      const back = topDialog();
      if (opener && opener.isConnected && (!back || back.layer.contains(opener))) opener.focus({ preventScroll: true });
      else if (back) focusInside(back.layer);
    }
    return { open, close, isOpen };
  }

  // A new element, with its class when one is given and its text (never markup) when the text is
  // neither null nor undefined.
  function el(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== null && text !== undefined) node.textContent = text;
    return node;
  }

  // What a call's promise resolves with when the command failed (its toast already shown).
  const failed = Object.freeze({ failed: true });

  // Calls a native command; resolves with its answer or, when it rejects, shows the rejection's text
  // in an error toast and resolves with `app.failed`.
  async function call(cmd, args) {
    try {
      return await window.invoke(cmd, args);
    } catch (err) {
      window.toast(errorText(err), true);
      return failed;
    }
  }

  window.app = Object.freeze({
    el,
    modal,
    modalKeys,
    decimal,
    call,
    failed,
    baseName,
    errorText,
    latestVersion,
    // The footage logger's logic, filled by its dc_*.js files in page order.
    decupador: {},
    // The studio screens' template and the screens made from it, filled by studio.js (loaded
    // before every studio script) and read by the studio scripts when they run.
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
