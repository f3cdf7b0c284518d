// The model of one photo set: the closed studio with its paper sweep, the subject, fixtures, props,
// the environment and the photographic camera; the meter at the subject's face; the set document
// ("lumora-set") and the scene file ("lumora-scene") that carry it.
import * as THREE from 'three';
import { PhysicalCamera } from 'three-gpu-pathtracer';
import { setShutter } from './exposure.js';
import { FixtureObject, isTool, makeFixture } from './fixtures.js';
import { absent, checkers, plain } from './reading.js';
import {
  PropCatalog, PropObject, assetBase, character, environment, gltfLoader, loadCharacter, loadEnvironment, newProp,
} from './assets.js';

export const SET_FORMAT = 'lumora-set';
export const SCENE_FORMAT = 'lumora-scene';

export const BACKDROPS = Object.freeze({
  white: { name: 'Branco', color: 0xf4f4f2 },
  gray: { name: 'Cinza médio', color: 0x7c7d80 },
  black: { name: 'Preto', color: 0x0d0d0f },
  blue: { name: 'Azul petróleo', color: 0x1f4f5f },
  terracotta: { name: 'Terracota', color: 0xb0583a },
  purple: { name: 'Roxo', color: 0x5b2a86 },
  none: { name: 'Sem papel (aparece o ambiente)', color: null },
});

export const SENSORS = Object.freeze({
  mf66: { name: 'Filme 6×6 (56 mm, 0,64×)', width: 56 },
  mf: { name: 'Médio formato digital (43,8 mm, 0,79×)', width: 43.8 },
  ff: { name: 'Full frame (36 mm)', width: 36 },
  apsh: { name: 'APS-H (27,9 mm, 1,3×)', width: 27.9 },
  apsc: { name: 'APS-C (23,5 mm, 1,5×)', width: 23.5 },
  apsc16: { name: 'APS-C Canon (22,3 mm, 1,6×)', width: 22.3 },
  m43: { name: 'Micro 4/3 (17,3 mm, 2×)', width: 17.3 },
});

const lens = (key, name, min, max, widest) => ({ key, name, min, max, widest });
// In the order the lens list shows them, the primes first.
export const LENSES = Object.freeze([
  lens('24', 'Fixa 24 mm f/1.4', 24, 24, 1.4), lens('35', 'Fixa 35 mm f/1.4', 35, 35, 1.4),
  lens('50', 'Fixa 50 mm f/1.2', 50, 50, 1.2), lens('85', 'Fixa 85 mm f/1.4', 85, 85, 1.4),
  lens('105', 'Fixa 105 mm f/2.8 macro', 105, 105, 2.8), lens('135', 'Fixa 135 mm f/1.8', 135, 135, 1.8),
  lens('16-35', '16-35 mm f/2.8', 16, 35, 2.8), lens('24-70', '24-70 mm f/2.8', 24, 70, 2.8),
  lens('24-105', '24-105 mm f/4', 24, 105, 4), lens('18-55', '18-55 mm f/3.5 (kit)', 18, 55, 3.5),
  lens('70-200', '70-200 mm f/2.8', 70, 200, 2.8), lens('100-400', '100-400 mm f/4.5', 100, 400, 4.5),
]);

export const FORMATS = Object.freeze({ '3:2': [3, 2], '4:3': [4, 3], '5:4': [5, 4], '16:9': [16, 9], '1:1': [1, 1] });

export function frameAspect(cam) {
  const [w, h] = FORMATS[cam.format] || FORMATS['3:2'];
  return cam.portrait ? h / w : w / h;
}

export const sensorWidth = (key) => (SENSORS[key] || SENSORS.ff).width;

export function defaultCamera() {
  return {
    focal: 85, fNumber: 8, iso: 100, shutter: 1 / 125, sensor: 'ff', lens: '24-105', format: '3:2', portrait: true,
    focus: 'auto', focusPoint: null, wb: 5500, tint: 0, pos: [0, 1.62, 3.2], target: [0, 1.6, 0],
  };
}

