// The game's two backends (local storage, or the hosted backend through the launcher), their
// transports and the choice between them. Free of the DOM and of WebGL, so that node loads it.
import { blobBase64, findHostBridge } from './bridge.js';
import { computeRanking, isOpen, weeklyChallenges } from './challenge_rules.js';
import { readMissions } from './missions.js';
import { absent, checkers, plain } from './reading.js';
import { errorText } from './elements.js';

export const STORE_KEY = 'lumora.v1';
export const PROGRESS_KEY = 'lumora.progress';
const MERGE = 'resolution=merge-duplicates';
const MINIMAL = 'return=minimal';
const REPRESENTATION = 'return=representation';
const NO_V3 = 'falta a migração lumora_v3 no servidor';

// The user's words for a backend failure; the first match wins.
export function translateBackendError(text) {
  const t = String(text ?? '');
  const lower = t.toLowerCase();
  if (lower.includes('row-level security') || lower.includes('permission denied')) return 'sem permissão para isso';
  if (lower.includes('duplicate key')) return 'isso já existe';
  if (t.includes('display_name') && t.includes('check')) return 'o nome precisa ter de 2 a 40 letras';
  if (lower.includes('check constraint')) return 'confira o tamanho dos campos';
  if (lower.includes('jwt') || lower.includes('no_session') || lower.includes('faça login'))
    return 'entre na sua conta no ZyrnTools';
  return t;
}

// A storage-safe file name: accents dropped, other runs of unsafe characters as one "-", no leading
// "-" or ".", at most 80 characters, "arquivo" when nothing is left.
export function safeFileName(name) {
  const safe = String(name ?? '')
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[^A-Za-z0-9._-]+/g, '-')
    .replace(/^[-.]+/, '')
    .slice(0, 80);
  return safe || 'arquivo';
}

function cut(text, n) {
  return Array.from(String(text ?? '')).slice(0, n).join('');
}

export function normalizeProfile(p = {}) {
  return {
    name: cut(String(p.name ?? '').trim(), 40),
    bio: cut(p.bio, 600),
    roles: (Array.isArray(p.roles) ? p.roles : []).map((r) => String(r).trim()).filter(Boolean).slice(0, 6),
    tips: cut(p.tips, 1500),
    highlight: p.highlight ?? null,
  };
}

// ---- transports ----

// Through the launcher's commands.
export class InvokeTransport {
  constructor(invoke) {
    this.invoke = invoke;
  }
  session() {
    return this.invoke('lm_session', {});
  }
  async call(method, path, body, prefer) {
    try {
      return await this.invoke('lm_rest', { method, path, body: body ?? null, prefer: prefer ?? null });
    } catch (err) {
      throw new Error(translateBackendError(errorText(err)));
    }
  }
  async storage(op, path, blob, contentType) {
    const data = blob ? await blobBase64(blob) : null;
    try {
      return await this.invoke('lm_storage', { op, path, data, contentType: contentType ?? null });
    } catch (err) {
      throw new Error(translateBackendError(errorText(err)));
    }
  }
}

