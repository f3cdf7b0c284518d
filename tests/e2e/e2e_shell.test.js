// The window shell through the real program: bridge, events, policy, local files, dialogs.
'use strict';

const { test, before, after, describe } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, privateTree, removeTree } = require('./webdriver');

const TEST_PAGES = 'zrt://localhost/test/';
// A 2 × 2 red PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP4z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==', 'base64');

function makeVideo(file, encoder, muxer) {
  execFileSync('gst-launch-1.0', ['-q', 'videotestsrc', 'num-buffers=60', '!', 'video/x-raw,width=160,height=120,framerate=30/1',
    '!', ...encoder, '!', ...muxer, '!', 'filesink', `location=${file}`], { stdio: 'ignore' });
}

describe('the shell', () => {
  let app;
  let cache;
  let outside;

  before(async () => {
    app = await startApp();
    cache = path.join(app.dataDir, 'Decupador', 'cache');
    outside = path.join(app.tree.root, 'outside');
    fs.mkdirSync(outside, { recursive: true });
    fs.writeFileSync(path.join(cache, 'thumb.png'), PNG);
    fs.writeFileSync(path.join(cache, 'nome com espaço & acento é.png'), PNG);
    fs.writeFileSync(path.join(outside, 'secret.png'), PNG);
    fs.symlinkSync(path.join(outside, 'secret.png'), path.join(cache, 'link-out.png'));
    fs.symlinkSync(outside, path.join(cache, 'dir-out'));
    makeVideo(path.join(cache, 'clip.mp4'), ['openh264enc'], ['h264parse', '!', 'mp4mux']);
    makeVideo(path.join(cache, 'clip.webm'), ['vp8enc', 'deadline=1'], ['webmmux']);
  });
  after(async () => { if (app) await app.quit(); });

  test('opens the window on the embedded start page at its size', async () => {
    assert.equal(await app.url(), 'zrt://localhost/index.html');
    assert.equal(await app.title(), 'ZyrnTools');
    const rect = await app.windowRect();
    assert.equal(rect.width, 1120);
    assert.equal(rect.height, 720);
    await app.setWindowRect({ width: 300, height: 300 });
    const small = await app.windowRect();
    assert.ok(small.width >= 640 && small.height >= 600, JSON.stringify(small));
    await app.setWindowRect({ width: 1120, height: 720 });
  });

  test('the window carries the program\'s own 32 × 32 icon', () => {
    // Our window is the one whose process descends from this session's driver (other runs may
    // share the display).
    const descends = (pid) => {
      for (let p = pid; p > 1;) {
        if (p === app.driver.pid) return true;
        try { p = Number(fs.readFileSync(`/proc/${p}/stat`, 'latin1').split(') ')[1].split(' ')[1]); } catch (e) { return false; }
      }
      return false;
    };
    const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
    const ids = Array.from(tree.matchAll(/^\s*(0x[0-9a-f]+) "ZyrnTools":/gm), (m) => m[1]);
    const ours = ids.filter((id) => {
      // Another run's window may close between the listing and this question.
      let pid = null;
      try {
        pid = /= (\d+)/.exec(execFileSync('xprop', ['-id', id, '_NET_WM_PID'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }));
      } catch (e) {
        return false;
      }
      return pid && descends(Number(pid[1]));
    });
    assert.equal(ours.length, 1, `one window of ours among ${ids.join(' ')}`);
    const icon = execFileSync('xprop', ['-id', ours[0], '_NET_WM_ICON'], { encoding: 'utf8' });
    assert.match(icon, /Icon \(32 x 32\):/);
  });

  test('invoke resolves with the value and rejects with the plain error value', async () => {
    const cases = [
      ['value from a pool thread', 'return await __zrt.invoke("test.echo", {value: {b: 1, a: [1, "x", null]}})', { b: 1, a: [1, 'x', null] }],
      ['null', 'return await __zrt.invoke("test.echo", {})', null],
      ['text rejection', 'try { await __zrt.invoke("test.reject", {value: "falhou: disco cheio"}); } catch (e) { return {rejected: e}; }', { rejected: 'falhou: disco cheio' }],
      ['record rejection', 'try { await __zrt.invoke("test.reject", {value: {code: 7}}); } catch (e) { return {rejected: e}; }', { rejected: { code: 7 } }],
      ['unknown command', 'try { await __zrt.invoke("Dc_cancel"); } catch (e) { return {rejected: e}; }', { rejected: 'Command Dc_cancel not found' }],
      ['argument error', 'try { await __zrt.invoke("open_link", {which: 7}); } catch (e) { return {rejected: e}; }', null],
      ['shell call outside the permissions', 'try { await __zrt.invoke("plugin:dialog|open", {}); } catch (e) { return {rejected: e}; }', { rejected: 'dialog|open not allowed by the window\'s permissions' }],
      ['event call', 'return await __zrt.invoke("plugin:event|listen", {event: "x"})', null],
    ];
    for (const [what, body, expected] of cases) {
      const got = await app.executeAsync(body);
      if (what === 'argument error') {
        assert.match(got.rejected, /^invalid args `which` for command `open_link`: /, what);
      } else {
        assert.deepEqual(got, expected, what);
      }
    }
  });

  test('every call settles, with an error text whatever fails in the shell', async () => {
    // Each call gets 10 s to settle; one that never does is reported as such.
    const settle = `const timer = new Promise((r) => setTimeout(() => r('never settled'), 10000));
      const call = __zrt.invoke(arguments[0], arguments[1]).then((v) => ({answered: v}), (e) => ({rejected: e}));
      return await Promise.race([call, timer]);`;
    const cases = [
      ['emit with an event that is not text', 'plugin:event|emit', { event: 5 }, /^invalid args `event` for command `emit`: .*type must be string, but is number/],
      ['emit without an event', 'plugin:event|emit', {}, /^invalid args `event` for command `emit`: /],
      ['shell call whose arguments are not an object', 'plugin:event|emit', 5, /^invalid args `event` for command `emit`: /],
      ['test call whose arguments are not an object', 'test.echo', 'x', /^chamada inválida: /],
    ];
    for (const [what, cmd, args, reason] of cases) {
      const got = await app.executeAsync(settle, cmd, args);
      assert.equal(typeof got.rejected, 'string', `${what}: ${JSON.stringify(got)}`);
      assert.match(got.rejected, reason, what);
    }
    assert.deepEqual(await app.executeAsync(settle, 'test.echo', { value: 'ainda responde' }), { answered: 'ainda responde' });
  });

  test('events arrive in order and before the answer of the call that emitted them', async () => {
    const got = await app.executeAsync(`
      const seen = [], other = [];
      const unlisten = await __zrt.listen('test-progress', (e) => seen.push(e.payload.index));
      const unlistenOther = await __zrt.listen('test-progress', (e) => other.push(e.event));
      const answer = await __zrt.invoke('test.events', {event: 'test-progress', count: 200});
      const atAnswer = seen.length;
      unlisten(); unlistenOther();
      await __zrt.invoke('test.events', {event: 'test-progress', count: 5});
      await new Promise((r) => setTimeout(r, 50));
      return {answer, atAnswer, inOrder: seen.every((v, i) => v === i), after: seen.length, other: other.length, name: other[0]};`);
    assert.deepEqual(got, { answer: 200, atAnswer: 200, inOrder: true, after: 200, other: 200, name: 'test-progress' });
  });

  test('a call nested too deeply is answered with a text and the window lives on', async () => {
    // Posted as raw text, as a hostile page script could: 60,000 levels in the arguments.
    const got = await app.executeAsync(`
      const depth = 60000;
      const text = '{"cmd":"test.echo","args":{"value":' + '['.repeat(depth) + ']'.repeat(depth) + '}}';
      const answer = JSON.parse(await window.webkit.messageHandlers.zrt.postMessage(text));
      return {answer, after: await __zrt.invoke('test.echo', {value: 'still here'})};`);
    assert.deepEqual(got, {
      answer: { err: 'chamada inválida: JSON aninhado demais (mais de 256 níveis)' },
      after: 'still here',
    });
  });

  test('a long call arrives whole, and the calls behind it keep their order', async () => {
    const got = await app.executeAsync(`
      // Several MiB of text, read in pieces: a character beyond the first plane straddles the end of
      // the first piece, and an escape sits near the end.
      const start = JSON.stringify({ cmd: 'test.echo', args: { value: '' } }).indexOf('""') + 1;
      const value = 'a'.repeat(1024 * 1024 - start - 1) + '😀' + 'é'.repeat(1024 * 1024) + 'x'.repeat(1024 * 1024) + '"\\n';
      const echoed = __zrt.invoke('test.echo', { value });
      const order = [];
      await Promise.all([
        __zrt.invoke('no_such_command', { data: 'A'.repeat(3 * 1024 * 1024) }).catch((e) => order.push(['long', e])),
        __zrt.invoke('no_such_command_either', {}).catch((e) => order.push(['short', e])),
      ]);
      const back = await echoed;
      return { same: back === value, order };`);
    assert.deepEqual(got, {
      same: true,
      order: [['long', 'Command no_such_command not found'], ['short', 'Command no_such_command_either not found']],
    });
  });

  test('the page may emit to its own listeners through the shell', async () => {
    const got = await app.executeAsync(`
      const seen = [];
      const unlisten = await __zrt.listen('page-note', (e) => seen.push(e.payload));
      await __zrt.invoke('plugin:event|emit', {event: 'page-note', payload: {text: '</script><b>"x"</b>'}});
      await new Promise((r) => setTimeout(r, 50));
      unlisten();
      return seen;`);
    assert.deepEqual(got, [{ text: '</script><b>"x"</b>' }]);
  });

  test('inline scripts do not run, inline styles apply, frames share the bridge, other sites stay out', async () => {
    await app.navigate(`${TEST_PAGES}bridge.html`);
    const got = await app.executeAsync(`
      const frame = document.getElementById('frame').contentWindow;
      const outside = document.getElementById('outside').contentWindow;
      let outsideHref;
      try { outsideHref = outside.location.href; } catch (e) { outsideHref = 'cross-origin'; }
      return {
        inline: window.inlineRan === true, external: window.externalRan === true,
        color: getComputedStyle(document.getElementById('styled')).color,
        frameBridge: frame.__zrt === window.__zrt,
        frameCall: await frame.__zrt.invoke('test.echo', {value: 'from frame'}),
        outsideHref,
        opened: window.open('https://example.com/') === null,
      };`);
    assert.deepEqual(got, {
      inline: false, external: true, color: 'rgb(1, 2, 3)', frameBridge: true, frameCall: 'from frame',
      outsideHref: got.outsideHref === 'https://example.com/' ? 'loaded!' : got.outsideHref, opened: true,
    });
    await app.execute('location.href = "https://example.com/";');
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await app.url(), `${TEST_PAGES}bridge.html`);
  });

  test('local files load through fileUrl only inside the allowed folder', async () => {
    await app.navigate(`${TEST_PAGES}media.html`);
    const load = `const img = new Image();
      return await new Promise((resolve) => {
        img.onload = () => resolve(img.naturalWidth);
        img.onerror = () => resolve('refused');
        img.src = arguments[0].startsWith('asset:') ? arguments[0] : __zrt.fileUrl(arguments[0]);
      });`;
    const cases = [
      ['inside', path.join(cache, 'thumb.png'), 2],
      ['inside, name needing escapes', path.join(cache, 'nome com espaço & acento é.png'), 2],
      ['outside', path.join(outside, 'secret.png'), 'refused'],
      ['climbing with ..', `${cache}/../../../outside/secret.png`, 'refused'],
      ['link leaving the folder', path.join(cache, 'link-out.png'), 'refused'],
      ['folder link leaving the folder', path.join(cache, 'dir-out', 'secret.png'), 'refused'],
      ['missing', path.join(cache, 'missing.png'), 'refused'],
      ['raw dots in the address', `asset://localhost/${cache}/%2e%2e/%2e%2e/%2e%2e/outside/secret.png`, 'refused'],
    ];
    for (const [what, file, expected] of cases) {
      assert.equal(await app.executeAsync(load, file), expected, what);
    }
    assert.equal(await app.execute('return __zrt.fileUrl("/a b/ç.mp4")'), 'asset://localhost/%2Fa%20b%2F%C3%A7.mp4');
  });

  // The engine's media player reads these through the program's own GStreamer source for
  // `asset://`, which applies the same scope as the window's scheme handler.
  const playVideo = `
    const video = document.createElement('video');
    video.muted = true;
    document.body.appendChild(video);
    const result = await new Promise((resolve) => {
      const timer = setTimeout(() => resolve({timeout: video.readyState}), 15000);
      const done = (value) => { clearTimeout(timer); resolve(value); };
      video.onerror = () => done({error: video.error && video.error.code});
      // Playing, then a seek near the end (the player reads that part of the file directly).
      video.ontimeupdate = () => {
        if (video.currentTime <= 0 || video.readyState < 2) return;
        video.ontimeupdate = null;
        video.pause();
        video.onseeked = () => done({width: video.videoWidth, playing: true, seeked: Math.abs(video.currentTime - 1.5) < 0.1});
        video.currentTime = 1.5;
      };
      video.src = arguments[0].startsWith('asset:') ? arguments[0] : __zrt.fileUrl(arguments[0]);
      video.play().catch(() => {});
    });
    video.remove();
    return result;`;

  for (const clip of ['clip.mp4', 'clip.webm']) {
    test(`a ${clip} from the cache folder plays in a video element`, async () => {
      await app.navigate(`${TEST_PAGES}media.html`);
      assert.deepEqual(await app.executeAsync(playVideo, path.join(cache, clip)), { width: 160, playing: true, seeked: true });
    });
  }

  test('a video outside the allowed folder does not play, however it is reached', async () => {
    await app.navigate(`${TEST_PAGES}media.html`);
    fs.copyFileSync(path.join(cache, 'clip.webm'), path.join(outside, 'clip.webm'));
    fs.symlinkSync(path.join(outside, 'clip.webm'), path.join(cache, 'link-out.webm'));
    const cases = [
      ['outside', path.join(outside, 'clip.webm')],
      ['climbing with ..', `${cache}/../../../outside/clip.webm`],
      ['link leaving the folder', path.join(cache, 'link-out.webm')],
      ['folder link leaving the folder', path.join(cache, 'dir-out', 'clip.webm')],
      ['raw dots in the address', `asset://localhost/${cache}/%2e%2e/%2e%2e/%2e%2e/outside/clip.webm`],
      ['missing', path.join(cache, 'missing.webm')],
    ];
    for (const [what, file] of cases) {
      const got = await app.executeAsync(playVideo, file);
      assert.ok(got.error !== undefined, `${what}: ${JSON.stringify(got)}`);
    }
  });

  test('confirm answers true only on OK, through prompts that WebDriver can answer', async () => {
    for (const [accept, expected] of [[true, true], [false, false]]) {
      await app.execute('window.answer = "pending"; confirm("Remover o plugin?").then((v) => { window.answer = v; });');
      assert.equal(await app.waitForAlert(), 'Remover o plugin?');
      await (accept ? app.acceptAlert() : app.dismissAlert());
      await app.waitFor('return window.answer !== "pending"');
      assert.equal(await app.execute('return window.answer'), expected);
    }
    assert.equal(await app.execute('return alert("Pronto")'), null);
    assert.equal(await app.waitForAlert(), 'Pronto');
    await app.acceptAlert();
  });

  test('the native message dialog and file dialogs answer from the test queue', async () => {
    app.setDialogAnswers([true, false, '/tmp/escolhido.mp4', ['/a.mov', '/b.mov'], null]);
    const ask = 'return await __zrt.invoke("plugin:dialog|message", {kind: "confirm", message: "Sair da conta?"})';
    assert.equal(await app.executeAsync(ask), true);
    assert.equal(await app.executeAsync(ask), false);
    const dialog = 'return await __zrt.invoke("test.dialog", arguments[0])';
    assert.equal(await app.executeAsync(dialog, { kind: 'open_file', title: 'Abrir vídeo' }), '/tmp/escolhido.mp4');
    assert.deepEqual(await app.executeAsync(dialog, { kind: 'open_files' }), ['/a.mov', '/b.mov']);
    assert.equal(await app.executeAsync(dialog, { kind: 'save', proposed_name: 'saida.mp4', filters: [{ name: 'Vídeo', extensions: ['mp4'] }] }), null);
    const requests = app.dialogRequests();
    assert.equal(requests.length, 5);
    assert.deepEqual(requests[0], { kind: 'message', confirm: true, message: 'Sair da conta?' });
    assert.equal(requests[2].title, 'Abrir vídeo');
    assert.deepEqual(requests[4].filters, [{ name: 'Vídeo', extensions: ['mp4'] }]);
    assert.equal(requests[4].proposed_name, 'saida.mp4');
  });
});

describe('site data', () => {
  test('local storage survives a restart', async () => {
    const tree = privateTree();
    try {
      let app = await startApp({ tree });
      await app.execute('localStorage.setItem("zrt-theme", "claro")');
      await app.quit();
      app = await startApp({ tree });
      try {
        assert.equal(await app.execute('return localStorage.getItem("zrt-theme")'), 'claro');
      } finally {
        await app.quit();
      }
      assert.ok(fs.existsSync(path.join(tree.dirs.data, 'zyrntools')), 'site data under the XDG data folder');
    } finally {
      removeTree(tree.root);
    }
  });
});
