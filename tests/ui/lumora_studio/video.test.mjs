// The video recorder under node alone: a stand-in encoder and tracer, the real MP4 writer.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { newAnimation } from '../../../ui/lumora/src/animation.js';
import { ENCODER_CODECS, pickEncoder, recordVideo, videoFrames, videoSize } from '../../../ui/lumora/src/video.js';

// An H.264 configuration record as an encoder hands it over (SPS and PPS left empty).
const AVCC = new Uint8Array([1, 0x64, 0, 0x1f, 0xff, 0xe0, 0x00]);

// The web view's encoded chunk, which the MP4 writer insists on; node has none.
class EncodedVideoChunk {
  constructor({ type, timestamp, duration, data }) {
    Object.assign(this, { type, timestamp, duration, data, byteLength: data.byteLength });
  }
  copyTo(into) { into.set(this.data); }
}
globalThis.EncodedVideoChunk = EncodedVideoChunk;

// A stand-in for the web view's encoder: accepts the codecs in `accepts`, answers each encoded frame
// with a chunk after `delay_ms`, and keeps what it was asked.
function fake_media({ accepts = ENCODER_CODECS, delay_ms = 0, fail_at = -1, questions = [] } = {}) {
  const log = { encoded: [], max_queue: 0, closed: false, configured: null, frames_open: 0 };
  class VideoFrame {
    constructor(source, init) {
      this.source = source;
      this.timestamp = init.timestamp;
      this.duration = init.duration;
      log.frames_open++;
    }
    close() { log.frames_open--; }
  }
  class VideoEncoder {
    static async isConfigSupported(config) {
      questions.push(config);
      if (config.codec === 'throws') throw new Error('no');
      return { supported: accepts.includes(config.codec), config };
    }
    constructor({ output, error }) {
      this.output = output;
      this.error = error;
      this.encodeQueueSize = 0;
      this.pending = [];
      this.first = true;
    }
    configure(config) { log.configured = config; }
    encode(frame, { keyFrame }) {
      const index = log.encoded.length;
      log.encoded.push({ timestamp: frame.timestamp, duration: frame.duration, keyFrame, source: frame.source, drawn: frame.source.drawn });
      this.encodeQueueSize++;
      log.max_queue = Math.max(log.max_queue, this.encodeQueueSize);
      const data = new Uint8Array([0, 0, 0, 2, keyFrame ? 0x65 : 0x41, index & 0xff]);
      const chunk = new EncodedVideoChunk({ type: keyFrame ? 'key' : 'delta', timestamp: frame.timestamp, duration: frame.duration, data });
      this.pending.push(new Promise((resolve) => setTimeout(() => {
        this.encodeQueueSize--;
        if (index === fail_at) this.error(new Error('falhou o codificador'));
        else {
          const meta = this.first ? { decoderConfig: { codec: 'avc1.640034', codedWidth: 8, codedHeight: 8, description: AVCC } } : undefined;
          this.first = false;
          this.output(chunk, meta);
        }
        resolve();
      }, delay_ms)));
    }
    async flush() { await Promise.all(this.pending); }
    close() { log.closed = true; }
  }
  // The page's 2D canvas, which keeps what is drawn into it.
  const document = {
    createElement: () => ({
      width: 0, height: 0,
      getContext() { const canvas = this; return { drawImage(source, x, y, w, h) { canvas.drawn = [source, x, y, w, h]; } }; },
    }),
  };
  return { media: { VideoEncoder, VideoFrame, document }, log };
}

// A studio with a camera state, a tracer that counts samples, and a renderer that records its size.
function fake_context(media, extra = {}) {
  const calls = { applied: [], prepare: 0, restore: 0, turns: 0, sizes: [], samples: 0 };
  const studio = {
    cam: { focal: 85, pos: [0, 1.62, 3.2], target: [0, 1.6, 0], fNumber: 8 },
    camera: { aspect: 1.5, updateProjectionMatrix() {} },
  };
  const tracer = {
    dynamicLowRes: true, renderDelay: 100, fadeDuration: 500, samples: 0,
    tiles: { x: 1, y: 1, set(x, y) { this.x = x; this.y = y; }, clone() { return { ...this }; }, copy(o) { this.x = o.x; this.y = o.y; } },
    updateCamera() { this.samples = 0; },
    renderSample() { this.samples++; calls.samples++; },
  };
  const renderer = { setPixelRatio(r) { calls.ratio = r; }, setSize(w, h) { calls.sizes.push([w, h]); } };
  const context = {
    studio, tracer, renderer, canvas: 'photo-canvas', media,
    applyCam(sample) { calls.applied.push(sample); studio.cam.pos = sample.pos; studio.cam.focal = sample.focal; },
    prepare() { calls.prepare++; },
    restore() { calls.restore++; calls.restored_low_res = tracer.dynamicLowRes; calls.restored_cam = structuredClone(studio.cam); },
    turn() { calls.turns++; return new Promise((resolve) => setImmediate(resolve)); },
    ...extra,
  };
  return { context, calls, studio, tracer };
}

