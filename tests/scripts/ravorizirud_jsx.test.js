'use strict';
// The After Effects organizing panel, run under node against the mock host in ae_mock.js.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const acorn = require('acorn');
const {
  SCRIPT, Project, Panel, host, runPanel, organize,
  AVLayer, TextLayer, ShapeLayer, CameraLayer, LightLayer,
} = require('./ae_mock.js');

// A project with one of everything, much of it out of place.
function sampleProject(file = null) {
  const p = new Project({ file });
  const old = p.folder('Comps antigas');
  const older = p.folder('velhas', old);
  const footage = p.folder('Footage');
  const day1 = p.folder('Day 1', footage);
  const myVideo = p.folder('03 Vídeo'); // a root folder of a category's name is reused
  const other = p.folder('Outros');
  const deepImages = p.folder('05 Imagens', other); // the same name deeper down is not
  // A folder listed before the folder that holds it takes a second pass to delete both.
  const inner = p.folder('Dentro');
  const box = p.folder('Caixa');
  inner._parent = box;

  const it = {};
  it.main = p.comp('Main');
  it.pre = p.comp('Pre', older);
  it.other = p.comp('Other');
  it.clip = p.media('clip.mov', {}, day1);
  it.music = p.media('music.wav', { video: false }, day1);
  it.logo = p.media('logo.png', { still: true }, deepImages);
  it.seq = p.media('render_[0000-0100].png');
  it.art = p.media('art.psd', { still: true }, inner);
  it.solid = p.solid('Black Solid');
  it.holder = p.placeholder('Placeholder');
  it.gone = p.media('gone.mov', { missing: true });
  it.idle = p.media('unused.mov', {}, myVideo);

  const L = {};
  L.clip = it.main.addLayer(AVLayer, 'clip', { source: it.clip });
  L.pre = it.main.addLayer(AVLayer, 'pre', { source: it.pre });
  L.text = it.main.addLayer(TextLayer, 'title');
  L.shape = it.main.addLayer(ShapeLayer, 'shape');
  L.nul = it.main.addLayer(AVLayer, 'null', { nullLayer: true });
  L.adjust = it.main.addLayer(AVLayer, 'adjust', { adjustmentLayer: true, source: it.solid });
  L.camera = it.main.addLayer(CameraLayer, 'camera');
  L.light = it.main.addLayer(LightLayer, 'light');
  L.music = it.main.addLayer(AVLayer, 'music', { source: it.music, locked: true });
  L.logo = it.main.addLayer(AVLayer, 'logo', { source: it.logo });
  L.seq = it.main.addLayer(AVLayer, 'seq', { source: it.seq });
  L.art = it.main.addLayer(AVLayer, 'art', { source: it.art });
  L.solid = it.main.addLayer(AVLayer, 'solid', { source: it.solid, label: 15 });
  L.holder = it.pre.addLayer(AVLayer, 'holder', { source: it.holder });
  return { p, it, L };
}

const FIRST_SUMMARY = [
  'Projeto organizado.',
  '2 comps principais, 1 precomps, 2 vídeos, 1 áudios, 1 imagens, 1 sequências, 1 gráficos, 1 sólidos, 2 faltando.',
  '12 itens movidos, 12 itens e 13 camadas com cor nova.',
  '1 sem uso foram para "99 Não usados" (nada foi apagado).',
  '2 arquivos faltando estão em "09 Faltando".',
  '8 pastas vazias apagadas.',
  'Ctrl+Z desfaz tudo.',
].join('\n');

