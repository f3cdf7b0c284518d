'use strict';
// The studio screens in the real page under jsdom, with a fake native side: preview scheduling,
// the header, the render progress, the keyframe strip on Timeshift, Blob's colours and Datamosh.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./support/page.js');
const { specs } = require('./support/studio.js');

const CLIP = { width: 1920, height: 1080, fps: 25, frames: 250 };

async function settle(page, n = 8) {
  for (let i = 0; i < n; i++) await page.settle();
}

// A promise the test resolves by hand, to hold a preview in flight.
function deferred() {
  let resolve;
  const promise = new Promise((r) => {
    resolve = r;
  });
  return { promise, resolve };
}

// The page with every studio answered: a downloaded package without hosts, the specifications
// above, no user presets; `over` replaces answers.
async function studioPage(over = {}, options = {}) {
  const answers = {
    dm_pick_video: '/clips/praia.mov',
    dm_pick_output: (args) => '/out/' + args.suggested,
  };
  for (const p of ['zc', 'zs', 'zb', 'cr', 'dm']) {
    answers[p + '_state'] = { downloaded: '1.0.0', hosts: [], resolve_found: false };
    answers[p + '_specs'] = JSON.parse(JSON.stringify(specs[p]));
    answers[p + '_presets'] = [];
    answers[p + '_probe'] = CLIP;
    answers[p + '_preview'] = 'UE5H';
  }
  const page = loadPage({ answers: { ...answers, ...over }, ...options });
  await settle(page);
  page.tick(0);
  await settle(page);
  return page;
}

const mainPreviews = (page, p) => page.bridge.callsOf(p + '_preview').filter((a) => a.maxw === 960);
const input = (page, el, value) => {
  el.value = String(value);
  el.dispatchEvent(new page.window.Event('input', { bubbles: true }));
};
const change = (page, el, value) => {
  el.value = String(value);
  el.dispatchEvent(new page.window.Event('change', { bubbles: true }));
};
const pointer = (page, el, type, init = {}) => el.dispatchEvent(new page.window.MouseEvent(type, { bubbles: true, cancelable: true, ...init }));
const plain = (value) => JSON.parse(JSON.stringify(value));
const control = (page, p, id) => page.document.querySelector(`#${p}-controls [data-param="${id}"]`);

async function pickClip(page, p) {
  page.click(page.$(p + '-clip').querySelector('button'));
  await settle(page);
  page.tick(0);
  await settle(page);
}

test('each studio script fills its empty section: header, tabs, notice, layout and plug-ins panel, markup as elements', () => {
  const page = loadPage({ only: ['app.js', 'studio.js', 'datamosh.js', 'camera.js', 'keyline.js', 'shift.js', 'blob.js', 'crt.js'] });
  const studios = [['zc', 'zyrncamera', 'Dovedu Zud'], ['zs', 'zyrnshift', 'Timeshift'], ['zb', 'zyrnblob', 'Blob'], ['cr', 'rastrel', 'Scanline'],
    ['dm', 'datamosh', 'Datamosh']];
  const texts = (nodes) => Array.from(nodes, (n) => n.textContent);
  for (const [p, view, name] of studios) {
    const section = page.$('view-' + view);
    assert.deepEqual(Array.from(section.children, (c) => c.id || c.className), ['hero', `${p}-tabs`, `${p}-studio`, `${p}-plugins`], view);
    assert.equal(section.querySelector('.hero-icon > svg').namespaceURI, 'http://www.w3.org/2000/svg', view);
    assert.equal(section.querySelector('.hero h1').textContent, name);
    const about = section.querySelector('.hero-text > p');
    assert.match(about.textContent, /\. Vem no bundle ZyrnCreative\.$/, view);
    assert.equal(about.querySelector('b').textContent, 'ZyrnCreative');
    assert.deepEqual(texts(section.querySelectorAll('.badges > .badge')), ['verificando…', 'não baixado'], view);
    assert.deepEqual([`${p}-btn-install`, `${p}-btn-download`, `${p}-btn-uninstall`].map((id) => [page.$(id).textContent, page.$(id).hidden]),
      [[`Baixar o ${name}`, false], [`Baixar o ${name}`, false], ['Remover plugins', true]], view);
    const tabs = Array.from(page.$(`${p}-tabs`).children);
    assert.deepEqual(tabs.map((t) => [t.textContent, t.dataset.panel, section.contains(page.$(t.dataset.panel))]),
      [['Estúdio', `${p}-studio`, true], ['Plugins no AE e no Resolve', `${p}-plugins`, true]], view);
    const need = page.$(`${p}-need`);
    assert.ok(need.hidden, view);
    assert.equal(need.querySelector('p > b').textContent, `Baixe o ${name} para usar o Estúdio.`);
    assert.match(need.querySelector('p').textContent, /^Baixe o .+ para usar o Estúdio\. O Estúdio renderiza um vídeo novo .+\.$/, view);
    const layout = page.$(`${p}-studio`).querySelector(':scope > .st-layout');
    assert.ok(layout.hidden, view);
    for (const part of ['clip-a', 'clip', 'preview', 'frame', 'controls', 'preset-save', 'render', 'render-msg'].filter((k) => page.$(`${p}-${k}`)))
      assert.ok(layout.contains(page.$(`${p}-${part}`)), `${view}: ${part} in the layout`);
    assert.ok(layout.querySelector('.st-panel [data-sttab].on') && layout.querySelector('.st-dock'), view);
    if (p !== 'dm') assert.ok(layout.querySelector('[data-stpane="ajustes"] > p.hint').textContent.length > 40, `${view}: the fine controls' hint`);
    assert.deepEqual(texts(page.$(`${p}-hosts`).children), ['Procurando After Effects e DaVinci Resolve…'], view);
    const steps = Array.from(section.querySelectorAll('.steps > li'));
    assert.equal(steps.length, 3, view);
    assert.deepEqual(steps.slice(0, 2).map((li) => li.firstElementChild.outerHTML), ['<b>After Effects</b>', '<b>DaVinci Resolve</b>'], view);
    assert.ok(steps.every((li) => !li.textContent.includes('<') && li.querySelector('em')), `${view}: the steps' emphasis is markup`);
    for (const own of section.querySelectorAll('[id]')) assert.ok(own.id.startsWith(`${p}-`), `${view}: ${own.id}`);
  }
  const ids = Array.from(page.document.querySelectorAll('[id]'), (el) => el.id);
  assert.deepEqual(ids.filter((id, i) => ids.indexOf(id) !== i), [], 'no id appears twice');
  page.close();
});

