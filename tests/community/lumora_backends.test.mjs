// Lumora's backends under node alone: the server backend's requests through a recording transport,
// the local backend over a local-storage shim with a quota, the transports and the choice.
process.env.TZ = 'America/Sao_Paulo';

import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  DirectRestTransport, InvokeTransport, LocalBackend, PROGRESS_KEY, STORE_KEY, ServerBackend, safeFileName, selectBackend,
  translateBackendError,
} from '../../ui/lumora/src/backend.js';
import { weeklyChallenges } from '../../ui/lumora/src/challenge_rules.js';

// Local storage with a size limit in characters, throwing as browsers do when it is exceeded.
class QuotaStorage {
  constructor(quota = Infinity) {
    this.quota = quota;
    this.items = new Map();
  }
  getItem(key) {
    return this.items.has(key) ? this.items.get(key) : null;
  }
  setItem(key, value) {
    const text = String(value);
    let used = text.length + key.length;
    for (const [k, v] of this.items) if (k !== key) used += k.length + v.length;
    if (used > this.quota) {
      const err = new Error('The quota has been exceeded.');
      err.name = 'QuotaExceededError';
      throw err;
    }
    this.items.set(key, text);
  }
  removeItem(key) {
    this.items.delete(key);
  }
}

// Records every call; answers come from a function of (method, path), a thrown Error rejects.
class RecordingTransport {
  constructor(answer = () => null) {
    this.answer = answer;
    this.sent = [];
    this.stored = [];
  }
  async session() {
    return { server: true, user_id: 'u-1', email: 'ana.luz@example.com' };
  }
  async call(method, path, body, prefer) {
    this.sent.push({ method, path, body: body ?? null, prefer: prefer ?? null });
    const value = this.answer(method, path);
    if (value instanceof Error) throw value;
    return value ?? null;
  }
  async storage(op, path, blob, contentType) {
    this.stored.push({ op, path, contentType: contentType ?? null });
    return op === 'sign' ? { url: `https://x/storage/v1/signed/${path}` } : null;
  }
}

const NOW = new Date(2026, 0, 1, 12);
const server = (answer, storage = new QuotaStorage()) => {
  const transport = new RecordingTransport(answer);
  const backend = new ServerBackend(transport, { user_id: 'u-1', email: 'ana.luz@example.com' },
    { storage, now: () => 1767268800000 });
  return { transport, backend };
};

