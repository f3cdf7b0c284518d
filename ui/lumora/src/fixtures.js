// Fixtures: the catalogue of modifiers and tools, gels and grids, the saved state of a fixture, its
// output, and the 3D object that draws it, emits its light and says how much light reaches a point.
// The meter and the path tracer use the same output, so what the meter says the photo shows.
import * as THREE from 'three';
import { PhysicalSpotLight, ShapedAreaLight } from 'three-gpu-pathtracer';
import { CONTINUOUS_LUX_PER_W, FLASH_LUX_PER_WS, hssFactor, kelvinRgb, shutter } from './exposure.js';

const spot = (name, group, angle, radius, eff, extra = {}) => ({ name, group, shape: 'spot', angle, radius, eff, ...extra });
const area = (name, group, shape, size, eff, extra = {}) => ({ name, group, shape, size, eff, ...extra });
const tool = (name, kind, size, color, rough, metal, refl) => ({ name, group: 'Ferramentas', tool: kind, size, color, rough, metal, refl });

// In library order.
export const FixtureCatalog = Object.freeze({
  reflector: spot('Refletor padrão', 'Duros', 28, 0.09, 1),
  snoot: spot('Snoot', 'Duros', 10, 0.03, 0.6),
  fresnel: spot('Fresnel', 'Duros', 20, 0.1, 0.9, { zoom: [8, 40] }),
  beauty55: area('Beauty dish 55', 'Médios', 'disk', [0.55, 0.55], 0.5, { grid: true }),
  umbrellaSilver: area('Sombrinha prata 105', 'Médios', 'disk', [1.05, 1.05], 0.45),
  para180: area('Parabólico 180', 'Médios', 'disk', [1.8, 1.8], 0.55),
  softbox6090: area('Softbox 60×90', 'Suaves', 'rect', [0.6, 0.9], 0.25, { grid: true }),
  softbox120180: area('Softbox 120×180', 'Suaves', 'rect', [1.2, 1.8], 0.2, { grid: true }),
  octa120: area('Octabox 120', 'Suaves', 'disk', [1.2, 1.2], 0.3, { grid: true }),
  strip30140: area('Stripbox 30×140', 'Suaves', 'rect', [0.3, 1.4], 0.2, { grid: true }),
  umbrellaWhite: area('Sombrinha difusora 105', 'Suaves', 'disk', [1.05, 1.05], 0.35),
  led: area('Painel LED 30×30', 'Contínuas', 'rect', [0.3, 0.3], 1, { continuous: true, grid: true }),
  ring: area('Ring light 45', 'Contínuas', 'disk', [0.45, 0.45], 0.7, { continuous: true }),
  tube: area('Tubo LED 120', 'Contínuas', 'rect', [0.05, 1.2], 1, { continuous: true, power: 40 }),
  lantern: spot('Lanterna chinesa 60', 'Contínuas', 85, 0.3, 0.35, { continuous: true, power: 100 }),
  tungsten: spot('Fresnel 650 W tungstênio', 'Contínuas', 22, 0.08, 0.15,
    { zoom: [10, 45], continuous: true, kelvin: 3200, power: 650, range: [150, 2000] }),
  window: area('Janela (luz do dia)', 'Contínuas', 'rect', [1.2, 1.8], 1,
    { continuous: true, kelvin: 5600, power: 600, range: [50, 3000] }),
  bounceWhite: tool('Rebatedor branco 100', 'disk', [1, 1], 0xf2f2f0, 1, 0, 0.85),
  bounceSilver: tool('Rebatedor prata 100', 'disk', [1, 1], 0xe6e6ea, 0.25, 1, 1.6),
  bounceGold: tool('Rebatedor dourado 100', 'disk', [1, 1], 0xe2b25a, 0.3, 1, 1.1),
  flag: tool('Bandeira preta 60×90', 'rect', [0.6, 0.9], 0x0b0b0d, 1, 0, 0.03),
  vflatWhite: tool('V-flat branco', 'vflat', [1, 2], 0xf2f2f0, 1, 0, 0.85),
  vflatBlack: tool('V-flat preto', 'vflat', [1, 2], 0x0b0b0d, 1, 0, 0.03),
});

