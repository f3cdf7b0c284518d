'use strict';
// Specifications of the five studio tools as their executables print them (`specs`), small but
// complete enough for every control kind; shared by the page tests and the end-to-end runs.

function look(product, name, profile, over = {}) {
  return { format: `hvk-${product}-preset`, version: 1, look: name, intensity: 1, mix: 1, seed: 7, ...over };
}

function looksOf(product, names, extra = () => ({})) {
  return names.map(([name, profile, description], i) => ({
    name, profile, description, defaults: { ...look(product, name, profile), ...extra(i) },
  }));
}

const lookParams = [
  { id: 'intensity', label: 'Intensity', hint: 'quanto do efeito', group: 'Look', type: 'float', min: 0, max: 1, dmin: 0, dmax: 1 },
  { id: 'mix', label: 'Mix', hint: 'mistura', group: 'Look', type: 'float', min: 0, max: 1, dmin: 0, dmax: 1 },
  { id: 'seed', label: 'Seed', hint: 'semente', group: 'Look', type: 'int', min: 0, max: 9999, dmin: 0, dmax: 999 },
];
const rangeParams = [
  { id: 'rangeOn', label: 'Range', hint: '', group: 'Range', type: 'bool' },
  { id: 'rangeStart', label: 'Start', hint: '', group: 'Range', type: 'int', min: 0, max: 100000, dmin: 0, dmax: 1000 },
  { id: 'rangeEnd', label: 'End', hint: '', group: 'Range', type: 'int', min: 0, max: 100000, dmin: 0, dmax: 1000 },
  { id: 'fadeIn', label: 'Fade In', hint: '', group: 'Range', type: 'int', min: 0, max: 1000, dmin: 0, dmax: 100 },
  { id: 'fadeOut', label: 'Fade Out', hint: '', group: 'Range', type: 'int', min: 0, max: 1000, dmin: 0, dmax: 100 },
];
const rangeDefaults = { rangeOn: false, rangeStart: 0, rangeEnd: 0, fadeIn: 0, fadeOut: 0 };

const camera = {
  looks: looksOf('zyrncamera', [
    ['Skate', 'Fisheye', 'Olho de peixe de skate'], ['Skate Noite', 'Fisheye', 'Skate com flash'],
    ['Digicam', 'Digicam', 'CCD de 2005'], ['Handycam 2003', 'Handycam', 'MiniDV com carimbo'],
    ['Handycam Noite', 'Handycam', 'NightShot'], ['Webcam', 'Webcam', 'Webcam de 640 px'],
  ], (i) => ({ lensOn: i < 2, fisheye: i < 2 ? 0.8 : 0, zoom: 1 + i, textureOn: i % 2 === 0, grain: 0.25 })),
  groups: ['Look', 'Lens', 'Texture'],
  params: [
    ...lookParams,
    { id: 'lensOn', label: 'Lens', hint: '', group: 'Lens', type: 'bool' },
    { id: 'fisheye', label: 'Fisheye', hint: 'curvatura da lente', group: 'Lens', type: 'float', min: 0, max: 2, dmin: 0, dmax: 1 },
    { id: 'zoom', label: 'Zoom', hint: '', group: 'Lens', type: 'int', min: 1, max: 20, dmin: 1, dmax: 10 },
    { id: 'textureOn', label: 'Texture', hint: '', group: 'Texture', type: 'bool' },
    { id: 'grain', label: 'Grain Amount', hint: '', group: 'Texture', type: 'float', min: 0, max: 1, dmin: 0, dmax: 1 },
  ],
};

const shift = {
  looks: looksOf('zyrnshift', [['Vazando', 'Obturador', 'Luzes escorrendo'], ['Fantasma', 'Fantasma', 'Quadro seguinte'], ['Leve', 'Obturador', 'Só um pouco']],
    (i) => ({ shutterOn: true, leak: 0.2 + 0.2 * i, streak: 10 + i, ...rangeDefaults })),
  groups: ['Look', 'Shutter', 'Range'],
  params: [
    ...lookParams,
    { id: 'shutterOn', label: 'Shutter', hint: '', group: 'Shutter', type: 'bool' },
    { id: 'leak', label: 'Leak', hint: 'vazamento', group: 'Shutter', type: 'float', min: 0, max: 2, dmin: 0, dmax: 1 },
    { id: 'streak', label: 'Streak', hint: '', group: 'Shutter', type: 'int', min: 0, max: 200, dmin: 0, dmax: 100 },
    ...rangeParams,
  ],
};

