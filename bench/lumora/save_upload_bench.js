// Large saves and uploads of the Lumora frame through the real bridge, against the same bytes written
// and sent natively. For each size (10, 100 and 300 MiB by default), rounds interleaved, the order of
// the four turning each round:
//   lm_save_video of a blob that the page holds  |  cp of the same bytes, then sync of the copy
//   lm_storage upload of that blob               |  curl of the same bytes to the same fake backend
// Every saved file is compared with the payload before its figures count.
// Figures per run:
//   - time from the call to its answer (the page's Base64 of the blob included);
//   - peak PSS of the whole process tree (the program with the engine's web and network processes;
//     cp, sync or curl for the native runs; the fake backend never), sampled every 20 ms, less the
//     PSS just before the call, per byte saved; the peak of each of the program's processes apart;
//   - the longest gap between two frames of the window during the call: the GTK frame clock of the
//     program's window (frame_gap_probe.c, preloaded), and the page's animation frames.
// For reference, the engine's own share: the same Base64 posted to the window inside an object, which
// the bridge lets go at once (the engine still carries it across and builds it in the window's process).
// Run by hand (bench/lumora/run.sh builds a release test build without sanitizers and runs it):
//   ZRT_TEST_BINARY_DIR=$PWD/build-bench node bench/lumora/save_upload_bench.js [rounds (3)] [MiB,MiB,...] [kind,kind,...]
'use strict';

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startApp, privateTree, removeTree, sleep } = require('../../tests/e2e/webdriver');
const { startFakeBackend, ANON_KEY } = require('../../tests/e2e/fake_backend');
const { processTree, stats } = require('../shell/harness');

const USER_ID = '0a1b2c3d-0000-4000-8000-0000000000ab';
const EMAIL = 'bench@example.com';
const PASSWORD = 'segredo9';
const ROUNDS = Number(process.argv[2]) || 3;
const SIZES = (process.argv[3] || '10,100,300').split(',').map(Number);
const KINDS = (process.argv[4] || 'lm_save_video,cp_fsync,lm_storage_upload,curl_upload,engine_handover').split(',');
const MiB = 1024 * 1024;

function pssKiB(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return Number((/^Pss:\s+(\d+)/m.exec(text) || [0, 0])[1]);
  } catch (e) {
    return 0;  // gone
  }
}

function nameOf(pid) {
  try { return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim(); } catch (e) { return '?'; }
}

// Runs `work` while sampling the PSS of every process below `root()`; the peak over the tree less
// the tree's PSS before the call, and the peak of each process name.
async function measured(root, work) {
  const sampleTree = () => {
    const rootPid = root();
    const byName = {};
    let sum = 0;
    if (rootPid) {
      for (const pid of processTree(rootPid)) {
        const kib = pssKiB(pid);
        sum += kib;
        const name = nameOf(pid);
        byName[name] = (byName[name] || 0) + kib;
      }
    }
    return { sum, byName };
  };
  const before = sampleTree();
  let peak = before.sum;
  const peaks = { ...before.byName };
  const sample = () => {
    const now = sampleTree();
    peak = Math.max(peak, now.sum);
    for (const [name, kib] of Object.entries(now.byName)) peaks[name] = Math.max(peaks[name] || 0, kib);
  };
  const timer = setInterval(sample, 20);
  const t = process.hrtime.bigint();
  let value;
  try {
    value = await work();
  } finally {
    clearInterval(timer);
  }
  const seconds = Number(process.hrtime.bigint() - t) / 1e9;
  sample();
  const grown = {};
  for (const [name, kib] of Object.entries(peaks)) grown[name] = +((kib - (before.byName[name] || 0)) / 1024).toFixed(1);
  return { value, seconds, extraMiB: (peak - before.sum) / 1024, beforeMiB: before.sum / 1024, grown };
}

let nativePid = 0;
function runNative(cmd, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(cmd, args, { stdio: ['ignore', 'ignore', 'inherit'] });
    nativePid = child.pid;
    child.on('exit', (code) => {
      nativePid = 0;
      if (code === 0) resolve(); else reject(new Error(`${cmd} ended with ${code}`));
    });
  });
}

// The program that this run's driver started (other runs may have theirs on the machine).
function programOf(root) {
  for (const pid of processTree(root)) if (nameOf(pid) === 'zyrntools') return Number(pid);
  throw new Error('the program is not running');
}

function sameBytes(file, payload) {
  const fd = fs.openSync(file, 'r');
  try {
    const size = fs.fstatSync(fd).size;
    if (size !== payload.length) return false;
    const chunk = Buffer.alloc(8 * MiB);
    for (let at = 0; at < size; at += chunk.length) {
      const n = fs.readSync(fd, chunk, 0, chunk.length, at);
      if (!chunk.subarray(0, n).equals(payload.subarray(at, at + n))) return false;
    }
    return true;
  } finally {
    fs.closeSync(fd);
  }
}

// The page's side of a frame-gap measurement: an animation-frame loop in the top page.
const PAGE_GAP_START = `window.__gap = { max: 0, last: performance.now(), on: true };
  const tick = (t) => { const g = window.__gap; if (!g.on) return; g.max = Math.max(g.max, t - g.last); g.last = t; requestAnimationFrame(tick); };
  requestAnimationFrame(tick); return true;`;
