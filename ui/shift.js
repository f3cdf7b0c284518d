// Timeshift studio.
(function () {
  'use strict';
})();