test('every server operation sends its method, path, body and prefer', async () => {
  const M = 'return=minimal';
  const R = 'return=representation';
  const RM = 'return=representation,resolution=merge-duplicates';
  const MM = 'return=minimal,resolution=merge-duplicates';
  const row = (method, path) => (method === 'POST' || path.startsWith('lm_profiles?select=*') ? [{ id: 'r1', user_id: 'u-1' }] : []);
  const cases = [
    ['isAdmin', (b) => b.isAdmin(), [['POST', 'rpc/lm_am_admin', {}, null]]],
    ['profile', (b) => b.profile('u 2'), [['GET', 'lm_profiles?select=*&user_id=eq.u%202', null, null]]],
    ['saveProfile', (b) => b.saveProfile({ name: '  Ana  ', bio: 'b', roles: [' Gaffer ', ''], tips: 't' }),
      [['POST', 'lm_profiles?on_conflict=user_id', { display_name: 'Ana', bio: 'b', roles: ['Gaffer'], tips: 't', highlight: null }, RM]]],
    ['saveAvatar', (b) => { b.v3 = true; return b.saveAvatar(''); },
      [['PATCH', 'lm_profiles?user_id=eq.u-1', { avatar: null }, M]]],
    ['avatars', (b) => { b.v3 = true; return b.avatars(); },
      [['GET', 'lm_profiles?select=user_id,avatar&avatar=not.is.null', null, null]]],
    ['openChallenges', (b) => b.openChallenges(), [['POST', 'rpc/lm_ensure_week', {}, null]]],
    ['challenges', (b) => b.challenges(), [['GET', 'lm_challenges?select=*&order=ends_at.desc&limit=300', null, null]]],
    ['entries', (b) => b.entries({ challenge: 'c/1', player: 'u-2', images: false }),
      [['GET', 'lm_entries_public?select=id,challenge_id,user_id,author,title,lights,ev,created_at,votes&order=created_at.desc&limit=500&challenge_id=eq.c%2F1&user_id=eq.u-2', null, null]]],
    ['entries v2 with images', (b) => { b.v2 = true; return b.entries(); },
      [['GET', 'lm_entries_public?select=id,challenge_id,user_id,author,title,lights,ev,created_at,votes,video,image,set_json&order=created_at.desc&limit=500', null, null]]],
    ['submit', (b) => b.submit({ challenge: 'c1', title: 'T', image: 'data:', set: { format: 'lumora-set' }, lights: 2, ev: 0.1 }),
      [['POST', 'lm_entries?on_conflict=challenge_id,user_id', { challenge_id: 'c1', title: 'T', image: 'data:', set_json: { format: 'lumora-set' }, lights: 2, ev: 0.1 }, RM]]],
    ['submit v2', (b) => { b.v2 = true; return b.submit({ challenge: 'c1', title: 'T', image: 'i', set: {}, lights: 1, ev: null }); },
      [['POST', 'lm_entries?on_conflict=challenge_id,user_id', { challenge_id: 'c1', title: 'T', image: 'i', set_json: {}, lights: 1, ev: null, video: null }, RM]]],
    ['myVotes', (b) => b.myVotes('c1'),
      [['GET', 'lm_votes?select=entry_id', null, null], ['GET', 'lm_entries?select=id&challenge_id=eq.c1', null, null]]],
    ['vote', (b) => b.vote('e1'), [['POST', 'lm_votes', { entry_id: 'e1' }, M]]],
    ['unvote', (b) => b.unvote('e1'), [['DELETE', 'lm_votes?entry_id=eq.e1', null, M]]],
    ['awards', (b) => b.awards('u-2'), [['GET', 'lm_awards?select=*&order=created_at.desc&limit=100&user_id=eq.u-2', null, null]]],
    ['leaderboard', (b) => b.leaderboard(), [['GET', 'lm_leaderboard?select=*&order=points.desc&limit=500', null, null]]],
    ['players', (b) => b.players(), [['GET', 'lm_profiles?select=user_id,display_name&order=display_name', null, null]]],
    ['progress', (b) => b.progress(), [['GET', 'lm_progress?select=mission_id,stars,xp,best_ev&user_id=eq.u-1', null, null]]],
    ['saveProgress', (b) => b.saveProgress('m1', 3, 40, 0.2),
      [['POST', 'lm_progress?on_conflict=user_id,mission_id', { mission_id: 'm1', stars: 3, xp: 40, best_ev: 0.2 }, MM]]],
    ['teamModels', (b) => { b.v2 = true; return b.teamModels(); },
      [['GET', 'lm_models?select=id,user_id,name,path,ext,size&order=created_at.desc&limit=200', null, null]]],
    ['deleteTeamModel', (b) => b.deleteTeamModel({ id: 'm1', path: 'u-1/models/x.glb' }), [['DELETE', 'lm_models?id=eq.m1', null, M]]],
    ['createChallenge', (b) => b.createChallenge({ id: 'x1', kind: 'relampago', title: 'R', brief: 'b', tips: [], tags: ['t'], starts: new Date(Date.UTC(2026, 0, 1)), ends: '2026-01-02T00:00:00Z', bonus: 10 }),
      [['POST', 'lm_challenges', { id: 'x1', kind: 'relampago', title: 'R', brief: 'b', tips: [], tags: ['t'], starts_at: '2026-01-01T00:00:00.000Z', ends_at: '2026-01-02T00:00:00.000Z', bonus_points: 10, prize: null, rules: {} }, M]]],
    ['giveAward', (b) => b.giveAward({ user: 'u-2', points: -50, reason: 'r' }),
      [['POST', 'lm_awards', { user_id: 'u-2', challenge_id: null, points: -50, reason: 'r', prize: null }, null]]],
    ['deleteAward', (b) => b.deleteAward('a1'), [['DELETE', 'lm_awards?id=eq.a1', null, null]]],
    ['deleteEntry', (b) => b.deleteEntry({ id: 'e1', video: null }), [['DELETE', 'lm_entries?id=eq.e1', null, null]]],
    ['updateEntry', (b) => { b.v3 = true; return b.updateEntry('e1', 'Novo'); }, [['PATCH', 'lm_entries?id=eq.e1', { title: 'Novo' }, null]]],
    ['hidden', (b) => { b.v3 = true; return b.hidden(); },
      [['GET', 'lm_hidden?select=user_id,reason,created_at&order=created_at.desc', null, null]]],
    ['hide', (b) => { b.v3 = true; return b.setHidden('u-2', true); },
      [['POST', 'lm_hidden?on_conflict=user_id', { user_id: 'u-2', reason: null }, MM]]],
    ['show', (b) => { b.v3 = true; return b.setHidden('u-2', false); }, [['DELETE', 'lm_hidden?user_id=eq.u-2', null, null]]],
    ['clearAvatar', (b) => b.clearAvatar('u-2'), [['PATCH', 'lm_profiles?user_id=eq.u-2', { avatar: null }, null]]],
    ['detect', (b) => b.detect(), [['GET', 'lm_models?select=id&limit=1', null, null], ['GET', 'lm_hidden?select=user_id&limit=1', null, null]]],
  ];
  for (const [name, run, expected] of cases) {
    const { transport, backend } = server(row);
    await run(backend);
    assert.deepEqual(transport.sent.map((r) => [r.method, r.path, r.body, r.prefer]), expected, name);
  }
});

