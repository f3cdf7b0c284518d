'use strict';
// The footage logger's layout and dialogs in the real window, at the rail's three widths and a short
// window, in the default theme and in Ácido: one page scroll in one column, nothing of the stage cut,
// every status text whole, the dialogs' buttons in view, and the dialogs holding the keyboard.
// The logger's and stabilizer's commands are answered in the page (tests/e2e/decupador_stub.js):
// the layout is the subject here. Screenshots are kept in $ZRT_SHOTS_DIR when it is set.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startApp, sleep } = require('./webdriver');
const { KEY, SETTLE_MS, nextFrame, setViewport, shot, checkDialogKeys, inView } = require('./screen');
const { synthAnalysis, picture, video, PAGE_STUB } = require('./decupador_stub');

const NAMES = ['A001_C003.MOV', 'A001_C004.MOV', 'A001_C007.MOV', 'A002_C001.MOV', 'GX010233.MP4', 'A002_C004.MOV', 'DJI_0042.MP4', 'A002_C009.MOV'];
const SIZES = [[1241, 720], [1120, 720], [860, 720], [860, 600]];
const ROOT = '/Volumes/Card';

// The rail's ready dots pulse for ever, so the page never comes wholly to rest: the longest
// transition is waited out instead.
async function settle(app) {
  await sleep(SETTLE_MS);
  await nextFrame(app);
}

// Page-side: the boxes inside the view that scroll on their own; the parts of the stage that a box
// around them cuts; the status texts that do not show whole.
const MEASURE = `
  const view = document.getElementById('view-decupador');
  const main = document.querySelector('main');
  const scrollers = Array.from(view.querySelectorAll('*')).filter((el) => {
    const y = getComputedStyle(el).overflowY;
    return (y === 'auto' || y === 'scroll') && el.scrollHeight > el.clientHeight + 1;
  }).map((el) => el.id || el.className);
  const cut = [];
  for (const id of ['dc-viewer', 'dc-metrics', 'dc-timeline', 'dc-segs', 'dc-stab-test']) {
    const r = document.getElementById(id).getBoundingClientRect();
    for (let box = document.getElementById(id).parentElement; box && box !== main; box = box.parentElement) {
      if (getComputedStyle(box).overflow === 'visible') continue;
      const b = box.getBoundingClientRect();
      if (r.top < b.top - 1 || r.bottom > b.bottom + 1 || r.left < b.left - 1 || r.right > b.right + 1) cut.push(id + ' in ' + (box.id || box.className));
    }
  }
  const texts = [document.getElementById('dc-status'), document.getElementById('dc-sum'), ...view.querySelectorAll('.dc-item-meta')];
  const unwhole = texts.filter((el) => el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1).map((el) => el.textContent);
  return { scrollers, cut, unwhole, status: document.getElementById('dc-status').textContent, pageScrolls: main.scrollHeight > main.clientHeight };`;

