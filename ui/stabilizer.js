// Stabilizer.
(function () {
  'use strict';
})();
