'use strict';
// The real page (tests/ui/support) with the scripts that the launcher update and the pop-ups
// stand on, plus what the tests of ui/update.js and ui/notify.js need on top: the elements of
// other screens those scripts reach, a visibility switch, a confirm whose answer can change, a
// record of toasts and view switches, and a clock that lets promises settle between timers.
const { loadPage, settle } = require('./support/page.js');

const SCRIPTS = ['app.js', 'community.js', 'update.js', 'notify.js'];

// Elements of other screens that the scripts reach, added to their views after the scripts ran
// when the page does not have them (a screen may build its own while loading).
const REACHED_LATER = [
  ['view-suggest', 'sg-kind', '<div id="sg-kind"><button data-v="ideia" type="button">Ideia</button><button data-v="bug" type="button">Bug</button></div>'],
  ['view-suggest', 'sg-text', '<textarea id="sg-text"></textarea>'],
  ['view-datamosh', 'dm-btn-install', '<button id="dm-btn-install" type="button">Instalar</button>'],
  ['view-live', 'btn-install', '<button id="btn-install" type="button">Instalar</button>'],
];

function addMissing(document, elements) {
  for (const [view, id, html] of elements) {
    if (!document.getElementById(id)) document.getElementById(view).insertAdjacentHTML('beforeend', html);
  }
}


// options: answers (command answers), storage, acct (the account state)
function openPage({ answers = {}, storage = {}, acct = null } = {}) {
  const state = { hidden: false, confirmAnswer: true };
  const confirms = [];
  const page = loadPage({
    answers,
    storage,
    only: SCRIPTS,
    before(window) {
      const { document } = window;
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => state.hidden });
      window.confirm = (text) => {
        confirms.push(text);
        return Promise.resolve(state.confirmAnswer);
      };
      window.acct = acct;
    },
  });
  const { window } = page;
  addMissing(window.document, REACHED_LATER);

  // Both are looked up by the scripts at call time, so the wrappers see every call.
  const toasts = [];
  const realToast = window.toast;
  window.toast = (msg, isErr = false) => {
    toasts.push({ msg: String(msg), isErr: Boolean(isErr) });
    realToast(msg, isErr);
  };
  const views = [];
  const realShowView = window.showView;
  window.showView = (name) => {
    views.push(name);
    realShowView(name);
  };

  return Object.assign(page, {
    toasts,
    views,
    confirms,
    answers: page.bridge.answers,
    setHidden: (value) => {
      state.hidden = value;
    },
    setConfirm: (value) => {
      state.confirmAnswer = value;
    },
    // The arguments of every call of `cmd`, as the native side received them ({} for a call without any).
    argsOf: (cmd) => page.bridge.callsOf(cmd),
    emit: (event, payload) => page.bridge.emit(event, payload),
    clickId: (id) => page.click(page.$(id)),
  });
}

module.exports = { openPage };