// The camera's flight path lives with the recorder; the scene only keeps and copies it.
export const newAnimation = () => ({ keys: [] });

const deep = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
const DEG = Math.PI / 180;
const EYES = new THREE.Vector3(0, 1.62, 0);
export const BUST_URL = 'models/bust.glb';

function loadBustFile() {
  return gltfLoader().loadAsync(new URL(BUST_URL, globalThis.document?.baseURI || globalThis.location?.href).href)
    .then((gltf) => gltf.scene);
}

// The swept paper's profile (z, y): flat to −1.8, a quarter circle of 0.8 m up to vertical at −2.6, then to 3.2 m.
export function sweepProfile() {
  const points = [[0, 0]];
  for (let i = 0; i < 13; i += 1) {
    const t = (i / 12) * (Math.PI / 2);
    points.push([-1.8 - 0.8 * Math.sin(t), 0.8 - 0.8 * Math.cos(t)]);
  }
  points.push([-2.6, 3.2]);
  return points;
}

export class StudioScene {
  // `options.bust` loads the bust model (a promise of an object); `options.base` is the asset base.
  constructor(options = {}) {
    this.options = options;
    this.scene = new THREE.Scene();
    this.scene.background = new THREE.Color(0x000000);
    this.camera = new PhysicalCamera(30, 2 / 3, 0.05, 60);
    this.camera.apertureBlades = 7;
    this.fixtures = [];
    this.props = [];
    this.env = 'studio';
    this.envRot = 0;
    this.envTilt = 0;
    this.envEv = 0;
    this.envLux = 0;
    this.envScale = 1;
    this.envTexture = null;
    this.showSubject = true;
    this.character = 'bust';
    this.anim = newAnimation();
    this.subjectPos = [0, 0, 0];
    this.subjectRot = 0;
    this.eyeLocal = EYES.clone();
    this.subjectHead = EYES.clone();
    this.rig = null;
    this.posePreset = 'natural';
    this.pendingPose = null;
    this.backdrop = 'gray';
    this.cam = defaultCamera();
    this.onChange = null;
    this.loading = Promise.resolve();
    this.subject = new THREE.Group();
    this.subject.name = 'modelo';
    this.subjectProxy = { id: 'modelo', isSubject: true, group: this.subject };
    this.subject.userData.subject = this.subjectProxy;
    this.scene.add(this.subject);
    this.buildRoom();
    this.setBackdrop(this.backdrop);
    this.applyCamera();
  }

  get base() { return this.options.base || assetBase(); }

  buildRoom() {
    const room = new THREE.Group();
    room.name = 'sala';
    const floor = new THREE.Mesh(new THREE.PlaneGeometry(14, 14), new THREE.MeshStandardMaterial({ color: 0x3b3b3e, roughness: 0.85 }));
    floor.rotation.x = -Math.PI / 2;
    floor.receiveShadow = true;
    room.add(floor);
    this.walls = new THREE.Group();
    const dark = new THREE.MeshStandardMaterial({ color: 0x1c1c1f, roughness: 0.95 });
    for (let i = 0; i < 4; i += 1) {
      const wall = new THREE.Mesh(new THREE.PlaneGeometry(14, 4.5), dark);
      wall.rotation.y = i * Math.PI / 2;
      wall.position.set(Math.sin(i * Math.PI / 2) * -7, 2.25, Math.cos(i * Math.PI / 2) * -7);
      this.walls.add(wall);
    }
    const ceiling = new THREE.Mesh(new THREE.PlaneGeometry(14, 14), dark);
    ceiling.rotation.x = Math.PI / 2;
    ceiling.position.y = 4.5;
    this.walls.add(ceiling);
    room.add(this.walls);
    const profile = sweepProfile();
    const positions = [];
    const index = [];
    profile.forEach(([z, y], i) => {
      positions.push(-1.35, y, z, 1.35, y, z);
      if (i > 0) { const a = 2 * (i - 1); index.push(a, a + 1, a + 2, a + 1, a + 3, a + 2); }
    });
    const geometry = new THREE.BufferGeometry();
    geometry.setAttribute('position', new THREE.Float32BufferAttribute(positions, 3));
    geometry.setIndex(index);
    geometry.computeVertexNormals();
    this.paper = new THREE.Mesh(geometry, new THREE.MeshStandardMaterial({ color: 0x7c7d80, roughness: 0.92, side: THREE.DoubleSide }));
    this.paper.receiveShadow = true;
    this.paper.name = 'fundo';
    room.add(this.paper);
    this.room = room;
    this.scene.add(room);
  }