test('server extras: admin kept, failures swallowed where they only lose extras, v3 checks', async () => {
  let admin_calls = 0;
  const { transport, backend } = server((method, path) => {
    if (path === 'rpc/lm_am_admin') return ++admin_calls && 'true';
    if (path.startsWith('lm_progress')) return new Error('relation lm_progress does not exist');
    if (path.startsWith('lm_profiles?select=*')) return [];
    return null;
  });
  assert.equal(await backend.isAdmin(), false, 'only exactly true counts');
  await backend.isAdmin();
  assert.equal(admin_calls, 1);
  assert.deepEqual(await backend.me(), {
    id: 'u-1', name: null, suggested: 'ana.luz', bio: '', roles: [], tips: '', highlight: null,
  });

  await backend.saveProgress('m1', 2, 20, 0.4);
  assert.deepEqual(await backend.progress(), { m1: { stars: 2, xp: 20, ev: 0.4 } }, 'the cache stands in');
  assert.deepEqual(await backend.progress('u-9'), {});
  assert.deepEqual(JSON.parse(backend.storage.getItem(PROGRESS_KEY)), { 'u-1': { m1: { stars: 2, xp: 20, ev: 0.4 } } });

  await assert.rejects(backend.saveAvatar('x'), /falta a migração lumora_v3/);
  await assert.rejects(backend.updateEntry('e', 't'), { message: 'falta a migração lumora_v3 no servidor' });
  assert.deepEqual(await backend.hidden(), []);
  assert.deepEqual(await backend.teamModels(), []);

  assert.equal(await backend.uploadFile('videos', 'Ação final!.mp4', null, 'video/mp4'), 'u-1/videos/Acao-final-.mp4');
  const url = await backend.fileUrl('u-1/videos/a.mp4');
  assert.equal(await backend.fileUrl('u-1/videos/a.mp4'), url);
  assert.equal(transport.stored.filter((s) => s.op === 'sign').length, 1, 'signed once within 50 minutes');

  await backend.deleteEntry({ id: 'e1', video: 'u-1/videos/a.mp4' });
  assert.deepEqual(transport.stored.at(-1), { op: 'remove', path: 'u-1/videos/a.mp4', contentType: null });

  const shared = server((m, p) => (p === 'lm_models' ? [{ id: 'm9' }] : null));
  await shared.backend.shareModel('Cadeira', 'glb', { size: 12 });
  assert.deepEqual(shared.transport.stored[0], { op: 'upload', path: `u-1/models/${(1767268800000).toString(36)}-Cadeira.glb`, contentType: 'model/gltf-binary' });
  assert.deepEqual(shared.transport.sent[0].body, { name: 'Cadeira', path: shared.transport.stored[0].path, ext: 'glb', size: 12 });
});

