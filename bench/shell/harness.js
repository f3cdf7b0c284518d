// What the shell benchmarks share: the bare window and the probe built once into a work folder,
// the interface page laid out on disk with its fonts for the bare window, private XDG trees, one
// probed start of a program, the PSS of a process tree, and the figures printed the same way.
'use strict';

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const here = __dirname;
const repo = path.resolve(here, '../..');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function compileHelpers(work) {
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'webkit2gtk-4.1']).toString().trim().split(/\s+/);
  const bare = path.join(work, 'bare');
  const probe = path.join(work, 'probe.so');
  execFileSync('cc', ['-O2', path.join(here, 'bare.c'), '-o', bare, ...flags]);
  execFileSync('cc', ['-O2', '-shared', '-fPIC', path.join(here, 'first_frame_probe.c'), '-o', probe, ...flags]);
  return { bare, probe };
}

// The page as the program serves it: the interface files with the two fonts beside them, and the
// program's own page-side scripts, which the bare window injects as the shell does.
function preparePage(work) {
  const page = path.join(work, 'page');
  fs.cpSync(path.join(repo, 'ui'), page, { recursive: true });
  const fonts = path.join(repo, 'node_modules/geist/dist/fonts');
  fs.mkdirSync(path.join(page, 'fonts'), { recursive: true });
  fs.copyFileSync(path.join(fonts, 'geist-sans/Geist-Variable.woff2'), path.join(page, 'fonts/Geist.woff2'));
  fs.copyFileSync(path.join(fonts, 'geist-mono/GeistMono-Variable.woff2'), path.join(page, 'fonts/GeistMono.woff2'));
  return {
    url: `file://${path.join(page, 'index.html')}`,
    scripts: ['bridge.js', 'dialogs.js'].map((name) => path.join(repo, 'src/shell/page', name)),
  };
}

// A fresh private tree: a first start in it finds none of the engine's caches.
function privateEnv(display, probe, extra = {}) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'zrt-bench-'));
  const env = {
    ...process.env, DISPLAY: display, LD_PRELOAD: probe, HOME: root,
    XDG_DATA_HOME: path.join(root, 'data'), XDG_CACHE_HOME: path.join(root, 'cache'),
    XDG_CONFIG_HOME: path.join(root, 'config'), ZRT_DATA_DIR: path.join(root, 'zrt'), NO_AT_BRIDGE: '1', ...extra,
  };
  return { env, remove: () => fs.rmSync(root, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 }) };
}

// Empties the kernel's page cache when this user may (root); says whether it did.
function dropPageCache() {
  try {
    execFileSync('sync');
    fs.writeFileSync('/proc/sys/vm/drop_caches', '3');
    return true;
  } catch (e) {
    return false;
  }
}

function processTree(rootPid) {
  const pids = [];
  const stack = [String(rootPid)];
  while (stack.length) {
    const pid = stack.pop();
    pids.push(pid);
    try {
      stack.push(...fs.readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean));
    } catch (e) { /* gone */ }
  }
  return pids;
}

// One figure of a process's smaps_rollup in MiB: `Pss`, or `Private` (clean and dirty together:
// the USS, which unlike the PSS does not move with what other programs on the machine share).
function memoryMiB(pid, field) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const kib = (name) => Number((new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(text) || [0, 0])[1]);
    return (field === 'Private' ? kib('Private_Clean') + kib('Private_Dirty') : kib(field)) / 1024;
  } catch (e) {
    return 0;  // gone
  }
}
const ownPssMiB = (pid) => memoryMiB(pid, 'Pss');

// PSS (MiB) of a process and all its descendants (the engine's web and network processes), read
// from /proc.
function pssMiB(rootPid) {
  return processTree(rootPid).reduce((sum, pid) => sum + ownPssMiB(pid), 0);
}

// USS (MiB) of a process and all its descendants.
function ussMiB(rootPid) {
  return processTree(rootPid).reduce((sum, pid) => sum + memoryMiB(pid, 'Private'), 0);
}

