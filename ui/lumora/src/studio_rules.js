// The studio screen's rules that need no page: where the library puts a new light, what a lens
// allows, the height limits of whatever the gizmo moves, the viewer's gestures and the scene files.
import { APERTURES } from './exposure.js';
import { catalogEntry, isTool } from './fixtures.js';
import { LENSES, setOfFile } from './scene.js';

export const LIGHT_HEIGHT = [0.4, 3.6];
export const PROP_HEIGHT = [0, 2.5];
export const CAMERA_HEIGHT = [0.2, 4.2];
// Angles about the subject, in radians, that lights take in turn.
export const LIGHT_ANGLES = [-0.8, 0.9, 2.6, -2.4];

export const clamp = (value, [low, high]) => Math.min(high, Math.max(low, value));

// Where the library puts a new fixture, in the subject's frame, with `n` fixtures already on the set.
export function libraryPlace(modifier, n) {
  const entry = catalogEntry(modifier);
  if (isTool(entry)) {
    const side = n % 2 === 1 ? -1 : 1;
    return [side * 1.1, entry.tool === 'vflat' ? 1 : 1.3, 0.7];
  }
  const t = LIGHT_ANGLES[n % LIGHT_ANGLES.length];
  return [Math.sin(t) * 1.6, 2, Math.cos(t) * 1.6];
}

// Where a new prop goes: a product on the table spot, anything else on the floor spots in turn.
const PRODUCT_PROPS = new Set(['potted_plant_04', 'ceramic_vase_01']);
const FLOOR_SPOTS = [[0, 0, 0.05], [-0.9, 0, -0.6], [0.9, 0, -0.6]];
export function propPlace(propId, group, n) {
  if (group === 'Produto' || PRODUCT_PROPS.has(propId)) return [0.45, 0.9, 0.5];
  return [...FLOOR_SPOTS[n % FLOOR_SPOTS.length]];
}

export const lensOf = (key) => LENSES.find((lens) => lens.key === key) || LENSES.find((lens) => lens.key === '24-105');
export const isPrime = (lens) => lens.min === lens.max;
// Apertures wider than the lens opens are not offered.
export const apertureAllowed = (lens, f) => f >= lens.widest - 1e-9;

// Puts lens `key` on the camera state: the focal length into its range and, when the aperture is
// wider than the lens allows, the first listed aperture it does allow.
export function chooseLens(cam, key) {
  const lens = lensOf(key);
  cam.lens = lens.key;
  cam.focal = Math.min(lens.max, Math.max(lens.min, cam.focal));
  if (!apertureAllowed(lens, cam.fNumber)) cam.fNumber = APERTURES.find((f) => apertureAllowed(lens, f));
  return cam;
}

// The wheel over the viewer on a zoom lens: 5 % per notch, whole millimetres, within the lens.
export function wheelFocal(cam, deltaY) {
  const lens = lensOf(cam.lens);
  if (isPrime(lens)) return cam.focal;
  const next = Math.round(cam.focal * (deltaY > 0 ? 0.95 : 1.05));
  return Math.min(lens.max, Math.max(lens.min, next));
}

// The camera around its target: "Distância", "Altura" (absolute) and "Ângulo" (degrees).
export function cameraAround(target, distance, height, angleDeg) {
  const a = (angleDeg * Math.PI) / 180;
  return [target[0] + Math.sin(a) * distance, height, target[2] + Math.cos(a) * distance];
}

// A drag over the viewer turns the camera about its own position: the new target, at the same
// distance, turned by the drag's share of each field of view, the tilt kept off the poles.
export function turnCamera(pos, target, dx, dy, width, height, hfov, vfov) {
  const d = [target[0] - pos[0], target[1] - pos[1], target[2] - pos[2]];
  const r = Math.hypot(...d) || 1;
  let yaw = Math.atan2(d[0], d[2]);
  let polar = Math.acos(Math.max(-1, Math.min(1, d[1] / r)));
  yaw -= (dx / width) * hfov;
  polar = Math.min(Math.PI - 0.15, Math.max(0.15, polar + (dy / height) * vfov));
  return [
    pos[0] + r * Math.sin(polar) * Math.sin(yaw),
    pos[1] + r * Math.cos(polar),
    pos[2] + r * Math.sin(polar) * Math.cos(yaw),
  ];
}

// W and E switch the gizmo, but not while a field has the focus or a modifier key is held.
export function gizmoKey(event, active = globalThis.document?.activeElement) {
  if (event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return null;
  const tag = active?.tagName;
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || active?.isContentEditable) return null;
  const key = String(event.key || '').toLowerCase();
  if (key === 'w') return 'translate';
  if (key === 'e') return 'rotate';
  return null;
}

// A dropped file the studio opens as a scene.
export const isSceneFileName = (name) => /\.(lumora|json)$/i.test(String(name || ''));

// The set in an opened file's text, or an error worded for "Não deu para abrir: <message>".
export function openSceneText(text) {
  let set;
  try {
    set = setOfFile(text);
  } catch (err) {
    if (err instanceof SyntaxError) throw new Error('não é uma cena do Lumora');
    throw err;
  }
  return set;
}

const JOINTS = {
  hip: 'quadril', spine: 'cintura', chest: 'peito', neck: 'pescoço', head: 'cabeça', upperarm: 'ombro',
  lowerarm: 'cotovelo', hand: 'pulso', upperleg: 'quadril', lowerleg: 'joelho', foot: 'tornozelo',
};
// A joint's name in the inspector: "ombro esquerdo" for `upperarm_l`; the trunk's have no side.
export function jointLabel(joint) {
  const [part, side] = String(joint).split('_');
  const name = JOINTS[part] || part;
  if (side === 'l') return `${name} esquerdo`;
  if (side === 'r') return `${name} direito`;
  return name;
}

export const AIM_PRESETS = [['face', 'Rosto'], ['hair', 'Cabelo'], ['shoulder', 'Ombro'], ['back', 'Fundo']];
