// Keyframe timeline component.
(function () {
  'use strict';
})();
