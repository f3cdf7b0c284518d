// The game's rules: levels and titles, what each level unlocks, the game state every screen listens
// to, the analysis of a set, the trail's chapters and missions, and their grading.
// Free of the DOM and of WebGL: a set comes in as a set document and a meter reading.
import { evText } from './exposure.js';
import { absent, checkers } from './reading.js';

export const LEVEL_XP = Object.freeze([0, 150, 450, 900, 1500, 2250, 3150, 4200, 5400, 6750]);
export const LEVEL_TITLES = Object.freeze([
  'Estagiário de luz', 'Assistente', 'Assistente sênior', 'Iluminador', 'Gaffer', 'Gaffer sênior',
  'Diretor de luz', 'Diretor de fotografia', 'Mestre da luz', 'Lenda do set',
]);
export const MAX_LEVEL = LEVEL_XP.length;

export const FEATURE_LABELS = Object.freeze({
  animation: 'Câmera animada',
  import: 'Importar modelos',
  video: 'Gravar vídeo',
});

// Level needed per kind and id, in table order; whatever is not listed needs level 1.
const BASE_UNLOCKS = {
  modifier: {
    beauty55: 2, strip30140: 2, umbrellaSilver: 2, bounceSilver: 2, snoot: 3, fresnel: 3, octa120: 3, vflatWhite: 3,
    vflatBlack: 3, led: 4, ring: 4, tube: 4, para180: 5, softbox120180: 5, lantern: 5, tungsten: 5, window: 5,
    bounceGold: 5,
  },
  gel: { cto: 3, ctb: 3, amber: 4, red: 4, magenta: 4, blue: 4, teal: 4, green: 4 },
  backdrop: { blue: 2, terracotta: 2, purple: 4, none: 4 },
  env: {
    photo_studio_loft_hall: 3, hotel_room: 3, comfy_cafe: 4, urban_street_01: 4, venice_sunset: 5,
    cobblestone_street_night: 5, studio_country_hall: 3, empty_warehouse_01: 3, neon_photostudio: 4, je_gray_02: 4,
    spiaggia_di_mondello: 4, fireplace: 5, metro_noord: 5, shanghai_bund: 5, rooftop_night: 5,
  },
  kit: { cozinha: 3, quarto: 3, sala: 3, escritorio: 3 },
  character: { person_b: 2, person_d: 2, person_c: 3, person_f: 3, person_g: 4, doctor: 4, pair_a: 5 },
  prop: {
    mid_century_lounge_chair: 2, modern_arm_chair_01: 2, side_table_01: 3, potted_plant_04: 3, ceramic_vase_01: 3,
    Sofa_01: 4, wine_bottles_01: 4, Camera_01: 4, croissant: 4, camera_tripod: 2, metal_toolbox: 2,
    plastic_crate_02: 2, cinema_camera: 3, cinema_camera_tripod: 3, portable_generator: 3, power_box_01: 3,
    tool_cart: 3, ladder_sectioned_01: 3, boom_mic: 4, mic_stand_boom: 4, projector_screen: 4,
  },
  feature: { animation: 6, import: 6, video: 7 },
};
const unlockTable = Object.fromEntries(Object.entries(BASE_UNLOCKS).map(([kind, ids]) => [kind, { ...ids }]));

// Ready-made scheme → the mission that must have at least one star.
export const SCHEME_GATES = Object.freeze({
  rembrandt: 'rembrandt', split: 'split', contraluz: 'contraluz', 'tres-pontos': 'tres-pontos',
  'fundo-colorido': 'gel-fundo', neon: 'neon', janela: 'so-continua', 'low-key': 'low-key', 'high-key': 'high-key',
  clamshell: 'clamshell',
});

export const DIFFICULTIES = Object.freeze({
  iniciante: { label: 'Iniciante', xp: 50 },
  intermediario: { label: 'Intermediário', xp: 100 },
  avancado: { label: 'Avançado', xp: 150 },
  mestre: { label: 'Mestre', xp: 250 },
});

// ---- levels ----

