'use strict';
// The studio screens' pure logic under node alone: number formats, proposed file names, range
// marks, the header's state, the keyframe strip's arithmetic and Datamosh's lengths and labels.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const UI = path.join(process.env.ZRT_SOURCE_DIR || path.resolve(__dirname, '..', '..'), 'ui');
const studio = require(path.join(UI, 'studio.js'));
const Keyline = require(path.join(UI, 'keyline.js'));
const mosh = require(path.join(UI, 'datamosh.js'));

test('a probed clip: its rate as shown and the frame one second in', () => {
  for (const [info, rate, max, start] of [
    [{ fps: 29.97, frames: 300 }, '29,970', 299, 30],
    [{ fps: 25, frames: 250 }, '25', 249, 25],
    [{ fps: 25, frames: 1 }, '25', 0, 0],
    [{ fps: 0, frames: 100 }, '0', 99, 24],
    [{ fps: 23.976, frames: 10 }, '23,976', 9, 9],
  ]) {
    assert.equal(studio.fmtFps(info.fps), rate, JSON.stringify(info));
    assert.deepEqual(studio.clipFrames(info), { max, start }, JSON.stringify(info));
  }
  assert.equal(studio.clipLine({ width: 1920, height: 1080, fps: 29.97, frames: 300 }), '1920×1080 · 29,970 fps · 300 quadros');
});

test('number boxes show integers rounded and other values with a decimal comma, trailing zeros removed', () => {
  for (const [v, isInt, text] of [[0.25, false, '0,25'], [2, false, '2'], [0.1234, false, '0,123'], [2.6, true, '3'], [-1.5, false, '-1,5']])
    assert.equal(studio.fmtNum(v, isInt), text, `${v}`);
});

test('a typed number reads with a decimal comma or point', () => {
  for (const [text, n] of [['0,75', 0.75], [' 0.75 ', 0.75], ['2', 2], ['-1,5', -1.5], ['', NaN], ['  ', NaN], ['1,2,3', NaN], ['abc', NaN]])
    assert.equal(studio.readNum(text), n, JSON.stringify(text));
});

test('proposed render names: the clip stem and the look or preset as a slug', () => {
  assert.equal(studio.outName('/v/praia.mov', 'Handycam 2003', 'mp4'), 'praia_handycam_2003.mp4');
  assert.equal(studio.outName('/v/praia.mov', 'Meu Look (2)', 'mp4'), 'praia_meu_look_2_.mp4');
  assert.equal(studio.outName('/v/a.b.mov', 'Noite', 'prores'), 'a.b_noite.mov');
  assert.equal(studio.outName('/v/clip', 'Ação', 'png'), 'clip_a_o.png');
});

test('range marks over the frame slider', () => {
  const on = (o) => ({ rangeOn: true, rangeStart: 0, rangeEnd: 0, ...o });
  assert.equal(studio.rangeMarks(null, 100), null);
  assert.equal(studio.rangeMarks({ rangeOn: false, rangeStart: 10 }, 100), null);
  assert.equal(studio.rangeMarks(on({}), 1), null, 'a 1-frame clip');
  assert.deepEqual(studio.rangeMarks(on({ rangeStart: 0, rangeEnd: 0 }), 101), { left: 0, width: 100 });
  assert.deepEqual(studio.rangeMarks(on({ rangeStart: 25, rangeEnd: 75 }), 101), { left: 25, width: 50 });
  assert.deepEqual(studio.rangeMarks(on({ rangeStart: 50, rangeEnd: 10 }), 101), { left: 50, width: 0.5 }, 'end before start');
  assert.deepEqual(studio.rangeMarks(on({ rangeStart: 500, rangeEnd: 900 }), 101), { left: 100, width: 0.5 }, 'clamped to the clip');
});