test('Dovedu Zud starts on the fourth look, and a clip sets the frame slider one second in', async () => {
  const page = await studioPage();
  assert.equal(page.$('zc-look-name').textContent, 'Handycam · Handycam 2003');
  assert.deepEqual(Array.from(page.$('zc-profiles').children, (b) => [b.textContent, b.classList.contains('on')]),
    [['Fisheye', false], ['Digicam', false], ['Handycam', true], ['Webcam', false]]);
  assert.deepEqual(Array.from(page.$('zc-looks').children, (b) => [b.textContent, b.classList.contains('on')]),
    [['Handycam 2003', true], ['Handycam Noite', false]]);
  assert.deepEqual(Array.from(page.$('zc-controls').querySelectorAll('.st-sec-title'), (t) => t.textContent), ['Lente', 'Textura', 'Mistura e semente']);
  assert.ok(page.$('zc-controls').querySelector('[data-group="Texture"]').classList.contains('off'), 'a switched-off module is dimmed');
  page.click(page.$('zc-preset-restore'));
  assert.equal(page.$('zc-look-name').textContent, 'Handycam · Handycam 2003', '"Restaurar o look" keeps the fourth');
  assert.equal(page.document.querySelector('#zc-format [data-format="prores"]').hidden, true, 'no ProRes off a Mac');

  page.bridge.answers.zc_probe = { width: 720, height: 480, fps: 29.97, frames: 300 };
  await pickClip(page, 'zc');
  assert.equal(page.$('zc-clip').textContent.replace('Escolher', ''), 'praia.mov720×480 · 29,970 fps · 300 quadros');
  assert.deepEqual([page.$('zc-frame').max, page.$('zc-frame').value, page.$('zc-frame-label').textContent], ['299', '30', 'quadro 30 de 299']);
  page.bridge.answers.zc_probe = { width: 720, height: 480, fps: 25, frames: 1 };
  await pickClip(page, 'zc');
  assert.deepEqual([page.$('zc-frame').max, page.$('zc-frame').value], ['0', '0'], 'a 1-frame clip');
  assert.match(page.$('zc-clip').textContent, /· 25 fps ·/);
  const sent = JSON.parse(mainPreviews(page, 'zc').at(-1).params);
  assert.equal(sent.textureOn, false, 'a switched-off module is still sent');
  assert.equal('keys' in sent, false, 'Dovedu Zud sends no keyframes');
  page.close();
});