test('the invoke transport passes nulls and translates rejections', async () => {
  const calls = [];
  const transport = new InvokeTransport(async (name, args) => {
    calls.push([name, args]);
    if (args.path === 'lm_bad') throw { status: 403, code: '42501', message: 'new row violates row-level security policy' };
    if (args.op === 'remove') throw 'sem conexão';
    return null;
  });
  await transport.call('GET', 'lm_x');
  await transport.storage('upload', 'u/videos/a', new Blob([Uint8Array.of(0, 1, 2)]), undefined);
  assert.deepEqual(calls, [
    ['lm_rest', { method: 'GET', path: 'lm_x', body: null, prefer: null }],
    ['lm_storage', { op: 'upload', path: 'u/videos/a', data: 'AAEC', contentType: null }],
  ]);
  await assert.rejects(transport.call('GET', 'lm_bad'), { message: 'sem permissão para isso' });
  await assert.rejects(transport.storage('remove', 'u/videos/a'), { message: 'sem conexão' });
});

test('the direct transport sends what lm_rest and lm_storage would send', async () => {
  const sent = [];
  const answers = [
    [200, '[{"id":1}]'], [204, ''], [403, '{"message":"permission denied for table lm_x"}'],
    [200, '{"Key":"k"}'], [200, '{"signedUrl":"/object/sign/lumora/u%201/videos/a.mp4?token=t"}'], [400, '{"error":"not_found"}'],
  ];
  const fetcher = async (url, init) => {
    sent.push([init.method, url, init.headers, init.body ?? null]);
    const [status, text] = answers.shift();
    return { ok: status < 300, status, text: async () => text };
  };
  const t = new DirectRestTransport({ url: 'https://srv.example/', anonKey: 'k', accessToken: 'tok', userId: 'u 1' }, fetcher);
  assert.deepEqual(await t.session(), { server: true, user_id: 'u 1', email: '' });
  assert.deepEqual(await t.call('POST', 'lm_x?on_conflict=id', { a: 1 }, 'return=representation'), [{ id: 1 }]);
  assert.equal(await t.call('DELETE', 'lm_x?id=eq.1'), null);
  await assert.rejects(t.call('GET', 'lm_x'), { message: 'sem permissão para isso' });
  await t.storage('upload', 'u 1/videos/a.mp4', 'BYTES');
  assert.deepEqual(await t.storage('sign', 'u 1/videos/a.mp4'), { url: 'https://srv.example/storage/v1/object/sign/lumora/u%201/videos/a.mp4?token=t' });
  await assert.rejects(t.storage('remove', 'u 1/videos/a.mp4'), { message: 'not_found' });
  const auth = { apikey: 'k', Authorization: 'Bearer tok' };
  assert.deepEqual(sent, [
    ['POST', 'https://srv.example/rest/v1/lm_x?on_conflict=id', { ...auth, 'Content-Type': 'application/json', Prefer: 'return=representation' }, '{"a":1}'],
    ['DELETE', 'https://srv.example/rest/v1/lm_x?id=eq.1', { ...auth, 'Content-Type': 'application/json' }, null],
    ['GET', 'https://srv.example/rest/v1/lm_x', { ...auth, 'Content-Type': 'application/json' }, null],
    ['POST', 'https://srv.example/storage/v1/object/lumora/u%201/videos/a.mp4', { ...auth, 'Content-Type': 'application/octet-stream', 'x-upsert': 'true' }, 'BYTES'],
    ['POST', 'https://srv.example/storage/v1/object/sign/lumora/u%201/videos/a.mp4', { ...auth, 'Content-Type': 'application/json' }, '{"expiresIn":3600}'],
    ['DELETE', 'https://srv.example/storage/v1/object/lumora/u%201/videos/a.mp4', auth, null],
  ]);
});

test('safeFileName and translateBackendError tables', () => {
  const names = [
    ['Ação final!.mp4', 'Acao-final-.mp4'], ['...x', 'x'], ['', 'arquivo'], ['-.-', 'arquivo'],
    ['a'.repeat(100), 'a'.repeat(80)], ['  espaço  e  tab\t.glb', '-espaco-e-tab-.glb'.replace(/^-/, '')],
    ['Ñandú çé.OBJ', 'Nandu-ce.OBJ'], ['日本.png', 'png'],
  ];
  for (const [name, safe] of names) assert.equal(safeFileName(name), safe, name);
  const texts = [
    ['new row violates Row-Level Security policy', 'sem permissão para isso'],
    ['permission denied for table lm_x', 'sem permissão para isso'],
    ['Duplicate key value violates unique constraint', 'isso já existe'],
    ['new row violates check constraint "lm_profiles_display_name_check"', 'o nome precisa ter de 2 a 40 letras'],
    ['violates CHECK CONSTRAINT "bio_len"', 'confira o tamanho dos campos'],
    ['JWT expired', 'entre na sua conta no ZyrnTools'],
    ['no_session', 'entre na sua conta no ZyrnTools'],
    ['Faça login', 'entre na sua conta no ZyrnTools'],
    ['algo diferente', 'algo diferente'],
  ];
  for (const [text, words] of texts) assert.equal(translateBackendError(text), words, text);
});