test('the header from the plug-in status, the account and the package', () => {
  const h = (state, products = []) => studio.headerState(state, products, 'zyrncamera', 'Dovedu Zud');
  const none = h({ downloaded: '', hosts: [] });
  assert.deepEqual([none.badge.text, none.badge.kind, none.badge.dot, none.button, none.need, none.uninstall, none.version.text, none.meta],
    ['sem AE/Resolve (o Estúdio funciona)', 'muted', '', 'Baixar o Dovedu Zud', true, false, 'não baixado', 'ZyrnCreative']);
  const all = h({ downloaded: '1.2.0', hosts: [{ name: 'After Effects 2024', state: 'atualizado' }, { name: 'DaVinci Resolve', state: 'atualizado' }] });
  assert.deepEqual([all.badge.text, all.badge.dot, all.button, all.need, all.uninstall, all.version.text, all.meta],
    ['plugins instalados', 'ok', 'Instalar no AE e no Resolve', false, true, 'pacote 1.2.0', 'ZyrnCreative · 1.2.0']);
  const partial = h({ downloaded: '1.2.0', hosts: [{ name: 'After Effects', state: 'atualizado' }, { name: 'DaVinci Resolve', state: 'desatualizado' }] });
  assert.deepEqual([partial.badge.text, partial.badge.kind, partial.badge.dot, partial.uninstall], ['instalação parcial', 'warn', 'warn', true]);
  const absent = h({ downloaded: '1.2.0', hosts: [{ name: 'After Effects', state: 'ausente' }] });
  assert.deepEqual([absent.badge.text, absent.badge.kind, absent.uninstall], ['plugins não instalados', 'muted', false]);
  const unknown = h({ downloaded: '?', hosts: [] });
  assert.deepEqual([unknown.version.text, unknown.need, unknown.button], ['pacote ?', false, 'Baixar o Dovedu Zud'], 'an unreadable version counts as downloaded');
  const newer = h({ downloaded: '1.2.0', hosts: [] }, [{ id: 'zyrnblob', latest_version: '9.9.9' }, { id: 'zyrncamera', latest_version: '1.3.0' }]);
  assert.deepEqual([newer.outdated, newer.version.text, newer.version.kind, newer.button],
    [true, 'pacote 1.2.0 · nova 1.3.0', 'warn', 'Atualizar o Dovedu Zud']);
  assert.equal(h({ downloaded: '', hosts: [] }, [{ id: 'zyrncamera', latest_version: '1.3.0' }]).outdated, false, 'nothing downloaded is never outdated');
  assert.equal(h(null).badge.text, 'sem AE/Resolve (o Estúdio funciona)');
});

