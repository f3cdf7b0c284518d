// Update and news pop-ups.
(function () {
  'use strict';
})();