const local = (quota) => {
  let now = NOW;
  const storage = new QuotaStorage(quota);
  const backend = new LocalBackend({ storage, now: () => now });
  return { backend, storage, at: (d) => { now = d; } };
};

test('local votes: three per challenge, never one\'s own, taken back and given again', async () => {
  const { backend } = local();
  const [weekly, extra] = weeklyChallenges(NOW);
  const ids = [];
  for (const name of ['Bia', 'Caio', 'Duda', 'Eli']) {
    await backend.switchPlayer(name);
    ids.push((await backend.submit({ challenge: weekly.id, title: name, image: 'i', set: {}, lights: 1, ev: 0 })).id);
  }
  await backend.switchPlayer('Eli');
  const extraEntry = (await backend.submit({ challenge: extra.id, title: 'x', lights: 3, ev: 1 })).id;
  await backend.switchPlayer('ana');
  const ana = await backend.me();
  assert.equal(ana.name, 'ana');
  await backend.switchPlayer('ANA');
  assert.equal((await backend.me()).id, ana.id, 'the same name in another case is the same player');

  for (const id of ids.slice(0, 3)) await backend.vote(id);
  await backend.vote(ids[0]);
  assert.deepEqual((await backend.myVotes(weekly.id)).sort(), ids.slice(0, 3).sort());
  await assert.rejects(backend.vote(ids[3]), { message: 'você já usou os 3 votos deste desafio' });
  await backend.vote(extraEntry);
  await backend.unvote(ids[1]);
  await backend.vote(ids[3]);
  await backend.unvote(ids[3]);
  await backend.vote(ids[3]);
  assert.equal((await backend.myVotes(weekly.id)).length, 3);
  await assert.rejects(backend.vote('nope'), { message: 'envio não encontrado' });

  const own = (await backend.submit({ challenge: weekly.id, title: 'minha', lights: 1 })).id;
  await assert.rejects(backend.vote(own), { message: 'não dá para votar na própria foto' });
  const again = await backend.submit({ challenge: weekly.id, title: 'outra', lights: 2 });
  assert.equal(again.id, own, 'a second entry replaces the first, keeping its id');
  const mine = await backend.entries({ player: ana.id });
  assert.deepEqual(mine.map((e) => [e.title, e.author]), [['outra', 'ana']]);

  const counted = await backend.entries({ challenge: weekly.id, images: false });
  assert.equal(counted.find((e) => e.id === ids[0]).votes, 1);
  assert.ok(!('image' in counted[0]));

  await assert.rejects(backend.submit({ challenge: '2020-S01-split', title: 'x' }), { message: 'desafio fechado' });
  await assert.rejects(backend.switchPlayer(' a '), { message: 'o nome precisa ter pelo menos 2 letras' });
});

test('local voting closes with the challenge and the ranking counts missions', async () => {
  const { backend, at } = local();
  const [weekly] = weeklyChallenges(NOW);
  await backend.switchPlayer('Bia');
  const bia = (await backend.submit({ challenge: weekly.id, title: 'b', lights: 1, ev: 0.1 })).id;
  await backend.saveProgress('m1', 3, 50, 0.1);
  await backend.saveProgress('m1', 2, 80, 0.0);
  await backend.saveProgress('m2', 1, 10, 1);
  assert.deepEqual(await backend.progress(), { m1: { stars: 3, xp: 50, ev: 0.1 }, m2: { stars: 1, xp: 10, ev: 1 } });
  await backend.switchPlayer('Caio');
  await backend.vote(bia);
  await backend.saveProgress('m1', 1, 5, 2);

  const rows = await backend.leaderboard();
  const by = Object.fromEntries(rows.map((r) => [r.name, r]));
  assert.equal(by.Bia.points, 20 + 15 + 10);
  assert.equal(by.Bia.week, 45);
  assert.equal(by.Bia.mission_xp, 60);
  assert.equal(by.Caio.points, 0);
  assert.equal(by.Caio.mission_xp, 5);
  assert.equal(by.Caio.avatar, null);

  at(new Date(2026, 0, 12));
  await backend.unvote(bia);
  await assert.rejects(backend.vote(bia), { message: 'votação encerrada' });
  assert.ok((await backend.challenges()).some((c) => c.id === weekly.id), 'past weeks of stored entries are known');
  const finished = Object.fromEntries((await backend.leaderboard()).map((r) => [r.name, r]));
  assert.equal(finished.Bia.week, 0);
  assert.equal(finished.Bia.points, 20 + 15, 'no votes left: no podium');
});

