// Call latency through the real bridge of zyrntools beside the engine's own script-message round
// trip, and the PSS of the program's own process tree. Three contenders, started afresh each
// round and interleaved (the order turns every round):
//   - zyrntools with the preloaded probe running the page script (no WebDriver in the process);
//   - zyrntools started by WebKitWebDriver, the same script sent through the driver;
//   - the bare WebKitGTK window (bare.c): the engine's raw round trip (a handler that answers each
//     message with itself) and the program's bridge script over a stub that answers at once.
// The program must be a test build (it answers `test.echo` from a pool thread) without
// sanitizers; bench/shell/run.sh builds one in build-bench-invoke:
//   node bench/shell/invoke_bench.js build-bench-invoke/zyrntools [rounds]
'use strict';

const fs = require('node:fs');
const h = require('./harness');
const { startApp } = require('../../tests/e2e/webdriver');

const calls = 2000;

// Milliseconds per call, timed over whole batches (the page's clock is coarse).
const ourScript = `
  for (let i = 0; i < 200; i++) await __zrt.invoke('test.echo', {value: i});
  const n = ${calls};
  let t = performance.now();
  for (let i = 0; i < n; i++) { try { await __zrt.invoke('no_such_command'); } catch (e) {} }
  const main = (performance.now() - t) / n;
  t = performance.now();
  for (let i = 0; i < n; i++) await __zrt.invoke('test.echo', {value: i});
  const pool = (performance.now() - t) / n;
  t = performance.now();
  const all = await Promise.all(Array.from({length: 200}, (_, i) => __zrt.invoke('test.echo', {value: i})));
  const concurrent = performance.now() - t;
  if (!all.every((v, i) => v === i)) throw new Error('test.echo answered wrong values');
  t = performance.now();
  await Promise.all(Array.from({length: 200}, () => __zrt.invoke('no_such_command').catch(() => null)));
  const concurrentMain = performance.now() - t;
  return {main_thread_ms: main, pool_thread_ms: pool, concurrent_200_main_ms: concurrentMain, concurrent_200_pool_ms: concurrent};`;

const bareScript = `
  const raw = window.webkit.messageHandlers.raw;
  for (let i = 0; i < 200; i++) await raw.postMessage('warm' + i);
  const n = ${calls};
  let t = performance.now();
  for (let i = 0; i < n; i++) { if (await raw.postMessage('m' + i) !== 'm' + i) throw new Error('raw answered wrong'); }
  const rawMs = (performance.now() - t) / n;
  t = performance.now();
  for (let i = 0; i < n; i++) await __zrt.invoke('no_such_command');
  const stub = (performance.now() - t) / n;
  t = performance.now();
  await Promise.all(Array.from({length: 200}, (_, i) => raw.postMessage('c' + i)));
  const rawConcurrent = performance.now() - t;
  t = performance.now();
  await Promise.all(Array.from({length: 200}, () => __zrt.invoke('no_such_command')));
  return {raw_round_trip_ms: rawMs, stub_bridge_ms: stub, raw_concurrent_200_ms: rawConcurrent, stub_concurrent_200_ms: performance.now() - t};`;

// The process of `binary` below the WebDriver server: this run's own program, no other.
function ownProgram(driverPid, binary) {
  for (const pid of h.processTree(driverPid)) {
    try { if (fs.readlinkSync(`/proc/${pid}/exe`) === binary) return pid; } catch (e) { /* gone */ }
  }
  throw new Error('the program started by the driver was not found');
}

h.runBench('invoke_bench.js <zyrntools test build> [rounds]', async ({ program, bare, probe, page, display, cleanups }) => {
  const rounds = Number(process.argv[3] || 5);
  process.env.DISPLAY = display;  // for the driver's program too

  const probed = (command, args, script) => async () => {
    const tree = h.privateEnv(display, probe, { ZRT_PROBE_SCRIPT: script });
    try {
      const run = await h.probedStart(command, args, tree.env, { memoryAfterMs: 0 });
      if (run.result.error) throw new Error(`${command}: ${run.result.error}`);
      return { ...run.result, pss_mib: run.pss, uss_mib: run.uss };
    } finally {
      tree.remove();
    }
  };
  const contenders = [
    { name: 'zyrntools, probe (no WebDriver)', run: probed(program, [], ourScript) },
    {
      name: 'zyrntools under WebDriver',
      run: async () => {
        const app = await startApp({ binary: program, env: { NO_AT_BRIDGE: '1' } });
        try {
          const result = await app.executeAsync(ourScript);
          const pid = ownProgram(app.driver.pid, program);
          result.pss_mib = h.pssMiB(pid);
          result.uss_mib = h.ussMiB(pid);
          return result;
        } finally {
          await app.quit();
        }
      },
    },
    { name: 'bare window', run: probed(bare, [page.url, ...page.scripts], bareScript) },
  ];
  const results = contenders.map(() => []);
  for (let r = 0; r < rounds; r++) {
    for (let j = 0; j < contenders.length; j++) {
      const k = (j + r) % contenders.length;
      results[k].push(await contenders[k].run());
    }
  }

  console.log(`\n== per call over ${calls} sequential calls, 200 concurrent calls (${rounds} fresh starts each; load ${h.loadAverage()})`);
  contenders.forEach((c, k) => {
    for (const key of Object.keys(results[k][0]).sort()) h.printStats(`${c.name}: ${key}`, results[k].map((x) => x[key]), '', 3);
  });
  const pick = (k, key) => results[k].map((x) => x[key]);
  console.log('\n== ours / engine (median ÷ median, min ÷ min in brackets)');
  h.printRatio('main-thread invoke (probe) / raw round trip (ms)', pick(0, 'main_thread_ms'), pick(2, 'raw_round_trip_ms'));
  h.printRatio('main-thread invoke (probe) / stub bridge (ms)', pick(0, 'main_thread_ms'), pick(2, 'stub_bridge_ms'));
  h.printRatio('pool-thread invoke (probe) / raw round trip (ms)', pick(0, 'pool_thread_ms'), pick(2, 'raw_round_trip_ms'));
  h.printRatio('main-thread invoke (WebDriver) / raw round trip (ms)', pick(1, 'main_thread_ms'), pick(2, 'raw_round_trip_ms'));
  h.printRatio('200 concurrent, main thread (probe) / raw 200 (ms)', pick(0, 'concurrent_200_main_ms'), pick(2, 'raw_concurrent_200_ms'));
  h.printRatio('200 concurrent, main thread (probe) / stub 200 (ms)', pick(0, 'concurrent_200_main_ms'), pick(2, 'stub_concurrent_200_ms'));
  h.printRatio('200 concurrent, pool thread (probe) / raw 200 (ms)', pick(0, 'concurrent_200_pool_ms'), pick(2, 'raw_concurrent_200_ms'));
  h.printRatio('PSS after the calls (probe) / bare window (MiB)', pick(0, 'pss_mib'), pick(2, 'pss_mib'), 1);
  h.printRatio('USS after the calls (probe) / bare window (MiB)', pick(0, 'uss_mib'), pick(2, 'uss_mib'), 1);
});
