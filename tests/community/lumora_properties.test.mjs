// What the game reads that others wrote, under property tests: the shared set of a community entry,
// the local game in the page's storage and the mission progress. Any JSON value either loads soundly
// or is refused with a Portuguese sentence, and what was there before stays whole.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { beforeEach, test } from 'node:test';
import fc from 'fast-check';
import * as THREE from 'three';

import { anything, maybe, metres, set_document, some_fields, word } from '../support/lumora_arbitraries.mjs';
import { LocalBackend, PROGRESS_KEY, STORE_KEY, ServerBackend, readStore } from '../../ui/lumora/src/backend.js';
import { startCommunity } from '../../ui/lumora/src/community.js';
import { gameState, setGameState } from '../../ui/lumora/src/missions.js';
import { createPage } from '../../ui/lumora/src/page.js';
import { StudioScene } from '../../ui/lumora/src/scene.js';
import { makeFixture } from '../../ui/lumora/src/fixtures.js';
import { CATALOG } from './lumora_sets.mjs';

// The same inputs on every run; ZRT_PROPERTY_SEED picks others (fast-check prints a failure's seed).
fc.configureGlobal({ seed: Number(process.env.ZRT_PROPERTY_SEED) || 20261218 });

const require = createRequire(import.meta.url);
const { JSDOM } = require('jsdom');
const html = readFileSync(new URL('../../ui/lumora/index.html', import.meta.url), 'utf8');
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => setGameState({ missions: {}, points: 0, admin: false, save: null }));

// The game's own refusals and the sentences for damaged data: anything else is a fault.
const GAME_REFUSALS = [
  /^os dados do Lumora neste computador estão danificados \(.*\); nada foi alterado$/s, /^o progresso das missões está danificado \(.*\)$/s,
  /^envio não encontrado$/, /^não dá para votar na própria foto$/, /^votação encerrada$/, /^você já usou os 3 votos deste desafio$/,
  /^crie seu perfil antes$/, /^desafio fechado$/, /^o nome precisa ter pelo menos 2 letras$/,
];

function assert_words(err) {
  assert.ok(!(err instanceof TypeError || err instanceof RangeError || err instanceof SyntaxError), String(err?.stack ?? err));
  assert.ok(GAME_REFUSALS.some((sentence) => sentence.test(String(err?.message))), String(err?.message));
}

function memory_storage(items = {}) {
  const map = new Map(Object.entries(items));
  return {
    getItem: (key) => (map.has(key) ? map.get(key) : null),
    setItem: (key, value) => { map.set(key, String(value)); },
    removeItem: (key) => { map.delete(key); },
  };
}

const stars = fc.integer({ min: 0, max: 3 });
const xp = fc.integer({ min: 0, max: 250 });
const mission_records = fc.dictionary(word('primeira-luz', 'abertura'), maybe(some_fields({ stars, xp, ev: metres })), { maxKeys: 3 });
const sound_records = fc.dictionary(word('primeira-luz', 'abertura'), fc.record({ stars, xp, ev: fc.option(metres) }), { maxKeys: 3 });
const players = fc.dictionary(word('p1', 'p2'), maybe(some_fields({
  id: word('p1', 'p2'), name: word('Ana Luz', 'Bruno'), bio: fc.string(), tips: fc.string(), roles: fc.array(word('Gaffer')),
  avatar: fc.constant('data:image/jpeg;base64,AA'), highlight: word('e1'), created: fc.integer(),
})), { maxKeys: 3 });
const clock = new Date(2025, 11, 31, 12);
const this_week = '2026-S01-clamshell';
const entries = fc.array(maybe(some_fields({
  id: word('e1', 'e2'), challenge: word(this_week, '2025-S40-split'), player: word('p1', 'p2'), title: fc.string(),
  image: fc.string(), lights: fc.integer({ min: 0, max: 9 }), ev: metres, created: fc.constant(clock.getTime() - 1000), video: fc.string(),
})), { maxLength: 3 });
const store = fc.record({
  players: maybe(players), entries: maybe(entries),
  votes: maybe(fc.array(maybe(some_fields({ entry: word('e1', 'e2'), player: word('p1', 'p2'), at: fc.integer() })), { maxLength: 3 })),
  awards: maybe(fc.array(maybe(some_fields({ user: word('p1'), points: fc.integer({ min: -100, max: 100 }), reason: fc.string() })), { maxLength: 2 })),
  me: maybe(word('p1', 'p2')), progress: maybe(fc.dictionary(word('p1', 'p2'), maybe(mission_records), { maxKeys: 2 })),
}, { requiredKeys: [] });
// Stored texts: sound-looking games, any JSON value, and text that is no JSON at all.
const stored_text = fc.oneof({ weight: 4, arbitrary: store.map((v) => JSON.stringify(v)) },
  { weight: 1, arbitrary: anything.map((v) => JSON.stringify(v)) }, { weight: 1, arbitrary: fc.string({ maxLength: 20 }) });

