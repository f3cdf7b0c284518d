/* global $ */
// The theme picker of the account screen: one accent hue, stored on this computer.
(function () {
  'use strict';
  const root = document.documentElement;
  const picker = $('theme-pick');
  if (!picker) return;
  const choices = Array.from(picker.querySelectorAll('[data-theme]'));

  function sync() {
    const current = root.getAttribute('data-theme') || 'rosa';
    for (const choice of choices)
      choice.setAttribute('aria-checked', String(choice.dataset.theme === current));
  }

  for (const choice of choices) {
    choice.addEventListener('click', () => {
      const id = choice.dataset.theme;
      if (id === 'rosa') root.removeAttribute('data-theme');
      else root.setAttribute('data-theme', id);
      try {
        localStorage.setItem('zrt-theme', id);
      } catch (err) {
        // Not stored: the choice lasts until the window closes.
      }
      sync();
    });
  }
  sync();
})();
