// Start-up of the sub-application: the page frame, the studio's stage and scene, the trail and the
// community side with its backend.
import { Characters, EnvironmentCatalog, PropCatalog } from './assets.js';
import { find_host_bridge, save_via_host, save_video_via_host } from './bridge.js';
import { weekly_challenges } from './challenge_rules.js';
import { start_community } from './community.js';
import { exposure_ev } from './exposure.js';
import { FixtureCatalog, GELS } from './fixtures.js';
import { game_state } from './missions.js';
import { create_page } from './page.js';
import { BACKDROPS, StudioScene } from './scene.js';
import { apply_scheme, render_scheme_library } from './schemes.js';
import { create_trail } from './trail.js';
import { create_muxer, create_stage, create_tracer, model_loader } from './studio.js';
import { pick_encoder, record_video } from './video.js';

const page = create_page(document);
const lm = {
  page, toast: page.toast, backend: null, stage: null, scene: null, trail: null, community: null, photo: null, ready: null,
  save_via_host, save_video_via_host, weekly_challenges, model_loader, create_tracer, create_muxer, pick_encoder, record_video,
  // A command through the launcher's bridge (the parent's when framed).
  invoke(name, args) {
    const bridge = find_host_bridge(window);
    if (!bridge) return Promise.reject(new Error('sem o launcher'));
    return bridge.invoke(name, args);
  },
};
window.__lm = lm;

function build_studio() {
  const view = document.getElementById('view-studio');
  const left = document.createElement('aside');
  left.className = 'lm-panel';
  const stage = document.createElement('div');
  stage.className = 'lm-stage';
  const right = document.createElement('aside');
  right.className = 'lm-panel right';
  view.append(left, stage, right);
  lm.stage = create_stage(stage);
  const mission = document.createElement('div');
  mission.className = 'lm-mission';
  mission.id = 'lm-mission';
  mission.hidden = true;
  stage.append(mission);
  const send = document.createElement('div');
  send.className = 'lm-send';
  send.innerHTML = '<p class="lm-hint" id="lm-challenge-line"></p><button type="button" class="primary" id="lm-send">Enviar ao desafio</button>';
  right.append(send);
}

// Labels of what levels unlock, by kind.
function unlock_names() {
  const by = (list) => Object.fromEntries(list.map((x) => [x.id, x.name]));
  const named = (table) => Object.fromEntries(Object.entries(table).map(([k, v]) => [k, v.name]));
  return {
    modifier: named(FixtureCatalog), gel: named(GELS), backdrop: named(BACKDROPS), env: by(EnvironmentCatalog),
    character: by(Characters), prop: named(PropCatalog),
  };
}

// The exposure error at the face in stops, or null without light.
function exposure_error() {
  const reading = lm.scene.meter();
  return exposure_ev(reading.total, lm.scene.cam.iso, lm.scene.cam.fNumber);
}

function start_game() {
  lm.scene ||= new StudioScene();
  const common = { doc: document, page, toast: page.toast, studio: lm.scene, catalog: FixtureCatalog, exposureError: exposure_error };
  lm.trail = create_trail({ ...common, names: unlock_names() });
  lm.apply_scheme = (id) => {
    const done = apply_scheme(lm.scene, id);
    page.toast(done.message);
    lm.trail.refresh_mission_panel();
    return done.ok;
  };
  const library = document.createElement('section');
  library.className = 'lm-schemes';
  library.innerHTML = '<h3>Esquemas prontos</h3><div></div>';
  document.querySelector('#view-studio .lm-panel')?.append(library);
  const schemes = render_scheme_library(library.lastElementChild, lm.apply_scheme);
  game_state.subscribe(schemes.refresh);
  lm.community = start_community({
    ...common, trail: lm.trail, getPhoto: () => lm.photo?.lastPhoto?.preview || null,
    applySet: (set) => { lm.scene.fromJson(set); lm.trail.refresh_mission_panel(); },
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