// Straight to a server given by address, public key, access token and user id.
export class DirectRestTransport {
  constructor({ url, anonKey, accessToken, userId }, fetcher = globalThis.fetch?.bind(globalThis)) {
    this.url = String(url).replace(/\/+$/, '');
    this.anonKey = anonKey;
    this.accessToken = accessToken;
    this.userId = userId;
    this.fetch = fetcher;
  }
  headers(extra = {}) {
    return { apikey: this.anonKey, Authorization: `Bearer ${this.accessToken}`, ...extra };
  }
  async session() {
    return { server: true, user_id: this.userId, email: '' };
  }
  async call(method, path, body, prefer) {
    const headers = this.headers({ 'Content-Type': 'application/json' });
    if (prefer) headers.Prefer = prefer;
    const init = { method, headers };
    if (body != null) init.body = JSON.stringify(body);
    const answer = await this.fetch(`${this.url}/rest/v1/${path}`, init);
    const text = await answer.text();
    let value = null;
    try {
      value = text ? JSON.parse(text) : null;
    } catch {
      value = null;
    }
    if (!answer.ok) throw new Error(translateBackendError(value?.message ?? `o servidor respondeu ${answer.status}`));
    return value;
  }
  async storage(op, path, blob, contentType) {
    const object = `lumora/${path.split('/').map(encodeURIComponent).join('/')}`;
    let address;
    let init;
    if (op === 'upload') {
      address = `${this.url}/storage/v1/object/${object}`;
      init = {
        method: 'POST', body: blob,
        headers: this.headers({ 'Content-Type': contentType || 'application/octet-stream', 'x-upsert': 'true' }),
      };
    } else if (op === 'sign') {
      address = `${this.url}/storage/v1/object/sign/${object}`;
      init = { method: 'POST', body: JSON.stringify({ expiresIn: 3600 }), headers: this.headers({ 'Content-Type': 'application/json' }) };
    } else if (op === 'remove') {
      address = `${this.url}/storage/v1/object/${object}`;
      init = { method: 'DELETE', headers: this.headers() };
    } else {
      throw new Error(op);
    }
    const answer = await this.fetch(address, init);
    const text = await answer.text();
    let value = null;
    try {
      value = text ? JSON.parse(text) : null;
    } catch {
      value = null;
    }
    if (!answer.ok)
      throw new Error(translateBackendError(value?.message ?? value?.error ?? `o servidor respondeu ${answer.status}`));
    if (op === 'sign') return { url: `${this.url}/storage/v1${value?.signedURL ?? value?.signedUrl ?? ''}` };
    return value;
  }
}

// ---- progress cache (both backends' fallback) ----

function readJson(storage, key, empty) {
  try {
    const value = JSON.parse(storage?.getItem(key) ?? 'null');
    return value && typeof value === 'object' ? value : empty;
  } catch {
    return empty;
  }
}

// The user's cached mission records; a cache that cannot be read throws (readMissions).
export function cachedProgress(storage, user) {
  const all = readJson(storage, PROGRESS_KEY, {});
  return readMissions(plain(all) ? all[user] : null);
}

function cacheProgress(storage, user, mission, record) {
  const all = readJson(storage, PROGRESS_KEY, {});
  all[user] = { ...(plain(all[user]) ? all[user] : {}), [mission]: record };
  try {
    storage?.setItem(PROGRESS_KEY, JSON.stringify(all));
  } catch {
    // The cache is a convenience; a full storage only loses it.
  }
}

// ---- records from server rows ----

function profileFromRow(row) {
  return {
    id: row.user_id, name: row.display_name ?? null, bio: row.bio ?? '', roles: row.roles ?? [], tips: row.tips ?? '',
    highlight: row.highlight ?? null, avatar: row.avatar ?? null,
  };
}

export function challengeFromRow(row) {
  return {
    id: row.id, kind: row.kind, title: row.title, brief: row.brief ?? '', tips: row.tips ?? [], tags: row.tags ?? [],
    starts: row.starts_at ? new Date(row.starts_at) : null, ends: row.ends_at ? new Date(row.ends_at) : null,
    bonus: row.bonus_points ?? 0, prize: row.prize ?? null, rules: row.rules ?? {},
  };
}

function entryFromRow(row) {
  return {
    id: row.id, challenge: row.challenge_id, player: row.user_id, author: row.author, title: row.title,
    image: row.image, set: row.set_json, lights: row.lights, ev: row.ev ?? null,
    created: row.created_at ? Date.parse(row.created_at) : null, votes: row.votes ?? 0, video: row.video ?? null,
  };
}

function awardFromRow(row) {
  return {
    id: row.id, user: row.user_id, challenge: row.challenge_id ?? null, points: row.points, reason: row.reason,
    prize: row.prize ?? null, created: row.created_at ? Date.parse(row.created_at) : null,
  };
}

const iso = (d) => (d instanceof Date ? d : new Date(d)).toISOString();

// ---- server backend ----

export class ServerBackend {
  constructor(transport, session, { storage = globalThis.localStorage, now = () => Date.now() } = {}) {
    this.kind = 'server';
    this.transport = transport;
    this.userId = session.user_id;
    this.email = session.email || '';
    this.storage = storage;
    this.now = now;
    this.v2 = false;
    this.v3 = false;
    this.admin = null;
    this.avatarCache = null;
    this.signed = new Map();
  }

  call(method, path, body, prefer) {
    return this.transport.call(method, path, body, prefer);
  }

