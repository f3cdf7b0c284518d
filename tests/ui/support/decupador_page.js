'use strict';
// The logger screen in the real page under jsdom: its scripts, a fake native side whose analysis
// runs the test finishes by hand, a 2D context that records what the timeline draws, and media
// elements that play on request.
const { loadPage } = require('./page');
const { clip } = require('./decupador');

// The logger's own scripts, in page order.
const LOGGER = ['dc_scenes.js', 'dc_timecode.js', 'dc_scoring.js', 'dc_duplicates.js', 'dc_labels.js', 'dc_timeline.js', 'dc_fcp7.js',
  'dc_fcpxml.js', 'dc_stab.js', 'dc_viewer.js', 'dc_canvas.js', 'decupador.js'];
const SCRIPTS = ['app.js', 'community.js', ...LOGGER];

// A 2D context that keeps every fillRect with the fill style and alpha it was drawn in.
function recordingContext() {
  const ctx = {
    rects: [],
    texts: [],
    fillStyle: '',
    strokeStyle: '',
    globalAlpha: 1,
    fillRect(x, y, w, h) { ctx.rects.push({ x, y, w, h, fill: ctx.fillStyle, alpha: ctx.globalAlpha }); },
    fillText(text, x, y) { ctx.texts.push({ text, x, y, align: ctx.textAlign }); },
  };
  for (const name of ['setTransform', 'clearRect', 'beginPath', 'moveTo', 'lineTo', 'stroke', 'setLineDash', 'drawImage'])
    ctx[name] = () => {};
  return ctx;
}

function stubMedia(window) {
  const proto = window.HTMLMediaElement.prototype;
  proto.play = function play() {
    this.playCalls = (this.playCalls || 0) + 1;
    Object.defineProperty(this, 'paused', { value: false, configurable: true });
    return Promise.resolve();
  };
  proto.pause = function pause() {
    Object.defineProperty(this, 'paused', { value: true, configurable: true });
  };
  proto.load = function load() {};
}

// options: storage, answers (merged over the defaults), stabilizer (sz_state's downloaded)
function openScreen(options = {}) {
  const runs = [];
  const contexts = [];
  const answers = {
    dc_state: { downloaded: '1.2.0' },
    sz_state: { downloaded: options.stabilizer ?? '' },
    dc_analyze: (args) => new Promise((resolve) => runs.push({ args, finish: () => resolve(null) })),
    dc_cancel: null,
    dc_thumb: ({ index }) => `VEg${index}`,
    dc_frame: () => 'U1RJTEw=',
    community_products: [],
    ...options.answers,
  };
  const page = loadPage({
    only: SCRIPTS,
    answers,
    storage: options.storage,
    before(window) {
      stubMedia(window);
      window.HTMLCanvasElement.prototype.getContext = function getContext() {
        if (!this.ctx) {
          this.ctx = recordingContext();
          contexts.push(this.ctx);
        }
        this.ctx.rects = [];
        this.ctx.texts = [];
        return this.ctx;
      };
    },
  });
  page.runs = runs;
  page.answers = page.bridge.answers;
  const toasts = [];
  const realToast = page.window.toast;
  page.window.toast = (msg, isErr = false) => {
    toasts.push([String(msg), Boolean(isErr)]);
    realToast(msg, isErr);
  };
  page.toasts = toasts;
  page.timeline = () => page.$('dc-timeline').ctx;
  page.settled = async (rounds = 8) => {
    for (let i = 0; i < rounds; i++) await page.settle();
  };
  // Delivers one clip's result as the native side does, and lets the screen redraw (it gathers
  // the clips of a burst for 60 ms).
  const deliver = (payload) => {
    page.bridge.emit('dc-clip', payload);
    page.tick(60);
  };
  page.clipDone = (entry, extra = {}) => deliver({
    path: entry.path, analysis: JSON.stringify(entry.a), poster: null, thumbs: '/cache/' + entry.name, proxy: null, error: null, cached: true, ...extra,
  });
  page.clipFailed = (path, error) => deliver({ path, analysis: null, poster: null, thumbs: null, proxy: null, error, cached: false });
  page.show = () => page.window.showView('decupador');
  return page;
}

// A clip whose samples score q / 100 with weights 1, 0, 0 everywhere except where `each` says.
function analyzed(name, opts = {}) {
  return clip(name, { fps: 25, every: 6, n: 50, ...opts, a: { codec: 'h264', timecode: '10:00:00:00', thumbStep: 2, ...opts.a } });
}

const storedClips = (clips) => ({ 'dc.clips': JSON.stringify(clips.map((c) => ({ path: c.path || c, root: c.root ?? null }))) });

module.exports = { openScreen, analyzed, storedClips, SCRIPTS, LOGGER };
