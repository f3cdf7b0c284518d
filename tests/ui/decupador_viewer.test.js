'use strict';
// The logger's viewer under jsdom: thumbnails and their cache, the delayed still and its request
// counter, the proxy, stepping and both kinds of playback, the metrics, and the timeline's marks.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadLogic } = require('./support/decupador');
const { openScreen, analyzed, storedClips } = require('./support/decupador_page');

const plain = (value) => JSON.parse(JSON.stringify(value));

// A screen with these clips analyzed (`extra[i]` goes into clip i's result) and the run over.
// Scores are the focus part alone (weights 1, 0, 0), so a sample of quality q scores q / 100.
const FOCUS_ONLY = JSON.stringify({ preset: 'custom', thr: 70, minlen: 2, max: 3, w: [1, 0, 0], cam: 'steady',
  ex: ['solid', 'motionblur', 'shaky'], splitMove: true, layout: 'tracks' });

async function withClips(clips, extra = [], options = {}) {
  const page = openScreen({ storage: { ...storedClips(clips), 'dc.settings': FOCUS_ONLY }, ...options });
  await page.settled();
  page.show();
  clips.forEach((c, i) => page.clipDone(c, extra[i] || {}));
  page.runs[0].finish();
  await page.settled();
  return page;
}

const PROXY = { proxy: '/cache/k 1.mp4' };

test('without proxy and thumbStep 2 sample 5 shows thumbnail 4; thumbnails are cached 400 at most', async () => {
  const c = analyzed('a.mov', { n: 1000 });
  const page = await withClips([c]);
  page.bridge.calls.length = 0;
  for (let i = 0; i < 5; i++) page.key('ArrowRight');
  await page.settled();
  const thumbs = page.bridge.callsOf('dc_thumb').map((a) => a.index);
  assert.deepEqual(thumbs, [2, 4], 'each asked once, at multiples of the step (0 came with the selection)');
  assert.equal(page.$('dc-v-img').getAttribute('src'), 'data:image/jpeg;base64,VEg4');
  assert.equal(page.$('dc-v-img').hidden, false);
  assert.equal(page.$('dc-video').hidden, true);

  // 410 more thumbnails push the first ones out; recent ones stay.
  for (let i = 0; i < 820; i++) page.key('ArrowRight');
  await page.settled();
  page.bridge.calls.length = 0;
  page.key('ArrowLeft');
  await page.settled();
  assert.deepEqual(page.bridge.callsOf('dc_thumb').filter((a) => a.index === 824), [], 'a recent thumbnail comes from the cache');
  for (let i = 0; i < 824; i++) page.key('ArrowLeft');
  await page.settled();
  assert.ok(page.bridge.callsOf('dc_thumb').some((a) => a.index === 0), 'the oldest went');
  page.close();
});

test('holding the right arrow never asks for a still; it comes 700 ms after release (450 without proxy)', async () => {
  for (const [extra, wait] of [[PROXY, 700], [{}, 450]]) {
    const c = analyzed('a.mov');
    const page = await withClips([c], [extra]);
    page.tick(1000);
    await page.settled();
    page.bridge.calls.length = 0;
    for (let i = 0; i < 20; i++) {
      page.key('ArrowRight');
      page.tick(33);
      await page.settle();
    }
    assert.deepEqual(page.bridge.callsOf('dc_frame'), [], `${wait}: while the key is held`);
    page.tick(wait - 34);
    assert.deepEqual(page.bridge.callsOf('dc_frame'), []);
    assert.equal(page.$('dc-hq').hidden, true);
    page.tick(1);
    assert.deepEqual(plain(page.bridge.callsOf('dc_frame')), [{ path: c.path, frame: c.a.samples[20].f, maxw: 480 }]);
    assert.equal(page.$('dc-hq').hidden, false, 'the badge shows while the still is made');
    await page.settled();
    assert.equal(page.$('dc-v-img').getAttribute('src'), 'data:image/jpeg;base64,U1RJTEw=');
    assert.equal(page.$('dc-v-img').hidden, false);
    assert.equal(page.$('dc-hq').hidden, true);
    page.close();
  }
});

