// Start to first frame and resident memory of zyrntools against a bare WebKitGTK window showing
// the same page (bare.c), median of 10 starts each after one warm-up start, under a private Xvfb
// when there is no display. The same preloaded probe (first_frame_probe.c) times both programs:
// from just before the program is spawned to the page's first load finished, and to its first
// frame (two animation frames after that load). PSS is the whole process tree's, 3 s after start.
// Run by hand against a build without sanitizers:
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build-rel zyrntools
//   node bench/shell/start_bench.js build-rel/zyrntools
'use strict';

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pssKiB } = require('./pss');
const { ensureDisplay } = require('../../tests/e2e/webdriver');

const runs = 10;
const memoryAfterMs = 3000;
const here = __dirname;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function compile(work) {
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'webkit2gtk-4.1']).toString().trim().split(/\s+/);
  const bare = path.join(work, 'bare');
  const probe = path.join(work, 'probe.so');
  execFileSync('cc', ['-O2', path.join(here, 'bare.c'), '-o', bare, ...flags]);
  execFileSync('cc', ['-O2', '-shared', '-fPIC', path.join(here, 'first_frame_probe.c'), '-o', probe, ...flags]);
  return { bare, probe };
}

// One start: milliseconds to the load's end and to the first frame, and the PSS in MiB.
async function startOnce(command, args, env) {
  const started = process.hrtime.bigint();  // CLOCK_MONOTONIC, as the probe's clock
  const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const probe = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`${command}: no first frame in 30 s`)), 30000);
    child.stdout.on('data', (chunk) => {
      text += chunk;
      const m = /zrt-probe load-finished (\d+) first-frame (\d+)/.exec(text);
      if (m) { clearTimeout(timer); resolve(m); }
    });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`${command} ended with ${code}`)); });
  });
  const sinceStart = (us) => Number(BigInt(us) * 1000n - started) / 1e6;
  const result = { load: sinceStart(probe[1]), frame: sinceStart(probe[2]) };
  const elapsed = Number(process.hrtime.bigint() - started) / 1e6;
  await sleep(Math.max(0, memoryAfterMs - elapsed));
  result.pss = pssKiB(child.pid) / 1024;
  child.kill('SIGTERM');
  const killer = setTimeout(() => child.kill('SIGKILL'), 3000);
  await exited;
  clearTimeout(killer);
  await sleep(300);  // let the engine's processes go
  return result;
}

const median = (values) => { const s = [...values].sort((a, b) => a - b); return (s[(s.length - 1) >> 1] + s[s.length >> 1]) / 2; };

async function measure(name, command, args, probe, displayName) {
  const tree = fs.mkdtempSync(path.join(os.tmpdir(), 'zrt-bench-'));
  const env = {
    ...process.env, DISPLAY: displayName, LD_PRELOAD: probe, HOME: tree,
    XDG_DATA_HOME: path.join(tree, 'data'), XDG_CACHE_HOME: path.join(tree, 'cache'),
    XDG_CONFIG_HOME: path.join(tree, 'config'), ZRT_DATA_DIR: path.join(tree, 'zrt'),
  };
  try {
    await startOnce(command, args, env);  // warm-up: the engine's and GStreamer's caches
    const samples = [];
    for (let i = 0; i < runs; i++) samples.push(await startOnce(command, args, env));
    const row = {
      program: name,
      load_finished_ms: median(samples.map((s) => s.load)).toFixed(0),
      first_frame_ms: median(samples.map((s) => s.frame)).toFixed(0),
      first_frame_range_ms: `${Math.min(...samples.map((s) => s.frame)).toFixed(0)}-${Math.max(...samples.map((s) => s.frame)).toFixed(0)}`,
      pss_mib: median(samples.map((s) => s.pss)).toFixed(1),
    };
    console.log(JSON.stringify(row));
    return row;
  } finally {
    fs.rmSync(tree, { recursive: true, force: true });
  }
}

(async () => {
  const program = path.resolve(process.argv[2] || '');
  if (!process.argv[2] || !fs.existsSync(program)) throw new Error('usage: start_bench.js <zyrntools binary>');
  const cleanups = [];
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zrt-bench-bin-'));
  try {
    const { bare, probe } = compile(work);
    const displayName = await ensureDisplay(cleanups);
    const page = `file://${path.resolve(here, '../../ui/index.html')}`;
    await measure('bare WebKitGTK window', bare, [page], probe, displayName);
    await measure('zyrntools', program, [], probe, displayName);
  } finally {
    for (const cleanup of cleanups) cleanup();
    fs.rmSync(work, { recursive: true, force: true });
  }
})().catch((e) => { console.error(e); process.exit(1); });