test('look titles, the progress line and the platform rule for ProRes', () => {
  assert.equal(studio.lookTitle({ name: 'Webcam', profile: 'webcam' }, ''), 'Webcam');
  assert.equal(studio.lookTitle({ name: 'Noite', profile: 'Handycam' }, ''), 'Handycam · Noite');
  assert.equal(studio.lookTitle({ name: 'Noite', profile: 'Handycam' }, 'Meu'), 'seu preset: Meu');
  assert.equal(studio.progressText([0, 0]), null, 'a total of 0 changes nothing');
  assert.equal(studio.progressText([5, 0]), null);
  assert.deepEqual(studio.progressText([1, 3]), { share: 1 / 3, text: 'Renderizando… quadro 1 de 3 (33%)' });
  assert.equal(studio.isMac({ platform: 'Linux x86_64', userAgent: 'Mozilla/5.0 (Macintosh)' }), false);
  assert.equal(studio.isMac({ platform: '', userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X)' }), true);
  assert.equal(studio.isMac({ platform: 'MacIntel' }), true);
  assert.equal(studio.presetJson({ a: 1, name: 'x', b: 2 }, 'Meu'), '{"a":1,"name":"Meu","b":2}');
  assert.equal(studio.presetJson({ a: 1 }, 'Meu'), '{"a":1,"name":"Meu"}');
  assert.deepEqual(studio.thumbOrder([{ profile: 'A' }, { profile: 'B' }, { profile: 'A' }, { profile: 'B' }], 'B'), [1, 3, 0, 2]);
});

test('valueAt between keys, with and without easing, and outside them', () => {
  const track = (ease) => ({ ease, k: [[10, 0], [20, 1]] });
  for (const [f, linear, eased] of [[15, 0.5, 0.5], [12, 0.2, 0.104], [0, 0, 0], [30, 1, 1], [10, 0, 0], [20, 1, 1]]) {
    assert.ok(Math.abs(Keyline.valueAt(track(false), f) - linear) < 1e-12, `linear at ${f}`);
    assert.ok(Math.abs(Keyline.valueAt(track(true), f) - eased) < 1e-12, `eased at ${f}`);
  }
  assert.equal(Keyline.valueAt({ ease: false, k: [[5, 0.7]] }, 100), 0.7, 'one key everywhere');
  assert.equal(Keyline.valueAt({ ease: false, k: [] }, 1), null);
  assert.equal(Keyline.valueAt(undefined, 1), null);
  assert.deepEqual(Keyline.paramsAt({ leak: 0.3, grain: 0.1 }, { leak: track(false) }, 15), { leak: 0.5, grain: 0.1 });
});

test('the strip offers numbers outside the range, never the seed; its geometry', () => {
  const specs = [
    { id: 'intensity', type: 'float', group: 'Look' }, { id: 'seed', type: 'int', group: 'Look' },
    { id: 'leak', type: 'float', group: 'Shutter' }, { id: 'shutterOn', type: 'bool', group: 'Shutter' },
    { id: 'rangeStart', type: 'int', group: 'Range' }, { id: 'direction', type: 'int', group: 'Shutter' },
    { id: 'tint', type: 'color', group: 'Film' },
  ];
  assert.deepEqual(Keyline.animatable(specs).map((s) => s.id), ['intensity', 'leak', 'direction']);
  for (const x of [0, 10, 150, 310, 999]) assert.equal(Keyline.frameOfX(x, 1, 320), 0, 'without a clip every x is frame 0');
  assert.equal(Keyline.xOfFrame(0, 1, 320), 10);
  assert.equal(Keyline.xOfFrame(7, 1, 320), 10 + 7 * 300, 'one frame: the span counts as 1');
  assert.equal(Keyline.xOfFrame(100, 101, 320), 310);
  assert.equal(Keyline.frameOfX(160, 101, 320), 50);
  assert.equal(Keyline.yOfValue(0, 0, 1, 74), 66);
  assert.equal(Keyline.yOfValue(1, 0, 1, 74), 8);
  assert.equal(Keyline.yOfValue(3, 3, 3, 74), 66, 'a zero span counts as 1');
  assert.equal(Keyline.valueOfY(-50, 0, 1, 74, false), 1, 'clamped to the slider range');
  assert.equal(Keyline.valueOfY(500, 0, 1, 74, false), 0);
  assert.equal(Keyline.valueOfY(37, 0, 1, 74, false), 0.5);
  assert.equal(Keyline.valueOfY(37, 0, 9, 74, true), 5, 'whole numbers for int parameters');
  const keys = {};
  Keyline.setKey(keys, 'leak', 20, 1);
  Keyline.setKey(keys, 'leak', 10, 0);
  Keyline.setKey(keys, 'leak', 20, 0.5);
  assert.deepEqual(keys, { leak: { ease: false, k: [[10, 0], [20, 0.5]] } }, 'sorted; a key on a taken frame replaces the value');
});

test('Datamosh: clip B counted in frames of A, the overlap and the frame labels', () => {
  const a = { fps: 25, frames: 100 };
  const b = { fps: 50, frames: 60 };
  assert.equal(mosh.bFramesOf(a, b), 30);
  assert.deepEqual(mosh.timelineOf(a, b, 36), { total: 100, ov: 30, start: 70 });
  assert.deepEqual(mosh.timelineOf(a, null, 36), { total: 100, ov: 0, start: 0 });
  assert.deepEqual(mosh.timelineOf(null, b, 36), { total: 0, ov: 0, start: 0 });
  assert.equal(mosh.bFramesOf({ fps: 0, frames: 100 }, b), 60, 'a rate of 0 counts frame for frame');
  assert.equal(mosh.bFramesOf(a, { fps: 0, frames: 60 }), 60);
  assert.equal(mosh.frameLabelOf(85, a, b, 36), 'quadro 85 de 99 · 0:03,40 · transição 50%');
  assert.equal(mosh.frameLabelOf(69, a, b, 36), 'quadro 69 de 99 · 0:02,76 · cena A');
  assert.equal(mosh.frameLabelOf(99, { fps: 25, frames: 100 }, { fps: 25, frames: 100 }, 10), 'quadro 99 de 189 · 0:03,96 · transição 90%');
  assert.equal(mosh.frameLabelOf(100, { fps: 25, frames: 100 }, { fps: 25, frames: 100 }, 10), 'quadro 100 de 189 · 0:04,00 · cena B');
  assert.equal(mosh.frameLabelOf(12, a, null, 36), 'quadro 12 de 99 · 0:00,48');
  assert.equal(mosh.frameLabelOf(3, null, null, 36), 'quadro —');
  for (const [text, ov] of [['1', 2], ['', 36], ['abc', 36], ['500', 500], [' 40 ', 40]]) assert.equal(mosh.overlapOf(text), ov, `"${text}"`);
  assert.equal(mosh.dmFmtTime(1.5 * 30, 30), '0:01,50');
  assert.equal(mosh.dmFmtTime(75.25 * 4, 4), '1:15,25');
  assert.equal(mosh.dmFmtTime(10, 0), '');
});

test('Datamosh: overrides by mode and the proposed render names', () => {
  assert.deepEqual(mosh.setsOf('effect', { startFrame: 12, endFrame: null }), ['startFrame=12']);
  assert.deepEqual(mosh.setsOf('effect', { startFrame: 0, endFrame: 80 }), ['startFrame=0', 'endFrame=80']);
  assert.deepEqual(mosh.setsOf('effect', {}), ['startFrame=0']);
  assert.deepEqual(mosh.setsOf('transition', { startFrame: 12, endFrame: 80 }), []);
  assert.equal(mosh.outNameOf('/v/festa.mov', '/v/praia.mp4', 'prores'), 'festa_para_praia_datamosh.mov');
  assert.equal(mosh.outNameOf('/v/festa.mov', null, 'png'), 'festa_datamosh.png');
  assert.equal(mosh.outNameOf('/v/festa.mov', null, 'mp4'), 'festa_datamosh.mp4');
});
