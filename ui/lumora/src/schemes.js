// The ready-made lighting schemes: ten portrait set-ups and eight cinema looks, each applied as a
// set document that keeps the subject's pose, the props, the character, the animation and the
// camera's place. Free of the DOM and of WebGL.
import { Missions, schemeUnlocked, SCHEME_GATES } from './missions.js';

const FACE = [0, 1.62, 0];
const HAIR = [0, 1.76, -0.05];
const BACKGROUND = [0, 1.45, -2.5];

// Camera values every scheme starts from, before its own.
export const SCHEME_CAMERA = Object.freeze({ fNumber: 8, iso: 100, shutter: 1 / 125, wb: 5500, tint: 0 });

function row(id, modifier, power, pos, target = FACE, options = {}) {
  return { id, modifier, power, pos, target, on: true, gel: 'none', ...options };
}

export const LightingSchemes = Object.freeze([
  {
    id: 'tres-pontos', name: 'Três pontos', cinema: false, backdrop: 'gray',
    hint: 'Principal a 45°, preenchimento do outro lado mais fraco e luz de cabelo atrás. A base de tudo.',
    fixtures: [
      row('principal', 'softbox6090', 95, [-1.2, 2, 1.4]),
      row('preenchimento', 'umbrellaWhite', 70, [1.6, 1.7, 1.6]),
      row('cabelo', 'strip30140', 110, [0.6, 2.4, -1.2], HAIR),
    ],
  },
  {
    id: 'rembrandt', name: 'Rembrandt', cinema: false, backdrop: 'gray',
    hint: 'Uma luz alta a 45°: repare no triângulo de luz na bochecha do lado da sombra.',
    fixtures: [row('principal', 'softbox6090', 130, [-1.25, 2.25, 1.2])],
  },
  {
    id: 'split', name: 'Split', cinema: false, backdrop: 'black',
    hint: 'Luz a 90° na altura dos olhos: metade do rosto na luz, metade no escuro.',
    fixtures: [row('principal', 'softbox6090', 110, [-1.55, 1.65, 0.3])],
  },
  {
    id: 'clamshell', name: 'Clamshell', cinema: false, backdrop: 'white',
    hint: 'Octa por cima e softbox por baixo, 1 a 2 stops mais fraca: pele lisa, olho brilhando.',
    fixtures: [row('cima', 'octa120', 37, [0, 2.6, 0.8]), row('baixo', 'softbox6090', 14, [0, 0.95, 1])],
  },
  {
    id: 'contraluz', name: 'Contraluz de contorno', cinema: false, backdrop: 'black',
    hint: 'Duas stripbox atrás, de cada lado: o contorno recorta o modelo do fundo preto.',
    fixtures: [
      row('contorno-esq', 'strip30140', 220, [-1.1, 1.7, -1]),
      row('contorno-dir', 'strip30140', 220, [1.1, 1.7, -1]),
      row('frente', 'beauty55', 20, [0.4, 1.7, 2.4]),
    ],
  },
  {
    id: 'high-key', name: 'High key', cinema: false, backdrop: 'white',
    hint: 'Duas sombrinhas só no fundo, mais fortes que o rosto: o branco estoura limpo e a sombra some.',
    fixtures: [
      row('principal', 'octa120', 87, [1, 2.1, 1.5]),
      row('fundo-esq', 'umbrellaWhite', 300, [-1.6, 1.5, -1.9], BACKGROUND),
      row('fundo-dir', 'umbrellaWhite', 300, [1.6, 1.5, -1.9], BACKGROUND),
    ],
  },
  {
    id: 'low-key', name: 'Low key', cinema: false, backdrop: 'black',
    hint: 'Snoot alto e V-flat preto do outro lado: só o essencial do rosto aparece.',
    fixtures: [row('principal', 'snoot', 35, [-0.9, 2.3, 0.9]), row('negativo', 'vflatBlack', 0, [1.2, 1, 0.5])],
  },
  {
    id: 'fundo-colorido', name: 'Fundo colorido', cinema: false, backdrop: 'gray',
    hint: 'Rosto com luz neutra e um refletor com gelatina magenta só no fundo cinza.',
    fixtures: [
      row('principal', 'beauty55', 43, [-0.9, 2.1, 1.4]),
      row('fundo', 'reflector', 500, [0, 1, -1.4], BACKGROUND, { gel: 'magenta' }),
    ],
  },
  {
    id: 'janela', name: 'Luz de janela', cinema: false, backdrop: 'gray', camera: { fNumber: 4, iso: 400, shutter: 1 / 125 },
    hint: 'Janela grande de lado e rebatedor branco do outro: o retrato natural de fim de tarde em casa.',
    fixtures: [row('janela', 'window', 320, [-2, 1.7, 0.7]), row('rebatedor', 'bounceWhite', 0, [1, 1.3, 0.6])],
  },
  {
    id: 'neon', name: 'Neon', cinema: false, backdrop: 'black', camera: { fNumber: 2.8, iso: 800, shutter: 1 / 125 },
    hint: 'Dois tubos com gelatina, magenta de um lado e verde-água do outro: o rosto ganha duas cores.',
    fixtures: [
      row('tubo-esq', 'tube', 56, [-0.8, 1.7, 0.2], FACE, { gel: 'magenta' }),
      row('tubo-dir', 'tube', 56, [0.8, 1.7, 0.2], FACE, { gel: 'teal' }),
    ],
  },
  {
    id: 'noir', name: 'Noir', cinema: true, backdrop: 'black', camera: { fNumber: 2.8, iso: 800, shutter: 1 / 50, wb: 3200 },
    hint: 'Fresnel de tungstênio alto e de lado, facho fechado, e um contra de cabelo: muita sombra, como nos filmes policiais dos anos 40.',
    fixtures: [
      row('principal', 'tungsten', 165, [-1.6, 2.5, 0.7], FACE, { zoom: 14 }),
      row('contra', 'tungsten', 300, [1.3, 2.3, -1.3], HAIR, { zoom: 18 }),
    ],
  },
  {
    id: 'teal-orange', name: 'Teal & orange', cinema: true, backdrop: 'gray', camera: { fNumber: 2.8, iso: 200, shutter: 1 / 50, wb: 5500 },
    hint: 'Principal de tungstênio (laranja com a câmera em luz do dia), contorno e fundo verde-água: o contraste de cor dos blockbusters.',
    fixtures: [
      row('principal', 'tungsten', 235, [-1.2, 1.95, 1.3], FACE, { zoom: 30 }),
      row('contorno', 'tube', 160, [0.95, 1.7, -0.75], FACE, { gel: 'teal' }),
      row('fundo', 'led', 200, [0, 1, -1.6], BACKGROUND, { gel: 'teal' }),
    ],
  },
  {
    id: 'luar', name: 'Luz da lua', cinema: true, backdrop: 'black', camera: { fNumber: 2, iso: 1600, shutter: 1 / 50, wb: 3200 },
    hint: 'Tungstênio com CTB alto, por trás e de lado, e a câmera em 3200 K: a luz fica azul de noite; um LED fraco segura o rosto.',
    fixtures: [
      row('lua', 'tungsten', 1000, [-1.4, 2.8, -1.2], FACE, { gel: 'ctb', zoom: 40 }),
      row('preenchimento', 'led', 5, [1, 1.6, 1.4], FACE, { gel: 'ctb' }),
    ],
  },
  {
    id: 'vela', name: 'Luz de vela', cinema: true, backdrop: 'black', camera: { fNumber: 1.8, iso: 400, shutter: 1 / 50, wb: 3200 },
    hint: 'Lanterna baixa, quente (âmbar) e perto: a luz vem de baixo e some rápido, como uma vela na mesa.',
    fixtures: [row('vela', 'lantern', 12, [-0.45, 1.15, 0.6], FACE, { gel: 'amber', kelvin: 2700 })],
  },
  {
    id: 'interrogatorio', name: 'Interrogatório', cinema: true, backdrop: 'black', camera: { fNumber: 2.8, iso: 400, shutter: 1 / 50, wb: 4300 },
    hint: 'Uma luz só, de cima, quase em cima da cabeça: olhos no escuro, testa e nariz brilhando. Tensão pura.',
    fixtures: [row('teto', 'tungsten', 215, [0, 2.75, 0.3], FACE, { zoom: 24 })],
  },
  {
    id: 'entrevista', name: 'Entrevista (documentário)', cinema: true, backdrop: 'gray', camera: { fNumber: 2.8, iso: 200, shutter: 1 / 50, wb: 5000 },
    hint: 'LED com grid de lado, contra frio atrás do ombro e uma lanterna quente no fundo como luz prática do cenário.',
    fixtures: [
      row('principal', 'led', 30, [-1.05, 1.8, 1], FACE, { grid: 'g40' }),
      row('contra', 'tube', 120, [0.9, 1.75, -0.8], FACE, { kelvin: 6500 }),
      row('pratica', 'lantern', 160, [-1, 1.3, -1.7], BACKGROUND, { kelvin: 2700 }),
    ],
  },
  {
    id: 'neon-rua', name: 'Rua neon à noite', cinema: true, backdrop: 'none', env: 'shanghai_bund',
    camera: { fNumber: 1.8, iso: 400, shutter: 1 / 50, wb: 4500 },
    hint: 'Cidade à noite no fundo e dois tubos (magenta e azul) como letreiros: o rosto pega a cor da rua.',
    fixtures: [
      row('letreiro-1', 'tube', 10, [-0.75, 1.75, 0.45], FACE, { gel: 'magenta' }),
      row('letreiro-2', 'tube', 10, [0.8, 1.6, -0.2], FACE, { gel: 'blue' }),
    ],
  },
  {
    id: 'hora-dourada', name: 'Hora dourada', cinema: true, backdrop: 'none', env: 'venice_sunset',
    camera: { fNumber: 2.8, iso: 200, shutter: 1 / 100, wb: 5500 },
    hint: 'Sol baixo por trás (tungstênio, quente) recortando o cabelo e rebatedor dourado na frente devolvendo luz no rosto.',
    fixtures: [
      row('sol', 'tungsten', 1000, [1.5, 2, -1.6], FACE, { zoom: 45 }),
      row('rebatedor', 'bounceGold', 0, [-0.6, 1.2, 1.1]),
    ],
  },
]);

