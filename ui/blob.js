// Blob studio.
(function () {
  'use strict';
})();
