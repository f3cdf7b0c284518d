// Footage logger fixtures for the real window: synthetic analysis records, pictures and videos
// made with GStreamer, and a stand-in for the logger's and stabilizer's native commands that runs
// in the page (for screenshots and measurements where the native side is not the subject).
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const { rng } = require('../ui/support/decupador');

const hex = (x) => (x >>> 0).toString(16).padStart(8, '0');

// An analysis record of `seconds` at `fps` sampled every 6 frames: shots of a few seconds, quality
// that drifts, now and then a shaky or blown-out stretch, pans and zooms.
function synthAnalysis(seed, { seconds = 30, fps = 25, timecode = '10:00:00:00', width = 3840, height = 2160, codec = 'h264', camera = 'ILCE-7SM3' } = {}) {
  const next = rng(seed);
  const every = 6;
  const frames = Math.round(seconds * fps);
  const samples = [];
  let sc = 1;
  let quality = 60 + next() * 30;
  let move = [0, 0, 0, 0];
  let mc = 'static';
  let hash = [next() * 4294967296, next() * 4294967296];
  for (let f = 0; f < frames; f += every) {
    if (f > 0 && next() < 0.018) {
      sc++;
      hash = [next() * 4294967296, next() * 4294967296];
      quality = 45 + next() * 50;
    }
    if (next() < 0.05) {
      const kind = Math.floor(next() * 4);
      mc = ['static', 'pan', 'zoom', 'handheld'][kind];
      move = [[0, 0, 0, 0], [(next() - 0.5) * 0.01, 0, 0, 0], [0, 0, (next() - 0.5) * 0.004, 0], [(next() - 0.5) * 0.004, (next() - 0.5) * 0.004, 0, 0.0004]][kind];
    }
    quality = Math.min(98, Math.max(15, quality + (next() - 0.5) * 6));
    const q = quality;
    const shaky = mc === 'handheld' && next() < 0.5;
    const clip = next() < 0.03;
    const fl = (shaky ? 16 : 0) | (clip ? 1 : 0) | (samples.length && samples[samples.length - 1].sc !== sc ? 32 : 0);
    const cam = mc === 'static' ? 3 + next() * 5 : 40 + next() * 40;
    samples.push({
      f,
      m: [q, q * 0.9 + next() * 10, 70 + next() * 25, q * 0.8 + 15, 85 + next() * 15, 35 + next() * 25, cam, 10 + next() * 40, shaky ? 20 + next() * 15 : 60 + next() * 35].map((v) => Math.round(Math.min(100, Math.max(0, v)))),
      fl,
      h: hex(hash[0]) + hex(hash[1] ^ Math.floor(next() * 3)),
      sc,
      mv: move.map((v) => v + (next() - 0.5) * 0.0004),
      mc,
    });
  }
  return { frames, fps, fpsNum: Number.isInteger(fps) ? fps : 0, fpsDen: Number.isInteger(fps) ? 1 : 0, timecode, width, height, codec, audio: 2, audioRate: 48000, camera, every, thumbStep: 2, samples };
}

// A picture made by GStreamer's test source, as Base64 (`jpeg` or `png`).
function picture(dir, name, pattern, { width = 640, height = 360, kind = 'jpeg' } = {}) {
  const file = path.join(dir, `${name}.${kind === 'png' ? 'png' : 'jpg'}`);
  execFileSync('gst-launch-1.0', ['-q', 'videotestsrc', `pattern=${pattern}`, 'num-buffers=1', '!', `video/x-raw,width=${width},height=${height}`, '!', 'videoconvert', '!',
    kind === 'png' ? 'pngenc' : 'jpegenc', '!', 'filesink', `location=${file}`]);
  return fs.readFileSync(file).toString('base64');
}

// A short H.264 MP4 of a test pattern.
function video(file, { pattern = 'smpte', seconds = 4, width = 640, height = 360, fps = 25 } = {}) {
  execFileSync('gst-launch-1.0', ['-q', 'videotestsrc', `pattern=${pattern}`, `num-buffers=${seconds * fps}`, '!', `video/x-raw,width=${width},height=${height},framerate=${fps}/1`, '!',
    'videoconvert', '!', 'openh264enc', '!', 'h264parse', '!', 'mp4mux', '!', 'filesink', `location=${file}`]);
  return file;
}

// Page-side: replaces the page's `invoke` for the dc_ and sz_ commands with canned answers from
// `window.__dcStub` ({state, szState, folder, thumbs, still, poster, test}); a call to dc_analyze
// waits until `__dcStub.finish()`; other commands go to the native side.
const PAGE_STUB = `
  const real = window.invoke;
  const stub = window.__dcStub = Object.assign(window.__dcStub || {}, arguments[0]);
  stub.calls = [];
  stub.finish = () => { const done = stub.pending; stub.pending = null; if (done) done(null); };
  stub.deliver = (event, payload) => window.__zrtDeliver(event, payload);
  window.invoke = function invoke(cmd, args) {
    stub.calls.push([cmd, args]);
    switch (cmd) {
      case 'dc_state': return Promise.resolve(stub.state);
      case 'sz_state': return Promise.resolve(stub.szState);
      case 'dc_pick_folder': return Promise.resolve(stub.folder);
      case 'dc_pick_files': return Promise.resolve(stub.files || []);
      case 'dc_analyze': return new Promise((resolve) => { stub.pending = resolve; });
      case 'dc_cancel': case 'sz_cancel': return Promise.resolve(null);
      case 'dc_thumb': return Promise.resolve(stub.thumbs[Math.floor(args.index / 2) % stub.thumbs.length]);
      case 'dc_frame': return Promise.resolve(stub.still);
      case 'sz_test': return new Promise((resolve) => setTimeout(() => resolve(stub.test), stub.testMs || 0));
      default: return real(cmd, args);
    }
  };
  return true;
`;

module.exports = { synthAnalysis, picture, video, PAGE_STUB };