export function levelOfXp(xp) {
  let level = 1;
  while (level < MAX_LEVEL && xp >= LEVEL_XP[level]) level += 1;
  return level;
}

export function levelTitle(level) {
  return LEVEL_TITLES[Math.min(MAX_LEVEL, Math.max(1, level)) - 1];
}

export function levelProgress(xp) {
  const level = levelOfXp(xp);
  if (level === MAX_LEVEL) return { level, into: xp - LEVEL_XP[MAX_LEVEL - 1], need: 0, pct: 1 };
  const into = xp - LEVEL_XP[level - 1];
  const need = LEVEL_XP[level] - LEVEL_XP[level - 1];
  return { level, into, need, pct: into / need };
}

// ---- the game state ----

const state = { missions: {}, points: 0, admin: false, xp: 0, level: 1 };
let saveProgress = null;
const listeners = new Set();

function recompute() {
  const missionXpSum = Object.values(state.missions).reduce((sum, r) => sum + (Number(r?.xp) || 0), 0);
  state.xp = missionXpSum + (Number(state.points) || 0);
  state.level = levelOfXp(state.xp);
}

function notify() {
  for (const listener of [...listeners]) listener(state);
}

export const gameState = {
  // The listener is called at once with the state, then after every change; answers the unsubscribe.
  subscribe(listener) {
    listeners.add(listener);
    listener(state);
    return () => listeners.delete(listener);
  },
  read: () => state,
};

// Far above what a record can earn (the hardest mission gives 250): a bigger figure is damage.
const MAX_RECORD_XP = 100000;
const progressCheck = checkers((where) => `o progresso das missões está danificado (${where})`);

// A player's mission records as stored or sent ({mission id: {stars, xp, ev}}), copied; anything
// else throws an Error in the user's words. Nothing at all is no progress yet.
export function readMissions(value) {
  const { fields, number, record, fault } = progressCheck;
  if (absent(value)) return {};
  record(value, 'missões');
  // Built from entries, so that an id such as "__proto__" stays an id.
  return Object.fromEntries(Object.entries(value).map(([id, r]) => {
    const where = `missões.${id}`;
    const got = fields(r, where, {
      stars: (v, w) => (Number.isInteger(v) && v >= 0 && v <= 3 ? v : fault(w)),
      xp: (v, w) => number(v, w, { min: 0, max: MAX_RECORD_XP }),
      ev: (v, w) => number(v, w),
    });
    if (!('stars' in got)) fault(`${where}.stars`);
    if (!('xp' in got)) fault(`${where}.xp`);
    return [id, { stars: got.stars, xp: got.xp, ev: got.ev ?? null }];
  }));
}

// Fields left out keep their value; `save(missionId, stars, xp, ev)` is the backend's saveProgress.
// Missions that cannot be read throw (readMissions) and change nothing.
export function setGameState({ missions, points, admin, save } = {}) {
  if (missions !== undefined) state.missions = readMissions(missions);
  if (points !== undefined) state.points = Number.isFinite(points) ? points : 0;
  if (admin !== undefined) state.admin = !!admin;
  if (save !== undefined) saveProgress = save;
  recompute();
  notify();
}

// ---- unlocks ----

export function unlockLevel(kind, id) {
  return unlockTable[kind]?.[id] ?? 1;
}

export function isUnlocked(kind, id) {
  return state.admin || state.level >= unlockLevel(kind, id);
}

export function schemeUnlocked(id) {
  const gate = SCHEME_GATES[id];
  return state.admin || !gate || (state.missions[gate]?.stars || 0) > 0;
}

export function unlocksAtLevel(level) {
  const found = [];
  for (const [kind, ids] of Object.entries(unlockTable))
    for (const [id, at] of Object.entries(ids)) if (at === level) found.push({ kind, id });
  return found;
}

// The remote catalogue's `unlock` object, by kind, merged into the table.
export function applyUnlockOverrides(unlock) {
  if (!unlock || typeof unlock !== 'object') return;
  for (const [kind, ids] of Object.entries(unlock)) {
    if (!ids || typeof ids !== 'object') continue;
    unlockTable[kind] ||= {};
    for (const [id, level] of Object.entries(ids)) if (Number.isFinite(Number(level))) unlockTable[kind][id] = Number(level);
  }
  recompute();
  notify();
}