  setBackdrop(key) {
    const backdrop = BACKDROPS[key];
    if (!backdrop) return;
    this.backdrop = key;
    this.paper.visible = backdrop.color !== null;
    if (backdrop.color !== null) this.paper.material.color.setHex(backdrop.color);
  }

  // --- subject ---

  buildBust() {
    const group = new THREE.Group();
    const torso = new THREE.Mesh(new THREE.CapsuleGeometry(0.24, 0.5, 8, 24),
      new THREE.MeshStandardMaterial({ color: 0x26262b, roughness: 0.8 }));
    torso.scale.set(1.42, 1, 0.52);
    torso.position.set(0, 0.93, -0.03);
    torso.castShadow = true;
    torso.receiveShadow = true;
    group.add(torso);
    const loading = (this.options.bust || loadBustFile)().then((model) => {
      model.traverse((node) => {
        if (!node.isMesh) return;
        const old = node.material;
        node.material = new THREE.MeshPhysicalMaterial({
          map: old?.map || null, normalMap: old?.normalMap || null, color: old?.map ? 0xffffff : (old?.color || 0xc8a088),
          roughness: 0.52, sheen: 0.2, sheenRoughness: 0.6,
        });
        if (node.material.map) node.material.map.colorSpace = THREE.SRGBColorSpace;
        node.material.normalScale.set(0.8, 0.8);
        node.castShadow = true;
        node.receiveShadow = true;
      });
      const box = new THREE.Box3().setFromObject(model);
      const s = 0.5 / Math.max(1e-6, box.max.y - box.min.y);
      model.scale.multiplyScalar(s);
      const scaled = new THREE.Box3().setFromObject(model);
      const centre = scaled.getCenter(new THREE.Vector3());
      model.position.x -= centre.x;
      model.position.z -= centre.z;
      model.position.y += 1.76 - scaled.max.y;
      group.add(model);
      return group;
    });
    return loading;
  }

  loadSubject() { return this.setCharacter(this.character); }

  // The latest request wins: a load that finishes after another was asked for is dropped.
  async setCharacter(id) {
    const known = character(id) || id.startsWith('custom:') || id.startsWith('team:');
    const wanted = known ? id : 'bust';
    this.character = wanted;
    let shown = wanted;
    let model;
    try {
      model = wanted === 'bust' ? await this.buildBust() : await loadCharacter(wanted, this.base);
    } catch (err) {
      // An imported or team model that cannot be had gives way to the bust; a catalogue one is the caller's to report.
      if (!wanted.startsWith('custom:') && !wanted.startsWith('team:')) throw err;
      if (this.character !== wanted) return false;
      shown = 'bust';
      this.character = 'bust';
      model = await this.buildBust();
    }
    if (this.character !== shown) return false;
    for (const child of [...this.subject.children]) this.subject.remove(child);
    model.traverse((node) => { if (node.isMesh) node.userData.subject = this.subjectProxy; });
    this.subject.add(model);
    this.rig = model.userData.rig || null;
    this.#applyPending();
    this.updateEyes();
    this.setSubjectPlace(this.subjectPos, this.subjectRot);
    this.onChange?.();
    return true;
  }