export const FIXTURE_HINTS = Object.freeze({
  reflector: 'Luz dura, sombra marcada. O ponto de partida.',
  snoot: 'Um círculo pequeno de luz: destaque no cabelo ou no fundo.',
  fresnel: 'Facho ajustável e borda limpa, luz de cinema.',
  beauty55: 'Entre o duro e o suave: contraste bonito para retrato e beleza.',
  umbrellaSilver: 'Rebatida e mais brilhante que a difusora, com mais contraste.',
  para180: 'Enorme e profundo: luz envolvente mas com brilho e definição, típica de moda.',
  softbox6090: 'Luz suave e controlada, sombra com transição longa.',
  softbox120180: 'Uma parede de luz: sombra quase sumindo, ótima para corpo inteiro e grupos.',
  octa120: 'Grande e redonda: pele macia, reflexo redondo no olho.',
  strip30140: 'Faixa estreita: contorno e recorte de silhueta.',
  umbrellaWhite: 'Espalha luz por todo lado: suave e pouco controlável.',
  led: 'Luz contínua: depende do obturador e do ISO, não do sincronismo.',
  ring: 'Em volta da lente: sombra quase nenhuma e o anel refletido no olho.',
  tube: 'Bastão de luz: fio de contorno, efeito neon com gelatina, cabe em qualquer canto.',
  lantern: 'Bola de papel: luz suave para todo lado, como uma luminária grande.',
  tungsten: 'O clássico do cinema: luz quente (3200 K), facho ajustável. Precisa de bem mais watts que o LED.',
  window: 'Luz natural entrando por uma janela grande: suave, fria, fica bonita de lado.',
  bounceWhite: 'Devolve parte da luz para a sombra: preenchimento suave e neutro.',
  bounceSilver: 'Rebate mais forte e com mais brilho que o branco.',
  bounceGold: 'Rebate quente: pele dourada, efeito de fim de tarde.',
  flag: 'Corta luz onde não quer: tira o vazamento no fundo ou na lente e aprofunda a sombra.',
  vflatWhite: 'Dois painéis grandes em V: rebate muita luz, preenchimento de corpo inteiro.',
  vflatBlack: 'Preenchimento negativo: absorve a luz rebatida da sala e deixa a sombra mais escura.',
});

export const GELS = Object.freeze({
  none: { name: 'Sem gelatina', rgb: [1, 1, 1], t: 1 },
  cto: { name: 'CTO (laranja, esquenta)', rgb: [1, 0.72, 0.42], t: 0.55 },
  ctb: { name: 'CTB (azul, esfria)', rgb: [0.58, 0.76, 1], t: 0.36 },
  amber: { name: 'Âmbar', rgb: [1, 0.6, 0.12], t: 0.45 },
  red: { name: 'Vermelho', rgb: [1, 0.12, 0.1], t: 0.15 },
  magenta: { name: 'Magenta', rgb: [1, 0.2, 0.75], t: 0.25 },
  blue: { name: 'Azul', rgb: [0.15, 0.3, 1], t: 0.12 },
  teal: { name: 'Verde-água', rgb: [0.15, 0.95, 0.85], t: 0.3 },
  green: { name: 'Verde', rgb: [0.25, 1, 0.25], t: 0.3 },
});

export const GRIDS = Object.freeze({
  none: { name: 'Sem grid', angle: 0 },
  g60: { name: 'Grid 60°', angle: 60 },
  g40: { name: 'Grid 40°', angle: 40 },
  g30: { name: 'Grid 30°', angle: 30 },
  g20: { name: 'Grid 20°', angle: 20 },
});

const GRID_CELL = 0.05;
const DEG = Math.PI / 180;

export const catalogEntry = (key) => FixtureCatalog[key] || FixtureCatalog.softbox6090;
export const isTool = (entry) => Boolean(entry.tool);
export const gelOf = (key) => GELS[key] || GELS.none;

export function gridDepth(key) {
  const grid = GRIDS[key];
  if (!grid || !grid.angle) return 0;
  return GRID_CELL / Math.tan((grid.angle / 2) * DEG);
}

export function powerRange(entry) {
  if (entry.range) return entry.range;
  return entry.continuous ? [5, 200] : [12.5, 1200];
}

// Lights and tools share one counter for the whole page, so ids never repeat.
let fixtureCounter = 0;

