'use strict';
// Loads ui/index.html into jsdom and runs the page's scripts in page order, in the window's own
// context, so that their globals behave as in the real page. Before them run the shell's own
// page-side scripts, the bridge (window.__zrt) and the page's confirm and alert, as the shell
// injects them; behind the bridge a fake native side records every call, answers canned values
// and emits events on demand. Timers and animation frames run on a fake clock.
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { JSDOM } = require('jsdom');

const SOURCE_DIR = process.env.ZRT_SOURCE_DIR || path.resolve(__dirname, '..', '..', '..');
const UI_DIR = path.join(SOURCE_DIR, 'ui');
const SHELL_PAGE_DIR = path.join(SOURCE_DIR, 'src', 'shell', 'page');
const SHELL_SCRIPTS = ['bridge.js', 'dialogs.js'];
// Lets a few rounds of promise callbacks run, enough for an answer and the work it starts.
async function settle_chains() {
  for (let i = 0; i < 10; i++) await new Promise((resolve) => setImmediate(resolve));
}

const FRAME_MS = 16;

function readUi(name) {
  return fs.readFileSync(path.join(UI_DIR, name), 'utf8');
}

// Deterministic timers: nothing runs until the test advances the clock.
class FakeClock {
  constructor(start) {
    this.now = start;
    this.nextId = 1;
    this.pending = new Map();
  }

  schedule(fn, ms, args, every) {
    const id = this.nextId++;
    const delay = Math.max(0, Number(ms) || 0);
    this.pending.set(id, { at: this.now + delay, fn, args, every: every ? Math.max(1, delay) : 0 });
    return id;
  }

  cancel(id) {
    this.pending.delete(id);
  }

  // Runs everything due within `ms`, in due order, moving the clock along.
  tick(ms) {
    const end = this.now + ms;
    for (;;) {
      let nextId = 0;
      let next = null;
      for (const [id, timer] of this.pending) {
        if (timer.at <= end && (!next || timer.at < next.at)) {
          next = timer;
          nextId = id;
        }
      }
      if (!next) break;
      this.now = Math.max(this.now, next.at);
      if (next.every) next.at += next.every;
      else this.pending.delete(nextId);
      next.fn(...next.args);
    }
    this.now = end;
  }

  install(window) {
    window.setTimeout = (fn, ms, ...args) => this.schedule(fn, ms, args, false);
    window.clearTimeout = (id) => this.cancel(id);
    window.setInterval = (fn, ms, ...args) => this.schedule(fn, ms, args, true);
    window.clearInterval = (id) => this.cancel(id);
    window.requestAnimationFrame = (fn) => this.schedule(() => fn(this.now), FRAME_MS, [], false);
    window.cancelAnimationFrame = (id) => this.cancel(id);
    Object.defineProperty(window.performance, 'now', { value: () => this.now, configurable: true });
  }
}

// The native side of the shell as the page's bridge reaches it: the message handler `zrt` that the
// real bridge script (src/shell/page/bridge.js) posts every call to, as JSON text, and gets the
// answer from as JSON text. `answers[cmd]` is a value, or a function of the arguments whose throw
// becomes the rejection; an unknown command rejects like the shell does. The page's confirm and
// alert (src/shell/page/dialogs.js) reach it as "plugin:dialog|message".
// What the Relayo screen reads when the page has loaded (ui/relayo.js), for the tests of other screens:
// no host, nothing running, the default settings. A test's own answers take their place.
const RELAYO_IDLE = Object.freeze({
  get_state: {
    launcher_version: '0.24.1', payload_version: '?', after_effects: [],
    resolve: { found: false, name: 'DaVinci Resolve', version: '', ofx_state: 'ausente', panel_state: 'ausente' },
    runtime: { ae_running: false, resolve_running: false, ae_service: 'inativo', davinci_connected: false,
      workers: 0, frames_served: 0, idle_cache: '', last_error: '' },
    config: { workers: 'auto', cache_max_mb: 0, background: true, worker_idle_min: 5, ram_reserve_gb: 0,
      playback_f16: true, main_prefetch: true, disk_cache: true, disk_cache_gb: 50 },
  },
  conflicts: [],
});