test('the logger at each width: one scroll, the stage whole, status texts whole, dialogs in view and holding the keys', async () => {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'dc-layout-'));
  const app = await startApp();
  try {
    await setViewport(app, 1241, 720);
    const cache = path.join(app.dataDir, 'Decupador', 'cache');
    fs.mkdirSync(path.join(cache, 'stabtest'), { recursive: true });
    const thumbs = ['smpte', 'ball', 'gradient', 'pinwheel'].map((p, i) => picture(scratch, 't' + i, p, { width: 360, height: 202 }));
    const posters = ['smpte', 'ball', 'gradient', 'pinwheel', 'spokes', 'circular', 'bar', 'snow'].map((p, i) => picture(scratch, 'p' + i, p, { width: 320, height: 180, kind: 'png' }));
    const testVideo = video(path.join(cache, 'stabtest', 'test_0.mp4'), { pattern: 'smpte', seconds: 2, width: 1288, height: 360 });
    await app.execute(PAGE_STUB, {
      state: { downloaded: '1.4.0' },
      szState: { downloaded: '1.1.0', hosts: [], resolve_found: false },
      folder: { root: ROOT, files: NAMES.map((n) => `${ROOT}/${n}`) },
      thumbs,
      still: thumbs[0],
      test: { video: testVideo, from: 0, to: 200, crop: 1.14, attenuation: 0.86, reliability: 0.92, reliable: true },
      testMs: 200,
    });
    await app.execute("showView('decupador')");
    await app.execute("document.getElementById('dc-add-folder').click()");
    await app.waitFor('return window.__dcStub.pending !== null && window.__dcStub.pending !== undefined');
    for (let i = 0; i < 7; i++) {
      await app.execute('window.__dcStub.deliver("dc-clip", arguments[0])', {
        path: `${ROOT}/${NAMES[i]}`,
        analysis: JSON.stringify(synthAnalysis(100 + i, { seconds: 60 + i * 13, fps: 25, timecode: `1${i}:2${i}:00:00` })),
        poster: posters[i], thumbs: `${cache}/k${i}`, proxy: null, error: null, cached: false,
      });
    }
    await app.execute('window.__dcStub.deliver("dc-clip", arguments[0])',
      { path: `${ROOT}/${NAMES[7]}`, analysis: null, poster: null, thumbs: null, proxy: null, error: 'o analisador parou com erro ao ler o arquivo', cached: false });
    await app.execute('window.__dcStub.finish()');
    await app.waitFor("return document.getElementById('dc-status').textContent === '7/8 analisados · 1 com erro'");
    await app.execute("document.querySelectorAll('#dc-list .dc-item')[1].click()");

    for (const theme of [null, 'acido']) {
      await app.execute('if (arguments[0]) document.documentElement.dataset.theme = arguments[0]; else delete document.documentElement.dataset.theme;', theme);
      for (const [width, height] of SIZES) {
        const what = `${width} × ${height}${theme ? ' ' + theme : ''}`;
        await setViewport(app, width, height);
        await app.execute("document.querySelector('main').scrollTop = 0; window.dispatchEvent(new Event('resize'));");
        await settle(app);
        const m = await app.execute(MEASURE);
        const allowed = width > 1000 ? ['dc-list'] : [];
        assert.deepEqual(m.scrollers.filter((s) => !allowed.includes(s)), [], `${what}: only the page scrolls ${JSON.stringify(m)}`);
        assert.deepEqual(m.cut, [], `${what}: nothing of the stage is cut`);
        assert.deepEqual(m.unwhole, [], `${what}: every status text shows whole`);
        assert.equal(m.status, '7/8 analisados · 1 com erro');
        assert.ok((await inView(app, '#dc-export')).ok, `${what}: "Exportar" in view`);
        const name = `decupador-${width}x${height}${theme ? '-' + theme : ''}`;
        await shot(app, name);
        if (m.pageScrolls) {
          await app.execute("const main = document.querySelector('main'); main.scrollTop = main.scrollHeight;");
          await shot(app, name + '-bottom');
          await app.execute("document.querySelector('main').scrollTop = 0;");
        }
      }
    }
    await app.execute('delete document.documentElement.dataset.theme');

    // The export dialog: its buttons in view at the default size and the smallest; the keyboard
    // stays inside until Escape, which gives it back to "Exportar".
    for (const [width, height] of [[1120, 720], [860, 600]]) {
      await setViewport(app, width, height);
      await app.execute("document.querySelector('main').scrollTop = 0; document.getElementById('dc-export').focus()");
      await app.keys(KEY.enter);
      await app.waitFor("return document.getElementById('dc-export-modal').classList.contains('show')");
      await app.execute("document.querySelector('#dc-x-apps [data-app=\"resolve\"]').click()");
      await app.waitFor("return !document.getElementById('dc-x-stab-on').disabled");
      await app.execute("document.getElementById('dc-x-stab-on').click()");
      await settle(app);
      for (const id of ['#dc-x-go', '#dc-x-close']) {
        const seen = await inView(app, id);
        assert.ok(seen.ok, `${width} × ${height}: ${id} in view without scrolling ${JSON.stringify(seen)}`);
      }
      await shot(app, `decupador-export-${width}x${height}`);
      await app.execute("document.getElementById('dc-x-stab-on').click()");
      await checkDialogKeys(app, '#dc-export-modal', '#dc-export', `export dialog at ${width} × ${height}`);
    }

    // The stabilization test, opened from its button with the keyboard.
    for (const [width, height] of [[1120, 720], [860, 600]]) {
      await setViewport(app, width, height);
      await app.execute("document.getElementById('dc-stab-test').scrollIntoView({ block: 'center' }); document.getElementById('dc-stab-test').focus()");
      await app.keys(KEY.enter);
      await app.waitFor("return document.getElementById('dc-st-modal').classList.contains('show') && document.getElementById('dc-st-wait').hidden", 20000);
      await settle(app);
      for (const id of ['#dc-st-close', '#dc-st-on']) {
        const seen = await inView(app, id);
        assert.ok(seen.ok, `${width} × ${height}: ${id} in view without scrolling ${JSON.stringify(seen)}`);
      }
      await shot(app, `decupador-test-${width}x${height}`);
      await checkDialogKeys(app, '#dc-st-modal', '#dc-stab-test', `stabilization test at ${width} × ${height}`);
    }
  } finally {
    await app.quit();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
});