// One probed start: milliseconds from spawn to the page's load and to its first frame, the
// script's result when one is given, and the PSS `memoryAfterMs` after the spawn.
async function probedStart(command, args, env, { memoryAfterMs = 3000, timeoutMs = 60000 } = {}) {
  const started = process.hrtime.bigint();  // CLOCK_MONOTONIC, as the probe's clock
  const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  try {
    const wantResult = Boolean(env.ZRT_PROBE_SCRIPT);
    const lines = await new Promise((resolve, reject) => {
      let text = '';
      const timer = setTimeout(() => reject(new Error(`${command}: no answer in ${timeoutMs} ms`)), timeoutMs);
      child.stdout.on('data', (chunk) => {
        text += chunk;
        const frame = /zrt-probe load-finished (\d+) first-frame (\d+)/.exec(text);
        const result = /zrt-probe result (.*)\n/.exec(text);
        if (frame && (!wantResult || result)) { clearTimeout(timer); resolve({ frame, result }); }
      });
      child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`${command} ended with ${code}`)); });
    });
    const sinceStart = (us) => Number(BigInt(us) * 1000n - started) / 1e6;
    const out = { load: sinceStart(lines.frame[1]), frame: sinceStart(lines.frame[2]) };
    if (lines.result) out.result = JSON.parse(lines.result[1]);
    const elapsed = Number(process.hrtime.bigint() - started) / 1e6;
    await sleep(Math.max(0, memoryAfterMs - elapsed));
    out.pss = pssMiB(child.pid);
    out.pssProgram = ownPssMiB(child.pid);
    out.uss = ussMiB(child.pid);
    return out;
  } finally {
    await stopTree(child, exited);
  }
}

const alive = (pid) => {
  try { return !/^\S+ \(.*\) Z/.test(fs.readFileSync(`/proc/${pid}/stat`, 'latin1')); } catch (e) { return false; }
};

// Ends a program and waits until the engine's processes below it are gone too, so the next start
// meets an idle machine and its private tree can be removed.
async function stopTree(child, exited) {
  const pids = processTree(child.pid);
  child.kill('SIGTERM');
  const killer = setTimeout(() => child.kill('SIGKILL'), 3000);
  await exited;
  clearTimeout(killer);
  for (let i = 0; i < 100 && pids.some(alive); i++) await sleep(50);
  for (const pid of pids.filter(alive)) { try { process.kill(Number(pid), 'SIGKILL'); } catch (e) { /* gone */ } }
}

function stats(values) {
  const s = [...values].sort((a, b) => a - b);
  return { min: s[0], median: (s[(s.length - 1) >> 1] + s[s.length >> 1]) / 2, max: s[s.length - 1] };
}

const fmt = (v, digits) => v.toFixed(digits).padStart(8);

function printStats(label, values, unit, digits = 1) {
  const { min, median, max } = stats(values);
  console.log(`   ${label.padEnd(44)} min ${fmt(min, digits)}  median ${fmt(median, digits)}  max ${fmt(max, digits)} ${unit}`);
}

function printRatio(label, ours, theirs, digits = 3) {
  const a = stats(ours), b = stats(theirs);
  console.log(`${label.padEnd(58)} ${fmt(a.median, digits)} / ${fmt(b.median, digits)} = ${(a.median / b.median).toFixed(2)}  [min ${(a.min / b.min).toFixed(2)}]`);
}

function loadAverage() { return fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' '); }

// One bench run: the program named on the command line (else `usage` is thrown), the helpers built
// into a work folder, the page laid out for the bare window, a display and the two contenders;
// `body` gets them with a list of clean-ups, which run with the folder's removal however the body ends.
function runBench(usage, body) {
  const { ensureDisplay } = require('../../tests/e2e/webdriver');
  (async () => {
    const program = path.resolve(process.argv[2] || '');
    if (!process.argv[2] || !fs.existsSync(program)) throw new Error(`usage: ${usage}`);
    const cleanups = [];
    const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zrt-bench-'));
    try {
      const { bare, probe } = compileHelpers(work);
      const page = preparePage(work);
      const display = await ensureDisplay(cleanups);
      // The program against the bare WebKitGTK window showing the same page.
      const contenders = [
        { name: 'zyrntools', command: program, args: [] },
        { name: 'bare window', command: bare, args: [page.url, ...page.scripts] },
      ];
      console.log(`machine: ${os.cpus().length} processors, load ${loadAverage()}; ${program}`);
      await body({ program, bare, probe, page, display, cleanups, contenders });
    } finally {
      for (const cleanup of cleanups) cleanup();
      fs.rmSync(work, { recursive: true, force: true });
    }
  })().catch((e) => { console.error(e); process.exit(1); });
}

module.exports = {
  repo, sleep, compileHelpers, preparePage, privateEnv, dropPageCache, processTree, pssMiB, ussMiB, probedStart,
  stats, printStats, printRatio, loadAverage, stopTree, runBench,
};
