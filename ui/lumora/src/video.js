// The video recorder: every frame a path-traced photo of the animated camera, encoded to H.264 by
// the web view and put into an MP4 built in memory. Nothing here touches the DOM.
import { ArrayBufferTarget, Muxer } from 'mp4-muxer';

import { sampleCamera } from './animation.js';

export const VIDEO_FORMATS = [
  { key: '9x16', label: 'Vertical 9:16 (Reels, TikTok)', width: 1080, height: 1920 },
  { key: '2x3', label: 'Retrato 2:3', width: 1080, height: 1620 },
  { key: '16x9', label: 'Horizontal 16:9', width: 1920, height: 1080 },
  { key: '1x1', label: 'Quadrado 1:1', width: 1080, height: 1080 },
];

export const VIDEO_QUALITIES = [
  { key: 'rascunho', label: 'Rascunho (rápido, com ruído)', samples: 12, scale: 0.5 },
  { key: 'boa', label: 'Boa', samples: 40, scale: 0.75 },
  { key: 'final', label: 'Final (devagar)', samples: 120, scale: 1 },
];

// H.264 High at levels 5.2, 5.1 and 4.2, Main at 4.0, Baseline at 3.1, tried in this order.
export const ENCODER_CODECS = ['avc1.640034', 'avc1.640033', 'avc1.64002a', 'avc1.4d0028', 'avc1.42E01F'];

const MAX_QUEUE = 4;
const SAMPLES_PER_TURN = 8;

const findFormat = (key) => VIDEO_FORMATS.find((item) => item.key === key) || VIDEO_FORMATS[0];
const findQuality = (key) => VIDEO_QUALITIES.find((item) => item.key === key) || VIDEO_QUALITIES[1];
const even = (x) => Math.max(2, Math.round(x / 2) * 2);

// The frame size of a format at a quality: both sides even and at least 2.
export function videoSize(format, quality) {
  const { width, height } = findFormat(format);
  const { scale } = findQuality(quality);
  return { width: even(width * scale), height: even(height * scale) };
}

export function videoFrames(anim, fps) {
  return Math.max(1, Math.round(anim.duration * fps));
}

// The engine's WebCodecs encoder registers its GStreamer element before GStreamer is initialised
// when it is the web process's first media use, and GStreamer then aborts the whole web process
// (the launcher's window with it). A media element's type question initialises GStreamer the
// engine's own way, at once, on this thread; after it the encoder's registration is harmless.
export function prepareMediaEngine(media = globalThis) {
  try {
    media.document?.createElement('video').canPlayType('video/mp4; codecs="avc1.42E01F"');
  } catch {
    // no media element here: nothing to prepare
  }
}

// The first encoder configuration the web view takes for w × h at fps.
export async function pickEncoder(w, h, fps, media = globalThis) {
  const Encoder = media.VideoEncoder;
  if (typeof Encoder !== 'function') throw new Error('este navegador não grava vídeo (sem WebCodecs)');
  prepareMediaEngine(media);
  const bitrate = Math.round(w * h * fps * 0.12);
  for (const codec of ENCODER_CODECS) {
    const config = { codec, width: w, height: h, bitrate, framerate: fps, avc: { format: 'avc' } };
    try {
      const answer = await Encoder.isConfigSupported(config);
      if (answer?.supported) return answer.config || config;
    } catch {
      // a question that fails counts as unsupported
    }
  }
  throw new Error(`o codificador H.264 deste computador não aceita ${w}×${h}`);
}

// The MP4 writer: one H.264 track, the whole file in memory with its index at the front.
export function createMuxer(width, height, fps) {
  return new Muxer({
    target: new ArrayBufferTarget(),
    video: { codec: 'avc', width, height, frameRate: fps },
    fastStart: 'in-memory',
  });
}

// The engine's video frame of a WebGL canvas comes out upside down, while a 2D canvas's copy of it
// reads the way the viewer shows it: every frame is taken through one such copy.
function uprightCopy(width, height, media) {
  const copy = (media.document || globalThis.document).createElement('canvas');
  copy.width = width;
  copy.height = height;
  const g = copy.getContext('2d', { alpha: false });
  return (source) => {
    g.drawImage(source, 0, 0, width, height);
    return copy;
  };
}

