// Start to first frame and resident memory of zyrntools against a bare WebKitGTK window showing
// the same page with the same fonts and a bridge stub (bare.c), under a private Xvfb when there is
// no display. The same preloaded probe (first_frame_probe.c) times both programs: from just before
// the program is spawned to the page's first load finished, and to its first frame (two animation
// frames after that load). Memory is the whole process tree's, 3 s after the spawn: PSS, and USS
// (private pages), which does not move with what other programs on the machine share.
//
// Cold starts come first and are reported apart: each in a fresh private tree (no engine caches)
// after the kernel's page cache is emptied (when running as root). Warm starts follow, after one
// warm-up start each, interleaved (program, bare, bare, program, ...) so drift lands on both.
// Run by hand through bench/shell/run.sh, or against a build without sanitizers:
//   node bench/shell/start_bench.js build-bench-start/zyrntools [warm runs] [cold runs]
'use strict';

const h = require('./harness');

h.runBench('start_bench.js <zyrntools binary> [warm runs] [cold runs]', async ({ program, bare, probe, page, display, cleanups, contenders }) => {
  const warmRuns = Number(process.argv[3] || 10);
  const coldRuns = Number(process.argv[4] || 3);

  const cold = contenders.map(() => []);
  let dropped = false;
  for (let r = 0; r < coldRuns; r++) {
    for (let j = 0; j < contenders.length; j++) {
      const k = (j + r) % contenders.length;
      const tree = h.privateEnv(display, probe);
      try {
        dropped = h.dropPageCache();
        cold[k].push(await h.probedStart(contenders[k].command, contenders[k].args, tree.env));
      } finally {
        tree.remove();
      }
    }
  }

  const trees = contenders.map(() => h.privateEnv(display, probe));
  cleanups.push(() => trees.forEach((t) => t.remove()));
  for (let k = 0; k < contenders.length; k++) await h.probedStart(contenders[k].command, contenders[k].args, trees[k].env);
  const warm = contenders.map(() => []);
  for (let r = 0; r < warmRuns; r++) {
    for (let j = 0; j < contenders.length; j++) {
      const k = (j + r) % contenders.length;
      warm[k].push(await h.probedStart(contenders[k].command, contenders[k].args, trees[k].env));
    }
  }

  console.log(`\n== cold first start (${coldRuns} each, fresh private tree, page cache ${dropped ? 'emptied' : 'NOT emptied (not root)'})`);
  contenders.forEach((c, k) => {
    h.printStats(`${c.name}: load finished`, cold[k].map((s) => s.load), 'ms', 0);
    h.printStats(`${c.name}: first frame`, cold[k].map((s) => s.frame), 'ms', 0);
  });
  console.log(`\n== warm start (${warmRuns} each, interleaved, after one warm-up start; load ${h.loadAverage()})`);
  contenders.forEach((c, k) => {
    h.printStats(`${c.name}: load finished`, warm[k].map((s) => s.load), 'ms', 0);
    h.printStats(`${c.name}: first frame`, warm[k].map((s) => s.frame), 'ms', 0);
    h.printStats(`${c.name}: PSS at 3 s`, warm[k].map((s) => s.pss), 'MiB', 1);
    h.printStats(`${c.name}: of it the UI process`, warm[k].map((s) => s.pssProgram), 'MiB', 1);
    h.printStats(`${c.name}: USS at 3 s`, warm[k].map((s) => s.uss), 'MiB', 1);
  });
  console.log('\n== zyrntools / bare window (median ÷ median, min ÷ min in brackets)');
  h.printRatio('cold first frame (ms)', cold[0].map((s) => s.frame), cold[1].map((s) => s.frame), 0);
  h.printRatio('warm load finished (ms)', warm[0].map((s) => s.load), warm[1].map((s) => s.load), 0);
  h.printRatio('warm first frame (ms)', warm[0].map((s) => s.frame), warm[1].map((s) => s.frame), 0);
  h.printRatio('PSS at 3 s (MiB)', warm[0].map((s) => s.pss), warm[1].map((s) => s.pss), 1);
  h.printRatio('USS at 3 s (MiB)', warm[0].map((s) => s.uss), warm[1].map((s) => s.uss), 1);
  h.printRatio('PSS at 3 s, UI process alone (MiB)', warm[0].map((s) => s.pssProgram), warm[1].map((s) => s.pssProgram), 1);
});