test('a full local store rejects submit, vote and saveProfile and keeps what it had', async () => {
  const { backend, storage } = local(2000);
  const [weekly] = weeklyChallenges(NOW);
  await backend.switchPlayer('Bia');
  const bia = (await backend.submit({ challenge: weekly.id, title: 'b', image: 'x'.repeat(200), lights: 1 })).id;
  await backend.switchPlayer('Caio');
  const before = storage.getItem(STORE_KEY);

  const photo = `data:image/jpeg;base64,${'A'.repeat(4000)}`;
  const full = { message: /armazenamento deste navegador está cheio/ };
  await assert.rejects(backend.submit({ challenge: weekly.id, title: 'c', image: photo, lights: 2 }), full);
  assert.equal(storage.getItem(STORE_KEY), before);
  assert.equal((await backend.entries()).length, 1);

  await assert.rejects(backend.saveProfile({ name: 'Caio', bio: 'b'.repeat(600), tips: 't'.repeat(1500) }), full);
  assert.equal(storage.getItem(STORE_KEY), before);

  storage.quota = before.length + STORE_KEY.length + 10;
  await assert.rejects(backend.vote(bia), full);
  assert.deepEqual(await backend.myVotes(weekly.id), []);
  assert.equal(storage.getItem(STORE_KEY), before);
});

test('the choice: local without a login, when the week cannot be opened, or without a bridge', async () => {
  const framed = (answers) => {
    const calls = [];
    const parent = {
      __zrt: {
        invoke: async (name, args) => {
          calls.push(name === 'lm_rest' ? `${name} ${args.method} ${args.path}` : name);
          const value = answers[name === 'lm_rest' ? args.path : name];
          if (value instanceof Error) throw value;
          return value ?? null;
        },
      },
    };
    const win = { localStorage: new QuotaStorage() };
    win.parent = parent;
    return { win, calls };
  };
  const logged = { lm_session: { server: true, user_id: 'u-1', email: 'a@b' } };

  const out = framed({ lm_session: { server: true, user_id: '', email: '' } });
  assert.equal((await selectBackend(out.win)).kind, 'local');
  assert.deepEqual(out.calls, ['lm_session']);

  const failing = framed({ ...logged, 'rpc/lm_ensure_week': { status: 404, code: 'PGRST202', message: 'function not found' } });
  failing.win.parent.__zrt.invoke = ((inner) => async (name, args) => {
    if (args?.path === 'rpc/lm_ensure_week') throw { status: 404, message: 'function not found' };
    return inner(name, args);
  })(failing.win.parent.__zrt.invoke);
  assert.equal((await selectBackend(failing.win)).kind, 'local');

  const ok = framed({ ...logged, 'rpc/lm_ensure_week': [{ id: 'c1', kind: 'semanal', title: 'T' }], 'lm_models?select=id&limit=1': [] });
  const chosen = await selectBackend(ok.win);
  assert.equal(chosen.kind, 'server');
  assert.equal(chosen.v2, true);
  assert.deepEqual(ok.calls, [
    'lm_session', 'lm_rest POST rpc/lm_ensure_week', 'lm_rest GET lm_models?select=id&limit=1',
    'lm_rest GET lm_hidden?select=user_id&limit=1',
  ]);

  assert.equal((await selectBackend({ localStorage: new QuotaStorage() })).kind, 'local');
  const ready = { kind: 'custom' };
  assert.equal(await selectBackend({ LUMORA_API: ready }), ready);
  assert.equal((await selectBackend(undefined)).kind, 'local');
});