export function schemeById(id) {
  return LightingSchemes.find((s) => s.id === id) || null;
}

// The set document of `current` with the scheme's lights, backdrop, camera settings and
// environment; the subject goes back to the origin facing forward; the rest stays.
export function schemeSet(current, scheme) {
  const set = structuredClone(current);
  set.backdrop = scheme.backdrop;
  set.camera = { ...(current.camera || {}), ...SCHEME_CAMERA, ...(scheme.camera || {}) };
  set.subjectPos = [0, 0, 0];
  set.subjectRot = 0;
  if (scheme.env) {
    set.env = scheme.env;
    set.envRot = scheme.envRot || 0;
  }
  set.fixtures = structuredClone(scheme.fixtures);
  return set;
}

// The refusal of a locked scheme, or null when it may be applied.
export function schemeRefusal(id) {
  if (schemeUnlocked(id)) return null;
  const mission = Missions.find((m) => m.id === SCHEME_GATES[id]);
  return `Esquema bloqueado: complete a missão "${mission?.title || SCHEME_GATES[id]}" na Trilha.`;
}

// Applies the scheme to the studio (`toJson`/`fromJson`); answers the toast's text.
export function applyScheme(studio, id) {
  const scheme = schemeById(id);
  if (!scheme) return { ok: false, message: `esquema desconhecido: ${id}` };
  const refused = schemeRefusal(id);
  if (refused) return { ok: false, message: refused };
  studio.fromJson(schemeSet(studio.toJson(), scheme));
  return { ok: true, message: `${scheme.name}: ${scheme.hint}` };
}