// Restores the built-in table (the overrides of a remote catalogue are dropped).
export function resetUnlockOverrides() {
  for (const kind of Object.keys(unlockTable)) delete unlockTable[kind];
  for (const [kind, ids] of Object.entries(BASE_UNLOCKS)) unlockTable[kind] = { ...ids };
}

// `names` by kind: {modifier: {key: name}, gel, backdrop, env, character, prop}.
export function unlockLabel(kind, id, names = {}) {
  const name = names[kind]?.[id];
  if (kind === 'modifier') return name || id;
  if (kind === 'gel') return `Gelatina ${name || id}`;
  if (kind === 'feature') return FEATURE_LABELS[id] || id;
  if (!name) return id;
  if (kind === 'backdrop') return `Fundo ${name}`;
  if (kind === 'env') return `Ambiente ${name}`;
  if (kind === 'character') return `Modelo ${name}`;
  return name;
}

// ---- analysis of a set ----

const DEFAULT_EYE_HEIGHT = 1.62;
const deg = (rad) => (rad * 180) / Math.PI;

function eyeHeight(studio) {
  const eye = studio.eyeLocal;
  if (Array.isArray(eye)) return Number(eye[1]);
  if (eye && Number.isFinite(eye.y)) return eye.y;
  return DEFAULT_EYE_HEIGHT;
}

// World point → the subject's own frame (x sideways, y up, z towards the front).
function toSubject(point, set) {
  const [px, , pz] = set.subjectPos || [0, 0, 0];
  const rot = ((Number(set.subjectRot) || 0) * Math.PI) / 180;
  const x = point[0] - px;
  const z = point[2] - pz;
  const c = Math.cos(rot);
  const s = Math.sin(rot);
  return [x * c - z * s, point[1], x * s + z * c];
}

function log2Ratio(a, b) {
  return a > 0 && b > 0 ? Math.log2(a / b) : null;
}

// `studio` answers `toJson()` (a set document) and `meter()` (a meter reading); `catalog` maps
// modifier keys to their catalogue entries (`studio.catalog` when not given). `ev` is the exposure
// error in stops, or null without light.
export function analyzeSet(studio, ev, catalog = studio.catalog || {}) {
  const set = studio.toJson();
  const meter = studio.meter();
  const shares = new Map((meter?.per || []).map((p) => [p.id, p.H]));
  const eyeY = eyeHeight(studio);
  const lights = [];
  const tools = [];
  for (const f of set.fixtures || []) {
    const m = catalog[f.modifier] || {};
    if (m.tool) {
      tools.push(f.modifier);
      continue;
    }
    if (f.on === false) continue;
    const [x, y, z] = toSubject(f.pos || [1.2, 1.9, 1.2], set);
    const dy = y - eyeY;
    const target = f.target || [0, 1.62, 0];
    lights.push({
      id: f.id, mod: f.modifier, m, gel: f.gel || 'none', kelvin: f.kelvin, target,
      az: deg(Math.atan2(Math.abs(x), z)),
      el: deg(Math.atan2(dy, Math.hypot(x, z))),
      dist: Math.sqrt(x * x + dy * dy + z * z),
      H: shares.get(f.id) || 0,
      atBack: toSubject(target, set)[2] < -1.5,
    });
  }
  const ranked = lights.filter((l) => !l.atBack && l.az < 120).sort((a, b) => b.H - a.H);
  const key = ranked[0] || null;
  const fill = ranked[1] || null;
  const ambient = Number(meter?.ambient) || 0;
  return {
    ev: ev ?? null, lights, tools, key, fill, meter,
    ratio: key && fill && fill.H > 0 ? log2Ratio(key.H, fill.H) : null,
    ambientStops: key && ambient > 0 ? log2Ratio(key.H, ambient) : null,
    backdrop: set.backdrop, env: set.env || 'studio', cam: set.camera || {}, anim: set.anim || null,
  };
}

// ---- goals ----

