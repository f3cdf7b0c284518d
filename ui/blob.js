/* global app */
// Blob studio: the studio template with the effect range, its labels and groups.
(function () {
  'use strict';

  const LABEL = {
    intensity: 'Intensidade', mix: 'Mistura com o original', seed: 'Semente (IDs, números e raios)',
    rangeStart: 'Início (quadro)', rangeEnd: 'Fim (quadro · 0 = até o fim)', fadeIn: 'Rampa de entrada (quadros)',
    fadeOut: 'Rampa de saída (quadros)',
  };
  const GROUP = {
    Detection: ['Detection', null], 'Bounding Box': ['Bounding Box Settings', 'boxOn'], Text: ['Text Settings', 'textOn'],
    'Center Marker': ['Center Marker Settings', 'markerOn'], 'Connection Lines': ['Connection Line Settings', 'linkOn'],
    Background: ['Background', 'bgOn'], Range: ['Trecho do efeito (início e fim)', 'rangeOn'],
  };

  const screen = app.studio.create({ prefix: 'zb', product: 'zyrnblob', label: 'Blob', startLook: 0, LABEL, GROUP, range: true });
  app.studio.screens.zb = screen;
  screen.refresh();
})();