test('any stored local game plays or is refused in words, and a refused store is never written over', async () => {
  await fc.assert(fc.asyncProperty(stored_text, async (text) => {
    const storage = memory_storage({ [STORE_KEY]: text });
    const backend = new LocalBackend({ storage, now: () => new Date(clock) });
    const operations = [
      () => backend.me(), () => backend.profile('p1'), () => backend.entries({}), () => backend.myVotes(this_week),
      () => backend.awards(), () => backend.avatars(), () => backend.challenges(), () => backend.progress(),
      async () => {
        const rows = await backend.leaderboard();
        for (const r of rows) for (const k of ['points', 'week', 'entries', 'votes', 'mission_xp']) assert.ok(Number.isFinite(r[k]), `${k}: ${r[k]}`);
      },
      () => backend.vote('e1'), () => backend.saveProgress('primeira-luz', 2, 33, 0.1), () => backend.switchPlayer('Ana Luz'),
      () => backend.submit({ challenge: this_week, title: 't', image: null, set: null, lights: 1, ev: 0 }),
    ];
    let damaged = false;
    for (const operation of operations) {
      try {
        await operation();
      } catch (err) {
        assert_words(err);
        damaged ||= /danificad/.test(err.message);
      }
    }
    if (damaged) assert.equal(storage.getItem(STORE_KEY), text, 'the damaged store is left as it was');
    else assert.doesNotThrow(() => readStore(JSON.parse(storage.getItem(STORE_KEY))), 'what was written reads back');
  }), { numRuns: 300 });
});

test('mission progress from any source loads into the game state or is refused, leaving the state whole', () => {
  const progress = fc.oneof(mission_records, anything, fc.dictionary(fc.string(), anything, { maxKeys: 3 }));
  fc.assert(fc.property(progress, sound_records, (value, earlier) => {
    setGameState({ missions: earlier, points: 40 });
    const before = structuredClone(gameState.read());
    try {
      setGameState({ missions: value });
    } catch (err) {
      assert_words(err);
      assert.deepEqual(gameState.read(), before);
      return;
    }
    const state = gameState.read();
    assert.ok(Number.isFinite(state.xp) && state.level >= 1 && state.level <= 10, `xp ${state.xp}, level ${state.level}`);
    for (const r of Object.values(state.missions)) assert.ok(Number.isInteger(r.stars) && Number.isFinite(r.xp), JSON.stringify(r));
  }));
  // A mission id that is a special name of objects stays a mission id.
  setGameState({ missions: JSON.parse('{"__proto__": {"stars": 2, "xp": 33}}'), points: 0 });
  assert.deepEqual([Object.keys(gameState.read().missions), gameState.read().xp], [['__proto__'], 33]);
  // The launcher's cache of progress sent while the server was away is read the same way.
  const storage = memory_storage({ [PROGRESS_KEY]: JSON.stringify({ u1: { 'primeira-luz': { stars: 'três', xp: 50 } } }) });
  const server = new ServerBackend({ call: async () => { throw new Error('offline'); } }, { user_id: 'u1' }, { storage });
  return assert.rejects(server.progress(), { message: 'o progresso das missões está danificado (missões.primeira-luz.stars)' });
});

