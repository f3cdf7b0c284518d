// Dovedu Zud studio.
(function () {
  'use strict';
})();
