// Lumora's trail and mission flow under jsdom, on the sub-application's own page and synthetic sets.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { beforeEach, test } from 'node:test';

import { Missions, missionById, recordMissionResult, setGameState } from '../../ui/lumora/src/missions.js';
import { createPage } from '../../ui/lumora/src/page.js';
import { createTrail, nodePath, trailLayout } from '../../ui/lumora/src/trail.js';
import { CATALOG, light, set_document } from './lumora_sets.mjs';

const require = createRequire(import.meta.url);
const { JSDOM } = require('jsdom');
const html = readFileSync(new URL('../../ui/lumora/index.html', import.meta.url), 'utf8');

// A studio holding one set document; its meter gives each light the share `H` kept beside its state.
function editable_studio(set) {
  let current = structuredClone(set);
  const shares = new Map();
  return {
    catalog: CATALOG,
    toJson: () => structuredClone(current),
    fromJson(doc) { current = structuredClone(doc); return true; },
    meter() {
      const per = current.fixtures.map((f) => ({ id: f.id, H: f.on === false ? 0 : shares.get(f.id) || 0, bounce: false }));
      return { total: per.reduce((s, p) => s + p.H, 0), per, ambient: 0 };
    },
    place(fixtures) {
      for (const f of fixtures) shares.set(f.id, f.H);
      current.fixtures = fixtures.map(({ H, ...state }) => state);
    },
  };
}

function screen({ ev = 0, set = set_document([]) } = {}) {
  const dom = new JSDOM(html);
  const doc = dom.window.document;
  const toasts = [];
  const page = createPage(doc);
  const studio = editable_studio(set);
  const exposure = { ev };
  const trail = createTrail({
    doc, page, studio, catalog: CATALOG, toast: (t) => toasts.push(t), exposureError: () => exposure.ev,
    names: { modifier: { para180: 'Parabólico 180' } },
  });
  const panel = doc.createElement('div');
  panel.id = 'lm-mission';
  panel.hidden = true;
  doc.getElementById('view-studio').append(panel);
  return { dom, doc, page, studio, trail, toasts, exposure, panel };
}

const nodes = (doc) => Array.from(doc.querySelectorAll('.lm-node[data-mission]'));
// A card's text, its blocks joined by " | ".
const card_texts = (doc) => Array.from(doc.querySelectorAll('.lm-modal'), (m) => Array.from(m.querySelectorAll('p, h3, h4, li, button'),
  (el) => el.textContent.replace(/\s+/g, ' ').trim()).join(' | '));

beforeEach(() => setGameState({ missions: {}, points: 0, admin: false, save: null }));

test('a new player sees only the first node open, the next units locked, and level 1', () => {
  const { doc, trail } = screen();
  trail.renderTrail(false);
  const all = nodes(doc);
  assert.equal(all.length, 22);
  assert.deepEqual(all.filter((n) => !n.classList.contains('locked')).map((n) => n.dataset.mission), ['primeira-luz']);
  assert.ok(all[0].classList.contains('current'));
  const units = Array.from(doc.querySelectorAll('.lm-unit'));
  assert.deepEqual(units.map((u) => u.classList.contains('locked')), [false, true, true, true, true, true]);
  assert.equal(doc.querySelector('.lm-unit .lm-kicker').textContent, 'Unidade 1');
  assert.match(doc.querySelector('#view-trail h2').textContent, /^Nível 1 · Estagiário de luz$/);
  assert.match(doc.querySelector('.lm-trail-side').textContent, /faltam 150 XP para o nível 2/);
  assert.match(doc.querySelector('.lm-trail-side').textContent, /de 22 missões/);
});

test('node layout: 112 px apart, the offset cycle running on across units, S-curves at half height', () => {
  const units = trailLayout();
  assert.deepEqual(units[0].nodes.map((n) => [n.x, n.y]), [[0, 56], [64, 168], [96, 280], [64, 392], [0, 504]]);
  assert.deepEqual(units[1].nodes.slice(0, 2).map((n) => n.x), [-64, -96]);
  assert.equal(units[0].height, 5 * 112);
  assert.equal(nodePath({ x: 0, y: 56 }, { x: 64, y: 168 }), 'M 160 56 C 160 112, 224 112, 224 168');
});

test('a locked node says why; an open one opens its card with goals and the star line', () => {
  const { doc, trail, toasts } = screen();
  trail.renderTrail(false);
  nodes(doc)[1].click();
  doc.querySelector('[data-mission="travelling"]').click();
  assert.deepEqual(toasts, ['Complete a missão anterior para abrir esta.',
    'Complete a missão anterior (e chegue no nível que libera a câmera animada).']);
  nodes(doc)[0].click();
  assert.deepEqual(card_texts(doc), ['Iniciante | ☆☆☆ | Primeira luz | Coloque uma luz no modelo e acerte a exposição. Use o fotômetro: ele diz se a foto vai sair clara ou escura. '
    + '| Objetivos | 1 luz ligada | Exposição certa (±0,7 EV) | ★ passar · ★★ capricho · ★★★ Exposição em ±0,1 EV · até 50 XP | Fechar | Começar no estúdio']);
});

