/* global module */
// The keyboard of modal dialogs, the same on the launcher's page (app.modal) and on Lumora's, a
// document of its own that bundles this file: the dialog that holds the keyboard keeps the focus
// among its own controls. It loads before app.js.
(function () {
  'use strict';

  const FOCUSABLE = 'a[href], button, input, select, textarea, video[controls], [tabindex]';

  // A dialog's controls that take the focus, in order: shown, enabled, not inside a hidden or inert part.
  function focusables(layer) {
    return Array.from(layer.querySelectorAll(FOCUSABLE)).filter((node) =>
      !node.disabled && node.tabIndex >= 0 && node.getClientRects().length > 0 && !node.closest('[hidden], [inert]'));
  }

  // The focus on `node`, else on the dialog's first control, else on the dialog itself.
  function focusInside(layer, node) {
    const target = node || focusables(layer)[0] || layer;
    if (target === layer && !layer.hasAttribute('tabindex')) layer.tabIndex = -1;
    target.focus({ preventScroll: true });
  }

  // Wires `doc`, once, to `top()`: the dialog that holds the keyboard ({ layer, cancel }), or null.
  // Tab and Shift+Tab go round its own controls; a focus that was lost (its element hidden, say)
  // comes back in at the first or the last one. Escape does what the dialog's cancel button does; a
  // dialog without one (the login) keeps Escape to itself. A focus that lands behind it goes back in.
  function holdKeyboard(doc, top) {
    doc.addEventListener('keydown', (event) => {
      const dialog = top();
      if (!dialog) return;
      if (event.key === 'Escape') {
        if (!dialog.cancel) return;
        event.preventDefault();
        event.stopPropagation();
        dialog.cancel();
        return;
      }
      if (event.key !== 'Tab') return;
      const list = focusables(dialog.layer);
      const active = doc.activeElement;
      const at = active && active !== dialog.layer && dialog.layer.contains(active) ? list.indexOf(active) : -1;
      let next = null;
      if (!list.length) next = dialog.layer;
      else if (at < 0) next = event.shiftKey ? list[list.length - 1] : list[0];
      else if (event.shiftKey && at === 0) next = list[list.length - 1];
      else if (!event.shiftKey && at === list.length - 1) next = list[0];
      if (!next) return;
      event.preventDefault();
      focusInside(dialog.layer, next);
    }, true);
    doc.addEventListener('focusin', (event) => {
      const dialog = top();
      if (dialog && event.target && event.target.nodeType === 1 && !dialog.layer.contains(event.target)) focusInside(dialog.layer);
    });
  }

  const keys = { focusables, focusInside, holdKeyboard };
  if (typeof module === 'object' && module && module.exports) module.exports = keys;
  else window.app = Object.assign(window.app || {}, { modalKeys: keys });
})();