test('ten slider moves give one preview; a change during a preview gives exactly one more', async () => {
  const held = [];
  const page = await studioPage({
    zc_preview: (args) => {
      if (args.maxw !== 960) return 'VEhVTUI=';
      const d = deferred();
      held.push(d);
      return d.promise;
    },
  });
  await pickClip(page, 'zc');
  assert.equal(mainPreviews(page, 'zc').length, 1, 'the clip asks for a preview at once');
  held.shift().resolve('UE5H');
  await settle(page);

  const slider = control(page, 'zc', 'fisheye').querySelector('input[type="range"]');
  for (let i = 1; i <= 10; i++) {
    input(page, slider, i / 20);
    page.tick(20);
  }
  await settle(page);
  assert.equal(mainPreviews(page, 'zc').length, 1, 'nothing before the 300 ms of stillness');
  page.tick(300);
  await settle(page);
  assert.equal(mainPreviews(page, 'zc').length, 2);
  assert.equal(JSON.parse(mainPreviews(page, 'zc')[1].params).fisheye, 0.5);

  input(page, slider, 0.9);
  page.tick(300);
  input(page, slider, 0.95);
  page.tick(300);
  await settle(page);
  assert.equal(mainPreviews(page, 'zc').length, 2, 'changes while one is in flight wait for it');
  held.shift().resolve('UE5H');
  await settle(page);
  assert.equal(mainPreviews(page, 'zc').length, 3, 'exactly one more');
  assert.equal(JSON.parse(mainPreviews(page, 'zc')[2].params).fisheye, 0.95, 'with the values of that moment');
  held.shift().resolve('UE5H');
  await settle(page);
  page.tick(1000);
  await settle(page);
  assert.equal(mainPreviews(page, 'zc').length, 3);
  assert.equal(page.$('zc-preview').querySelector('img').alt, 'prévia do Dovedu Zud');
  page.close();
});

test('a failed preview shows the tool\'s text as text, and the compare frame is asked once', async () => {
  const page = await studioPage({ zc_preview: () => { throw '<b>falhou</b>'; } });
  await pickClip(page, 'zc');
  assert.equal(page.$('zc-preview').textContent, '<b>falhou</b>');
  assert.equal(page.$('zc-preview').querySelector('b'), null);
  page.bridge.answers.zc_preview = (a) => (JSON.parse(a.params).intensity === 0 ? 'T1JJRw==' : 'TkVX');
  page.tick(300);
  page.click(page.$('zc-look-name'));
  page.window.app.studio.screens.zc.schedule(true);
  page.tick(0);
  await settle(page);
  const compare = page.$('zc-compare');
  pointer(page, compare, 'pointerdown');
  await settle(page);
  assert.ok(page.$('zc-preview').querySelector('img').src.endsWith('T1JJRw=='));
  pointer(page, compare, 'pointerup');
  assert.ok(page.$('zc-preview').querySelector('img').src.endsWith('TkVX'));
  pointer(page, compare, 'pointerdown');
  await settle(page);
  pointer(page, compare, 'pointerleave');
  const originals = page.bridge.callsOf('zc_preview').filter((a) => JSON.parse(a.params).intensity === 0);
  assert.equal(originals.length, 1, 'made once per clip and frame');
  page.close();
});

test('the header from the status: partial installation, and a cancelled removal runs nothing', async () => {
  const page = await studioPage({
    zc_state: { downloaded: '?', hosts: [{ name: 'After Effects 2024', state: 'atualizado' }, { name: 'DaVinci Resolve', state: 'desatualizado' }] },
  });
  assert.equal(page.$('zc-badge-state').textContent, 'instalação parcial');
  assert.ok(page.$('zc-badge-state').classList.contains('warn'));
  assert.equal(page.$('zc-nav-dot').className, 'dot warn');
  assert.equal(page.$('zc-badge-version').textContent, 'pacote ?');
  assert.equal(page.$('zc-btn-uninstall').hidden, false);
  assert.equal(page.$('zc-need').hidden, true);
  assert.equal(page.$('zc-nav-meta').textContent, 'ZyrnCreative · ?');
  assert.deepEqual(Array.from(page.$('zc-hosts').children, (li) => li.textContent), ['After Effects 2024instalado', 'DaVinci Resolvedesatualizado']);
  page.click(page.$('zc-btn-uninstall'));
  await settle(page);
  assert.deepEqual(page.dialogs.map((d) => d.text),
    ['Remover os plugins do Dovedu Zud do After Effects e do DaVinci Resolve? O Estúdio continua funcionando.']);
  assert.deepEqual(page.bridge.callsOf('zc_uninstall'), []);
  page.close();
});

