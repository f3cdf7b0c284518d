// lm_save_video and an lm_storage upload of 10-MB and 100-MB payloads through the real bridge,
// from the Lumora frame, against writing and uploading the same bytes natively (node's fs.writeFile
// and curl). Time, and peak resident memory (PSS, summed over every process of the tree, sampled
// every 20 ms: the program's tree for the bridge, the writing process or curl for the native runs;
// the fake backend is left out of both). Run by hand against a test build without sanitizers:
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZRT_TEST_HOOKS=ON
//   ninja -C build-bench zyrntools fake_backend
//   ZRT_TEST_BINARY_DIR=$PWD/build-bench node bench/lumora/save_upload_bench.js
// Figures of 18 Dec 2026 (release test build, Xvfb, shared 15-core machine; medians of 3 interleaved
// rounds; peak PSS with the program's idle share included):
//   10 MiB:  lm_save_video 0.77 s, 599 MiB | fs.writeFile 0.14 s, 19 MiB | lm_storage upload 0.74 s, 670 MiB | curl 0.14 s, 13 MiB
//   100 MiB: lm_save_video 7.05 s, 1811 MiB | fs.writeFile 0.40 s, 110 MiB | lm_storage upload 6.44 s, 2072 MiB | curl 0.88 s, 103 MiB
// The bridge carries the bytes as Base64 text inside a JSON message, so the page, the message and
// the decoded copy are all held at once: about 10 bytes of peak memory per byte sent.
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, privateTree, removeTree } = require('../../tests/e2e/webdriver');
const { startFakeBackend, ANON_KEY } = require('../../tests/e2e/fake_backend');
const { pssKiB } = require('../shell/pss');

const USER_ID = '0a1b2c3d-0000-4000-8000-0000000000ab';
const EMAIL = 'bench@example.com';
const PASSWORD = 'segredo9';
const SIZES = [10, 100];
const ROUNDS = 3;

// Runs `work` while sampling the PSS of the process trees rooted at `pids`; the peak in MiB.
async function measured(pids, work) {
  let peak = 0;
  const sample = () => { peak = Math.max(peak, pids().reduce((sum, pid) => sum + pssKiB(pid), 0)); };
  sample();
  const before = peak;
  const timer = setInterval(sample, 20);
  const t = process.hrtime.bigint();
  try {
    await work();
  } finally {
    clearInterval(timer);
  }
  const seconds = Number(process.hrtime.bigint() - t) / 1e9;
  sample();
  return { seconds: +seconds.toFixed(3), peak_mib: +(peak / 1024).toFixed(1), before_mib: +(before / 1024).toFixed(1) };
}

function runNative(cmd, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(cmd, args, { stdio: ['ignore', 'ignore', 'inherit'] });
    nativePid = child.pid;
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`${cmd} ended with ${code}`))));
  });
}
let nativePid = 0;

// The program that this run's driver started (other runs may have theirs on the machine).
function programOf(root) {
  const stack = [String(root)];
  while (stack.length) {
    const pid = stack.pop();
    try {
      if (fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'zyrntools') return Number(pid);
      stack.push(...fs.readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean));
    } catch (e) { /* gone */ }
  }
  throw new Error('the program is not running');
}

