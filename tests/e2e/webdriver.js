// A small W3C WebDriver client for driving the test build of zyrntools through WebKitWebDriver.
//
//   const { startApp } = require('./webdriver');
//   const app = await startApp();                 // Xvfb if needed, a private XDG tree, one program
//   await app.execute('return document.title');
//   await app.quit();
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

function buildDir() {
  return process.env.ZRT_TEST_BINARY_DIR || path.resolve(__dirname, '../../build-test');
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A private X server when the environment has no display; its number is read from -displayfd.
async function ensureDisplay(cleanups) {
  if (process.env.DISPLAY) return process.env.DISPLAY;
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1200x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  cleanups.push(() => xvfb.kill());
  const number = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
  return `:${number}`;
}

// A temporary tree for everything the program and the web engine write (data, caches, config).
function privateTree() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'zrt-e2e-'));
  const dirs = {};
  for (const name of ['home', 'data', 'cache', 'config', 'runtime', 'zrt-data', 'machine']) {
    dirs[name] = path.join(root, name);
    fs.mkdirSync(dirs[name], { mode: 0o700 });
  }
  return { root, dirs };
}

// `pid` and every process below it.
function processTree(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try { stat = fs.readFileSync(`/proc/${entry}/stat`, 'latin1'); } catch (e) { continue; }
    const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(Number(entry));
  }
  const tree = [pid];
  for (let i = 0; i < tree.length; i++) tree.push(...(children.get(tree[i]) || []));
  return tree;
}

function alive(pid) {
  try {
    // A zombie has ended; only its parent's reaping is left.
    return !/^\S+ \(.*\) Z/.test(fs.readFileSync(`/proc/${pid}/stat`, 'latin1'));
  } catch (e) { return false; }
}

function sleepSync(ms) { Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms); }

// Waits until the given processes have ended (the engine's helpers keep writing their caches for a
// moment after the session closes), killing what is left after `timeoutMs`.
function waitForProcesses(pids, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const left = pids.filter(alive);
    if (!left.length) return;
    if (Date.now() > end) {
      for (const pid of left) { try { process.kill(pid, 'SIGKILL'); } catch (e) { /* gone */ } }
      sleepSync(200);
      return;
    }
    sleepSync(50);
  }
}