test('sorts a project into typed, coloured root folders with the summary', () => {
  const { p, it, L } = sampleProject();
  const h = host({ project: p });
  organize(h);

  assert.deepEqual(h.alerts, [{ text: FIRST_SUMMARY, title: 'Ravorizirud' }]);
  const placed = Object.fromEntries(Object.entries(it).map(([k, item]) => [k, [item.where(), item.label]]));
  assert.deepEqual(placed, {
    main: ['01 Comps', 10], other: ['01 Comps', 10], pre: ['02 Precomps', 5],
    clip: ['03 Vídeo', 8], music: ['04 Áudio', 7], logo: ['05 Imagens', 6], seq: ['06 Sequências', 14],
    art: ['07 Gráficos', 11], solid: ['08 Sólidos', 15], holder: ['09 Faltando', 1], gone: ['09 Faltando', 1],
    // Idle footage takes its category's label but lands in the idle folder.
    idle: ['99 Não usados', 8],
  });
  // Emptied user folders are gone, nested ones and out-of-order ones too; folders carry their label.
  const roots = p.list.filter((i) => i.parentFolder === p.rootFolder).map((f) => [f.name, f.label]);
  assert.deepEqual(roots, [
    ['03 Vídeo', 8], ['01 Comps', 10], ['02 Precomps', 5], ['04 Áudio', 7], ['05 Imagens', 6],
    ['06 Sequências', 14], ['07 Gráficos', 11], ['08 Sólidos', 15], ['09 Faltando', 1], ['99 Não usados', 0],
  ]);
  const labels = Object.fromEntries(Object.entries(L).map(([k, layer]) => [k, layer.label]));
  assert.deepEqual(labels, {
    clip: 8, pre: 5, text: 3, shape: 9, nul: 2, adjust: 13, camera: 16, light: 16,
    music: 7, logo: 6, seq: 14, art: 11, solid: 15, holder: 1,
  });
  assert.equal(L.music.locked, true, 'a locked layer is locked again');
  assert.equal(it.main.name, 'Main', 'no prefix by default');

  // One undo group wraps every change.
  assert.deepEqual(h.events, [['begin', 'Organizar projeto', 0], ['end', p.changes.length]]);
});

test('a second run changes nothing and still counts the categories', () => {
  const { p } = sampleProject();
  organize(host({ project: p }));
  const before = p.changes.length;
  const h = host({ project: p });
  organize(h);
  assert.deepEqual(p.changes.slice(before), []);
  assert.equal(h.alerts[0].text, [
    'Projeto organizado.',
    '2 comps principais, 1 precomps, 2 vídeos, 1 áudios, 1 imagens, 1 sequências, 1 gráficos, 1 sólidos, 2 faltando.',
    '0 itens movidos, 0 itens e 0 camadas com cor nova.',
    '1 sem uso foram para "99 Não usados" (nada foi apagado).',
    '2 arquivos faltando estão em "09 Faltando".',
    'Ctrl+Z desfaz tudo.',
  ].join('\n'));
});

test('classifies footage by source, file and extension', () => {
  const p = new Project();
  const cases = [
    ['precomp in use', () => { const c = p.comp('inner'); p.comp('outer').addLayer(AVLayer, 'l', { source: c }); return c; }, '02 Precomps'],
    ['comp used nowhere', () => p.comp('lonely'), '01 Comps'],
    ['solid', () => p.solid('Red Solid'), '08 Sólidos'],
    ['placeholder', () => p.placeholder('Missing comp'), '09 Faltando'],
    ['missing file', () => p.media('lost.png', { still: true, missing: true }), '09 Faltando'],
    ['psd', () => p.media('layers.PSD', { still: true }), '07 Gráficos'],
    ['ai sequence', () => p.media('vector_[01-10].ai'), '07 Gráficos'],
    ['audio only', () => p.media('voice.mp3', { video: false }), '04 Áudio'],
    ['single png', () => p.media('one.png', { still: true }), '05 Imagens'],
    ['still of any format', () => p.media('frame.xyz', { still: true }), '05 Imagens'],
    ['png sequence', () => p.media('seq_[001-100].png'), '06 Sequências'],
    ['exr sequence, upper case', () => p.media('plate_[1-50].EXR'), '06 Sequências'],
    ['video', () => p.media('take.mp4'), '03 Vídeo'],
    ['no extension', () => p.media('README'), '03 Vídeo'],
  ];
  const made = cases.map(([what, make]) => [what, make()]);
  // A dot in a folder name is not an extension; without a name the full path is used.
  const dotted = p.media('x');
  dotted.mainSource.file = { fsName: '/media/shots.png/take' };
  const byPath = p.media('y', { still: false });
  byPath.mainSource.file = { fsName: '/media/seq_0001.tga' };

  const h = host({ project: p });
  organize(h, { checks: { [`Mídia sem uso em "99 Não usados"`]: false } });
  for (let i = 0; i < cases.length; i++) {
    assert.equal(made[i][1].where(), cases[i][2], cases[i][0]);
  }
  assert.equal(dotted.where(), '03 Vídeo');
  assert.equal(byPath.where(), '06 Sequências');
});

