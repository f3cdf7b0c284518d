'use strict';
// "Editor - Montar no After.jsx" under node: parsed as ES3 (as After Effects' engine reads it), then
// run against a mock After Effects with the test hook HVQ_TEST.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const vm = require('node:vm');
const acorn = require('acorn');

const SCRIPT = path.join(__dirname, '..', '..', 'src', 'editor', 'Editor - Montar no After.jsx');
const text = fs.readFileSync(SCRIPT, 'utf8');

// A property with keyframes, as the layers' Scale, Position and Source Text are.
class Property {
  constructor(value) { this.value = value; this.keys = []; }
  // Arrays made in the script's context are copied into this one, so the tests compare them plainly.
  setValue(v) { this.value = Array.isArray(v) ? [...v] : v; }
  setValueAtTime(t, v) { this.keys.push({ t, v: JSON.parse(JSON.stringify(v)) }); }
}

class TextDocument {
  constructor(text, ranges) {
    this.text = text;
    if (ranges) {
      this.characterRange = (a, b) => {
        const range = { start: a, end: b };
        (this.ranges = this.ranges || []).push(range);
        return range;
      };
    }
  }
}

class Layer {
  constructor(comp, source, name) {
    this.comp = comp;
    this.source = source;
    this.name = name;
    this.hasAudio = !!(source && source.hasAudio);
    this.audioEnabled = true;
    this.comment = '';
    this.props = { Scale: new Property([100, 100]), Position: new Property([0, 0]) };
  }
  property(name) { return this.props[name]; }
  moveToBeginning() { this.comp.layers.list.splice(this.comp.layers.list.indexOf(this), 1); this.comp.layers.list.unshift(this); }
}

function afterEffects({ files = {}, env = {}, ranges = true, dialog = null, failOn = null } = {}) {
  const log = [];
  const alerts = [];
  const items = [];
  const comps = [];
  class Comp {
    constructor(name, w, h, pa, duration, fps) {
      Object.assign(this, { name, width: w, height: h, pixelAspect: pa, duration, frameRate: fps });
      const comp = this;
      this.layers = {
        list: [],
        add(source) {
          if (failOn === 'layer') { const e = new Error('camada recusada'); e.line = 7; throw e; }
          const layer = new Layer(comp, source, source.name);
          this.list.unshift(layer);
          return layer;
        },
        addText(t) {
          const layer = new Layer(comp, null, t);
          layer.props['Source Text'] = new Property(new TextDocument(t, ranges));
          this.list.unshift(layer);
          return layer;
        },
      };
    }
    openInViewer() { this.opened = true; }
  }
  const app = {
    project: {
      items: {
        addFolder(name) { const f = { name, kind: 'folder' }; items.push(f); log.push('folder ' + name); return f; },
        addComp(...args) { const c = new Comp(...args); comps.push(c); items.push(c); log.push('comp ' + args[0]); return c; },
      },
      importFile(options) {
        const p = options.file.path;
        const item = { name: path.basename(p), path: p, hasAudio: !p.endsWith('.png') };
        items.push(item);
        log.push('import ' + p);
        return item;
      },
    },
    beginUndoGroup(name) { log.push('begin ' + name); },
    endUndoGroup() { log.push('end'); },
  };
  class File {
    constructor(p) { this.path = p; this.fsName = p; this.encoding = ''; }
    get exists() { return Object.prototype.hasOwnProperty.call(files, this.path); }
    open(mode) { return mode === 'r' && this.exists; }
    read() { return files[this.path]; }
    close() {}
    static openDialog(title, filter) { log.push(`dialog ${title} ${filter}`); return dialog ? new File(dialog) : null; }
  }
  const hvq = {};
  const context = vm.createContext({
    app, File, alert: (t, title) => alerts.push({ t, title }),
    ImportOptions: function ImportOptions(file) { this.file = file; },
    ParagraphJustification: { CENTER_JUSTIFY: 'center' },
    $: { getenv: (name) => (name in env ? env[name] : null) },
    HVQ_TEST: hvq,
  });
  vm.runInContext(text, context, { filename: SCRIPT });
  return { log, alerts, comps, items, report: hvq.report };
}