test('a still that arrives after the position moved on is dropped', async () => {
  const c = analyzed('a.mov');
  const page = await withClips([c], [PROXY]);
  let answer;
  page.answers.dc_frame = () => new Promise((resolve) => { answer = resolve; });
  page.tick(700);
  await page.settled();
  page.key('ArrowRight');
  answer('T0xE');
  await page.settled();
  assert.equal(page.$('dc-v-img').hidden, true, 'the proxy stays');
  assert.notEqual(page.$('dc-v-img').getAttribute('src'), 'data:image/jpeg;base64,T0xE');
  page.close();
});

test('the proxy loads through the local-file URL and seeks to the middle of the sample frame', async () => {
  const c = analyzed('a.mov');
  const page = await withClips([c], [PROXY]);
  const video = page.$('dc-video');
  assert.equal(video.getAttribute('src'), 'asset://localhost/' + encodeURIComponent('/cache/k 1.mp4'));
  assert.equal(video.hidden, false);
  page.key('ArrowRight', page.document.body);
  page.key('ArrowRight');
  assert.equal(video.currentTime, (12 + 0.5) / 25);
  const shift = new page.window.KeyboardEvent('keydown', { key: 'ArrowRight', shiftKey: true, bubbles: true });
  page.document.body.dispatchEvent(shift);
  assert.equal(video.currentTime, (42 + 0.5) / 25, 'shift steps five samples');
  page.close();
});

test('the information line, score, timecode, metrics and movement gauge of a sample', async () => {
  const c = analyzed('a.mov', { each: (i) => ({ q: 90, mv: [0.01, -0.002, 0.001, 0.0005], mc: i === 0 ? 'pan' : 'whirl', fl: i === 1 ? 17 : 0 }) });
  const ntsc = analyzed('b.mov', { fps: [30000, 1001], a: { codec: undefined, timecode: '01:00:00;00' } });
  const page = await withClips([c, ntsc]);
  assert.equal(page.$('dc-tc').textContent, '10:00:00:12', 'selected at the first segment, after the excluded sample');
  page.key('ArrowLeft');
  page.key('ArrowLeft');
  assert.equal(page.$('dc-v-title').textContent, 'a.mov');
  assert.equal(page.$('dc-v-meta').textContent, 'H264 · 1920×1080 · 25 fps · 10:00:00:00');
  assert.equal(page.$('dc-v-score').textContent, '90%');
  assert.ok(page.$('dc-v-score').classList.contains('pass'));
  assert.equal(page.$('dc-motion-class').textContent, 'panorâmica');
  assert.deepEqual(['pan', 'tilt', 'zoom', 'rot'].map((k) => page.$('dc-motion-' + k).textContent), ['25,0%/s', '-5,0%/s', '2,5%/s', '0,7°/s']);
  assert.equal(page.$('dc-motion-vec').getAttribute('x2'), '16.7');
  assert.equal(page.$('dc-m-focus').textContent, '0,90');
  assert.equal(page.$('dc-m-sharp-t').textContent, 'nítido 90');
  assert.equal(page.$('dc-m-camera-t').textContent, 'parada 0');
  page.key('ArrowRight');
  assert.equal(page.$('dc-tc').textContent, '10:00:00:06');
  assert.equal(page.$('dc-motion-class').textContent, 'whirl', 'an unknown class as it is');
  assert.deepEqual(Array.from(page.$('dc-flags-now').children, (ch) => [ch.textContent, ch.classList.contains('ex')]),
    [['Estouro (altas luzes)', false], ['Tremido', true]]);
  assert.equal(page.$('dc-v-score').classList.contains('pass'), false, 'an excluded sample does not pass');
  page.key('ArrowDown');
  assert.equal(page.$('dc-v-meta').textContent, '? · 1920×1080 · 29,970 fps · 01:00:00;00');
  assert.equal(page.$('dc-tc').textContent, '01:00:00;00');
  page.close();
});