const comma = (n, digits = 1) => Number(n).toFixed(digits).replace('.', ',');
const within = (e) => (a) => a.ev != null && Math.abs(a.ev) <= e;
const keyAzIn = (lo, hi) => (a) => !!a.key && a.key.az >= lo && a.key.az <= hi;
const behind = (a) => a.lights.filter((l) => l.az > 110);
const isBounce = (key) => String(key).startsWith('bounce');

function goal(text, test) {
  return { text, test };
}

function exposure(e) {
  return goal(`Exposição certa (±${comma(e)} EV)`, (a) => ({
    ok: within(e)(a),
    now: a.ev == null ? 'sem luz' : evText(a.ev),
  }));
}

function lights(lo, hi = lo) {
  const text = lo === hi ? `${lo} luz${lo > 1 ? 'es' : ''} ligada${lo > 1 ? 's' : ''}` : `De ${lo} a ${hi} luzes`;
  return goal(text, (a) => ({ ok: a.lights.length >= lo && a.lights.length <= hi, now: a.lights.length }));
}

function keyAngle(az1, az2, el1, el2) {
  return goal(`Principal a ${az1}–${az2}° do rosto e ${el1}–${el2}° de altura`, (a) => ({
    ok: !!a.key && a.key.az >= az1 && a.key.az <= az2 && a.key.el >= el1 && a.key.el <= el2,
    now: a.key ? `${Math.round(a.key.az)}° · ${Math.round(a.key.el)}°` : 'sem principal',
  }));
}

function backdrop(key, word) {
  return goal(`Fundo ${word}`, (a) => ({ ok: a.backdrop === key }));
}

function fillRatio(lo, hi) {
  return goal(`Preenchimento ${comma(lo)} a ${comma(hi)} stop abaixo da principal`, (a) => ({
    ok: a.ratio != null && a.ratio >= lo && a.ratio <= hi,
    now: a.ratio == null ? 'sem preenchimento' : `${comma(a.ratio)} stop`,
  }));
}

function ambientStops(text, lo, hi) {
  return goal(text, (a) => ({
    ok: a.ambientStops != null && a.ambientStops >= lo && a.ambientStops <= hi,
    now: a.ambientStops == null ? '—' : `${comma(a.ambientStops)} stop`,
  }));
}

export const CHAPTERS = Object.freeze([
  { id: 'c1', name: 'Fundamentos', description: 'Exposição, fotômetro e o caráter da luz.' },
  { id: 'c2', name: 'Padrões clássicos', description: 'Os desenhos de luz que todo retratista sabe de cor.' },
  { id: 'c3', name: 'Razão e preenchimento', description: 'Controlar o contraste entre luz e sombra.' },
  { id: 'c4', name: 'Cor', description: 'Temperatura, gelatinas e fundo colorido.' },
  { id: 'c5', name: 'Contínua e ambiente', description: 'LED, tungstênio e equilibrar flash com a luz do lugar.' },
  { id: 'c6', name: 'Mestre', description: 'Precisão, controle total e câmera em movimento.' },
]);

const EXACT_TEXT = 'Exposição em ±0,1 EV';