const PAGE_GAP_STOP = 'const g = window.__gap; g.on = false; return Math.max(g.max, performance.now() - g.last);';

(async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zrt-big-save-'));
  const probe = path.join(work, 'frame_gap_probe.so');
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'gtk+-3.0']).toString().trim().split(/\s+/);
  execFileSync('cc', ['-O2', '-shared', '-fPIC', path.join(__dirname, 'frame_gap_probe.c'), '-o', probe, ...flags]);
  const gapFile = path.join(work, 'gap.txt');

  const tree = privateTree();
  const backend = await startFakeBackend(tree, { users: [{ email: EMAIL, password: PASSWORD, id: USER_ID }], lm: { week: [] } });
  const app = await startApp({ tree, env: { LD_PRELOAD: probe, ZRT_FRAME_GAP_FILE: gapFile } });
  const out = path.join(tree.root, 'out');
  fs.mkdirSync(out);
  const results = [];
  let program = 0;

  // The window's longest frame gap over `work`: the program's frame clock and the page's frames.
  async function withGaps(work) {
    fs.rmSync(gapFile, { force: true });
    fs.writeFileSync(`${gapFile}.start`, '');
    await app.execute(PAGE_GAP_START);
    for (let i = 0; i < 200 && fs.existsSync(`${gapFile}.start`); i++) await sleep(10);
    await sleep(50);
    const result = await work();
    const pageGap = await app.execute(PAGE_GAP_STOP);
    fs.writeFileSync(`${gapFile}.stop`, '');
    for (let i = 0; i < 200 && !fs.existsSync(gapFile); i++) await sleep(25);
    const [gapUs, ticks] = fs.readFileSync(gapFile, 'utf8').trim().split(' ').map(Number);
    return { ...result, windowGapMs: gapUs / 1000, ticks, pageGapMs: pageGap };
  }

  // The fake keeps every upload and every request it received: both go before the next run.
  async function forget(object) {
    await app.executeAsync('return await __zrt.invoke("lm_storage", { op: "remove", path: arguments[0] });', object);
    await fetch(`${backend.url}/__control/clear`, { method: 'POST' });
  }

  try {
    await app.waitFor('return typeof window.__zrt === "object" && document.readyState === "complete";');
    await app.executeAsync(`return await __zrt.invoke('account_login', { email: '${EMAIL}', password: '${PASSWORD}' });`);
    // curl's own login, as the program's is kept in its secret store.
    const token = (await (await fetch(`${backend.url}/auth/v1/token?grant_type=password`, {
      method: 'POST', headers: { apikey: ANON_KEY, 'Content-Type': 'application/json' },
      body: JSON.stringify({ email: EMAIL, password: PASSWORD }),
    })).json()).access_token;
    await app.execute('document.querySelector(\'.product[data-view="lumora"]\').click();');
    await app.waitFor('const w = document.getElementById("lumora-frame").contentWindow; return w && w.__lm && w.__lm.ready && await w.__lm.ready;', 60000);
    program = programOf(app.driver.pid);
    const session = await app.executeAsync('return await __zrt.invoke("lm_session", {});');
    if (!session.user_id) throw new Error('not logged in');

    for (const mib of SIZES) {
      const bytes = mib * MiB;
      const file = path.join(tree.root, `payload-${mib}.bin`);
      const payload = Buffer.alloc(bytes);
      for (let i = 0; i < bytes; i += 4096) payload.writeUInt32LE((i * 2654435761) >>> 0, i);
      fs.writeFileSync(file, payload);
      // The page holds the same bytes as a blob, as after a recording; each run sends it as it is.
      await app.executeAsync(`const w = document.getElementById('lumora-frame').contentWindow;
        const a = new Uint8Array(${bytes}); const v = new DataView(a.buffer);
        for (let i = 0; i < a.length; i += 4096) v.setUint32(i, Math.imul(i, 2654435761) >>> 0, true);
        w.__benchBlob = new w.Blob([a]); return true;`);
      await sleep(1000);

      for (let round = 0; round < ROUNDS; round++) {
        const row = { mib, round };
        const kinds = {
          lm_save_video: async () => {
            const target = path.join(out, `video-${mib}-${round}.mp4`);
            app.setDialogAnswers([target]);
            const run = await withGaps(() => measured(() => program, () => app.executeAsync(`const w = document.getElementById('lumora-frame').contentWindow;
              return await w.__lm.saveVideoViaHost(w.__benchBlob, 'take.mp4');`)));
            if (run.value !== target) throw new Error(`lm_save_video answered ${JSON.stringify(run.value)}`);
            if (!sameBytes(target, payload)) throw new Error('saved bytes differ');
            fs.rmSync(target);
            return run;
          },
          // The engine's own share: the same Base64 handed to the window in an object, which the
          // bridge lets go at once without reading it (the engine then answers undefined).
          engine_handover: async () => {
            await app.executeAsync(`const w = document.getElementById('lumora-frame').contentWindow;
              const url = await new Promise((r) => { const f = new FileReader(); f.onload = () => r(String(f.result)); f.readAsDataURL(w.__benchBlob); });
              window.__b64 = url.slice(url.indexOf(',') + 1); return true;`);
            await sleep(1500);
            const run = await withGaps(() => measured(() => program, () => app.executeAsync(
              'return await window.webkit.messageHandlers.zrt.postMessage({ data: window.__b64 }).then(() => "answered", () => "refused");')));
            await app.execute('window.__b64 = null; return true;');
            return run;
          },
          cp_fsync: async () => {
            const target = path.join(out, `native-${mib}-${round}.mp4`);
            const run = await measured(() => nativePid, () => runNative('sh', ['-c', 'cp -- "$1" "$2" && sync -- "$2"', 'sh', file, target]));
            if (!sameBytes(target, payload)) throw new Error('copied bytes differ');
            fs.rmSync(target);
            return run;
          },
          lm_storage_upload: async () => {
            const object = `${USER_ID}/videos/bench-${mib}-${round}.mp4`;
            const run = await withGaps(() => measured(() => program, () => app.executeAsync(`const w = document.getElementById('lumora-frame').contentWindow;
              return await w.__lm.backend.transport.storage('upload', ${JSON.stringify(object)}, w.__benchBlob, 'video/mp4');`)));
            const stored = await (await fetch(`${backend.url}/storage/v1/object/sign/lumora/${object}`)).arrayBuffer();
            if (!Buffer.from(stored).equals(payload)) throw new Error('uploaded bytes differ');
            await forget(object);
            return run;
          },
          curl_upload: async () => {
            const object = `${USER_ID}/videos/native-${mib}-${round}.mp4`;
            const run = await measured(() => nativePid, () => runNative('curl', [
              '-sf', '-o', '/dev/null', '-X', 'POST', '--data-binary', `@${file}`,
              '-H', `apikey: ${ANON_KEY}`, '-H', `Authorization: Bearer ${token}`,
              '-H', 'Content-Type: video/mp4', '-H', 'x-upsert: true',
              `${backend.url}/storage/v1/object/lumora/${object}`]));
            const stored = await (await fetch(`${backend.url}/storage/v1/object/sign/lumora/${object}`)).arrayBuffer();
            if (!Buffer.from(stored).equals(payload)) throw new Error('uploaded bytes differ');
            await forget(object);
            return run;
          },
        };
        const order = Object.keys(kinds).filter((k) => KINDS.includes(k));
        for (let k = 0; k < round % order.length; k++) order.push(order.shift());
        for (const kind of order) {
          const run = await kinds[kind]();
          row[kind] = { seconds: +run.seconds.toFixed(3), perByte: +(run.extraMiB / mib).toFixed(2), extraMiB: +run.extraMiB.toFixed(1),
            windowGapMs: run.windowGapMs, pageGapMs: run.pageGapMs && +run.pageGapMs.toFixed(1), grown: run.grown };
          await sleep(1500);  // the engine's collector and the allocator settle between runs
        }
        results.push(row);
        console.log(JSON.stringify(row));
      }
      fs.rmSync(file);
      await app.executeAsync("document.getElementById('lumora-frame').contentWindow.__benchBlob = null; return true;");
    }
  } catch (e) {
    console.error(e);
    throw e;
  } finally {
    await app.quit();
    backend.stop();
    try {
      removeTree(tree.root);
    } catch (e) { /* the engine may still write its caches as it ends */ }
    fs.rmSync(work, { recursive: true, force: true });
  }

  console.log(`\nmedians (min–max) of ${ROUNDS} interleaved rounds; load average now ${fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
  const show = (values, digits) => {
    const s = stats(values);
    return `${s.median.toFixed(digits)} (${s.min.toFixed(digits)}–${s.max.toFixed(digits)})`;
  };
  for (const mib of SIZES) {
    const rows = results.filter((r) => r.mib === mib);
    console.log(`${mib} MiB`);
    for (const kind of KINDS) {
      const runs = rows.map((r) => r[kind]);
      const parts = [`time ${show(runs.map((r) => r.seconds), 2)} s`, `peak ${show(runs.map((r) => r.perByte), 2)} B/B`];
      if (runs[0].windowGapMs !== undefined) {
        parts.push(`window gap ${show(runs.map((r) => r.windowGapMs), 0)} ms`, `page gap ${show(runs.map((r) => r.pageGapMs), 0)} ms`);
      }
      console.log(`  ${kind.padEnd(18)} ${parts.join(' | ')}`);
    }
    const ratio = (a, b) => (stats(rows.map((r) => r[a].seconds)).median / stats(rows.map((r) => r[b].seconds)).median).toFixed(1);
    if (KINDS.includes('lm_save_video') && KINDS.includes('cp_fsync')) console.log(`  time ÷ cp and sync: ${ratio('lm_save_video', 'cp_fsync')}×`);
    if (KINDS.includes('lm_storage_upload') && KINDS.includes('curl_upload')) console.log(`  time ÷ curl: ${ratio('lm_storage_upload', 'curl_upload')}×`);
  }
})().catch((e) => { console.error(e); process.exit(1); });
