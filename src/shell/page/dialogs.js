// The page's confirm (a promise of true only on OK; a dialog that cannot open counts as Cancel) and
// alert (returns at once), injected by the shell after the bridge. The shell turns the flag below
// on in test builds driven by automation, whose engine dialogs the WebDriver prompt commands answer.
(function () {
  'use strict';
  const viaEngine = /*VIA_ENGINE*/false;
  const engineConfirm = window.confirm.bind(window);
  const engineAlert = window.alert.bind(window);
  function ask(kind, text) {
    return window.__zrt.invoke('plugin:dialog|message', { kind: kind, message: String(text) });
  }
  window.confirm = function (text) {
    if (viaEngine) {
      return new Promise(function (resolve) { setTimeout(function () { resolve(engineConfirm(String(text))); }, 0); });
    }
    return ask('confirm', text).then(function (ok) { return ok === true; }, function () { return false; });
  };
  window.alert = function (text) {
    if (viaEngine) { setTimeout(function () { engineAlert(String(text)); }, 0); return; }
    ask('alert', text).catch(function () {});
  };
})();