(async () => {
  const tree = privateTree();
  const backend = await startFakeBackend(tree, { users: [{ email: EMAIL, password: PASSWORD, id: USER_ID }], lm: { week: [] } });
  const app = await startApp({ tree });
  const out = path.join(tree.root, 'out');
  fs.mkdirSync(out);
  const results = [];
  try {
    await app.waitFor('return typeof window.__zrt === "object" && document.readyState === "complete";');
    const login = await app.executeAsync(`return await __zrt.invoke('account_login', { email: '${EMAIL}', password: '${PASSWORD}' });`);
    // curl's own login, as the program's is kept in its secret store.
    const token = (await (await fetch(`${backend.url}/auth/v1/token?grant_type=password`, {
      method: 'POST', headers: { apikey: ANON_KEY, 'Content-Type': 'application/json' },
      body: JSON.stringify({ email: EMAIL, password: PASSWORD }),
    })).json()).access_token;
    await app.execute('document.querySelector(\'.product[data-view="lumora"]\').click();');
    await app.waitFor('const w = document.getElementById("lumora-frame").contentWindow; return w && w.__lm && w.__lm.ready && await w.__lm.ready;', 60000);
    const program = programOf(app.driver.pid);
    const session = await app.executeAsync('return await __zrt.invoke("lm_session", {});');
    if (!session.user_id) throw new Error(`not logged in: ${JSON.stringify(login)}`);

    for (const mib of SIZES) {
      const bytes = mib * 1024 * 1024;
      const file = path.join(tree.root, `payload-${mib}.bin`);
      const payload = Buffer.alloc(bytes);
      for (let i = 0; i < bytes; i += 4096) payload.writeUInt32LE((i * 2654435761) >>> 0, i);
      fs.writeFileSync(file, payload);
      // The page builds the same bytes once per size; each run then sends the blob as it is.
      await app.executeAsync(`const w = document.getElementById('lumora-frame').contentWindow;
        const a = new Uint8Array(${bytes}); const v = new DataView(a.buffer);
        for (let i = 0; i < a.length; i += 4096) v.setUint32(i, Math.imul(i, 2654435761) >>> 0, true);
        w.__benchBlob = new w.Blob([a]); return true;`);
      for (let round = 0; round < ROUNDS; round++) {
        // Interleaved: each kind once per round.
        const target = path.join(out, `video-${mib}-${round}.mp4`);
        app.setDialogAnswers([target]);
        const save = await measured(() => [program], () => app.executeAsync(`const w = document.getElementById('lumora-frame').contentWindow;
          return await w.__lm.save_video_via_host(w.__benchBlob, 'take.mp4');`));
        if (!fs.readFileSync(target).equals(payload)) throw new Error('saved bytes differ');
        fs.rmSync(target);

        const nativeTarget = path.join(out, `native-${mib}-${round}.mp4`);
        const write = await measured(() => [nativePid].filter(Boolean), () => runNative(process.execPath,
          ['-e', `require('fs').writeFileSync(${JSON.stringify(nativeTarget)}, require('fs').readFileSync(${JSON.stringify(file)}))`]));
        fs.rmSync(nativeTarget);

        const object = `${USER_ID}/videos/bench-${mib}-${round}.mp4`;
        const upload = await measured(() => [program], () => app.executeAsync(`const w = document.getElementById('lumora-frame').contentWindow;
          return await w.__lm.backend.transport.storage('upload', ${JSON.stringify(object)}, w.__benchBlob, 'video/mp4');`));

        const curl = await measured(() => [nativePid].filter(Boolean), () => runNative('curl', [
          '-sf', '-o', '/dev/null', '-X', 'POST', '--data-binary', `@${file}`,
          '-H', `apikey: ${ANON_KEY}`, '-H', `Authorization: Bearer ${token}`,
          '-H', 'Content-Type: video/mp4', '-H', 'x-upsert: true',
          `${backend.url}/storage/v1/object/lumora/${USER_ID}/videos/native-${mib}-${round}.mp4`]));
        // The fake keeps uploads in memory: drop them before the next round.
        for (const name of [object, `${USER_ID}/videos/native-${mib}-${round}.mp4`])
          await app.executeAsync('return await __zrt.invoke("lm_storage", { op: "remove", path: arguments[0] });', name);
        results.push({ mib, round, lm_save_video: save, native_write: write, lm_storage_upload: upload, curl_upload: curl });
        console.log(JSON.stringify(results.at(-1)));
      }
      fs.rmSync(file);
    }
  } finally {
    await app.quit();
    backend.stop();
    removeTree(tree.root);
  }
  const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  for (const mib of SIZES) {
    const rows = results.filter((r) => r.mib === mib);
    const summary = {};
    for (const kind of ['lm_save_video', 'native_write', 'lm_storage_upload', 'curl_upload'])
      summary[kind] = { seconds: median(rows.map((r) => r[kind].seconds)), peak_mib: median(rows.map((r) => r[kind].peak_mib)) };
    console.log(`${mib} MiB median`, JSON.stringify(summary));
  }
})().catch((e) => { console.error(e); process.exit(1); });
