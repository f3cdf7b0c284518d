'use strict';
// The stabilizer screen (ui/stabilizer.js) on the real page in jsdom, with a fake native bridge.

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, settle } = require('./support/page');

const CLIP = '/clips/Take 1.mov';
const INFO = { width: 1920, height: 1080, fps: 29.97, frames: 100, timecode: '01:00:00;00' };
const PLAN = { reliable: true, reliability: 0.9, crop: 1.25, attenuation: 0.5, from: 0, to: 100, steps: [[1, 0], [2, 1]], corr: [[0, 0]] };
const PACKAGE = { downloaded: '1.1.0', hosts: [{ name: 'DaVinci Resolve', state: 'atualizado' }], resolve_found: true };

// An answer the test gives later: `promise` goes to the page, `resolve`/`reject` settle it.
function later() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}


function screen(answers = {}, options = {}) {
  const page = loadPage({
    only: options.scripts || ['app.js', 'stabilizer.js'],
    storage: options.storage,
    before(window) {
      window.acct = options.acct || null;
    },
    answers: {
      sz_state: PACKAGE,
      sz_pick_video: CLIP,
      sz_info: INFO,
      sz_plan: JSON.stringify(PLAN),
      sz_preview: (args) => (args.original ? 'A' : 'B') + args.frame,
      ...answers,
    },
  });
  return Object.assign(page, {
    argsOf: (cmd) => page.bridge.callsOf(cmd).map((a) => JSON.parse(JSON.stringify(a))),
    shownToast: () => [page.$('toast').textContent, page.$('toast').classList.contains('err')],
    text: (id) => page.$(id).textContent,
    slide(id, value) {
      const input = page.$(id);
      input.value = String(value);
      input.dispatchEvent(new page.window.Event('input', { bubbles: true }));
    },
  });
}

// Opens the clip and lets its measuring and first previews finish.
async function opened(answers, options) {
  const page = screen(answers, options);
  await settle();
  page.click(page.$('sz-open'));
  await page.advance(100);
  return page;
}

test('without a package the clip cannot be opened and the download button offers the package', async () => {
  const page = screen({ sz_state: { downloaded: '', hosts: [], resolve_found: false } });
  await settle();
  assert.equal(page.$('sz-open').disabled, true);
  assert.equal(page.$('sz-btn-download').hidden, false);
  assert.equal(page.text('sz-btn-download'), 'Baixar o Stabilizer');
  assert.equal(page.text('sz-badge-version'), 'não baixado');
  assert.equal(page.$('sz-badge-plugins').hidden, true);
  assert.equal(page.text('sz-nav-meta'), 'estabiliza a câmera');
  assert.equal(page.$('sz-render').disabled, true);
  assert.equal(page.text('sz-note'), 'Abra um vídeo: o Stabilizer mede o movimento da câmera e mostra o resultado antes de gravar.');
});

test('the header words the package against the newest version and the Resolve plug-in', async () => {
  const acct = { me: { products: [{ id: 'stabilizer', latest_version: '1.2.0' }] } };
  const cases = [
    [[{ name: 'DaVinci Resolve', state: 'desatualizado' }], 'instalação parcial', 'badge warn', 'dot warn', false],
    [[{ name: 'DaVinci Resolve', state: 'ausente' }], 'plugins não instalados', 'badge muted', 'dot', false],
    [[{ name: 'DaVinci Resolve', state: 'atualizado' }], 'plugins instalados', 'badge', 'dot ok', true],
    [[], 'sem Resolve', 'badge muted', 'dot', true],
  ];
  for (const [hosts, text, badge, dot, installHidden] of cases) {
    const page = screen({ sz_state: { downloaded: '1.1.0', hosts, resolve_found: hosts.length > 0 } }, { acct });
    await settle();
    assert.equal(page.text('sz-badge-version'), 'pacote 1.1.0 · nova 1.2.0');
    assert.equal(page.$('sz-badge-version').className, 'badge warn');
    assert.equal(page.text('sz-btn-download'), 'Atualizar o Stabilizer');
    assert.equal(page.text('sz-badge-plugins'), text);
    assert.equal(page.$('sz-badge-plugins').className, badge);
    assert.equal(page.$('sz-nav-dot').className, dot);
    assert.equal(page.$('sz-btn-install').hidden, installHidden, text);
    assert.equal(page.$('sz-badge-plugins').title, hosts.map((h) => `DaVinci Resolve: ${{ desatualizado: 'desatualizado', ausente: 'não instalado', atualizado: 'instalado' }[h.state]}`).join('\n'));
  }
  const current = screen({}, { acct: { me: { products: [{ id: 'stabilizer', latest_version: '1.1.0' }] } } });
  await settle();
  assert.equal(current.text('sz-badge-version'), 'pacote 1.1.0');
  assert.equal(current.$('sz-btn-download').hidden, true);
  assert.equal(current.text('sz-nav-meta'), '1.1.0');
});