  #applyPending() {
    const pose = this.pendingPose;
    this.pendingPose = null;
    if (!this.rig) return;
    if (pose?.bones) {
      this.rig.load(pose.bones);
      this.posePreset = pose.preset || 'custom';
    } else {
      this.posePreset = pose?.preset || 'natural';
      this.rig.applyPose(this.posePreset);
    }
  }

  setSubjectPlace(pos, rot) {
    this.subjectPos = [pos[0], 0, pos[2]];
    this.subjectRot = rot;
    this.subject.position.set(pos[0], 0, pos[2]);
    this.subject.rotation.set(0, rot * DEG, 0);
    this.subject.updateMatrixWorld(true);
    this.updateEyes();
  }

  toSubject(point) {
    return point.clone().sub(new THREE.Vector3(...this.subjectPos)).applyAxisAngle(new THREE.Vector3(0, 1, 0), -this.subjectRot * DEG);
  }

  fromSubject(point) {
    return point.clone().applyAxisAngle(new THREE.Vector3(0, 1, 0), this.subjectRot * DEG).add(new THREE.Vector3(...this.subjectPos));
  }

  updateEyes() {
    this.eyeLocal = (this.rig && this.rig.eyes()) || EYES.clone();
    this.subjectHead = this.fromSubject(this.eyeLocal);
  }

  setPose(preset) {
    if (!this.rig) return false;
    this.posePreset = preset;
    this.rig.applyPose(preset);
    this.updateEyes();
    return true;
  }

  poseEdited() {
    this.posePreset = 'custom';
    this.rig?.rebake();
    this.updateEyes();
  }

  setSubjectVisible(visible) {
    this.showSubject = Boolean(visible);
    this.subject.visible = this.showSubject;
  }

  // --- environment ---

  async setEnvironment(id, rot = this.envRot) {
    const entry = environment(id);
    const wanted = entry ? id : 'studio';
    this.env = wanted;
    this.envRot = rot;
    this.envLux = 0;
    if (wanted === 'studio') {
      this.envTexture = null;
      this.scene.environment = null;
      this.scene.background = new THREE.Color(0x000000);
      this.walls.visible = true;
      return true;
    }
    const loaded = await loadEnvironment(wanted, this.base);
    if (this.env !== wanted) return false;
    this.walls.visible = false;
    this.envTexture = loaded.texture;
    this.envScale = loaded.scale;
    this.scene.environment = loaded.texture;
    this.scene.background = loaded.texture;
    this.envLux = entry.lux * 2 ** this.envEv;
    this.applyEnvExposure();
    this.setEnvironmentRotation(this.envRot, this.envTilt);
    return true;
  }

  applyEnvExposure() {
    if (this.env === 'studio') return;
    const intensity = this.envScale * 2 ** this.envEv * this.cam.shutter;
    this.scene.environmentIntensity = intensity;
    this.scene.backgroundIntensity = intensity;
  }

  setEnvironmentRotation(rot, tilt) {
    this.envRot = rot;
    this.envTilt = tilt;
    const euler = new THREE.Euler(tilt * DEG, rot * DEG, 0, 'YXZ');
    this.scene.environmentRotation.copy(euler);
    this.scene.backgroundRotation.copy(euler);
  }

  setEnvironmentEv(ev) {
    this.envEv = ev;
    const entry = environment(this.env);
    if (this.env !== 'studio' && entry) this.envLux = entry.lux * 2 ** ev;
    this.applyEnvExposure();
  }

  // --- props and fixtures ---

  addProp(state = newProp()) {
    const prop = new PropObject(state, this.base);
    this.props.push(prop);
    this.scene.add(prop.group);
    return prop;
  }

  removeProp(prop) {
    this.props = this.props.filter((p) => p !== prop);
    prop.dispose();
  }

  addFixture(state = makeFixture()) {
    const fixture = new FixtureObject(state);
    fixture.resolveAim = (id) => this.#toolFace(id);
    this.fixtures.push(fixture);
    this.scene.add(fixture.group);
    fixture.update();
    return fixture;
  }

  #toolFace(id) {
    const tool = this.fixtures.find((f) => f.state.id === id && isTool(f.entry));
    return tool ? tool.face().c : null;
  }

  removeFixture(fixture) {
    this.fixtures = this.fixtures.filter((f) => f !== fixture);
    fixture.dispose();
    this.updateAimers();
  }

  updateAimers() {
    for (const f of this.fixtures) if (f.state.aimAt) f.update();
  }

  clearFixtures() {
    for (const f of this.fixtures) f.dispose();
    this.fixtures = [];
  }

  // --- camera and meter ---

  applyCamera() {
    const cam = this.cam;
    const camera = this.camera;
    camera.filmGauge = sensorWidth(cam.sensor);
    camera.aspect = frameAspect(cam);
    camera.setFocalLength(cam.focal);
    camera.position.fromArray(cam.pos);
    camera.lookAt(new THREE.Vector3(...cam.target));
    camera.fStop = cam.fNumber;
    if (cam.focus === 'point' && Array.isArray(cam.focusPoint)) {
      camera.focusDistance = Math.max(0.2, camera.position.distanceTo(new THREE.Vector3(...cam.focusPoint)));
    } else if (typeof cam.focus === 'number' && cam.focus > 0) {
      camera.focusDistance = cam.focus;
    } else {
      camera.focusDistance = camera.position.distanceTo(this.subjectHead);
    }
    camera.updateProjectionMatrix();
    camera.updateMatrixWorld(true);
    setShutter(cam.shutter);
    for (const f of this.fixtures) f.update();
    this.applyEnvExposure();
  }

  // The incident reading at the face: direct light, one bounce off each tool, and the place's own light.
  meter() {
    const t = this.cam.shutter;
    const eyes = this.subjectHead;
    const e = new THREE.Vector3(...this.cam.pos).sub(eyes).normalize();
    const point = eyes.clone().addScaledVector(e, 0.11);
    const lights = this.fixtures.filter((f) => !isTool(f.entry));
    const exposure = (f, at, normal) => f.illuminanceAt(at, normal) * (f.entry.continuous ? t : 1);
    const per = [];
    let total = 0;
    for (const f of this.fixtures) {
      const entry = f.entry;
      let H;
      if (!isTool(entry)) {
        H = exposure(f, point, e);
      } else {
        const { c, n } = f.face();
        const S = lights.reduce((sum, light) => sum + exposure(light, c, n), 0);
        const toward = point.clone().sub(c);
        const l = Math.max(0.2, toward.length());
        toward.normalize();
        const [w, h] = entry.size;
        const A = entry.tool === 'disk' ? Math.PI * (w / 2) ** 2 : entry.tool === 'vflat' ? 2 * w * h * 0.7 : w * h;
        H = (entry.refl * S * A * Math.max(0, n.dot(toward)) * Math.max(0, -e.dot(toward))) / (Math.PI * l * l);
      }
      per.push({ id: f.state.id, H, bounce: isTool(entry) });
      total += H;
    }
    const ambient = this.envLux * t;
    return { total: total + ambient, per, ambient };
  }

  // --- set documents ---

  toJson() {
    return {
      format: SET_FORMAT,
      version: 1,
      backdrop: this.backdrop,
      camera: deep(this.cam),
      fixtures: this.fixtures.map((f) => deep(f.state)),
      env: this.env,
      envRot: this.envRot,
      envTilt: this.envTilt,
      envEv: this.envEv,
      subject: this.showSubject,
      subjectPos: [...this.subjectPos],
      subjectRot: this.subjectRot,
      pose: this.rig ? { preset: this.posePreset, bones: this.posePreset === 'custom' ? this.rig.save() : null } : null,
      character: this.character,
      props: this.props.map((p) => deep(p.state)),
      anim: deep(this.anim),
    };
  }

  // Opens a set; anything but a "lumora-set" document is refused (false) and changes nothing, and
  // so does a set that cannot be opened, which throws its reason in the user's words (readSet).
  // Loads that take time (subject, props, environment) go on in `loading`.
  fromJson(doc) {
    const set = readSet(doc);
    if (!set) return false;
    this.clearFixtures();
    this.setSubjectPlace(set.subjectPos || [0, 0, 0], set.subjectRot ?? 0);
    for (const state of set.fixtures) this.addFixture(makeFixture(state.modifier, state));
    this.updateAimers();
    if (set.camera) this.cam = { ...defaultCamera(), ...this.cam, ...deep(set.camera) };
    this.setBackdrop(BACKDROPS[set.backdrop] ? set.backdrop : 'gray');
    this.applyCamera();
    for (const prop of [...this.props]) this.removeProp(prop);
    const loads = [];
    for (const state of set.props) {
      if (!PropCatalog[state.prop]) continue;
      const prop = this.addProp(newProp(state.prop, { id: state.id, pos: state.pos, rot: state.rot }));
      loads.push(prop.ready.catch(() => null));
    }
    this.setSubjectVisible(set.subject !== false);
    if (set.anim) this.anim = { ...newAnimation(), ...set.anim };
    const wanted = set.character ?? 'bust';
    const pose = set.pose ?? null;
    if (wanted === this.character) {
      if (this.rig) {
        if (pose?.bones) { this.rig.load(pose.bones); this.posePreset = pose.preset || 'custom'; }
        else this.setPose(pose?.preset || 'natural');
      }
      this.updateEyes();
    } else {
      this.pendingPose = pose;
      loads.push(this.setCharacter(wanted).catch(() => null));
    }
    this.envTilt = set.envTilt ?? 0;
    this.envEv = set.envEv ?? 0;
    loads.push(this.setEnvironment(set.env ?? 'studio', set.envRot ?? 0)
      .then((done) => { if (done) this.onChange?.(); }, () => null));
    this.loading = Promise.all(loads);
    return true;
  }
}

