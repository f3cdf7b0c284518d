// Render progress through the real bridge to a listening page: the fake executable prints 200k
// progress lines; the page counts the `zc-progress` events until `zc_render` answers. Run by hand
// (bench/fxkit/run.sh builds what it needs and passes the folders):
//   ZRT_TEST_BINARY_DIR=<build> FAKE_PACKAGE=<folder with zcrender> node bench/fxkit/bridge_bench.js
'use strict';

const { startApp } = require('../../tests/e2e/webdriver');

const LINES = 200000;

(async () => {
  const app = await startApp({ env: { ZRT_ZYRNCAMERA_PAYLOAD: process.env.FAKE_PACKAGE } });
  try {
    const runs = Number(process.env.RUNS || 3);
    const results = [];
    for (let run = 0; run < runs; run++) {
      results.push(await app.executeAsync(`
        let count = 0;
        const stop = await __zrt.listen('zc-progress', () => { count++; });
        const t = performance.now();
        const out = await __zrt.invoke('zc_render', {path: '/clip.mov', params: '{}', sets: [], out: '/tmp/o.mp4', format: 'mp4'});
        const answered = performance.now() - t;
        // Every event was queued before the answer, so all have arrived by now.
        if (typeof stop === 'function') stop();
        return {ms: answered, events: count, out};`));
    }
    for (const r of results) if (r.events !== LINES) throw new Error('events lost: ' + r.events);
    const ms = results.map((r) => r.ms).sort((a, b) => a - b)[Math.floor(results.length / 2)];
    console.log(JSON.stringify({ runs, lines: LINES, median_ms: Math.round(ms), events_per_s: Math.round(LINES / (ms / 1000)) }));
  } finally {
    await app.quit();
  }
})().catch((e) => { console.error(e); process.exit(1); });