test('a render shows its progress; a [0, 0] progress changes nothing', async () => {
  const done = deferred();
  const page = await studioPage({ zc_render: () => done.promise });
  await pickClip(page, 'zc');
  page.click(page.$('zc-render'));
  await settle(page);
  assert.deepEqual(page.bridge.callsOf('dm_pick_output'), [{ suggested: 'praia_handycam_2003.mp4', format: 'mp4' }]);
  assert.equal(page.$('zc-render').disabled, true);
  page.bridge.emit('zc-progress', [3, 4]);
  const msg = page.$('zc-render-msg');
  const fill = page.$('zc-progress').querySelector('span');
  assert.deepEqual([msg.textContent, parseFloat(fill.style.width)], ['Renderizando… quadro 3 de 4 (75%)', 75]);
  page.bridge.emit('zc-progress', [0, 0]);
  assert.deepEqual([msg.textContent, parseFloat(fill.style.width)], ['Renderizando… quadro 3 de 4 (75%)', 75]);
  done.resolve('/out/praia_handycam_2003.mp4');
  await settle(page);
  assert.match(msg.textContent, /^Pronto em \d+,\d s: praia_handycam_2003\.mp4$/);
  assert.deepEqual([page.$('zc-open').hidden, page.$('zc-cancel').hidden, page.$('zc-progress').hidden], [false, true, true]);
  page.close();
});

test('a user preset: its name in the proposed file, saved with its look, loaded over its base look', async () => {
  const stored = [];
  const page = await studioPage({
    zc_presets: () => stored.map((s) => ({ ...s })),
    zc_preset_save: ({ name, json }) => {
      stored.push({ name, json });
      return null;
    },
  });
  page.$('zc-preset-name').value = '  Meu Look (2) ';
  page.click(page.$('zc-preset-save'));
  await settle(page);
  assert.equal(stored[0].name, 'Meu Look (2)');
  const json = JSON.parse(stored[0].json);
  assert.deepEqual([json.format, json.version, json.look, json.name], ['hvk-zyrncamera-preset', 1, 'Handycam 2003', 'Meu Look (2)']);
  assert.equal(page.$('zc-look-name').textContent, 'seu preset: Meu Look (2)');
  await pickClip(page, 'zc');
  page.click(page.$('zc-render'));
  await settle(page);
  assert.equal(page.bridge.callsOf('dm_pick_output')[0].suggested, 'praia_meu_look_2_.mp4');

  stored.push({ name: 'Sem look', json: JSON.stringify({ format: 'hvk-zyrncamera-preset', version: 1, look: 'Nenhum', zoom: 9 }) });
  await page.window.app.studio.screens.zc.loadUser();
  change(page, page.$('zc-user-presets'), 'Sem look');
  assert.equal(page.window.app.studio.screens.zc.st.look, 0, 'an unknown look falls back to the first');
  assert.equal(page.window.app.studio.screens.zc.st.params.zoom, 9);
  assert.equal(page.$('zc-preset-delete').hidden, false);
  page.close();
});

// The strip's canvas as 320 × 74 CSS pixels (jsdom lays nothing out).
function sizeStrip(page) {
  const canvas = page.document.querySelector('#view-zyrnshift .kl-canvas');
  canvas.getBoundingClientRect = () => ({ left: 0, top: 0, width: 320, height: 74 });
  return canvas;
}

test('Timeshift: the strip offers the numeric controls, and a key button pressed twice adds and removes', async () => {
  const page = await studioPage();
  const strip = page.document.querySelector('#view-zyrnshift .kl');
  assert.ok(strip.previousElementSibling.classList.contains('st-frame-row'), 'directly under the frame label');
  const list = strip.querySelector('select');
  assert.deepEqual(Array.from(list.options, (o) => o.value), ['intensity', 'mix', 'leak', 'streak'], 'no seed, no range, no switch');
  assert.equal(list.value, 'intensity');
  await pickClip(page, 'zs');
  change(page, list, 'leak');
  const keyBtn = strip.querySelector('.kl-key');
  page.click(keyBtn);
  const kl = page.window.app.studio.screens.zs.keyline();
  assert.deepEqual(JSON.parse(JSON.stringify(kl.keys)), { leak: { ease: false, k: [[25, 0.2]] } });
  assert.equal(list.options[2].textContent, '◆ Vazamento do obturador');
  assert.equal(keyBtn.textContent, '◇ Tirar keyframe');
  page.click(keyBtn);
  assert.deepEqual(JSON.parse(JSON.stringify(kl.keys)), {});
  assert.equal(list.options[2].textContent, 'Vazamento do obturador');
  assert.equal(keyBtn.textContent, '◆ Keyframe aqui');
  page.click(strip.querySelector('.kl-ease'));
  assert.deepEqual(JSON.parse(JSON.stringify(kl.keys)), {}, 'easing a parameter without keys does not last');
  page.close();
});

