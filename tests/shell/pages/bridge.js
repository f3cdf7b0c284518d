/* global window */
(function () {
  'use strict';
  window.externalRan = true;
})();