// A scene as the studio has it, with a light of its own, so that "left whole" means something.
function studio_scene() {
  const scene = new StudioScene({ bust: () => Promise.resolve(new THREE.Mesh(new THREE.SphereGeometry(0.1, 8, 6))) });
  scene.addFixture(makeFixture('octa120', { id: 'principal', power: 300, pos: [-1, 2, 1] }));
  return scene;
}

test('"Abrir o set" of an entry carrying any value opens it or says why not, the studio\'s set left whole', async () => {
  const shared = { set: null };
  const transport = {
    session: async () => ({ server: true, user_id: 'u1', email: 'ana@example.com' }),
    async call(method, path) {
      const table = path.split('?')[0];
      if (table === 'rpc/lm_ensure_week') {
        return [{ id: 'c1', kind: 'semanal', title: 'Split', starts_at: new Date(Date.now() - 3600000).toISOString(),
          ends_at: new Date(Date.now() + 3600000).toISOString() }];
      }
      if (table === 'lm_entries_public') return [{ id: 7, challenge_id: 'c1', user_id: 'u2', author: 'Bia', title: 'Luz', lights: 1, votes: 0, set_json: shared.set }];
      if (table === 'lm_profiles' && path.includes('user_id=eq.u1')) return [{ user_id: 'u1', display_name: 'Ana' }];
      return [];
    },
    storage: async () => ({}),
  };
  const backend = new ServerBackend(transport, { user_id: 'u1', email: 'ana@example.com' }, { storage: null });
  let scene = null;
  const dom = new JSDOM(html, { url: 'https://lumora.test/' });
  const doc = dom.window.document;
  const toasts = [];
  const community = startCommunity({
    doc, page: createPage(doc), backend, catalog: CATALOG, toast: (t) => toasts.push(t), applySet: (set) => scene.fromJson(set),
    trail: { renderTrail() {}, gameLoading() {}, gameLoaded() {}, onGameState() {} },
  });
  await community.ready;
  await fc.assert(fc.asyncProperty(fc.oneof({ weight: 3, arbitrary: set_document }, { weight: 1, arbitrary: anything }), async (value) => {
    shared.set = value;
    scene = studio_scene();
    await scene.loadSubject();
    await community.show('vote');
    const before = scene.toJson();
    toasts.length = 0;
    doc.querySelector('#view-vote .lm-tile [data-role="set"]').click();
    await settle();
    assert.equal(toasts.length, 1, JSON.stringify(toasts));
    if (toasts[0] === 'Set de Bia aberto no estúdio.') {
      await scene.loading;
      assert.ok(Number.isFinite(scene.meter().total));
      return;
    }
    const [, reason] = toasts[0].match(/^Não deu para abrir o set de Bia: (.*)$/s) ?? [];
    assert.match(reason ?? toasts[0], /^(não é uma cena do Lumora|o set está danificado \(set\..*\)|set grande demais: .*)$/s);
    assert.deepEqual(scene.toJson(), before);
    await scene.loading;
  }), { numRuns: 120 });
  // The shared set that once froze the page: two thousand lights, refused before one is built.
  shared.set = { format: 'lumora-set', fixtures: Array.from({ length: 2000 }, (_, i) => ({ id: `luz${i}`, modifier: 'reflector' })) };
  await community.show('vote');
  toasts.length = 0;
  doc.querySelector('#view-vote .lm-tile [data-role="set"]').click();
  assert.deepEqual(toasts, ['Não deu para abrir o set de Bia: set grande demais: 2000 luzes e peças (o máximo é 64)']);
  assert.deepEqual(scene.fixtures.map((f) => f.state.id), ['principal']);
});
