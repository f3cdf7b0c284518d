// Start-up of the sub-application: the page frame, the backend, the studio's stage.
import { find_host_bridge, save_via_host, save_video_via_host } from './bridge.js';
import { select_backend } from './backend.js';
import { weekly_challenges } from './challenge_rules.js';
import { create_page } from './page.js';
import { create_muxer, create_tracer, model_loader } from './studio.js';
import * as assets from './assets.js';
import { mount_studio } from './studio_tab.js';

const page = create_page(document);
const lm = {
  page, toast: page.toast, backend: null, stage: null, ready: null, assets,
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
    lm.stage = mount_studio(document.getElementById('view-studio'), { toast: page.toast, save_via_host, model_loader });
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

async function start() {
  build_studio();
  const backend = await select_backend(window);
  lm.backend = backend;
  const me = await backend.me().catch(() => null);
  page.show_player(backend.kind, me?.name || me?.suggested || '');
  page.set_admin(await backend.isAdmin().catch(() => false));
  return backend.kind;
}

lm.ready = start().catch((err) => {
  page.toast(`Não deu para iniciar: ${err?.message || err}`);
  return null;
});
