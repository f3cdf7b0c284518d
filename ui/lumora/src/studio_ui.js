// The studio tab's controls over the mounted studio (scene, set-up view, viewer, meter): the
// library and scenery on the left, the gizmo and picking in the set-up view, the inspectors, the
// camera panel, the viewer's gestures, the shoot bar, scene files, lock marks, the camera timeline
// and the video recorder.
import * as THREE from 'three';
import { TransformControls } from 'three/examples/jsm/controls/TransformControls.js';

import { sampleCamera, pathPoints } from './animation.js';
import {
  BUST_CREDIT, Characters, EnvironmentCatalog, POSE_PRESETS, PropCatalog, RoomKits, character, newProp, setTeamModelFetcher,
} from './assets.js';
import { APERTURES, ISOS, SHUTTERS, WB_PRESETS, apertureLabel, cameraNotes, isoLabel, shutterLabel, wbLabel } from './exposure.js';
import { FIXTURE_HINTS, FixtureCatalog, GELS, GRIDS, catalogEntry, isTool, makeFixture, powerText, powerToSlider, sliderToPower } from './fixtures.js';
import { isUnlocked, unlockLevel, gameState } from './missions.js';
import { BACKDROPS, FORMATS, LENSES, SENSORS, frameAspect, sceneFile } from './scene.js';
import { schemeRefusal } from './schemes.js';
import { DEFAULT_PHOTO_SIZE, DEFAULT_QUALITY, PHOTO_QUALITIES, PHOTO_SIZES, fileStamp, sizeLabel } from './photo.js';
import { openRecordDialog, showResultCard } from './record_ui.js';
import {
  AIM_PRESETS, CAMERA_HEIGHT, LIGHT_HEIGHT, PROP_HEIGHT, apertureAllowed, cameraAround, chooseLens, clamp, gizmoKey,
  isPrime, isSceneFileName, jointLabel, lensOf, libraryPlace, openSceneText, propPlace, turnCamera, wheelFocal,
} from './studio_rules.js';
import { createTimeline } from './timeline.js';
import { openModal } from './modal.js';
import { recordVideo } from './video.js';
import { errorText } from './elements.js';

const DEG = Math.PI / 180;
const v3 = (a) => new THREE.Vector3(a[0], a[1], a[2]);

// A light's aim preset as a point in the world: the eyes, the hair, the shoulder or the paper.
export function aimPoint(studio, aim) {
  const eyes = studio.eyeLocal.clone ? studio.eyeLocal.clone() : v3(studio.eyeLocal);
  if (aim === 'hair') return studio.fromSubject(eyes.add(new THREE.Vector3(0, 0.14, -0.05))).toArray();
  if (aim === 'shoulder') return studio.fromSubject(eyes.add(new THREE.Vector3(0, -0.32, 0))).toArray();
  if (aim === 'back') return [studio.subjectPos[0], 1.45, -2.5];
  return studio.subjectHead.toArray();
}