test('opening a clip measures it with progress, then shows the crop, the note and both previews', async () => {
  const plan = later();
  const page = screen({ sz_plan: () => plan.promise }, { storage: { 'sz.params': JSON.stringify({ mode: 1, smooth: 3 }) } });
  await settle();
  page.click(page.$('sz-open'));
  await settle();
  assert.equal(page.text('sz-title'), 'Take 1.mov');
  assert.equal(page.text('sz-meta'), ' · 1920×1080 · 29,97 qps · 100 quadros');
  assert.equal(page.window.localStorage.getItem('sz.last'), JSON.stringify(CLIP));
  assert.equal(page.$('sz-smooth').disabled, true, 'no smoothness for a tripod');
  assert.equal(page.text('sz-smooth-v'), '3,0 s');
  assert.match(page.text('sz-mode-hint'), /^Tripé: /);
  assert.equal(page.text('sz-status'), 'Medindo o movimento…');
  assert.equal(page.text('sz-render'), 'Cancelar');
  assert.equal(page.$('sz-open').disabled, true);
  assert.deepEqual(page.argsOf('sz_plan'), [{
    path: CLIP, from: 0, to: 100,
    params: JSON.stringify({ format: 'hvk-stabilizer-params', version: 1, mode: 1, smooth: 3, strength: 1, rotation: 1, zoom: 1, autoCrop: 1, maxCrop: 0.15 }),
  }]);
  page.bridge.emit('sz-progress', [25, 100]);
  assert.equal(page.text('sz-status'), 'Medindo 25%');
  assert.equal(page.$('sz-progress').firstElementChild.style.transform, 'scaleX(0.25)');

  plan.resolve(JSON.stringify(PLAN));
  await page.advance(100);
  assert.equal(page.text('sz-status'), '');
  assert.equal(page.$('sz-progress').hidden, true);
  assert.equal(page.text('sz-render'), 'Renderizar');
  assert.equal(page.text('sz-crop'), 'corte 20,0%');
  assert.equal(page.text('sz-note'), 'Trecho 01:00:00:00 – 01:00:03:10 · 90% dos quadros bem medidos. A correção foi reduzida para 50% para caber no corte máximo.');
  assert.deepEqual(page.argsOf('sz_preview').map((a) => [a.frame, a.original, a.maxw]).sort(), [[0, false, 720], [0, true, 720]]);
  assert.equal(page.$('sz-img-a').src, 'data:image/jpeg;base64,A0');
  assert.equal(page.$('sz-img-b').src, 'data:image/jpeg;base64,B0');
  assert.equal(page.$('sz-img-a').hidden, false);
  assert.equal(page.$('sz-hq').hidden, true);
  assert.equal(page.$('sz-empty-a').hidden, true);
  assert.equal(page.text('sz-tc'), '01:00:00:00');
});

test('a failed measuring toasts its error and leaves no plan; a cancelled one toasts nothing', async () => {
  const failed = await opened({ sz_plan: () => { throw 'o Stabilizer parou com erro'; } });
  assert.deepEqual(failed.shownToast(), ['o Stabilizer parou com erro', true]);
  assert.equal(failed.text('sz-crop'), '—');
  assert.equal(failed.$('sz-render').disabled, true);

  const cancelled = await opened({ sz_plan: () => { throw 'cancelado'; } });
  assert.deepEqual(cancelled.shownToast(), ['', false]);
  assert.equal(cancelled.$('sz-render').disabled, true);
});

