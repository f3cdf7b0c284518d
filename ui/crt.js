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
  // What its section shows: the header's icon and description, the notice, the fine controls' hint, the plug-ins' steps.
  const FACTS = {
    icon: '<svg viewBox="0 0 24 24" aria-hidden="true"><rect x="3" y="4" width="18" height="13" rx="2"/><path d="M7 8h10M7 11h10M7 14h6M9 21h6"/></svg>',
    about: 'TV de tubo de verdade: o vídeo vira sinal NTSC ou PAL (antena, cabo amarelo, S-Video ou RGB) e volta com arco-íris, ' +
      'chuvisco e fantasma, passando por linhas de varredura, máscara de fósforo, tela abaulada e brilho do vidro.',
    notice: 'O Estúdio renderiza um vídeo novo passando pela TV; depois é só importar o arquivo onde quiser.',
    hint: 'Os mesmos controles do plugin no AE e no Resolve: Signal (antena, composto, S-Video, RGB; NTSC ou PAL), Sync, Scanlines, Mask, Tube e Color.',
    steps: [
      '<b>After Effects</b>: <em>Effect ▸ Halvenor ▸ Scanline</em> na camada. Escolha o <em>Look</em> e ajuste a <em>Intensity</em>.',
      '<b>DaVinci Resolve</b>: <em>OpenFX ▸ Halvenor ▸ Scanline</em> no clipe.',
      '<em>Signal</em> escolhe por onde a imagem chega (antena, cabo amarelo, S-Video ou RGB) e o padrão (NTSC ou PAL); ' +
        '<em>Scanlines</em>, <em>Mask</em> e <em>Tube</em> são a tela. ' +
        'Use o clipe na resolução final: as linhas e a máscara são desenhadas no pixel. ' +
        'O grupo <em>Range</em> limita o efeito a um trecho, e todos os controles aceitam keyframes.',
    ],
  };

  const screen = app.studio.create({ prefix: 'cr', product: 'rastrel', label: 'Scanline', startLook: 0, LABEL, GROUP, FACTS, range: true });
  app.studio.screens.cr = screen;
  screen.refresh();
})();
