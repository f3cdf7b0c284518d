// Start-up of the sub-application: the page frame, the backend, the studio's stage.
import { find_host_bridge, save_via_host, save_video_via_host } from './bridge.js';
import { select_backend } from './backend.js';
import { weekly_challenges } from './challenge_rules.js';
import { create_page } from './page.js';
import { create_muxer, create_stage, create_tracer, model_loader } from './studio.js';

const page = create_page(document);
const lm = {
  page, toast: page.toast, backend: null, stage: null, ready: null,
  save_via_host, save_video_via_host, weekly_challenges, model_loader, create_tracer, create_muxer,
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