test('re-solved plans word their crop and reliability, and refresh only the stabilized frame', async () => {
  const cases = [
    [{ ...PLAN, crop: 1.0004, attenuation: 1 }, 'sem corte', false, 'Trecho 01:00:00:00 – 01:00:03:10 · 90% dos quadros bem medidos.'],
    [{ ...PLAN, reliable: false, reliability: 0.4 }, 'sem estabilizar', true,
      'Só 40% dos quadros têm fundo estável para medir (sujeito grande se mexendo, borrão): estabilizar pioraria. O render grava o trecho como está.'],
  ];
  const page = await opened({ sz_resolve: () => JSON.stringify(cases[0][0]) });
  for (const [plan, crop, warn, note] of cases) {
    page.bridge.answers.sz_resolve = () => JSON.stringify(plan);
    const before = page.argsOf('sz_preview').length;
    page.click(page.$('sz-zoom'));
    page.slide('sz-strength', 0.5);
    await page.advance(119);
    assert.equal(page.argsOf('sz_resolve').length, cases.indexOf(cases.find((c) => c[0] === plan)), 'waits 120 ms after the last change');
    await page.advance(200);
    assert.equal(page.text('sz-crop'), crop);
    assert.equal(page.$('sz-crop').classList.contains('warn'), warn);
    assert.equal(page.text('sz-note'), note);
    assert.deepEqual(page.argsOf('sz_preview').slice(before).map((a) => a.original), [false]);
  }
  const sent = JSON.parse(page.argsOf('sz_resolve').pop().params);
  assert.equal(sent.zoom, 1, 'switched off, then on again');
  assert.equal(sent.strength, 0.5);
  assert.equal(page.text('sz-strength-v'), '50%');
  assert.deepEqual(JSON.parse(page.window.localStorage.getItem('sz.params')).strength, 0.5);
});

test('the timecode counts whole frames at the rounded rate from the clip start', async () => {
  const page = await opened();
  page.slide('sz-frame', 30);
  assert.equal(page.text('sz-tc'), '01:00:01:00');
  page.slide('sz-frame', 0);
  assert.equal(page.text('sz-tc'), '01:00:00:00');
  page.slide('sz-frame', 59);
  assert.equal(page.text('sz-tc'), '01:00:01:29');
});

test('marks keep a range of two frames at least and measure it again', async () => {
  const page = await opened();
  page.slide('sz-frame', 99);
  page.click(page.$('sz-mark-in'));
  await page.advance(100);
  assert.deepEqual(page.argsOf('sz_plan').map((a) => [a.from, a.to]), [[0, 100], [98, 100]]);
  page.slide('sz-frame', 10);
  page.click(page.$('sz-mark-out'));
  await page.advance(100);
  assert.deepEqual(page.argsOf('sz_plan').pop(), { path: CLIP, from: 98, to: 100, params: page.argsOf('sz_plan')[0].params });
});

test('slider moves within 90 ms make one request, and an answer to an older request is dropped', async () => {
  const answers = [];
  const page = await opened();
  page.bridge.answers.sz_preview = (args) => {
    const answer = later();
    answers.push({ args, answer });
    return answer.promise;
  };
  page.slide('sz-frame', 10);
  await page.advance(50);
  page.slide('sz-frame', 11);
  await page.advance(89);
  assert.equal(answers.length, 0);
  await page.advance(1);
  assert.deepEqual(answers.map((a) => [a.args.frame, a.args.original]).sort(), [[11, false], [11, true]]);

  page.slide('sz-frame', 12);
  await page.advance(90);
  assert.equal(answers.length, 4);
  for (const { args, answer } of answers.slice(0, 2)) answer.resolve('old' + args.frame);
  await settle();
  assert.equal(page.$('sz-img-b').src, 'data:image/jpeg;base64,B0', 'the older answer is dropped');
  assert.equal(page.$('sz-hq').hidden, false);
  for (const { args, answer } of answers.slice(2)) answer.resolve((args.original ? 'A' : 'B') + args.frame);
  await settle();
  assert.equal(page.$('sz-img-a').src, 'data:image/jpeg;base64,A12');
  assert.equal(page.$('sz-img-b').src, 'data:image/jpeg;base64,B12');
  assert.equal(page.$('sz-hq').hidden, true);
});

