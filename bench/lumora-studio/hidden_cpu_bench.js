// CPU of the program's whole process tree (the launcher and the web engine's processes) while Home
// sits idle, first before Lumora was ever opened, then after the studio was opened, left rendering
// and Home shown again: the hidden studio should cost nothing. Run by hand against a test build:
//   ZRT_TEST_BINARY_DIR=$PWD/build-test xvfb-run -a node bench/lumora-studio/hidden_cpu_bench.js
// LM_BENCH_WINDOW sets the seconds of each measurement (default 20).
// Figures of 18 Dec 2026 (sanitizer test build, Xvfb with Mesa's software rasteriser, shared 15-core
// machine at a load average of 30 to 40; one run each, 20-s windows, % of one core for the launcher,
// its web process and its network process together):
//   Home idle, Lumora never opened:          0.4 %
//   studio shown, path tracing (10 s):     123 %
//   Home idle after leaving Lumora:          0.5 %, no sample rendered meanwhile
// The same build with the studio's loop running whatever is shown: 4.8 %, 255 %, and 210 % on Home
// after leaving Lumora, with 20 samples rendered in the hidden frame.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const { startApp, privateTree, removeTree, sleep } = require('../../tests/e2e/webdriver');

const WINDOW_S = Number(process.env.LM_BENCH_WINDOW || 20);
const TICKS = 100; // clock ticks a second (USER_HZ) on Linux

// Every process under `pid`, `pid` left out.
function descendants(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'latin1');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch (e) {
      // ended while listed
    }
  }
  const found = [];
  for (let queue = [...(children.get(pid) || [])]; queue.length;) {
    const next = queue.shift();
    found.push(next);
    queue.push(...(children.get(next) || []));
  }
  return found;
}

// User and system time of those processes, in seconds, with the threads of each.
function cpuSeconds(pids) {
  let ticks = 0;
  for (const pid of pids) {
    try {
      const fields = fs.readFileSync(`/proc/${pid}/stat`, 'latin1').split(') ')[1].split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch (e) {
      // ended since
    }
  }
  return ticks / TICKS;
}

// The share of one core the tree used over the next `seconds`.
async function coreShare(driverPid, seconds) {
  const pids = descendants(driverPid);
  const before = cpuSeconds(pids);
  const started = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const wall = Number(process.hrtime.bigint() - started) / 1e9;
  return { percent_of_a_core: +((100 * (cpuSeconds(pids) - before)) / wall).toFixed(1), processes: pids.length };
}

(async () => {
  const tree = privateTree();
  const app = await startApp({ tree });
  app.cleanups.push(() => removeTree(tree.root));
  const inFrame = (body) => app.executeAsync(`const w = document.getElementById('lumora-frame').contentWindow; ${body}`);
  try {
    await app.waitFor('return typeof window.__zrt === "object" && document.readyState === "complete";', 30000);
    await sleep(5000);
    const before = await coreShare(app.driver.pid, WINDOW_S);
    console.log('Home idle, Lumora never opened:', JSON.stringify(before));

    await app.execute('document.querySelector(\'.product[data-view="lumora"]\').click();');
    await app.waitFor(`const w = document.getElementById('lumora-frame').contentWindow;
      return Boolean(w && w.__lm && w.__lm.ready && (await w.__lm.ready) && w.__lm.ui);`, 120000);
    // The studio at its start-up size, path tracing from a fresh start.
    await inFrame('w.__lm.photo.mark("scene"); return true;');
    const shown = await coreShare(app.driver.pid, 10);
    const samples = () => inFrame('return w.__lm.tracer.samples;');
    console.log('Lumora studio shown, rendering:', JSON.stringify({ ...shown, samples: +(await samples()).toFixed(2) }));

    await app.execute('showView("home");');
    await sleep(1000);
    const left = await samples();
    const after = await coreShare(app.driver.pid, WINDOW_S);
    console.log('Home idle after leaving Lumora:', JSON.stringify({ ...after, samples_meanwhile: +((await samples()) - left).toFixed(2) }));
    console.log(`(${os.cpus().length} processors; load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')})`);
  } finally {
    await app.quit();
  }
})().catch((err) => {
  console.error(err);
  process.exit(1);
});
