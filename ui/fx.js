// Wordmarks built letter by letter, and the idle state that pauses the decorative loops.
(function () {
  'use strict';

  function buildWordmark(el) {
    const text = el.dataset.text || '';
    el.textContent = '';
    for (const char of text) {
      const part = document.createElement('span');
      if (char === ' ') {
        part.className = 'sp';
      } else {
        part.className = 'ch';
        part.textContent = char;
      }
      el.appendChild(part);
    }
  }

  // In the background (hidden or unfocused) the launcher should draw nothing.
  function setIdle() {
    document.body.classList.toggle('idle', document.hidden || !document.hasFocus());
  }

  for (const el of document.querySelectorAll('.wordmark')) buildWordmark(el);
  setIdle();
  window.addEventListener('focus', setIdle);
  window.addEventListener('blur', setIdle);
  document.addEventListener('visibilitychange', setIdle);
})();