// Removes a private tree.
function removeTree(root) {
  fs.rmSync(root, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
}

class WebDriverError extends Error {
  constructor(status, value) {
    super(`${value.error || status}: ${value.message || ''}`);
    this.error = value.error;
  }
}

class App {
  constructor(base, sessionId, tree, cleanups, driver) {
    this.base = base;
    this.sessionId = sessionId;
    this.tree = tree;
    this.cleanups = cleanups;
    this.driver = driver;
  }

  // The folder that the program sees as its data folder (ZRT_DATA_DIR).
  get dataDir() { return this.tree.dirs['zrt-data']; }

  async request(method, route, body) {
    const response = await fetch(`${this.base}/session/${this.sessionId}${route}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) throw new WebDriverError(response.status, json.value || {});
    return json.value;
  }

  // Runs a function body in the page (`arguments` are the given values) and gives its result.
  execute(script, ...args) { return this.request('POST', '/execute/sync', { script, args }); }

  // Runs an async function body: `return await ...` works; the result of its promise comes back.
  executeAsync(body, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      (async function () { ${body} }).apply(null, Array.prototype.slice.call(arguments, 0, -1))
        .then((value) => done({ value }), (error) => done({ error: error instanceof Error ? String(error) : error }));`;
    return this.request('POST', '/execute/async', { script, args }).then((r) => {
      if (r && Object.prototype.hasOwnProperty.call(r, 'error')) {
        const e = new Error(`page rejected: ${JSON.stringify(r.error)}`);
        e.value = r.error;
        throw e;
      }
      return r ? r.value : r;
    });
  }

  navigate(url) { return this.request('POST', '/url', { url }); }
  url() { return this.request('GET', '/url'); }
  title() { return this.request('GET', '/title'); }

  async find(css) {
    const found = await this.request('POST', '/element', { using: 'css selector', value: css });
    return found[ELEMENT];
  }
  async findAll(css) {
    const found = await this.request('POST', '/elements', { using: 'css selector', value: css });
    return found.map((e) => e[ELEMENT]);
  }
  click(element) { return this.request('POST', `/element/${element}/click`, {}); }
  sendKeys(element, text) { return this.request('POST', `/element/${element}/value`, { text }); }
  text(element) { return this.request('GET', `/element/${element}/text`); }
  // Presses keys on whatever has the focus, as a keyboard does; an entry [modifier, key] presses
  // the key with the modifier held.
  async keys(...list) {
    const actions = [];
    for (const entry of list) {
      const [held, key] = Array.isArray(entry) ? entry : [null, entry];
      if (held) actions.push({ type: 'keyDown', value: held });
      actions.push({ type: 'keyDown', value: key }, { type: 'keyUp', value: key });
      if (held) actions.push({ type: 'keyUp', value: held });
    }
    await this.request('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
    await this.request('DELETE', '/actions');
  }

  // A PNG of the page as a Buffer. On a loaded machine the engine's snapshot can fail now and then
  // with a bare "unknown error"; it is asked again a few times before the failure counts.
  async screenshot() {
    for (let attempt = 1; ; attempt++) {
      try {
        return Buffer.from(await this.request('GET', '/screenshot'), 'base64');
      } catch (err) {
        if (attempt >= 3 || !(err instanceof WebDriverError) || err.error !== 'unknown error') throw err;
        await new Promise((resolve) => setTimeout(resolve, 500 * attempt));
      }
    }
  }

  windowRect() { return this.request('GET', '/window/rect'); }
  setWindowRect(rect) { return this.request('POST', '/window/rect', rect); }

  alertText() { return this.request('GET', '/alert/text'); }
  acceptAlert() { return this.request('POST', '/alert/accept', {}); }
  dismissAlert() { return this.request('POST', '/alert/dismiss', {}); }

  // Waits for a prompt of the page to open and gives its text.
  async waitForAlert(timeoutMs = 30000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      try {
        return await this.alertText();
      } catch (e) {
        if (e.error !== 'no such alert' || Date.now() > end) throw e;
        await sleep(50);
      }
    }
  }

  // Polls `body` (async function body) in the page until it gives a truthy value.
  async waitFor(body, timeoutMs = 30000, ...args) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const value = await this.executeAsync(body, ...args);
      if (value) return value;
      if (Date.now() > end) throw new Error(`timed out waiting for: ${body}`);
      await sleep(50);
    }
  }

  // Queues answers for the next native dialogs (null, a path, a list of paths, true/false).
  setDialogAnswers(answers) { fs.writeFileSync(this.tree.dialogAnswers, JSON.stringify(answers)); }
  // The dialogs answered so far from the queue, as requests.
  dialogRequests() {
    const log = `${this.tree.dialogAnswers}.log`;
    if (!fs.existsSync(log)) return [];
    return fs.readFileSync(log, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
  }

  // The folder that stands for the machine's root (`/Applications`, `/Library`) in the program.
  get machineDir() { return this.tree.dirs.machine; }
  // Makes the program see these processes running ([pid, command] pairs), as ps would list them.
  setRunningProcesses(list) {
    fs.writeFileSync(this.tree.processes, list.map(([pid, command]) => `${pid} ${command}\n`).join(''));
  }
  // What the program asked the desktop to open so far.
  opened() {
    if (!fs.existsSync(this.tree.openerLog)) return [];
    return fs.readFileSync(this.tree.openerLog, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
  }

  async quit() {
    // The program's helper processes leave its process tree when it ends, so they are noted first.
    const processes = processTree(this.driver.pid);
    try {
      await fetch(`${this.base}/session/${this.sessionId}`, { method: 'DELETE' });
    } catch (e) {
      // A loaded driver may drop the connection while it closes the program; what is left of the
      // session ends below either way.
    }
    this.driver.kill();
    waitForProcesses(processes);
    for (const cleanup of this.cleanups.reverse()) {
      try { cleanup(); } catch (e) { /* already gone */ }
    }
  }
}

// Whether process `pid` holds the listening TCP socket of `port` on 127.0.0.1.
function listensOn(pid, port) {
  const hexPort = port.toString(16).toUpperCase().padStart(4, '0');
  const inodes = new Set();
  for (const line of fs.readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1)) {
    const f = line.trim().split(/\s+/);
    if (f.length > 9 && f[1].endsWith(`:${hexPort}`) && f[3] === '0A') inodes.add(f[9]);
  }
  if (!inodes.size) return false;
  let fds;
  try { fds = fs.readdirSync(`/proc/${pid}/fd`); } catch (e) { return false; }
  return fds.some((fd) => {
    try { return inodes.has((/^socket:\[(\d+)\]$/.exec(fs.readlinkSync(`/proc/${pid}/fd/${fd}`)) || [])[1]); } catch (e) { return false; }
  });
}

// Starts WebKitWebDriver on a free port and answers its base URL and process. Another run can take
// the port between our probe and the driver's bind, so the driver must be seen listening on it
// itself; otherwise a new port is tried.
async function startDriver(env, cleanups) {
  for (let attempt = 0; attempt < 5; attempt++) {
    const port = await freePort();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
      stdio: ['ignore', process.env.ZRT_E2E_VERBOSE ? 'inherit' : 'ignore', 'inherit'],
      env,
    });
    let exited = false;
    driver.on('exit', () => { exited = true; });
    const base = `http://127.0.0.1:${port}`;
    for (let i = 0; i < 400 && !exited; i++) {
      if (listensOn(driver.pid, port)) {
        try {
          if ((await fetch(`${base}/status`)).ok) {
            cleanups.push(() => driver.kill());
            return { base, driver };
          }
        } catch (e) { /* not answering yet */ }
      }
      await sleep(25);
    }
    driver.kill();
  }
  throw new Error('WebKitWebDriver did not start');
}

