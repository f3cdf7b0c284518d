// Start-up of the sub-application: the page frame, the studio tab, the trail and the community side
// with its backend.
import * as assets from './assets.js';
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
import { create_trail } from './trail.js';

const page = create_page(document);
const lm = {
  page, toast: page.toast, backend: null, stage: null, ready: null, assets, trail: null, community: null,
  save_via_host, save_video_via_host, weekly_challenges, model_loader, create_tracer, create_muxer,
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
    page.toast(`Sem WebGL: ${err?.message || err}`);
    return;
  }
  Object.assign(lm, {
    studio: lm.stage.studio, tracer: lm.stage.tracer, renderers: lm.stage.renderers, setupCamera: lm.stage.setupCamera,
    orbit: lm.stage.orbit, overlay: lm.stage.overlay, add_light: lm.stage.add_light, meter: lm.stage.meter,
    render_final_photo: lm.stage.render_final_photo, save_photo: lm.stage.save_photo, save_set_sheet: lm.stage.save_set_sheet,
  });
  Object.defineProperty(lm, 'lastPhoto', { get: () => lm.stage.lastPhoto, enumerable: true });
  Object.defineProperty(lm, 'selection', { get: () => lm.stage.selection, enumerable: true });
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

// The mission panel over the set-up view, "Enviar ao desafio" under the meter, and the ready-made
// schemes in the library.
function place_game_controls() {
  const view = document.getElementById('view-studio');
  const mission = document.createElement('div');
  mission.className = 'lm-mission';
  mission.id = 'lm-mission';
  mission.hidden = true;
  view.querySelector('.lm-stage')?.append(mission);
  const send = document.createElement('div');
  send.className = 'lm-send';
  send.innerHTML = '<p class="lm-hint" id="lm-challenge-line"></p><button type="button" class="primary" id="lm-send">Enviar ao desafio</button>';
  view.querySelector('.lm-panel.right')?.append(send);
  const library = document.createElement('section');
  library.className = 'lm-schemes';
  library.innerHTML = '<h3>Esquemas prontos</h3><div></div>';
  view.querySelector('.lm-panel')?.append(library);
  return library.lastElementChild;
}

function start_game() {
  lm.studio ||= new StudioScene();
  const library = place_game_controls();
  // After a set is loaded: nothing selected, the camera's response in both views, the meter and
  // with it the mission panel.
  const set_changed = () => {
    if (!lm.stage) return lm.trail.refresh_mission_panel();
    lm.stage.state.selected = null;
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
  return lm.backend.kind;
}

lm.ready = start().catch((err) => {
  page.toast(`Não deu para iniciar: ${err?.message || err}`);
  return null;
});