test('the prefix goes on main compositions once, and only in a saved project', () => {
  for (const [what, file, name] of [
    ['saved .aep, URI-encoded name', { name: 'Meu%20Filme.aep' }, 'Meu Filme'],
    ['saved .AEPX', { name: 'Spot.AEPX' }, 'Spot'],
    ['unsaved', null, null],
  ]) {
    const p = new Project({ file });
    const main = p.comp('Main');
    const pre = p.comp('Pre');
    main.addLayer(AVLayer, 'pre', { source: pre });
    const done = p.comp(`${name || 'Meu Filme'} - Final`);
    const h = host({ project: p, settings: { 'Ravorizirud/prefix': '1' } });
    organize(h);
    assert.equal(main.name, name ? `${name} - Main` : 'Main', what);
    assert.equal(pre.name, 'Pre', `${what}: precomps keep their name`);
    assert.equal(done.name, `${name || 'Meu Filme'} - Final`, `${what}: already named`);
    const renamed = h.alerts[0].text.split('\n').filter((l) => l.includes('com o nome do projeto'));
    assert.deepEqual(renamed, name ? ['1 comps principais com o nome do projeto.'] : [], what);
  }
});

test('options come from the saved settings, defaults otherwise, and a run saves them', () => {
  const p = new Project();
  const folder = p.folder('Mine');
  const clip = p.media('clip.mov', {}, folder);
  const h = host({
    project: p,
    settings: { 'Ravorizirud/folders': '0', 'Ravorizirud/colors': 'true', 'Ravorizirud/prefix': '1' },
  });
  const panel = runPanel(h, new Panel());
  const values = panel.children.filter((c) => c.type === 'checkbox').map((c) => c.value);
  // folders "0", colors neither "1" nor "0", layerColors/unused/removeEmpty default on, prefix "1".
  assert.deepEqual(values, [false, false, true, true, true, true]);
  panel.find('Organizar projeto').onClick();
  assert.equal(clip.where(), 'Mine', 'folders off leaves items where they are');
  assert.equal(clip.label, 0, 'colours off leaves labels');
  assert.deepEqual(Object.fromEntries(h.store), {
    'Ravorizirud/folders': '0', 'Ravorizirud/colors': '0', 'Ravorizirud/prefix': '1',
    'Ravorizirud/layerColors': '1', 'Ravorizirud/unused': '1', 'Ravorizirud/removeEmpty': '1',
  });

  // Settings that cannot be read or written: defaults, and the run still happens.
  const h2 = host({ project: new Project(), settingsBroken: true });
  h2.app.project.media('a.wav', { video: false });
  const panel2 = runPanel(h2, new Panel());
  assert.deepEqual(panel2.children.filter((c) => c.type === 'checkbox').map((c) => c.value),
    [true, true, true, true, true, false]);
  panel2.find('Organizar projeto').onClick();
  assert.match(h2.alerts[0].text, /^Projeto organizado\.\n1 áudios\./);
});

