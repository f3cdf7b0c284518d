// Footage logger.
(function () {
  'use strict';
})();
