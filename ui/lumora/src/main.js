// Start-up of the sub-application: the page frame, the studio tab (scene, set-up view, viewer and
// their controls), the trail and the community side with its backend.
import * as assets from './assets.js';
import { delete_model, fetch_credits, import_model, list_models } from './assets.js';
import { find_host_bridge, save_via_host, save_video_via_host } from './bridge.js';
import { weekly_challenges } from './challenge_rules.js';
import { start_community } from './community.js';
import { exposure_ev } from './exposure.js';
import { FixtureCatalog, GELS } from './fixtures.js';
import { apply_unlock_overrides, game_state } from './missions.js';
import { create_page } from './page.js';
import { BACKDROPS, StudioScene } from './scene.js';
import { apply_scheme, render_scheme_library } from './schemes.js';
import { create_muxer, create_tracer, model_loader } from './studio.js';
import { mount_studio } from './studio_tab.js';
import { create_studio_ui } from './studio_ui.js';
import { create_trail } from './trail.js';
import { pick_encoder, record_video } from './video.js';
import { error_text } from './elements.js';

const page = create_page(document);
const lm = {
  page, toast: page.toast, backend: null, stage: null, ready: null, assets, trail: null, community: null, ui: null,
  save_via_host, save_video_via_host, weekly_challenges, model_loader, create_tracer, create_muxer, pick_encoder, record_video,
  // A command through the launcher's bridge (the parent's when framed).
  invoke(name, args) {
    const bridge = find_host_bridge(window);
    if (!bridge) return Promise.reject(new Error('sem o launcher'));
    return bridge.invoke(name, args);
  },
};
window.__lm = lm;

// The studio tab: the scene, the set-up view and the photo viewer, each reachable from `__lm`.
function build_studio() {
  try {
    lm.stage = mount_studio(document.getElementById('view-studio'), {
      toast: page.toast, save_via_host, model_loader, on_meter: () => lm.trail?.refresh_mission_panel(),
    });
  } catch (err) {
    page.toast(`Sem WebGL: ${error_text(err)}`);
    return;
  }
  Object.assign(lm, {
    studio: lm.stage.studio, tracer: lm.stage.tracer, renderers: lm.stage.renderers, setupCamera: lm.stage.setupCamera,
    orbit: lm.stage.orbit, overlay: lm.stage.overlay, add_light: lm.stage.add_light, meter: lm.stage.meter,
    render_final_photo: lm.stage.render_final_photo, save_photo: lm.stage.save_photo, save_set_sheet: lm.stage.save_set_sheet,
  });
  lm.photo = lm.stage.photo;
  Object.defineProperty(lm, 'lastPhoto', { get: () => lm.stage.lastPhoto, enumerable: true });
}

// The studio's controls: the library, inspectors, camera panel, shoot bar, timeline and recorder.
function build_controls() {
  if (!lm.stage) return;
  lm.ui = create_studio_ui(lm.stage, {
    doc: document, view: document.getElementById('view-studio'), toast: page.toast,
    save_via_host, save_video_via_host, current_tab: () => page.current(),
    list_models, import_model, delete_model,
    credits: () => fetch_credits(),
    community: () => lm.community,
    backend: () => lm.community?.api || null,
  });
  Object.assign(lm, {
    select: lm.ui.select, add_light: lm.ui.add_light, library_add: lm.ui.library_add, check_lock: lm.ui.check_lock,
    mark_locks: lm.ui.mark_locks, apply_camera: lm.ui.apply_camera, timeline: lm.ui.timeline, render_timeline: lm.ui.timeline.render,
    sample_camera: lm.ui.sample_camera, save_scene_file: lm.ui.save_scene_file, open_scene_file: lm.ui.open_scene_file,
    record: lm.ui.record, open_record: lm.ui.open_record, set_gizmo_mode: lm.ui.set_gizmo_mode, move_camera: lm.ui.move_camera,
  });
  Object.defineProperty(lm, 'selection', { get: () => lm.ui.selection, enumerable: true });
}

// Labels of what levels unlock, by kind.
function unlock_names() {
  const by = (list) => Object.fromEntries(list.map((x) => [x.id, x.name]));
  const named = (table) => Object.fromEntries(Object.entries(table).map(([k, v]) => [k, v.name]));
  return {
    modifier: named(FixtureCatalog), gel: named(GELS), backdrop: named(BACKDROPS), env: by(assets.EnvironmentCatalog),
    character: by(assets.Characters), prop: named(assets.PropCatalog),
  };
}

// The exposure error at the face in stops, or null without light.
function exposure_error() {
  const reading = lm.studio.meter();
  return exposure_ev(reading.total, lm.studio.cam.iso, lm.studio.cam.fNumber);
}

// The mission panel over the set-up view and the ready-made schemes in the library ("Enviar ao
// desafio" is in the shoot bar).
function place_game_controls() {
  const view = document.getElementById('view-studio');
  const mission = document.createElement('div');
  mission.className = 'lm-mission';
  mission.id = 'lm-mission';
  mission.hidden = true;
  view.querySelector('.lm-stage')?.append(mission);
  const library = document.createElement('section');
  library.className = 'lm-schemes';
  library.innerHTML = '<h3>Esquemas prontos</h3><div></div>';
  view.querySelector('.lm-panel')?.append(library);
  return library.lastElementChild;
}

function start_game() {
  lm.studio ||= new StudioScene();
  const library = place_game_controls();
  // After a set is loaded: nothing selected, the controls and the camera's response in both views,
  // the meter and with it the mission panel.
  const set_changed = () => {
    if (!lm.stage) return lm.trail.refresh_mission_panel();
    lm.stage.state.selected = null;
    lm.ui?.after_load();
    lm.stage.apply_camera();
    return lm.stage.changed('scene');
  };
  const studio = { toJson: () => lm.studio.toJson(), meter: () => lm.studio.meter(), get eyeLocal() { return lm.studio.eyeLocal; },
    fromJson: (doc) => { const ok = lm.studio.fromJson(doc); set_changed(); return ok; }, resize: () => lm.stage?.size_viewer() };
  const common = { doc: document, page, toast: page.toast, studio, catalog: FixtureCatalog, exposureError: exposure_error };
  lm.trail = create_trail({ ...common, names: unlock_names() });
  lm.apply_scheme = (id) => {
    const done = apply_scheme(studio, id);
    page.toast(done.message);
    return done.ok;
  };
  const schemes = render_scheme_library(library, lm.apply_scheme);
  game_state.subscribe(schemes.refresh);
  // The remote catalogue may move items to other levels.
  lm.stage?.catalog?.then((remote) => apply_unlock_overrides(remote?.unlock));
  build_controls();
  lm.community = start_community({
    ...common, trail: lm.trail, getPhoto: () => lm.lastPhoto?.preview || null,
    applySet: (set) => studio.fromJson(set),
    onSubmitButton: (send) => document.getElementById('lm-send')?.addEventListener('click', send),
  });
  return lm.community.ready;
}

async function start() {
  build_studio();
  await start_game();
  lm.backend = lm.community.api;
  await lm.ui?.refresh_characters();
  return lm.backend.kind;
}

lm.ready = start().catch((err) => {
  page.toast(`Não deu para iniciar: ${error_text(err)}`);
  return null;
});
