// What stands on the set besides the lights: the prop catalogue and placed props, room kits, the
// environments and their real brightness, the characters and their pose rig, the models a user
// imports (kept in the page's own database) and the remote catalogue that extends all of them.
// Heavy files come on demand from the asset base, an address kept as a setting.
import * as THREE from 'three';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { HDRLoader } from 'three/examples/jsm/loaders/HDRLoader.js';

// The maker's asset folder; a setting, so that tests and mirrors can point elsewhere.
const ASSET_BASE_KEY = 'lumora.assets';
const DEFAULT_ASSET_BASE = 'https://www.halvenor.com.br/lumora/assets/';
let assetBaseValue = null;

function storage() {
  try { return globalThis.localStorage || null; } catch { return null; }
}

export function assetBase() {
  if (assetBaseValue) return assetBaseValue;
  return storage()?.getItem(ASSET_BASE_KEY) || DEFAULT_ASSET_BASE;
}

// A base without its closing slash gets one; null goes back to the default.
export function setAssetBase(url) {
  assetBaseValue = url ? (url.endsWith('/') ? url : `${url}/`) : null;
  const store = storage();
  if (!store) return;
  if (assetBaseValue) store.setItem(ASSET_BASE_KEY, assetBaseValue);
  else store.removeItem(ASSET_BASE_KEY);
}

export const CREDIT_FILES = Object.freeze(['CREDITOS-PERSONAGENS.txt', 'CREDITOS-MAQUINARIO.txt', 'CREDITOS-POLYHAVEN.txt']);
export const BUST_CREDIT = 'Busto: modelo de cabeça feito pela equipe do Lumora, livre para uso no programa.';

const item = (name, group, extra = {}) => ({ name, group, ...extra });
const scened = (name, group, size) => item(name, group, { file: 'scene.gltf', size });

// Library order; the remote catalogue may add more.
export const PropCatalog = {
  metal_stool_02: item('Banco de estúdio', 'Assentos'),
  wooden_stool_02: item('Banquinho de madeira', 'Assentos'),
  mid_century_lounge_chair: item('Poltrona anos 60', 'Assentos'),
  modern_arm_chair_01: item('Poltrona moderna', 'Assentos'),
  Sofa_01: item('Sofá', 'Assentos'),
  wooden_crate_01: item('Caixote (apple box)', 'Assentos'),
  side_table_01: item('Mesinha lateral', 'Mesa e decoração'),
  potted_plant_04: item('Planta', 'Mesa e decoração'),
  ceramic_vase_01: item('Vaso de cerâmica', 'Mesa e decoração'),
  wine_bottles_01: item('Garrafas de vinho', 'Produto'),
  Camera_01: item('Câmera antiga', 'Produto'),
  croissant: item('Croissant', 'Produto'),
  cement_bag: item('Saco de cimento (peso)', 'Maquinário'),
  plastic_crate_02: item('Case de equipamento', 'Maquinário'),
  metal_toolbox: item('Caixa de ferramentas', 'Maquinário'),
  camera_tripod: scened('Tripé de câmera', 'Maquinário', 1.5),
  cinema_camera: scened('Câmera de cinema', 'Maquinário', 0.45),
  cinema_camera_tripod: scened('Câmera de cinema no tripé', 'Maquinário', 1.65),
  boom_mic: scened('Boom de microfone', 'Maquinário', 2.4),
  mic_stand_boom: scened('Pedestal de microfone', 'Maquinário', 1.7),
  portable_generator: item('Gerador', 'Maquinário'),
  power_box_01: item('Quadro de força', 'Maquinário'),
  tool_cart: item('Carrinho de ferramentas', 'Maquinário'),
  ladder_sectioned_01: item('Escada', 'Maquinário'),
  projector_screen: item('Tela de projeção', 'Maquinário'),
  electric_stove: item('Fogão', 'Cozinha'),
  vintage_microwave: item('Micro-ondas', 'Cozinha'),
  drawer_cabinet: item('Gaveteiro (balcão)', 'Cozinha'),
  modern_wooden_cabinet: item('Armário de madeira', 'Cozinha'),
  Shelf_01: item('Prateleira', 'Cozinha'),
  dining_table: item('Mesa de jantar', 'Cozinha'),
  painted_wooden_chair_01: item('Cadeira de madeira', 'Cozinha'),
  pot_enamel_01: item('Panela esmaltada', 'Cozinha'),
  wooden_cutting_board: item('Tábua de corte', 'Cozinha'),
  metal_jug: item('Jarra de metal', 'Cozinha'),
  lemon: item('Limão', 'Cozinha'),
  hanging_industrial_lamp: item('Luminária pendente', 'Cozinha'),
  GothicBed_01: item('Cama de casal', 'Quarto'),
  old_bed_frame: item('Cama de ferro', 'Quarto'),
  vintage_day_bed: item('Divã', 'Quarto'),
  ClassicNightstand_01: item('Criado-mudo', 'Quarto'),
  GothicCabinet_01: item('Guarda-roupa', 'Quarto'),
  vintage_cabinet_01: item('Cômoda antiga', 'Quarto'),
  alarm_clock_01: item('Despertador', 'Quarto'),
  modern_ceiling_lamp_01: item('Lustre', 'Quarto'),
  CoffeeTable_01: item('Mesa de centro', 'Sala'),
  Ottoman_01: item('Pufe', 'Sala'),
  ClassicConsole_01: item('Aparador', 'Sala'),
  painted_wooden_cabinet_02: item('Armário pintado', 'Sala'),
  wooden_display_shelves_01: item('Estante', 'Sala'),
  book_encyclopedia_set_01: item('Livros', 'Sala'),
  wall_clock: item('Relógio de parede', 'Sala'),
  boombox: item('Rádio boombox', 'Sala'),
  round_wooden_table_01: item('Mesa redonda', 'Sala'),
  metal_office_desk: item('Mesa de escritório', 'Escritório'),
  desk_lamp_arm_01: item('Luminária de mesa', 'Escritório'),
  stationery_supplies: item('Material de escritório', 'Escritório'),
};

