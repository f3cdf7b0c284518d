// The first visit of each screen: from showView(<screen>) to the screen's second frame (the third
// animation frame runs once the second has been produced), in zyrntools and in the bare WebKitGTK window showing the same page (bare.c,
// whose stub answers every call at once with null). Each start visits every screen once, in an order
// that turns from start to start, after the start-up calls have settled; the preloaded probe
// (first_frame_probe.c) runs the visits in the page, without WebDriver. Starts are interleaved
// (program, bare; bare, program; ...), each in its own private tree kept from start to start.
// Run by hand against a build without sanitizers:
//   node bench/shell/first_visit_bench.js <zyrntools binary> [starts (default 8)]
'use strict';

const h = require('./harness');

const SCREENS = ['live', 'account', 'zyrncamera', 'zyrnshift', 'zyrnblob', 'rastrel', 'decupador', 'stabilizer',
  'zyrncut', 'datamosh', 'scripts'];
const FRAME_MS = 1000 / 60;

// In the page: the start-up calls settle, then each screen is shown once and timed to its second frame.
const visits = (order) => `
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(r))));
  await sleep(2500);
  const out = {};
  for (const name of ${JSON.stringify(order)}) {
    const t0 = performance.now();
    showView(name);
    await frames();
    out[name] = performance.now() - t0;
    await sleep(600);
  }
  return out;`;

h.runBench('first_visit_bench.js <zyrntools binary> [starts]', async ({ program, bare, probe, page, display, cleanups, contenders }) => {
  const starts = Number(process.argv[3] || 8);
  const trees = contenders.map(() => h.privateEnv(display, probe));
  cleanups.push(() => trees.forEach((t) => t.remove()));
  // One warm-up start each fills the engine's caches of the private trees.
  for (let k = 0; k < contenders.length; k++) {
    await h.probedStart(contenders[k].command, contenders[k].args, { ...trees[k].env, ZRT_PROBE_SCRIPT: visits(SCREENS) },
      { memoryAfterMs: 0, timeoutMs: 120000 });
  }
  const times = contenders.map(() => Object.fromEntries(SCREENS.map((s) => [s, []])));
  for (let r = 0; r < starts; r++) {
    const order = SCREENS.map((_, i) => SCREENS[(i + r * 3) % SCREENS.length]);
    for (let j = 0; j < contenders.length; j++) {
      const k = (j + r) % contenders.length;
      const run = await h.probedStart(contenders[k].command, contenders[k].args,
        { ...trees[k].env, ZRT_PROBE_SCRIPT: visits(order) }, { memoryAfterMs: 0, timeoutMs: 120000 });
      if (!run.result || run.result.error) throw new Error(`${contenders[k].name}: ${JSON.stringify(run.result)}`);
      for (const s of SCREENS) times[k][s].push(run.result[s]);
    }
  }

  console.log(`\n== first visit, showView to the second frame (${starts} starts each; load ${h.loadAverage()})`);
  for (const s of SCREENS) {
    contenders.forEach((c, k) => h.printStats(`${s}: ${c.name}`, times[k][s], 'ms', 0));
  }
  console.log('\n== zyrntools / bare window (median ÷ median, min ÷ min in brackets), and the difference in frames');
  for (const s of SCREENS) {
    const ours = h.stats(times[0][s]).median;
    const theirs = h.stats(times[1][s]).median;
    h.printRatio(`${s} (ms); ${((ours - theirs) / FRAME_MS).toFixed(1)} frames apart`, times[0][s], times[1][s], 0);
  }
});