test('a preview error of the current request goes to the status line', async () => {
  const page = await opened();
  page.bridge.answers.sz_preview = () => { throw 'No such file or directory'; };
  page.slide('sz-frame', 5);
  await page.advance(100);
  assert.equal(page.text('sz-status'), 'No such file or directory');
  assert.deepEqual(page.shownToast(), ['', false]);
});

test('renders toast what was written and a cancel is no error', async () => {
  const cases = [
    [() => ['não estabilizado: pouco fundo parado', 'outro'], ['Gravado sem estabilizar: pouco fundo parado', false]],
    [() => [], ['Gravado: Take 1_stab.mov', false]],
    [() => { throw 'cancelado'; }, ['Render cancelado.', false]],
    [() => { throw 'disco cheio'; }, ['disco cheio', true]],
  ];
  const page = await opened({ sz_pick_output: (args) => '/out/' + args.suggested });
  for (const [answer, toastShown] of cases) {
    page.bridge.answers.sz_render = answer;
    page.click(page.$('sz-render'));
    await page.advance(10);
    assert.deepEqual(page.shownToast(), toastShown);
    assert.equal(page.text('sz-render'), 'Renderizar');
  }
  assert.deepEqual(page.argsOf('sz_pick_output').pop(), { suggested: 'Take 1_stab.mov' });
  assert.deepEqual(page.argsOf('sz_render').pop(), { path: CLIP, from: 0, to: 100, params: page.argsOf('sz_plan')[0].params, out: '/out/Take 1_stab.mov' });

  page.bridge.answers.sz_pick_output = null;
  page.click(page.$('sz-render'));
  await page.advance(10);
  assert.equal(page.argsOf('sz_render').length, cases.length, 'no file chosen, no render');
});

test('the render button cancels a running measuring without an error toast', async () => {
  const plan = later();
  const page = screen({
    sz_plan: () => plan.promise,
    sz_cancel: () => {
      plan.reject('cancelado');
      return null;
    },
  });
  await settle();
  page.click(page.$('sz-open'));
  await settle();
  page.click(page.$('sz-render'));
  await page.advance(100);
  assert.equal(page.argsOf('sz_cancel').length, 1);
  assert.equal(page.argsOf('sz_pick_output').length, 0);
  assert.deepEqual(page.shownToast(), ['', false]);
  assert.equal(page.text('sz-render'), 'Renderizar');
  assert.equal(page.$('sz-render').disabled, true);
});

test('the header buttons run their command with a busy text and ask for the state again', async () => {
  const download = later();
  const page = screen({ sz_state: { downloaded: '', hosts: [] }, sz_download: () => download.promise });
  await settle();
  const button = page.$('sz-btn-download');
  page.click(button);
  await settle();
  assert.equal(button.textContent, 'Baixando…');
  assert.equal(button.disabled, true);
  page.bridge.answers.sz_state = PACKAGE;
  download.resolve('Stabilizer 1.1.0 pronto.');
  await settle();
  assert.deepEqual(page.shownToast(), ['Stabilizer 1.1.0 pronto.', false]);
  assert.equal(button.hidden, true);
  assert.equal(page.$('sz-open').disabled, false);
  assert.equal(page.argsOf('sz_state').length, 2);
});

test('the update pop-up reaches the stabilizer\'s download button', async () => {
  const page = screen({
    launcher_update_check: null,
    product_catalogue: [{ id: 'stabilizer', label: 'Stabilizer', state_command: 'sz_state', version_field: 'downloaded' }],
    get_state: { launcher_version: '0.24.1' },
    sz_download: 'Stabilizer 1.2.0 pronto.',
  }, {
    scripts: ['app.js', 'community.js', 'update.js', 'notify.js', 'stabilizer.js'],
    storage: { 'zrt-seen-version': '0.24.1' },
    acct: { server: true, logged_in: true, me: { products: [{ id: 'stabilizer', latest_version: '1.2.0' }] } },
  });
  await page.advance(1600);
  assert.equal(page.$('upd-modal').hidden, false);
  page.$('upd-list').querySelector('button').click();
  await page.advance(400);
  assert.equal(page.$('view-stabilizer').classList.contains('active'), true);
  assert.equal(page.argsOf('sz_download').length, 1);
});