const two_keys = (duration) => ({
  ...newAnimation(), duration,
  keys: [
    { t: 0, pos: [-1, 1.5, 3], target: [0, 1.6, 0], focal: 50.4 },
    { t: duration, pos: [1, 1.5, 3], target: [0, 1.6, 0], focal: 70 },
  ],
});

test('frame sizes: the format times the quality, even and at least 2', () => {
  assert.deepEqual(videoSize('9x16', 'boa'), { width: 810, height: 1440 });
  assert.deepEqual(videoSize('9x16', 'rascunho'), { width: 540, height: 960 });
  assert.deepEqual(videoSize('2x3', 'boa'), { width: 810, height: 1216 }, '1215 rounds to an even 1216');
  assert.deepEqual(videoSize('16x9', 'final'), { width: 1920, height: 1080 });
  assert.deepEqual(videoSize('1x1', 'rascunho'), { width: 540, height: 540 });
  assert.deepEqual([videoFrames({ duration: 6 }, 30), videoFrames({ duration: 0.01 }, 30)], [180, 1]);
});

test('the encoder: the first codec the web view takes, the bitrate from the size, clear failures', async () => {
  const questions = [];
  const { media } = fake_media({ accepts: ['avc1.4d0028', 'avc1.42E01F'], questions });
  const config = await pickEncoder(810, 1440, 30, media);
  assert.equal(config.codec, 'avc1.4d0028');
  assert.deepEqual(questions.map((q) => q.codec), ENCODER_CODECS.slice(0, 4), 'asked in order until one is taken');
  assert.deepEqual(questions[0], { codec: 'avc1.640034', width: 810, height: 1440, bitrate: Math.round(810 * 1440 * 30 * 0.12), framerate: 30, avc: { format: 'avc' } });

  const throwing = fake_media({ accepts: ['avc1.42E01F'] }).media;
  const original = throwing.VideoEncoder.isConfigSupported;
  throwing.VideoEncoder.isConfigSupported = async (c) => { if (c.codec !== 'avc1.42E01F') throw new Error('x'); return original(c); };
  assert.equal((await pickEncoder(64, 64, 30, throwing)).codec, 'avc1.42E01F', 'a question that fails counts as unsupported');

  await assert.rejects(pickEncoder(810, 1440, 30, fake_media({ accepts: [] }).media), { message: 'o codificador H.264 deste computador não aceita 810×1440' });
  await assert.rejects(pickEncoder(8, 8, 30, {}), { message: 'este navegador não grava vídeo (sem WebCodecs)' });
});

test('a media element is asked about H.264 before the encoder is, so that the engine starts its media side first', async () => {
  const order = [];
  const { media } = fake_media();
  const ask = media.VideoEncoder.isConfigSupported;
  media.VideoEncoder.isConfigSupported = (c) => { order.push(`encoder ${c.codec}`); return ask(c); };
  media.document = { createElement: (tag) => ({ canPlayType: (type) => { order.push(`${tag} ${type}`); return 'probably'; } }) };
  await pickEncoder(64, 64, 30, media);
  assert.deepEqual(order, ['video video/mp4; codecs="avc1.42E01F"', 'encoder avc1.640034']);
});