const blob = {
  looks: looksOf('zyrnblob', [['Luzes', 'Track', 'Segue as luzes'], ['Térmico', 'Fill', 'Preenchimento térmico']],
    () => ({ trackSource: 0, keyColor: '', boxOn: true, boxColor: '#FF4FA8', boxWidth: 2, ...rangeDefaults })),
  groups: ['Look', 'Detection', 'Bounding Box', 'Range'],
  params: [
    ...lookParams,
    { id: 'trackSource', label: 'Track Source', hint: '', group: 'Detection', type: 'choice', choices: ['Luzes', 'Movimento', 'Contornos', 'Sombras'] },
    { id: 'keyColor', label: 'Key Color', hint: '', group: 'Detection', type: 'color' },
    { id: 'boxOn', label: 'Boxes', hint: '', group: 'Bounding Box', type: 'bool' },
    { id: 'boxColor', label: 'Box Color', hint: '', group: 'Bounding Box', type: 'color' },
    { id: 'boxWidth', label: 'Line Width', hint: '', group: 'Bounding Box', type: 'int', min: 1, max: 20, dmin: 1, dmax: 8 },
    ...rangeParams,
  ],
};

const crt = {
  looks: looksOf('rastrel', [['Antena', 'NTSC', 'Chuvisco'], ['RGB', 'PAL', 'Limpo']], () => ({ signal: 1, scan: 0.5, ...rangeDefaults })),
  groups: ['Look', 'Signal', 'Scanlines', 'Range'],
  params: [
    ...lookParams,
    { id: 'signal', label: 'Signal', hint: '', group: 'Signal', type: 'choice', choices: ['Antena', 'Composto', 'S-Video', 'RGB'] },
    { id: 'scan', label: 'Scanline Strength', hint: '', group: 'Scanlines', type: 'float', min: 0, max: 1, dmin: 0, dmax: 1 },
    ...rangeParams,
  ],
};

function factory(index, name, description, over = {}) {
  return {
    index, name, description,
    defaults: { format: 'hvk-datamosh-preset', version: 1, preset: name, intensity: 1, amount: 0.6, refresh: 0, syncXY: false, cutPoint: 0.2, moshEnd: 0.8, ...over },
  };
}

const datamosh = {
  presets: [factory(0, 'Clássico', 'Os pixels escorrem com o movimento.'), factory(1, 'Derretendo', 'Tudo derrete.', { amount: 0.9 })],
  groups: ['Transition', 'Motion', 'Timing'],
  params: [
    { id: 'cutPoint', label: 'Cut Point', hint: '', group: 'Transition', type: 'float', min: 0, max: 1, dmin: 0, dmax: 1, scope: 2 },
    { id: 'moshEnd', label: 'Mosh End', hint: '', group: 'Transition', type: 'float', min: 0, max: 1, dmin: 0, dmax: 1, scope: 2 },
    { id: 'intensity', label: 'Intensity', hint: '', group: 'Motion', type: 'float', min: 0, max: 1, dmin: 0, dmax: 1, scope: 3 },
    { id: 'amount', label: 'Amount', hint: 'quanto', group: 'Motion', type: 'float', min: 0, max: 1, dmin: 0, dmax: 1, scope: 3 },
    { id: 'syncXY', label: 'Sync', hint: '', group: 'Motion', type: 'bool', scope: 3 },
    { id: 'startFrame', label: 'Start Frame', hint: '', group: 'Timing', type: 'int', min: 0, max: 1000000, dmin: 0, dmax: 600, scope: 1 },
    { id: 'endFrame', label: 'End Frame', hint: '', group: 'Timing', type: 'int', min: 0, max: 1000000, dmin: 0, dmax: 600, scope: 1 },
    { id: 'refresh', label: 'Refresh', hint: '', group: 'Timing', type: 'int', min: 0, max: 600, dmin: 0, dmax: 120, scope: 1 },
  ],
};

module.exports = { specs: { zc: camera, zs: shift, zb: blob, cr: crt, dm: datamosh } };