// Starts WebKitWebDriver and one session running zyrntools with `--automation` plus `args`.
// `env` adds variables; `dataDir` replaces the private ZRT_DATA_DIR; `tree` reuses a private tree
// (to test what survives a restart).
async function startApp({ args = [], env = {}, tree, binary } = {}) {
  const cleanups = [];
  try {
    const display = await ensureDisplay(cleanups);
    const ownTree = !tree;
    tree = tree || privateTree();
    tree.dialogAnswers = tree.dialogAnswers || path.join(tree.root, 'dialog-answers.json');
    tree.processes = tree.processes || path.join(tree.root, 'processes.txt');
    tree.openerLog = tree.openerLog || path.join(tree.root, 'opened.jsonl');
    if (ownTree && !process.env.ZRT_E2E_KEEP) cleanups.push(() => removeTree(tree.root));
    const driverEnv = {
      ...process.env,
      DISPLAY: display,
      HOME: tree.dirs.home,
      XDG_DATA_HOME: tree.dirs.data,
      XDG_CACHE_HOME: tree.dirs.cache,
      XDG_CONFIG_HOME: tree.dirs.config,
      XDG_RUNTIME_DIR: tree.dirs.runtime,
      ZRT_DATA_DIR: tree.dirs['zrt-data'],
      ZRT_TEST_DIALOG_ANSWERS: tree.dialogAnswers,
      // The program's machine: system folders under a private root, the processes listed in a
      // file (none at first), and what it would open written to a log instead of opened.
      ZRT_TEST_HOST_ROOT: tree.dirs.machine,
      ZRT_TEST_PROCESSES: tree.processes,
      ZRT_TEST_OPENER_LOG: tree.openerLog,
      ...env,
    };
    const { base, driver } = await startDriver(driverEnv, cleanups);
    const response = await fetch(`${base}/session`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({
        capabilities: {
          alwaysMatch: {
            'webkitgtk:browserOptions': {
              binary: binary || path.join(buildDir(), 'zyrntools'),
              args: ['--automation', ...args],
            },
            unhandledPromptBehavior: 'ignore',
          },
        },
      }),
    });
    const json = await response.json();
    if (!response.ok) throw new WebDriverError(response.status, json.value || {});
    const app = new App(base, json.value.sessionId, tree, cleanups, driver);
    return app;
  } catch (e) {
    for (const cleanup of cleanups.reverse()) {
      try { cleanup(); } catch (x) { /* already gone */ }
    }
    throw e;
  }
}

module.exports = { startApp, privateTree, removeTree, ensureDisplay, sleep, WebDriverError };
