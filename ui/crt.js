/* global app */
// Scanline studio: the studio template with the effect range, its labels and groups (only the
// range has a switch).
(function () {
  'use strict';

  const LABEL = {
    intensity: 'Intensidade', mix: 'Mistura com o original', seed: 'Semente (chuvisco e tremor)',
    rangeStart: 'Início (quadro)', rangeEnd: 'Fim (quadro · 0 = até o fim)', fadeIn: 'Rampa de entrada (quadros)',
    fadeOut: 'Rampa de saída (quadros)',
  };
  const GROUP = {
    Signal: ['Sinal (antena, composto, S-Video, RGB)', null], Sync: ['Sincronismo (tremor, barra, rolar)', null],
    Scanlines: ['Linhas de varredura', null], Mask: ['Máscara de fósforo', null], Tube: ['Tubo e vidro', null],
    Color: ['Cor', null], Range: ['Trecho do efeito (início e fim)', 'rangeOn'],
  };

  const screen = app.studio.create({ prefix: 'cr', product: 'rastrel', label: 'Scanline', startLook: 0, LABEL, GROUP, range: true });
  app.studio.screens.cr = screen;
  screen.refresh();
})();