test('stepping: across clips, past the ends, and keys only where nothing else has them', async () => {
  const a = analyzed('a.mov', { n: 3 });
  const b = analyzed('b.mov', { n: 3 });
  const page = await withClips([a, null, b].map((c, i) => c || analyzed('x.mov', { n: 3 })), [{}, { error: 'x', analysis: null }, {}]);
  const where = () => [page.$('dc-v-title').textContent, page.$('dc-tc').textContent];
  page.key('ArrowRight');
  page.key('ArrowRight');
  page.key('ArrowRight');
  assert.deepEqual(where(), ['b.mov', '10:00:00:00'], 'past the end into the next analyzed clip');
  page.key('ArrowLeft');
  assert.deepEqual(where(), ['a.mov', '10:00:00:12'], 'back to the last sample of the previous one');
  page.key('ArrowDown');
  page.key('ArrowRight');
  page.key('ArrowRight');
  page.key('ArrowRight');
  assert.deepEqual(where(), ['b.mov', '10:00:00:12'], 'the end of the last clip is the end');
  page.bridge.calls.length = 0;
  page.key('ArrowUp');
  assert.deepEqual(where(), ['a.mov', '10:00:00:00']);
  assert.deepEqual(page.bridge.callsOf('sz_state'), [], 'a change of clip does not ask the stabilizer again');

  const input = page.$('dc-x-name');
  assert.equal(page.key('ArrowRight', input).defaultPrevented, false, 'a text field keeps its keys');
  page.$('dc-export-modal').hidden = false;
  assert.equal(page.key('ArrowRight').defaultPrevented, false, 'an open dialog keeps the keys');
  page.$('dc-export-modal').hidden = true;
  page.window.showView('hub');
  assert.equal(page.key('ArrowRight').defaultPrevented, false, 'another view keeps the keys');
  page.close();
});

test('playback without proxy steps by a timer into the next clip and stops after the last one', async () => {
  const a = analyzed('a.mov', { n: 3 });
  const b = analyzed('b.mov', { n: 2 });
  const page = await withClips([a, b]);
  page.key(' ');
  assert.equal(page.$('dc-play').textContent, '❚❚');
  page.tick(240);
  assert.equal(page.$('dc-tc').textContent, '10:00:00:06', 'every 6 frames at 25 fps: 240 ms');
  page.tick(240 * 3);
  assert.equal(page.$('dc-v-title').textContent, 'b.mov');
  assert.equal(page.$('dc-tc').textContent, '10:00:00:06');
  page.bridge.calls.length = 0;
  page.tick(240);
  assert.equal(page.$('dc-play').textContent, '▶', 'no clip after the last: playback stops');
  page.tick(2000);
  assert.equal(page.$('dc-tc').textContent, '10:00:00:06');
  assert.equal(page.bridge.callsOf('dc_frame').length, 1, 'stopped, the still comes again');
  page.close();
});

test('playback with proxy follows the video and stops when it ends', async () => {
  const c = analyzed('a.mov', { n: 10 });
  const page = await withClips([c], [PROXY]);
  const video = page.$('dc-video');
  page.click(page.$('dc-play'));
  await page.settled();
  assert.equal(video.playCalls, 1);
  video.currentTime = 0.5;
  page.frame();
  assert.equal(page.$('dc-tc').textContent, '10:00:00:12');
  video.currentTime = 0.56;
  page.frame();
  assert.equal(page.$('dc-tc').textContent, '10:00:00:14', 'the exact frame while playing');
  assert.equal(page.$('dc-v-score').textContent, '80%');
  page.tick(1000);
  assert.deepEqual(page.bridge.callsOf('dc_frame'), [], 'no still while playing');
  Object.defineProperty(video, 'ended', { value: true, configurable: true });
  page.frame();
  assert.equal(page.$('dc-play').textContent, '▶');
  assert.equal(video.paused, true);
  assert.equal(page.$('dc-tc').textContent, '10:00:00:12', 'stopped: the sample frame');
  page.close();
});