  async detect() {
    try {
      await this.call('GET', 'lm_models?select=id&limit=1');
      this.v2 = true;
    } catch {
      this.v2 = false;
    }
    try {
      await this.call('GET', 'lm_hidden?select=user_id&limit=1');
      this.v3 = true;
    } catch {
      this.v3 = false;
    }
  }

  async isAdmin() {
    if (this.admin === null) {
      try {
        this.admin = (await this.call('POST', 'rpc/lm_am_admin', {})) === true;
      } catch {
        this.admin = false;
      }
    }
    return this.admin;
  }

  async me() {
    const own = await this.profile(this.userId);
    if (own) return own;
    return {
      id: this.userId, name: null, suggested: this.email.split('@')[0], bio: '', roles: [], tips: '', highlight: null,
    };
  }

  async saveProfile(p) {
    const n = normalizeProfile(p);
    const rows = await this.call('POST', 'lm_profiles?on_conflict=user_id',
      { display_name: n.name, bio: n.bio, roles: n.roles, tips: n.tips, highlight: n.highlight },
      `${REPRESENTATION},${MERGE}`);
    return rows?.[0] ? profileFromRow(rows[0]) : null;
  }

  async profile(id) {
    const rows = await this.call('GET', `lm_profiles?select=*&user_id=eq.${encodeURIComponent(id)}`);
    return rows?.[0] ? profileFromRow(rows[0]) : null;
  }

  async saveAvatar(d) {
    if (!this.v3) throw new Error('o servidor ainda não aceita foto de perfil (falta a migração lumora_v3)');
    await this.call('PATCH', `lm_profiles?user_id=eq.${encodeURIComponent(this.userId)}`, { avatar: d || null }, MINIMAL);
    this.avatarCache = null;
  }

  async avatars() {
    if (!this.v3) return {};
    if (this.avatarCache && this.now() - this.avatarCache.at < 60000) return this.avatarCache.map;
    const rows = await this.call('GET', 'lm_profiles?select=user_id,avatar&avatar=not.is.null');
    const map = {};
    for (const r of rows || []) map[r.user_id] = r.avatar;
    this.avatarCache = { at: this.now(), map };
    return map;
  }

  async openChallenges() {
    return ((await this.call('POST', 'rpc/lm_ensure_week', {})) || []).map(challengeFromRow);
  }

  async challenges() {
    return ((await this.call('GET', 'lm_challenges?select=*&order=ends_at.desc&limit=300')) || []).map(challengeFromRow);
  }

  async entries({ challenge, player, images = true } = {}) {
    let columns = 'id,challenge_id,user_id,author,title,lights,ev,created_at,votes';
    if (this.v2) columns += ',video';
    if (images) columns += ',image,set_json';
    let path = `lm_entries_public?select=${columns}&order=created_at.desc&limit=500`;
    if (challenge) path += `&challenge_id=eq.${encodeURIComponent(challenge)}`;
    if (player) path += `&user_id=eq.${encodeURIComponent(player)}`;
    return ((await this.call('GET', path)) || []).map(entryFromRow);
  }

  async submit(e) {
    const row = { challenge_id: e.challenge, title: e.title, image: e.image, set_json: e.set, lights: e.lights, ev: e.ev };
    if (this.v2) row.video = e.video ?? null;
    const rows = await this.call('POST', 'lm_entries?on_conflict=challenge_id,user_id', row, `${REPRESENTATION},${MERGE}`);
    return { id: rows?.[0]?.id };
  }

  async myVotes(challengeId) {
    const [votes, entries] = await Promise.all([
      this.call('GET', 'lm_votes?select=entry_id'),
      this.call('GET', `lm_entries?select=id&challenge_id=eq.${encodeURIComponent(challengeId)}`),
    ]);
    const ids = new Set((entries || []).map((r) => r.id));
    return (votes || []).map((v) => v.entry_id).filter((id) => ids.has(id));
  }

  async vote(entryId) {
    await this.call('POST', 'lm_votes', { entry_id: entryId }, MINIMAL);
  }

  async unvote(entryId) {
    await this.call('DELETE', `lm_votes?entry_id=eq.${encodeURIComponent(entryId)}`, null, MINIMAL);
  }