test('playing the first mission to one star opens the next node and offers it', () => {
  const { doc, trail, studio, toasts, exposure, page, panel } = screen({ ev: 0.5 });
  trail.renderTrail(false);
  nodes(doc)[0].click();
  Array.from(doc.querySelectorAll('.lm-modal button')).find((b) => b.textContent === 'Começar no estúdio').click();
  assert.equal(page.current(), 'studio');
  assert.equal(panel.hidden, false);
  assert.equal(toasts.at(-1), 'Missão: Primeira luz. Monte a luz e clique em Conferir.');
  assert.equal(panel.querySelector('[data-role="check"]').classList.contains('ready'), false);

  studio.place([light('luz1', 'softbox6090', [-1, 2, 1.2], { H: 40 })]);
  trail.refreshMissionPanel();
  assert.deepEqual(Array.from(panel.querySelectorAll('.lm-goals li'), (li) => [li.className, li.textContent.trim()]),
    [['ok', '✓ 1 luz ligada 1'], ['ok', '✓ Exposição certa (±0,7 EV) +0,5 EV']]);
  assert.ok(panel.querySelector('[data-role="check"]').classList.contains('ready'));

  panel.querySelector('[data-role="check"]').click();
  assert.deepEqual(card_texts(doc), ['Missão concluída | Primeira luz | ★☆☆ | +17 XP Para 3 estrelas: Exposição em ±0,1 EV. | Ficar no estúdio | Próxima: Fotômetro na mão']);
  exposure.ev = 0.6;
  assert.equal(trail.checkMission().best, 1, 'a replay with the same stars');
  assert.match(card_texts(doc).at(-1), /Seu recorde nesta missão é 1★\./);
  for (const b of doc.querySelectorAll('.lm-modal-buttons button')) if (b.textContent === 'Ficar no estúdio') b.click();
  trail.renderTrail(false);
  assert.deepEqual(nodes(doc).filter((n) => !n.classList.contains('locked')).map((n) => n.dataset.mission), ['primeira-luz', 'abertura']);
  assert.ok(doc.querySelector('[data-mission="abertura"]').classList.contains('current'));
  assert.ok(doc.querySelector('[data-mission="primeira-luz"]').classList.contains('done'));
  assert.equal(doc.querySelector('.lm-unit-stars').textContent, '1/12★');
});

test('checking with two failing goals names both, in goal order', () => {
  const { trail, studio, toasts, exposure } = screen();
  trail.startMission(missionById('razao-2'));
  exposure.ev = 1.2;
  studio.place([light('luz1', 'softbox6090', [-1, 2, 1.2], { H: 40 })]);
  assert.equal(trail.checkMission(), null);
  assert.equal(toasts.at(-1), 'Ainda falta: 2 luzes ligadas; preenchimento 0,7 a 1,3 stop abaixo da principal; exposição certa (±0,5 ev).');
});

test('the trophy turns done only when every mission of its unit has a record', () => {
  const { doc, trail, toasts } = screen();
  const c1 = Missions.filter((m) => m.chapter === 'c1');
  for (const m of c1.slice(0, 3)) recordMissionResult(m, 3, 0);
  trail.renderTrail(false);
  const trophy = () => doc.querySelector('[data-trophy="c1"]');
  assert.equal(trophy().classList.contains('done'), false);
  assert.equal(trophy().title, 'Termine as missões da unidade');
  trophy().click();
  recordMissionResult(c1[3], 1, 0);
  trail.renderTrail(false);
  assert.equal(trophy().classList.contains('done'), true);
  trophy().click();
  assert.deepEqual(toasts, ['Termine as 4 missões de Fundamentos para ganhar o troféu.',
    'Fundamentos completa: 10 de 12 estrelas. Refaça as missões para pegar as 3 estrelas.']);
});

test('a jump from level 4 to 6 lists the unlocks of levels 5 and 6 together, once', () => {
  const { doc, trail } = screen();
  setGameState({ points: 900 });
  trail.gameLoaded();
  setGameState({ points: 2300 });
  trail.onGameState({ level: 6 });
  const [text] = card_texts(doc);
  assert.match(text, /^Subiu de nível \| Nível 6 · Gaffer sênior \| Liberado agora: \| /);
  assert.match(text, /Parabólico 180/);
  assert.match(text, /venice_sunset/);
  assert.match(text, /Câmera animada.*Importar modelos/);
  assert.doesNotMatch(text, /Gravar vídeo/);
  trail.onGameState({ level: 6 });
  assert.equal(card_texts(doc).length, 1);
  assert.equal(trail.lastLevel(), 6);
});

test('the café mission clears lights and props and sets its place and camera', () => {
  const before = set_document([light('luz1', 'reflector', [1, 2, 1]), light('luz2', 'led', [-1, 1, 1])], {
    backdrop: 'white', subjectPos: [0.4, 0, 0.2], subjectRot: 20, props: [{ id: 'obj1', prop: 'metal_stool_02', pos: [0, 0, 0], rot: 0 }],
    camera: { fNumber: 2, iso: 3200, shutter: 1 / 30, sensor: 'apsc', lens: '50', pos: [2, 1, 2] },
  });
  const { trail, studio } = screen({ set: before });
  setGameState({ admin: true });
  trail.startMission(missionById('cafe-flash'));
  const set = studio.toJson();
  assert.deepEqual([set.fixtures, set.props, set.backdrop, set.env, set.envRot, set.subjectPos, set.subjectRot],
    [[], [], 'none', 'comfy_cafe', 0, [0, 0, 0], 0]);
  assert.deepEqual([set.camera.fNumber, set.camera.iso, set.camera.shutter, set.camera.wb, set.camera.focal, set.camera.pos],
    [4, 400, 1 / 60, 5500, 85, [0, 1.62, 3.2]]);
  assert.deepEqual([set.camera.sensor, set.camera.lens], ['apsc', '50'], 'the camera body and lens stay');
  trail.endMission();
  assert.equal(trail.running(), null);
});
