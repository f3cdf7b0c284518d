'use strict';
// Footage logger: the timeline writers read analysis records that another program wrote. Whatever
// JSON value stands in any field of a record, both files still come out: the FCP7 XML parses and
// the FCPXML keeps to the format's rules for the elements we write, and every number in them is a
// finite number.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const fc = require('fast-check');

// The same inputs on every run; ZRT_PROPERTY_SEED picks others (fast-check prints a failure's seed).
fc.configureGlobal({ seed: Number(process.env.ZRT_PROPERTY_SEED) || 20261218 });
const { loadLogic, measures, SOURCE_DIR } = require('./support/decupador');

const RULES = path.join(SOURCE_DIR, 'tests', 'ui', 'fixtures', 'decupador', 'fcpxml_written.dtd');
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'dc-export-props-'));
test.after(() => fs.rmSync(scratch, { recursive: true, force: true }));

// xmllint's complaint about the file, or null when it parses (and, with rules, keeps to them).
function complaint(text, rules) {
  const file = path.join(scratch, rules ? 'doc.fcpxml' : 'doc.xml');
  fs.writeFileSync(file, text);
  const args = ['--noout', '--nonet'];
  if (rules) args.push('--dtdvalid', rules);
  const run = spawnSync('xmllint', [...args, file], { encoding: 'utf8' });
  return run.status === 0 ? null : run.stderr;
}

// Text between tags and attribute values that should hold a number but do not.
const NUMBER_TAGS = ['duration', 'timebase', 'start', 'end', 'in', 'out', 'width', 'height', 'frame', 'samplerate', 'channelcount', 'depth'];
const NUMBER_ATTRS = ['width', 'height', 'audioChannels', 'audioRate', 'offset', 'start', 'duration', 'frameDuration', 'tcStart'];

function badNumbers(text) {
  const bad = [];
  for (const name of NUMBER_TAGS)
    for (const m of text.matchAll(new RegExp(`<${name}>([^<]*)</${name}>`, 'g')))
      if (!Number.isFinite(Number(m[1])) || m[1] === '') bad.push(m[0]);
  for (const name of NUMBER_ATTRS)
    for (const m of text.matchAll(new RegExp(` ${name}="([^"]*)"`, 'g')))
      if (!/^-?\d+(\/\d+)?s?$/.test(m[1])) bad.push(m[0]);
  return bad;
}

// Each field: a value the analyzer would write, or any JSON value at all.
const either = (usual) => fc.oneof(usual, fc.jsonValue());
const base64Vector = fc.uint8Array({ minLength: 512, maxLength: 512 }).map((bytes) => Buffer.from(bytes).toString('base64'));
const sampleRecord = fc.record({
  f: either(fc.nat(600)),
  m: either(fc.array(fc.integer({ min: 0, max: 100 }), { minLength: 9, maxLength: 9 })),
  fl: either(fc.constantFrom(0, 0, 2, 8)),
  h: either(fc.stringMatching(/^[0-9a-f]{16}$/)),
  sc: either(fc.nat(2)),
  mv: either(fc.array(fc.double({ min: -0.1, max: 0.1, noNaN: true }), { minLength: 4, maxLength: 4 })),
  mc: either(fc.constantFrom('static', 'pan', 'handheld')),
}, { requiredKeys: [] });
const analysisRecord = fc.record({
  frames: either(fc.nat(600)),
  fps: either(fc.constantFrom(23.976, 24, 25, 29.97, 50, 59.94)),
  fpsNum: either(fc.constantFrom(24000, 25, 30000, 0)),
  fpsDen: either(fc.constantFrom(1001, 1, 0)),
  timecode: either(fc.constantFrom('', '01:00:00:00', '00:59:59;28', '10:00:00.12')),
  width: either(fc.constantFrom(1920, 3840)),
  height: either(fc.constantFrom(1080, 2160)),
  codec: either(fc.constantFrom('h264', 'prores')),
  audio: either(fc.nat(4)),
  audioRate: either(fc.constantFrom(44100, 48000)),
  camera: either(fc.constantFrom('ILCE-7SM3', 'FX30')),
  every: either(fc.constantFrom(5, 6)),
  thumbStep: either(fc.nat(4)),
  scene: either(fc.record({ e: fc.array(either(base64Vector), { maxLength: 8 }) })),
  // The container stays a list of objects: the screen scores and draws every sample.
  samples: fc.array(sampleRecord, { maxLength: 30 }),
}, { requiredKeys: ['samples'] });
// What the file list gives: any text as a name, paths as they come.
const clipEntry = fc.record({ name: fc.string({ unit: 'binary', maxLength: 12 }), a: analysisRecord });

