// Start-up of the sub-application: the page frame, the studio tab (scene, set-up view, viewer and
// their controls), the trail and the community side with its backend.
import * as assets from './assets.js';
import { deleteModel, fetchCredits, importModel, listModels } from './assets.js';
import { findHostBridge, saveViaHost, saveVideoViaHost } from './bridge.js';
import { weeklyChallenges } from './challenge_rules.js';
import { startCommunity } from './community.js';
import { exposureEv } from './exposure.js';
import { FixtureCatalog, GELS } from './fixtures.js';
import { applyUnlockOverrides, gameState } from './missions.js';
import { createPage } from './page.js';
import { BACKDROPS, StudioScene } from './scene.js';
import { applyScheme, renderSchemeLibrary } from './schemes.js';
import { createMuxer, createTracer, modelLoader } from './studio.js';
import { mountStudio } from './studio_tab.js';
import { createStudioUi } from './studio_ui.js';
import { createTrail } from './trail.js';
import { pickEncoder, recordVideo } from './video.js';
import { errorText } from './elements.js';

const page = createPage(document);
const lm = {
  page, toast: page.toast, backend: null, stage: null, ready: null, assets, trail: null, community: null, ui: null,
  saveViaHost, saveVideoViaHost, weeklyChallenges, modelLoader, createTracer, createMuxer, pickEncoder, recordVideo,
  // A command through the launcher's bridge (the parent's when framed).
  invoke(name, args) {
    const bridge = findHostBridge(window);
    if (!bridge) return Promise.reject(new Error('sem o launcher'));
    return bridge.invoke(name, args);
  },
};
window.__lm = lm;

// The studio tab: the scene, the set-up view and the photo viewer, each reachable from `__lm`.
function buildStudio() {
  try {
    lm.stage = mountStudio(document.getElementById('view-studio'), {
      toast: page.toast, saveViaHost, modelLoader, onMeter: () => lm.trail?.refreshMissionPanel(),
    });
  } catch (err) {
    page.toast(`Sem WebGL: ${errorText(err)}`);
    return;
  }
  Object.assign(lm, {
    studio: lm.stage.studio, tracer: lm.stage.tracer, renderers: lm.stage.renderers, setupCamera: lm.stage.setupCamera,
    orbit: lm.stage.orbit, overlay: lm.stage.overlay, addLight: lm.stage.addLight, meter: lm.stage.meter,
    renderFinalPhoto: lm.stage.renderFinalPhoto, savePhoto: lm.stage.savePhoto, saveSetSheet: lm.stage.saveSetSheet,
  });
  lm.photo = lm.stage.photo;
  Object.defineProperty(lm, 'lastPhoto', { get: () => lm.stage.lastPhoto, enumerable: true });
}

// The studio's controls: the library, inspectors, camera panel, shoot bar, timeline and recorder.
function buildControls() {
  if (!lm.stage) return;
  lm.ui = createStudioUi(lm.stage, {
    doc: document, view: document.getElementById('view-studio'), toast: page.toast,
    saveViaHost, saveVideoViaHost, currentTab: () => page.current(),
    listModels, importModel, deleteModel,
    credits: () => fetchCredits(),
    community: () => lm.community,
    backend: () => lm.community?.api || null,
  });
  Object.assign(lm, {
    select: lm.ui.select, addLight: lm.ui.addLight, libraryAdd: lm.ui.libraryAdd, checkLock: lm.ui.checkLock,
    markLocks: lm.ui.markLocks, applyCamera: lm.ui.applyCamera, timeline: lm.ui.timeline, renderTimeline: lm.ui.timeline.render,
    sampleCamera: lm.ui.sampleCamera, saveSceneFile: lm.ui.saveSceneFile, openSceneFile: lm.ui.openSceneFile,
    record: lm.ui.record, openRecord: lm.ui.openRecord, setGizmoMode: lm.ui.setGizmoMode, moveCamera: lm.ui.moveCamera,
  });
  Object.defineProperty(lm, 'selection', { get: () => lm.ui.selection, enumerable: true });
}

// Labels of what levels unlock, by kind.
function unlockNames() {
  const by = (list) => Object.fromEntries(list.map((x) => [x.id, x.name]));
  const named = (table) => Object.fromEntries(Object.entries(table).map(([k, v]) => [k, v.name]));
  return {
    modifier: named(FixtureCatalog), gel: named(GELS), backdrop: named(BACKDROPS), env: by(assets.EnvironmentCatalog),
    character: by(assets.Characters), prop: named(assets.PropCatalog),
  };
}

// The exposure error at the face in stops, or null without light.
function exposureError() {
  const reading = lm.studio.meter();
  return exposureEv(reading.total, lm.studio.cam.iso, lm.studio.cam.fNumber);
}

// The mission panel over the set-up view and the ready-made schemes in the library ("Enviar ao
// desafio" is in the shoot bar).
function placeGameControls() {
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

function startGame() {
  lm.studio ||= new StudioScene();
  const library = placeGameControls();
  // After a set is loaded: nothing selected, the controls and the camera's response in both views,
  // the meter and with it the mission panel.
  const setChanged = () => {
    if (!lm.stage) return lm.trail.refreshMissionPanel();
    lm.stage.state.selected = null;
    lm.ui?.afterLoad();
    lm.stage.applyCamera();
    return lm.stage.changed('scene');
  };
  const studio = { toJson: () => lm.studio.toJson(), meter: () => lm.studio.meter(), get eyeLocal() { return lm.studio.eyeLocal; },
    fromJson: (doc) => { const ok = lm.studio.fromJson(doc); setChanged(); return ok; }, resize: () => lm.stage?.sizeViewer() };
  const common = { doc: document, page, toast: page.toast, studio, catalog: FixtureCatalog, exposureError };
  lm.trail = createTrail({ ...common, names: unlockNames() });
  lm.applyScheme = (id) => {
    const done = applyScheme(studio, id);
    page.toast(done.message);
    return done.ok;
  };
  const schemes = renderSchemeLibrary(library, lm.applyScheme);
  gameState.subscribe(schemes.refresh);
  // The remote catalogue may move items to other levels.
  lm.stage?.catalog?.then((remote) => applyUnlockOverrides(remote?.unlock));
  buildControls();
  lm.community = startCommunity({
    ...common, trail: lm.trail, getPhoto: () => lm.lastPhoto?.preview || null,
    applySet: (set) => studio.fromJson(set),
    onSubmitButton: (send) => document.getElementById('lm-send')?.addEventListener('click', send),
  });
  return lm.community.ready;
}

async function start() {
  buildStudio();
  await startGame();
  lm.backend = lm.community.api;
  await lm.ui?.refreshCharacters();
  return lm.backend.kind;
}

lm.ready = start().catch((err) => {
  page.toast(`Não deu para iniciar: ${errorText(err)}`);
  return null;
});
