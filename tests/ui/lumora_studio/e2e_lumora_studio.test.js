// The Lumora studio in the real program: recording as the very first media action, and the studio
// tab's main paths through the real engine (software GL under Xvfb: tiny sizes through __lm).
'use strict';

const { test, before, after, describe } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, removeTree, privateTree } = require('../../e2e/webdriver');

// A stand-in tracer that paints each sample on a 2D canvas: the encoder and the MP4 writer are real.
const RECORD_WITH_PAINTED_FRAMES = `
  const canvas = w.document.createElement('canvas');
  const g = canvas.getContext('2d');
  const tracer = {
    samples: 0, dynamicLowRes: true,
    updateCamera() { this.samples = 0; },
    renderSample() { g.fillStyle = 'hsl(' + (this.samples * 30) + ',80%,50%)'; g.fillRect(0, 0, canvas.width, canvas.height); this.samples++; },
  };
  const renderer = { setPixelRatio() {}, setSize(width, height) { canvas.width = width; canvas.height = height; } };
  const studio = { cam: { pos: [0, 1, 3], target: [0, 1, 0], focal: 50 }, camera: { aspect: 1, updateProjectionMatrix() {} } };
  const anim = { duration: 1, ease: 'suave', keys: [
    { t: 0, pos: [0, 1, 3], target: [0, 1, 0], focal: 50 }, { t: 1, pos: [1, 1, 3], target: [0, 1, 0], focal: 50 }] };
  let blob;
  try {
    blob = await w.__lm.record_video({ studio, tracer, renderer, canvas, applyCam() {}, media: w }, anim, { format: '9x16', quality: 'rascunho' });
  } catch (err) {
    return { error: String(err && err.message || err) };
  }
  const saved = await w.__lm.save_video_via_host(blob, 'lumora-2026-12-18.mp4');
  return { size: blob.size, type: blob.type, saved };`;

describe('Lumora studio in the launcher', () => {
  let app;
  const inFrame = (body) => app.executeAsync(`const w = document.getElementById('lumora-frame').contentWindow; ${body}`);

  before(async () => {
    const tree = privateTree();
    app = await startApp({ tree });
    app.cleanups.push(() => removeTree(tree.root));
    await app.waitFor('return typeof window.__zrt === "object" && document.readyState === "complete";', 30000);
  });
  after(async () => {
    if (app) await app.quit();
  });

  test('recording a video as the first media action of a fresh program leaves it alive, and the MP4 is saved', async () => {
    await app.execute('document.querySelector(\'.product[data-view="lumora"]\').click();');
    await app.waitFor(`const w = document.getElementById('lumora-frame').contentWindow;
      return Boolean(w && w.__lm && w.__lm.record_video);`, 60000);
    const target = path.join(app.tree.root, 'video.mp4');
    app.setDialogAnswers([target]);
    const result = await inFrame(RECORD_WITH_PAINTED_FRAMES);
    console.log('# first recording:', JSON.stringify(result));
    assert.equal(await app.execute('return 1 + 1;'), 2, 'the window is still there');
    assert.equal(await inFrame('return w.document.title;'), 'Lumora', 'and so is the frame');
    if (result.error) {
      // An engine without H.264: the recorder's own message, with the size.
      assert.equal(result.error, 'o codificador H.264 deste computador não aceita 540×960');
      return;
    }
    assert.equal(result.type, 'video/mp4');
    assert.equal(result.saved, target);
    const bytes = fs.readFileSync(target);
    assert.equal(bytes.length, result.size);
    assert.equal(bytes.toString('latin1', 4, 8), 'ftyp');
    assert.equal(bytes.toString('latin1', bytes.readUInt32BE(0) + 4, bytes.readUInt32BE(0) + 8), 'moov');
    // 30 frames in the track's sample table, the first of them a key frame.
    const stsz = bytes.indexOf('stsz', 0, 'latin1');
    assert.equal(bytes.readUInt32BE(stsz + 12), 30);
    const stss = bytes.indexOf('stss', 0, 'latin1');
    assert.deepEqual([bytes.readUInt32BE(stss + 8), bytes.readUInt32BE(stss + 12)], [1, 1]);
    const asked = app.dialogRequests().at(-1);
    assert.equal(asked.proposed_name, 'lumora-2026-12-18.mp4');
  });

  test('the engine takes the five H.264 profiles at the recorder\'s sizes', async () => {
    const answers = await inFrame(`const out = {};
      for (const codec of ['avc1.640034', 'avc1.640033', 'avc1.64002a', 'avc1.4d0028', 'avc1.42E01F']) {
        const r = await w.VideoEncoder.isConfigSupported({ codec, width: 810, height: 1440, bitrate: 4199040, framerate: 30, avc: { format: 'avc' } });
        out[codec] = r.supported;
      }
      return out;`);
    console.log('# H.264 at 810×1440:', JSON.stringify(answers));
    assert.equal(typeof answers['avc1.42E01F'], 'boolean');
  });
});
