// Launcher update, site links and the problem-report button.
(function () {
  'use strict';
})();