test('Timeshift: keys move the control with the frame, a drag onto a taken frame keeps the frame', async () => {
  const page = await studioPage();
  await pickClip(page, 'zs');
  const s = page.window.app.studio.screens.zs;
  const kl = s.keyline();
  const frame = page.$('zs-frame');
  input(page, frame, 10);
  kl.setAtFrame('leak', 0);
  input(page, frame, 40);
  kl.setAtFrame('leak', 0.6);
  input(page, frame, 25);
  const row = control(page, 'zs', 'leak');
  assert.ok(row.classList.contains('animated'));
  assert.equal(row.querySelector('.st-ctl-label').textContent, '◆ Vazamento do obturador');
  assert.equal(row.querySelector('.st-num').value, '0,3');
  input(page, row.querySelector('input[type="range"]'), 0.9);
  assert.deepEqual(plain(kl.keys.leak.k), [[10, 0], [25, 0.9], [40, 0.6]], 'the slider at frame 25 adds a key');
  assert.equal(s.st.params.leak, 0.2, 'the static value stays');

  const canvas = sizeStrip(page);
  change(page, page.document.querySelector('#view-zyrnshift .kl-param'), 'leak');
  const n = 250;
  const x = (f) => 10 + (f / (n - 1)) * 300;
  const y = (v) => 74 - 8 - v * 58;
  pointer(page, canvas, 'pointerdown', { button: 0, clientX: x(25), clientY: y(0.9) });
  pointer(page, canvas, 'pointermove', { clientX: x(40), clientY: y(0.5) });
  pointer(page, canvas, 'pointerup', { clientX: x(40), clientY: y(0.5) });
  assert.deepEqual(plain(kl.keys.leak.k), [[10, 0], [25, 0.5], [40, 0.6]], 'only the value changed');
  pointer(page, canvas, 'pointerdown', { button: 0, clientX: x(100), clientY: 2 });
  pointer(page, canvas, 'pointerup', { clientX: x(100), clientY: 2 });
  assert.equal(frame.value, '100', 'pressing elsewhere scrubs');
  pointer(page, canvas, 'contextmenu', { button: 2, clientX: x(10), clientY: y(0) });
  assert.deepEqual(plain(kl.keys.leak.k), [[25, 0.5], [40, 0.6]], 'a right click removes the key');
  pointer(page, canvas, 'dblclick', { clientX: x(200), clientY: y(1) + 100 });
  assert.deepEqual(plain(kl.keys.leak.k.at(-1)), [200, 0], 'a double click sets a key, clamped to the slider range');
  page.close();
});

test('Timeshift: keys go with the preview and the render, not with the compare frame; a clip clears them, a look keeps them', async () => {
  const page = await studioPage();
  await pickClip(page, 'zs');
  const s = page.window.app.studio.screens.zs;
  s.keyline().setAtFrame('intensity', 0.4);
  page.tick(300);
  await settle(page);
  const last = JSON.parse(mainPreviews(page, 'zs').at(-1).params);
  assert.deepEqual(last.keys, { intensity: { ease: false, k: [[25, 0.4]] } });
  assert.equal(page.$('zs-intensity-n').value, '0,40');
  pointer(page, page.$('zs-compare'), 'pointerdown');
  await settle(page);
  const original = JSON.parse(page.bridge.callsOf('zs_preview').at(-1).params);
  assert.deepEqual([original.intensity, 'keys' in original], [0, false]);
  page.click(page.$('zs-looks').querySelector('button:not(.on)') || page.$('zs-profiles').children[1]);
  page.click(page.$('zs-profiles').children[1]);
  page.click(page.$('zs-looks').querySelector('button'));
  assert.equal(s.st.look, 1);
  assert.ok(s.keyline().animated('intensity'), 'a new look keeps the keys');
  await pickClip(page, 'zs');
  assert.deepEqual(JSON.parse(JSON.stringify(s.keyline().keys)), {}, 'a new clip clears them');
  page.close();
});

