// Invoke round trip and 200 concurrent invokes through the real bridge, plus the resident memory
// (PSS of every process of the program's tree) with the start page shown. Run by hand against a
// test build without sanitizers (the test build is the one WebDriver can drive):
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZRT_TEST_HOOKS=ON && ninja -C build-bench zyrntools
//   ZRT_TEST_BINARY_DIR=$PWD/build-bench node bench/shell/invoke_bench.js
'use strict';

const { execFileSync } = require('node:child_process');
const { startApp } = require('../../tests/e2e/webdriver');
const { pssKiB } = require('./pss');

(async () => {
  const app = await startApp();
  try {
    // The page's clock is coarse (1 ms): time whole batches.
    const result = await app.executeAsync(`
      for (let i = 0; i < 200; i++) await __zrt.invoke('test.echo', {value: i});
      const n = 2000;
      let t = performance.now();
      for (let i = 0; i < n; i++) { try { await __zrt.invoke('no_such_command'); } catch (e) {} }
      const main = (performance.now() - t) / n;
      t = performance.now();
      for (let i = 0; i < n; i++) await __zrt.invoke('test.echo', {value: i});
      const pool = (performance.now() - t) / n;
      t = performance.now();
      await Promise.all(Array.from({length: 200}, (_, i) => __zrt.invoke('test.echo', {value: i})));
      return {main_thread_ms: main, pool_thread_ms: pool, concurrent_200_ms: performance.now() - t};`);
    const pid = execFileSync('pgrep', ['-n', '-x', 'zyrntools']).toString().trim();
    result.pss_mib = (pssKiB(pid) / 1024).toFixed(1);
    console.log(JSON.stringify(result));
  } finally {
    await app.quit();
  }
})().catch((e) => { console.error(e); process.exit(1); });