test('6 s at 30 fps: 180 traced frames, a key frame each second, the last at 5.967 s, an MP4 with its index first', async () => {
  const { media, log } = fake_media({ delay_ms: 1 });
  const { context, calls, studio, tracer } = fake_context(media);
  const progress = [];
  const blob = await recordVideo(context, two_keys(6), { format: '9x16', quality: 'rascunho', onProgress: (p) => progress.push(p) });

  assert.equal(blob.type, 'video/mp4');
  assert.equal(log.encoded.length, 180);
  assert.deepEqual(log.encoded.flatMap((f, i) => (f.keyFrame ? [i] : [])), [0, 30, 60, 90, 120, 150]);
  assert.equal(log.encoded[179].timestamp, Math.round((179 * 1000000) / 30));
  assert.ok(log.encoded.every((f) => f.duration === 33333));
  // Each frame is the photo canvas drawn whole into a 2D copy of the video's size, not the canvas itself.
  assert.ok(log.encoded.every((f) => f.source === log.encoded[0].source && f.source.width === 540 && f.source.height === 960));
  assert.deepEqual(log.encoded[179].drawn, ['photo-canvas', 0, 0, 540, 960]);
  assert.equal(log.frames_open, 0, 'every frame released');
  assert.ok(log.max_queue <= 5, `queue reached ${log.max_queue}`);
  assert.equal(log.configured.width, 540);
  assert.equal(log.configured.height, 960);

  // The last sample is at 179/180 × 6 = 5.967 s: short of the last key, so not yet at x = 1.
  assert.equal(calls.applied.length, 180);
  assert.ok(calls.applied[179].pos[0] < 1 && calls.applied[179].pos[0] > 0.99);
  assert.deepEqual(calls.applied[0].pos, [-1, 1.5, 3]);
  assert.equal(calls.applied[0].focal, 50, 'the focal length in whole millimetres');
  // 12 samples a frame, a turn of the page after every 8.
  assert.equal(calls.samples, 180 * 12);
  assert.ok(calls.turns >= 180, `${calls.turns} turns`);
  assert.deepEqual([calls.ratio, calls.sizes[0], studio.camera.aspect], [1, [540, 960], 540 / 960]);
  assert.deepEqual(progress.at(-1), { frame: 180, total: 180, eta: 0, width: 540, height: 960 });
  assert.equal(progress.length, 180);

  // Put back: the camera state, the tracer's preview, restore() called; the encoder closed.
  assert.deepEqual([calls.prepare, calls.restore, log.closed], [1, 1, true]);
  assert.deepEqual(calls.restored_cam.pos, [0, 1.62, 3.2]);
  assert.equal(calls.restored_cam.focal, 85);
  assert.deepEqual([tracer.dynamicLowRes, tracer.renderDelay, tracer.fadeDuration, tracer.tiles.x], [true, 100, 500, 1]);

  const bytes = new Uint8Array(await blob.arrayBuffer());
  const box = (at) => [new DataView(bytes.buffer).getUint32(at), String.fromCharCode(...bytes.subarray(at + 4, at + 8))];
  const [ftyp_size, first] = box(0);
  const [, second] = box(ftyp_size);
  assert.deepEqual([first, second], ['ftyp', 'moov'], 'the index right after the file type');
});

test('one key: the camera stands still for the whole video', async () => {
  const { media } = fake_media();
  const { context, calls } = fake_context(media);
  const anim = { ...newAnimation(), duration: 1, keys: [{ t: 0.5, pos: [2, 1, 2], target: [0, 1, 0], focal: 35 }] };
  await recordVideo(context, anim, { quality: 'rascunho' });
  assert.equal(calls.applied.length, 30);
  assert.ok(calls.applied.every((s) => s.pos.join() === '2,1,2' && s.focal === 35));
});

test('the encoder queue never holds more than 4 frames waiting', async () => {
  const { media, log } = fake_media({ delay_ms: 15 });
  const { context } = fake_context(media);
  await recordVideo(context, two_keys(1), { quality: 'rascunho' });
  assert.ok(log.max_queue <= 5, `queue reached ${log.max_queue}`);
  assert.ok(log.max_queue >= 4, 'the stand-in was slow enough to fill the queue');
});

test('an abort stops with "cancelado" and puts back the camera and the tracer', async () => {
  const { media, log } = fake_media();
  const controller = new AbortController();
  const { context, calls, tracer } = fake_context(media);
  const recording = recordVideo(context, two_keys(6), {
    quality: 'boa', signal: controller.signal, onProgress: (p) => { if (p.frame === 3) controller.abort(); },
  });
  await assert.rejects(recording, { name: 'AbortError', message: 'cancelado' });
  assert.ok(log.encoded.length >= 3 && log.encoded.length < 5, `${log.encoded.length} frames encoded`);
  assert.deepEqual([calls.restore, log.closed, tracer.dynamicLowRes], [1, true, true]);
  assert.deepEqual(calls.restored_cam, { focal: 85, pos: [0, 1.62, 3.2], target: [0, 1.6, 0], fNumber: 8 });
});

test('an encoder error fails the recording with its message, and everything is put back', async () => {
  const { media, log } = fake_media({ fail_at: 2, delay_ms: 1 });
  const { context, calls } = fake_context(media);
  await assert.rejects(recordVideo(context, two_keys(2), { quality: 'rascunho' }), { message: 'falhou o codificador' });
  assert.ok(log.encoded.length < 60);
  assert.deepEqual([calls.restore, log.closed], [1, true]);
});

test('no codec taken: the size in the message, and nothing touched', async () => {
  const { media } = fake_media({ accepts: [] });
  const { context, calls } = fake_context(media);
  await assert.rejects(recordVideo(context, two_keys(1), { format: '16x9', quality: 'boa' }), { message: 'o codificador H.264 deste computador não aceita 1440×810' });
  assert.equal(calls.prepare, 0);
});
