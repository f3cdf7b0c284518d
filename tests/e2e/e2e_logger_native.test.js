// The footage logger's commands through the real bridge: an analysis reports its progress and its
// clips as events before its answer, and the proxy it made plays from the cache folder.
'use strict';

const { test, before, after, describe } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startApp, privateTree, removeTree } = require('./webdriver');

const TEST_PAGES = 'zrt://localhost/test/';

describe('footage logger commands', () => {
  let app;
  let tree;
  let pkg;
  let clip;

  before(async () => {
    tree = privateTree();
    pkg = path.join(tree.root, 'pkg-decupador');
    fs.mkdirSync(pkg, { recursive: true });
    const build = process.env.ZRT_TEST_BINARY_DIR || path.resolve(__dirname, '../../build-test');
    fs.symlinkSync(path.join(build, 'tests', 'fake_tool'), path.join(pkg, 'dcanalyze'));
    const proxy = path.join(tree.root, 'proxy.mp4');
    execFileSync('gst-launch-1.0', ['-q', 'videotestsrc', 'num-buffers=60', '!', 'video/x-raw,width=160,height=120,framerate=30/1',
      '!', 'openh264enc', '!', 'h264parse', '!', 'mp4mux', '!', 'filesink', `location=${proxy}`], { stdio: 'ignore' });
    fs.writeFileSync(path.join(pkg, 'fake_tool.json'), JSON.stringify({
      analyze: { steps: [{ out: 'progress 1 2\nprogress frame 2 of 2\n' }, { analysis: {} }, { poster: true }, { thumbs: 10 }, { proxy }] },
      frame: { steps: [{ write_out_arg: '--frame' }] },
    }));
    clip = path.join(tree.root, 'clipes', 'praia ação.mov');
    fs.mkdirSync(path.dirname(clip), { recursive: true });
    fs.writeFileSync(clip, 'clip bytes');
    app = await startApp({ tree, env: { ZRT_DECUPADOR_PAYLOAD: pkg } });
    app.cleanups.push(() => removeTree(tree.root));
  });
  after(async () => { if (app) await app.quit(); });

  test('an analysis sends its progress and its clip before it answers, and its proxy plays', async () => {
    await app.navigate(`${TEST_PAGES}media.html`);
    const got = await app.executeAsync(`
      const seen = [];
      const stops = await Promise.all(['dc-progress', 'dc-clip', 'dc-finished'].map((name) =>
        __zrt.listen(name, (e) => seen.push([e.event, e.payload]))));
      const answer = await __zrt.invoke('dc_analyze', {paths: [arguments[0]], every: 6, jobs: 2});
      const atAnswer = seen.slice();
      stops.forEach((stop) => stop());
      const clip = atAnswer.find(([name]) => name === 'dc-clip')[1];
      const thumb = await __zrt.invoke('dc_thumb', {dir: clip.thumbs, index: 2});
      const still = await __zrt.invoke('dc_frame', {path: arguments[0], frame: 12, maxw: 640});
      const video = document.createElement('video');
      video.muted = true;
      const width = await new Promise((resolve) => {
        setTimeout(() => resolve('no metadata'), 15000);
        video.onloadedmetadata = () => resolve(video.videoWidth);
        video.onerror = () => resolve('error ' + (video.error && video.error.code));
        video.src = __zrt.fileUrl(clip.proxy);
      });
      return {answer, names: atAnswer.map(([name]) => name), progress: atAnswer.filter(([n]) => n === 'dc-progress').map(([, p]) => p),
              clip: {error: clip.error, cached: clip.cached, path: clip.path, frames: JSON.parse(clip.analysis).frames},
              thumb: atob(thumb), still: atob(still), width};`, clip);
    assert.deepEqual(got, {
      answer: null,
      names: ['dc-progress', 'dc-progress', 'dc-clip', 'dc-finished'],
      progress: [[clip, 1, 2], [clip, 2, 2]],
      clip: { error: null, cached: false, path: clip, frames: 48 },
      thumb: 'thumb 2',
      still: '12',
      width: 160,
    });
  });
});
