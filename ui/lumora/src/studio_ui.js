// The studio tab's controls over the mounted studio (scene, set-up view, viewer, meter): the
// library and scenery on the left, the gizmo and picking in the set-up view, the inspectors, the
// camera panel, the viewer's gestures, the shoot bar, scene files, lock marks, the camera timeline
// and the video recorder.
import * as THREE from 'three';
import { TransformControls } from 'three/examples/jsm/controls/TransformControls.js';

import { sample_camera, path_points } from './animation.js';
import {
  BUST_CREDIT, Characters, EnvironmentCatalog, POSE_PRESETS, PropCatalog, RoomKits, character, new_prop, set_team_model_fetcher,
} from './assets.js';
import { APERTURES, ISOS, SHUTTERS, WB_PRESETS, aperture_label, camera_notes, iso_label, shutter_label, wb_label } from './exposure.js';
import { FIXTURE_HINTS, FixtureCatalog, GELS, GRIDS, catalog_entry, is_tool, make_fixture, power_text, power_to_slider, slider_to_power } from './fixtures.js';
import { is_unlocked, unlock_level, game_state } from './missions.js';
import { BACKDROPS, FORMATS, LENSES, SENSORS, frame_aspect, scene_file } from './scene.js';
import { scheme_refusal } from './schemes.js';
import { DEFAULT_PHOTO_SIZE, DEFAULT_QUALITY, PHOTO_QUALITIES, PHOTO_SIZES, file_stamp, size_label } from './photo.js';
import { open_record_dialog, show_result_card } from './record_ui.js';
import {
  AIM_PRESETS, CAMERA_HEIGHT, LIGHT_HEIGHT, PROP_HEIGHT, aperture_allowed, camera_around, choose_lens, clamp, gizmo_key,
  is_prime, is_scene_file_name, joint_label, lens_of, library_place, open_scene_text, prop_place, turn_camera, wheel_focal,
} from './studio_rules.js';
import { create_timeline } from './timeline.js';
import { open_modal } from './modal.js';
import { record_video } from './video.js';
import { error_text } from './elements.js';

const DEG = Math.PI / 180;
const v3 = (a) => new THREE.Vector3(a[0], a[1], a[2]);

// A light's aim preset as a point in the world: the eyes, the hair, the shoulder or the paper.
export function aim_point(studio, aim) {
  const eyes = studio.eyeLocal.clone ? studio.eyeLocal.clone() : v3(studio.eyeLocal);
  if (aim === 'hair') return studio.fromSubject(eyes.add(new THREE.Vector3(0, 0.14, -0.05))).toArray();
  if (aim === 'shoulder') return studio.fromSubject(eyes.add(new THREE.Vector3(0, -0.32, 0))).toArray();
  if (aim === 'back') return [studio.subjectPos[0], 1.45, -2.5];
  return studio.subjectHead.toArray();
}