// ---- reading a set someone else wrote ----

// Far beyond what the studio's library, schemes and room kits place: a set past these is refused
// before anything is built, instead of freezing the page while thousands of lights are made.
export const SET_LIMITS = Object.freeze({ fixtures: 64, props: 128, keys: 1200, bones: 256 });
// Coordinates in metres and brightness offsets in stops that a set may hold (the room is 14 m wide).
const MAX_METRES = 1000;
const MAX_STOPS = 30;

const { fault, number, text, flag, positive, anyNumber, list: records, fields } = checkers((where) => `o set está danificado (${where})`);
const tooMany = (limit, what) => (count) => {
  throw new Error(`set grande demais: ${count} ${what} (o máximo é ${limit})`);
};
const list = (v, where, limit, what) => records(v, where, limit, tooMany(limit, what));
function point(v, where) {
  if (!Array.isArray(v) || v.length !== 3) fault(where);
  return v.map((x, i) => number(x, `${where}[${i}]`, { min: -MAX_METRES, max: MAX_METRES }));
}

// A tool's power is 0; a light's is above it.
const FIXTURE_FIELDS = {
  id: text, modifier: text, power: (v, where) => number(v, where, { min: 0 }), kelvin: positive, gel: text, on: flag, zoom: positive, grid: text,
  roll: anyNumber, aim: text, aimAt: text, pos: point, target: point,
};
const CAMERA_FIELDS = {
  focal: positive, fNumber: positive, iso: positive, shutter: positive, sensor: text, lens: text, format: text,
  portrait: flag, wb: positive, tint: anyNumber, pos: point, target: point,
  focus: (v, where) => (v === 'auto' || v === 'point' ? v : number(v, where, { min: 0 })),
  focusPoint: point,
};
const PROP_FIELDS = { id: text, prop: text, pos: point, rot: anyNumber };
const KEY_FIELDS = { t: (v, where) => number(v, where, { min: 0 }), pos: point, target: point, focal: positive };