test('Timeshift: the range buttons, marks and the range kept across looks', async () => {
  const page = await studioPage();
  const buttons = () => Array.from(page.$('zs-controls').querySelectorAll('.st-range-buttons button'));
  page.click(buttons()[0]);
  assert.equal(page.document.querySelector('#toast').textContent, 'Escolha um vídeo primeiro.');
  await pickClip(page, 'zs');
  input(page, page.$('zs-frame'), 50);
  page.click(buttons()[0]);
  input(page, page.$('zs-frame'), 150);
  page.click(buttons()[1]);
  const s = page.window.app.studio.screens.zs;
  assert.deepEqual([s.st.params.rangeOn, s.st.params.rangeStart, s.st.params.rangeEnd], [true, 50, 150]);
  assert.ok(page.$('zs-controls').querySelector('[data-group="Range"]').classList.contains('open'));
  assert.equal(control(page, 'zs', 'rangeEnd').querySelector('input[type="range"]').max, '249', 'the sliders follow the clip');
  const zone = page.$('zs-range-zone');
  assert.deepEqual([zone.hidden, zone.style.left, zone.style.width], [false, `${(100 * 50) / 249}%`, `${(100 * 100) / 249}%`]);
  page.click(page.$('zs-profiles').children[1]);
  page.click(page.$('zs-looks').querySelector('button'));
  assert.deepEqual([s.st.params.rangeOn, s.st.params.rangeStart, s.st.params.rangeEnd], [true, 50, 150], 'the range belongs to the clip');
  page.click(buttons()[2]);
  assert.deepEqual([s.st.params.rangeOn, s.st.params.rangeStart, s.st.params.rangeEnd, zone.hidden], [false, 0, 0, true]);
  const thumbs = page.bridge.callsOf('zs_preview').filter((a) => a.maxw === 240);
  assert.ok(thumbs.length >= 3 && thumbs.every((a) => JSON.parse(a.params).rangeOn === false), 'thumbnails without the range');
  page.close();
});

test('Blob: a picked colour is kept upper case, an empty one shows white, a menu stores its index', async () => {
  const saved = [];
  const page = await studioPage({ zb_preset_save: (a) => { saved.push(a); return null; } });
  const s = page.window.app.studio.screens.zb;
  const key = control(page, 'zb', 'keyColor').querySelector('input[type="color"]');
  assert.equal(key.value, '#ffffff');
  assert.equal(s.st.params.keyColor, '', 'stays empty until picked');
  assert.equal(control(page, 'zb', 'boxColor').querySelector('input').value, '#ff4fa8');
  input(page, key, '#12abef');
  const source = control(page, 'zb', 'trackSource').querySelector('select');
  assert.deepEqual(Array.from(source.options, (o) => o.textContent), ['Luzes', 'Movimento', 'Contornos', 'Sombras']);
  change(page, source, '2');
  page.$('zb-preset-name').value = 'Cores';
  page.click(page.$('zb-preset-save'));
  await settle(page);
  const json = JSON.parse(saved[0].json);
  assert.deepEqual([json.keyColor, json.trackSource], ['#12ABEF', 2]);
  assert.equal(page.$('zb-controls').querySelector('[data-group="Detection"] .switch'), null, 'Detection has no switch');
  assert.equal(page.$('cr-controls').querySelectorAll('.st-sec-head .switch').length, 1, 'Scanline: only the range has one');
  page.close();
});

// Datamosh with clip A (and B) chosen; `clips` answers the probes by path.
async function moshPage(over = {}, options = {}) {
  const clips = { '/clips/festa.mov': { width: 1280, height: 720, fps: 25, frames: 100 }, '/clips/praia.mp4': { width: 1280, height: 720, fps: 50, frames: 60 } };
  const picks = ['/clips/festa.mov', '/clips/praia.mp4'];
  const page = await studioPage({ dm_probe: ({ path }) => clips[path], dm_pick_video: () => picks.shift() || '/clips/festa.mov', ...over }, options);
  page.click(page.$('dm-clip-a').querySelector('button'));
  await settle(page);
  return page;
}

