// Footage logger scene data.
(function () {
  'use strict';
})();
