/* global app */
// The Dovedu Zud studio: the studio template (studio.js) with its labels and groups.
(function () {
  'use strict';

  // ---- Dovedu Zud ----

  const LABEL = {
    intensity: 'Intensidade', mix: 'Mistura com o original', seed: 'Semente', fisheye: 'Olho de peixe', zoom: 'Zoom',
    aberration: 'Aberração cromática', vignette: 'Vinheta', edgeBlur: 'Borda mole', circular: 'Olho de peixe circular',
    flash: 'Força do flash', flashSize: 'Abertura do facho', flashX: 'Centro X', flashY: 'Centro Y', exposure: 'Exposição',
    highlights: 'Realces estourados', shadows: 'Sombras esmagadas', contrast: 'Contraste', saturation: 'Saturação',
    temperature: 'Temperatura', tint: 'Tom (verde/magenta)', sensorWidth: 'Largura do sensor (px)', crop43: 'Sensor 4:3',
    noise: 'Ruído', chromaNoise: 'Ruído colorido', sharpen: 'Nitidez barata', quality: 'Qualidade',
    chroma: 'Cor reduzida (0 4:4:4 · 1 4:2:0 · 2 4:1:1)', interlace: 'Entrelaçado', bleed: 'Cor vazando',
    jitter: 'Tremor de linha', dropouts: 'Dropouts', fps: 'Quadros por segundo', autoExposure: 'Exposição automática',
    stampStyle: 'Estilo (0 digicam · 1 handycam · 2 webcam)', year: 'Ano', month: 'Mês', day: 'Dia',
  };
  const GROUP = {
    Lens: ['Lente', 'lensOn'], Flash: ['Flash direto', 'flashOn'], Tone: ['Tom e cor', 'toneOn'], Sensor: ['Sensor', 'sensorOn'],
    Compression: ['Compressão', 'compressOn'], Tape: ['Fita MiniDV', 'tapeOn'], Webcam: ['Webcam', 'webcamOn'],
    Stamp: ['Carimbo', 'stampOn'], Texture: ['Textura', 'textureOn'],
  };

  // What its section shows: the header's icon and description, the notice, the fine controls' hint, the plug-ins' steps.
  const FACTS = {
    icon: '<svg viewBox="0 0 24 24" aria-hidden="true"><path d="M4 8h3l2-3h6l2 3h3v11H4z"/><circle cx="12" cy="13" r="3.5"/></svg>',
    about: 'Camera Emulation Suite: olho de peixe de skate, digicam CCD, handycam MiniDV, webcam antiga e NightShot. ' +
      'Cada look combina lente, flash, sensor, compressão e fita, não é só uma LUT.',
    notice: 'O Estúdio renderiza um vídeo novo com o look de câmera; depois é só importar o arquivo onde quiser.',
    hint: 'Cada módulo tem liga/desliga: dá para somar o olho de peixe a uma webcam, o carimbo a uma handycam…',
    steps: [
      '<b>After Effects</b>: <em>Effect ▸ Halvenor ▸ Dovedu Zud</em> na camada. Escolha o <em>Look</em> e ajuste a <em>Intensity</em>.',
      '<b>DaVinci Resolve</b>: <em>OpenFX ▸ Halvenor ▸ Dovedu Zud</em> no clipe.',
      'Os módulos (<em>Lens, Flash, Tone, Sensor, Compression, Tape, Webcam, Stamp</em>) ligam e desligam à vontade: combine efeitos de looks diferentes.',
    ],
  };

  const screen = app.studio.create({ prefix: 'zc', product: 'zyrncamera', label: 'Dovedu Zud', startLook: 3, LABEL, GROUP, FACTS, range: false });
  app.studio.screens.zc = screen;
  screen.refresh();
})();
