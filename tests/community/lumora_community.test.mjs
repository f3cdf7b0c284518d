// Lumora's community screens under jsdom: the small text helpers, the avatar shrinking, and the
// screens on the local backend and on a server backend over a scripted transport.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { beforeEach, test } from 'node:test';

import { LocalBackend, ServerBackend } from '../../ui/lumora/src/backend.js';
import {
  counted, entryTitle, initials, newChallengeId, shrinkAvatar, startCommunity, timeLeft,
} from '../../ui/lumora/src/community.js';
import { elementMaker } from '../../ui/lumora/src/elements.js';
import { gameState, setGameState } from '../../ui/lumora/src/missions.js';
import { createPage } from '../../ui/lumora/src/page.js';
import { createTrail } from '../../ui/lumora/src/trail.js';
import { CATALOG, light, set_document } from './lumora_sets.mjs';

const require = createRequire(import.meta.url);
const { JSDOM } = require('jsdom');
const html = readFileSync(new URL('../../ui/lumora/index.html', import.meta.url), 'utf8');
const HOUR = 3600000;
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => setGameState({ missions: {}, points: 0, admin: false, save: null }));

test('counted words, time left, initials and the challenge id of a title', () => {
  assert.deepEqual([counted(1, 'voto', 'votos'), counted(0, 'voto', 'votos'), counted(3, 'luz', 'luzes')], ['1 voto', '0 votos', '3 luzes']);
  const now = Date.UTC(2026, 11, 18, 12);
  assert.deepEqual([
    timeLeft(now - 1, now), timeLeft(now + 2 * 24 * HOUR + 5, now), timeLeft(now + 24 * HOUR, now),
    timeLeft(now + 5 * HOUR + 10, now), timeLeft(now + 10 * 60000, now), timeLeft(now + 90 * 60000, now),
  ], ['encerrado', 'termina em 2 dias', 'termina em 1 dia', 'termina em 5 horas', 'termina em 1 hora', 'termina em 1 hora']);
  assert.deepEqual([initials('ana maria souza'), initials('  Édson '), initials(''), initials(null)], ['AM', 'É', '?', '?']);
  const created = Date.UTC(2026, 11, 18, 9, 30);
  assert.equal(newChallengeId('extra', 'Luz de Natal!', created), `extra-${created.toString(36)}-luz-de-natal`);
  assert.equal(newChallengeId('relampago', 'Ação à noite: 100% neon, sem flash e sem desculpa!!!', created),
    `relampago-${created.toString(36)}-acao-a-noite-100-neon-sem-flas`);
  // The cut comes first: a blank falling at the 30th character leaves no dash at the end.
  assert.equal(newChallengeId('extra', `${'a'.repeat(29)} b`, created), `extra-${created.toString(36)}-${'a'.repeat(29)}`);
});

test('an entry sent with a blank title takes the challenge\'s; long titles are cut to 60', () => {
  const c = { title: 'Split' };
  assert.equal(entryTitle('   ', c), 'Split');
  assert.equal(entryTitle('  Meu split ', c), 'Meu split');
  assert.equal(entryTitle('x'.repeat(80), c).length, 60);
});

test('outside texts become text and attribute values, never markup', () => {
  const dom = new JSDOM('');
  const el = elementMaker(dom.window.document);
  const name = `x' onmouseover='alert(1)" <img src=x onerror=alert(2)>`;
  const span = el('span', { title: name, 'data-id': name, hidden: false }, name, 7, null, [' ', name]);
  assert.equal(span.getAttribute('title'), name);
  assert.equal(span.getAttribute('data-id'), name);
  assert.deepEqual(span.getAttributeNames(), ['title', 'data-id']);
  assert.equal(span.textContent, `${name}7 ${name}`);
  assert.equal(span.children.length, 0);
});

// Picture tools that record the drawing and answer data URLs of a given length per quality.
function picture_tools(width, height, length_at) {
  const drawn = [];
  const tried = [];
  return {
    drawn, tried,
    decode: async () => ({ width, height }),
    canvas: (w, h) => ({
      width: w, height: h,
      getContext: () => ({ drawImage: (...args) => drawn.push(args.slice(1)) }),
      toDataURL: (type, q) => {
        tried.push([type, q]);
        return `data:image/jpeg;base64,${'A'.repeat(length_at(q) - 23)}`;
      },
    }),
  };
}

