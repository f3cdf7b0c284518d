// Footage logger scene data: the page global DC_SCENES, the text vectors of the scene labels.
// They must come from the same embedding model as the analyzer's scene model, which ships in the
// Decupador package; until they ship with it, the table stays out and no clip gets scene labels.
(function () {
  'use strict';
})();
