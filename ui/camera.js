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

  const screen = app.studio.create({ prefix: 'zc', product: 'zyrncamera', label: 'Dovedu Zud', startLook: 3, LABEL, GROUP, range: false });
  app.studio.screens.zc = screen;
  screen.refresh();
})();