test('a 4000 × 3000 avatar becomes its centred square at 160 × 160, the first JPEG quality that fits', async () => {
  const png = { type: 'image/png', size: 9_000_000 };
  const fits_at_07 = picture_tools(4000, 3000, (q) => (q > 0.8 ? 70000 : 59000));
  const url = await shrinkAvatar(png, fits_at_07);
  assert.equal(url.length, 59000);
  assert.ok(url.length <= 60000);
  assert.deepEqual(fits_at_07.drawn, [[500, 0, 3000, 3000, 0, 0, 160, 160]]);
  assert.deepEqual(fits_at_07.tried, [['image/jpeg', 0.85], ['image/jpeg', 0.7]]);

  const never = picture_tools(4000, 3000, () => 60001);
  await assert.rejects(shrinkAvatar(png, never), { message: 'não deu para reduzir a foto' });
  assert.deepEqual(never.tried.map(([, q]) => q), [0.85, 0.7, 0.55]);
  await assert.rejects(shrinkAvatar({ type: 'image/gif', size: 10 }, never), { message: 'use uma foto JPG, PNG ou WebP' });
  await assert.rejects(shrinkAvatar({ type: 'image/webp', size: 15_728_641 }, never), { message: 'foto pesada demais (máximo 15 MB)' });
  await assert.doesNotReject(shrinkAvatar({ type: 'image/jpeg', size: 15_728_640 }, fits_at_07));
});

// ---- screens ----

function page_for(backend, extra = {}) {
  const dom = new JSDOM(html, { url: 'https://lumora.test/' });
  const doc = dom.window.document;
  const page = createPage(doc);
  const toasts = [];
  const trail = { renderTrail() {}, gameLoading() {}, gameLoaded() {}, onGameState() {} };
  let send = null;
  const community = startCommunity({
    doc, page, backend, catalog: CATALOG, toast: (t) => toasts.push(t), trail,
    onSubmitButton: (fn) => { send = fn; }, ...extra,
  });
  return { dom, doc, page, toasts, community, send: () => send() };
}

async function until(check, what) {
  for (let i = 0; i < 200; i += 1) {
    const value = check();
    if (value) return value;
    await settle();
  }
  throw new Error(`never: ${what}`);
}

// Fills the open form and presses its OK button (or Cancelar).
async function answer(doc, values, { cancel = false } = {}) {
  const form = await until(() => doc.querySelector('.lm-modal-back form'), 'a form');
  for (const [name, value] of Object.entries(values)) {
    const field = form.querySelector(`[name="${name}"]`);
    field.value = value;
  }
  form.querySelector(cancel ? '[data-role="cancel"]' : '[data-role="ok"]').click();
  await settle();
}