// The library's "Esquemas prontos" section in `container`: a heading before each group, a button
// per scheme with its name, its number of fixtures, its hint and a lock mark. `apply(id)` runs on a
// click; `refresh()` re-marks the locks after a change of the game state.
export function renderSchemeLibrary(container, apply) {
  const doc = container.ownerDocument;
  container.replaceChildren();
  let group = null;
  const buttons = [];
  for (const scheme of LightingSchemes) {
    const heading = scheme.cinema ? 'Cinema' : 'Retrato';
    if (heading !== group) {
      group = heading;
      const h = doc.createElement('h4');
      h.className = 'lm-scheme-group';
      h.textContent = heading;
      container.append(h);
    }
    const button = doc.createElement('button');
    button.type = 'button';
    button.className = 'lm-scheme';
    button.dataset.scheme = scheme.id;
    button.title = scheme.hint;
    const name = doc.createElement('span');
    name.textContent = scheme.name;
    const count = doc.createElement('small');
    count.textContent = String(scheme.fixtures.length);
    const lock = doc.createElement('span');
    lock.className = 'lm-lock';
    lock.textContent = 'missão';
    button.append(name, count, lock);
    button.addEventListener('click', () => apply(scheme.id));
    container.append(button);
    buttons.push(button);
  }
  const refresh = () => {
    for (const b of buttons) {
      const locked = !schemeUnlocked(b.dataset.scheme);
      b.classList.toggle('locked', locked);
      b.querySelector('.lm-lock').hidden = !locked;
    }
  };
  refresh();
  return { refresh };
}