const abortError = () => Object.assign(new Error('cancelado'), { name: 'AbortError' });
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const nowMs = () => globalThis.performance?.now?.() ?? Date.now();

// Records `anim` as an MP4 blob. `context` gives the studio (its `cam` state and `camera`), the
// path `tracer`, the photo `renderer` and `canvas`, `applyCam(sample)`, `prepare()`, `restore()`
// and optionally `media` (where VideoEncoder and VideoFrame come from; the page by default) and
// `turn()` (a turn of the page's event loop). Rejects with "cancelado" when `signal` aborts.
// `size` ({width, height}) and `samples` replace the format's size and the quality's samples
// (tests and benchmarks on software GL).
export async function recordVideo(context, anim, { format = '9x16', quality = 'boa', fps = 30, onProgress, signal, size, samples: samplesWanted } = {}) {
  const media = context.media || globalThis;
  const turn = context.turn || (() => wait(0));
  const { studio, tracer, renderer, canvas } = context;
  const { width, height } = size ? { width: even(size.width), height: even(size.height) } : videoSize(format, quality);
  const samples = samplesWanted || findQuality(quality).samples;
  const config = await pickEncoder(width, height, fps, media);
  const muxer = createMuxer(width, height, fps);
  let encoderError = null;
  const encoder = new media.VideoEncoder({
    output: (chunk, meta) => muxer.addVideoChunk(chunk, meta),
    error: (err) => { encoderError = encoderError || err; },
  });
  const savedCam = structuredClone(studio.cam);
  const savedTracer = {
    dynamicLowRes: tracer.dynamicLowRes, renderDelay: tracer.renderDelay, fadeDuration: tracer.fadeDuration,
    tiles: tracer.tiles?.clone ? tracer.tiles.clone() : null,
  };
  const frames = videoFrames(anim, fps);
  const frameUs = Math.round(1000000 / fps);
  const started = nowMs();
  const failIfStopped = () => {
    if (signal?.aborted) throw abortError();
    if (encoderError) throw encoderError;
  };
  try {
    encoder.configure(config);
    const upright = uprightCopy(width, height, media);
    await context.prepare?.();
    renderer.setPixelRatio(1);
    renderer.setSize(width, height, false);
    studio.camera.aspect = width / height;
    studio.camera.updateProjectionMatrix();
    // Every frame is traced whole: no low-resolution stand-in, no delay, no fade.
    tracer.dynamicLowRes = false;
    tracer.renderDelay = 0;
    tracer.fadeDuration = 0;
    tracer.tiles?.set(2, 2);
    for (let i = 0; i < frames; i++) {
      failIfStopped();
      const sample = sampleCamera(anim, (i / frames) * anim.duration);
      context.applyCam({ ...sample, focal: Math.round(sample.focal) });
      tracer.updateCamera();
      let sinceTurn = 0;
      while (tracer.samples < samples) {
        tracer.renderSample();
        if (++sinceTurn >= SAMPLES_PER_TURN) {
          sinceTurn = 0;
          await turn();
          failIfStopped();
        }
      }
      const frame = new media.VideoFrame(upright(canvas), { timestamp: Math.round((i * 1000000) / fps), duration: frameUs });
      try {
        encoder.encode(frame, { keyFrame: i % fps === 0 });
      } finally {
        frame.close();
      }
      while (encoder.encodeQueueSize > MAX_QUEUE) {
        await wait(5);
        failIfStopped();
      }
      const elapsed = (nowMs() - started) / 1000;
      onProgress?.({ frame: i + 1, total: frames, eta: (elapsed / (i + 1)) * (frames - i - 1), width, height });
    }
    await encoder.flush();
    if (encoderError) throw encoderError;
    muxer.finalize();
    return new Blob([muxer.target.buffer], { type: 'video/mp4' });
  } finally {
    try {
      encoder.close();
    } catch {
      // already closed by its own failure
    }
    tracer.dynamicLowRes = savedTracer.dynamicLowRes ?? true;
    tracer.renderDelay = savedTracer.renderDelay;
    tracer.fadeDuration = savedTracer.fadeDuration;
    if (savedTracer.tiles) tracer.tiles.copy(savedTracer.tiles);
    Object.assign(studio.cam, savedCam);
    await context.restore?.();
  }
}