test('local mode: the chip, creating a player, switching, sending with the rule check, voting and the ranking', async () => {
  // Week 1 of 2026: its extra asks for three lights or more.
  const clock = new Date(2025, 11, 31, 12).getTime();
  const storage = new JSDOM('', { url: 'https://lumora.test/' }).window.localStorage;
  const backend = new LocalBackend({ storage, now: () => new Date(clock) });
  const set = set_document([light('luz1', 'softbox6090', [-1, 2, 1]), light('luz2', 'umbrellaWhite', [1, 2, 1]),
    { id: 'peça1', modifier: 'bounceWhite', pos: [1, 1, 1], target: [0, 1.62, 0], on: true }]);
  const ev = { value: 0.251 };
  const { doc, toasts, community, send } = page_for(backend, {
    studio: { toJson: () => structuredClone(set) }, getPhoto: () => 'data:image/jpeg;base64,AAAA', exposureError: () => ev.value,
    now: () => clock,
  });
  await community.ready;
  const chip = doc.getElementById('lm-mode');
  assert.deepEqual([chip.textContent, chip.title], ['local', 'Sem servidor: os dados ficam neste computador']);
  assert.equal(doc.querySelector('#me [data-role="switch"]').textContent, 'Trocar de jogador');
  assert.equal(doc.querySelector('#lm-tabs [data-tab="admin"]').hidden, true);

  // Sending without a profile asks for one first; the editor has the photo row locally.
  const sending = send();
  const editor = await until(() => doc.querySelector('.lm-modal-back form'), 'the editor');
  assert.equal(editor.querySelector('h3').textContent, 'Seu perfil no Lumora');
  assert.ok(editor.querySelector('.lm-photo-row'), 'the avatar row is offered locally');
  editor.querySelector('[name="roles"][value="Gaffer"]').checked = true;
  await answer(doc, { name: 'Ana Luz', other: 'Gaffer, Colorista , ' });
  // Two lights and a reflector: the extra's rule counts lights only.
  const [weekly, extra] = await backend.openChallenges();
  const form = await until(() => doc.querySelector('.lm-modal-back form select[name="challenge"]')?.form, 'the send form');
  assert.deepEqual(Array.from(form.querySelectorAll('option'), (o) => o.textContent), [
    `Desafio da semana: ${weekly.title}`, `Extra: ${extra.title} (+30)`]);
  await answer(doc, { challenge: extra.id, title: '' });
  assert.equal(await sending, false);
  assert.equal(toasts.at(-1), 'Este desafio pede: pelo menos 3 luzes ligadas.');
  assert.deepEqual((await backend.me()).roles, ['Gaffer', 'Colorista']);

  const again = send();
  await answer(doc, { challenge: weekly.id, title: '   ' });
  assert.equal(await again, true);
  assert.equal(toasts.at(-1), 'Enviada! Exposição na mosca: +15.');
  const [mine] = await backend.entries({});
  assert.deepEqual([mine.title, mine.lights, mine.ev, mine.set.fixtures.length], [weekly.title, 2, 0.25, 3],
    'the blank title takes the challenge\'s; lights leave the tool out; the set keeps it');

  // Another player votes.
  doc.querySelector('#me [data-role="switch"]').click();
  await answer(doc, { name: 'Bruno' });
  await until(() => doc.getElementById('lm-me-name')?.textContent === 'Bruno', 'the switch');
  assert.equal(gameState.read().points, 0, 'Ana\'s points stay hers');
  await community.show('vote');
  const tile = doc.querySelector('#view-vote .lm-tile');
  assert.match(tile.textContent, /2 luzes · 0 votos · na mosca/);
  tile.querySelector('[data-role="vote"]').click();
  await until(() => doc.querySelector('#view-vote .lm-tile.voted'), 'the vote');
  assert.equal(doc.querySelector('#view-vote .lm-tile [data-role="vote"]').textContent, 'Votado');
  assert.match(doc.querySelector('#view-vote .lm-card .lm-hint').textContent, /1 foto · você usou 1 de 3 votos · termina em/);

  await community.show('ranking');
  const rows = Array.from(doc.querySelectorAll('#view-ranking tr[data-player]'),
    (tr) => Array.from(tr.cells, (td) => td.textContent.replace(/\s+/g, ' ').trim()).join(' | '));
  assert.equal(rows.length, 2, 'week and overall');
  assert.equal(rows[0], '1 | AL Ana Luz Gaffer · Colorista | Nv 1 | 45 | 1 | 1', '20 taking part + 15 exact + 10 for the vote');
  assert.ok(doc.querySelector('#view-ranking tr.mine') === null, 'Bruno plays now');
  assert.equal(doc.querySelector('#view-ranking .lm-awards .lm-hint').textContent,
    'No modo local não há prêmios (eles vêm do servidor Halvenor).');
  assert.equal(doc.querySelector('#view-ranking [data-role="hide"]'), null);
});

