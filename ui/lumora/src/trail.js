// The trail: the missions as a winding path of nodes per chapter, the mission card, the live mission
// panel over the set-up view, grading with "Conferir", and the level-up card.
import { constantMarkup, elementMaker, finite } from './elements.js';
import {
  CHAPTERS, DIFFICULTIES, MAX_LEVEL, Missions, analyzeSet, gameState, gradeMission, levelProgress,
  levelTitle, missionOpen, missionXp, nextMission, recordMissionResult, unlockLabel, unlocksAtLevel,
} from './missions.js';
import { openModal } from './modal.js';

export const CHAPTER_COLOURS = Object.freeze({
  c1: '#22c55e', c2: '#8b5cf6', c3: '#3b82f6', c4: '#ec4899', c5: '#f59e0b', c6: '#eab308',
});
export const NODE_STEP = 112;
const OFFSETS = [0, 64, 96, 64, 0, -64, -96, -64];
const PATH_WIDTH = 320;
// Line icons drawn in the node's text colour (the page has no emoji font to rely on).
const svg = (body) => `<svg viewBox="0 0 24 24" width="26" height="26" fill="none" stroke="currentColor" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round">${body}</svg>`;
const ICONS = {
  check: svg('<path d="M5 12.5l4.5 4.5L19 7.5"/>'),
  camera: svg('<rect x="3" y="7" width="13" height="10" rx="2"/><path d="M16 11l5-3v8l-5-3"/>'),
  bolt: svg('<path d="M13 2L5 13.5h6L10 22l8-11.5h-6z" fill="currentColor"/>'),
  lock: svg('<rect x="5" y="11" width="14" height="10" rx="2"/><path d="M8 11V8a4 4 0 0 1 8 0v3"/>'),
  trophy: svg('<path d="M8 4h8v5a4 4 0 0 1-8 0z"/><path d="M8 6H5a3 3 0 0 0 3 4M16 6h3a3 3 0 0 1-3 4M12 13v4M8 21h8M9.5 17h5"/>'),
};

// Camera values a mission starts from, before its own set-up.
const MISSION_CAMERA = { fNumber: 8, iso: 100, shutter: 1 / 125, wb: 5500, tint: 0, pos: [0, 1.62, 3.2], target: [0, 1.6, 0], focal: 85 };

// The clean set a mission starts on, made from the current set document.
export function missionSet(current, mission) {
  const set = structuredClone(current);
  const setup = mission.setup || {};
  set.fixtures = [];
  set.props = [];
  set.backdrop = setup.backdrop || 'gray';
  set.env = setup.env || 'studio';
  set.envRot = 0;
  set.envTilt = 0;
  set.envEv = 0;
  set.subjectPos = [0, 0, 0];
  set.subjectRot = 0;
  set.camera = { ...(current.camera || {}), ...MISSION_CAMERA, ...(setup.camera || {}) };
  return set;
}

// Where each node of the trail sits: per chapter its missions, with a horizontal offset from the
// cycle (which runs on from unit to unit) and a vertical centre, then the trophy.
export function trailLayout() {
  let turn = 0;
  return CHAPTERS.map((chapter) => {
    const missions = Missions.filter((m) => m.chapter === chapter.id);
    const nodes = [...missions, null].map((mission, n) => {
      const x = OFFSETS[turn % OFFSETS.length];
      turn += 1;
      return { mission, x, y: n * NODE_STEP + NODE_STEP / 2 };
    });
    return { chapter, nodes, height: nodes.length * NODE_STEP };
  });
}

// The S-curve between two node centres, in a drawing PATH_WIDTH wide centred on the path.
export function nodePath(a, b) {
  const cx = PATH_WIDTH / 2;
  const x1 = cx + a.x;
  const x2 = cx + b.x;
  const mid = (a.y + b.y) / 2;
  return `M ${x1} ${a.y} C ${x1} ${mid}, ${x2} ${mid}, ${x2} ${b.y}`;
}

export function currentMission() {
  const { missions } = gameState.read();
  return Missions.find((m) => !missions[m.id] && missionOpen(m)) || null;
}

