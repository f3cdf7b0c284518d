// Lumora frame loader: the sub-application (WebGL and path tracing) is loaded the first time its
// view is opened, and stays loaded afterwards.
(function () {
  'use strict';
  function loadLumora() {
    const frame = document.getElementById('lumora-frame');
    if (frame && !frame.getAttribute('src')) frame.setAttribute('src', 'lumora/index.html');
  }
  document.querySelectorAll('[data-view="lumora"]').forEach(function (button) {
    button.addEventListener('click', loadLumora);
  });
})();
