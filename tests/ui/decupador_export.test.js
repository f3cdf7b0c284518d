'use strict';
// Footage logger: the timeline model and the FCP7 XML and FCPXML writers. The written files are
// compared with hand-checked expected files, parsed and queried with xmllint, and the FCPXML is
// validated against the format's rules for the elements we write.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const { loadLogic, clip, SOURCE_DIR } = require('./support/decupador');

const FIXTURES = path.join(SOURCE_DIR, 'tests', 'ui', 'fixtures', 'decupador');
const RULES = path.join(FIXTURES, 'fcpxml_written.dtd');
const NAME = 'Seleção & <Melhores>';
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'dc-export-'));
test.after(() => fs.rmSync(scratch, { recursive: true, force: true }));

let docs = 0;
function saved(text, ext) {
  const file = path.join(scratch, `doc${++docs}.${ext}`);
  fs.writeFileSync(file, text);
  return file;
}

// xmllint's answer to one XPath expression (a number, a string or a node list as text).
function xpath(file, expr) {
  return execFileSync('xmllint', ['--xpath', expr, file], { encoding: 'utf8' }).trim();
}

function attrValues(file, expr) {
  const out = spawnSync('xmllint', ['--xpath', expr, file], { encoding: 'utf8' });
  return Array.from(out.stdout.matchAll(/\s[\w-]+="([^"]*)"/g), (m) => m[1]);
}