// `studio` answers toJson(), fromJson(doc), meter(), and optionally deselect() and refresh();
// `exposureError()` the current exposure error in stops or null; `names` the labels by kind.
export function createTrail({
  doc = document, page, toast = (t) => page?.toast(t), studio = null, catalog = {}, exposureError = () => null,
  names = {},
} = {}) {
  let running = null;
  let lastLevel = 0;
  const el = elementMaker(doc);
  const view = () => doc.getElementById('view-trail');
  const icon = (name) => constantMarkup(doc, ICONS[name]);
  const hint = (...children) => el('p', { class: 'lm-hint' }, ...children);
  const clicked = (node, action) => { node.addEventListener('click', action); return node; };

  function stars(n) {
    const k = finite(n);
    return [0, 1, 2].map((i) => el('span', { class: `lm-star${i < k ? ' on' : ''}` }, i < k ? '★' : '☆'));
  }

  // A card over the page with its content and buttons [label, action, primary].
  // A card with its buttons; every button closes it before its action, and Escape closes it as the
  // button without an action does.
  function card(content, buttons) {
    const row = el('div', { class: 'lm-modal-buttons' });
    const back = el('div', { class: 'lm-modal-back' },
      el('div', { class: 'lm-modal lm-card-modal', role: 'dialog', 'aria-modal': 'true' }, content, row));
    let modal = null;
    for (const [label, action, primary] of buttons) {
      row.append(clicked(el('button', { type: 'button', class: primary ? 'primary' : null }, label), () => {
        modal.close();
        action?.();
      }));
    }
    doc.body.append(back);
    modal = openModal(back, { cancel: () => modal.close(), initial: row.querySelector('.primary') });
    return back;
  }

  function nodeClick(m) {
    if (missionOpen(m)) return openMissionCard(m);
    toast(m.needs ? 'Complete a missão anterior (e chegue no nível que libera a câmera animada).'
      : 'Complete a missão anterior para abrir esta.');
    return null;
  }

  const svgEl = (tag, attrs) => {
    const node = doc.createElementNS('http://www.w3.org/2000/svg', tag);
    for (const [name, value] of Object.entries(attrs)) node.setAttribute(name, String(value));
    return node;
  };

  function unit(chapter, nodes, height, u, missions, current) {
    const list = nodes.filter((n) => n.mission).map((n) => n.mission);
    const earned = list.reduce((s, m) => s + finite(missions[m.id]?.stars), 0);
    const complete = list.every((m) => missions[m.id]);
    const lines = svgEl('svg', { class: 'lm-path-lines', width: PATH_WIDTH, height, viewBox: `0 0 ${PATH_WIDTH} ${height}` });
    nodes.slice(1).forEach((n, i) => {
      const prev = nodes[i];
      const on = prev.mission && missions[prev.mission.id];
      lines.append(svgEl('path', { d: nodePath(prev, n), class: on ? 'on' : '' }));
    });
    const drawn = nodes.map((n) => {
      const side = n.x > 0 ? ' right' : n.x < 0 ? ' left' : '';
      const place = (node) => {
        node.style.top = `${n.y}px`;
        node.style.marginLeft = `${n.x}px`;
        return node;
      };
      if (!n.mission) {
        return place(clicked(el('button', {
          type: 'button', class: `lm-node trophy${complete ? ' done' : ''}${side}`, 'data-trophy': chapter.id,
          title: complete ? 'Unidade completa' : 'Termine as missões da unidade',
        }, icon('trophy')), () => trophyClick(chapter.id)));
      }
      const m = n.mission;
      const record = missions[m.id];
      const open = missionOpen(m);
      const shape = record ? 'check' : !open ? 'lock' : m.needs ? 'camera' : 'bolt';
      const classes = `${record ? ' done' : ''}${open ? '' : ' locked'}${m === current ? ' current' : ''}${side}`;
      const max = missionXp(m, 3);
      const xpText = record ? `${finite(record.xp)}/${max} XP` : `até ${max} XP`;
      return place(el('div', { class: `lm-node-wrap${side}` },
        clicked(el('button', { type: 'button', class: `lm-node${classes}`, 'data-mission': m.id, title: m.title }, icon(shape)), () => nodeClick(m)),
        m === current && el('span', { class: 'lm-bubble' }, 'Começar'),
        el('div', { class: 'lm-node-label' }, el('b', null, m.title), el('span', null, stars(record?.stars)),
          el('span', { class: 'lm-hint' }, `${xpText} · ${DIFFICULTIES[m.difficulty].label}`))));
    });
    const path = el('div', { class: 'lm-path' }, lines, drawn);
    path.style.height = `${height}px`;
    const section = el('section', { class: `lm-unit${list.some(missionOpen) ? '' : ' locked'}` },
      el('header', { class: 'lm-unit-band' }, el('p', { class: 'lm-kicker' }, `Unidade ${u + 1}`), el('h3', null, chapter.name),
        el('p', null, chapter.description), el('span', { class: 'lm-unit-stars' }, `${earned}/${3 * list.length}★`)),
      path);
    section.style.setProperty('--unit', CHAPTER_COLOURS[chapter.id] || '#8b5cf6');
    return section;
  }

  function renderTrail(scroll = true) {
    const box = view();
    if (!box) return;
    const { missions, xp } = gameState.read();
    const p = levelProgress(xp);
    const current = currentMission();
    const units = trailLayout().map(({ chapter, nodes, height }, u) => unit(chapter, nodes, height, u, missions, current));
    const allStars = Object.values(missions).reduce((s, r) => s + finite(r?.stars), 0);
    const done = Missions.filter((m) => missions[m.id]).length;
    const nextUnlocks = p.level < MAX_LEVEL ? unlocksAtLevel(p.level + 1) : [];
    const ring = el('div', { class: 'lm-ring' }, el('span', null, p.level));
    ring.style.setProperty('--pct', String(Math.round(p.pct * 100)));
    const figure = (value, label) => el('div', { class: 'lm-figure' }, el('b', null, value), el('span', null, label));
    box.replaceChildren(el('div', { class: 'lm-trail' },
      el('div', { class: 'lm-trail-main' }, el('header', { class: 'lm-head' }, el('p', { class: 'lm-kicker' }, 'Trilha'),
        el('h2', null, `Nível ${p.level} · ${levelTitle(p.level)}`),
        hint('Do básico ao mestre, uma missão por vez. O jogo confere o set sozinho e dá de 1 a 3 estrelas.')), units),
      el('aside', { class: 'lm-trail-side' }, ring, el('h3', null, levelTitle(p.level)), el('p', { class: 'lm-xp-total' }, `${xp} XP`),
        hint(p.level < MAX_LEVEL ? `faltam ${p.need - p.into} XP para o nível ${p.level + 1}` : 'nível máximo'),
        el('div', { class: 'lm-figures' }, figure(allStars, `★ de ${3 * Missions.length}`), figure(done, `de ${Missions.length} missões`)),
        current && el('article', { class: 'lm-card lm-next' }, el('p', { class: 'lm-kicker' }, 'Próxima missão'), el('h4', null, current.title),
          el('p', null, current.brief),
          clicked(el('button', { type: 'button', class: 'primary', 'data-role': 'start-current' }, 'Começar'), () => openMissionCard(current))),
        nextUnlocks.length > 0 && el('article', { class: 'lm-card' }, el('h4', null, `No nível ${p.level + 1} você libera`),
          el('ul', null, nextUnlocks.map((x) => el('li', null, unlockLabel(x.kind, x.id, names))))),
        hint('XP vem das estrelas da trilha e dos pontos dos desafios da semana.'))));
    if (scroll) box.querySelector('.lm-node.current')?.scrollIntoView?.({ block: 'center' });
  }
  function trophyClick(chapterId) {
    const chapter = CHAPTERS.find((c) => c.id === chapterId);
    const list = Missions.filter((m) => m.chapter === chapterId);
    const { missions } = gameState.read();
    if (!list.every((m) => missions[m.id])) {
      toast(`Termine as ${list.length} missões de ${chapter.name} para ganhar o troféu.`);
      return;
    }
    const stars = list.reduce((s, m) => s + (missions[m.id]?.stars || 0), 0);
    const max = 3 * list.length;
    toast(`${chapter.name} completa: ${stars} de ${max} estrelas.${stars < max ? ' Refaça as missões para pegar as 3 estrelas.' : ' Perfeito!'}`);
  }

  function openMissionCard(m) {
    const record = gameState.read().missions[m.id];
    const max = missionXp(m, 3);
    return card([el('p', { class: `diff ${m.difficulty}` }, DIFFICULTIES[m.difficulty].label), el('p', null, stars(record?.stars)),
      el('h3', null, m.title), el('p', null, m.brief), el('h4', null, 'Objetivos'),
      el('ul', { class: 'lm-goals' }, m.goals.map((g) => el('li', null, g.text))),
      hint(`★ passar · ★★ capricho · ★★★ ${m.star3text || 'perfeito'} · até ${max} XP`)],
    [['Fechar'], [record ? 'Jogar de novo' : 'Começar no estúdio', () => {
      page?.showTab('studio');
      startMission(m);
    }, true]]);
  }

  function panel() {
    return doc.getElementById('lm-mission');
  }

  function startMission(m) {
    running = m;
    studio.fromJson(missionSet(studio.toJson(), m));
    studio.deselect?.();
    studio.refresh?.();
    const box = panel();
    if (box) box.hidden = false;
    refreshMissionPanel();
    toast(`Missão: ${m.title}. Monte a luz e clique em Conferir.`);
  }

  function grade() {
    return gradeMission(running, analyzeSet(studio, exposureError(), catalog));
  }

  function refreshMissionPanel() {
    const box = panel();
    if (!running || !box) return;
    const graded = grade();
    box.replaceChildren(
      el('header', null, el('span', { class: `diff ${running.difficulty}` }, DIFFICULTIES[running.difficulty].label), ' ',
        el('b', null, running.title),
        clicked(el('button', { type: 'button', class: 'lm-x', 'data-role': 'close', title: 'Sair da missão' }, '×'), endMission)),
      el('ul', { class: 'lm-goals' }, graded.goals.map((g) => el('li', { class: g.ok ? 'ok' : '' }, el('span', null, g.ok ? '✓' : '○'), ` ${g.text}`,
        g.now !== undefined && [' ', el('span', { class: 'lm-now' }, g.now)]))),
      clicked(el('button', { type: 'button', class: `lm-check${graded.pass ? ' ready' : ''}`, 'data-role': 'check' }, 'Conferir'), checkMission));
  }

  function checkMission() {
    if (!running) return null;
    const m = running;
    const graded = grade();
    if (!graded.pass) {
      toast(`Ainda falta: ${graded.goals.filter((g) => !g.ok).map((g) => g.text.toLowerCase()).join('; ')}.`);
      return null;
    }
    const raw = exposureError();
    const ev = raw == null ? null : Math.round(raw * 100) / 100;
    const result = recordMissionResult(m, graded.stars, ev);
    const next = nextMission(m);
    const line = result.gained > 0 ? `+${result.gained} XP` : `Seu recorde nesta missão é ${result.best}★.`;
    const more = graded.stars < 3 ? ` Para 3 estrelas: ${m.star3text || 'capriche mais'}.` : '';
    const buttons = [['Ficar no estúdio']];
    if (next && missionOpen(next)) buttons.push([`Próxima: ${next.title}`, () => startMission(next), true]);
    else buttons.push(['Ver a trilha', () => { endMission(); page?.showTab('trail'); }, true]);
    card([el('p', { class: 'lm-kicker' }, 'Missão concluída'), el('h3', null, m.title), el('p', { class: 'lm-stars-big' }, stars(graded.stars)),
      el('p', null, line + more)], buttons);
    refreshMissionPanel();
    return { ...graded, ...result };
  }

  function endMission() {
    running = null;
    const box = panel();
    if (box) box.hidden = true;
  }

  function showLevelUp(from, to) {
    lastLevel = to;
    const items = [];
    for (let level = from + 1; level <= to; level += 1) items.push(...unlocksAtLevel(level));
    return card([el('p', { class: 'lm-kicker' }, 'Subiu de nível'), el('h3', null, `Nível ${to} · ${levelTitle(to)}`),
      items.length > 0 && [el('p', null, 'Liberado agora:'), el('ul', null, items.map((u) => el('li', null, unlockLabel(u.kind, u.id, names))))]],
    [['Bora', null, true]]);
  }

  // Around loading the game state (start-up or a player switch): no card for the levels it brings.
  function gameLoading() {
    lastLevel = 0;
  }
  function gameLoaded() {
    lastLevel = gameState.read().level;
  }

  // Called on every change of the game state.
  function onGameState(state) {
    if (lastLevel > 0 && state.level > lastLevel) showLevelUp(lastLevel, state.level);
    if (page?.current() === 'trail') renderTrail(false);
  }

  return {
    renderTrail, openMissionCard, startMission, refreshMissionPanel, checkMission, endMission, showLevelUp,
    gameLoading, gameLoaded, onGameState, running: () => running, lastLevel: () => lastLevel,
  };
}