// A server backend over a transport that answers from a table and records every request.
function scripted_server({ admin = false, v3 = false, v2 = false, refuse = [], extra_week = [], profile = true } = {}) {
  const sent = [];
  const now = Date.now();
  const week = [{ id: '2026-S51-split', kind: 'semanal', title: 'Split', brief: 'b', starts_at: new Date(now - 86400000).toISOString(),
    ends_at: new Date(now + 86400000).toISOString(), bonus_points: 0, rules: {} }, ...extra_week];
  const evil = `Zé '"><img src=x onerror=alert(1)>`;
  const transport = {
    session: async () => ({ server: true, user_id: 'u1', email: 'ana@example.com' }),
    async call(method, path, body, prefer) {
      sent.push([method, path, body ?? null, prefer ?? null]);
      const table = path.split('?')[0];
      if (refuse.includes(table)) throw new Error('sem permissão para isso');
      if (table === 'lm_hidden' && !v3) throw new Error('relation "lm_hidden" does not exist');
      if (table === 'lm_models' && !v2) throw new Error('relation "lm_models" does not exist');
      if (table === 'rpc/lm_am_admin') return admin;
      if (table === 'rpc/lm_ensure_week') return week;
      if (table === 'lm_profiles' && method === 'GET' && path.includes('user_id=eq.u1'))
        return profile ? [{ user_id: 'u1', display_name: 'Ana', roles: [], avatar: null }] : [];
      if (table === 'lm_profiles' && method === 'GET') return [{ user_id: 'u2', display_name: evil }];
      if (table === 'lm_leaderboard')
        return [{ user_id: 'u2', name: evil, roles: [], points: 40, week: 40, entries: 1, votes: 2, podiums: 0, extras: 0 }];
      if (table === 'lm_entries_public')
        return [{ id: 7, challenge_id: '2026-S51-split', user_id: 'u2', author: evil, title: evil, lights: 1, ev: 0.1, votes: 2, image: 'data:,' }];
      if (table === 'lm_votes' || table === 'lm_entries') return [];
      return [];
    },
    async storage(op, path, blob, type) {
      sent.push(['storage', op, path, type]);
      return {};
    },
  };
  const backend = new ServerBackend(transport, { user_id: 'u1', email: 'ana@example.com' }, { storage: null });
  return { backend, sent, evil, ready: backend.detect() };
}

test('server: the Admin tab follows lm_am_admin; without v3 no photo row and no "Tirar"', async () => {
  for (const admin of [false, true]) {
    const server = scripted_server({ admin });
    await server.ready;
    const { doc, community } = page_for(server.backend);
    await community.ready;
    assert.equal(doc.querySelector('#lm-tabs [data-tab="admin"]').hidden, !admin, `admin ${admin}`);
    assert.deepEqual([doc.getElementById('lm-mode').textContent, doc.getElementById('lm-mode').title],
      ['Halvenor', 'Conectado ao servidor Halvenor com a sua conta do ZyrnTools']);
    await community.show('ranking');
    assert.equal(doc.querySelector('#view-ranking [data-role="hide"]'), null, 'no Tirar without v3');
    assert.equal(doc.querySelector('#view-ranking .lm-awards .lm-hint').textContent, 'Os prêmios dados pela organização aparecem aqui.');
    doc.querySelector('#me [data-role="own"]');
    const editing = community.editProfile();
    const form = await until(() => doc.querySelector('.lm-modal-back form'), 'the editor');
    assert.equal(form.querySelector('.lm-photo-row'), null);
    assert.equal(form.querySelector('h3').textContent, 'Editar perfil');
    await answer(doc, {}, { cancel: true });
    assert.equal(await editing, false);
  }
  const with_v3 = scripted_server({ admin: true, v3: true });
  await with_v3.ready;
  const { doc, community } = page_for(with_v3.backend);
  await community.ready;
  await community.show('ranking');
  assert.equal(doc.querySelectorAll('#view-ranking [data-role="hide"]').length, 2, 'Tirar in both tables');
});

test('server: a vote sends the exact request; names from other players stay text', async () => {
  const server = scripted_server();
  await server.ready;
  const { doc, community } = page_for(server.backend);
  await community.ready;
  await community.show('vote');
  assert.equal(doc.querySelectorAll('#view-vote img[src="x"]').length, 0, 'no markup from a name or title');
  assert.equal(doc.querySelector('#view-vote .lm-tile h4').textContent, server.evil);
  const before = server.sent.length;
  doc.querySelector('#view-vote [data-role="vote"]').click();
  await until(() => server.sent.slice(before).some(([m, p]) => m === 'POST' && p === 'lm_votes'), 'the vote request');
  assert.deepEqual(server.sent.slice(before).find(([m, p]) => m === 'POST' && p === 'lm_votes'),
    ['POST', 'lm_votes', { entry_id: 7 }, 'return=minimal']);
  await community.show('ranking');
  assert.equal(doc.querySelectorAll('#view-ranking img[src="x"]').length, 0);
  assert.equal(doc.querySelector('#view-ranking tr[data-player] .lm-author').textContent.trim().endsWith(server.evil), true);
  assert.equal(gameState.read().points, 0, 'the player is not ranked');
});