  async awards(userId) {
    let path = 'lm_awards?select=*&order=created_at.desc&limit=100';
    if (userId) path += `&user_id=eq.${encodeURIComponent(userId)}`;
    return ((await this.call('GET', path)) || []).map(awardFromRow);
  }

  async leaderboard() {
    const rows = (await this.call('GET', 'lm_leaderboard?select=*&order=points.desc&limit=500')) || [];
    return rows.map((r) => ({ ...r, id: r.user_id ?? r.id, mission_xp: r.mission_xp ?? 0, avatar: r.avatar ?? null }));
  }

  async players() {
    const rows = await this.call('GET', 'lm_profiles?select=user_id,display_name&order=display_name');
    return (rows || []).map((r) => ({ id: r.user_id, name: r.display_name }));
  }

  async progress(userId = this.userId) {
    try {
      const rows = await this.call('GET',
        `lm_progress?select=mission_id,stars,xp,best_ev&user_id=eq.${encodeURIComponent(userId)}`);
      const out = {};
      for (const r of rows || []) out[r.mission_id] = { stars: r.stars, xp: r.xp, ev: r.best_ev };
      return out;
    } catch {
      return userId === this.userId ? cachedProgress(this.storage, userId) : {};
    }
  }

  async saveProgress(missionId, stars, xp, ev) {
    try {
      await this.call('POST', 'lm_progress?on_conflict=user_id,mission_id',
        { mission_id: missionId, stars, xp, best_ev: ev }, `${MINIMAL},${MERGE}`);
    } catch {
      cacheProgress(this.storage, this.userId, missionId, { stars, xp, ev });
    }
  }

  async uploadFile(kind, name, blob, contentType) {
    const path = `${this.userId}/${kind}/${safeFileName(name)}`;
    await this.transport.storage('upload', path, blob, contentType);
    return path;
  }

  async fileUrl(path) {
    const hit = this.signed.get(path);
    if (hit && this.now() - hit.at < 3000000) return hit.url;
    const { url } = await this.transport.storage('sign', path);
    this.signed.set(path, { url, at: this.now() });
    return url;
  }

  async teamModels() {
    if (!this.v2) return [];
    const rows = await this.call('GET', 'lm_models?select=id,user_id,name,path,ext,size&order=created_at.desc&limit=200');
    return (rows || []).map((r) => ({ ...r, mine: r.user_id === this.userId }));
  }

  async shareModel(name, ext, file) {
    const type = ext === 'glb' ? 'model/gltf-binary' : 'application/octet-stream';
    const path = await this.uploadFile('models', `${this.now().toString(36)}-${name}.${ext}`, file, type);
    const rows = await this.call('POST', 'lm_models',
      { name: cut(name, 40), path, ext, size: file?.size ?? 0 }, REPRESENTATION);
    return rows?.[0] ?? null;
  }

  async deleteTeamModel(model) {
    await this.call('DELETE', `lm_models?id=eq.${encodeURIComponent(model.id)}`, null, MINIMAL);
    try {
      await this.transport.storage('remove', model.path);
    } catch {
      // The row is gone; a stored object left behind is only space.
    }
  }

  async createChallenge(c) {
    await this.call('POST', 'lm_challenges', {
      id: c.id, kind: c.kind, title: c.title, brief: c.brief, tips: c.tips, tags: c.tags,
      starts_at: iso(c.starts), ends_at: iso(c.ends), bonus_points: c.bonus, prize: c.prize ?? null, rules: c.rules ?? {},
    }, MINIMAL);
  }

  async giveAward(a) {
    await this.call('POST', 'lm_awards',
      { user_id: a.user, challenge_id: a.challenge ?? null, points: a.points, reason: a.reason, prize: a.prize ?? null });
  }

  async deleteAward(id) {
    await this.call('DELETE', `lm_awards?id=eq.${encodeURIComponent(id)}`);
  }

  async deleteEntry(e) {
    await this.call('DELETE', `lm_entries?id=eq.${encodeURIComponent(e.id)}`);
    if (!e.video) return;
    try {
      await this.transport.storage('remove', e.video);
    } catch {
      // As for models: the entry is gone, its video only takes space.
    }
  }

  async updateEntry(id, title) {
    if (!this.v3) throw new Error(NO_V3);
    await this.call('PATCH', `lm_entries?id=eq.${encodeURIComponent(id)}`, { title });
  }