function readPose(v, where) {
  const pose = fields(v, where, { preset: text });
  if (!absent(v.bones)) {
    if (!plain(v.bones)) fault(`${where}.bones`);
    const names = Object.keys(v.bones);
    if (names.length > SET_LIMITS.bones) tooMany(SET_LIMITS.bones, 'juntas na pose')(names.length);
    pose.bones = Object.fromEntries(names.filter((name) => !absent(v.bones[name])).map((name) => {
      const q = v.bones[name];
      if (!Array.isArray(q) || q.length !== 4) fault(`${where}.bones.${name}`);
      return [name, q.map((x, i) => number(x, `${where}.bones.${name}[${i}]`, { min: -1, max: 1 }))];
    }));
  }
  return pose;
}

// The camera move is kept as it was saved, fields of its own included; what it has of a move must be sound.
function readAnim(v, where) {
  fields(v, where, { duration: positive, ease: text });
  list(v.keys, `${where}.keys`, SET_LIMITS.keys, 'pontos na linha do tempo').forEach((key, i) => fields(key, `${where}.keys[${i}]`, KEY_FIELDS));
  return deep(v);
}

// A "lumora-set" document checked and copied into what `fromJson` builds from: numbers finite and
// in range, texts, flags and points of the right kind, lists within SET_LIMITS. Fields left out
// keep their defaults; an animation without a list of keys counts as left out. A document that is
// not a set gives null; a set that cannot be opened throws an Error with the reason in the user's
// words.
export function readSet(doc) {
  if (!SetDocument.is(doc)) return null;
  const set = fields(doc, 'set', {
    backdrop: text, camera: (v, where) => fields(v, where, CAMERA_FIELDS), env: text,
    envRot: anyNumber, envTilt: anyNumber, envEv: (v, where) => number(v, where, { min: -MAX_STOPS, max: MAX_STOPS }),
    subject: flag, subjectPos: point, subjectRot: anyNumber, pose: readPose, character: text,
  });
  set.fixtures = list(doc.fixtures, 'set.fixtures', SET_LIMITS.fixtures, 'luzes e peças')
    .map((f, i) => fields(f, `set.fixtures[${i}]`, FIXTURE_FIELDS));
  set.props = list(doc.props, 'set.props', SET_LIMITS.props, 'objetos')
    .map((p, i) => fields(p, `set.props[${i}]`, PROP_FIELDS));
  if (plain(doc.anim) && Array.isArray(doc.anim.keys)) set.anim = readAnim(doc.anim, 'set.anim');
  return set;
}

// The content of a ".lumora" file: the set and a small picture of the photo.
export function sceneFile(set, thumb, now = new Date()) {
  return { format: SCENE_FORMAT, version: 1, app: 'Lumora', saved: now.toISOString(), set, thumb };
}

// The set inside an opened file: a scene file's set, or the text taken as a set itself.
export function setOfFile(text) {
  const parsed = JSON.parse(text);
  const set = parsed && parsed.format === SCENE_FORMAT ? parsed.set : parsed;
  if (!set || set.format !== SET_FORMAT) throw new Error('não é uma cena do Lumora');
  return set;
}

export const SceneFile = Object.freeze({ FORMAT: SCENE_FORMAT, make: sceneFile, setOf: setOfFile });

// The set document's tag and a check of it, for those that carry sets (schemes, entries, files).
export const SetDocument = Object.freeze({
  FORMAT: SET_FORMAT,
  VERSION: 1,
  is: (doc) => Boolean(doc) && typeof doc === 'object' && doc.format === SET_FORMAT,
});