// `tab`: the mounted studio (studio, photo, setup, state, addLight, applyCamera, changed,
// refreshMeter, sizeViewer, renderFinalPhoto, savePhoto, saveSetSheet, lastPhoto).
// `deps`: {doc, view, toast, saveViaHost, saveVideoViaHost, applyScheme(id), community()}.
export function createStudioUi(tab, deps) {
  const { doc, view, toast } = deps;
  const { studio, setup, photo } = tab;
  const win = doc.defaultView;
  const left = view.querySelector('.lm-panel');
  const stage = view.querySelector('.lm-stage');
  const right = view.querySelector('.lm-panel.right');

  function el(tag, className, text) {
    const node = doc.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }
  function button(text, className = '', title = '') {
    const b = el('button', className, text);
    b.type = 'button';
    if (title) b.title = title;
    return b;
  }
  function section(parent, title, open = true) {
    const box = el('details', 'lm-section');
    box.open = open;
    box.append(el('summary', '', title));
    parent.append(box);
    return box;
  }
  function field(parent, label, control, out) {
    const row = el('label', 'lm-field');
    row.append(el('span', 'lm-field-label', label), control);
    if (out) row.append(out);
    parent.append(row);
    return row;
  }
  function range(min, max, step) {
    const input = el('input');
    Object.assign(input, { type: 'range', min: String(min), max: String(max), step: String(step) });
    return input;
  }
  function option(value, text) {
    const o = el('option', '', text);
    o.value = String(value);
    return o;
  }
  function choice(options) {
    const s = el('select');
    for (const [value, text] of options) s.append(option(value, text));
    return s;
  }
  // Marks an element for the lock marks: its kind and id.
  const lockable = (node, kind, id) => {
    node.dataset.lockKind = kind;
    node.dataset.lockId = id;
    return node;
  };

  let timeline = null;
  let busy = false;
  // "Personalizado (K)" shows the kelvin slider even on a preset's value.
  let wbCustom = false;

  // ---- locks ----

  function checkLock(kind, id) {
    if (kind === 'scheme') {
      const refused = schemeRefusal(id);
      if (refused) toast(refused);
      return !refused;
    }
    if (isUnlocked(kind, id)) return true;
    toast(`Bloqueado: libera no nível ${unlockLevel(kind, id)}. Ganhe XP na Trilha e nos desafios.`);
    return false;
  }

  function markLocks() {
    for (const node of doc.querySelectorAll('[data-lock-kind]')) {
      const { lockKind: kind, lockId: id } = node.dataset;
      const locked = kind === 'scheme' ? Boolean(schemeRefusal(id)) : !isUnlocked(kind, id);
      if (node.tagName === 'OPTION') {
        node.dataset.name ||= node.textContent;
        node.textContent = locked ? `${node.dataset.name} · Nv ${unlockLevel(kind, id)} 🔒` : node.dataset.name;
        continue;
      }
      node.classList.toggle('locked', locked);
      let badge = node.querySelector(':scope > .lm-lock');
      if (locked && !badge) {
        badge = el('span', 'lm-lock');
        node.append(badge);
      }
      if (badge) {
        badge.textContent = kind === 'scheme' ? 'missão' : `Nv ${unlockLevel(kind, id)}`;
        badge.hidden = !locked;
      }
    }
    timeline?.refreshLocks();
  }

  // ---- selection, gizmo and overlays ----

  const overlay = setup.overlay;
  const gizmo = new TransformControls(setup.camera, setup.renderer.domElement);
  gizmo.size = 0.8;
  const handle = new THREE.Object3D();
  overlay.add(handle);
  overlay.add(gizmo.getHelper ? gizmo.getHelper() : gizmo);
  const sel = { target: null, cameraPart: null, dragging: false, gizmoMode: 'translate', oldDistance: 1, posing: false, joint: null };
  // Hand posing: a small sphere on every joint of the subject's rig, drawn over everything.
  const joints = new THREE.Group();
  overlay.add(joints);
  const jointWorld = (name) => {
    const local = studio.rig?.joint(name);
    return local ? studio.fromSubject(local) : null;
  };
  // A joint's own axes in the world: its bone's turn in the model, then the subject's facing.
  const jointAxes = (name) => {
    const bone = studio.rig?.bones[name];
    const facing = new THREE.Quaternion().setFromAxisAngle(new THREE.Vector3(0, 1, 0), studio.subjectRot * DEG);
    if (!bone) return facing;
    studio.rig.root.updateMatrixWorld(true);
    return facing.multiply(bone.getWorldQuaternion(new THREE.Quaternion()));
  };
  function updateJoints() {
    joints.clear();
    joints.visible = sel.posing && Boolean(studio.rig);
    if (!joints.visible) return;
    for (const name of Object.keys(studio.rig.bones)) {
      const at = jointWorld(name);
      if (!at) continue;
      const ball = new THREE.Mesh(new THREE.SphereGeometry(0.028, 12, 8),
        new THREE.MeshBasicMaterial({ color: name === sel.joint ? 0xffffff : 0xa78bfa, depthTest: false }));
      ball.renderOrder = 10;
      ball.position.copy(at);
      ball.userData.joint = name;
      joints.add(ball);
    }
  }

  const frustum = new THREE.CameraHelper(new THREE.PerspectiveCamera(30, 2 / 3, 0.05, 0.45));
  overlay.add(frustum);
  const cameraBox = new THREE.Mesh(new THREE.BoxGeometry(0.32, 0.26, 0.4), new THREE.MeshBasicMaterial({ visible: false }));
  overlay.add(cameraBox);
  const targetMarker = new THREE.Mesh(new THREE.SphereGeometry(0.05, 16, 12), new THREE.MeshBasicMaterial({ color: 0xa78bfa }));
  overlay.add(targetMarker);
  const aimLine = new THREE.Line(new THREE.BufferGeometry(), new THREE.LineBasicMaterial({ color: 0xb98cff }));
  overlay.add(aimLine);
  const pathLine = new THREE.Line(new THREE.BufferGeometry(), new THREE.LineDashedMaterial({ color: 0xa78bfa, dashSize: 0.06, gapSize: 0.04 }));
  overlay.add(pathLine);
  const keyMarks = new THREE.Group();
  overlay.add(keyMarks);

  function updateOverlays() {
    const cam = studio.cam;
    const probe = frustum.camera;
    probe.position.fromArray(cam.pos);
    probe.lookAt(v3(cam.target));
    probe.fov = studio.camera.getEffectiveFOV ? studio.camera.getEffectiveFOV() : studio.camera.fov;
    probe.aspect = frameAspect(cam);
    probe.updateProjectionMatrix();
    probe.updateMatrixWorld(true);
    frustum.update();
    cameraBox.position.fromArray(cam.pos);
    cameraBox.quaternion.copy(probe.quaternion);
    targetMarker.position.fromArray(cam.target);
    const keys = studio.anim?.keys || [];
    targetMarker.visible = Boolean(sel.cameraPart) || keys.length > 0;
    const light = sel.target?.state && !sel.target.isProp ? sel.target : null;
    aimLine.visible = Boolean(light);
    if (light) aimLine.geometry.setFromPoints([v3(light.state.pos), v3(light.state.target)]);
    const points = pathPoints(studio.anim);
    pathLine.visible = points.length > 1;
    if (points.length > 1) {
      pathLine.geometry.setFromPoints(points.map(v3));
      pathLine.computeLineDistances();
    }
    keyMarks.clear();
    const chosen = timeline?.selected();
    for (const key of keys) {
      const mark = new THREE.Mesh(new THREE.SphereGeometry(0.035, 10, 8), new THREE.MeshBasicMaterial({ color: key === chosen ? 0xffffff : 0x8b5cf6 }));
      mark.position.fromArray(key.pos);
      keyMarks.add(mark);
    }
    tab.state.dirty = true;
  }

  function placeHandle() {
    const t = sel.target;
    handle.rotation.set(0, 0, 0);
    if (sel.cameraPart) {
      handle.position.fromArray(studio.cam[sel.cameraPart]);
    } else if (sel.joint) {
      handle.position.copy(jointWorld(sel.joint) || new THREE.Vector3());
      handle.quaternion.copy(jointAxes(sel.joint));
      sel.jointTurn = handle.quaternion.clone();
    } else if (t?.isSubject) {
      handle.position.fromArray(studio.subjectPos);
      handle.rotation.y = studio.subjectRot * DEG;
    } else if (t?.isProp) {
      handle.position.fromArray(t.state.pos);
      handle.rotation.y = t.state.rot * DEG;
    } else if (t?.state) {
      handle.position.fromArray(t.state.pos);
      handle.lookAt(v3(t.state.target));
      handle.rotateZ((t.state.roll || 0) * DEG);
      sel.oldDistance = v3(t.state.pos).distanceTo(v3(t.state.target));
    }
    handle.updateMatrixWorld(true);
  }

  function attachGizmo() {
    if (sel.target || sel.cameraPart) {
      placeHandle();
      gizmo.attach(handle);
      gizmo.setMode(sel.cameraPart ? 'translate' : sel.joint ? 'rotate' : sel.gizmoMode);
      gizmo.setSpace(sel.joint || (sel.target?.state && !sel.target.isProp) ? 'local' : 'world');
      // What stands on the floor turns only about the vertical; a joint turns every way.
      const flat = !sel.joint && (sel.target?.isProp || sel.target?.isSubject || sel.target?.entry?.tool === 'vflat');
      gizmo.showX = gizmo.showZ = !(flat && gizmo.mode === 'rotate');
    } else gizmo.detach();
  }

  function select(target, joint = null) {
    sel.target = target || null;
    sel.cameraPart = null;
    sel.joint = joint;
    if (!sel.target?.isSubject) sel.posing = false;
    updateJoints();
    attachGizmo();
    renderInspector();
    tab.state.selected = sel.target;
    tab.refreshMeter();
    updateOverlays();
  }

  function moveCamera(part) {
    sel.target = null;
    sel.cameraPart = part;
    attachGizmo();
    renderInspector();
    updateOverlays();
  }

  function lightMoved(fixture, mode) {
    const s = fixture.state;
    if (mode === 'translate') {
      handle.position.y = clamp(handle.position.y, LIGHT_HEIGHT);
      s.pos = handle.position.toArray();
      if (s.aimAt) fixture.update();
    } else {
      const forward = new THREE.Vector3(0, 0, 1).applyQuaternion(handle.quaternion);
      s.target = handle.position.clone().add(forward.multiplyScalar(Math.max(0.6, sel.oldDistance))).toArray();
      s.aimAt = null;
      s.aim = 'free';
      const plain = new THREE.Object3D();
      plain.position.copy(handle.position);
      plain.lookAt(v3(s.target));
      const upPlain = new THREE.Vector3(0, 1, 0).applyQuaternion(plain.quaternion);
      const upNow = new THREE.Vector3(0, 1, 0).applyQuaternion(handle.quaternion);
      const axis = new THREE.Vector3(0, 0, 1).applyQuaternion(plain.quaternion);
      const angle = Math.atan2(new THREE.Vector3().crossVectors(upPlain, upNow).dot(axis), upPlain.dot(upNow));
      s.roll = Math.round(angle / DEG);
    }
    fixture.update();
    studio.updateAimers();
  }

  gizmo.addEventListener('dragging-changed', (event) => {
    sel.dragging = event.value;
    setup.orbit.enabled = !event.value;
    if (!event.value) placeHandle();
  });
  gizmo.addEventListener('objectChange', () => {
    const mode = gizmo.mode;
    const t = sel.target;
    if (sel.cameraPart) {
      handle.position.y = clamp(handle.position.y, CAMERA_HEIGHT);
      studio.cam[sel.cameraPart] = handle.position.toArray();
      applyCamera();
      return;
    }
    if (!t) return;
    if (sel.joint && studio.rig) {
      // The turn since the last change, in world terms, then into the subject's own frame.
      const delta = handle.quaternion.clone().multiply(sel.jointTurn.clone().invert());
      sel.jointTurn = handle.quaternion.clone();
      const facing = new THREE.Quaternion().setFromAxisAngle(new THREE.Vector3(0, 1, 0), studio.subjectRot * DEG);
      const local = facing.clone().invert().multiply(delta).multiply(facing);
      studio.rig.rotateWorld(studio.rig.bones[sel.joint], local);
      studio.poseEdited();
      updateJoints();
      applyCamera();
      tab.changed('scene');
      return;
    }
    if (t.isSubject) {
      handle.position.y = 0;
      studio.setSubjectPlace(handle.position.toArray(), Math.round(handle.rotation.y / DEG));
      studio.updateAimers();
      for (const f of studio.fixtures) if (f.state.aim && f.state.aim !== 'free' && !f.state.aimAt) aimFixture(f, f.state.aim);
      applyCamera();
    } else if (t.isProp) {
      handle.position.y = clamp(handle.position.y, PROP_HEIGHT);
      t.state.pos = handle.position.toArray();
      if (mode === 'rotate') t.state.rot = Math.round(new THREE.Euler().setFromQuaternion(handle.quaternion, 'YXZ').y / DEG);
      t.update();
      studio.updateAimers();
    } else lightMoved(t, mode);
    tab.changed('scene');
    renderInspectorValues();
    updateOverlays();
  });

  function setGizmoMode(mode) {
    sel.gizmoMode = mode;
    modeButtons.translate.classList.toggle('active', mode === 'translate');
    modeButtons.rotate.classList.toggle('active', mode === 'rotate');
    attachGizmo();
    tab.state.dirty = true;
  }

  // Picking: a click (no drag) in the set-up view.
  const ray = new THREE.Raycaster();
  let down = null;
  const canvas3d = setup.renderer.domElement;
  canvas3d.addEventListener('pointerdown', (event) => {
    if (event.button === 0) down = { x: event.clientX, y: event.clientY };
  });
  canvas3d.addEventListener('pointerup', (event) => {
    if (!down || event.button !== 0) return;
    const moved = Math.hypot(event.clientX - down.x, event.clientY - down.y);
    down = null;
    if (moved > 4 || sel.dragging || gizmo.axis) return;
    const box = canvas3d.getBoundingClientRect();
    const pointer = new THREE.Vector2(((event.clientX - box.left) / box.width) * 2 - 1, -((event.clientY - box.top) / box.height) * 2 + 1);
    ray.setFromCamera(pointer, setup.camera);
    pick(ray, box.height);
  });

  // Outlines are hit only within a few pixels of the click at their own depth. The caster's own
  // margin for lines is a fixed length in the world (a metre by default), so an outline far from
  // the pointer would win over the surface actually under it.
  const OUTLINE_PIXELS = 3;
  function hitsUnder(caster, objects, height) {
    const camera = setup.camera;
    // One pixel of the view, in metres per metre of depth.
    const pixel = (2 * Math.tan((camera.getEffectiveFOV() * DEG) / 2)) / Math.max(1, height);
    caster.params.Line.threshold = OUTLINE_PIXELS * pixel * camera.far;
    return caster.intersectObjects(objects, true).filter((hit) => !hit.object.isLine
      || caster.ray.distanceToPoint(hit.point) <= OUTLINE_PIXELS * pixel * hit.distance);
  }

  function ownerOf(node) {
    for (let n = node; n; n = n.parent) {
      if (n.userData.fixture) return n.userData.fixture;
      if (n.userData.prop) return n.userData.prop;
      if (n.userData.subject) return studio.showSubject ? n.userData.subject : null;
    }
    return null;
  }

  function pick(caster, height) {
    if (joints.visible) {
      const ball = caster.intersectObjects(joints.children, false)[0];
      if (ball) {
        select(studio.subjectProxy, ball.object.userData.joint);
        return;
      }
    }
    const sceneHit = hitsUnder(caster, studio.scene.children, height).find((hit) => ownerOf(hit.object));
    const cameraHit = caster.intersectObjects([cameraBox, targetMarker], false)
      .find((hit) => hit.object !== targetMarker || targetMarker.visible);
    if (cameraHit && (!sceneHit || cameraHit.distance < sceneHit.distance)) {
      moveCamera(cameraHit.object === targetMarker ? 'target' : 'pos');
      return;
    }
    select(sceneHit ? ownerOf(sceneHit.object) : null);
  }

  // ---- lights ----

  function aimFixture(fixture, aim) {
    const s = fixture.state;
    s.roll = 0;
    if (aim && aim.startsWith('tool:')) {
      s.aimAt = aim.slice(5);
      s.aim = null;
    } else if (aim !== 'free') {
      s.aimAt = null;
      s.aim = aim;
      s.target = aimPoint(studio, aim);
    } else {
      s.aimAt = null;
      s.aim = 'free';
    }
    fixture.update();
  }

  function addLight(modifier, overrides = {}) {
    const fixture = tab.addLight(modifier, overrides);
    select(fixture);
    tab.state.dirty = true;
    return fixture;
  }

  function libraryAdd(modifier) {
    if (!checkLock('modifier', modifier)) return null;
    const n = studio.fixtures.length;
    const pos = studio.fromSubject(v3(libraryPlace(modifier, n))).toArray();
    return addLight(modifier, { pos, target: aimPoint(studio, 'face'), aim: 'face' });
  }

  // ---- left panel ----

  const library = section(left, 'Luzes e ferramentas');
  let groupName = '';
  let groupBox = null;
  for (const [key, entry] of Object.entries(FixtureCatalog)) {
    if (entry.group !== groupName) {
      groupName = entry.group;
      library.append(el('h4', 'lm-group', groupName));
      groupBox = el('div', 'lm-lib');
      library.append(groupBox);
    }
    const b = lockable(button(entry.name, 'lm-lib-item', FIXTURE_HINTS[key] || ''), 'modifier', key);
    b.dataset.modifier = key;
    b.addEventListener('click', () => libraryAdd(key));
    groupBox.append(b);
  }

  const scenery = section(left, 'Cenário');
  scenery.append(el('h4', 'lm-group', 'Fundo'));
  const swatches = el('div', 'lm-swatches');
  for (const [key, item] of Object.entries(BACKDROPS)) {
    const b = lockable(button('', `lm-swatch${key === studio.backdrop ? ' active' : ''}`, item.name), 'backdrop', key);
    b.dataset.backdrop = key;
    b.style.background = item.color === null ? 'repeating-linear-gradient(45deg,#333 0 4px,#111 4px 8px)' : `#${item.color.toString(16).padStart(6, '0')}`;
    b.addEventListener('click', () => {
      if (!checkLock('backdrop', key)) return;
      studio.setBackdrop(key);
      markBackdrop();
      tab.changed('scene');
    });
    swatches.append(b);
  }
  scenery.append(swatches);
  const markBackdrop = () => {
    for (const b of swatches.children) b.classList.toggle('active', b.dataset.backdrop === studio.backdrop);
  };

  const envSelect = el('select');
  const fillEnvironments = () => {
    envSelect.replaceChildren(...EnvironmentCatalog.map((e) => lockable(option(e.id, e.name), 'env', e.id)));
  };
  fillEnvironments();
  field(scenery, 'Ambiente', envSelect);
  const envBox = el('div', 'lm-env-controls');
  const envRot = range(0, 359, 1);
  const envTilt = range(-60, 60, 1);
  const envEv = range(-4, 4, 0.1);
  field(envBox, 'Girar', envRot);
  field(envBox, 'Inclinar', envTilt);
  field(envBox, 'Brilho', envEv);
  envBox.append(el('p', 'lm-hint', 'Girar e Inclinar põem o sol e as janelas do lugar onde você quiser em volta do modelo.'));
  scenery.append(envBox);
  envSelect.addEventListener('change', async () => {
    const id = envSelect.value;
    if (!checkLock('env', id)) {
      envSelect.value = studio.env;
      return;
    }
    await studio.setEnvironment(id);
    showEnv();
    applyCamera();
  });
  const envTurn = () => {
    studio.setEnvironmentRotation(Number(envRot.value), Number(envTilt.value));
    tab.changed('environment');
  };
  envRot.addEventListener('input', envTurn);
  envTilt.addEventListener('input', envTurn);
  envEv.addEventListener('input', () => {
    studio.setEnvironmentEv(Number(envEv.value));
    tab.changed('environment');
  });
  function showEnv() {
    envSelect.value = studio.env;
    envBox.hidden = studio.env === 'studio';
    envRot.value = String(studio.envRot);
    envTilt.value = String(studio.envTilt);
    envEv.value = String(studio.envEv);
  }

  const charSelect = el('select');
  field(scenery, 'Modelo', charSelect);
  const importButton = lockable(button('Importar modelo…', 'lm-import'), 'feature', 'import');
  const importInput = el('input');
  Object.assign(importInput, { type: 'file', accept: '.glb,.gltf,.fbx,.obj', hidden: true });
  const removeModel = button('Remover', 'lm-remove-model');
  const showSubject = el('input');
  showSubject.type = 'checkbox';
  showSubject.checked = true;
  const showRow = el('label', 'lm-check');
  showRow.append(showSubject, ' Mostrar o modelo');
  const credits = button('Créditos dos modelos 3D', 'lm-link');
  scenery.append(el('div', 'lm-row', ''), importInput, showRow,
    el('p', 'lm-hint', 'Fora do estúdio, a luz do lugar entra na foto como luz contínua: aparece com obturador lento e ISO alto.'), credits);
  scenery.querySelector('.lm-row').append(importButton, removeModel);

  let imported = [];
  let team = [];
  const backend = () => deps.backend?.() || null;
  // Team models on a server that keeps them: found in the list (read again when missing), then
  // downloaded from their signed address.
  setTeamModelFetcher(async (id) => {
    let model = team.find((m) => String(m.id) === id);
    if (!model) {
      team = (await backend()?.teamModels?.().catch(() => null)) || [];
      model = team.find((m) => String(m.id) === id);
    }
    if (!model) throw new Error('modelo da equipe não encontrado');
    const url = await backend().fileUrl(model.path);
    const answer = await win.fetch(url).catch(() => null);
    if (!answer?.ok) throw new Error('não deu para baixar o modelo');
    return { ext: model.ext, bytes: await answer.arrayBuffer() };
  });
  const characterName = (id) => {
    if (id.startsWith('team:')) return team.find((m) => `team:${m.id}` === id)?.name || id.slice(5);
    return character(id)?.name || id.replace(/^custom:/, '');
  };
  const removable = () => {
    const id = String(studio.character);
    return id.startsWith('custom:') || (id.startsWith('team:') && team.some((m) => `team:${m.id}` === id && m.mine));
  };
  async function refreshCharacters() {
    try {
      imported = (await deps.listModels?.()) || [];
    } catch {
      imported = [];
    }
    team = (await backend()?.teamModels?.().catch(() => null)) || [];
    const group = (label, items) => {
      const g = el('optgroup');
      g.label = label;
      for (const [value, text, kind] of items) {
        const o = el('option', '', text);
        o.value = value;
        if (kind) lockable(o, 'character', kind);
        g.append(o);
      }
      return g;
    };
    charSelect.replaceChildren(group('Escaneados', Characters.map((c) => [c.id, c.name, c.id])));
    if (imported.length) charSelect.append(group('Importados neste computador', imported.map((name) => [`custom:${name}`, String(name)])));
    if (team.length) charSelect.append(group('Da equipe', team.map((m) => [`team:${m.id}`, `${m.name}${m.mine ? ' (seu)' : ''}`])));
    charSelect.value = studio.character;
    removeModel.hidden = !removable();
    markLocks();
  }
  charSelect.addEventListener('change', async () => {
    const id = charSelect.value;
    if (!id.startsWith('custom:') && !id.startsWith('team:') && !checkLock('character', id)) {
      charSelect.value = studio.character;
      return;
    }
    toast(`Carregando ${characterName(id)}…`);
    try {
      // An imported or team model that cannot be had leaves the bust in its place.
      if ((await studio.setCharacter(id)) && studio.character !== id) throw new Error('modelo trocado pelo busto');
      if (studio.rig) toast('Este modelo tem esqueleto: clique nele para escolher a pose ou posar à mão.');
    } catch {
      toast('Não consegui carregar o modelo (sem internet?).');
    }
    charSelect.value = studio.character;
    removeModel.hidden = !removable();
    applyCamera();
  });
  importButton.addEventListener('click', () => {
    if (checkLock('feature', 'import')) importInput.click();
  });
  importInput.addEventListener('change', async () => {
    const file = importInput.files?.[0];
    importInput.value = '';
    if (!file) return;
    toast(`Importando ${file.name}…`);
    let id;
    try {
      id = await deps.importModel(file);
    } catch (err) {
      toast(`Não deu para importar: ${errorText(err)}`);
      return;
    }
    const name = id.slice(7);
    let shared = false;
    const server = backend();
    if (server?.v2) {
      try {
        await server.shareModel(name, file.name.split('.').pop().toLowerCase(), file);
        shared = true;
      } catch (err) {
        toast(`Importado aqui, mas não subiu para a equipe: ${errorText(err)}`);
      }
    }
    await refreshCharacters();
    charSelect.value = id;
    charSelect.dispatchEvent(new win.Event('change'));
    toast(shared ? `${name} importado e compartilhado com a equipe.` : `${name} importado. Ele fica salvo neste computador.`);
  });
  removeModel.addEventListener('click', async () => {
    const id = String(studio.character);
    const model = team.find((m) => `team:${m.id}` === id && m.mine);
    const name = model ? model.name : id.slice(7);
    if (model) await backend().deleteTeamModel(model).catch(() => null);
    else if (id.startsWith('custom:')) await deps.deleteModel?.(name);
    else return;
    await studio.setCharacter('bust').catch(() => null);
    await refreshCharacters();
    applyCamera();
    toast(`${name} removido deste computador.`);
  });
  showSubject.addEventListener('change', () => {
    studio.setSubjectVisible(showSubject.checked);
    tab.changed('scene');
  });
  credits.addEventListener('click', async () => {
    const card = el('div', 'lm-modal-back');
    const box = el('div', 'lm-modal');
    const text = el('pre', 'lm-credits', 'Carregando…');
    const close = button('Fechar');
    box.append(el('h3', '', 'Créditos dos modelos 3D'), text, close);
    card.append(box);
    doc.body.append(card);
    const held = openModal(card, { cancel: () => held.close() });
    close.addEventListener('click', () => held.close());
    const files = (await deps.credits?.().catch(() => null)) || [];
    text.textContent = [BUST_CREDIT, ...files].join('\n\n');
  });

  const objects = section(left, 'Objetos', false);
  // Room kits under "Conjuntos", then the props by group, as the catalogues hold them now.
  function fillObjects() {
    const kits = el('div', 'lm-lib');
    for (const kit of RoomKits) {
      const b = lockable(button(kit.name, 'lm-lib-item', kit.hint), 'kit', kit.id);
      b.addEventListener('click', () => placeKit(kit));
      kits.append(b);
    }
    const parts = [el('h4', 'lm-group', 'Conjuntos'), kits];
    const byGroup = new Map();
    for (const [id, entry] of Object.entries(PropCatalog)) {
      if (!byGroup.has(entry.group)) byGroup.set(entry.group, []);
      byGroup.get(entry.group).push([id, entry]);
    }
    for (const [group, items] of byGroup) {
      const box = el('div', 'lm-lib');
      for (const [id, entry] of items) {
        const b = lockable(button(entry.name, 'lm-lib-item'), 'prop', id);
        b.addEventListener('click', () => placeProp(id));
        box.append(b);
      }
      parts.push(el('h4', 'lm-group', group), box);
    }
    objects.replaceChildren(objects.querySelector('summary'), ...parts);
  }
  fillObjects();

  function placeKit(kit) {
    if (!checkLock('kit', kit.id)) return;
    for (const p of [...studio.props]) if (p.state.kit) studio.removeProp(p);
    for (const item of kit.items) {
      const pos = studio.fromSubject(v3(item.pos)).toArray();
      studio.addProp(newProp(item.prop, { pos, rot: (item.rot || 0) + studio.subjectRot, kit: kit.id }));
    }
    studio.setBackdrop('none');
    markBackdrop();
    if (kit.env && kit.env !== studio.env && isUnlocked('env', kit.env)) studio.setEnvironment(kit.env).then(() => { showEnv(); applyCamera(); });
    toast(`${kit.name}: ${kit.hint}`);
    tab.changed('scene');
  }

  // A room goes around the subject: centred sideways, its back `back` metres behind, the camera
  // kept 0.35 m inside its front edge.
  async function placeRoom(id, entry) {
    toast(`Carregando ${entry.name}…`);
    for (const p of [...studio.props]) if (p.entry?.room) studio.removeProp(p);
    const prop = studio.addProp(newProp(id, { pos: [...studio.subjectPos], rot: (entry.rot || 0) + studio.subjectRot }));
    try {
      await prop.ready;
    } catch {
      studio.removeProp(prop);
      toast('Não consegui carregar o cômodo (sem internet?).');
      return null;
    }
    const box = new THREE.Box3().setFromObject(prop.group);
    let [minx, maxx, minz, maxz] = [Infinity, -Infinity, Infinity, -Infinity];
    for (const x of [box.min.x, box.max.x]) for (const z of [box.min.z, box.max.z]) {
      const local = studio.toSubject(new THREE.Vector3(x, 0, z));
      [minx, maxx, minz, maxz] = [Math.min(minx, local.x), Math.max(maxx, local.x), Math.min(minz, local.z), Math.max(maxz, local.z)];
    }
    const shift = new THREE.Vector3(-(minx + maxx) / 2, 0, -(entry.back ?? 1.3) - minz);
    const world = studio.fromSubject(shift).sub(studio.fromSubject(new THREE.Vector3()));
    prop.state.pos = v3(prop.state.pos).add(world).toArray();
    prop.update();
    const front = maxz + shift.z - 0.35;
    const camera = studio.toSubject(v3(studio.cam.pos));
    if (camera.z > front) {
      camera.z = front;
      studio.cam.pos = studio.fromSubject(camera).toArray();
    }
    studio.setBackdrop('none');
    markBackdrop();
    applyCamera();
    tab.changed('scene');
    toast(`${entry.name}: o modelo já está dentro. Luz de dentro de casa é fraca: suba o ISO ou use as suas luzes.`);
    return prop;
  }

  function placeProp(id) {
    if (!checkLock('prop', id)) return;
    const entry = PropCatalog[id];
    if (entry?.room) return placeRoom(id, entry);
    const pos = propPlace(id, entry?.group, studio.props.length);
    const prop = studio.addProp(newProp(id, { pos }));
    select(prop);
    prop.ready?.then(() => tab.changed('scene'), () => null);
    toast(`${entry?.name || id}: arraste pelas setas para posicionar.`);
  }

  // ---- centre: bar, inspector, timeline ----

  const inspector = el('div', 'lm-inspector');
  inspector.hidden = true;
  const bar = el('div', 'lm-stage-bar');
  const modeButtons = { translate: button('Mover', 'active', 'W'), rotate: button('Girar', '', 'E') };
  modeButtons.translate.addEventListener('click', () => setGizmoMode('translate'));
  modeButtons.rotate.addEventListener('click', () => setGizmoMode('rotate'));
  const topView = button('Vista de cima', 'lm-top-view');
  const persp = button('Perspectiva', 'lm-perspective');
  // A preset view stops where it is set: the orbit's leftover swing from an earlier drag is spent
  // undamped (all at once, before the move) instead of carrying the camera on afterwards.
  function presetView(position, target) {
    const orbit = setup.orbit;
    const damping = orbit.enableDamping;
    orbit.enableDamping = false;
    orbit.update();
    setup.camera.position.set(...position);
    orbit.target.set(...target);
    orbit.update();
    orbit.enableDamping = damping;
    tab.state.dirty = true;
  }
  topView.addEventListener('click', () => presetView([0, 9, 0.01], [0, 0, -0.3]));
  persp.addEventListener('click', () => presetView([4.2, 3.4, 5.4], [0, 1.1, -0.3]));
  bar.append(el('span', 'lm-hint', 'Arraste para girar · clique numa luz, objeto, no modelo ou na câmera · roda para zoom'),
    modeButtons.translate, modeButtons.rotate, topView, persp);
  const timelineRoot = el('div');
  const bottom = el('div', 'lm-stage-bottom');
  bottom.append(bar, timelineRoot);
  stage.append(inspector, bottom);

  win.addEventListener('keydown', (event) => {
    if (deps.currentTab?.() && deps.currentTab() !== 'studio') return;
    const mode = gizmoKey(event, doc.activeElement);
    if (mode) setGizmoMode(mode);
  });

  let values = () => {};
  function renderInspectorValues() {
    values();
  }

  function renderInspector() {
    const t = sel.target;
    inspector.replaceChildren();
    values = () => {};
    if (!t && !sel.cameraPart) {
      inspector.hidden = true;
      return;
    }
    inspector.hidden = false;
    if (sel.cameraPart) {
      inspector.append(el('h3', '', sel.cameraPart === 'pos' ? 'Câmera' : 'Alvo da câmera'),
        el('p', 'lm-hint', 'Arraste pelas setas: a altura fica entre 0,2 e 4,2 m.'));
      return;
    }
    if (t.isProp || t.isSubject) renderObjectInspector(t);
    else renderLightInspector(t);
  }

  function renderLightInspector(fixture) {
    const s = fixture.state;
    const entry = fixture.entry;
    const tool = isTool(entry);
    inspector.append(el('h3', '', `Luz selecionada ${s.id}`));
    const modifier = choice(Object.entries(FixtureCatalog).filter(([, e]) => isTool(e) === tool).map(([k, e]) => [k, e.name]));
    for (const o of modifier.options) lockable(o, 'modifier', o.value);
    modifier.value = s.modifier;
    modifier.className = 'lm-modifier';
    field(inspector, 'Modificador', modifier);
    modifier.addEventListener('change', () => {
      if (!checkLock('modifier', modifier.value)) {
        modifier.value = s.modifier;
        return;
      }
      s.modifier = modifier.value;
      const next = catalogEntry(s.modifier);
      if (next.zoom && s.zoom === undefined) s.zoom = next.angle;
      if (!next.grid) s.grid = 'none';
      fixture.build();
      fixture.update();
      studio.updateAimers();
      tab.changed('scene');
      renderInspector();
    });
    const power = range(0, 1, 0.001);
    power.className = 'lm-power';
    const powerOut = el('output', 'mono');
    const kelvin = range(2700, 9000, 100);
    const kelvinOut = el('output', 'mono');
    const gel = choice(Object.entries(GELS).map(([k, g]) => [k, g.name]));
    for (const o of gel.options) lockable(o, 'gel', o.value);
    const grid = choice(Object.entries(GRIDS).map(([k, g]) => [k, g.name || k]));
    const beam = range(8, 40, 1);
    const height = range(0.4, 3.6, 0.05);
    height.className = 'lm-height';
    const heightOut = el('output', 'mono');
    const aim = choice([...AIM_PRESETS,
      ...studio.fixtures.filter((f) => f !== fixture && isTool(f.entry) && (f.entry.refl || 0) > 0.1).map((f) => [`tool:${f.state.id}`, `${f.entry.name} (${f.state.id})`]),
      ['free', 'Livre (girada à mão)']]);
    if (!tool) {
      field(inspector, 'Potência', power, powerOut);
      field(inspector, 'Temperatura', kelvin, kelvinOut);
      field(inspector, 'Gelatina', gel);
    }
    if (entry.grid) field(inspector, 'Grid', grid);
    if (entry.zoom) field(inspector, 'Facho', beam);
    field(inspector, 'Altura', height, heightOut);
    field(inspector, 'Mira', aim);
    const row = el('div', 'lm-row');
    const toggle = button(s.on ? 'Desligar' : 'Ligar');
    const remove = button('Excluir', 'danger');
    if (!tool) row.append(toggle);
    row.append(remove);
    inspector.append(row, el('p', 'lm-hint', FIXTURE_HINTS[s.modifier] || ''));
    values = () => {
      power.value = String(powerToSlider(s));
      powerOut.textContent = powerText(s);
      kelvin.value = String(s.kelvin);
      kelvinOut.textContent = `${s.kelvin} K`;
      gel.value = s.gel;
      grid.value = s.grid || 'none';
      if (entry.zoom) beam.value = String(s.zoom ?? entry.angle);
      height.value = String(s.pos[1]);
      heightOut.textContent = `${s.pos[1].toFixed(2).replace('.', ',')} m`;
      aim.value = s.aimAt ? `tool:${s.aimAt}` : s.aim || 'free';
    };
    values();
    const changed = () => {
      fixture.update();
      tab.changed('lights');
      values();
      updateOverlays();
    };
    power.addEventListener('input', () => { s.power = sliderToPower(s, Number(power.value)); changed(); });
    kelvin.addEventListener('input', () => { s.kelvin = Number(kelvin.value); changed(); });
    gel.addEventListener('change', () => {
      if (!checkLock('gel', gel.value)) { gel.value = s.gel; return; }
      s.gel = gel.value;
      changed();
    });
    grid.addEventListener('change', () => { s.grid = grid.value; fixture.build(); changed(); });
    beam.addEventListener('input', () => { s.zoom = Number(beam.value); changed(); });
    height.addEventListener('input', () => {
      s.pos = [s.pos[0], clamp(Number(height.value), LIGHT_HEIGHT), s.pos[2]];
      if (s.aim && s.aim !== 'free' && !s.aimAt) s.target = aimPoint(studio, s.aim);
      placeHandle();
      changed();
    });
    aim.addEventListener('change', () => { aimFixture(fixture, aim.value); placeHandle(); changed(); });
    toggle.addEventListener('click', () => { s.on = !s.on; toggle.textContent = s.on ? 'Desligar' : 'Ligar'; changed(); });
    remove.addEventListener('click', () => {
      studio.removeFixture(fixture);
      select(null);
      tab.changed('scene');
    });
    markLocks();
  }

  function renderObjectInspector(t) {
    const subject = Boolean(t.isSubject);
    const title = sel.joint ? `Modelo · ${jointLabel(sel.joint)}` : subject ? 'Modelo' : t.name;
    inspector.append(el('h3', '', `Objeto selecionado ${title}`));
    if (sel.joint) {
      const done = button('Terminar pose');
      done.addEventListener('click', () => { sel.posing = false; select(studio.subjectProxy); });
      inspector.append(done, el('p', 'lm-hint', 'Gire pelos anéis. Clique em outra bolinha para mudar de junta.'));
      return;
    }
    const turn = range(-180, 180, 1);
    field(inspector, 'Girar', turn);
    const height = range(0, 2.5, 0.05);
    const remove = button('Excluir', 'danger');
    if (!subject) {
      field(inspector, 'Altura', height);
      inspector.append(remove);
      inspector.append(el('p', 'lm-hint', 'Arraste pelas setas na vista de montagem para mudar de lugar.'));
    } else {
      if (studio.rig) {
        const pose = choice([...POSE_PRESETS.map((p) => [p.id, p.name]), ['custom', 'Personalizada (à mão)']]);
        pose.value = studio.posePreset;
        field(inspector, 'Pose', pose);
        pose.addEventListener('change', () => {
          if (pose.value === 'custom') return;
          studio.setPose(pose.value);
          updateJoints();
          applyCamera();
          tab.changed('scene');
        });
        const hand = button(sel.posing ? 'Terminar pose' : 'Posar à mão');
        hand.addEventListener('click', () => {
          sel.posing = !sel.posing;
          select(studio.subjectProxy);
        });
        inspector.append(hand);
      }
      if (!studio.rig && studio.character !== 'bust')
        inspector.append(el('p', 'lm-hint', 'Este modelo é um escaneamento numa pose fixa: dá para mover e girar, não para mudar a pose.'));
      inspector.append(el('p', 'lm-hint', 'Mover: arraste pelas setas no chão. Girar (E): vira o modelo. O fotômetro e o foco automático vão junto.'));
    }
    values = () => {
      turn.value = String(subject ? studio.subjectRot : t.state.rot);
      if (!subject) height.value = String(t.state.pos[1]);
    };
    values();
    turn.addEventListener('input', () => {
      if (subject) {
        studio.setSubjectPlace(studio.subjectPos, Number(turn.value));
        applyCamera();
      } else {
        t.state.rot = Number(turn.value);
        t.update();
      }
      placeHandle();
      tab.changed('scene');
    });
    height.addEventListener('input', () => {
      t.state.pos = [t.state.pos[0], clamp(Number(height.value), PROP_HEIGHT), t.state.pos[2]];
      t.update();
      placeHandle();
      tab.changed('scene');
    });
    remove.addEventListener('click', () => {
      studio.removeProp(t);
      select(null);
      tab.changed('scene');
    });
  }

  // ---- right panel: camera and shoot bar ----

  const cameraPanel = section(right, 'Câmera');
  const sensor = choice(Object.entries(SENSORS).map(([k, s]) => [k, s.name]));
  const format = choice(Object.keys(FORMATS).map((k) => [k, k]));
  const orientation = button('Vert.', 'lm-orientation');
  const lens = choice(LENSES.map((l) => [l.key, l.name]));
  lens.className = 'lm-lens';
  const focal = range(16, 400, 1);
  focal.className = 'lm-focal';
  const focalOut = el('output', 'mono');
  const aperture = choice(APERTURES.map((f) => [f, apertureLabel(f)]));
  aperture.className = 'lm-aperture';
  const iso = choice(ISOS.map((v) => [v, isoLabel(v)]));
  const shutter = choice(SHUTTERS.map((t, i) => [i, shutterLabel(t)]));
  const wb = choice([...WB_PRESETS.map((p) => [p.id, wbLabel(p)]), ['custom', 'Personalizado (K)']]);
  const kelvin = range(2500, 10000, 50);
  const tint = range(-50, 50, 1);
  const focus = choice([['auto', 'Nos olhos (automático)'], ['point', 'Ponto (clique no visor)'], ['manual', 'Manual (distância)']]);
  const focusAt = range(0.3, 12, 0.05);
  const notes = el('p', 'lm-hint lm-notes');
  const distance = range(0.8, 6, 0.05);
  const camHeight = range(0.6, 2.6, 0.05);
  const angle = range(-80, 80, 1);
  field(cameraPanel, 'Sensor', sensor);
  const formatRow = field(cameraPanel, 'Formato', format);
  formatRow.append(orientation);
  field(cameraPanel, 'Objetiva', lens);
  field(cameraPanel, 'Focal', focal, focalOut);
  field(cameraPanel, 'Abertura', aperture);
  field(cameraPanel, 'ISO', iso);
  field(cameraPanel, 'Obturador', shutter);
  field(cameraPanel, 'Balanço', wb);
  const kelvinRow = field(cameraPanel, 'Kelvin', kelvin);
  field(cameraPanel, 'Matiz', tint);
  field(cameraPanel, 'Foco', focus);
  const focusRow = field(cameraPanel, 'Focar a', focusAt);
  cameraPanel.append(notes);
  field(cameraPanel, 'Distância', distance);
  field(cameraPanel, 'Altura', camHeight);
  field(cameraPanel, 'Ângulo', angle);

  function fillCamera() {
    const cam = studio.cam;
    const l = lensOf(cam.lens);
    sensor.value = cam.sensor;
    format.value = cam.format;
    orientation.textContent = cam.portrait ? 'Vert.' : 'Horiz.';
    lens.value = l.key;
    focal.min = String(l.min);
    focal.max = String(l.max);
    focal.value = String(cam.focal);
    focal.disabled = isPrime(l);
    focalOut.textContent = `${Math.round(cam.focal)} mm`;
    for (const o of aperture.options) o.disabled = !apertureAllowed(l, Number(o.value));
    aperture.value = String(cam.fNumber);
    iso.value = String(cam.iso);
    shutter.value = String(SHUTTERS.findIndex((t) => Math.abs(t - cam.shutter) < 1e-9));
    const preset = wbCustom ? null : WB_PRESETS.find((p) => p.kelvin === cam.wb);
    wb.value = preset ? preset.id : 'custom';
    kelvin.value = String(cam.wb);
    kelvinRow.hidden = Boolean(preset);
    tint.value = String(cam.tint);
    focus.value = typeof cam.focus === 'number' ? 'manual' : cam.focus;
    focusRow.hidden = typeof cam.focus !== 'number';
    if (typeof cam.focus === 'number') focusAt.value = String(cam.focus);
    const d = [cam.pos[0] - cam.target[0], cam.pos[2] - cam.target[2]];
    distance.value = String(Math.hypot(d[0], d[1]));
    camHeight.value = String(cam.pos[1]);
    angle.value = String(Math.round(Math.atan2(d[0], d[1]) / DEG));
    const flashOn = studio.fixtures.some((f) => f.state.on && !isTool(f.entry) && !f.entry.continuous);
    notes.textContent = cameraNotes({ shutter: cam.shutter, focal: cam.focal, iso: cam.iso, flashOn });
  }

  function applyCamera() {
    tab.applyCamera();
    for (const f of studio.fixtures) f.update();
    updateOverlays();
    fillCamera();
    updateFocusMarker();
  }

  const camChange = (fn) => () => {
    fn(studio.cam);
    applyCamera();
  };
  sensor.addEventListener('change', camChange((cam) => { cam.sensor = sensor.value; }));
  format.addEventListener('change', camChange((cam) => { cam.format = format.value; }));
  format.addEventListener('change', () => tab.sizeViewer());
  orientation.addEventListener('click', () => {
    studio.cam.portrait = !studio.cam.portrait;
    tab.sizeViewer();
    applyCamera();
  });
  lens.addEventListener('change', camChange((cam) => chooseLens(cam, lens.value)));
  focal.addEventListener('input', camChange((cam) => { cam.focal = Number(focal.value); }));
  aperture.addEventListener('change', camChange((cam) => { cam.fNumber = Number(aperture.value); }));
  iso.addEventListener('change', camChange((cam) => { cam.iso = Number(iso.value); }));
  shutter.addEventListener('change', camChange((cam) => { cam.shutter = SHUTTERS[Number(shutter.value)]; }));
  wb.addEventListener('change', camChange((cam) => {
    const preset = WB_PRESETS.find((p) => p.id === wb.value);
    wbCustom = !preset;
    if (preset) cam.wb = preset.kelvin;
  }));
  kelvin.addEventListener('input', camChange((cam) => { cam.wb = Number(kelvin.value); }));
  tint.addEventListener('input', camChange((cam) => { cam.tint = Number(tint.value); }));
  focus.addEventListener('change', camChange((cam) => {
    if (focus.value === 'point') {
      cam.focus = 'point';
      cam.focusPoint = studio.subjectHead.toArray();
      toast('Clique no visor onde quer o foco.');
    } else if (focus.value === 'manual') {
      cam.focus = Math.round(v3(cam.pos).distanceTo(studio.subjectHead) * 100) / 100;
    } else cam.focus = 'auto';
  }));
  focusAt.addEventListener('input', camChange((cam) => { cam.focus = Number(focusAt.value); }));
  const placeCamera = camChange((cam) => {
    cam.pos = cameraAround(cam.target, Number(distance.value), Number(camHeight.value), Number(angle.value));
  });
  distance.addEventListener('input', placeCamera);
  camHeight.addEventListener('input', placeCamera);
  angle.addEventListener('input', placeCamera);

  // Viewer gestures: aim by dragging, focus point by clicking, zoom by the wheel.
  const viewer = right.querySelector('.lm-viewer-canvas') || photo.canvas;
  const focusMarker = el('div', 'lm-focus-marker');
  viewer?.parentElement?.append(focusMarker);
  let drag = null;
  viewer?.addEventListener('pointerdown', (event) => {
    if (busy || event.button !== 0) return;
    drag = { x: event.clientX, y: event.clientY, pos: [...studio.cam.pos], target: [...studio.cam.target], moved: false };
    viewer.setPointerCapture?.(event.pointerId);
  });
  viewer?.addEventListener('pointermove', (event) => {
    if (!drag || busy) return;
    const dx = event.clientX - drag.x;
    const dy = event.clientY - drag.y;
    if (!drag.moved && Math.hypot(dx, dy) <= 4) return;
    drag.moved = true;
    const vfov = studio.camera.getEffectiveFOV() * DEG;
    const hfov = 2 * Math.atan(Math.tan(vfov / 2) * studio.camera.aspect);
    const box = viewer.getBoundingClientRect();
    studio.cam.target = turnCamera(drag.pos, drag.target, dx, dy, box.width || 1, box.height || 1, hfov, vfov);
    applyCamera();
  });
  viewer?.addEventListener('pointerup', (event) => {
    const was = drag;
    drag = null;
    if (!was || was.moved || busy || studio.cam.focus !== 'point') return;
    const box = viewer.getBoundingClientRect();
    const pointer = new THREE.Vector2(((event.clientX - box.left) / box.width) * 2 - 1, -((event.clientY - box.top) / box.height) * 2 + 1);
    ray.setFromCamera(pointer, studio.camera);
    const hit = ray.intersectObjects(studio.scene.children, true).find((h) => h.object.visible && h.object.isMesh);
    if (!hit) return;
    studio.cam.focusPoint = hit.point.toArray();
    applyCamera();
    toast(`Foco a ${studio.camera.position.distanceTo(hit.point).toFixed(2).replace('.', ',')} m`);
  });
  viewer?.addEventListener('wheel', (event) => {
    if (busy) return;
    const next = wheelFocal(studio.cam, event.deltaY);
    if (next === studio.cam.focal) return;
    event.preventDefault();
    studio.cam.focal = next;
    applyCamera();
  }, { passive: false });

  function updateFocusMarker() {
    if (!viewer) return;
    const cam = studio.cam;
    const point = cam.focus === 'point' && cam.focusPoint ? v3(cam.focusPoint) : studio.subjectHead.clone();
    const p = point.project(studio.camera);
    const inside = Math.abs(p.x) <= 1 && Math.abs(p.y) <= 1 && p.z < 1;
    focusMarker.hidden = !inside;
    focusMarker.style.left = `${viewer.offsetLeft + ((p.x + 1) / 2) * viewer.clientWidth}px`;
    focusMarker.style.top = `${viewer.offsetTop + ((1 - p.y) / 2) * viewer.clientHeight}px`;
  }
  // The marker is placed from the first frame, before the camera ever moves, and follows the
  // picture when the viewer is resized or shifted in its panel. A DOM without layout has no observer.
  if (viewer && win.ResizeObserver) {
    const follow = new win.ResizeObserver(() => updateFocusMarker());
    follow.observe(viewer);
    if (viewer.parentElement) follow.observe(viewer.parentElement);
  }
  updateFocusMarker();

  const finalBox = section(right, 'Foto final');
  const photoSize = choice(PHOTO_SIZES.map((n) => [n, sizeLabel(n)]));
  photoSize.value = String(DEFAULT_PHOTO_SIZE);
  const photoQuality = choice(PHOTO_QUALITIES.map((q) => [q.key, q.label]));
  photoQuality.value = DEFAULT_QUALITY;
  field(finalBox, 'Tamanho', photoSize);
  field(finalBox, 'Qualidade', photoQuality);
  const photoOptions = () => tab.setPhotoOptions?.({ edge: Number(photoSize.value), quality: photoQuality.value });
  photoSize.addEventListener('change', photoOptions);
  photoQuality.addEventListener('change', photoOptions);
  const shoot = el('div', 'lm-shoot');
  const challengeLine = el('p', 'lm-hint lm-challenge-line');
  challengeLine.id = 'lm-challenge-line';
  const take = button('Fotografar', 'primary lm-take');
  // Always pressable: without a final photo the community side answers "Clique em Fotografar antes.".
  const send = button('Enviar ao desafio', 'lm-send-entry');
  send.id = 'lm-send';
  const savePhoto = button('Salvar foto', 'lm-save-photo');
  savePhoto.disabled = true;
  const sheet = button('Ficha do set', 'lm-sheet');
  const saveScene = button('Salvar cena', 'lm-save-scene');
  const openScene = button('Abrir cena…', 'lm-open-scene');
  const openInput = el('input', 'lm-open-input');
  Object.assign(openInput, { type: 'file', accept: '.lumora,.json', hidden: true });
  shoot.append(challengeLine, take, send, savePhoto, sheet, saveScene, openScene, openInput);
  // The shot is the studio's main action: the shoot bar comes right under the viewer, in view without
  // scrolling, then the photo's size and quality; the meter and the camera panel follow them.
  const viewerBox = right.querySelector('.lm-viewer');
  if (viewerBox) viewerBox.after(shoot, finalBox);
  else finalBox.after(shoot);
  // "Salvar foto" follows the photo view's last final photo.
  let lastPhoto = photo.lastPhoto || null;
  const photoButtons = () => {
    savePhoto.disabled = !lastPhoto;
  };
  Object.defineProperty(photo, 'lastPhoto', {
    configurable: true, enumerable: true,
    get: () => lastPhoto,
    set: (value) => { lastPhoto = value; photoButtons(); },
  });
  photoButtons();
  take.addEventListener('click', async () => {
    busy = true;
    try {
      await tab.renderFinalPhoto();
    } finally {
      busy = false;
    }
  });
  savePhoto.addEventListener('click', () => tab.savePhoto());
  sheet.addEventListener('click', () => tab.saveSetSheet());

  // ---- scene files ----

  function thumb() {
    try {
      const source = viewer;
      const scale = Math.min(1, 480 / Math.max(source.width, source.height));
      const c = doc.createElement('canvas');
      c.width = Math.max(1, Math.round(source.width * scale));
      c.height = Math.max(1, Math.round(source.height * scale));
      c.getContext('2d').drawImage(source, 0, 0, c.width, c.height);
      return c.toDataURL('image/jpeg', 0.8);
    } catch {
      return '';
    }
  }
  async function saveSceneFile() {
    const file = sceneFile(studio.toJson(), thumb());
    const blob = new win.Blob([JSON.stringify(file)], { type: 'application/json' });
    try {
      const path = await deps.saveViaHost(blob, `cena-${fileStamp()}.lumora`);
      toast(path ? 'Cena salva: mande o arquivo para quem quiser abrir.' : 'Não foi salva.');
      if (path && String(studio.character).startsWith('custom:'))
        toast('Aviso: o modelo importado fica só neste computador; em outro abre o busto.');
      return path;
    } catch (err) {
      toast(`Não deu para salvar: ${errorText(err)}`);
      return null;
    }
  }
  function afterLoad() {
    markBackdrop();
    select(null);
    showEnv();
    tab.sizeViewer();
    applyCamera();
    timeline?.deselect();
    refreshCharacters();
  }
  async function openSceneFile(file) {
    try {
      const set = openSceneText(await file.text());
      if (!studio.fromJson(set)) throw new Error('não é uma cena do Lumora');
      afterLoad();
      tab.changed('scene');
      toast(`Cena aberta: ${file.name}`);
      return true;
    } catch (err) {
      toast(`Não deu para abrir: ${errorText(err)}`);
      return false;
    }
  }
  saveScene.addEventListener('click', saveSceneFile);
  openScene.addEventListener('click', () => openInput.click());
  openInput.addEventListener('change', () => {
    const file = openInput.files?.[0];
    openInput.value = '';
    if (file) openSceneFile(file);
  });
  doc.addEventListener('dragover', (event) => event.preventDefault());
  doc.addEventListener('drop', (event) => {
    const file = [...(event.dataTransfer?.files || [])].find((f) => isSceneFileName(f.name));
    if (!file) return;
    event.preventDefault();
    openSceneFile(file);
  });

  // ---- timeline and video ----

  timeline = createTimeline({
    doc, root: timelineRoot, studio, toast,
    camera: () => ({ pos: [...studio.cam.pos], target: [...studio.cam.target], focal: studio.cam.focal }),
    show: (sample) => {
      Object.assign(studio.cam, { pos: sample.pos, target: sample.target, focal: sample.focal });
      applyCamera();
    },
    isUnlocked, checkLock,
    lockText: (kind, id) => `Nv ${unlockLevel(kind, id)}`,
    record: () => openRecord(),
    changed: () => updateOverlays(),
    requestFrame: (fn) => win.requestAnimationFrame(fn),
    cancelFrame: (id) => win.cancelAnimationFrame(id),
    now: () => win.performance.now(),
  });

  // "Mover câmera" and "Mover alvo": the move gizmo on the camera's position or on its target.
  const moveCam = button('Mover câmera', 'lm-move-camera');
  const moveTarget = button('Mover alvo', 'lm-move-target');
  moveCam.addEventListener('click', () => moveCamera('pos'));
  moveTarget.addEventListener('click', () => moveCamera('target'));
  timelineRoot.querySelector('.lm-tl-title')?.after(moveCam, moveTarget);

  function record(options) {
    let ratio = 1;
    const context = {
      studio, tracer: photo.tracer, renderer: photo.renderer, canvas: photo.canvas,
      applyCam: (sample) => {
        Object.assign(studio.cam, { pos: sample.pos, target: sample.target, focal: sample.focal });
        studio.applyCamera();
      },
      // The live view stands still while the recorder owns the tracer and the viewer's canvas.
      prepare: () => {
        photo.busy = true;
        ratio = photo.renderer.getPixelRatio();
        studio.scene.updateMatrixWorld(true);
        photo.tracer.setScene(studio.scene, studio.camera);
      },
      restore: () => {
        photo.renderer.setPixelRatio(ratio);
        photo.busy = false;
        photo.mark('scene');
        tab.sizeViewer();
        applyCamera();
      },
      media: win,
    };
    return recordVideo(context, studio.anim, options);
  }

  function openRecord() {
    select(null);
    return openRecordDialog({
      doc, toast, anim: () => studio.anim, record,
      stopPreview: () => timeline.stop(),
      setBusy: (value) => { busy = value; tab.state.busy = value; },
      restartLive: () => photo.mark?.('camera'),
      after: (blob) => showResult(blob),
    });
  }

  // The poster as the data URL that entries carry.
  const dataUrl = (blob) => new Promise((resolve, reject) => {
    const reader = new win.FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error || new Error('não deu para ler o pôster'));
    reader.readAsDataURL(blob);
  });

  function showResult(blob) {
    const community = deps.community?.();
    return showResultCard({
      doc, toast, now: () => new Date(),
      saveVideo: deps.saveVideoViaHost,
      videoChallenges: () => community?.videoChallenges?.() || [],
      posterFallback: () => new Promise((resolve) => viewer.toBlob(resolve, 'image/jpeg', 0.85)),
      send: async (challenge, video, poster) => {
        const sent = await community.sendVideo(challenge, video, await dataUrl(poster), studio.toJson());
        return sent ? { ok: true } : { refused: true };
      },
    }, blob);
  }

  // ---- start ----

  showEnv();
  fillCamera();
  updateOverlays();
  setGizmoMode('translate');
  gameState.subscribe(() => markLocks());
  refreshCharacters();
  // The remote catalogue usually arrives after the lists were built: its environments, rooms, kits
  // and characters join them then.
  tab.catalog?.then((remote) => {
    if (!remote) return;
    fillEnvironments();
    showEnv();
    fillObjects();
    markLocks();
    refreshCharacters();
  });

  return {
    select, addLight, libraryAdd, checkLock, markLocks, applyCamera, updateOverlays, refreshCharacters,
    saveSceneFile, openSceneFile, afterLoad, setGizmoMode, moveCamera, aimFixture, record, openRecord, showResult,
    timeline, gizmo, inspector,
    sampleCamera: (t) => sampleCamera(studio.anim, t),
    get selection() { return sel.target; },
    get gizmoMode() { return sel.gizmoMode; },
    get busy() { return busy; },
    elements: { send, take, savePhoto, challengeLine, lens, focal, aperture, openInput, viewer },
  };
}