const kitItem = (prop, pos, rot = 0) => ({ prop, pos, rot });
export const RoomKits = [
  {
    id: 'cozinha', name: 'Cozinha completa', env: 'studio_country_hall',
    hint: 'Balcão, fogão, gaveteiro, prateleira e pendente atrás do modelo.',
    items: [kitItem('modern_wooden_cabinet', [0.15, 0, -1.55]), kitItem('electric_stove', [-1.4, 0, -1.5]),
      kitItem('pot_enamel_01', [-1.45, 0.86, -1.5]), kitItem('drawer_cabinet', [1.95, 0, -1.6]),
      kitItem('wooden_cutting_board', [-0.4, 0.68, -1.5]), kitItem('lemon', [-0.35, 0.73, -1.5]),
      kitItem('lemon', [-0.25, 0.73, -1.45]), kitItem('metal_jug', [0.55, 0.68, -1.55]),
      kitItem('vintage_microwave', [-2.35, 0, -1], 90), kitItem('Shelf_01', [2.45, 0, -0.55], -90),
      kitItem('hanging_industrial_lamp', [0.1, 2.5, -1.3]), kitItem('painted_wooden_chair_01', [1.05, 0, -0.55], -35)],
  },
  {
    id: 'quarto', name: 'Quarto completo', env: 'hotel_room',
    hint: 'Cama de casal com criados-mudos, guarda-roupa e lustre: o modelo fica no pé da cama.',
    items: [kitItem('GothicBed_01', [0, 0, -1.75]), kitItem('ClassicNightstand_01', [-1.05, 0, -2.55]),
      kitItem('ClassicNightstand_01', [1.05, 0, -2.55]), kitItem('alarm_clock_01', [1.1, 0.7, -2.55]),
      kitItem('GothicCabinet_01', [-2.3, 0, -1.4], 90), kitItem('vintage_cabinet_01', [2.5, 0, -1.2], -90),
      kitItem('modern_ceiling_lamp_01', [0, 1.5, -1.4])],
  },
  {
    id: 'sala', name: 'Sala de estar', env: 'fireplace', hint: 'Sofá, mesa de centro, estante e aparador com rádio.',
    items: [kitItem('Sofa_01', [0, 0, -1.9]), kitItem('CoffeeTable_01', [0, 0, -0.95]),
      kitItem('book_encyclopedia_set_01', [0.3, 0.52, -0.95]), kitItem('wooden_display_shelves_01', [-2, 0, -1.5], 90),
      kitItem('ClassicConsole_01', [2.1, 0, -1.4], -90), kitItem('boombox', [2.1, 0.95, -1.4], -90),
      kitItem('potted_plant_04', [-1.35, 0, -2.25]), kitItem('Ottoman_01', [1.25, 0, -0.75])],
  },
  {
    id: 'escritorio', name: 'Escritório', env: 'photo_studio_loft_hall',
    hint: 'Mesa na frente do modelo (ele atrás dela), luminária, estante e armário no fundo.',
    items: [kitItem('metal_office_desk', [0, 0, 0.6]), kitItem('desk_lamp_arm_01', [-0.7, 0.79, 0.65], 30),
      kitItem('stationery_supplies', [0.55, 0.79, 0.65]), kitItem('painted_wooden_cabinet_02', [-1.1, 0, -1.4]),
      kitItem('Shelf_01', [1.1, 0, -1.5]), kitItem('book_encyclopedia_set_01', [1.1, 1.05, -1.45]),
      kitItem('potted_plant_04', [1.9, 0, -0.9])],
  },
];