test('docked it builds into the panel; alone it opens a centred palette', () => {
  const h = host({ project: new Project() });
  const panel = runPanel(h, new Panel());
  assert.equal(h.windows.length, 0);
  assert.deepEqual(panel.children.map((c) => [c.type, c.text]), [
    ['checkbox', 'Separar em pastas por tipo'],
    ['checkbox', 'Cores por tipo nos itens'],
    ['checkbox', 'Cores nas camadas das comps'],
    ['checkbox', 'Mídia sem uso em "99 Não usados"'],
    ['checkbox', 'Apagar pastas vazias'],
    ['checkbox', 'Nome do projeto nas comps principais'],
    ['button', 'Organizar projeto'],
    ['statictext', 'Ctrl+Z desfaz tudo · v1.0.0'],
  ]);
  assert.equal(panel.children[3].helpTip, 'Só move; nada é apagado.');
  assert.equal(panel.children[5].helpTip,
    'Renomear comp quebra expressões que chamam a comp pelo nome (comp("...")). Use com cuidado.');
  // Values made inside the script's context: compare their plain form.
  const plain = (v) => JSON.parse(JSON.stringify(v));
  assert.deepEqual(plain(panel.children[7].graphics.foregroundColor), { type: 'solid', color: [0.6, 0.6, 0.6], width: 1 });
  assert.deepEqual(plain([panel.orientation, panel.alignChildren, panel.margins, panel.spacing]),
    ['column', ['fill', 'top'], 12, 6]);
  panel.onResizing();
  assert.deepEqual(panel.layoutCalls.at(-1), ['resize']);

  const h2 = host({ project: new Project() });
  const win = runPanel(h2);
  assert.equal(h2.windows.length, 1);
  assert.deepEqual([win.type, win.text, win.properties.resizeable, win.centered, win.shown],
    ['palette', 'Ravorizirud', true, true, true]);
  assert.equal(win.children.length, 8);
});

test('an empty project or no project is refused with nothing else done', () => {
  for (const project of [new Project(), null]) {
    const h = host({ project });
    organize(h);
    assert.deepEqual(h.alerts, [{ text: 'O projeto está vazio.', title: undefined }]);
    assert.deepEqual(h.events, []);
    assert.equal(h.store.size, 0, 'options are not saved');
  }
});

test('an error during the run is reported with its line and the undo group is closed', () => {
  const p = new Project();
  p.media('a.mov');
  p.failOnLabel = true;
  const h = host({ project: p });
  organize(h);
  assert.deepEqual(h.alerts, [{ text: 'Não consegui organizar: label refused (linha 42)', title: undefined }]);
  assert.deepEqual(h.events.map((e) => e[0]), ['begin', 'end']);
});

test('the panel text is ECMAScript 3 and plain ASCII', () => {
  const text = fs.readFileSync(SCRIPT, 'utf8');
  assert.match(text, /^[\x09\x0a\x0d\x20-\x7e]*$/, 'ASCII only (other characters as \\u escapes)');
  const ast = acorn.parse(text, { ecmaVersion: 3, allowReserved: 'never' });
  // What ExtendScript lacks although the parser takes it: ES5 library calls and JSON.
  const es5 = new Set(['indexOf', 'lastIndexOf', 'forEach', 'map', 'filter', 'some', 'every', 'reduce',
    'reduceRight', 'trim', 'keys', 'isArray', 'bind', 'create', 'defineProperty', 'now', 'toISOString']);
  const found = [];
  (function visit(node) {
    if (!node || typeof node.type !== 'string') return;
    if (node.type === 'Identifier' && node.name === 'JSON') found.push('JSON');
    if (node.type === 'MemberExpression' && !node.computed && es5.has(node.property.name)) found.push(node.property.name);
    for (const value of Object.values(node)) {
      if (Array.isArray(value)) value.forEach(visit);
      else if (value && typeof value === 'object') visit(value);
    }
  })(ast);
  assert.deepEqual(found, []);
  assert.match(text, /var VERSION = "1\.0\.0";/);
});
