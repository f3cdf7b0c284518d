// Scanline studio.
(function () {
  'use strict';
})();