const env = (id, name, lux) => ({ id, name, lux });
export const EnvironmentCatalog = [
  env('studio', 'Estúdio fechado', 0), env('photo_studio_loft_hall', 'Loft com janelões', 1200),
  env('hotel_room', 'Quarto de hotel', 250), env('comfy_cafe', 'Café', 180), env('urban_street_01', 'Rua, dia nublado', 4000),
  env('venice_sunset', 'Pôr do sol', 900), env('cobblestone_street_night', 'Rua à noite', 15),
  env('studio_country_hall', 'Cozinha rústica', 500), env('fireplace', 'Sala com lareira (noite)', 40),
  env('neon_photostudio', 'Estúdio com neon', 150), env('empty_warehouse_01', 'Galpão', 300),
  env('metro_noord', 'Estação de metrô', 120), env('shanghai_bund', 'Cidade à noite (neon)', 20),
  env('rooftop_night', 'Terraço ao anoitecer', 25), env('je_gray_02', 'Floresta com sol', 12000),
  env('spiaggia_di_mondello', 'Praia ao sol', 50000),
];
export const environment = (id) => EnvironmentCatalog.find((e) => e.id === id) || null;

export const Characters = [
  { id: 'bust', name: 'Busto' }, { id: 'person_a', name: 'Pessoa A' }, { id: 'person_b', name: 'Pessoa B' },
  { id: 'person_c', name: 'Pessoa C' }, { id: 'doctor', name: 'Médico' }, { id: 'person_d', name: 'Pessoa D' },
  { id: 'person_e', name: 'Pessoa E' }, { id: 'person_f', name: 'Pessoa F' }, { id: 'person_g', name: 'Pessoa G' },
  { id: 'pair_a', name: 'Dupla A' },
];
export const character = (id) => Characters.find((c) => c.id === id) || null;
export const CHARACTER_HEIGHT = 1.76;

// --- props -------------------------------------------------------------------------------------

let propCounter = 0;

export function newProp(propId = 'metal_stool_02', overrides = {}) {
  const state = { id: overrides.id ?? `objeto${++propCounter}`, prop: propId, pos: [0.9, 0, 0.6], rot: 0 };
  if (overrides.pos) state.pos = [...overrides.pos];
  if (overrides.rot !== undefined) state.rot = overrides.rot;
  if (overrides.kit) state.kit = overrides.kit;
  return state;
}

export function propFile(propId) {
  const entry = PropCatalog[propId];
  return `props/${propId}/${entry?.file || `${propId}_1k.gltf`}`;
}

// Textures are read through image elements: the page's policy lets images, not fetches, read blob: addresses.
export function gltfLoader() {
  const loader = new GLTFLoader();
  loader.register((parser) => {
    const images = new THREE.TextureLoader(parser.options.manager);
    images.setCrossOrigin(parser.options.crossOrigin);
    parser.textureLoader = images;
    return { name: 'lumora_image_textures' };
  });
  return loader;
}
const propModels = new Map();

function loadPropModel(propId, base) {
  const key = `${base}|${propId}`;
  if (!propModels.has(key)) {
    const loading = gltfLoader().loadAsync(base + propFile(propId)).then((gltf) => gltf.scene);
    loading.catch(() => propModels.delete(key));
    propModels.set(key, loading);
  }
  return propModels.get(key);
}

const ROOM_CEILING_CUT = new THREE.Plane(new THREE.Vector3(0, -1, 0), 2.2);