export function makeFixture(key = 'softbox6090', overrides = {}) {
  const modifier = FixtureCatalog[key] ? key : 'softbox6090';
  const entry = FixtureCatalog[modifier];
  const given = (name) => overrides[name] !== undefined && overrides[name] !== null;
  const state = {
    id: given('id') ? overrides.id : `${isTool(entry) ? 'peça' : 'luz'}${++fixtureCounter}`,
    modifier,
    power: given('power') ? overrides.power : entry.power ?? (entry.continuous ? 60 : 200),
    kelvin: given('kelvin') ? overrides.kelvin : entry.kelvin ?? (entry.continuous ? 5000 : 5500),
    gel: given('gel') ? overrides.gel : 'none',
    on: given('on') ? Boolean(overrides.on) : true,
  };
  if (given('zoom')) state.zoom = overrides.zoom;
  else if (entry.zoom) state.zoom = entry.angle;
  state.grid = entry.grid && given('grid') ? overrides.grid : 'none';
  state.roll = given('roll') ? overrides.roll : 0;
  state.aim = given('aim') ? overrides.aim : null;
  state.aimAt = given('aimAt') ? overrides.aimAt : null;
  state.pos = given('pos') ? [...overrides.pos] : [1.2, 1.9, 1.2];
  state.target = given('target') ? [...overrides.target] : [0, 1.62, 0];
  return state;
}

// Strength at 1 m on the axis: lux for continuous light, lux-seconds per flash; 0 for a tool.
export function fixtureOutput(state) {
  const entry = catalogEntry(state.modifier);
  if (isTool(entry)) return 0;
  const factor = entry.continuous ? CONTINUOUS_LUX_PER_W : FLASH_LUX_PER_WS;
  return state.power * factor * entry.eff * gelOf(state.gel).t;
}

export function powerToSlider(state) {
  const [min, max] = powerRange(catalogEntry(state.modifier));
  return Math.log(state.power / min) / Math.log(max / min);
}

export function sliderToPower(state, p) {
  const [min, max] = powerRange(catalogEntry(state.modifier));
  return min * (max / min) ** p;
}

// "56 W" for continuous light; "160 Ws" for a flash, with one decimal below 100 ("12.5 Ws").
export function powerText(state) {
  if (catalogEntry(state.modifier).continuous) return `${Math.round(state.power)} W`;
  return state.power >= 100 ? `${Math.round(state.power)} Ws` : `${state.power.toFixed(1)} Ws`;
}

const smoothstep = (x, a, b) => {
  const t = Math.min(1, Math.max(0, (x - a) / (b - a)));
  return t * t * (3 - 2 * t);
};

const NO_BODY = new Set(['lantern', 'ring', 'tube', 'window']);
const DEEP_DISKS = { umbrellaSilver: 0.45, umbrellaWhite: 0.45, beauty55: 0.18, para180: 0.9 };
const METAL_INSIDE = new Set(['beauty55', 'umbrellaSilver', 'para180']);

const black = () => new THREE.MeshStandardMaterial({ color: 0x111114, roughness: 0.8 });
const metal = () => new THREE.MeshStandardMaterial({ color: 0xd8d8dc, roughness: 0.2, metalness: 1 });
const white = () => new THREE.MeshStandardMaterial({ color: 0xffffff, roughness: 0.9 });
const v3 = (a) => new THREE.Vector3(a[0], a[1], a[2]);

export class FixtureObject {
  constructor(state) {
    this.state = state;
    this.group = new THREE.Group();
    this.group.name = state.id;
    this.head = new THREE.Group();
    this.stand = new THREE.Group();
    this.pole = null;
    this.arm = null;
    this.light = null;
    this.resolveAim = null;
    this.group.add(this.stand, this.head);
    this.build();
    this.buildStand();
    this.update();
  }

  get entry() { return catalogEntry(this.state.modifier); }