// Well-formed (xmllint parses it), and, for FCPXML, valid against the format's rules.
function checkParses(file, rules) {
  const args = ['--noout', '--nonet'];
  if (rules) args.push('--dtdvalid', rules);
  const run = spawnSync('xmllint', [...args, file], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
}

// The logic and a state holding the three-clip fixture: a 25 fps clip with mono audio and timecode, a 29.97 drop-frame clip
// without audio in 4K, and a 25 fps clip without timecode or audio values; scores are q / 100.
function fixture(layout) {
  const L = loadLogic();
  const st = L.newState();
  const clips = JSON.parse(fs.readFileSync(path.join(FIXTURES, 'three_clips.json'), 'utf8'));
  Object.assign(st, { clips, preset: 'custom', w: [1, 0, 0], thr: 70, minlen: 2, max: 3, cam: 'steady', splitMove: true, layout });
  L.markDuplicates(st);
  L.computeSegments(st);
  return { L, st };
}

// A timeline file written from a fixture's state.
function build({ L, st }, writer, ...args) {
  return L[writer](st, ...args);
}

function expected(name) {
  return fs.readFileSync(path.join(FIXTURES, name), 'utf8');
}

test('fileUrl percent-encodes each part and keeps drive colons; xml escapes the four characters', () => {
  const { fileUrl, xml } = loadLogic();
  assert.equal(fileUrl('/Users/x/My Clipé.mov', true), 'file://localhost/Users/x/My%20Clip%C3%A9.mov');
  assert.equal(fileUrl('/Users/x/My Clipé.mov', false), 'file:///Users/x/My%20Clip%C3%A9.mov');
  assert.equal(fileUrl('C:\\Clips\\a.mov', false), 'file:///C:/Clips/a.mov');
  assert.equal(fileUrl('C:\\Clips\\a.mov', true), 'file://localhost/C:/Clips/a.mov');
  assert.equal(fileUrl("/a/it's (1)!~*-_.mov", false), "file:///a/it's%20(1)!~*-_.mov");
  assert.equal(fileUrl('/a/b:c#d?e%f&g.mov', false), 'file:///a/b:c%23d%3Fe%25f%26g.mov');
  assert.equal(xml('a & b < c > d "e" &amp;'), 'a &amp; b &lt; c &gt; d &quot;e&quot; &amp;amp;');
  assert.equal(xml(42), '42');
  assert.equal(xml('a\x01b\uD800c\uFFFEd\te\nf\uD83D\uDE00'), 'a\uFFFDb\uFFFDc\uFFFDd\te\nf\uD83D\uDE00', 'what XML cannot hold');
  assert.equal(fileUrl('/a/b\x01\uDC00.mov', false), 'file:///a/b%01%EF%BF%BD.mov');
});

test('clip names XML cannot hold still give files that parse', () => {
  const L = loadLogic();
  const st = L.newState();
  st.w = [1, 0, 0];
  st.clips = [clip('odd\x01\x1F\uD800 \uFFFF.mov', { fps: 25, every: 5, n: 20, a: { camera: 'cam\x07' } })];
  st.clips[0].path = '/footage/odd\x01\x1F\uD800 \uFFFF.mov';
  L.computeSegments(st);
  for (const layout of ['tracks', 'cuts']) {
    st.layout = layout;
    checkParses(saved(L.buildFcp7(st, 'seq\x02', true, 0), 'xml'));
    const file = saved(L.buildFcpxml(st, 'seq\x02', true, 0), 'fcpxml');
    checkParses(file, RULES);
    assert.equal(xpath(file, 'string(//media-rep/@src)'), 'file:///footage/odd%01%1F%EF%BF%BD%20%EF%BF%BF.mov');
  }
});

test('sequence rate, size and frame conversion come from the used clips', () => {
  const L = loadLogic();
  const st = L.newState();
  const ofRate = () => [L.seqRate(st).num, L.seqRate(st).den];
  assert.deepEqual([ofRate(), L.seqSize(st)], [[24, 1], { W: 1920, H: 1080 }], 'no clip');

  st.clips = [
    clip('a.mov', { fps: 24, frames: 240, a: { width: 3840, height: 2160 } }),
    clip('b.mov', { fps: 24, frames: 240 }),
    clip('c.mov', { fps: 25, frames: 750 }),
  ];
  assert.deepEqual(ofRate(), [25, 1], '2 × 10 s at 24 against 30 s at 25');
  assert.deepEqual(L.seqSize(st), { W: 1920, H: 1080 });
  st.clips[2].a.frames = 500;
  assert.deepEqual(ofRate(), [24, 1], 'equal totals: the rate met first');

  st.clips = [clip('a.mov', { fps: 25, frames: 250 }), clip('b.mov', { fps: [30000, 1001], frames: 600 })];
  const model = L.layout(st, 0);
  assert.deepEqual([model.sr.num, model.sr.den], [30000, 1001]);
  assert.deepEqual(model.items.filter((i) => i.trk === 1).map((i) => [i.pos, i.len]), [[0, 300], [300, 600]], '250 f at 25 is 300 f at 29.97');
});

test('layout: gaps between clips, never before the first; in "cuts" between segments', () => {
  const L = loadLogic();
  const st = L.newState();
  Object.assign(st, { w: [1, 0, 0], minlen: 1 });
  const each = (i) => ({ q: i % 10 < 6 ? 90 : 10 });
  st.clips = [clip('a.mov', { fps: 25, every: 5, n: 20 }), clip('b.mov', { fps: 25, every: 5, n: 20, each })];
  L.computeSegments(st);
  let model = L.layout(st, 1);
  assert.deepEqual(model.items.filter((i) => i.trk === 1).map((i) => [i.pos, i.len]), [[0, 100], [125, 100]]);
  assert.equal(model.total, 225);
  assert.equal(model.tracks, 5);
  assert.deepEqual(L.layout(st, 0).items.filter((i) => i.trk === 1).map((i) => i.pos), [0, 100]);

  st.layout = 'cuts';
  model = L.layout(st, 2);
  // Segments: a 0-100, b 0-30 and 50-80: 100, gap 50, 30, gap 50, 30.
  assert.deepEqual(model.items.map((i) => [i.trk, i.pos, i.len, i.inF, i.outF]), [[1, 0, 100, 0, 100], [1, 150, 30, 0, 30], [1, 230, 30, 50, 80]]);
  assert.deepEqual(model.marks.map((m) => m.pos), [0, 150, 230]);
  assert.deepEqual([model.total, model.tracks, model.titles.length], [260, 1, 0]);
  assert.deepEqual(L.usedClips(st).map((c) => c.name), ['a.mov', 'b.mov']);
});

test('layout: segment tracks by score, titles joined across the gap, items without audio off track 1', () => {
  const L = loadLogic();
  const st = L.newState();
  Object.assign(st, { w: [1, 0, 0], minlen: 1, thr: 70 });
  // a.mov: 0.8 exactly for 25 frames, then 0.79; b.mov: one long good stretch. Both read TAKE all along.
  const a = clip('GH5_a.mov', { fps: 25, every: 5, n: 10, each: (i) => ({ q: i < 5 ? 80 : 79 }) });
  const b = clip('GH5_b.mov', { fps: 25, every: 5, n: 10, each: () => ({ q: 90 }), a: { audio: 0 } });
  st.clips = [a, b];
  L.computeSegments(st);
  a.segs = [{ ...a.segs[0], outF: 25, last: 4, score: 0.8 }, { ci: 0, inF: 25, outF: 50, first: 5, last: 9, score: 0.79, move: 'static' }];
  st.segs = [...a.segs, ...b.segs];
  const model = L.layout(st, 1);
  assert.deepEqual(model.items.map((i) => [i.trk, i.pos, i.len, i.audio]),
    [[1, 0, 50, true], [3, 0, 25, false], [2, 25, 25, false], [1, 75, 50, false], [3, 75, 50, false]]);
  assert.deepEqual(model.titles.map((t) => [t.trk, t.text, t.pos, t.len]), [[4, 'TAKE', 0, 125], [5, 'GH5', 0, 125]]);
  assert.equal(L.layout(st, 0).titles.length, 2, 'touching titles join without a gap too');
  // A gap of 2 s is wider than the rule's reach only when the next title starts later.
  b.name = 'other.mov';
  assert.deepEqual(L.layout(st, 1).titles.map((t) => [t.trk, t.text, t.pos, t.len]),
    [[4, 'TAKE', 0, 125], [5, 'GH5', 0, 50], [5, 'CÂMERA', 75, 50]]);
});

test('cutSource points a stabilized segment at its file, with the clip timecode moved on', () => {
  const L = loadLogic();
  const st = L.newState();
  const c = clip('A001.MOV', { fps: 25, frames: 500, a: { timecode: '10:00:00:00' } });
  const d = clip('B.MOV', { fps: [30000, 1001], frames: 9000, a: { timecode: '01:00:00;00' } });
  st.clips = [c, d];
  const seg = { ci: 0, inF: 50, outF: 150, first: 0, last: 0, score: 0.9, move: 'static' };
  const seg2 = { ci: 1, inF: 1830, outF: 1900, first: 0, last: 0, score: 0.9, move: 'static' };
  const own = L.cutSource(st, seg);
  assert.deepEqual([own.src.path, own.src.name, own.inF, own.outF], [c.path, 'A001.MOV', 50, 150]);
  assert.deepEqual([own.src.a.frames, own.src.a.fps, own.src.a.timecode, own.src.a.width, own.src.a.audio], [500, 25, '10:00:00:00', 1920, 2]);
  st.stabOut = new Map([
    [seg, { path: '/Volumes/Card/Stabilizeds/A001_03_10-00-02-00_stab.mov', from: 25, to: 175 }],
    [seg2, { path: 'D:\\Card\\Stabilizeds\\B_01_x_stab.mov', from: 1800, to: 1930 }],
  ]);
  const cut = L.cutSource(st, seg);
  assert.deepEqual([cut.src.name, cut.src.a.frames, cut.src.a.timecode, cut.inF, cut.outF], ['A001_03_10-00-02-00_stab.mov', 150, '10:00:01:00', 25, 125]);
  assert.deepEqual([cut.src.a.fps, cut.src.a.width, cut.src.a.audio], [25, 1920, 2]);
  assert.equal(c.a.frames, 500, 'the clip analysis stays as it was');
  const cut2 = L.cutSource(st, seg2);
  assert.deepEqual([cut2.src.name, cut2.src.a.timecode, cut2.inF, cut2.outF], ['B_01_x_stab.mov', '01:01:00;02', 30, 100]);
});

test('FCP7 XML: the three-clip fixture in both organisations matches the expected files', () => {
  for (const layout of ['tracks', 'cuts']) {
    const text = build(fixture(layout), 'buildFcp7', NAME, true, 1);
    assert.equal(text, expected(`fcp7_${layout}.xml`), layout);
    checkParses(saved(text, 'xml'));
  }
});

test('FCPXML: the three-clip fixture in both organisations matches the expected files', () => {
  for (const layout of ['tracks', 'cuts']) {
    const text = build(fixture(layout), 'buildFcpxml', NAME, true, 1);
    assert.equal(text, expected(`fcpxml_${layout}.fcpxml`), layout);
    checkParses(saved(text, 'fcpxml'), RULES);
  }
});

// The fixture with its segments exported stabilized, so that segment items name files of their own.
function stabilized(layout) {
  const { L, st } = fixture(layout);
  st.stabOut = new Map(st.segs.map((seg, k) => [seg, { path: `/Volumes/Card/Stabilizeds/s${k} & <${k}>.mov`, from: Math.max(0, seg.inF - 25), to: seg.outF }]));
  return { L, st };
}

test('FCP7 XML: ids unique, each file described once then referred to, links resolve, text tracks off', () => {
  const variants = [];
  for (const layout of ['tracks', 'cuts']) {
    for (const markers of [true, false]) {
      variants.push([`${layout} markers ${markers}`, build(fixture(layout), 'buildFcp7', NAME, markers, 1), layout, markers]);
      variants.push([`${layout} stabilized`, build(stabilized(layout), 'buildFcp7', NAME, markers, 0), layout, markers]);
    }
  }
  for (const [what, text, layout, markers] of variants) {
    const file = saved(text, 'xml');
    checkParses(file);
    // A file's id repeats by design: its later uses refer to it.
    const ids = attrValues(file, '//*[not(self::file)]/@id | //file[*]/@id');
    assert.deepEqual(ids.filter((id, i) => ids.indexOf(id) !== i), [], `${what}: ids unique`);

    const fileIds = [...new Set(attrValues(file, '//file/@id'))];
    for (const id of fileIds) {
      assert.equal(xpath(file, `count(//file[@id="${id}"][*])`), '1', `${what}: ${id} described once`);
      assert.equal(xpath(file, `count((//file[@id="${id}"])[1]/pathurl)`), '1', `${what}: ${id} described at its first use`);
    }
    assert.equal(xpath(file, 'count(//file/pathurl)'), String(fileIds.length), `${what}: one description per path`);
    const urls = fileIds.map((id) => xpath(file, `string(//file[@id="${id}"]/pathurl)`));
    assert.equal(new Set(urls).size, urls.length, `${what}: no path described twice`);

    const refs = Number(xpath(file, 'count(//linkclipref)'));
    for (let k = 1; k <= refs; k++) {
      const ref = xpath(file, `string((//linkclipref)[${k}])`);
      assert.equal(xpath(file, `count(//clipitem[@id="${ref}"])`), '1', `${what}: ${ref} resolves`);
    }
    // Items carry links exactly when they carry their source's audio: never for a file without it.
    for (const id of fileIds) {
      const hasAudio = xpath(file, `count(//file[@id="${id}"]/media/audio)`) === '1';
      if (!hasAudio) assert.equal(xpath(file, `count(//clipitem[file/@id="${id}"][link])`), '0', `${what}: ${id}`);
    }

    const tracks = layout === 'tracks' ? 5 : 1;
    assert.equal(xpath(file, 'count(//video/track)'), String(tracks), what);
    for (let t = 1; t <= tracks; t++)
      assert.equal(xpath(file, `string(//video/track[${t}]/enabled)`), t >= 4 ? 'FALSE' : '', `${what}: track ${t}`);
    assert.equal(xpath(file, 'count(//generatoritem)'), layout === 'tracks' ? '6' : '0', what);
    assert.equal(xpath(file, 'count(//marker)'), markers ? '4' : '0', `${what}: markers`);
    assert.equal(xpath(file, 'string(/xmeml/sequence/name)'), NAME, `${what}: the name reads back`);
    assert.doesNotMatch(text, /&(?!amp;|lt;|gt;|quot;)|<(?![/?!a-z])/, `${what}: & and < escaped`);
  }
});

test('FCP7 XML: a 29.97 sequence starts at 01:00:00:00 as frame 108000, not drop frame', () => {
  const L = loadLogic();
  const st = L.newState();
  st.clips = [clip('a.mov', { fps: [30000, 1001], frames: 300, a: { timecode: '00:59:59;28' } })];
  L.computeSegments(st);
  const file = saved(L.buildFcp7(st, 'x', true, 0), 'xml');
  assert.equal(xpath(file, 'string(/xmeml/sequence/timecode/string)'), '01:00:00:00');
  assert.equal(xpath(file, 'string(/xmeml/sequence/timecode/frame)'), '108000');
  assert.equal(xpath(file, 'string(/xmeml/sequence/timecode/displayformat)'), 'NDF');
  assert.equal(xpath(file, 'string(/xmeml/sequence/rate/ntsc)'), 'TRUE');
  assert.equal(xpath(file, 'string(//file/timecode/frame)'), String(107892 - 2));
  assert.equal(xpath(file, 'string(//file/timecode/displayformat)'), 'DF');
});

// Time values of FCPXML: "0s", whole seconds, or a fraction in lowest terms.
function checkTimes(file, what) {
  const gcd = (x, y) => (y ? gcd(y, x % y) : x);
  const attrs = ['offset', 'start', 'duration', 'tcStart', 'frameDuration'];
  for (const value of attrValues(file, attrs.map((a) => `//@${a}`).join(' | '))) {
    const m = /^(0|[1-9]\d*)(?:\/([1-9]\d*))?s$/.exec(value);
    assert.ok(m, `${what}: ${value} is a time`);
    if (m[2] && !value.includes('frameDuration')) {
      const [n, d] = [BigInt(m[1]), BigInt(m[2])];
      assert.ok(d !== 1n, `${what}: ${value}`);
      if (!attrValues(file, `//format[@frameDuration="${value}"]/@id`).length) assert.equal(gcd(n, d), 1n, `${what}: ${value} in lowest terms`);
    }
  }
}

test('FCPXML: every file we write keeps the format rules, anchored items before markers', () => {
  const variants = [];
  for (const layout of ['tracks', 'cuts']) {
    for (const markers of [true, false]) {
      variants.push([`${layout} markers ${markers}`, build(fixture(layout), 'buildFcpxml', NAME, markers, 1)]);
      variants.push([`${layout} stabilized`, build(stabilized(layout), 'buildFcpxml', NAME, markers, 2)]);
    }
  }
  const L = loadLogic();
  const st = L.newState();
  variants.push(['empty', L.buildFcpxml(st, 'vazio', true, 1)]);
  for (const [what, text] of variants) {
    const file = saved(text, 'fcpxml');
    checkParses(file, RULES);
    checkTimes(file, what);
    assert.equal(xpath(file, 'count(//asset-clip/marker[following-sibling::asset-clip or following-sibling::title])'), '0', what);
    assert.equal(xpath(file, 'count(//spine/*[not(self::asset-clip or self::gap)])'), '0', `${what}: the spine holds clips and gaps`);
    assert.equal(xpath(file, 'count(//spine/*/*[self::asset-clip or self::title][not(@lane)])'), '0', `${what}: attached items sit on lanes`);
    assert.equal(xpath(file, 'count(//gap[@name!="Respiro"])'), '0');
    assert.equal(xpath(file, 'string(//project/@name)'), what === 'empty' ? 'vazio' : NAME);
    assert.doesNotMatch(text, /&(?!amp;|lt;|gt;|quot;)|<(?![/?!a-z])/, `${what}: & and < escaped`);
  }
});

test('FCPXML: sequence start, assets per use, the title effect and foreign rates', () => {
  const cases = [
    { fps: [30000, 1001], tcStart: '18018/5s', frameDuration: '1001/30000s' },
    { fps: 25, tcStart: '3600s', frameDuration: '1/25s' },
    { fps: [24000, 1001], tcStart: '18018/5s', frameDuration: '1001/24000s' },
  ];
  for (const c of cases) {
    const L = loadLogic();
    const st = L.newState();
    st.clips = [clip('a.mov', { fps: c.fps, frames: 100 })];
    L.computeSegments(st);
    const file = saved(L.buildFcpxml(st, 'x', false, 0), 'fcpxml');
    assert.equal(xpath(file, 'string(//sequence/@tcStart)'), c.tcStart, JSON.stringify(c.fps));
    assert.equal(xpath(file, 'string(//format[@id="r1"]/@frameDuration)'), c.frameDuration);
  }

  // One clip with audio, used whole and by one segment with titles: r1, a1 (with audio), a2 (video only), e4.
  const L = loadLogic();
  const st = L.newState();
  Object.assign(st, { w: [1, 0, 0], minlen: 1 });
  st.clips = [clip('a.mov', { fps: 25, every: 5, n: 20, a: { timecode: '00:00:10:00', audio: 2 } })];
  L.computeSegments(st);
  let file = saved(L.buildFcpxml(st, 'x', true, 0), 'fcpxml');
  assert.deepEqual(attrValues(file, '/fcpxml/resources/*/@id'), ['r1', 'a1', 'a2', 'e4']);
  assert.deepEqual(attrValues(file, '//asset/@hasAudio'), ['1', '0']);
  assert.deepEqual(attrValues(file, '//asset/@start'), ['10s', '10s']);
  assert.deepEqual(attrValues(file, '//asset-clip/@ref'), ['a1', 'a2']);
  assert.deepEqual(attrValues(file, '//title/@ref'), ['e4', 'e4']);
  assert.deepEqual(attrValues(file, '//title/@lane'), ['3', '4']);

  st.layout = 'cuts';
  file = saved(L.buildFcpxml(st, 'x', true, 0), 'fcpxml');
  assert.equal(xpath(file, 'count(//effect)'), '0', 'no titles, no effect');
  assert.equal(xpath(file, 'count(//asset-clip/marker)'), '1');

  // A 23.976 clip in a 25 sequence keeps its own format and start; its duration is in sequence time.
  const M = loadLogic();
  const foreign = M.newState();
  foreign.clips = [clip('pal.mov', { fps: 25, frames: 2500 }), clip('film.mov', { fps: [24000, 1001], frames: 240, a: { timecode: '01:00:00:00' } })];
  M.computeSegments(foreign);
  file = saved(M.buildFcpxml(foreign, 'x', false, 1), 'fcpxml');
  assert.deepEqual(attrValues(file, '//format/@frameDuration'), ['1/25s', '1001/24000s']);
  assert.deepEqual(attrValues(file, '//asset/@start'), ['0s', '18018/5s']);
  assert.deepEqual(attrValues(file, '//asset/@duration'), ['100s', '1001/100s']);
  assert.deepEqual(attrValues(file, '//spine/asset-clip/@duration'), ['100s', '10s'], '240 f at 23.976 is 250 f at 25');
  assert.deepEqual(attrValues(file, '//spine/asset-clip/@format'), ['r1', 'r2']);
  assert.deepEqual(attrValues(file, '//spine/gap/@duration'), ['1s']);
  assert.deepEqual(attrValues(file, '//spine/*/@offset'), ['0s', '100s', '101s']);
});

test('in the page the logger scripts add no global, and without its view the screen stays down', () => {
  const { loadPage } = require('./support/page');
  const { LOGGER } = require('./support/decupador_page');
  const names = (page) => new Set(Object.getOwnPropertyNames(page.window));
  const bare = loadPage({ only: ['app.js'] });
  const before = names(bare);
  bare.close();
  const settings = JSON.stringify({ preset: 'custom', thr: 10, ex: 'not a list' });
  let storageReads = 0;
  const page = loadPage({
    only: ['app.js', ...LOGGER],
    storage: { 'dc.settings': settings },
    before(window) {
      const getItem = window.Storage.prototype.getItem;
      window.Storage.prototype.getItem = function (key) {
        if (key === 'dc.settings') storageReads++;
        return getItem.call(this, key);
      };
    },
  });
  assert.deepEqual([...names(page)].filter((n) => !before.has(n)), []);
  assert.equal(page.window.DC_SCENES, undefined);
  assert.equal(storageReads, 1, 'the screen read its settings once');
  page.close();

  storageReads = 0;
  const noView = loadPage({
    only: ['app.js', ...LOGGER],
    before(window) {
      window.document.getElementById('view-decupador').remove();
      window.Storage.prototype.getItem = () => storageReads++;
    },
  });
  assert.equal(storageReads, 0, 'no view, no screen');
  noView.close();
});