test('Datamosh: effect mode sends its start frame; the transition counts B in A\'s frames and sends no overrides', async () => {
  const page = await moshPage();
  const w = page.window;
  assert.equal(page.$('dm-frame-label').textContent, 'quadro 25 de 99 · 0:01,00');
  page.tick(0);
  await settle(page);
  assert.deepEqual(page.bridge.callsOf('dm_preview').at(-1).sets, ['startFrame=0']);
  const start = page.$('dm-controls').querySelector('[data-param="startFrame"] .st-num');
  change(page, start, 12);
  page.tick(350);
  await settle(page);
  assert.deepEqual(page.bridge.callsOf('dm_preview').at(-1).sets, ['startFrame=12']);

  page.click(page.document.querySelector('#dm-mode [data-mode="transition"]'));
  assert.equal(page.$('dm-clip-b').hidden, false);
  assert.equal(page.$('dm-controls').querySelector('[data-param="startFrame"]'), null, 'effect-only controls hidden');
  assert.ok(page.$('dm-controls').querySelector('[data-group="Transition"]'));
  page.tick(0);
  await settle(page);
  assert.equal(page.$('dm-preview').textContent, 'Escolha o clipe B para ver a transição.');
  page.click(page.$('dm-clip-b').querySelector('button'));
  await settle(page);
  assert.deepEqual([w.dmBFrames(), w.dmTotal(), page.$('dm-frame').max], [30, 100, '99']);
  assert.deepEqual([page.$('dm-zone').hidden, page.$('dm-zone').style.left, page.$('dm-zone').style.width], [false, `${7000 / 99}%`, `${3000 / 99}%`]);
  assert.equal(page.$('dm-frame').value, '85', 'jumps to the middle of the pure datamosh');
  assert.equal(page.$('dm-frame-label').textContent, 'quadro 85 de 99 · 0:03,40 · transição 50%');
  input(page, page.$('dm-frame'), 69);
  assert.match(page.$('dm-frame-label').textContent, / · cena A$/);
  page.tick(350);
  await settle(page);
  const call = page.bridge.callsOf('dm_preview').at(-1);
  assert.deepEqual([call.a, call.b, call.sets, call.overlap], ['/clips/festa.mov', '/clips/praia.mp4', [], 36]);

  for (const [typed, box, slider] of [['1', '2', '6'], ['', '36', '36'], ['500', '500', '240']]) {
    change(page, page.$('dm-overlap-n'), typed);
    assert.deepEqual([page.$('dm-overlap-n').value, page.$('dm-overlap').value], [box, slider], `typed "${typed}"`);
  }
  page.close();
});

test('Datamosh: a save whose name differs only in case keeps the existing entry chosen', async () => {
  // A volume that ignores case: saving "noite" writes into Noite.json, listed as Noite.
  const list = [{ name: 'Noite', json: JSON.stringify({ ...specs.dm.presets[1].defaults, name: 'Noite' }) }];
  const page = await moshPage({ dm_presets: () => list, dm_preset_save: () => null });
  page.$('dm-preset-name').value = 'noite';
  page.click(page.$('dm-preset-save'));
  await settle(page);
  assert.equal(page.window.dm.presetKey, 'u:Noite');
  assert.equal(page.$('dm-preset').value, 'u:Noite');
  assert.equal(page.$('dm-preset-desc').textContent, 'Seu preset, baseado em Clássico. Os pixels escorrem com o movimento.');
  assert.equal(page.$('dm-preset-delete').hidden, false);
  assert.deepEqual(Array.from(page.$('dm-preset').querySelectorAll('optgroup'), (g) => [g.label, g.children.length]),
    [['Presets do Datamosh', 2], ['Meus presets', 1]]);
  page.close();
});

test('the update pop-up opens a studio and presses its main button, which runs the install', async () => {
  const install = deferred();
  const page = await studioPage({
    product_catalogue: [{ id: 'zyrncamera', label: 'Dovedu Zud', state_command: 'zc_state', version_field: 'downloaded' }],
    launcher_update_check: null,
    zc_state: { downloaded: '1.0.0', hosts: [{ name: 'After Effects 2024', state: 'atualizado' }] },
    zc_install: () => install.promise,
    account_state: { server: true, logged_in: true, email: 'a@b.c', me: { products: [{ id: 'zyrncamera', latest_version: '1.1.0' }] } },
  }, { storage: { 'zrt-seen-version': '0.0.0' } });
  assert.equal(page.$('zc-btn-install').textContent, 'Atualizar o Dovedu Zud');
  for (let i = 0; i < 40 && page.$('upd-modal').hidden; i++) {
    page.tick(100);
    await settle(page, 3);
  }
  assert.equal(page.$('upd-title').textContent, 'Dovedu Zud 1.1.0 disponível');
  page.click(page.$('upd-list').querySelector('button'));
  assert.ok(page.$('view-zyrncamera').classList.contains('active'));
  page.tick(350);
  await settle(page);
  assert.equal(page.bridge.callsOf('zc_install').length, 1);
  assert.deepEqual([page.$('zc-btn-install').textContent, page.$('zc-btn-install').disabled], ['Instalando…', true]);
  install.resolve('Plugins instalados.');
  await settle(page);
  assert.equal(page.$('toast').textContent, 'Plugins instalados.');
  assert.equal(page.$('zc-btn-install').disabled, false);
  page.close();
});