  async hidden() {
    if (!this.v3) return [];
    const rows = await this.call('GET', 'lm_hidden?select=user_id,reason,created_at&order=created_at.desc');
    return (rows || []).map((r) => ({ user: r.user_id, reason: r.reason }));
  }

  async setHidden(userId, hide, reason) {
    if (!this.v3) throw new Error(NO_V3);
    if (hide)
      await this.call('POST', 'lm_hidden?on_conflict=user_id', { user_id: userId, reason: reason ?? null }, `${MINIMAL},${MERGE}`);
    else await this.call('DELETE', `lm_hidden?user_id=eq.${encodeURIComponent(userId)}`);
  }

  async clearAvatar(userId) {
    await this.call('PATCH', `lm_profiles?user_id=eq.${encodeURIComponent(userId)}`, { avatar: null });
    this.avatarCache = null;
  }
}

// ---- local backend ----

const FULL_STORE = 'não deu para salvar: o armazenamento deste navegador está cheio (nada foi alterado)';

function emptyStore() {
  return { players: {}, entries: [], votes: [], awards: [], me: null, progress: {} };
}

const storeCheck = checkers((where) => `os dados do Lumora neste computador estão danificados (${where}); nada foi alterado`);

// The local game as stored under STORE_KEY, checked record by record (an entry's set is checked when
// it is opened); fields of its own are kept. A store that cannot be read throws in the user's words,
// so that nothing is ever written over it.
export function readStore(value) {
  const { fields, text, number, anyNumber, list, record, fault } = storeCheck;
  if (absent(value)) return emptyStore();
  record(value, STORE_KEY);
  const needs = (got, names, where) => {
    for (const name of names) if (!(name in got)) fault(`${where}.${name}`);
  };
  const texts = (v, where) => (Array.isArray(v) ? v.map((x, i) => text(x, `${where}[${i}]`)) : fault(where));
  const id = (v, where) => (typeof v === 'number' ? number(v, where) : text(v, where));
  const players = absent(value.players) ? {} : record(value.players, 'players');
  for (const [key, p] of Object.entries(players)) {
    const where = `players.${key}`;
    const got = fields(p, where, {
      id: text, name: text, bio: text, tips: text, roles: texts, avatar: text, highlight: id, created: anyNumber,
    });
    needs(got, ['id', 'name'], where);
  }
  const entryFields = {
    id: text, challenge: text, player: text, title: text, image: text, lights: (v, w) => number(v, w, { min: 0 }),
    ev: anyNumber, created: anyNumber, video: text,
  };
  const entries = list(value.entries, 'entries');
  entries.forEach((e, i) => needs(fields(e, `entries[${i}]`, entryFields), ['id', 'challenge', 'player', 'created'], `entries[${i}]`));
  const votes = list(value.votes, 'votes');
  votes.forEach((v, i) => needs(fields(v, `votes[${i}]`, { entry: text, player: text, at: anyNumber }), ['entry', 'player'], `votes[${i}]`));
  const awards = list(value.awards, 'awards');
  awards.forEach((a, i) => needs(fields(a, `awards[${i}]`, {
    id, user: text, challenge: text, points: anyNumber, reason: text, prize: text, created: anyNumber,
  }), ['user', 'points'], `awards[${i}]`));
  const me = absent(value.me) ? null : text(value.me, 'me');
  const progress = absent(value.progress) ? {} : record(value.progress, 'progress');
  for (const records of Object.values(progress)) readMissions(records);
  return { ...value, players, entries, votes, awards, me, progress };
}

function newId() {
  let id = '';
  while (id.length < 8) id += Math.floor(Math.random() * 36).toString(36);
  return id;
}

export class LocalBackend {
  constructor({ storage = globalThis.localStorage, now = () => new Date() } = {}) {
    this.kind = 'local';
    this.storage = storage;
    this.now = now;
  }

  // The stored game; a store that is not JSON or not a sound game throws and is left as it is.
  read() {
    const stored = this.storage?.getItem(STORE_KEY) ?? null;
    if (stored === null) return emptyStore();
    let value;
    try {
      value = JSON.parse(stored);
    } catch {
      return storeCheck.fault(STORE_KEY);
    }
    return readStore(value);
  }

