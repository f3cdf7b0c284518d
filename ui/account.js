// Account screen and login.
(function () {
  'use strict';
})();
