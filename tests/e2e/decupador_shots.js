// Screenshots of the footage logger in the real window (empty, analysing, a clip selected, the
// export dialog, the stabilization test), with the logger's and stabilizer's commands answered in
// the page by tests/e2e/decupador_stub.js. Run by hand:
//   ZRT_SHOTS_DIR=<folder> node tests/e2e/decupador_shots.js
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startApp, sleep } = require('./webdriver');
const { setViewport, shot } = require('./screen');
const { synthAnalysis, picture, video, PAGE_STUB } = require('./decupador_stub');

const NAMES = ['A001_C003.MOV', 'A001_C004.MOV', 'A001_C007.MOV', 'A002_C001.MOV', 'GX010233.MP4', 'A002_C004.MOV', 'DJI_0042.MP4', 'A002_C009.MOV'];

async function main() {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'dc-shots-'));
  const app = await startApp();
  try {
    await setViewport(app, 1360, 860);
    const cache = path.join(app.dataDir, 'Decupador', 'cache');
    fs.mkdirSync(path.join(cache, 'stabtest'), { recursive: true });
    const patterns = ['smpte', 'ball', 'gradient', 'pinwheel', 'spokes', 'circular', 'bar', 'snow', 'colors', 'zone-plate'];
    const thumbs = patterns.map((p, i) => picture(scratch, 't' + i, p, { width: 360, height: 202 }));
    const still = picture(scratch, 'still', 'smpte', { width: 1280, height: 720 });
    const posters = patterns.slice(0, 8).map((p, i) => picture(scratch, 'p' + i, p, { width: 320, height: 180, kind: 'png' }));
    const proxy = video(path.join(cache, 'proxy1.mp4'), { pattern: 'ball', seconds: 30 });
    const testVideo = video(path.join(cache, 'stabtest', 'test_0.mp4'), { pattern: 'smpte', seconds: 3, width: 1288, height: 360 });
    const root = '/Volumes/Card';
    await app.execute(PAGE_STUB, {
      state: { downloaded: '1.4.0' },
      szState: { downloaded: '1.1.0', hosts: [], resolve_found: false },
      folder: { root, files: NAMES.map((n) => `${root}/${n}`) },
      thumbs,
      still,
      test: { video: testVideo, from: 0, to: 200, crop: 1.14, attenuation: 0.86, reliability: 0.92, reliable: true },
      testMs: 400,
    });
    await app.execute("showView('decupador')");
    await sleep(600);
    await shot(app, 'decupador-empty');

    await app.execute("document.getElementById('dc-add-folder').click()");
    await app.waitFor("return window.__dcStub.pending !== null && window.__dcStub.pending !== undefined");
    const result = (i, extra = {}) => ({
      path: `${root}/${NAMES[i]}`,
      analysis: JSON.stringify(synthAnalysis(100 + i, { seconds: 20 + ((i * 7) % 30), fps: i === 4 ? 29.97 : 25, timecode: i === 6 ? '' : `1${i}:2${i}:00:00` })),
      poster: posters[i], thumbs: `${cache}/k${i}`, proxy: i === 0 ? proxy : null, error: null, cached: false, ...extra,
    });
    for (const i of [0, 1, 2]) await app.execute('window.__dcStub.deliver("dc-clip", arguments[0])', result(i));
    await app.execute('window.__dcStub.deliver("dc-progress", arguments[0])', [`${root}/${NAMES[3]}`, 40, 100]);
    await app.execute('window.__dcStub.deliver("dc-progress", arguments[0])', [`${root}/${NAMES[4]}`, 72, 100]);
    await shot(app, 'decupador-analysing');

    for (const i of [3, 4, 5, 6]) await app.execute('window.__dcStub.deliver("dc-clip", arguments[0])', result(i));
    await app.execute('window.__dcStub.deliver("dc-clip", arguments[0])', { path: `${root}/${NAMES[7]}`, analysis: null, poster: null, thumbs: null, proxy: null, error: 'o analisador parou com erro', cached: false });
    await app.execute('window.__dcStub.finish()');
    await app.execute("document.querySelectorAll('#dc-list .dc-item')[1].click()");
    for (let i = 0; i < 12; i++) await app.execute("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowRight', bubbles: true}))");
    await app.execute("document.querySelector('#dc-metrics [data-group=\"motion\"]').dispatchEvent(new PointerEvent('pointerover', {bubbles: true}))");
    await shot(app, 'decupador-clip');

    await app.execute("document.querySelector('[data-dctab=\"settings\"]').click()");
    await shot(app, 'decupador-settings');
    await app.execute("document.querySelector('[data-dctab=\"clips\"]').click()");

    await app.execute("document.getElementById('dc-export').click()");
    await app.waitFor("return !document.getElementById('dc-x-stab-on').disabled");
    await app.execute("document.getElementById('dc-x-stab-on').click()");
    await app.execute("document.querySelector('#dc-x-apps [data-app=\"resolve\"]').click()");
    await shot(app, 'decupador-export');
    await app.execute("document.getElementById('dc-x-close').click()");

    await app.execute("document.querySelectorAll('#dc-list .dc-item')[0].click()");
    await app.execute("document.getElementById('dc-stab-test').click()");
    await app.waitFor("return document.getElementById('dc-st-wait').hidden");
    await shot(app, 'decupador-test');
  } finally {
    await app.quit();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
