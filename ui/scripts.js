// Organizing script screen.
(function () {
  'use strict';
})();