test('"Perfil" of a logged-in player without a profile is the invitation to make his own', async () => {
  const server = scripted_server({ profile: false });
  await server.ready;
  const { doc, community } = page_for(server.backend);
  await community.ready;
  doc.querySelector('#lm-tabs [data-tab="profile"]').click();
  const card = await until(() => doc.querySelector('#view-profile .lm-profile-empty'), 'the own-profile card');
  assert.equal(card.querySelector('h3').textContent, 'Seu perfil');
  assert.doesNotMatch(doc.getElementById('view-profile').textContent, /jogador|Sem biografia ainda/);
  card.querySelector('[data-role="create"]').click();
  const form = await until(() => doc.querySelector('.lm-modal-back form'), 'the editor');
  assert.equal(form.querySelector('h3').textContent, 'Seu perfil no Lumora');
  assert.equal(form.querySelector('[name="name"]').value, 'ana', 'the suggested name');
  await answer(doc, {}, { cancel: true });
});

test('administrator actions rest on the server: a refused challenge is toasted, not reported created', async () => {
  const server = scripted_server({ admin: true, refuse: ['lm_challenges'] });
  await server.ready;
  const { doc, toasts, community } = page_for(server.backend);
  await community.ready;
  await community.show('admin');
  const form = doc.querySelector('#view-admin [data-role="new-challenge"]');
  form.querySelector('[name="title"]').value = 'Luz de Natal!';
  form.querySelector('[name="rule"]').value = '0';
  form.dispatchEvent(new doc.defaultView.Event('submit', { cancelable: true }));
  await until(() => toasts.length, 'a toast');
  assert.deepEqual(toasts, ['sem permissão para isso']);
  const [, path, body] = server.sent.find(([m, p]) => m === 'POST' && p === 'lm_challenges');
  assert.equal(path, 'lm_challenges');
  assert.match(body.id, /^extra-[0-9a-z]+-luz-de-natal$/);
  assert.deepEqual([body.kind, body.bonus_points, body.rules], ['extra', 50, { label: 'Só 1 luz', max_lights: 1 }]);
});

test('videos: only a v2 server offers the challenges that ask for one; the video is uploaded, then sent as an entry', async () => {
  const ends = new Date(Date.now() + 86400000).toISOString();
  const video_week = [{ id: 'relampago-x-giro', kind: 'relampago', title: 'Giro de câmera', starts_at: new Date(Date.now() - 1000).toISOString(),
    ends_at: ends, bonus_points: 20, rules: { video: true } }];
  const without = scripted_server({ extra_week: video_week });
  await without.ready;
  const old = page_for(without.backend);
  await old.community.ready;
  assert.deepEqual(old.community.videoChallenges(), []);

  const server = scripted_server({ v2: true, extra_week: video_week });
  await server.ready;
  const clock = Date.UTC(2026, 11, 18, 10);
  const set = set_document([light('luz1', 'led', [-1, 2, 1]), { id: 'peça1', modifier: 'bounceWhite', pos: [1, 1, 1], target: [0, 1.62, 0], on: true }]);
  const { community } = page_for(server.backend, { now: () => clock });
  await community.ready;
  const [challenge] = community.videoChallenges();
  assert.equal(challenge.id, 'relampago-x-giro');
  assert.equal(await community.sendVideo(challenge, { size: 3 }, 'data:image/jpeg;base64,AA', set), true);
  const file = `u1/videos/relampago-x-giro-${clock.toString(36)}.mp4`;
  assert.deepEqual(server.sent.find(([what]) => what === 'storage'), ['storage', 'upload', file, 'video/mp4']);
  const [, path, body] = server.sent.find(([m, p]) => m === 'POST' && p.startsWith('lm_entries'));
  assert.equal(path, 'lm_entries?on_conflict=challenge_id,user_id');
  assert.deepEqual([body.challenge_id, body.title, body.lights, body.ev, body.video, body.image],
    ['relampago-x-giro', 'Giro de câmera', 1, null, file, 'data:image/jpeg;base64,AA']);
});