  // Every mesh points back at the fixture so that a click selects it; outlines make it read in the editing view.
  #finish(root, cast) {
    const outlines = [];
    root.traverse((node) => {
      if (!node.isMesh) return;
      node.userData.fixture = this;
      node.castShadow = cast;
      node.receiveShadow = cast;
      const edges = new THREE.LineSegments(new THREE.EdgesGeometry(node.geometry, 25),
        new THREE.LineBasicMaterial({ color: 0x6b6f7a, transparent: true, opacity: 0.7 }));
      outlines.push([node, edges]);
    });
    for (const [node, edges] of outlines) node.add(edges);
  }

  #clear(node) {
    for (const child of [...node.children]) {
      node.remove(child);
      child.traverse((n) => {
        n.geometry?.dispose();
        if (n.material) for (const m of [].concat(n.material)) m.dispose();
      });
    }
  }

  build() {
    this.#clear(this.head);
    this.light = null;
    const entry = this.entry;
    if (isTool(entry)) {
      this.buildTool(entry);
      this.#finish(this.head, true);
      return;
    }
    const key = this.state.modifier;
    const parts = new THREE.Group();
    if (!NO_BODY.has(key)) {
      const body = new THREE.Mesh(new THREE.CylinderGeometry(0.07, 0.07, 0.22, 20), black());
      body.rotation.x = Math.PI / 2;
      body.position.z = -0.26;
      parts.add(body);
    }
    if (entry.shape === 'spot') {
      const light = new PhysicalSpotLight(0xffffff, 0, 0, (this.state.zoom ?? entry.angle) * DEG, 0.25, 2);
      light.radius = entry.radius;
      light.target.position.set(0, 0, 1);
      light.add(light.target);
      if (key === 'lantern') {
        light.penumbra = 0.6;
        parts.add(new THREE.Mesh(new THREE.SphereGeometry(0.3, 24, 16), white()));
      } else {
        const long = key === 'snoot' ? 0.25 : 0.14;
        const cone = new THREE.Mesh(new THREE.CylinderGeometry(key === 'snoot' ? 0.04 : 0.11, 0.06, long, 24, 1, true),
          key === 'snoot' ? black() : metal());
        cone.material.side = THREE.DoubleSide;
        cone.rotation.x = Math.PI / 2;
        cone.position.z = -long / 2 - 0.01;
        parts.add(cone);
      }
      this.light = light;
    } else {
      const [w, h] = entry.size;
      const light = new ShapedAreaLight(0xffffff, 0, w, h);
      light.isCircular = entry.shape === 'disk';
      // An area light shines along its own −z; the head's +z faces the target.
      light.rotation.y = Math.PI;
      this.light = light;
      this.#buildHousing(key, entry, parts);
      const depth = gridDepth(this.state.grid);
      if (entry.grid && depth > 0) parts.add(this.buildGrid(w, h, entry.shape === 'disk', depth));
    }
    // Area lights cast no shadows in the editing view; the path tracer shadows both kinds.
    if (this.light.shadow) {
      this.light.castShadow = true;
      this.light.shadow.mapSize.set(1024, 1024);
      this.light.shadow.bias = -0.0005;
    }
    this.head.add(parts, this.light);
    this.#finish(parts, false);
  }

  #buildHousing(key, entry, parts) {
    const [w, h] = entry.size;
    const front = entry.shape === 'disk'
      ? new THREE.CircleGeometry(w / 2, key === 'octa120' ? 8 : 32)
      : new THREE.PlaneGeometry(w, h);
    const diffuser = new THREE.Mesh(front, white());
    diffuser.position.z = -0.002;
    parts.add(diffuser);
    if (key === 'ring') {
      parts.add(new THREE.Mesh(new THREE.TorusGeometry(0.2, 0.03, 12, 48), white()));
      return;
    }
    if (key === 'tube') {
      const rod = new THREE.Mesh(new THREE.CylinderGeometry(0.022, 0.022, h, 16), white());
      parts.add(rod);
      return;
    }
    if (key === 'window') {
      const bar = (bw, bh, x, y) => {
        const m = new THREE.Mesh(new THREE.BoxGeometry(bw, bh, 0.06), black());
        m.position.set(x, y, -0.03);
        parts.add(m);
      };
      bar(w + 0.1, 0.05, 0, h / 2); bar(w + 0.1, 0.05, 0, -h / 2); bar(0.05, h, -w / 2, 0); bar(0.05, h, w / 2, 0);
      bar(w, 0.04, 0, 0); bar(0.04, h, 0, 0);
      return;
    }
    const depth = entry.shape === 'disk' && DEEP_DISKS[key] ? DEEP_DISKS[key] : Math.max(0.25, 0.6 * Math.min(w, h));
    let shell;
    if (entry.shape === 'disk') {
      const sides = key === 'octa120' ? 8 : key === 'para180' ? 16 : 32;
      shell = new THREE.Mesh(new THREE.CylinderGeometry(w / 2, 0.08, depth, sides, 1, true),
        METAL_INSIDE.has(key) ? metal() : key === 'umbrellaWhite' ? white() : black());
      shell.rotation.x = -Math.PI / 2;
    } else {
      shell = new THREE.Mesh(new THREE.CylinderGeometry(Math.SQRT1_2, 0.12, depth, 4, 1, true), black());
      shell.rotation.set(-Math.PI / 2, Math.PI / 4, 0, 'XYZ');
      shell.scale.set(w, 1, h);
    }
    shell.material.side = THREE.DoubleSide;
    shell.position.z = -depth / 2 - 0.004;
    parts.add(shell);
    if (key === 'beauty55') {
      const deflector = new THREE.Mesh(new THREE.CircleGeometry(0.09, 24), metal());
      deflector.position.z = -0.08;
      parts.add(deflector);
    }
  }

  // An egg-crate of thin black planes, one every cell across each side, cut to the circle on round modifiers.
  buildGrid(width, height, circular, depth) {
    const grid = new THREE.Group();
    const material = new THREE.MeshStandardMaterial({ color: 0x050506, roughness: 1, side: THREE.DoubleSide });
    const across = (span, other, vertical) => {
      const n = Math.max(1, Math.floor(span / GRID_CELL));
      for (let i = 1; i <= n; i += 1) {
        const at = -span / 2 + (i * span) / (n + 1);
        const length = circular ? 2 * Math.sqrt(Math.max(0, (span / 2) ** 2 - at * at)) : other;
        if (length <= 0) continue;
        const plane = new THREE.Mesh(new THREE.PlaneGeometry(depth, length), material);
        plane.rotation.y = Math.PI / 2;
        if (vertical) plane.position.set(at, 0, depth / 2);
        else { plane.rotation.x = Math.PI / 2; plane.position.set(0, at, depth / 2); }
        grid.add(plane);
      }
    };
    across(width, height, true);
    across(height, width, false);
    return grid;
  }

  buildTool(entry) {
    const material = new THREE.MeshStandardMaterial({ color: entry.color, roughness: entry.rough, metalness: entry.metal, side: THREE.DoubleSide });
    const [w, h] = entry.size;
    if (entry.tool === 'disk') {
      this.head.add(new THREE.Mesh(new THREE.CircleGeometry(w / 2, 40), material));
      this.head.add(new THREE.Mesh(new THREE.TorusGeometry(w / 2, 0.012, 8, 48), black()));
    } else if (entry.tool === 'rect') {
      this.head.add(new THREE.Mesh(new THREE.PlaneGeometry(w, h), material));
    } else {
      for (const side of [-1, 1]) {
        const board = new THREE.Mesh(new THREE.BoxGeometry(w, h, 0.04), material);
        board.rotation.y = side * Math.PI / 4;
        board.position.set((side * w) / 2 * Math.SQRT1_2, 0, (w / 2) * Math.SQRT1_2 - 0.35);
        this.head.add(board);
      }
    }
  }

  buildStand() {
    this.#clear(this.stand);
    if (this.entry.tool === 'vflat') return;
    const steel = new THREE.MeshStandardMaterial({ color: 0x2a2a2f, roughness: 0.5, metalness: 0.6 });
    this.legs = new THREE.Group();
    for (let i = 0; i < 3; i += 1) {
      const leg = new THREE.Mesh(new THREE.CylinderGeometry(0.012, 0.012, 0.75, 8), steel);
      const a = (i * 2 * Math.PI) / 3;
      leg.position.set(Math.cos(a) * 0.15, 0.25, Math.sin(a) * 0.15);
      leg.rotation.set(Math.sin(a) * 0.42, 0, -Math.cos(a) * 0.42);
      this.legs.add(leg);
    }
    this.stand.add(this.legs);
    this.pole = new THREE.Mesh(new THREE.CylinderGeometry(0.016, 0.016, 1, 8), steel);
    this.arm = new THREE.Mesh(new THREE.CylinderGeometry(0.012, 0.012, 1, 8), steel);
    this.arm.rotation.z = Math.PI / 2;
    this.stand.add(this.pole, this.arm);
    this.#finish(this.stand, false);
  }

  update() {
    const s = this.state;
    const entry = this.entry;
    // Before the scene has given its resolver there is nothing to judge the aim by.
    if (s.aimAt && this.resolveAim) {
      const centre = this.resolveAim(s.aimAt);
      if (centre) s.target = [centre.x, centre.y, centre.z];
      else s.aimAt = null;
    }
    const [x, y, z] = s.pos;
    this.group.position.set(x, 0, z);
    this.group.rotation.set(0, 0, 0);
    this.group.updateMatrixWorld(true);
    if (entry.tool === 'vflat') {
      const half = entry.size[1] / 2;
      this.head.position.set(0, half, 0);
      this.head.lookAt(new THREE.Vector3(s.target[0], half, s.target[2]));
    } else {
      this.head.position.set(0, y, 0);
      this.head.lookAt(v3(s.target));
      this.head.rotateZ((s.roll || 0) * DEG);
    }
    this.head.updateMatrixWorld(true);
    if (this.pole) {
      const boom = !isTool(entry) && Math.abs(x) < 0.7 && z > 0.3;
      const side = x >= 0 ? 1 : -1;
      const top = boom ? y + 0.16 : y;
      const length = Math.max(0.3, top - 0.25);
      const standX = boom ? side * 1.1 : 0;
      this.pole.scale.set(1, length, 1);
      this.pole.position.set(standX, 0.25 + length / 2, 0);
      this.legs.position.x = standX;
      this.arm.visible = boom;
      this.arm.scale.set(1, 1.1, 1);
      this.arm.position.set(standX / 2, 0.25 + length, 0);
    }
    if (!this.light) return;
    const rgb = kelvinRgb(s.kelvin);
    const gel = gelOf(s.gel).rgb;
    this.light.color.setRGB(rgb.r * gel[0], rgb.g * gel[1], rgb.b * gel[2], THREE.LinearSRGBColorSpace);
    const strength = s.on ? fixtureOutput(s) * (entry.continuous ? shutter() : hssFactor()) : 0;
    if (entry.shape === 'spot') {
      this.light.intensity = strength;
      this.light.angle = (s.zoom ?? entry.angle) * DEG;
    } else {
      const [w, h] = entry.size;
      this.light.intensity = strength / (entry.shape === 'disk' ? Math.PI * (w / 2) ** 2 : w * h);
    }
    this.light.visible = s.on;
  }

  // Light reaching `point` per second (continuous) or per flash; `normal` makes it the light on a surface.
  illuminanceAt(point, normal) {
    const s = this.state;
    const entry = this.entry;
    if (!s.on || isTool(entry)) return 0;
    const pos = v3(s.pos);
    const a = v3(s.target).sub(pos).normalize();
    const v = new THREE.Vector3().subVectors(point, pos);
    const d = Math.max(0.05, v.length());
    // The direction stays a unit vector even when the distance is held at its 5-cm floor.
    if (v.lengthSq() > 0) v.normalize();
    else v.copy(a);
    const c = a.dot(v);
    let l;
    if (entry.shape === 'spot') {
      const A = (s.zoom ?? entry.angle) * DEG;
      l = smoothstep(c, Math.cos(A), Math.cos(0.75 * A));
    } else {
      l = Math.max(0, c);
    }
    const depth = entry.grid ? gridDepth(s.grid) : 0;
    if (depth > 0 && l > 0) {
      const local = v.clone().applyQuaternion(this.#headQuaternion().invert());
      const k = depth / GRID_CELL;
      if (local.z > 1e-6) l *= Math.max(0, 1 - k * Math.abs(local.x / local.z)) * Math.max(0, 1 - k * Math.abs(local.y / local.z));
      else l = 0;
    }
    const f = normal ? Math.max(0, -normal.dot(v)) : 1;
    return (fixtureOutput(s) * (entry.continuous ? 1 : hssFactor()) * l * f) / (d * d);
  }

  // The head's orientation from the state alone, so that a reading never waits for a redraw.
  #headQuaternion() {
    const probe = new THREE.Object3D();
    probe.position.fromArray(this.state.pos);
    probe.lookAt(v3(this.state.target));
    probe.rotateZ((this.state.roll || 0) * DEG);
    return probe.quaternion.clone();
  }

  // The head's world centre and facing direction (its +z).
  face() {
    this.group.updateMatrixWorld(true);
    const c = new THREE.Vector3();
    this.head.getWorldPosition(c);
    const n = new THREE.Vector3(0, 0, 1).applyQuaternion(this.head.getWorldQuaternion(new THREE.Quaternion())).normalize();
    return { c, n };
  }

  dispose() {
    this.#clear(this.head);
    this.#clear(this.stand);
    this.group.removeFromParent();
  }
}