// `tab`: the mounted studio (studio, photo, setup, state, add_light, apply_camera, changed,
// refresh_meter, size_viewer, render_final_photo, save_photo, save_set_sheet, lastPhoto).
// `deps`: {doc, view, toast, save_via_host, save_video_via_host, apply_scheme(id), community()}.
export function create_studio_ui(tab, deps) {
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
  let wb_custom = false;

  // ---- locks ----

  function check_lock(kind, id) {
    if (kind === 'scheme') {
      const refused = scheme_refusal(id);
      if (refused) toast(refused);
      return !refused;
    }
    if (is_unlocked(kind, id)) return true;
    toast(`Bloqueado: libera no nível ${unlock_level(kind, id)}. Ganhe XP na Trilha e nos desafios.`);
    return false;
  }

  function mark_locks() {
    for (const node of doc.querySelectorAll('[data-lock-kind]')) {
      const { lockKind: kind, lockId: id } = node.dataset;
      const locked = kind === 'scheme' ? Boolean(scheme_refusal(id)) : !is_unlocked(kind, id);
      if (node.tagName === 'OPTION') {
        node.dataset.name ||= node.textContent;
        node.textContent = locked ? `${node.dataset.name} · Nv ${unlock_level(kind, id)} 🔒` : node.dataset.name;
        continue;
      }
      node.classList.toggle('locked', locked);
      let badge = node.querySelector(':scope > .lm-lock');
      if (locked && !badge) {
        badge = el('span', 'lm-lock');
        node.append(badge);
      }
      if (badge) {
        badge.textContent = kind === 'scheme' ? 'missão' : `Nv ${unlock_level(kind, id)}`;
        badge.hidden = !locked;
      }
    }
    timeline?.refresh_locks();
  }

  // ---- selection, gizmo and overlays ----

  const overlay = setup.overlay;
  const gizmo = new TransformControls(setup.camera, setup.renderer.domElement);
  gizmo.size = 0.8;
  const handle = new THREE.Object3D();
  overlay.add(handle);
  overlay.add(gizmo.getHelper ? gizmo.getHelper() : gizmo);
  const sel = { target: null, camera_part: null, dragging: false, gizmo_mode: 'translate', old_distance: 1, posing: false, joint: null };
  // Hand posing: a small sphere on every joint of the subject's rig, drawn over everything.
  const joints = new THREE.Group();
  overlay.add(joints);
  const joint_world = (name) => {
    const local = studio.rig?.joint(name);
    return local ? studio.fromSubject(local) : null;
  };
  // A joint's own axes in the world: its bone's turn in the model, then the subject's facing.
  const joint_axes = (name) => {
    const bone = studio.rig?.bones[name];
    const facing = new THREE.Quaternion().setFromAxisAngle(new THREE.Vector3(0, 1, 0), studio.subjectRot * DEG);
    if (!bone) return facing;
    studio.rig.root.updateMatrixWorld(true);
    return facing.multiply(bone.getWorldQuaternion(new THREE.Quaternion()));
  };
  function update_joints() {
    joints.clear();
    joints.visible = sel.posing && Boolean(studio.rig);
    if (!joints.visible) return;
    for (const name of Object.keys(studio.rig.bones)) {
      const at = joint_world(name);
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
  const camera_box = new THREE.Mesh(new THREE.BoxGeometry(0.32, 0.26, 0.4), new THREE.MeshBasicMaterial({ visible: false }));
  overlay.add(camera_box);
  const target_marker = new THREE.Mesh(new THREE.SphereGeometry(0.05, 16, 12), new THREE.MeshBasicMaterial({ color: 0xa78bfa }));
  overlay.add(target_marker);
  const aim_line = new THREE.Line(new THREE.BufferGeometry(), new THREE.LineBasicMaterial({ color: 0xb98cff }));
  overlay.add(aim_line);
  const path_line = new THREE.Line(new THREE.BufferGeometry(), new THREE.LineDashedMaterial({ color: 0xa78bfa, dashSize: 0.06, gapSize: 0.04 }));
  overlay.add(path_line);
  const key_marks = new THREE.Group();
  overlay.add(key_marks);

  function update_overlays() {
    const cam = studio.cam;
    const probe = frustum.camera;
    probe.position.fromArray(cam.pos);
    probe.lookAt(v3(cam.target));
    probe.fov = studio.camera.getEffectiveFOV ? studio.camera.getEffectiveFOV() : studio.camera.fov;
    probe.aspect = frame_aspect(cam);
    probe.updateProjectionMatrix();
    probe.updateMatrixWorld(true);
    frustum.update();
    camera_box.position.fromArray(cam.pos);
    camera_box.quaternion.copy(probe.quaternion);
    target_marker.position.fromArray(cam.target);
    const keys = studio.anim?.keys || [];
    target_marker.visible = Boolean(sel.camera_part) || keys.length > 0;
    const light = sel.target?.state && !sel.target.isProp ? sel.target : null;
    aim_line.visible = Boolean(light);
    if (light) aim_line.geometry.setFromPoints([v3(light.state.pos), v3(light.state.target)]);
    const points = path_points(studio.anim);
    path_line.visible = points.length > 1;
    if (points.length > 1) {
      path_line.geometry.setFromPoints(points.map(v3));
      path_line.computeLineDistances();
    }
    key_marks.clear();
    const chosen = timeline?.selected();
    for (const key of keys) {
      const mark = new THREE.Mesh(new THREE.SphereGeometry(0.035, 10, 8), new THREE.MeshBasicMaterial({ color: key === chosen ? 0xffffff : 0x8b5cf6 }));
      mark.position.fromArray(key.pos);
      key_marks.add(mark);
    }
    tab.state.dirty = true;
  }

  function place_handle() {
    const t = sel.target;
    handle.rotation.set(0, 0, 0);
    if (sel.camera_part) {
      handle.position.fromArray(studio.cam[sel.camera_part]);
    } else if (sel.joint) {
      handle.position.copy(joint_world(sel.joint) || new THREE.Vector3());
      handle.quaternion.copy(joint_axes(sel.joint));
      sel.joint_turn = handle.quaternion.clone();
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
      sel.old_distance = v3(t.state.pos).distanceTo(v3(t.state.target));
    }
    handle.updateMatrixWorld(true);
  }

  function attach_gizmo() {
    if (sel.target || sel.camera_part) {
      place_handle();
      gizmo.attach(handle);
      gizmo.setMode(sel.camera_part ? 'translate' : sel.joint ? 'rotate' : sel.gizmo_mode);
      gizmo.setSpace(sel.joint || (sel.target?.state && !sel.target.isProp) ? 'local' : 'world');
      // What stands on the floor turns only about the vertical; a joint turns every way.
      const flat = !sel.joint && (sel.target?.isProp || sel.target?.isSubject || sel.target?.entry?.tool === 'vflat');
      gizmo.showX = gizmo.showZ = !(flat && gizmo.mode === 'rotate');
    } else gizmo.detach();
  }

  function select(target, joint = null) {
    sel.target = target || null;
    sel.camera_part = null;
    sel.joint = joint;
    if (!sel.target?.isSubject) sel.posing = false;
    update_joints();
    attach_gizmo();
    render_inspector();
    tab.state.selected = sel.target;
    tab.refresh_meter();
    update_overlays();
  }

  function move_camera(part) {
    sel.target = null;
    sel.camera_part = part;
    attach_gizmo();
    render_inspector();
    update_overlays();
  }

  function light_moved(fixture, mode) {
    const s = fixture.state;
    if (mode === 'translate') {
      handle.position.y = clamp(handle.position.y, LIGHT_HEIGHT);
      s.pos = handle.position.toArray();
      if (s.aimAt) fixture.update();
    } else {
      const forward = new THREE.Vector3(0, 0, 1).applyQuaternion(handle.quaternion);
      s.target = handle.position.clone().add(forward.multiplyScalar(Math.max(0.6, sel.old_distance))).toArray();
      s.aimAt = null;
      s.aim = 'free';
      const plain = new THREE.Object3D();
      plain.position.copy(handle.position);
      plain.lookAt(v3(s.target));
      const up_plain = new THREE.Vector3(0, 1, 0).applyQuaternion(plain.quaternion);
      const up_now = new THREE.Vector3(0, 1, 0).applyQuaternion(handle.quaternion);
      const axis = new THREE.Vector3(0, 0, 1).applyQuaternion(plain.quaternion);
      const angle = Math.atan2(new THREE.Vector3().crossVectors(up_plain, up_now).dot(axis), up_plain.dot(up_now));
      s.roll = Math.round(angle / DEG);
    }
    fixture.update();
    studio.updateAimers();
  }

  gizmo.addEventListener('dragging-changed', (event) => {
    sel.dragging = event.value;
    setup.orbit.enabled = !event.value;
    if (!event.value) place_handle();
  });
  gizmo.addEventListener('objectChange', () => {
    const mode = gizmo.mode;
    const t = sel.target;
    if (sel.camera_part) {
      handle.position.y = clamp(handle.position.y, CAMERA_HEIGHT);
      studio.cam[sel.camera_part] = handle.position.toArray();
      apply_camera();
      return;
    }
    if (!t) return;
    if (sel.joint && studio.rig) {
      // The turn since the last change, in world terms, then into the subject's own frame.
      const delta = handle.quaternion.clone().multiply(sel.joint_turn.clone().invert());
      sel.joint_turn = handle.quaternion.clone();
      const facing = new THREE.Quaternion().setFromAxisAngle(new THREE.Vector3(0, 1, 0), studio.subjectRot * DEG);
      const local = facing.clone().invert().multiply(delta).multiply(facing);
      studio.rig.rotateWorld(studio.rig.bones[sel.joint], local);
      studio.poseEdited();
      update_joints();
      apply_camera();
      tab.changed('scene');
      return;
    }
    if (t.isSubject) {
      handle.position.y = 0;
      studio.setSubjectPlace(handle.position.toArray(), Math.round(handle.rotation.y / DEG));
      studio.updateAimers();
      for (const f of studio.fixtures) if (f.state.aim && f.state.aim !== 'free' && !f.state.aimAt) aim_fixture(f, f.state.aim);
      apply_camera();
    } else if (t.isProp) {
      handle.position.y = clamp(handle.position.y, PROP_HEIGHT);
      t.state.pos = handle.position.toArray();
      if (mode === 'rotate') t.state.rot = Math.round(new THREE.Euler().setFromQuaternion(handle.quaternion, 'YXZ').y / DEG);
      t.update();
      studio.updateAimers();
    } else light_moved(t, mode);
    tab.changed('scene');
    render_inspector_values();
    update_overlays();
  });

  function set_gizmo_mode(mode) {
    sel.gizmo_mode = mode;
    mode_buttons.translate.classList.toggle('active', mode === 'translate');
    mode_buttons.rotate.classList.toggle('active', mode === 'rotate');
    attach_gizmo();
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
  function hits_under(caster, objects, height) {
    const camera = setup.camera;
    // One pixel of the view, in metres per metre of depth.
    const pixel = (2 * Math.tan((camera.getEffectiveFOV() * DEG) / 2)) / Math.max(1, height);
    caster.params.Line.threshold = OUTLINE_PIXELS * pixel * camera.far;
    return caster.intersectObjects(objects, true).filter((hit) => !hit.object.isLine
      || caster.ray.distanceToPoint(hit.point) <= OUTLINE_PIXELS * pixel * hit.distance);
  }

  function owner_of(node) {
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
    const scene_hit = hits_under(caster, studio.scene.children, height).find((hit) => owner_of(hit.object));
    const camera_hit = caster.intersectObjects([camera_box, target_marker], false)
      .find((hit) => hit.object !== target_marker || target_marker.visible);
    if (camera_hit && (!scene_hit || camera_hit.distance < scene_hit.distance)) {
      move_camera(camera_hit.object === target_marker ? 'target' : 'pos');
      return;
    }
    select(scene_hit ? owner_of(scene_hit.object) : null);
  }

  // ---- lights ----

  function aim_fixture(fixture, aim) {
    const s = fixture.state;
    s.roll = 0;
    if (aim && aim.startsWith('tool:')) {
      s.aimAt = aim.slice(5);
      s.aim = null;
    } else if (aim !== 'free') {
      s.aimAt = null;
      s.aim = aim;
      s.target = aim_point(studio, aim);
    } else {
      s.aimAt = null;
      s.aim = 'free';
    }
    fixture.update();
  }

  function add_light(modifier, overrides = {}) {
    const fixture = tab.add_light(modifier, overrides);
    select(fixture);
    tab.state.dirty = true;
    return fixture;
  }

  function library_add(modifier) {
    if (!check_lock('modifier', modifier)) return null;
    const n = studio.fixtures.length;
    const pos = studio.fromSubject(v3(library_place(modifier, n))).toArray();
    return add_light(modifier, { pos, target: aim_point(studio, 'face'), aim: 'face' });
  }

  // ---- left panel ----

  const library = section(left, 'Luzes e ferramentas');
  let group_name = '';
  let group_box = null;
  for (const [key, entry] of Object.entries(FixtureCatalog)) {
    if (entry.group !== group_name) {
      group_name = entry.group;
      library.append(el('h4', 'lm-group', group_name));
      group_box = el('div', 'lm-lib');
      library.append(group_box);
    }
    const b = lockable(button(entry.name, 'lm-lib-item', FIXTURE_HINTS[key] || ''), 'modifier', key);
    b.dataset.modifier = key;
    b.addEventListener('click', () => library_add(key));
    group_box.append(b);
  }

  const scenery = section(left, 'Cenário');
  scenery.append(el('h4', 'lm-group', 'Fundo'));
  const swatches = el('div', 'lm-swatches');
  for (const [key, item] of Object.entries(BACKDROPS)) {
    const b = lockable(button('', `lm-swatch${key === studio.backdrop ? ' active' : ''}`, item.name), 'backdrop', key);
    b.dataset.backdrop = key;
    b.style.background = item.color === null ? 'repeating-linear-gradient(45deg,#333 0 4px,#111 4px 8px)' : `#${item.color.toString(16).padStart(6, '0')}`;
    b.addEventListener('click', () => {
      if (!check_lock('backdrop', key)) return;
      studio.setBackdrop(key);
      mark_backdrop();
      tab.changed('scene');
    });
    swatches.append(b);
  }
  scenery.append(swatches);
  const mark_backdrop = () => {
    for (const b of swatches.children) b.classList.toggle('active', b.dataset.backdrop === studio.backdrop);
  };

  const env_select = el('select');
  const fill_environments = () => {
    env_select.replaceChildren(...EnvironmentCatalog.map((e) => lockable(option(e.id, e.name), 'env', e.id)));
  };
  fill_environments();
  field(scenery, 'Ambiente', env_select);
  const env_box = el('div', 'lm-env-controls');
  const env_rot = range(0, 359, 1);
  const env_tilt = range(-60, 60, 1);
  const env_ev = range(-4, 4, 0.1);
  field(env_box, 'Girar', env_rot);
  field(env_box, 'Inclinar', env_tilt);
  field(env_box, 'Brilho', env_ev);
  env_box.append(el('p', 'lm-hint', 'Girar e Inclinar põem o sol e as janelas do lugar onde você quiser em volta do modelo.'));
  scenery.append(env_box);
  env_select.addEventListener('change', async () => {
    const id = env_select.value;
    if (!check_lock('env', id)) {
      env_select.value = studio.env;
      return;
    }
    await studio.setEnvironment(id);
    show_env();
    apply_camera();
  });
  const env_turn = () => {
    studio.setEnvironmentRotation(Number(env_rot.value), Number(env_tilt.value));
    tab.changed('environment');
  };
  env_rot.addEventListener('input', env_turn);
  env_tilt.addEventListener('input', env_turn);
  env_ev.addEventListener('input', () => {
    studio.setEnvironmentEv(Number(env_ev.value));
    tab.changed('environment');
  });
  function show_env() {
    env_select.value = studio.env;
    env_box.hidden = studio.env === 'studio';
    env_rot.value = String(studio.envRot);
    env_tilt.value = String(studio.envTilt);
    env_ev.value = String(studio.envEv);
  }

  const char_select = el('select');
  field(scenery, 'Modelo', char_select);
  const import_button = lockable(button('Importar modelo…', 'lm-import'), 'feature', 'import');
  const import_input = el('input');
  Object.assign(import_input, { type: 'file', accept: '.glb,.gltf,.fbx,.obj', hidden: true });
  const remove_model = button('Remover', 'lm-remove-model');
  const show_subject = el('input');
  show_subject.type = 'checkbox';
  show_subject.checked = true;
  const show_row = el('label', 'lm-check');
  show_row.append(show_subject, ' Mostrar o modelo');
  const credits = button('Créditos dos modelos 3D', 'lm-link');
  scenery.append(el('div', 'lm-row', ''), import_input, show_row,
    el('p', 'lm-hint', 'Fora do estúdio, a luz do lugar entra na foto como luz contínua: aparece com obturador lento e ISO alto.'), credits);
  scenery.querySelector('.lm-row').append(import_button, remove_model);

  let imported = [];
  let team = [];
  const backend = () => deps.backend?.() || null;
  // Team models on a server that keeps them: found in the list (read again when missing), then
  // downloaded from their signed address.
  set_team_model_fetcher(async (id) => {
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
  const character_name = (id) => {
    if (id.startsWith('team:')) return team.find((m) => `team:${m.id}` === id)?.name || id.slice(5);
    return character(id)?.name || id.replace(/^custom:/, '');
  };
  const removable = () => {
    const id = String(studio.character);
    return id.startsWith('custom:') || (id.startsWith('team:') && team.some((m) => `team:${m.id}` === id && m.mine));
  };
  async function refresh_characters() {
    try {
      imported = (await deps.list_models?.()) || [];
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
    char_select.replaceChildren(group('Escaneados', Characters.map((c) => [c.id, c.name, c.id])));
    if (imported.length) char_select.append(group('Importados neste computador', imported.map((name) => [`custom:${name}`, String(name)])));
    if (team.length) char_select.append(group('Da equipe', team.map((m) => [`team:${m.id}`, `${m.name}${m.mine ? ' (seu)' : ''}`])));
    char_select.value = studio.character;
    remove_model.hidden = !removable();
    mark_locks();
  }
  char_select.addEventListener('change', async () => {
    const id = char_select.value;
    if (!id.startsWith('custom:') && !id.startsWith('team:') && !check_lock('character', id)) {
      char_select.value = studio.character;
      return;
    }
    toast(`Carregando ${character_name(id)}…`);
    try {
      // An imported or team model that cannot be had leaves the bust in its place.
      if ((await studio.setCharacter(id)) && studio.character !== id) throw new Error('modelo trocado pelo busto');
      if (studio.rig) toast('Este modelo tem esqueleto: clique nele para escolher a pose ou posar à mão.');
    } catch {
      toast('Não consegui carregar o modelo (sem internet?).');
    }
    char_select.value = studio.character;
    remove_model.hidden = !removable();
    apply_camera();
  });
  import_button.addEventListener('click', () => {
    if (check_lock('feature', 'import')) import_input.click();
  });
  import_input.addEventListener('change', async () => {
    const file = import_input.files?.[0];
    import_input.value = '';
    if (!file) return;
    toast(`Importando ${file.name}…`);
    let id;
    try {
      id = await deps.import_model(file);
    } catch (err) {
      toast(`Não deu para importar: ${error_text(err)}`);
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
        toast(`Importado aqui, mas não subiu para a equipe: ${error_text(err)}`);
      }
    }
    await refresh_characters();
    char_select.value = id;
    char_select.dispatchEvent(new win.Event('change'));
    toast(shared ? `${name} importado e compartilhado com a equipe.` : `${name} importado. Ele fica salvo neste computador.`);
  });
  remove_model.addEventListener('click', async () => {
    const id = String(studio.character);
    const model = team.find((m) => `team:${m.id}` === id && m.mine);
    const name = model ? model.name : id.slice(7);
    if (model) await backend().deleteTeamModel(model).catch(() => null);
    else if (id.startsWith('custom:')) await deps.delete_model?.(name);
    else return;
    await studio.setCharacter('bust').catch(() => null);
    await refresh_characters();
    apply_camera();
    toast(`${name} removido deste computador.`);
  });
  show_subject.addEventListener('change', () => {
    studio.setSubjectVisible(show_subject.checked);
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
    const held = open_modal(card, { cancel: () => held.close() });
    close.addEventListener('click', () => held.close());
    const files = (await deps.credits?.().catch(() => null)) || [];
    text.textContent = [BUST_CREDIT, ...files].join('\n\n');
  });

  const objects = section(left, 'Objetos', false);
  // Room kits under "Conjuntos", then the props by group, as the catalogues hold them now.
  function fill_objects() {
    const kits = el('div', 'lm-lib');
    for (const kit of RoomKits) {
      const b = lockable(button(kit.name, 'lm-lib-item', kit.hint), 'kit', kit.id);
      b.addEventListener('click', () => place_kit(kit));
      kits.append(b);
    }
    const parts = [el('h4', 'lm-group', 'Conjuntos'), kits];
    const by_group = new Map();
    for (const [id, entry] of Object.entries(PropCatalog)) {
      if (!by_group.has(entry.group)) by_group.set(entry.group, []);
      by_group.get(entry.group).push([id, entry]);
    }
    for (const [group, items] of by_group) {
      const box = el('div', 'lm-lib');
      for (const [id, entry] of items) {
        const b = lockable(button(entry.name, 'lm-lib-item'), 'prop', id);
        b.addEventListener('click', () => place_prop(id));
        box.append(b);
      }
      parts.push(el('h4', 'lm-group', group), box);
    }
    objects.replaceChildren(objects.querySelector('summary'), ...parts);
  }
  fill_objects();

  function place_kit(kit) {
    if (!check_lock('kit', kit.id)) return;
    for (const p of [...studio.props]) if (p.state.kit) studio.removeProp(p);
    for (const item of kit.items) {
      const pos = studio.fromSubject(v3(item.pos)).toArray();
      studio.addProp(new_prop(item.prop, { pos, rot: (item.rot || 0) + studio.subjectRot, kit: kit.id }));
    }
    studio.setBackdrop('none');
    mark_backdrop();
    if (kit.env && kit.env !== studio.env && is_unlocked('env', kit.env)) studio.setEnvironment(kit.env).then(() => { show_env(); apply_camera(); });
    toast(`${kit.name}: ${kit.hint}`);
    tab.changed('scene');
  }

  // A room goes around the subject: centred sideways, its back `back` metres behind, the camera
  // kept 0.35 m inside its front edge.
  async function place_room(id, entry) {
    toast(`Carregando ${entry.name}…`);
    for (const p of [...studio.props]) if (p.entry?.room) studio.removeProp(p);
    const prop = studio.addProp(new_prop(id, { pos: [...studio.subjectPos], rot: (entry.rot || 0) + studio.subjectRot }));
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
    mark_backdrop();
    apply_camera();
    tab.changed('scene');
    toast(`${entry.name}: o modelo já está dentro. Luz de dentro de casa é fraca: suba o ISO ou use as suas luzes.`);
    return prop;
  }

  function place_prop(id) {
    if (!check_lock('prop', id)) return;
    const entry = PropCatalog[id];
    if (entry?.room) return place_room(id, entry);
    const pos = prop_place(id, entry?.group, studio.props.length);
    const prop = studio.addProp(new_prop(id, { pos }));
    select(prop);
    prop.ready?.then(() => tab.changed('scene'), () => null);
    toast(`${entry?.name || id}: arraste pelas setas para posicionar.`);
  }

  // ---- centre: bar, inspector, timeline ----

  const inspector = el('div', 'lm-inspector');
  inspector.hidden = true;
  const bar = el('div', 'lm-stage-bar');
  const mode_buttons = { translate: button('Mover', 'active', 'W'), rotate: button('Girar', '', 'E') };
  mode_buttons.translate.addEventListener('click', () => set_gizmo_mode('translate'));
  mode_buttons.rotate.addEventListener('click', () => set_gizmo_mode('rotate'));
  const top_view = button('Vista de cima', 'lm-top-view');
  const persp = button('Perspectiva', 'lm-perspective');
  // A preset view stops where it is set: the orbit's leftover swing from an earlier drag is spent
  // undamped (all at once, before the move) instead of carrying the camera on afterwards.
  function preset_view(position, target) {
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
  top_view.addEventListener('click', () => preset_view([0, 9, 0.01], [0, 0, -0.3]));
  persp.addEventListener('click', () => preset_view([4.2, 3.4, 5.4], [0, 1.1, -0.3]));
  bar.append(el('span', 'lm-hint', 'Arraste para girar · clique numa luz, objeto, no modelo ou na câmera · roda para zoom'),
    mode_buttons.translate, mode_buttons.rotate, top_view, persp);
  const timeline_root = el('div');
  const bottom = el('div', 'lm-stage-bottom');
  bottom.append(bar, timeline_root);
  stage.append(inspector, bottom);

  win.addEventListener('keydown', (event) => {
    if (deps.current_tab?.() && deps.current_tab() !== 'studio') return;
    const mode = gizmo_key(event, doc.activeElement);
    if (mode) set_gizmo_mode(mode);
  });

  let values = () => {};
  function render_inspector_values() {
    values();
  }

  function render_inspector() {
    const t = sel.target;
    inspector.replaceChildren();
    values = () => {};
    if (!t && !sel.camera_part) {
      inspector.hidden = true;
      return;
    }
    inspector.hidden = false;
    if (sel.camera_part) {
      inspector.append(el('h3', '', sel.camera_part === 'pos' ? 'Câmera' : 'Alvo da câmera'),
        el('p', 'lm-hint', 'Arraste pelas setas: a altura fica entre 0,2 e 4,2 m.'));
      return;
    }
    if (t.isProp || t.isSubject) render_object_inspector(t);
    else render_light_inspector(t);
  }

  function render_light_inspector(fixture) {
    const s = fixture.state;
    const entry = fixture.entry;
    const tool = is_tool(entry);
    inspector.append(el('h3', '', `Luz selecionada ${s.id}`));
    const modifier = choice(Object.entries(FixtureCatalog).filter(([, e]) => is_tool(e) === tool).map(([k, e]) => [k, e.name]));
    for (const o of modifier.options) lockable(o, 'modifier', o.value);
    modifier.value = s.modifier;
    modifier.className = 'lm-modifier';
    field(inspector, 'Modificador', modifier);
    modifier.addEventListener('change', () => {
      if (!check_lock('modifier', modifier.value)) {
        modifier.value = s.modifier;
        return;
      }
      s.modifier = modifier.value;
      const next = catalog_entry(s.modifier);
      if (next.zoom && s.zoom === undefined) s.zoom = next.angle;
      if (!next.grid) s.grid = 'none';
      fixture.build();
      fixture.update();
      studio.updateAimers();
      tab.changed('scene');
      render_inspector();
    });
    const power = range(0, 1, 0.001);
    power.className = 'lm-power';
    const power_out = el('output', 'mono');
    const kelvin = range(2700, 9000, 100);
    const kelvin_out = el('output', 'mono');
    const gel = choice(Object.entries(GELS).map(([k, g]) => [k, g.name]));
    for (const o of gel.options) lockable(o, 'gel', o.value);
    const grid = choice(Object.entries(GRIDS).map(([k, g]) => [k, g.name || k]));
    const beam = range(8, 40, 1);
    const height = range(0.4, 3.6, 0.05);
    height.className = 'lm-height';
    const height_out = el('output', 'mono');
    const aim = choice([...AIM_PRESETS,
      ...studio.fixtures.filter((f) => f !== fixture && is_tool(f.entry) && (f.entry.refl || 0) > 0.1).map((f) => [`tool:${f.state.id}`, `${f.entry.name} (${f.state.id})`]),
      ['free', 'Livre (girada à mão)']]);
    if (!tool) {
      field(inspector, 'Potência', power, power_out);
      field(inspector, 'Temperatura', kelvin, kelvin_out);
      field(inspector, 'Gelatina', gel);
    }
    if (entry.grid) field(inspector, 'Grid', grid);
    if (entry.zoom) field(inspector, 'Facho', beam);
    field(inspector, 'Altura', height, height_out);
    field(inspector, 'Mira', aim);
    const row = el('div', 'lm-row');
    const toggle = button(s.on ? 'Desligar' : 'Ligar');
    const remove = button('Excluir', 'danger');
    if (!tool) row.append(toggle);
    row.append(remove);
    inspector.append(row, el('p', 'lm-hint', FIXTURE_HINTS[s.modifier] || ''));
    values = () => {
      power.value = String(power_to_slider(s));
      power_out.textContent = power_text(s);
      kelvin.value = String(s.kelvin);
      kelvin_out.textContent = `${s.kelvin} K`;
      gel.value = s.gel;
      grid.value = s.grid || 'none';
      if (entry.zoom) beam.value = String(s.zoom ?? entry.angle);
      height.value = String(s.pos[1]);
      height_out.textContent = `${s.pos[1].toFixed(2).replace('.', ',')} m`;
      aim.value = s.aimAt ? `tool:${s.aimAt}` : s.aim || 'free';
    };
    values();
    const changed = () => {
      fixture.update();
      tab.changed('lights');
      values();
      update_overlays();
    };
    power.addEventListener('input', () => { s.power = slider_to_power(s, Number(power.value)); changed(); });
    kelvin.addEventListener('input', () => { s.kelvin = Number(kelvin.value); changed(); });
    gel.addEventListener('change', () => {
      if (!check_lock('gel', gel.value)) { gel.value = s.gel; return; }
      s.gel = gel.value;
      changed();
    });
    grid.addEventListener('change', () => { s.grid = grid.value; fixture.build(); changed(); });
    beam.addEventListener('input', () => { s.zoom = Number(beam.value); changed(); });
    height.addEventListener('input', () => {
      s.pos = [s.pos[0], clamp(Number(height.value), LIGHT_HEIGHT), s.pos[2]];
      if (s.aim && s.aim !== 'free' && !s.aimAt) s.target = aim_point(studio, s.aim);
      place_handle();
      changed();
    });
    aim.addEventListener('change', () => { aim_fixture(fixture, aim.value); place_handle(); changed(); });
    toggle.addEventListener('click', () => { s.on = !s.on; toggle.textContent = s.on ? 'Desligar' : 'Ligar'; changed(); });
    remove.addEventListener('click', () => {
      studio.removeFixture(fixture);
      select(null);
      tab.changed('scene');
    });
    mark_locks();
  }

  function render_object_inspector(t) {
    const subject = Boolean(t.isSubject);
    const title = sel.joint ? `Modelo · ${joint_label(sel.joint)}` : subject ? 'Modelo' : t.name;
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
          update_joints();
          apply_camera();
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
        apply_camera();
      } else {
        t.state.rot = Number(turn.value);
        t.update();
      }
      place_handle();
      tab.changed('scene');
    });
    height.addEventListener('input', () => {
      t.state.pos = [t.state.pos[0], clamp(Number(height.value), PROP_HEIGHT), t.state.pos[2]];
      t.update();
      place_handle();
      tab.changed('scene');
    });
    remove.addEventListener('click', () => {
      studio.removeProp(t);
      select(null);
      tab.changed('scene');
    });
  }

  // ---- right panel: camera and shoot bar ----

  const camera_panel = section(right, 'Câmera');
  const sensor = choice(Object.entries(SENSORS).map(([k, s]) => [k, s.name]));
  const format = choice(Object.keys(FORMATS).map((k) => [k, k]));
  const orientation = button('Vert.', 'lm-orientation');
  const lens = choice(LENSES.map((l) => [l.key, l.name]));
  lens.className = 'lm-lens';
  const focal = range(16, 400, 1);
  focal.className = 'lm-focal';
  const focal_out = el('output', 'mono');
  const aperture = choice(APERTURES.map((f) => [f, aperture_label(f)]));
  aperture.className = 'lm-aperture';
  const iso = choice(ISOS.map((v) => [v, iso_label(v)]));
  const shutter = choice(SHUTTERS.map((t, i) => [i, shutter_label(t)]));
  const wb = choice([...WB_PRESETS.map((p) => [p.id, wb_label(p)]), ['custom', 'Personalizado (K)']]);
  const kelvin = range(2500, 10000, 50);
  const tint = range(-50, 50, 1);
  const focus = choice([['auto', 'Nos olhos (automático)'], ['point', 'Ponto (clique no visor)'], ['manual', 'Manual (distância)']]);
  const focus_at = range(0.3, 12, 0.05);
  const notes = el('p', 'lm-hint lm-notes');
  const distance = range(0.8, 6, 0.05);
  const cam_height = range(0.6, 2.6, 0.05);
  const angle = range(-80, 80, 1);
  field(camera_panel, 'Sensor', sensor);
  const format_row = field(camera_panel, 'Formato', format);
  format_row.append(orientation);
  field(camera_panel, 'Objetiva', lens);
  field(camera_panel, 'Focal', focal, focal_out);
  field(camera_panel, 'Abertura', aperture);
  field(camera_panel, 'ISO', iso);
  field(camera_panel, 'Obturador', shutter);
  field(camera_panel, 'Balanço', wb);
  const kelvin_row = field(camera_panel, 'Kelvin', kelvin);
  field(camera_panel, 'Matiz', tint);
  field(camera_panel, 'Foco', focus);
  const focus_row = field(camera_panel, 'Focar a', focus_at);
  camera_panel.append(notes);
  field(camera_panel, 'Distância', distance);
  field(camera_panel, 'Altura', cam_height);
  field(camera_panel, 'Ângulo', angle);

  function fill_camera() {
    const cam = studio.cam;
    const l = lens_of(cam.lens);
    sensor.value = cam.sensor;
    format.value = cam.format;
    orientation.textContent = cam.portrait ? 'Vert.' : 'Horiz.';
    lens.value = l.key;
    focal.min = String(l.min);
    focal.max = String(l.max);
    focal.value = String(cam.focal);
    focal.disabled = is_prime(l);
    focal_out.textContent = `${Math.round(cam.focal)} mm`;
    for (const o of aperture.options) o.disabled = !aperture_allowed(l, Number(o.value));
    aperture.value = String(cam.fNumber);
    iso.value = String(cam.iso);
    shutter.value = String(SHUTTERS.findIndex((t) => Math.abs(t - cam.shutter) < 1e-9));
    const preset = wb_custom ? null : WB_PRESETS.find((p) => p.kelvin === cam.wb);
    wb.value = preset ? preset.id : 'custom';
    kelvin.value = String(cam.wb);
    kelvin_row.hidden = Boolean(preset);
    tint.value = String(cam.tint);
    focus.value = typeof cam.focus === 'number' ? 'manual' : cam.focus;
    focus_row.hidden = typeof cam.focus !== 'number';
    if (typeof cam.focus === 'number') focus_at.value = String(cam.focus);
    const d = [cam.pos[0] - cam.target[0], cam.pos[2] - cam.target[2]];
    distance.value = String(Math.hypot(d[0], d[1]));
    cam_height.value = String(cam.pos[1]);
    angle.value = String(Math.round(Math.atan2(d[0], d[1]) / DEG));
    const flash_on = studio.fixtures.some((f) => f.state.on && !is_tool(f.entry) && !f.entry.continuous);
    notes.textContent = camera_notes({ shutter: cam.shutter, focal: cam.focal, iso: cam.iso, flash_on });
  }

  function apply_camera() {
    tab.apply_camera();
    for (const f of studio.fixtures) f.update();
    update_overlays();
    fill_camera();
    update_focus_marker();
  }

  const cam_change = (fn) => () => {
    fn(studio.cam);
    apply_camera();
  };
  sensor.addEventListener('change', cam_change((cam) => { cam.sensor = sensor.value; }));
  format.addEventListener('change', cam_change((cam) => { cam.format = format.value; }));
  format.addEventListener('change', () => tab.size_viewer());
  orientation.addEventListener('click', () => {
    studio.cam.portrait = !studio.cam.portrait;
    tab.size_viewer();
    apply_camera();
  });
  lens.addEventListener('change', cam_change((cam) => choose_lens(cam, lens.value)));
  focal.addEventListener('input', cam_change((cam) => { cam.focal = Number(focal.value); }));
  aperture.addEventListener('change', cam_change((cam) => { cam.fNumber = Number(aperture.value); }));
  iso.addEventListener('change', cam_change((cam) => { cam.iso = Number(iso.value); }));
  shutter.addEventListener('change', cam_change((cam) => { cam.shutter = SHUTTERS[Number(shutter.value)]; }));
  wb.addEventListener('change', cam_change((cam) => {
    const preset = WB_PRESETS.find((p) => p.id === wb.value);
    wb_custom = !preset;
    if (preset) cam.wb = preset.kelvin;
  }));
  kelvin.addEventListener('input', cam_change((cam) => { cam.wb = Number(kelvin.value); }));
  tint.addEventListener('input', cam_change((cam) => { cam.tint = Number(tint.value); }));
  focus.addEventListener('change', cam_change((cam) => {
    if (focus.value === 'point') {
      cam.focus = 'point';
      cam.focusPoint = studio.subjectHead.toArray();
      toast('Clique no visor onde quer o foco.');
    } else if (focus.value === 'manual') {
      cam.focus = Math.round(v3(cam.pos).distanceTo(studio.subjectHead) * 100) / 100;
    } else cam.focus = 'auto';
  }));
  focus_at.addEventListener('input', cam_change((cam) => { cam.focus = Number(focus_at.value); }));
  const place_camera = cam_change((cam) => {
    cam.pos = camera_around(cam.target, Number(distance.value), Number(cam_height.value), Number(angle.value));
  });
  distance.addEventListener('input', place_camera);
  cam_height.addEventListener('input', place_camera);
  angle.addEventListener('input', place_camera);

  // Viewer gestures: aim by dragging, focus point by clicking, zoom by the wheel.
  const viewer = right.querySelector('.lm-viewer-canvas') || photo.canvas;
  const focus_marker = el('div', 'lm-focus-marker');
  viewer?.parentElement?.append(focus_marker);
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
    studio.cam.target = turn_camera(drag.pos, drag.target, dx, dy, box.width || 1, box.height || 1, hfov, vfov);
    apply_camera();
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
    apply_camera();
    toast(`Foco a ${studio.camera.position.distanceTo(hit.point).toFixed(2).replace('.', ',')} m`);
  });
  viewer?.addEventListener('wheel', (event) => {
    if (busy) return;
    const next = wheel_focal(studio.cam, event.deltaY);
    if (next === studio.cam.focal) return;
    event.preventDefault();
    studio.cam.focal = next;
    apply_camera();
  }, { passive: false });

  function update_focus_marker() {
    if (!viewer) return;
    const cam = studio.cam;
    const point = cam.focus === 'point' && cam.focusPoint ? v3(cam.focusPoint) : studio.subjectHead.clone();
    const p = point.project(studio.camera);
    const inside = Math.abs(p.x) <= 1 && Math.abs(p.y) <= 1 && p.z < 1;
    focus_marker.hidden = !inside;
    focus_marker.style.left = `${viewer.offsetLeft + ((p.x + 1) / 2) * viewer.clientWidth}px`;
    focus_marker.style.top = `${viewer.offsetTop + ((1 - p.y) / 2) * viewer.clientHeight}px`;
  }
  // The marker is placed from the first frame, before the camera ever moves, and follows the
  // picture when the viewer is resized or shifted in its panel. A DOM without layout has no observer.
  if (viewer && win.ResizeObserver) {
    const follow = new win.ResizeObserver(() => update_focus_marker());
    follow.observe(viewer);
    if (viewer.parentElement) follow.observe(viewer.parentElement);
  }
  update_focus_marker();

  const final_box = section(right, 'Foto final');
  const photo_size = choice(PHOTO_SIZES.map((n) => [n, size_label(n)]));
  photo_size.value = String(DEFAULT_PHOTO_SIZE);
  const photo_quality = choice(PHOTO_QUALITIES.map((q) => [q.key, q.label]));
  photo_quality.value = DEFAULT_QUALITY;
  field(final_box, 'Tamanho', photo_size);
  field(final_box, 'Qualidade', photo_quality);
  const photo_options = () => tab.set_photo_options?.({ edge: Number(photo_size.value), quality: photo_quality.value });
  photo_size.addEventListener('change', photo_options);
  photo_quality.addEventListener('change', photo_options);
  const shoot = el('div', 'lm-shoot');
  const challenge_line = el('p', 'lm-hint lm-challenge-line');
  challenge_line.id = 'lm-challenge-line';
  const take = button('Fotografar', 'primary lm-take');
  // Always pressable: without a final photo the community side answers "Clique em Fotografar antes.".
  const send = button('Enviar ao desafio', 'lm-send-entry');
  send.id = 'lm-send';
  const save_photo = button('Salvar foto', 'lm-save-photo');
  save_photo.disabled = true;
  const sheet = button('Ficha do set', 'lm-sheet');
  const save_scene = button('Salvar cena', 'lm-save-scene');
  const open_scene = button('Abrir cena…', 'lm-open-scene');
  const open_input = el('input', 'lm-open-input');
  Object.assign(open_input, { type: 'file', accept: '.lumora,.json', hidden: true });
  shoot.append(challenge_line, take, send, save_photo, sheet, save_scene, open_scene, open_input);
  // The shot is the studio's main action: the shoot bar comes right under the viewer, in view without
  // scrolling, then the photo's size and quality; the meter and the camera panel follow them.
  const viewer_box = right.querySelector('.lm-viewer');
  if (viewer_box) viewer_box.after(shoot, final_box);
  else final_box.after(shoot);
  // "Salvar foto" follows the photo view's last final photo.
  let last_photo = photo.lastPhoto || null;
  const photo_buttons = () => {
    save_photo.disabled = !last_photo;
  };
  Object.defineProperty(photo, 'lastPhoto', {
    configurable: true, enumerable: true,
    get: () => last_photo,
    set: (value) => { last_photo = value; photo_buttons(); },
  });
  photo_buttons();
  take.addEventListener('click', async () => {
    busy = true;
    try {
      await tab.render_final_photo();
    } finally {
      busy = false;
    }
  });
  save_photo.addEventListener('click', () => tab.save_photo());
  sheet.addEventListener('click', () => tab.save_set_sheet());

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
  async function save_scene_file() {
    const file = scene_file(studio.toJson(), thumb());
    const blob = new win.Blob([JSON.stringify(file)], { type: 'application/json' });
    try {
      const path = await deps.save_via_host(blob, `cena-${file_stamp()}.lumora`);
      toast(path ? 'Cena salva: mande o arquivo para quem quiser abrir.' : 'Não foi salva.');
      if (path && String(studio.character).startsWith('custom:'))
        toast('Aviso: o modelo importado fica só neste computador; em outro abre o busto.');
      return path;
    } catch (err) {
      toast(`Não deu para salvar: ${error_text(err)}`);
      return null;
    }
  }
  function after_load() {
    mark_backdrop();
    select(null);
    show_env();
    tab.size_viewer();
    apply_camera();
    timeline?.deselect();
    refresh_characters();
  }
  async function open_scene_file(file) {
    try {
      const set = open_scene_text(await file.text());
      if (!studio.fromJson(set)) throw new Error('não é uma cena do Lumora');
      after_load();
      tab.changed('scene');
      toast(`Cena aberta: ${file.name}`);
      return true;
    } catch (err) {
      toast(`Não deu para abrir: ${error_text(err)}`);
      return false;
    }
  }
  save_scene.addEventListener('click', save_scene_file);
  open_scene.addEventListener('click', () => open_input.click());
  open_input.addEventListener('change', () => {
    const file = open_input.files?.[0];
    open_input.value = '';
    if (file) open_scene_file(file);
  });
  doc.addEventListener('dragover', (event) => event.preventDefault());
  doc.addEventListener('drop', (event) => {
    const file = [...(event.dataTransfer?.files || [])].find((f) => is_scene_file_name(f.name));
    if (!file) return;
    event.preventDefault();
    open_scene_file(file);
  });

  // ---- timeline and video ----

  timeline = create_timeline({
    doc, root: timeline_root, studio, toast,
    camera: () => ({ pos: [...studio.cam.pos], target: [...studio.cam.target], focal: studio.cam.focal }),
    show: (sample) => {
      Object.assign(studio.cam, { pos: sample.pos, target: sample.target, focal: sample.focal });
      apply_camera();
    },
    is_unlocked, check_lock,
    lock_text: (kind, id) => `Nv ${unlock_level(kind, id)}`,
    record: () => open_record(),
    changed: () => update_overlays(),
    request_frame: (fn) => win.requestAnimationFrame(fn),
    cancel_frame: (id) => win.cancelAnimationFrame(id),
    now: () => win.performance.now(),
  });

  // "Mover câmera" and "Mover alvo": the move gizmo on the camera's position or on its target.
  const move_cam = button('Mover câmera', 'lm-move-camera');
  const move_target = button('Mover alvo', 'lm-move-target');
  move_cam.addEventListener('click', () => move_camera('pos'));
  move_target.addEventListener('click', () => move_camera('target'));
  timeline_root.querySelector('.lm-tl-title')?.after(move_cam, move_target);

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
        tab.size_viewer();
        apply_camera();
      },
      media: win,
    };
    return record_video(context, studio.anim, options);
  }

  function open_record() {
    select(null);
    return open_record_dialog({
      doc, toast, anim: () => studio.anim, record,
      stop_preview: () => timeline.stop(),
      set_busy: (value) => { busy = value; tab.state.busy = value; },
      restart_live: () => photo.mark?.('camera'),
      after: (blob) => show_result(blob),
    });
  }

  // The poster as the data URL that entries carry.
  const data_url = (blob) => new Promise((resolve, reject) => {
    const reader = new win.FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error || new Error('não deu para ler o pôster'));
    reader.readAsDataURL(blob);
  });

  function show_result(blob) {
    const community = deps.community?.();
    return show_result_card({
      doc, toast, now: () => new Date(),
      save_video: deps.save_video_via_host,
      video_challenges: () => community?.videoChallenges?.() || [],
      poster_fallback: () => new Promise((resolve) => viewer.toBlob(resolve, 'image/jpeg', 0.85)),
      send: async (challenge, video, poster) => {
        const sent = await community.sendVideo(challenge, video, await data_url(poster), studio.toJson());
        return sent ? { ok: true } : { refused: true };
      },
    }, blob);
  }

  // ---- start ----

  show_env();
  fill_camera();
  update_overlays();
  set_gizmo_mode('translate');
  game_state.subscribe(() => mark_locks());
  refresh_characters();
  // The remote catalogue usually arrives after the lists were built: its environments, rooms, kits
  // and characters join them then.
  tab.catalog?.then((remote) => {
    if (!remote) return;
    fill_environments();
    show_env();
    fill_objects();
    mark_locks();
    refresh_characters();
  });

  return {
    select, add_light, library_add, check_lock, mark_locks, apply_camera, update_overlays, refresh_characters,
    save_scene_file, open_scene_file, after_load, set_gizmo_mode, move_camera, aim_fixture, record, open_record, show_result,
    timeline, gizmo, inspector,
    sample_camera: (t) => sample_camera(studio.anim, t),
    get selection() { return sel.target; },
    get gizmo_mode() { return sel.gizmo_mode; },
    get busy() { return busy; },
    elements: { send, take, save_photo, challenge_line, lens, focal, aperture, open_input, viewer },
  };
}