test('switching to a player further along shows where he stands, not a level-up card', async () => {
  const storage = new JSDOM('', { url: 'https://lumora.test/' }).window.localStorage;
  const backend = new LocalBackend({ storage });
  await backend.switchPlayer('Bia');
  await backend.saveProgress('primeira-luz', 3, 500, 0);
  await backend.switchPlayer('Ana');
  const dom = new JSDOM(html, { url: 'https://lumora.test/' });
  const doc = dom.window.document;
  const page = createPage(doc);
  const trail = createTrail({ doc, page, toast: () => {} });
  const community = startCommunity({ doc, page, backend, trail, toast: () => {} });
  await community.ready;
  doc.querySelector('#me [data-role="switch"]').click();
  await answer(doc, { name: 'Bia' });
  await until(() => doc.getElementById('lm-me-name')?.textContent === 'Bia', 'the switch');
  await settle();
  assert.equal(gameState.read().level, 3);
  assert.equal(doc.querySelector('.lm-modal'), null);
  assert.equal(trail.lastLevel(), 3);
  setGameState({ points: 500 });
  assert.match(doc.querySelector('.lm-modal').textContent, /Subiu de nível/, 'a later rise does show the card');
});

test('local profile and challenge pages: figures, badges, the featured photo, tips, and how to score', async () => {
  const clock = new Date(2025, 11, 31, 12).getTime();
  const storage = new JSDOM('', { url: 'https://lumora.test/' }).window.localStorage;
  const backend = new LocalBackend({ storage, now: () => new Date(clock) });
  const [weekly] = await backend.openChallenges();
  await backend.switchPlayer('Bruno');
  await backend.saveProgress('primeira-luz', 3, 50, 0);
  await backend.saveProfile({ name: 'Bruno', tips: 'Luz perto é luz macia\n\n  Fundo longe escurece  ', roles: ['Gaffer'] });
  await backend.submit({ challenge: weekly.id, title: 'Retrato <b>1</b>', image: 'data:image/jpeg;base64,AA', set: set_document([]), lights: 3, ev: 0.2 });
  await backend.switchPlayer('Ana');
  const [entry] = await backend.entries({});
  await backend.vote(entry.id);
  const applied = [];
  const { doc, toasts, community } = page_for(backend, { now: () => clock, applySet: (set) => applied.push(set) });
  await community.ready;

  await community.openProfile(entry.player);
  const view = doc.getElementById('view-profile');
  const figures = Array.from(view.querySelectorAll('.lm-figure'), (f) => f.textContent);
  assert.deepEqual(figures, ['#1no ranking', '45pontos', '1nível', '3★trilha', '1fotos', '1votos', '0pódios']);
  assert.deepEqual(Array.from(view.querySelectorAll('.lm-badge:not(.off)'), (b) => b.textContent), ['Primeira foto', 'Três luzes', 'Exposição na mosca', 'Primeiro voto']);
  assert.equal(view.querySelector('.lm-badge.off').title, 'Participe de um desafio extra');
  assert.deepEqual(Array.from(view.querySelectorAll('h3'), (h) => h.textContent).slice(0, 4), ['Destaque', 'Biografia', 'Dicas de Bruno', 'Conquistas']);
  assert.deepEqual(Array.from(view.querySelectorAll('.lm-card ul li'), (li) => li.textContent), ['Luz perto é luz macia', 'Fundo longe escurece']);
  assert.match(view.textContent, /Retrato <b>1<\/b> · Clamshell · 1 voto/);
  assert.equal(view.querySelector('[data-role="edit-profile"]'), null, 'only on the own profile');
  assert.match(view.textContent, /Sem biografia ainda\./);
  view.querySelector('[data-role="featured-set"]').click();
  assert.equal(applied.length, 1);
  assert.equal(toasts.at(-1), 'Set de Bruno aberto no estúdio.');

  await community.show('challenges');
  const cards = Array.from(doc.querySelectorAll('#view-challenges .challenge'));
  assert.equal(cards.length, 2);
  assert.ok(cards[0].classList.contains('active') && cards[1].classList.contains('extra'));
  assert.match(cards[1].textContent, /Regra: Três luzes ou mais/);
  assert.match(cards[1].textContent, /\+30 pts de bônus/);
  assert.match(cards[0].textContent, /Você ainda não participou\./);
  assert.deepEqual(Array.from(doc.querySelectorAll('.lm-scoring li'), (li) => li.textContent),
    ['20 participar', '+bônus dos extras', '15 exposição na mosca', '10 cada voto recebido', '150 / 90 / 50 pódio do desafio', 'prêmios da organização']);
  cards[0].querySelector('[data-role="see"]').click();
  await until(() => doc.querySelector('#view-vote .lm-tile'), 'the vote view');
  assert.match(doc.querySelector('#view-vote .lm-tile').textContent, /3 luzes · 1 voto · na mosca/);
});