// Unlit materials become lit ones, ground shadows baked as flat quads go, and the model is scaled,
// centred on x and z and stood on the floor when the catalogue gives it a size or a height.
export function prepareProp(model, entry) {
  model.traverse((node) => {
    if (!node.isMesh) return;
    for (const [i, m] of [].concat(node.material).entries()) {
      if (!m?.isMeshBasicMaterial) continue;
      const lit = new THREE.MeshStandardMaterial({ map: m.map, color: m.color, roughness: 0.7, transparent: m.transparent });
      if (Array.isArray(node.material)) node.material[i] = lit; else node.material = lit;
    }
  });
  if (entry && (entry.size || entry.height)) {
    const flat = [];
    model.updateMatrixWorld(true);
    model.traverse((node) => {
      if (!node.isMesh) return;
      const g = node.geometry;
      const triangles = (g.index ? g.index.count : g.attributes.position.count) / 3;
      if (triangles > 2) return;
      g.computeBoundingBox();
      const size = g.boundingBox.getSize(new THREE.Vector3());
      const large = Math.max(size.x, size.y, size.z);
      if (Math.min(size.x, size.y, size.z) < large / 10000) flat.push(node);
    });
    for (const node of flat) node.removeFromParent();
    const box = new THREE.Box3().setFromObject(model);
    const size = box.getSize(new THREE.Vector3());
    const s = entry.height ? entry.height / size.y : entry.size / Math.max(size.x, size.y, size.z);
    model.scale.multiplyScalar(s);
    model.updateMatrixWorld(true);
    const scaled = new THREE.Box3().setFromObject(model);
    const centre = scaled.getCenter(new THREE.Vector3());
    model.position.x -= centre.x;
    model.position.z -= centre.z;
    model.position.y -= scaled.min.y;
  }
  model.traverse((node) => {
    if (!node.isMesh) return;
    node.castShadow = true;
    node.receiveShadow = true;
    if (entry?.room) for (const m of [].concat(node.material)) m.clippingPlanes = [ROOM_CEILING_CUT];
  });
  return model;
}

export class PropObject {
  constructor(state, base = assetBase()) {
    this.state = state;
    this.isProp = true;
    this.group = new THREE.Group();
    this.group.name = state.id;
    this.group.userData.prop = this;
    this.entry = PropCatalog[state.prop] || null;
    this.ready = loadPropModel(state.prop, base).then((model) => {
      const copy = prepareProp(model.clone(true), this.entry);
      copy.traverse((node) => { if (node.isMesh) node.userData.prop = this; });
      this.group.add(copy);
      return this;
    });
    this.update();
  }

  get name() { return this.entry?.name || this.state.prop; }

  update() {
    const [x, y, z] = this.state.pos;
    this.group.position.set(x, Math.max(0, y), z);
    this.group.rotation.set(0, (this.state.rot * Math.PI) / 180, 0);
    this.group.updateMatrixWorld(true);
  }

  dispose() {
    this.group.removeFromParent();
  }
}

// --- environments ------------------------------------------------------------------------------

// The factor at which an equirectangular map lights a point with `lux`: its solid-angle-weighted mean luminance.
export function environmentScale(data, width, height, lux, channels = 4) {
  let sum = 0;
  let weights = 0;
  for (let row = 0; row < height; row += 1) {
    const w = Math.cos(((row + 0.5) / height - 0.5) * Math.PI);
    for (let col = 0; col < width; col += 1) {
      const i = (row * width + col) * channels;
      sum += w * (0.2126 * data[i] + 0.7152 * data[i + 1] + 0.0722 * data[i + 2]);
      weights += w;
    }
  }
  const mean = sum / weights;
  return lux / (Math.PI * Math.max(mean, 0.000001));
}

const environments = new Map();

export function loadEnvironment(id, base = assetBase()) {
  const key = `${base}|${id}`;
  if (!environments.has(key)) {
    const entry = environment(id);
    const loader = new HDRLoader().setDataType(THREE.FloatType);
    const loading = loader.loadAsync(`${base}env/${id}.hdr`).then((texture) => {
      texture.mapping = THREE.EquirectangularReflectionMapping;
      const { data, width, height } = texture.image;
      return { texture, scale: environmentScale(data, width, height, entry ? entry.lux : 0) };
    });
    loading.catch(() => environments.delete(key));
    environments.set(key, loading);
  }
  return environments.get(key);
}

// --- the remote catalogue ----------------------------------------------------------------------

function mergeList(list, extra) {
  const items = Array.isArray(extra) ? extra : Object.entries(extra || {}).map(([id, e]) => ({ id, ...e }));
  for (const e of items) {
    if (!e || typeof e.id !== 'string') continue;
    const at = list.findIndex((x) => x.id === e.id);
    if (at >= 0) list[at] = { ...list[at], ...e }; else list.push({ ...e });
  }
}

function mergeMap(map, extra) {
  const items = Array.isArray(extra) ? extra.map((e) => [e?.id, e]) : Object.entries(extra || {});
  for (const [id, e] of items) if (typeof id === 'string' && e && typeof e === 'object') map[id] = { ...(map[id] || {}), ...e };
}