function fakeNative(answers, confirmAnswer) {
  const native = {
    calls: [],
    dialogs: [],
    answers: { ...RELAYO_IDLE, ...answers },
    window: null,
    // The shell's message handler: takes the call's JSON text, answers {"ok": v} or {"err": e}.
    handler: {
      postMessage(text) {
        return new Promise((resolve) => resolve(native.answer(JSON.parse(text))))
          .then((ok) => JSON.stringify({ ok: ok === undefined ? null : ok }), (err) => JSON.stringify({ err }));
      },
    },
    answer({ cmd, args }) {
      if (cmd === 'plugin:dialog|message') {
        native.dialogs.push({ kind: args.kind, text: args.message });
        return args.kind === 'confirm' ? confirmAnswer : null;
      }
      if (cmd === 'plugin:event|listen' || cmd === 'plugin:event|unlisten') return null;
      native.calls.push({ cmd, args });
      if (!(cmd in native.answers)) throw `Command ${cmd} not found`;
      const answer = native.answers[cmd];
      return typeof answer === 'function' ? answer(args) : answer;
    },
    // Delivers like the shell, through the bridge, to every listener of the page. A listener's
    // throw does not stop the others; the test sees it afterwards.
    emit(event, payload) {
      const errors = [];
      const console = native.window.console;
      const report = console.error;
      console.error = (err) => errors.push(err);
      try {
        native.window.__zrtDeliver(event, JSON.parse(JSON.stringify(payload === undefined ? null : payload)));
      } finally {
        console.error = report;
      }
      if (errors.length) throw new AggregateError(errors, `listeners of ${event} threw`);
    },
    callsOf(cmd) {
      return native.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
    },
  };
  return native;
}

function pageScripts(document) {
  return Array.from(document.querySelectorAll('script[src]'), (script) => script.getAttribute('src'));
}

// options:
//   storage   local-storage entries present before the page loads
//   answers   canned command answers (see fakeBridge)
//   confirm   answer of every confirm() (default false: the user cancels)
//   only      run only these scripts (still in page order); default every script
//   before(window)  runs after the fakes are installed and before any page script
//   clockStart      the fake clock's first reading in ms (default 10000)
function loadPage(options = {}) {
  const dom = new JSDOM(readUi('index.html'), {
    url: 'http://localhost/index.html',
    runScripts: 'outside-only',
  });
  const window = dom.window;
  const clock = new FakeClock(options.clockStart ?? 10000);
  clock.install(window);

  for (const [key, value] of Object.entries(options.storage || {})) window.localStorage.setItem(key, value);

  const bridge = fakeNative(options.answers || {}, options.confirm ?? false);
  bridge.window = window;
  window.webkit = { messageHandlers: { zrt: bridge.handler } };

  const context = dom.getInternalVMContext();
  const runFile = (file) => new vm.Script(fs.readFileSync(file, 'utf8'), { filename: file }).runInContext(context);
  const run = (name) => runFile(path.join(UI_DIR, name));
  // What the shell injects before any page script.
  for (const name of SHELL_SCRIPTS) runFile(path.join(SHELL_PAGE_DIR, name));

  if (options.before) options.before(window);

  const headScripts = Array.from(window.document.head.querySelectorAll('script[src]'), (s) => s.getAttribute('src'));
  const bodyScripts = Array.from(window.document.body.querySelectorAll('script[src]'), (s) => s.getAttribute('src'));
  // modal_keys.js is the first part of app.js.
  const only = options.only && options.only.includes('app.js') ? ['modal_keys.js', ...options.only] : options.only;
  const wanted = (name) => !only || only.includes(name);
  for (const name of [...headScripts, ...bodyScripts]) if (wanted(name)) run(name);

  const page = {
    dom,
    window,
    document: window.document,
    bridge,
    dialogs: bridge.dialogs,
    clock,
    $: (id) => window.document.getElementById(id),
    // Runs page code (a global lookup sees what the page's scripts see).
    eval: (code) => vm.runInContext(code, context),
    // Lets promise callbacks and mutation observers run.
    settle: () => new Promise((resolve) => setImmediate(resolve)),
    // Advances the fake clock by `ms` (timers and animation frames due by then run).
    tick: (ms) => clock.tick(ms),
    // Moves the clock by `ms` one due timer at a time, letting promise chains (a call's answer, then
    // what the screen does with it) settle in between.
    async advance(ms) {
      const end = clock.now + ms;
      for (;;) {
        await settle_chains();
        let next = Infinity;
        for (const timer of clock.pending.values()) next = Math.min(next, timer.at);
        if (next > end) break;
        clock.tick(Math.max(0, next - clock.now));
      }
      clock.tick(end - clock.now);
      await settle_chains();
    },
    frame: () => clock.tick(FRAME_MS),
    click: (el) => el.dispatchEvent(new window.MouseEvent('click', { bubbles: true, cancelable: true })),
    key: (key, target = window.document.body) => {
      const event = new window.KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
      target.dispatchEvent(event);
      return event;
    },
    close: () => window.close(),
  };
  return page;
}

module.exports = { RELAYO_IDLE, loadPage, settle: settle_chains, pageScripts, readUi, UI_DIR, SHELL_PAGE_DIR, SHELL_SCRIPTS, FRAME_MS };
