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

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const h = require('./harness');
const { ensureDisplay } = require('../../tests/e2e/webdriver');

(async () => {
  const program = path.resolve(process.argv[2] || '');
  if (!process.argv[2] || !fs.existsSync(program)) throw new Error('usage: start_bench.js <zyrntools binary> [warm runs] [cold runs]');
  const warmRuns = Number(process.argv[3] || 10);
  const coldRuns = Number(process.argv[4] || 3);
  const cleanups = [];
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zrt-bench-start-'));
  try {
    const { bare, probe } = h.compileHelpers(work);
    const page = h.preparePage(work);
    const display = await ensureDisplay(cleanups);
    const contenders = [
      { name: 'zyrntools', command: program, args: [] },
      { name: 'bare WebKitGTK window', command: bare, args: [page.url, ...page.scripts] },
    ];
    console.log(`machine: ${os.cpus().length} processors, load ${h.loadAverage()}; ${program}`);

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
  } finally {
    for (const cleanup of cleanups) cleanup();
    fs.rmSync(work, { recursive: true, force: true });
  }
})().catch((e) => { console.error(e); process.exit(1); });
