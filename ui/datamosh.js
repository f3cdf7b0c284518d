// Datamosh studio.
(function () {
  'use strict';
})();