// The catalogue JSON at the base, merged into the built-in ones; null when it cannot be had within 4 s.
export async function fetchRemoteCatalog(base = assetBase(), fetcher = globalThis.fetch, timeoutMs = 4000) {
  const abort = new AbortController();
  // A limit that fires well after its time means the page itself was busy (the studio starting up),
  // and an answer that came in time may be waiting behind it: it gets one more short turn.
  const due = performance.now() + timeoutMs;
  let timer = setTimeout(function expire() {
    if (performance.now() - due > 250 && !expire.again) {
      expire.again = true;
      timer = setTimeout(expire, 500);
    } else {
      abort.abort();
    }
  }, timeoutMs);
  let catalog;
  try {
    const answer = await fetcher(`${base}catalog.json`, { cache: 'no-store', signal: abort.signal });
    if (!answer.ok) return null;
    catalog = await answer.json();
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
  if (!catalog || typeof catalog !== 'object') return null;
  mergeList(Characters, catalog.characters);
  mergeList(Characters, catalog.people);
  mergeMap(PropCatalog, catalog.props);
  mergeMap(PropCatalog, catalog.rooms);
  mergeList(EnvironmentCatalog, catalog.env);
  mergeList(RoomKits, catalog.kits);
  return catalog;
}

export async function fetchCredits(base = assetBase(), fetcher = globalThis.fetch) {
  return Promise.all(CREDIT_FILES.map(async (file) => {
    try {
      const answer = await fetcher(base + file, { cache: 'no-store' });
      return answer.ok ? await answer.text() : '';
    } catch {
      return '';
    }
  }));
}

// --- pose rig ----------------------------------------------------------------------------------

export const JOINT_ALIASES = Object.freeze({
  hip: ['hip', 'Hips'], spine: ['spine_02', 'Spine1', 'spine01'], chest: ['spine_03', 'Spine2', 'spine02'],
  neck: ['neck', 'Neck', 'necktwist01'], head: ['head', 'Head'],
  upperarm_l: ['upperarm_l', 'LeftArm', 'l_upperarm'], lowerarm_l: ['lowerarm_l', 'LeftForeArm', 'l_forearm'],
  hand_l: ['hand_l', 'LeftHand', 'l_hand'], upperarm_r: ['upperarm_r', 'RightArm', 'r_upperarm'],
  lowerarm_r: ['lowerarm_r', 'RightForeArm', 'r_forearm'], hand_r: ['hand_r', 'RightHand', 'r_hand'],
  upperleg_l: ['upperleg_l', 'LeftUpLeg', 'l_thigh'], lowerleg_l: ['lowerleg_l', 'LeftLeg', 'l_calf'],
  foot_l: ['foot_l', 'LeftFoot', 'l_foot'], upperleg_r: ['upperleg_r', 'RightUpLeg', 'r_thigh'],
  lowerleg_r: ['lowerleg_r', 'RightLeg', 'r_calf'], foot_r: ['foot_r', 'RightFoot', 'r_foot'],
});
const AIM_CHILD = { upperarm: 'lowerarm', lowerarm: 'hand', upperleg: 'lowerleg', lowerleg: 'foot' };

export function normaliseBoneName(name) {
  return String(name).replace(/^mixamorig\d*:?/i, '').replace(/_\d+$/, '').toLowerCase();
}

export function jointOfBone(name) {
  const n = normaliseBoneName(name);
  for (const [joint, aliases] of Object.entries(JOINT_ALIASES))
    if (aliases.some((a) => n === a.toLowerCase() || n.endsWith(`_${a.toLowerCase()}`))) return joint;
  return null;
}

const natural = { upperarm: [0.17, -1, -0.02], lowerarm: [0.07, -1, 0.12] };
const both = (side) => ({ l: side, r: side });
export const POSE_PRESETS = Object.freeze([
  { id: 'rest', name: 'Original do arquivo' },
  { id: 'natural', name: 'Em pé, braços soltos', sides: both(natural) },
  { id: 'hips', name: 'Mãos na cintura', sides: both({ upperarm: [0.75, -0.6, -0.3], lowerarm: [-0.55, -0.55, 0.45] }) },
  { id: 'crossed', name: 'Braços cruzados', sides: {
    l: { upperarm: [0.25, -0.92, 0.3], lowerarm: [-0.95, 0.12, 0.3] },
    r: { upperarm: [0.25, -0.92, 0.38], lowerarm: [-0.95, 0.22, 0.3] } } },
  { id: 'chin', name: 'Mão no queixo', sides: {
    l: { upperarm: [0.2, -0.9, 0.35], lowerarm: [-0.9, 0.1, 0.4] },
    r: { upperarm: [-0.15, -0.6, 0.8], lowerarm: [-0.45, 0.85, -0.25] } }, turns: { head: -8 } },
  { id: 'wave', name: 'Acenando', sides: { l: natural, r: { upperarm: [0.95, 0.2, 0.1], lowerarm: [0.15, 1, 0.15] } } },
  { id: 'pockets', name: 'Mãos no bolso', sides: both({ upperarm: [0.2, -1, -0.12], lowerarm: [0, -1, 0.25] }) },
  { id: 'profile', name: 'Olhando para o lado', sides: both(natural), turns: { chest: 15, neck: 20, head: 25 } },
  { id: 'sitting', name: 'Sentado (ponha um banco)', sides: both({
    upperarm: [0.16, -1, 0.12], lowerarm: [0.05, -0.35, 1], upperleg: [0.12, -0.08, 1], lowerleg: [0.03, -1, 0.06] }) },
]);

const UP = new THREE.Vector3(0, 1, 0);

export class PoseRig {
  // `pairs`: [{skinned, baked}] — the skinned meshes and the plain meshes that show their pose;
  // `bake`: the model's normalising transform (applied after each mesh's world transform).
  constructor(root, pairs, bake) {
    this.root = root;
    this.pairs = pairs;
    this.bake = bake.clone();
    this.floor = 0;
    this.bones = {};
    root.traverse((node) => {
      if (!node.isBone) return;
      const joint = jointOfBone(node.name);
      if (joint && !this.bones[joint]) this.bones[joint] = node;
    });
    const required = ['upperarm_l', 'lowerarm_l', 'hand_l', 'upperarm_r', 'lowerarm_r', 'hand_r', 'head'];
    this.ok = required.every((j) => this.bones[j]);
    this.all = [];
    root.traverse((node) => { if (node.isBone) this.all.push(node); });
    this.rest = new Map(this.all.map((b) => [b, b.quaternion.clone()]));
    this.side = { l: 1, r: 1 };
    if (this.ok) {
      root.updateMatrixWorld(true);
      const head = this.#world(this.bones.head);
      for (const s of ['l', 'r']) this.side[s] = this.#world(this.bones[`upperarm_${s}`]).x >= head.x ? 1 : -1;
    }
  }

  #world(bone) { return bone.getWorldPosition(new THREE.Vector3()); }

  joint(name) {
    const bone = this.bones[name];
    if (!bone) return null;
    this.root.updateMatrixWorld(true);
    return this.#world(bone).applyMatrix4(this.bake).add(new THREE.Vector3(0, this.floor, 0));
  }

  eyes() {
    const head = this.joint('head');
    const neck = this.joint('neck');
    if (!head) return null;
    const up = neck ? head.clone().sub(neck).normalize() : UP.clone();
    return head.add(up.multiplyScalar(0.085)).add(new THREE.Vector3(0, 0, 0.07));
  }

  // Turns a bone by a rotation given in world terms.
  rotateWorld(bone, rotation) {
    this.root.updateMatrixWorld(true);
    const world = bone.getWorldQuaternion(new THREE.Quaternion());
    const parent = bone.parent ? bone.parent.getWorldQuaternion(new THREE.Quaternion()) : new THREE.Quaternion();
    bone.quaternion.copy(parent.invert().multiply(rotation).multiply(world));
    bone.updateMatrixWorld(true);
  }

  // Points the bone so that its child lies along `dir` ([out, up, forward], out mirrored per side).
  aim(joint, dir) {
    const bone = this.bones[joint];
    const [kind, s] = joint.split('_');
    const child = this.bones[`${AIM_CHILD[kind]}_${s}`];
    if (!bone || !child) return;
    this.root.updateMatrixWorld(true);
    const from = this.#world(child).sub(this.#world(bone)).normalize();
    const to = new THREE.Vector3(dir[0] * this.side[s], dir[1], dir[2]).normalize();
    this.rotateWorld(bone, new THREE.Quaternion().setFromUnitVectors(from, to));
  }

  reset() {
    for (const [bone, q] of this.rest) bone.quaternion.copy(q);
    this.root.updateMatrixWorld(true);
  }

  applyPose(id) {
    this.reset();
    const preset = POSE_PRESETS.find((p) => p.id === id);
    if (preset && preset.sides) {
      for (const s of ['l', 'r'])
        for (const kind of ['upperarm', 'lowerarm', 'upperleg', 'lowerleg'])
          if (preset.sides[s][kind]) this.aim(`${kind}_${s}`, preset.sides[s][kind]);
      for (const [joint, deg] of Object.entries(preset.turns || {}))
        if (this.bones[joint]) this.rotateWorld(this.bones[joint], new THREE.Quaternion().setFromAxisAngle(UP, (deg * Math.PI) / 180));
    }
    this.rebake();
  }

  save() {
    const out = {};
    for (const bone of this.all) {
      if (bone.quaternion.angleTo(this.rest.get(bone)) <= 0.0001) continue;
      out[bone.name] = bone.quaternion.toArray().map((v) => Math.round(v * 1e5) / 1e5);
    }
    return out;
  }

  load(bones) {
    this.reset();
    for (const bone of this.all) if (Array.isArray(bones?.[bone.name])) bone.quaternion.fromArray(bones[bone.name]).normalize();
    this.rebake();
  }

  // Recomputes every skinned vertex in the current pose and keeps the feet on the floor.
  rebake() {
    this.root.updateMatrixWorld(true);
    let lowest = Infinity;
    const v = new THREE.Vector3();
    for (const { skinned, baked } of this.pairs) {
      skinned.skeleton.update();
      const into = baked.geometry.attributes.position;
      const toWorld = skinned.matrixWorld.clone().premultiply(this.bake);
      for (let i = 0; i < into.count; i += 1) {
        skinned.getVertexPosition(i, v).applyMatrix4(toWorld);
        into.setXYZ(i, v.x, v.y, v.z);
        lowest = Math.min(lowest, v.y);
      }
      into.needsUpdate = true;
    }
    this.floor = Number.isFinite(lowest) ? -lowest : 0;
    for (const { baked } of this.pairs) {
      baked.position.y = this.floor;
      baked.geometry.computeVertexNormals();
      baked.geometry.computeBoundingBox();
      baked.geometry.computeBoundingSphere();
    }
  }
}

// --- characters --------------------------------------------------------------------------------

function skinMaterial(source) {
  const m = new THREE.MeshPhysicalMaterial({
    roughness: 0.6, metalness: 0, sheen: 0.15, sheenRoughness: 0.7,
    map: source?.map || null, normalMap: source?.normalMap || null,
  });
  if (m.map) m.map.colorSpace = THREE.SRGBColorSpace;
  else if (source?.color) m.color.copy(source.color);
  return m;
}

// Plain, lit copies of every mesh in world space; skinned meshes are baked in their current pose
// and remembered with their copies so that a rig can pose them again. Returns {model, pairs}.
export function prepareCharacter(root) {
  root.updateMatrixWorld(true);
  const model = new THREE.Group();
  const pairs = [];
  const v = new THREE.Vector3();
  root.traverse((node) => {
    if (!node.isMesh) return;
    let geometry = node.geometry.clone();
    if (node.isSkinnedMesh) {
      node.skeleton.update();
      const position = geometry.attributes.position;
      for (let i = 0; i < position.count; i += 1) {
        node.getVertexPosition(i, v);
        position.setXYZ(i, v.x, v.y, v.z);
      }
      geometry.deleteAttribute('skinIndex');
      geometry.deleteAttribute('skinWeight');
    }
    geometry.applyMatrix4(node.matrixWorld);
    geometry.computeVertexNormals();
    const mesh = new THREE.Mesh(geometry, skinMaterial([].concat(node.material)[0]));
    mesh.castShadow = true;
    mesh.receiveShadow = true;
    model.add(mesh);
    if (node.isSkinnedMesh) pairs.push({ skinned: node, baked: mesh });
  });
  return { model, pairs };
}

// Scales to the standard height and puts the top of the head over the origin, feet on the floor.
export function normaliseCharacter(model) {
  const box = new THREE.Box3().setFromObject(model);
  const s = CHARACTER_HEIGHT / Math.max(1e-6, box.max.y - box.min.y);
  const scale = new THREE.Matrix4().makeScale(s, s, s);
  let top = -Infinity;
  let bottom = Infinity;
  const meshes = [];
  model.traverse((n) => { if (n.isMesh) meshes.push(n); });
  for (const mesh of meshes) {
    mesh.geometry.applyMatrix4(scale);
    const p = mesh.geometry.attributes.position;
    for (let i = 0; i < p.count; i += 1) { top = Math.max(top, p.getY(i)); bottom = Math.min(bottom, p.getY(i)); }
  }
  let x = 0;
  let z = 0;
  let n = 0;
  for (const mesh of meshes) {
    const p = mesh.geometry.attributes.position;
    const k = Math.max(1, Math.floor(p.count / 40000));
    for (let i = 0; i < p.count; i += k) if (p.getY(i) >= top - 0.2) { x += p.getX(i); z += p.getZ(i); n += 1; }
  }
  const move = new THREE.Matrix4().makeTranslation(n ? -x / n : 0, -bottom, n ? -z / n : 0);
  for (const mesh of meshes) {
    mesh.geometry.applyMatrix4(move);
    mesh.geometry.computeBoundingBox();
    mesh.geometry.computeBoundingSphere();
  }
  return move.multiply(scale);
}

let teamModelFetcher = null;
export function setTeamModelFetcher(fn) { teamModelFetcher = fn; }

export async function loadCharacter(id, base = assetBase()) {
  let root;
  if (id.startsWith('custom:')) {
    const stored = await getModel(id.slice(7));
    if (!stored) throw new Error('modelo importado não encontrado');
    root = await parseModel(stored);
  } else if (id.startsWith('team:')) {
    if (!teamModelFetcher) throw new Error('modelo da equipe sem servidor');
    root = await parseModel(await teamModelFetcher(id.slice(5)));
  } else {
    root = (await gltfLoader().loadAsync(`${base}characters/${id}/scene.gltf`)).scene;
  }
  return characterFrom(root);
}

// A loaded file as a normalised character, with its rig attached when the rig is usable.
export function characterFrom(root) {
  const { model, pairs } = prepareCharacter(root);
  const bake = normaliseCharacter(model);
  model.userData.source = root;
  if (pairs.length) {
    const rig = new PoseRig(root, pairs, bake);
    if (rig.ok) {
      rig.rebake();
      model.userData.rig = rig;
    }
  }
  return model;
}

// --- imported models ---------------------------------------------------------------------------

export const MAX_MODEL_BYTES = 200000000;
const IMPORT_EXTS = new Set(['glb', 'fbx', 'obj']);
let extraLoader = null;

// How FBX and OBJ loaders are had: the page fetches them as chunks of their own the first time.
export function setModelLoader(fn) { extraLoader = fn; }

export async function parseModel({ ext, bytes }) {
  const kind = String(ext).toLowerCase();
  const buffer = bytes instanceof ArrayBuffer ? bytes : new Uint8Array(bytes).slice().buffer;
  if (kind === 'glb') return (await gltfLoader().parseAsync(buffer, '')).scene;
  if (kind !== 'fbx' && kind !== 'obj') throw new Error('formato não suportado');
  if (!extraLoader) throw new Error('formato não suportado');
  const loader = await extraLoader(kind);
  return kind === 'obj' ? loader.parse(new TextDecoder().decode(buffer)) : loader.parse(buffer, '');
}

const DB_NAME = 'lumora-models';
const STORE = 'models';

function openDb() {
  return new Promise((resolve, reject) => {
    const request = globalThis.indexedDB.open(DB_NAME, 1);
    request.onupgradeneeded = () => request.result.createObjectStore(STORE, { keyPath: 'name' });
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

async function withStore(mode, body) {
  const db = await openDb();
  try {
    return await new Promise((resolve, reject) => {
      const tx = db.transaction(STORE, mode);
      const request = body(tx.objectStore(STORE));
      tx.oncomplete = () => resolve(request?.result);
      tx.onerror = () => reject(tx.error);
      tx.onabort = () => reject(tx.error || new Error('transação abortada'));
    });
  } finally {
    db.close();
  }
}

export const ModelStore = {
  async list() { return withStore('readonly', (s) => s.getAllKeys()); },
  async get(name) { return withStore('readonly', (s) => s.get(name)); },
  async put(record) { return withStore('readwrite', (s) => s.put(record)); },
  async delete(name) { return withStore('readwrite', (s) => s.delete(name)); },
};
let modelStore = ModelStore;
export function setModelStore(store) { modelStore = store || ModelStore; }

export async function listModels() {
  try { return (await modelStore.list()) || []; } catch { return []; }
}
export const getModel = (name) => modelStore.get(name);
export const deleteModel = (name) => modelStore.delete(name);

function hasMesh(root) {
  let found = false;
  root.traverse((n) => { if (n.isMesh) found = true; });
  return found;
}

// Checks, parses and keeps a user's model; answers its subject id "custom:<name>".
export async function importModel(file) {
  const dot = file.name.lastIndexOf('.');
  const ext = dot >= 0 ? file.name.slice(dot + 1).toLowerCase() : '';
  if (!IMPORT_EXTS.has(ext)) throw new Error('use um arquivo .glb, .fbx ou .obj (o .gltf com arquivos separados: exporte como .glb)');
  if (file.size > MAX_MODEL_BYTES) throw new Error('arquivo grande demais (máximo 200 MB)');
  const bytes = await file.arrayBuffer();
  const root = await parseModel({ ext, bytes });
  if (!hasMesh(root)) throw new Error('o arquivo não tem nenhuma malha 3D');
  const name = (dot >= 0 ? file.name.slice(0, dot) : file.name).slice(0, 40);
  await modelStore.put({ name, ext, bytes });
  return `custom:${name}`;
}