test('thumbnails start 900 ms after the frame slider stops, and a newer frame stops the older run', async () => {
  const held = [];
  const page = await studioPage({
    zc_preview: (args) => {
      if (args.maxw === 960) return 'UE5H';
      const d = deferred();
      held.push({ frame: args.frame, d });
      return d.promise;
    },
  });
  await pickClip(page, 'zc');
  const s = page.window.app.studio.screens.zc;
  const thumbs = () => page.bridge.callsOf('zc_preview').filter((a) => a.maxw === 240);
  assert.deepEqual(thumbs().map((a) => JSON.parse(a.params).look), ['Handycam 2003'], 'one at a time, the profile first');
  held.shift().d.resolve('VEhVTUI=');
  await settle(page);
  assert.deepEqual(thumbs().map((a) => JSON.parse(a.params).look), ['Handycam 2003', 'Handycam Noite']);
  assert.equal(page.$('zc-looks').querySelectorAll('img').length, 1);

  input(page, page.$('zc-frame'), 100);
  page.tick(600);
  input(page, page.$('zc-frame'), 120);
  page.tick(899);
  await settle(page);
  assert.equal(thumbs().length, 2, 'nothing before 900 ms of stillness');
  page.tick(1);
  await settle(page);
  assert.deepEqual(thumbs().map((a) => a.frame), [25, 25, 120]);
  held.shift().d.resolve('VEhVTUI=');  // the old run's answer comes late and ends that run
  held.shift().d.resolve('VEhVTUI=');
  await settle(page);
  assert.deepEqual(thumbs().map((a) => a.frame), [25, 25, 120, 120]);
  assert.equal(Object.keys(s.st.thumbs).length, 1, 'the old run stored nothing for the new frame');
  page.close();
});

test('without hosts the main button downloads; export falls back to the look name', async () => {
  const page = await studioPage({ zc_download: 'Baixado.', dm_preset_export: true });
  assert.equal(page.$('zc-btn-install').textContent, 'Baixar o Dovedu Zud');
  page.click(page.$('zc-btn-install'));
  await settle(page);
  assert.equal(page.bridge.callsOf('zc_download').length, 1);
  assert.equal(page.bridge.callsOf('zc_install').length, 0);
  page.click(page.$('zc-preset-export'));
  await settle(page);
  const exported = page.bridge.callsOf('dm_preset_export')[0];
  assert.equal(exported.name, 'Handycam 2003');
  assert.equal(JSON.parse(exported.json).name, 'Handycam 2003');
  assert.equal(page.$('toast').textContent, 'Preset exportado.');
  page.close();
});

test('Datamosh: a new clip A forgets the end frame; deleting the chosen preset keeps the controls', async () => {
  const list = [{ name: 'Meu', json: JSON.stringify({ ...specs.dm.presets[1].defaults, amount: 0.33, name: 'Meu' }) }];
  const page = await moshPage({ dm_presets: () => list, dm_preset_delete: () => { list.length = 0; return null; } }, { confirm: true });
  const end = page.$('dm-controls').querySelector('[data-param="endFrame"] .st-num');
  assert.equal(end.value, '99', 'up to the end of A');
  change(page, end, 80);
  page.tick(350);
  await settle(page);
  assert.deepEqual(page.bridge.callsOf('dm_preview').at(-1).sets, ['startFrame=0', 'endFrame=80']);
  page.click(page.$('dm-clip-a').querySelector('button'));
  await settle(page);
  assert.equal(page.window.dm.extra.endFrame, null);

  change(page, page.$('dm-preset'), 'u:Meu');
  assert.equal(page.window.dm.params.amount, 0.33);
  assert.equal(page.$('dm-preset-desc').textContent, 'Seu preset, baseado em Derretendo. Tudo derrete.');
  page.click(page.$('dm-preset-delete'));
  await settle(page);
  assert.deepEqual(page.dialogs.map((d) => d.text), ['Excluir o preset "Meu"?']);
  assert.deepEqual([page.window.dm.presetKey, page.$('dm-preset').value, page.window.dm.params.amount], ['f:1', 'f:1', 0.33]);
  assert.equal(page.$('dm-preset-delete').hidden, true);
  page.close();
});