  // The whole store is written at once; a refused write (storage full) changes nothing and fails.
  write(db) {
    try {
      if (!this.storage) throw new Error('no storage');
      this.storage.setItem(STORE_KEY, JSON.stringify(db));
    } catch {
      throw new Error(FULL_STORE);
    }
  }

  async isAdmin() {
    return false;
  }

  profileOf(id) {
    const p = this.read().players[id];
    if (!p) return null;
    return {
      id: p.id, name: p.name, bio: p.bio || '', roles: p.roles || [], tips: p.tips || '', highlight: p.highlight ?? null,
      avatar: p.avatar ?? null,
    };
  }

  async profile(id) {
    return this.profileOf(id);
  }

  async me() {
    const { me } = this.read();
    return me ? this.profileOf(me) : null;
  }

  switchIn(db, name) {
    const clean = cut(String(name ?? '').trim(), 40);
    if (Array.from(clean).length < 2) throw new Error('o nome precisa ter pelo menos 2 letras');
    const lower = clean.toLocaleLowerCase();
    let player = Object.values(db.players).find((p) => String(p.name).toLocaleLowerCase() === lower);
    if (!player) {
      player = { id: newId(), name: clean, created: this.now().getTime(), bio: '', roles: [], tips: '', highlight: null, avatar: null };
      db.players[player.id] = player;
    }
    db.me = player.id;
    return player;
  }

  async switchPlayer(name) {
    const db = this.read();
    const player = this.switchIn(db, name);
    this.write(db);
    return this.profileOf(player.id);
  }

  async saveProfile(p) {
    const n = normalizeProfile(p);
    if (Array.from(n.name).length < 2) throw new Error('o nome precisa ter pelo menos 2 letras');
    const db = this.read();
    if (!db.me || !db.players[db.me]) this.switchIn(db, n.name);
    Object.assign(db.players[db.me], n);
    this.write(db);
    return this.profileOf(db.me);
  }

  async saveAvatar(d) {
    const db = this.read();
    if (!db.me || !db.players[db.me]) throw new Error('crie seu perfil antes');
    db.players[db.me].avatar = d || null;
    this.write(db);
  }

  async avatars() {
    const out = {};
    for (const p of Object.values(this.read().players)) if (p.avatar) out[p.id] = p.avatar;
    return out;
  }

  async openChallenges() {
    return weeklyChallenges(this.now());
  }

  knownChallenges(db) {
    const list = weeklyChallenges(this.now());
    const known = new Set(list.map((c) => c.id));
    for (const e of db.entries) {
      if (known.has(e.challenge)) continue;
      for (const c of weeklyChallenges(new Date(e.created))) {
        if (known.has(c.id)) continue;
        known.add(c.id);
        list.push(c);
      }
      if (known.has(e.challenge)) continue;
      known.add(e.challenge);
      const at = new Date(e.created);
      list.push({
        id: e.challenge, kind: 'semanal', title: e.challenge, brief: '', tips: [], tags: [], starts: at, ends: at,
        bonus: 0, prize: null, rules: {},
      });
    }
    return list;
  }

  async challenges() {
    return this.knownChallenges(this.read());
  }

  async entries({ challenge, player, images = true } = {}) {
    const db = this.read();
    return db.entries
      .filter((e) => (!challenge || e.challenge === challenge) && (!player || e.player === player))
      .map((e) => {
        const out = {
          ...e, author: db.players[e.player]?.name || 'jogador', votes: db.votes.filter((v) => v.entry === e.id).length,
        };
        if (!images) {
          delete out.image;
          delete out.set;
        }
        return out;
      })
      .sort((a, b) => b.created - a.created);
  }

  async submit(e) {
    const db = this.read();
    if (!db.me || !db.players[db.me]) throw new Error('crie seu perfil antes');
    const now = this.now();
    const challenge = weeklyChallenges(now).find((c) => c.id === e.challenge);
    if (!challenge || !isOpen(challenge, now)) throw new Error('desafio fechado');
    const earlier = db.entries.find((x) => x.challenge === e.challenge && x.player === db.me);
    const entry = {
      id: earlier ? earlier.id : newId(), challenge: e.challenge, player: db.me, title: e.title ?? '',
      image: e.image ?? null, set: e.set ?? null, lights: e.lights ?? 0, ev: e.ev ?? null, created: now.getTime(),
      video: e.video ?? null,
    };
    db.entries = db.entries.filter((x) => x !== earlier);
    db.entries.push(entry);
    this.write(db);
    return { id: entry.id };
  }