test('a sample with clipping and a hard cut draws one flag block and one cut line', async () => {
  const L = loadLogic();
  const st = L.newState();
  const c = analyzed('a.mov', { n: 6, each: (i) => ({ fl: i === 3 ? 1 | 32 : 0 }) });
  st.clips = [c];
  L.markDuplicates(st);
  L.computeSegments(st);
  assert.deepEqual(L.timelineMarks(st, c), { blocks: [{ i: 3, kind: 'plain' }], cuts: [3] });
  st.ex.add('clipping');
  assert.deepEqual(L.timelineMarks(st, c).blocks, [{ i: 3, kind: 'ex' }]);
  st.hlFlag = 1;
  assert.deepEqual(L.timelineMarks(st, c).blocks, [{ i: 3, kind: 'hl' }]);

  const page = await withClips([c]);
  const ctx = page.timeline();
  const blocks = ctx.rects.filter((r) => ['#ffd23f', '#ff4d6d', '#6d6d78'].includes(r.fill));
  assert.equal(blocks.length, 1);
  const cuts = ctx.rects.filter((r) => r.fill === '#ededf0' && r.w === 1);
  assert.equal(cuts.length, 1);
  page.$('dc-flags').querySelector('[data-bit="1"]').dispatchEvent(new page.window.MouseEvent('pointerover', { bubbles: true }));
  assert.deepEqual(page.timeline().rects.filter((r) => r.fill === '#ffd23f').length, 1, 'the flag pointed at turns yellow');
  page.close();
});

test('the timeline: empty text, pointer selects a sample and shows the tip; the segment list', async () => {
  const empty = openScreen({});
  await empty.settled();
  empty.show();
  assert.deepEqual(empty.timeline().texts.map((t) => t.text), ['A linha do tempo do clipe aparece aqui.']);
  empty.close();

  const c = analyzed('a.mov', { n: 50, each: (i) => ({ q: i < 20 ? 90 : 40, fl: i === 26 ? 16 : 0 }) });
  const page = await withClips([c]);
  const canvas = page.$('dc-timeline');
  canvas.getBoundingClientRect = () => ({ left: 0, top: 0, width: 552, height: 192 });
  const at = (type, x, buttons = 1) => canvas.dispatchEvent(new page.window.MouseEvent(type, { clientX: x, clientY: 100, buttons, bubbles: true }));
  at('pointerdown', 52 + 250);
  assert.equal(page.$('dc-tc').textContent, '10:00:06:00', 'half-way: frame 150');
  at('pointermove', 52 + 260, 0);
  const tip = page.$('dc-tip');
  assert.equal(tip.hidden, false);
  assert.deepEqual(Array.from(tip.querySelectorAll('b, span'), (n) => n.textContent),
    ['10:00:06:06  nota 40%', 'foco 0,40 · expo 0,52 · mov 0,58', 'tremido']);
  at('pointerdown', 20);
  assert.equal(page.$('dc-tc').textContent, '10:00:06:00', 'the gutter does not select');
  const texts = page.timeline().texts.map((t) => [t.text, t.align]);
  assert.deepEqual(texts.slice(0, 5).map((t) => t[0]), ['NOTA', 'FOCO', 'EXPOS.', 'MOVIM.', 'MARC.']);
  const ticks = texts.slice(5);
  assert.equal(ticks.length, 4, 'a 500-pixel track: three intervals');
  assert.deepEqual(ticks[0], ['10:00:00:00', 'left']);
  assert.deepEqual(ticks.at(-1), ['10:00:11:24', 'right']);
  canvas.dispatchEvent(new page.window.MouseEvent('pointerleave'));
  assert.equal(tip.hidden, true);

  const segs = Array.from(page.$('dc-segs').children);
  assert.equal(segs.length, 1);
  assert.equal(segs[0].textContent, '1 · take · 00:00–00:05 · 90%');
  assert.equal(segs[0].title, 'Ir para o início deste trecho');
  page.click(segs[0]);
  assert.equal(page.$('dc-tc').textContent, '10:00:00:00');
  page.close();
});

test('space on a focused transport button plays once, without the button taking it as a click too', async () => {
  const c = analyzed('a.mov', { n: 10 });
  const page = await withClips([c]);
  const play = page.$('dc-play');
  play.focus();
  assert.equal(page.document.activeElement, play);
  page.key(' ', play);
  assert.equal(play.textContent, '❚❚');
  assert.notEqual(page.document.activeElement, play, 'the button lets go of the focus');
  page.key(' ');
  assert.equal(play.textContent, '▶');
  page.close();
});
