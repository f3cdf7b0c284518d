// Automatic editor.
(function () {
  'use strict';
})();
