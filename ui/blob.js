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
  // What its section shows: the header's icon and description, the notice, the fine controls' hint, the plug-ins' steps.
  const FACTS = {
    icon: '<svg viewBox="0 0 24 24" aria-hidden="true"><circle cx="9" cy="10" r="5"/><circle cx="16.5" cy="15.5" r="3.5"/></svg>',
    about: 'Blob tracking: caixas, rótulos com ID e coordenadas e linhas que seguem as luzes, o movimento ou os contornos do vídeo, ' +
      'com preenchimento invertido, térmico ou pixelado.',
    notice: 'O Estúdio renderiza um vídeo novo com o blob tracking; depois é só importar o arquivo onde quiser.',
    hint: 'Os mesmos controles do plugin no AE e no Resolve: Detection (o que seguir, Key Color, Show Mask), Bounding Box, Text, ' +
      'Center Marker e Connection Lines, cada grupo com liga/desliga.',
    steps: [
      '<b>After Effects</b>: <em>Effect ▸ Halvenor ▸ Blob</em> na camada. Escolha o <em>Look</em> e ajuste a <em>Intensity</em>.',
      '<b>DaVinci Resolve</b>: <em>OpenFX ▸ Halvenor ▸ Blob</em> no clipe.',
      'Os grupos (<em>Detect, Boxes, Labels, Links, Fill, Background</em>) ligam e desligam à vontade. ' +
        '<em>Track Source</em> escolhe o que seguir: luzes, movimento, contornos ou sombras. ' +
        'O grupo <em>Range</em> limita o efeito a um trecho, e todos os controles aceitam keyframes.',
    ],
  };

  const screen = app.studio.create({ prefix: 'zb', product: 'zyrnblob', label: 'Blob', startLook: 0, LABEL, GROUP, FACTS, range: true });
  app.studio.screens.zb = screen;
  screen.refresh();
})();