test('server v3 administrators: hiding a player asks for a reason and sends it; entries can be edited', async () => {
  const server = scripted_server({ admin: true, v3: true });
  await server.ready;
  const { doc, toasts, community } = page_for(server.backend);
  await community.ready;
  await community.show('ranking');
  doc.querySelector('#view-ranking [data-role="hide"]').click();
  const form = await until(() => doc.querySelector('.lm-modal-back form'), 'the question');
  assert.equal(form.querySelector('h3').textContent, 'Tirar do ranking?');
  assert.match(form.textContent, /some do ranking \(os envios continuam na votação\)/);
  await answer(doc, { reason: ' spam ' });
  await until(() => toasts.length, 'the toast');
  assert.deepEqual(server.sent.find(([m, p]) => m === 'POST' && p.startsWith('lm_hidden')),
    ['POST', 'lm_hidden?on_conflict=user_id', { user_id: 'u2', reason: 'spam' }, 'return=minimal,resolution=merge-duplicates']);
  assert.equal(toasts.at(-1), `${server.evil} fora do ranking.`);

  await community.show('vote');
  doc.querySelector('#view-vote [data-role="edit"]').click();
  await answer(doc, { title: ' Novo título ' });
  await until(() => toasts.at(-1) === 'Envio editado.', 'the edit');
  assert.deepEqual(server.sent.find(([m]) => m === 'PATCH'), ['PATCH', 'lm_entries?id=eq.7', { title: 'Novo título' }, null]);
});

