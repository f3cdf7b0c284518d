// Applies the saved theme before the first paint; a file of its own because the page runs no inline script.
(function () {
  'use strict';
  try {
    const theme = localStorage.getItem('zrt-theme');
    if (theme && theme !== 'rosa') document.documentElement.setAttribute('data-theme', theme);
  } catch (err) {
    // Storage refused: the default hue stays.
  }
})();