const PACK = '/pkg/montagem.json';
function manifest(overrides = {}) {
  return JSON.stringify({
    name: 'Demo',
    fps: [30000, 1001],
    duration: 12.5,
    sources: [
      { path: '/v/a.mp4', video: true, width: 1920, height: 1080, lut: '/pkg/a.cube' },
      { path: '/v/b.mov', video: true, width: 1280, height: 720 },
      { path: '/v/voz.wav', video: false, width: 0, height: 0 },
    ],
    clips: [
      { source: 0, at: 0, in: 2, out: 6 },
      { source: 1, at: 4, in: 10, out: 12.5 },
    ],
    wav: '/pkg/mix.wav',
    captions: [
      { t0: 0.5, t1: 2, words: [['olha', 0.5], ['só', 1.2]] },
      { t0: 3, t1: 3, words: [['fim', 2.5]] },
    ],
    captionStyle: 'forte',
    ...overrides,
  });
}

test('the script is ES3 and never evaluates text', () => {
  acorn.parse(text, { ecmaVersion: 3 });
  assert.doesNotMatch(text, /\beval\s*\(|new Function|\blet\b|\bconst\b|=>/);
  assert.match(text, /^\/\/[^\n]*\n(\/\/[^\n]*\n)*\(function \(\) \{/);
});

test('a package becomes a composition, clips first on top, the mix above them', () => {
  const ae = afterEffects({ files: { [PACK]: manifest() }, env: { HVQ_PACK: PACK } });
  assert.deepEqual(ae.alerts, []);
  assert.equal(ae.report, 'Montagem do Editor pronta: 2 clipes, 2 legendas, mixagem na primeira camada.\n' +
    'O LUT de cor de cada clipe está no comentário da camada.');
  assert.equal(ae.log[0], 'begin Editor - montar');
  assert.equal(ae.log[ae.log.length - 1], 'end');
  const comp = ae.comps[0];
  assert.equal(comp.name, 'Editor - Demo');
  assert.deepEqual([comp.width, comp.height, comp.pixelAspect, comp.duration], [1920, 1080, 1, 12.5]);
  assert.ok(Math.abs(comp.frameRate - 29.97002997) < 1e-6);
  assert.ok(comp.opened);
  const list = comp.layers.list;
  const mix = list.find((l) => l.name === 'Editor - mixagem');
  assert.equal(mix.startTime, 0);
  const clips = list.filter((l) => l.source && l !== mix);
  assert.ok(list.indexOf(mix) < list.indexOf(clips[0]), 'the mix above the clips');
  assert.deepEqual(clips.map((l) => l.source.path), ['/v/a.mp4', '/v/b.mov']);
  const [a, b] = clips;
  assert.deepEqual([a.startTime, a.inPoint, a.outPoint], [-2, 0, 4]);
  assert.deepEqual([b.startTime, b.inPoint, b.outPoint], [-6, 4, 6.5]);
  assert.equal(a.audioEnabled, false);
  assert.equal(a.comment, 'LUT do Editor: /pkg/a.cube');
  assert.equal(b.comment, '');
  assert.deepEqual(b.property('Scale').value, [150, 150], '1280×720 in 1920×1080 at 150 %');
  assert.deepEqual(a.property('Scale').value, [100, 100]);
});

test('captions: forte in capitals with highlight keyframes, leve smaller and plain', () => {
  let ae = afterEffects({ files: { [PACK]: manifest() }, env: { HVQ_PACK: PACK } });
  let texts = ae.comps[0].layers.list.filter((l) => l.props['Source Text']).reverse();
  assert.deepEqual(texts.map((l) => l.name), ['Legenda 1', 'Legenda 2']);
  const doc = texts[0].property('Source Text').value;
  assert.equal(doc.text, 'OLHA SÓ');
  assert.equal(doc.fontSize, 65);
  assert.equal(doc.strokeWidth, 5);
  assert.deepEqual([...doc.fillColor], [1, 1, 1]);
  assert.deepEqual(texts[0].property('Position').value, [960, 1080 * 0.82]);
  assert.deepEqual([texts[1].inPoint, texts[1].outPoint], [3, 3 + 1001 / 30000]);
  const keys = texts[0].property('Source Text').keys;
  assert.deepEqual(keys.map((k) => k.t), [0.5, 1.2]);
  assert.deepEqual(keys.map((k) => k.v.ranges.slice(-1)[0]), [
    { start: 0, end: 4, fillColor: [0.65, 0.45, 1] },
    { start: 5, end: 7, fillColor: [0.65, 0.45, 1] },
  ]);
  assert.deepEqual(texts[1].property('Source Text').keys.map((k) => k.t), [3], 'a word before its caption keys at t0');

  ae = afterEffects({ files: { [PACK]: manifest({ captionStyle: undefined, wav: undefined }) }, env: { HVQ_PACK: PACK } });
  texts = ae.comps[0].layers.list.filter((l) => l.props['Source Text']).reverse();
  assert.equal(texts[0].property('Source Text').value.text, 'olha só');
  assert.equal(texts[0].property('Source Text').value.fontSize, 49);
  assert.equal(texts[0].property('Source Text').value.strokeWidth, 4);
  assert.deepEqual(texts[0].property('Source Text').keys, []);
  assert.match(ae.report, /^Montagem do Editor pronta: 2 clipes, 2 legendas\.\n/);

  // A host without character ranges gets no keyframes.
  ae = afterEffects({ files: { [PACK]: manifest({ captionStyle: 'medio' }) }, env: { HVQ_PACK: PACK }, ranges: false });
  texts = ae.comps[0].layers.list.filter((l) => l.props['Source Text']);
  assert.ok(texts.every((l) => l.property('Source Text').keys.length === 0));
});

test('the manifest is found through the hand-over file, then the dialog', () => {
  const handover = '/home/u/Library/Application Support/Halvenor/Editor/ultima_montagem.txt';
  let ae = afterEffects({ files: { [handover]: PACK + ' \n', [PACK]: manifest() }, env: { HOME: '/home/u', HVQ_PACK: '' } });
  assert.equal(ae.comps.length, 1);
  ae = afterEffects({ files: { [PACK]: manifest() }, env: { HOME: '/home/u' }, dialog: PACK });
  assert.ok(ae.log.includes('dialog Escolha o montagem.json do Editor *.json'));
  assert.equal(ae.comps.length, 1);
  ae = afterEffects({ env: { HOME: '/home/u' } });
  assert.deepEqual(ae.alerts, []);
  assert.equal(ae.comps.length, 0, 'no choice, no message');
});

test('what stops the assembly', () => {
  let ae = afterEffects({ env: { HVQ_PACK: '/nada.json' } });
  assert.deepEqual(ae.alerts.map((a) => a.t), ['Não consegui ler /nada.json']);
  for (const bad of ['{"name": "x",}', '{"a": eval("1")}', '[1, 2', '{"a": 1} x', '"\\q"']) {
    ae = afterEffects({ files: { [PACK]: bad }, env: { HVQ_PACK: PACK } });
    assert.equal(ae.alerts.length, 1, bad);
    assert.match(ae.alerts[0].t, /^Pacote do Editor inválido: /, bad);
  }
  ae = afterEffects({ files: { [PACK]: manifest() }, env: { HVQ_PACK: PACK }, failOn: 'layer' });
  assert.deepEqual(ae.alerts.map((a) => a.t), ['Não consegui montar: camada recusada (linha 7)']);
  assert.deepEqual(ae.log.slice(-1), ['end'], 'the undo group is closed');
  assert.equal(ae.report, undefined);
});

test('the JSON reader reads what JSON allows', () => {
  const raw = manifest({ name: 'Aspas "x" é\t' }).replace('é', '\\u00e9').replace('Aspas', 'A\\/spas');
  const ae = afterEffects({ files: { [PACK]: raw }, env: { HVQ_PACK: PACK } });
  assert.deepEqual(ae.alerts, []);
  assert.equal(ae.comps[0].name, 'Editor - A/spas "x" é\t');
});
