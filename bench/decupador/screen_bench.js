// Footage logger screen in the real window (test build under Xvfb), 200 analyzed clips: the time
// from an arrow key to the new picture on screen (thumbnail cached and not), and one redraw of the
// clip timeline of a one-hour clip, against the 16.7 ms of one screen frame. The logger's commands
// are answered in the page (tests/e2e/decupador_stub.js), so the figures are the page's own work;
// the native round trip of a thumbnail is timed apart when the program answers dc_thumb.
// Run by hand after a test build (tools/dev test):
//   node bench/decupador/screen_bench.js [runs]
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startApp, sleep } = require('../../tests/e2e/webdriver');
const { setViewport } = require('../../tests/e2e/screen');
const { synthAnalysis, picture, PAGE_STUB } = require('../../tests/e2e/decupador_stub');

const RUNS = Number(process.argv[2]) || 40;
const FRAME_MS = 1000 / 60;
const CLIPS = 200;

const median = (list) => [...list].sort((x, y) => x - y)[Math.floor(list.length / 2)];
const p90 = (list) => [...list].sort((x, y) => x - y)[Math.floor(list.length * 0.9)];

// In the page: one arrow key, then the time until the viewer's picture has loaded and a frame
// has been drawn with it.
const STEP = `
  const img = document.getElementById('dc-v-img');
  const before = img.getAttribute('src');
  const t0 = performance.now();
  document.dispatchEvent(new KeyboardEvent('keydown', { key: arguments[0], bubbles: true }));
  const work = performance.now() - t0;
  await new Promise((resolve) => {
    const check = () => {
      if (img.getAttribute('src') !== before && img.complete) requestAnimationFrame(() => resolve());
      else setTimeout(check, 0);
    };
    check();
  });
  return [work, performance.now() - t0];
`;

// In the page: one arrow key, not timed.
const PRESS = "document.dispatchEvent(new KeyboardEvent('keydown', { key: arguments[0], bubbles: true })); return true;";

async function main() {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'dc-bench-'));
  const app = await startApp();
  try {
    await setViewport(app, 1360, 860);
    // Every thumbnail index gets a picture of its own, so an uncached one always decodes anew.
    const patterns = ['smpte', 'ball', 'gradient', 'pinwheel', 'spokes', 'circular', 'bar', 'colors', 'zone-plate', 'snow'];
    const thumbs = patterns.map((p, i) => picture(scratch, 't' + i, p, { width: 360, height: 202 }));
    await app.execute(PAGE_STUB, {
      state: { downloaded: '1.4.0' }, szState: { downloaded: '' }, thumbs, still: picture(scratch, 'still', 'checkers-8', { width: 1280, height: 720 }),
      folder: { root: '/bench', files: Array.from({ length: CLIPS }, (_, i) => `/bench/C${String(i).padStart(4, '0')}.MOV`) },
    });
    await app.execute("showView('decupador')");
    await sleep(600);
    await app.execute("document.getElementById('dc-add-folder').click()");
    await app.waitFor('return Boolean(window.__dcStub.pending)');
    const loadStart = Date.now();
    for (let i = 0; i < CLIPS; i++) {
      const a = synthAnalysis(1000 + i, { seconds: i === 0 ? 3600 : 30 + (i % 60) });
      await app.execute('window.__dcStub.deliver("dc-clip", arguments[0])',
        { path: `/bench/C${String(i).padStart(4, '0')}.MOV`, analysis: JSON.stringify(a), poster: null, thumbs: `/cache/k${i}`, proxy: null, error: null, cached: true });
    }
    await app.execute('window.__dcStub.finish()');
    await app.waitFor("return document.getElementById('dc-status').textContent === '200/200 analisados'");
    const loadMs = Date.now() - loadStart;
    const redraw = [];
    const longClip = await app.execute("return document.getElementById('dc-v-meta').textContent");
    for (let r = 0; r < RUNS; r++)
      redraw.push(await app.execute(`const t0 = performance.now(); document.getElementById('dc-timeline').dispatchEvent(new PointerEvent('pointerleave')); return performance.now() - t0;`));

    // Steps in a clip of about a minute, from its first sample. A thumbnail serves two samples,
    // so every second step to the right lands on one not yet seen (not cached); the step back to
    // the left lands on the one before (cached).
    await app.execute("document.querySelectorAll('#dc-list .dc-item')[2].click()");
    await app.execute(PRESS, 'ArrowUp');
    const uncached = [];
    const cached = [];
    for (let r = 0; r < RUNS; r++) {
      await app.execute(PRESS, 'ArrowRight');
      uncached.push(await app.executeAsync(STEP, 'ArrowRight'));
      cached.push(await app.executeAsync(STEP, 'ArrowLeft'));
      await app.execute(PRESS, 'ArrowRight');
    }
    // The same wait with no screen logic: the picture swapped by hand between two pictures already
    // decoded, so what is left is the engine's own decode and paint of one frame.
    const bare = [];
    for (let r = 0; r < RUNS; r++) {
      bare.push(await app.executeAsync(`const img = document.getElementById('dc-v-img');
        const t0 = performance.now();
        img.src = arguments[0];
        await new Promise((resolve) => { const check = () => (img.complete ? requestAnimationFrame(() => resolve()) : setTimeout(check, 0)); check(); });
        return performance.now() - t0;`, 'data:image/jpeg;base64,' + thumbs[r % 2]));
    }
    let native = null;
    try {
      native = await app.executeAsync(`const t = []; for (let i = 0; i < 20; i++) { const t0 = performance.now();
        try { await window.__zrt.invoke('dc_thumb', { dir: '/nowhere', index: i }); } catch (e) { /* the answer is an error text */ }
        t.push(performance.now() - t0); } t.sort((a, b) => a - b); return t[10];`);
    } catch (e) { /* no native answer */ }
    const row = (name, list) => `| ${name} | ${median(list).toFixed(1)} ms | ${p90(list).toFixed(1)} ms | ${(median(list) / FRAME_MS).toFixed(2)} |`;
    console.log(`${CLIPS} clips (200 results sent through WebDriver and drawn in ${loadMs} ms); one-hour clip: ${longClip}; ${RUNS} steps each way`);
    console.log('| measure | median | 90th percentile | frames of 16.7 ms |\n|---|---|---|---|');
    console.log(row('arrow → picture on screen, thumbnail cached', cached.map((x) => x[1])));
    console.log(row('arrow → picture on screen, thumbnail not cached', uncached.map((x) => x[1])));
    console.log(row('a picture swapped by hand (the engine alone)', bare));
    console.log(row('the key\'s own work (viewer and timeline), cached', cached.map((x) => x[0])));
    console.log(row('the key\'s own work (viewer and timeline), not cached', uncached.map((x) => x[0])));
    console.log(row('timeline redraw, one-hour clip (15,000 samples)', redraw));
    if (native !== null) console.log(`native dc_thumb round trip (median of 20): ${native.toFixed(1)} ms`);
  } finally {
    await app.quit();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
