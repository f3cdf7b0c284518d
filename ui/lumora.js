// Lumora frame loader.
(function () {
  'use strict';
})();