const axis = (k) => Array.from({ length: 512 }, (_, i) => (i === k ? 1 : 0));
const SCENES = { content: { PESSOAS: axis(0), NATUREZA: axis(1) }, framing: { 'PLANO MÉDIO': axis(2) } };

// Samples where every quality scale reads q, every `every` frames, in one shot without movement.
function plainSamples(n, every = 5, q = 90) {
  return Array.from({ length: n }, (_, i) => ({ f: i * every, m: measures(q), fl: 0, h: '0000000000000000', sc: 1, mv: [0, 0, 0, 0], mc: 'static' }));
}

// The inputs the first runs found, kept as examples: each broke a file or stopped the export.
const FOUND = [
  { width: '1920</width><x/>' },                // written as it stood: an element more in FCP7 XML
  { audioRate: ['a&b'] },                       // an ampersand of its own in FCP7 XML
  { frames: '25<' },                            // FCP7 XML broken; FCPXML stopped on its exact arithmetic
  { timecode: {} },                             // FCP7 XML stopped: a timecode that is no text
  { frames: null },                             // FCPXML stopped
  { frames: 2.5 },                              // FCPXML stopped: a fraction of a frame
  { fps: 0 },                                   // FCPXML stopped: a rate of nothing
  { fps: {} },                                  // FCPXML stopped: no rate at all
  { timecode: '9'.repeat(400) + ':00:00:00' },  // FCPXML stopped: a start beyond any number
  { scene: { e: ['!', 7] } },                   // both stopped: a scene vector that is not Base64
  { every: { toString: false } },               // both stopped: an object whose own "toString" is no function
  { camera: [{ toString: null }] },             // the same, one level down
  { samples: plainSamples(20).map((s, i) => (i === 3 ? { ...s, fl: { toString: '' }, h: { valueOf: 1, toString: 2 } } : s)) },
].map((over) => ({ name: 'found.mov', a: { frames: 100, fps: 25, width: 1920, height: 1080, audio: 2, every: 5, samples: plainSamples(20), ...over } }));

test('any analysis record gives FCP7 XML that parses and FCPXML that keeps to its rules', (t) => {
  globalThis.DC_SCENES = SCENES;
  t.after(() => delete globalThis.DC_SCENES);
  const steady = { name: 'b.mov', a: { frames: 250, fps: 25, width: 1920, height: 1080, audio: 2, every: 5, samples: plainSamples(50) } };
  fc.assert(fc.property(clipEntry, fc.constantFrom('tracks', 'cuts'), fc.constantFrom(0, 1), fc.boolean(), (entry, layout, gap, stabilized) => {
    const L = loadLogic();
    const st = L.newState();
    const odd = { path: '/footage/' + entry.name, name: entry.name, a: entry.a };
    const clips = [odd, { path: '/footage/b.mov', ...structuredClone(steady) }];
    Object.assign(st, { clips, preset: 'custom', w: [1, 0, 0], thr: 50, minlen: 0.2, max: 20, layout });
    L.markDuplicates(st);
    L.computeSegments(st);
    // A stabilized copy of every segment of the odd clip, its range as the stabilizer answers it.
    if (stabilized) st.stabOut = new Map(odd.segs.map((seg, k) => [seg, { path: `/stab/${k}.mov`, from: seg.inF, to: seg.outF }]));
    const fcp7 = L.buildFcp7(st, entry.name, true, gap);
    assert.equal(complaint(fcp7), null, fcp7);
    assert.deepEqual(badNumbers(fcp7), []);
    const fcpxml = L.buildFcpxml(st, entry.name, true, gap);
    assert.equal(complaint(fcpxml, RULES), null, fcpxml);
    assert.deepEqual(badNumbers(fcpxml), []);
  }), { numRuns: 80, examples: FOUND.map((entry) => [entry, 'tracks', 1, false]) });
});