export const Missions = Object.freeze([
  {
    id: 'primeira-luz', chapter: 'c1', difficulty: 'iniciante', title: 'Primeira luz',
    brief: 'Coloque uma luz no modelo e acerte a exposição. Use o fotômetro: ele diz se a foto vai sair clara ou escura.',
    setup: { backdrop: 'gray' },
    goals: [lights(1), exposure(0.7)],
    star2: within(0.3), star3: within(0.12), star3text: EXACT_TEXT,
  },
  {
    id: 'abertura', chapter: 'c1', difficulty: 'iniciante', title: 'Fotômetro na mão',
    brief: 'A câmera está em f/11. Ajuste a potência da luz (não a câmera) até a exposição ficar certa.',
    setup: { backdrop: 'gray', camera: { fNumber: 11, iso: 100, shutter: 1 / 125 } },
    goals: [goal('Câmera em f/11, ISO 100', (a) => ({ ok: a.cam.fNumber === 11 && a.cam.iso === 100 })), lights(1, 2), exposure(0.5)],
    star2: within(0.25), star3: within(0.1), star3text: EXACT_TEXT,
  },
  {
    id: 'suave', chapter: 'c1', difficulty: 'iniciante', title: 'Luz suave',
    brief: 'Luz grande e perto deixa a pele macia. Use um modificador suave a menos de 1,5 m do rosto.',
    setup: { backdrop: 'gray' },
    goals: [
      goal('Principal suave (softbox, octa, sombrinha difusora…)', (a) => ({
        ok: a.key?.m?.group === 'Suaves', now: a.key ? a.key.m?.name || a.key.mod : '—',
      })),
      goal('Principal a menos de 1,5 m', (a) => ({
        ok: !!a.key && a.key.dist < 1.5, now: a.key ? `${comma(a.key.dist, 2)} m` : '—',
      })),
      exposure(0.5),
    ],
    star2: within(0.3), star3: (a) => within(0.15)(a) && a.key.dist < 1.1,
    star3text: '±0,15 EV com a luz a menos de 1,1 m',
  },
  {
    id: 'fundo-preto', chapter: 'c1', difficulty: 'iniciante', title: 'Fundo preto',
    brief: 'Só o modelo iluminado, fundo bem escuro. Uma luz, de frente ou de lado.',
    setup: { backdrop: 'black' },
    goals: [backdrop('black', 'preto'), lights(1), exposure(0.5)],
    star2: within(0.3), star3: within(0.12), star3text: EXACT_TEXT,
  },
  {
    id: 'rembrandt', chapter: 'c2', difficulty: 'intermediario', title: 'Rembrandt',
    brief: 'Principal alta, a ~45° do rosto: um triângulo de luz aparece na bochecha do lado da sombra.',
    setup: { backdrop: 'gray' },
    goals: [keyAngle(30, 60, 25, 50), lights(1), exposure(0.5)],
    star2: within(0.3), star3: (a) => within(0.15)(a) && keyAzIn(38, 52)(a),
    star3text: 'Ângulo entre 38° e 52° e ±0,15 EV',
  },
  {
    id: 'borboleta', chapter: 'c2', difficulty: 'intermediario', title: 'Borboleta',
    brief: 'Principal na frente e acima do rosto: a sombra do nariz cai reta, logo abaixo dele.',
    setup: { backdrop: 'gray' },
    goals: [keyAngle(0, 15, 30, 55), exposure(0.5)],
    star2: within(0.3), star3: (a) => within(0.15)(a) && a.tools.some(isBounce),
    star3text: 'Com rebatedor embaixo e ±0,15 EV',
  },
  {
    id: 'split', chapter: 'c2', difficulty: 'intermediario', title: 'Split',
    brief: 'Metade do rosto na luz, metade no escuro: a principal bem de lado, na altura dos olhos.',
    setup: { backdrop: 'black' },
    goals: [keyAngle(75, 105, -10, 20), lights(1), backdrop('black', 'preto')],
    star2: keyAzIn(82, 98), star3: (a) => keyAzIn(86, 94)(a) && Math.abs(a.key.el) <= 8,
    star3text: 'Entre 86° e 94°, na altura dos olhos',
  },
  {
    id: 'contraluz', chapter: 'c2', difficulty: 'intermediario', title: 'Contraluz',
    brief: 'Recorte o modelo do fundo preto com duas luzes de contorno atrás, uma de cada lado.',
    setup: { backdrop: 'black' },
    goals: [
      goal('Duas luzes atrás do modelo (mais de 110°)', (a) => ({ ok: behind(a).length >= 2, now: behind(a).length })),
      backdrop('black', 'preto'),
    ],
    star2: (a) => behind(a).filter((l) => l.m?.group === 'Suaves').length >= 2,
    star3: (a) => behind(a).filter((l) => l.mod === 'strip30140').length >= 2,
    star3text: 'As duas de contorno em stripbox',
  },
  {
    id: 'razao-2', chapter: 'c3', difficulty: 'intermediario', title: 'Razão 2:1',
    brief: 'Principal e preenchimento: o preenchimento 1 stop mais fraco. Sombra suave, mas presente.',
    setup: { backdrop: 'gray' },
    goals: [lights(2), fillRatio(0.7, 1.3), exposure(0.5)],
    star2: (a) => a.ratio != null && a.ratio >= 0.85 && a.ratio <= 1.15,
    star3: (a) => a.ratio != null && a.ratio >= 0.9 && a.ratio <= 1.1 && within(0.15)(a),
    star3text: 'Razão entre 0,9 e 1,1 stop e ±0,15 EV',
  },
  {
    id: 'razao-4', chapter: 'c3', difficulty: 'intermediario', title: 'Razão 4:1',
    brief: 'Mais contraste: preenchimento 2 stops abaixo da principal.',
    setup: { backdrop: 'gray' },
    goals: [lights(2), fillRatio(1.7, 2.3), exposure(0.5)],
    star2: (a) => a.ratio != null && a.ratio >= 1.85 && a.ratio <= 2.15,
    star3: (a) => a.ratio != null && a.ratio >= 1.9 && a.ratio <= 2.1 && within(0.15)(a),
    star3text: 'Razão entre 1,9 e 2,1 stops e ±0,15 EV',
  },
  {
    id: 'rebatedor', chapter: 'c3', difficulty: 'intermediario', title: 'Preencher sem luz',
    brief: 'Uma luz só e um rebatedor do outro lado para clarear a sombra.',
    setup: { backdrop: 'gray' },
    goals: [
      lights(1),
      goal('Um rebatedor no set', (a) => ({ ok: a.tools.some((t) => isBounce(t) || t === 'vflatWhite') })),
      exposure(0.5),
    ],
    star2: within(0.3), star3: within(0.12), star3text: EXACT_TEXT,
  },
  {
    id: 'tres-pontos', chapter: 'c3', difficulty: 'intermediario', title: 'Três pontos',
    brief: 'Principal, preenchimento 1 a 2 stops abaixo e uma luz atrás, no cabelo.',
    setup: { backdrop: 'gray' },
    goals: [
      lights(3, 4), fillRatio(1, 2),
      goal('Uma luz atrás (contorno ou cabelo)', (a) => ({ ok: behind(a).length > 0 })),
      exposure(0.5),
    ],
    star2: within(0.3), star3: within(0.12), star3text: EXACT_TEXT,
  },
  {
    id: 'gel-fundo', chapter: 'c4', difficulty: 'avancado', title: 'Fundo com gelatina',
    brief: 'Rosto com luz neutra e uma luz com gelatina só no fundo cinza.',
    setup: { backdrop: 'gray' },
    goals: [
      backdrop('gray', 'cinza'),
      goal('Uma luz com gelatina mirando o fundo', (a) => ({ ok: a.lights.some((l) => l.gel !== 'none' && l.atBack) })),
      goal('Principal sem gelatina', (a) => ({ ok: !!a.key && a.key.gel === 'none' })),
      exposure(0.5),
    ],
    star2: within(0.3), star3: within(0.12), star3text: EXACT_TEXT,
  },
  {
    id: 'quente-frio', chapter: 'c4', difficulty: 'avancado', title: 'Quente e frio',
    brief: 'Um lado do rosto quente, o outro frio: CTO numa luz e CTB na outra (ou 3200 K e 7000 K).',
    setup: { backdrop: 'black' },
    goals: [
      goal('Uma luz quente (CTO/âmbar ou até 3600 K)', (a) => ({
        ok: a.lights.some((l) => l.gel === 'cto' || l.gel === 'amber' || l.kelvin <= 3600),
      })),
      goal('Uma luz fria (CTB ou 6500 K ou mais)', (a) => ({ ok: a.lights.some((l) => l.gel === 'ctb' || l.kelvin >= 6500) })),
      exposure(0.6),
    ],
    star2: within(0.3), star3: within(0.15), star3text: 'Exposição em ±0,15 EV',
  },
  {
    id: 'neon', chapter: 'c4', difficulty: 'avancado', title: 'Neon',
    brief: 'Duas luzes com gelatinas de cores diferentes, uma de cada lado, no fundo preto.',
    setup: { backdrop: 'black' },
    goals: [
      backdrop('black', 'preto'),
      goal('Duas cores de gelatina diferentes', (a) => ({
        ok: new Set(a.lights.map((l) => l.gel).filter((g) => g !== 'none')).size >= 2,
      })),
      exposure(0.8),
    ],
    star2: (a) => a.lights.filter((l) => l.mod === 'tube').length >= 2,
    star3: (a) => a.lights.filter((l) => l.mod === 'tube').length >= 2 && within(0.2)(a),
    star3text: 'Com dois tubos LED e ±0,2 EV',
  },
  {
    id: 'so-continua', chapter: 'c5', difficulty: 'avancado', title: 'Só luz contínua',
    brief: 'Sem flash: só LED, tungstênio ou janela. Acerte ISO, abertura e obturador.',
    setup: { backdrop: 'gray' },
    goals: [
      goal('Todas as luzes contínuas', (a) => ({ ok: a.lights.length > 0 && a.lights.every((l) => !!l.m?.continuous) })),
      exposure(0.5),
    ],
    star2: within(0.3), star3: (a) => within(0.15)(a) && a.cam.iso <= 800,
    star3text: '±0,15 EV com ISO até 800',
  },
  {
    id: 'cafe-flash', chapter: 'c5', difficulty: 'avancado', title: 'Café com flash',
    brief: 'No café, o flash é a principal, mas a luz do lugar tem que aparecer no fundo: 1 a 2,5 stops abaixo.',
    setup: { backdrop: 'none', env: 'comfy_cafe', camera: { fNumber: 4, iso: 400, shutter: 1 / 60 } },
    goals: [
      goal('Ambiente: café', (a) => ({ ok: a.env === 'comfy_cafe' })),
      goal('Principal de flash', (a) => ({ ok: !!a.key && !a.key.m?.continuous })),
      ambientStops('Luz do lugar 1 a 2,5 stops abaixo do flash', 1, 2.5),
      exposure(0.5),
    ],
    star2: within(0.3),
    star3: (a) => within(0.15)(a) && a.ambientStops != null && a.ambientStops >= 1.3 && a.ambientStops <= 2,
    star3text: 'Ambiente 1,3 a 2 stops abaixo e ±0,15 EV',
  },
  {
    id: 'por-do-sol', chapter: 'c5', difficulty: 'avancado', title: 'Pôr do sol',
    brief: 'Retrato no pôr do sol: o flash ilumina o rosto e o céu continua bonito, até 1,5 stop abaixo.',
    setup: { backdrop: 'none', env: 'venice_sunset', camera: { fNumber: 2.8, iso: 200, shutter: 1 / 125 } },
    goals: [
      goal('Ambiente: pôr do sol', (a) => ({ ok: a.env === 'venice_sunset' })),
      ambientStops('Céu até 1,5 stop abaixo do flash', 0, 1.5),
      exposure(0.5),
    ],
    star2: within(0.3), star3: within(0.15), star3text: 'Exposição em ±0,15 EV',
  },
  {
    id: 'low-key', chapter: 'c6', difficulty: 'mestre', title: 'Low key',
    brief: 'Quase tudo escuro: uma luz dura e fechada (snoot ou fresnel), fundo preto, exposição exata.',
    setup: { backdrop: 'black' },
    goals: [
      backdrop('black', 'preto'), lights(1),
      goal('Snoot ou fresnel', (a) => ({ ok: !!a.key && ['snoot', 'fresnel', 'tungsten'].includes(a.key.mod) })),
      exposure(0.3),
    ],
    star2: within(0.15), star3: within(0.07), star3text: 'Exposição em ±0,07 EV',
  },
  {
    id: 'high-key', chapter: 'c6', difficulty: 'mestre', title: 'High key',
    brief: 'Fundo branco estourado por luzes só nele e rosto bem exposto, sem sombra pesada.',
    setup: { backdrop: 'white' },
    goals: [
      backdrop('white', 'branco'),
      goal('Pelo menos uma luz só no fundo', (a) => ({ ok: a.lights.some((l) => l.atBack) })),
      exposure(0.3),
    ],
    star2: (a) => a.lights.filter((l) => l.atBack).length >= 2,
    star3: (a) => a.lights.filter((l) => l.atBack).length >= 2 && within(0.12)(a),
    star3text: 'Duas luzes no fundo e ±0,12 EV',
  },
  {
    id: 'clamshell', chapter: 'c6', difficulty: 'mestre', title: 'Clamshell',
    brief: 'Uma luz suave acima e outra abaixo do rosto, a de baixo 1 a 2 stops mais fraca.',
    setup: { backdrop: 'white' },
    goals: [
      goal('Uma luz acima dos olhos e outra abaixo', (a) => ({
        ok: a.lights.some((l) => l.el > 15 && l.az < 30) && a.lights.some((l) => l.el < -10 && l.az < 30),
      })),
      fillRatio(1, 2), exposure(0.3),
    ],
    star2: within(0.15), star3: within(0.08), star3text: 'Exposição em ±0,08 EV',
  },
  {
    id: 'travelling', chapter: 'c6', difficulty: 'mestre', title: 'Câmera em movimento',
    brief: 'Use a câmera animada: pelo menos 3 pontos e 4 segundos de movimento, com a luz certa no começo.',
    setup: { backdrop: 'gray' }, needs: 'animation',
    goals: [
      goal('3 pontos ou mais na linha do tempo', (a) => {
        const n = a.anim?.keys?.length || 0;
        return { ok: n >= 3, now: n };
      }),
      goal('4 segundos ou mais', (a) => ({ ok: (Number(a.anim?.duration) || 0) >= 4 })),
      exposure(0.5),
    ],
    star2: (a) => (a.anim?.keys?.length || 0) >= 4,
    star3: (a) => (a.anim?.keys?.length || 0) >= 4 && a.anim.ease === 'continuo',
    star3text: '4 pontos ou mais em movimento contínuo',
  },
]);

