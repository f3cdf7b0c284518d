// The studio's video recorder and set-up view in the real program: video frames per minute at
// "Rascunho" and "Boa" for 9:16 (full sizes, the quality's samples), and the set-up view's frame time
// while a light is dragged with 8 lights on the set (the gizmo's change handler, then a draw,
// finished on the GPU). Run by hand against a test build, under Xvfb (software GL here):
//   ZRT_TEST_BINARY_DIR=$PWD/build-test xvfb-run -a node bench/lumora-studio/studio_bench.js
// Figures of 18 Dec 2026 (sanitizer test build, Xvfb with Mesa's software rasteriser, shared 15-core
// machine; one run each):
//   set-up view, 8 lights, a light dragged: median 59 ms a frame, 90th percentile 70 ms (512×668 view)
//   video 9:16 "Rascunho" (540×960, 12 samples): 6 frames in 152 s = 2.4 frames a minute
//   video 9:16 "Boa" (810×1440, 40 samples): 1 frame in 99.5 s = 0.6 frames a minute
// With a GPU these are expected to be far higher; on this machine a 6-s "Boa" video takes ~5 hours.
'use strict';

const { startApp, privateTree, removeTree } = require('../../tests/e2e/webdriver');

const VIDEO_SECONDS = Number(process.env.LM_BENCH_SECONDS || 0.2);
const DRAG_FRAMES = 120;
// LM_BENCH_QUALITIES=boa LM_BENCH_SECONDS=0.034 measures one frame of "Boa" alone (software GL takes minutes).
const QUALITIES = (process.env.LM_BENCH_QUALITIES || 'rascunho,boa').split(',');

(async () => {
  const tree = privateTree();
  const app = await startApp({ tree });
  app.cleanups.push(() => removeTree(tree.root));
  const inFrame = (body) => app.executeAsync(`const w = document.getElementById('lumora-frame').contentWindow; ${body}`);
  try {
    // Recording a whole video is one long script.
    await app.request('POST', '/timeouts', { script: 1800000 });
    await app.waitFor('return typeof window.__zrt === "object" && document.readyState === "complete";', 30000);
    await app.execute('document.querySelector(\'.product[data-view="lumora"]\').click();');
    await app.waitFor(`const w = document.getElementById('lumora-frame').contentWindow;
      return Boolean(w && w.__lm && w.__lm.ready && (await w.__lm.ready) && w.__lm.ui);`, 120000);

    const drag = process.env.LM_BENCH_QUALITIES ? null : await inFrame(`const lm = w.__lm;
      while (lm.studio.fixtures.length < 8) lm.addLight('softbox6090', { pos: [Math.sin(lm.studio.fixtures.length) * 1.6, 2, Math.cos(lm.studio.fixtures.length) * 1.6] });
      const light = lm.studio.fixtures[0];
      lm.select(light);
      const gizmo = lm.ui.gizmo;
      const handle = gizmo.object;
      const gl = lm.renderers.setup.getContext();
      const times = [];
      for (let i = 0; i < ${DRAG_FRAMES}; i++) {
        const t = performance.now();
        handle.position.x = -1.1 + 0.4 * Math.sin(i / 10);
        handle.position.y = 2 + 0.3 * Math.cos(i / 13);
        gizmo.dispatchEvent({ type: 'objectChange' });
        lm.stage.setup.draw();
        gl.finish();
        times.push(performance.now() - t);
        await new Promise((r) => setTimeout(r, 0));
      }
      times.sort((a, b) => a - b);
      const size = lm.renderers.setup.getSize(new (lm.setupCamera.position.constructor)());
      return { lights: lm.studio.fixtures.length, median_ms: +times[times.length >> 1].toFixed(2),
        p90_ms: +times[Math.floor(times.length * 0.9)].toFixed(2), view: [size.x, size.y] };`);
    if (drag) console.log('set-up view while dragging a light:', JSON.stringify(drag));

    for (const quality of QUALITIES) {
      const run = await inFrame(`const lm = w.__lm;
        lm.studio.anim = { duration: ${VIDEO_SECONDS}, ease: 'suave', keys: [
          { t: 0, pos: [0, 1.62, 3.2], target: [0, 1.6, 0], focal: 85 }, { t: ${VIDEO_SECONDS}, pos: [0.4, 1.7, 3], target: [0, 1.6, 0], focal: 70 }] };
        const t = performance.now();
        let last = null;
        try {
          const blob = await lm.record({ format: '9x16', quality: '${quality}', fps: 30, onProgress: (p) => { last = p; } });
          const minutes = (performance.now() - t) / 60000;
          return { quality: '${quality}', frames: last.total, size: last.width + 'x' + last.height, bytes: blob.size,
            seconds: +(minutes * 60).toFixed(1), frames_per_minute: +(last.total / minutes).toFixed(2) };
        } catch (err) { return { quality: '${quality}', error: String(err && err.message || err) }; }`);
      console.log('video 9:16:', JSON.stringify(run));
    }
  } finally {
    await app.quit();
  }
})().catch((err) => {
  console.error(err);
  process.exit(1);
});