// Every field of every record a server answers holds markup (or, where a screen must show the
// record at all, a usable value beside markup in the others).
test('markup in any field of any server record stays text on every screen and in every form', async () => {
  const evil = '<img src=x onerror=alert(1)><b class="evil">!</b>';
  const now = Date.now();
  const open_from = new Date(now - 86400000).toISOString();
  const open_to = new Date(now + 86400000).toISOString();
  const challenge = (id, starts_at, ends_at) => ({
    id, kind: evil, title: evil, brief: evil, tips: [evil], tags: [evil], starts_at, ends_at, bonus_points: evil, prize: evil,
    rules: { label: evil },
  });
  const week = [challenge('c1', open_from, open_to), challenge(evil, evil, evil)];
  const rows = {
    lm_profiles: [{ user_id: 'u1', display_name: evil, bio: evil, roles: [evil, 'Gaffer'], tips: `${evil}\n${evil}`, highlight: evil, avatar: evil },
      { user_id: 'u2', display_name: evil, bio: evil, roles: [evil], tips: evil, highlight: 7, avatar: evil }],
    lm_leaderboard: [
      { user_id: 'u1', name: evil, roles: [evil], points: evil, week: evil, entries: evil, votes: evil, podiums: evil, extras: evil, mission_xp: evil, avatar: evil },
      { user_id: 'u2', name: evil, roles: [evil, evil], points: 40, week: 40, entries: evil, votes: evil, podiums: evil, extras: evil, mission_xp: evil, avatar: evil },
      { user_id: evil, name: evil, roles: evil, points: 10, week: 10, entries: 1, votes: 1, podiums: 0, extras: 0, avatar: evil }],
    lm_entries_public: [
      { id: 7, challenge_id: 'c1', user_id: 'u2', author: evil, title: evil, lights: evil, ev: evil, votes: evil, image: evil, created_at: evil, video: evil },
      { id: evil, challenge_id: evil, user_id: evil, author: evil, title: evil, lights: evil, ev: evil, votes: evil, image: evil, created_at: evil }],
    lm_awards: [{ id: evil, user_id: 'u2', challenge_id: evil, points: evil, reason: evil, prize: evil, created_at: evil },
      { id: 3, user_id: evil, challenge_id: 'c1', points: 50, reason: evil, prize: null, created_at: open_from }],
    lm_hidden: [{ user_id: 'u2', reason: evil }, { user_id: evil, reason: evil }],
    lm_progress: [{ mission_id: evil, stars: evil, xp: evil, best_ev: evil }],
    lm_votes: [{ entry_id: evil }],
    lm_entries: [{ id: evil }],
    lm_challenges: week,
    lm_models: [], 'rpc/lm_am_admin': true, 'rpc/lm_ensure_week': week,
  };
  const transport = {
    session: async () => ({ server: true, user_id: 'u1', email: 'ana@example.com' }),
    async call(method, path) {
      const table = path.split('?')[0];
      if (table === 'lm_profiles' && path.includes('select=user_id,display_name')) return rows.lm_profiles;
      if (table === 'lm_profiles' && path.includes('user_id=eq.u2')) return [rows.lm_profiles[1]];
      if (table === 'lm_profiles' && path.includes('user_id=eq.')) return [rows.lm_profiles[0]];
      if (method !== 'GET' && !table.startsWith('rpc/')) return [];
      return structuredClone(rows[table] ?? []);
    },
    storage: async () => ({ url: evil }),
  };
  const backend = new ServerBackend(transport, { user_id: 'u1', email: 'ana@example.com' }, { storage: null });
  await backend.detect();
  assert.deepEqual([backend.v2, backend.v3], [true, true]);
  const dom = new JSDOM(html, { url: 'https://lumora.test/' });
  const doc = dom.window.document;
  const page = createPage(doc);
  const trail = createTrail({ doc, page, toast: () => {} });
  let send = null;
  const community = startCommunity({
    doc, page, backend, trail, catalog: CATALOG, toast: () => {}, getPhoto: () => 'data:image/jpeg;base64,AA',
    studio: { toJson: () => set_document([]) }, onSubmitButton: (fn) => { send = fn; },
  });
  await community.ready;
  const planted = (where) => assert.equal(doc.querySelectorAll('.evil, [onerror], img[src="x"]').length, 0,
    `markup planted in ${where}`);
  const shown = (where) => assert.ok(doc.body.textContent.includes(evil), `${where} shows the text as text`);
  planted('the player area');
  assert.equal(doc.querySelector('#me .lm-me-points').textContent, '0 pts');
  for (const tab of ['trail', 'challenges', 'vote', 'ranking', 'profile', 'admin']) {
    await community.show(tab);
    planted(tab);
    if (tab !== 'trail') shown(tab);
  }
  await community.openProfile('u2');
  planted('another player\'s profile');
  shown('another player\'s profile');
  assert.equal(doc.querySelector('#view-challenges .lm-bonus'), null, 'no bonus line for a bonus that is no number');

  // The forms that carry records: the profile editor, sending, and the administrators' questions.
  const forms = [
    ['the profile editor', () => community.editProfile()],
    ['sending a photo', () => send()],
    ['deleting an award', async () => { await community.show('admin'); doc.querySelector('#view-admin [data-role="drop-award"]').click(); }],
    ['editing an entry', async () => { await community.show('vote'); doc.querySelector('#view-vote [data-role="edit"]').click(); }],
    ['deleting an entry', async () => { await community.show('vote'); doc.querySelector('#view-vote [data-role="delete"]').click(); }],
    ['hiding a player', async () => { await community.show('ranking'); doc.querySelector('#view-ranking [data-role="hide"]').click(); }],
  ];
  for (const [what, open] of forms) {
    const opened = open();
    await until(() => doc.querySelector('.lm-modal-back form'), what);
    planted(what);
    shown(what);
    await answer(doc, {}, { cancel: true });
    await opened;
  }
});