  async myVotes(challengeId) {
    const db = this.read();
    const ids = new Set(db.entries.filter((e) => e.challenge === challengeId).map((e) => e.id));
    return db.votes.filter((v) => v.player === db.me && ids.has(v.entry)).map((v) => v.entry);
  }

  async vote(entryId) {
    const db = this.read();
    if (!db.me) throw new Error('crie seu perfil antes');
    const entry = db.entries.find((e) => e.id === entryId);
    if (!entry) throw new Error('envio não encontrado');
    if (entry.player === db.me) throw new Error('não dá para votar na própria foto');
    const challenge = this.knownChallenges(db).find((c) => c.id === entry.challenge);
    if (!challenge || !isOpen(challenge, this.now())) throw new Error('votação encerrada');
    if (db.votes.some((v) => v.entry === entryId && v.player === db.me)) return;
    const inChallenge = new Set(db.entries.filter((e) => e.challenge === entry.challenge).map((e) => e.id));
    const used = db.votes.filter((v) => v.player === db.me && inChallenge.has(v.entry)).length;
    if (used >= 3) throw new Error('você já usou os 3 votos deste desafio');
    db.votes.push({ entry: entryId, player: db.me, at: this.now().getTime() });
    this.write(db);
  }

  async unvote(entryId) {
    const db = this.read();
    const kept = db.votes.filter((v) => !(v.entry === entryId && v.player === db.me));
    if (kept.length === db.votes.length) return;
    db.votes = kept;
    this.write(db);
  }

  async awards(userId) {
    return this.read().awards.filter((a) => !userId || a.user === userId);
  }

  async progress(userId) {
    const db = this.read();
    return db.progress[userId ?? db.me] || {};
  }

  async saveProgress(missionId, stars, xp, ev) {
    const db = this.read();
    if (!db.me) return;
    const mine = db.progress[db.me] || {};
    const old = mine[missionId];
    if (old && !(stars > old.stars)) return;
    db.progress[db.me] = { ...mine, [missionId]: { stars, xp, ev } };
    this.write(db);
  }

  async leaderboard() {
    const db = this.read();
    const entries = await this.entries({ images: false });
    const rows = computeRanking(entries, this.knownChallenges(db), db.players, db.awards, this.now());
    const byId = new Map(rows.map((r) => [r.id, r]));
    for (const id of Object.keys(db.progress)) {
      if (!byId.has(id)) {
        const p = db.players[id];
        const row = { id, name: p?.name || 'jogador', roles: p?.roles || [], points: 0, week: 0, entries: 0, votes: 0, podiums: 0, extras: 0 };
        rows.push(row);
        byId.set(id, row);
      }
    }
    for (const row of rows) {
      row.mission_xp = Object.values(db.progress[row.id] || {}).reduce((sum, m) => sum + (m.xp || 0), 0);
      row.avatar = db.players[row.id]?.avatar ?? null;
    }
    return rows;
  }
}

// ---- the choice, once at start-up ----

export async function selectBackend(win = globalThis.window) {
  if (!win) return new LocalBackend({ storage: globalThis.localStorage });
  const storage = win.localStorage;
  if (win.LUMORA_API) return win.LUMORA_API;
  try {
    if (win.LUMORA_SERVER) {
      const transport = new DirectRestTransport(win.LUMORA_SERVER);
      const backend = new ServerBackend(transport, await transport.session(), { storage });
      await backend.detect();
      return backend;
    }
    const bridge = findHostBridge(win);
    if (bridge) {
      const transport = new InvokeTransport((name, args) => bridge.invoke(name, args));
      const session = await transport.session();
      if (session?.server && session.user_id) {
        const backend = new ServerBackend(transport, session, { storage });
        await backend.openChallenges();
        await backend.detect();
        return backend;
      }
    }
  } catch {
    // A server without the sub-application's schema, or any other failure: play locally.
  }
  return new LocalBackend({ storage });
}