export function missionById(id) {
  return Missions.find((m) => m.id === id) || null;
}

// The mission after `m` in trail order, or null.
export function nextMission(m) {
  const i = Missions.indexOf(m);
  return i >= 0 ? Missions[i + 1] || null : null;
}

// ---- grading and results ----

function holds(test, analysis) {
  try {
    return !!test(analysis);
  } catch {
    return false;
  }
}

export function gradeMission(mission, analysis) {
  const goals = mission.goals.map((g) => {
    let result;
    try {
      result = g.test(analysis) || {};
    } catch {
      result = { ok: false };
    }
    const line = { text: g.text, ok: !!result.ok };
    if (result.now !== undefined) line.now = result.now;
    return line;
  });
  const pass = goals.every((g) => g.ok);
  let stars = pass ? 1 : 0;
  if (stars === 1 && holds(mission.star2, analysis)) stars = 2;
  if (stars === 2 && holds(mission.star3, analysis)) stars = 3;
  return { goals, pass, stars };
}

export function missionXp(mission, stars) {
  return Math.round(((DIFFICULTIES[mission.difficulty]?.xp || 0) * stars) / 3);
}

export function missionOpen(mission) {
  if (state.admin) return true;
  const i = Missions.indexOf(mission);
  if (i === 0) return true;
  if (mission.needs && !isUnlocked('feature', mission.needs)) return false;
  return i > 0 && (state.missions[Missions[i - 1].id]?.stars || 0) > 0;
}

export function recordMissionResult(mission, stars, ev) {
  const best = state.missions[mission.id]?.stars || 0;
  const levelBefore = state.level;
  if (stars <= best) return { gained: 0, levelBefore, levelAfter: levelBefore, best };
  const xpBefore = state.xp;
  const xp = missionXp(mission, stars);
  state.missions = { ...state.missions, [mission.id]: { stars, xp, ev } };
  recompute();
  notify();
  if (saveProgress) Promise.resolve().then(() => saveProgress(mission.id, stars, xp, ev)).catch(() => {});
  return { gained: state.xp - xpBefore, levelBefore, levelAfter: state.level, best: stars };
}
