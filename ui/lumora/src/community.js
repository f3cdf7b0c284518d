// The community side: the player area, profiles with avatars, sending the studio's photo, voting,
// the ranking, the profile pages and the administrators' tab, on either backend.
// Every outside text goes into markup through `esc`, quotes of both kinds included.
import { select_backend } from './backend.js';
import {
  BADGES, CHALLENGE_KINDS, ChallengeRules, EXTRA_RULES, PROFILE_ROLES, check_challenge_rules, earned_badges, is_open,
  player_stats,
} from './challenge_rules.js';
import { game_state, level_of_xp, level_progress, level_title, MAX_LEVEL, set_game_state } from './missions.js';
import { open_modal } from './modal.js';

const MAX_AVATAR_BYTES = 15 * 1024 * 1024;
const MAX_AVATAR_CHARS = 60000;
const AVATAR_SIDE = 160;
const AVATAR_TYPES = ['image/jpeg', 'image/png', 'image/webp'];
const HOUR_MS = 3600000;
const DAY_MS = 24 * HOUR_MS;

// ---- small helpers, free of the page ----

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
export function esc(text) {
  return String(text ?? '').replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

// "1 voto", "2 votos".
export function counted(n, one, many) {
  return `${n} ${n === 1 ? one : many}`;
}

export function time_left(ends, now = Date.now()) {
  const left = new Date(ends).getTime() - new Date(now).getTime();
  if (!(left >= 0)) return 'encerrado';
  const days = Math.floor(left / DAY_MS);
  if (days >= 1) return `termina em ${counted(days, 'dia', 'dias')}`;
  return `termina em ${counted(Math.max(1, Math.floor(left / HOUR_MS)), 'hora', 'horas')}`;
}

export function initials(name) {
  const words = String(name ?? '').trim().split(/\s+/).filter(Boolean);
  if (!words.length) return '?';
  return words.slice(0, 2).map((w) => Array.from(w)[0].toLocaleUpperCase('pt-BR')).join('');
}

export function short_date(value) {
  const d = new Date(value);
  if (Number.isNaN(d.getTime())) return '';
  return d.toLocaleDateString('pt-BR', { day: '2-digit', month: 'short' });
}

export function challenge_slug(title) {
  return String(title ?? '').toLowerCase().normalize('NFD').replace(/[\u0300-\u036f]/g, '')
    .replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '').slice(0, 30);
}

export function new_challenge_id(kind, title, now = Date.now()) {
  return `${kind}-${new Date(now).getTime().toString(36)}-${challenge_slug(title)}`;
}

// The title an entry is sent with: trimmed, at most 60 characters, the challenge's when blank.
export function entry_title(title, challenge) {
  const clean = Array.from(String(title ?? '').trim()).slice(0, 60).join('');
  return clean || Array.from(String(challenge?.title ?? '')).slice(0, 60).join('');
}

export function kind_label(kind) {
  return CHALLENGE_KINDS[kind] || kind;
}

function read_file_url(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result);
    reader.onerror = () => reject(new Error('não deu para ler a foto'));
    reader.readAsDataURL(file);
  });
}

// What shrink_avatar needs of the browser: decoding a picture and a canvas.
export const browser_picture_tools = {
  async decode(file) {
    if (globalThis.createImageBitmap) return createImageBitmap(file);
    const img = new Image();
    img.src = await read_file_url(file);
    await img.decode();
    return img;
  },
  canvas(width, height) {
    const c = document.createElement('canvas');
    c.width = width;
    c.height = height;
    return c;
  },
};

// The picture's centred square at 160 × 160 as a JPEG data URL of at most 60 000 characters.
export async function shrink_avatar(file, tools = browser_picture_tools) {
  if (!AVATAR_TYPES.includes(file?.type)) throw new Error('use uma foto JPG, PNG ou WebP');
  if (file.size > MAX_AVATAR_BYTES) throw new Error('foto pesada demais (máximo 15 MB)');
  const picture = await tools.decode(file);
  const width = picture.width;
  const height = picture.height;
  const side = Math.min(width, height);
  const canvas = tools.canvas(AVATAR_SIDE, AVATAR_SIDE);
  const ctx = canvas.getContext('2d');
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(picture, (width - side) / 2, (height - side) / 2, side, side, 0, 0, AVATAR_SIDE, AVATAR_SIDE);
  for (const quality of [0.85, 0.7, 0.55]) {
    const url = canvas.toDataURL('image/jpeg', quality);
    if (url.length <= MAX_AVATAR_CHARS) return url;
  }
  throw new Error('não deu para reduzir a foto');
}

function message_of(err) {
  return String(err?.message ?? err);
}

function avatar_html(name, avatar, big = false) {
  const cls = `lm-avatar${big ? ' big' : ''}`;
  if (avatar) return `<img class="${cls}" src="${esc(avatar)}" alt="">`;
  return `<span class="${cls}">${esc(initials(name))}</span>`;
}

// An entry's picture, loaded lazily; an empty frame when it has none.
function picture_html(src, role = '', cls = '') {
  const attrs = `${role ? ` data-role="${role}"` : ''}${cls ? ` class="${cls}"` : ''}`;
  return src ? `<img loading="lazy" src="${esc(src)}" alt=""${attrs}>` : `<div class="lm-noimg${cls ? ` ${cls}` : ''}"${attrs}></div>`;
}

const rules_label = (rules) => rules?.label || '';

// ---- the screens ----

// `studio` answers toJson(); `catalog` maps modifier keys to their entries (names, tools);
// `exposureError()` answers the exposure error in stops or null.
export function start_community({
  doc = document, page, studio = null, catalog = {}, exposureError = () => null, getPhoto = () => null,
  applySet = () => {}, toast = (text) => page?.toast(text), onSubmitButton = null, onStartMission = null,
  backend = null, now = () => Date.now(), tools = browser_picture_tools, trail = null,
} = {}) {
  const st = {
    api: backend, me: null, admin: false, open: [], active: null, voteShown: null, profileShown: null,
    tab: 'studio', lastRanking: [],
  };
  const view = (tab) => doc.getElementById(`view-${tab}`);
  const named = () => !!st.me?.name;
  const v3 = () => st.api?.kind === 'local' || !!st.api?.v3;
  const server_v3 = () => st.api?.kind === 'server' && !!st.api?.v3;
  const names = Object.fromEntries(Object.entries(catalog).map(([k, e]) => [k, e.name || k]));

  // ---- the modal form ----

  function ask(title, bodyHtml, okLabel = 'OK', init = null) {
    return new Promise((resolve) => {
      const back = doc.createElement('div');
      back.className = 'lm-modal-back';
      back.innerHTML = `<form class="lm-modal" role="dialog" aria-modal="true" novalidate><h3>${esc(title)}</h3><div class="lm-modal-body">${bodyHtml}</div>
        <div class="lm-modal-buttons"><button type="button" data-role="cancel">Cancelar</button>
        <button type="submit" class="primary" data-role="ok">${esc(okLabel)}</button></div></form>`;
      const form = back.querySelector('form');
      let modal = null;
      const finish = (answer) => {
        modal.close();
        resolve(answer);
      };
      form.addEventListener('submit', (event) => {
        event.preventDefault();
        if (form.checkValidity && !form.checkValidity()) {
          form.reportValidity?.();
          return;
        }
        finish(form_data(form));
      });
      back.querySelector('[data-role="cancel"]').addEventListener('click', () => finish(undefined));
      doc.body.append(back);
      init?.(form);
      const first = Array.from(form.querySelectorAll('input, select, textarea'))
        .find((el) => el.type !== 'file' && el.type !== 'hidden' && el.type !== 'checkbox');
      modal = open_modal(back, { cancel: () => finish(undefined), initial: first || null });
      first?.select?.();
    });
  }

  function form_data(form) {
    const data = {};
    for (const el of form.elements) {
      if (!el.name) continue;
      if (el.type === 'checkbox') {
        data[el.name] ||= [];
        if (el.checked) data[el.name].push(el.value);
      } else if (el.type === 'file') {
        data[el.name] = el.files?.[0] || null;
      } else if (el.type === 'radio') {
        if (el.checked) data[el.name] = el.value;
      } else {
        data[el.name] = el.value;
      }
    }
    return data;
  }

  // ---- open challenges, state loading ----

  async function load_open() {
    st.open = (await st.api.openChallenges()) || [];
    const t = now();
    const still = st.active && st.open.find((c) => c.id === st.active.id && is_open(c, t));
    st.active = still || st.open.find((c) => c.kind === 'semanal') || st.open[0] || null;
    render_active_line();
  }

  function render_active_line() {
    const line = doc.getElementById('lm-challenge-line');
    if (!line) return;
    const c = st.active;
    line.textContent = c ? `${kind_label(c.kind)} ${c.title}${c.bonus ? ` +${c.bonus}` : ''}` : 'Sem desafio aberto';
    line.title = c?.brief || '';
  }

  // The player's progress, then the player area (which brings his ranking points): what this
  // brings is where he stands, not a level-up.
  async function load_game_state() {
    const missions = await st.api.progress().catch(() => ({}));
    trail?.game_loading();
    set_game_state({ missions: missions || {}, points: 0, admin: st.admin, save: (...args) => st.api.saveProgress(...args) });
    await renderMe();
    trail?.game_loaded();
  }

  async function load_me() {
    st.me = await st.api.me().catch(() => null);
  }

  // ---- the player area ----

  async function renderMe() {
    const box = doc.getElementById('me');
    if (!box) return;
    const server = st.api.kind === 'server';
    const parts = [`<span class="lm-me-mode ${server ? 'server' : 'local'}" id="lm-mode" title="${server
      ? 'Conectado ao servidor Halvenor com a sua conta do ZyrnTools' : 'Sem servidor: os dados ficam neste computador'}">${
      server ? 'Halvenor' : 'local'}</span>`];
    if (!named()) {
      parts.push('<button type="button" class="lm-me-create" data-role="create">Criar perfil</button>');
    } else {
      const rows = (await st.api.leaderboard().catch(() => [])).slice().sort((a, b) => b.points - a.points);
      st.lastRanking = rows;
      const i = rows.findIndex((r) => r.id === st.me.id);
      const points = i >= 0 ? rows[i].points : 0;
      if (points !== game_state.read().points) set_game_state({ points });
      parts.push(level_chip_html());
      parts.push(`<button type="button" class="lm-me-profile" data-role="own" title="Seu perfil">${avatar_html(st.me.name, st.me.avatar)}
        <span class="lm-me-name" id="lm-me-name">${esc(st.me.name)}</span><span class="lm-me-points">${points} pts</span>${
        i >= 0 ? `<span class="lm-me-rank">#${i + 1}</span>` : ''}</button>`);
    }
    if (!server) parts.push('<button type="button" class="lm-me-switch" data-role="switch" title="Modo local: várias pessoas jogando no mesmo computador">Trocar de jogador</button>');
    box.innerHTML = parts.join('');
    box.querySelector('[data-role="create"]')?.addEventListener('click', async () => {
      if (await edit_profile()) show(st.tab);
    });
    box.querySelector('[data-role="own"]')?.addEventListener('click', () => openProfile(st.me.id));
    box.querySelector('[data-role="switch"]')?.addEventListener('click', switch_player);
    box.querySelector('[data-role="level"]')?.addEventListener('click', () => show('trail'));
  }

  function level_chip_html() {
    const { xp } = game_state.read();
    const p = level_progress(xp);
    const tip = p.level >= MAX_LEVEL ? `${level_title(p.level)} · nível máximo`
      : `${level_title(p.level)} · faltam ${p.need - p.into} XP para o nível ${p.level + 1}`;
    return `<button type="button" class="lm-level-chip" id="lm-level-chip" data-role="level" title="${esc(tip)}">Nv ${p.level}
      <span class="lm-xp-bar"><span style="width:${Math.round(p.pct * 100)}%"></span></span><span class="lm-xp">${xp} XP</span></button>`;
  }

  function refresh_level_chip() {
    const chip = doc.getElementById('lm-level-chip');
    if (!chip) return;
    const holder = doc.createElement('span');
    holder.innerHTML = level_chip_html();
    const fresh = holder.firstElementChild;
    fresh.addEventListener('click', () => show('trail'));
    chip.replaceWith(fresh);
  }

  async function switch_player() {
    const data = await ask('Trocar de jogador',
      '<label>Nome do jogador<input name="name" maxlength="40" required></label>', 'Trocar');
    if (!data) return;
    try {
      st.me = await st.api.switchPlayer(data.name);
      await load_game_state();
      show(st.tab);
    } catch (err) {
      toast(message_of(err));
    }
  }

  // ---- the profile editor ----

  async function edit_profile() {
    const me = st.me || {};
    const entries = me.id && named() ? await st.api.entries({ player: me.id, images: false }).catch(() => []) : [];
    const other_roles = (me.roles || []).filter((r) => !PROFILE_ROLES.includes(r));
    const photo_row = v3() ? `<div class="lm-photo-row"><span data-role="preview">${avatar_html(me.name, me.avatar, true)}</span>
      <label class="lm-button">Escolher foto…<input type="file" name="photo" accept="image/jpeg,image/png,image/webp" hidden></label>
      <button type="button" data-role="drop"${me.avatar ? '' : ' hidden'}>Tirar a foto</button>
      <p class="lm-hint">JPG, PNG ou WebP até 15 MB. Fica quadrada, 160×160.</p></div>` : '';
    const highlight = entries.length ? `<label>Foto em destaque<select name="highlight"><option value="">A mais votada</option>${
      entries.map((e) => `<option value="${esc(e.id)}"${String(me.highlight) === String(e.id) ? ' selected' : ''}>${
        esc(e.title)} (${counted(e.votes || 0, 'voto', 'votos')})</option>`).join('')}</select></label>` : '';
    const body = `${photo_row}
      <label>Nome (aparece no ranking)<input name="name" minlength="2" maxlength="40" required value="${esc(me.name || me.suggested || '')}"></label>
      <fieldset><legend>Funções que você exerce</legend>${PROFILE_ROLES.map((r) => `<label class="lm-check"><input type="checkbox" name="roles" value="${esc(r)}"${
        (me.roles || []).includes(r) ? ' checked' : ''}> ${esc(r)}</label>`).join('')}
      <input name="other" maxlength="60" placeholder="Outra (separe com vírgula)" value="${esc(other_roles.join(', '))}"></fieldset>
      <label>Biografia<textarea name="bio" maxlength="600" placeholder="Quem é você, com o que trabalha, o que gosta de fotografar">${esc(me.bio || '')}</textarea></label>
      <label>Suas dicas de luz<textarea name="tips" maxlength="1500" placeholder="Uma dica por linha: o que você aprendeu no set">${esc(me.tips || '')}</textarea></label>
      ${highlight}`;
    let photo;  // undefined: unchanged; null: removed; text: the new data URL
    const data = await ask(named() ? 'Editar perfil' : 'Seu perfil no Lumora', body, 'Salvar', (form) => {
      const input = form.querySelector('input[name="photo"]');
      const drop = form.querySelector('[data-role="drop"]');
      input?.addEventListener('change', async () => {
        try {
          photo = await shrink_avatar(input.files[0], tools);
          form.querySelector('[data-role="preview"]').innerHTML = avatar_html(me.name, photo, true);
          drop.hidden = false;
        } catch (err) {
          toast(message_of(err));
        }
      });
      drop?.addEventListener('click', () => {
        photo = null;
        form.querySelector('[data-role="preview"]').innerHTML = avatar_html(me.name, null, true);
        drop.hidden = true;
      });
    });
    if (!data) return false;
    const roles = [];
    for (const r of [...(data.roles || []), ...String(data.other || '').split(',')]) {
      const clean = r.trim();
      if (clean && !roles.includes(clean)) roles.push(clean);
    }
    let chosen = data.highlight || null;
    if (chosen !== null && st.api.kind === 'server') chosen = Number(chosen);
    try {
      st.me = await st.api.saveProfile({ name: data.name, roles: roles.slice(0, 6), bio: data.bio, tips: data.tips, highlight: chosen });
      if (photo !== undefined) {
        await st.api.saveAvatar(photo);
        st.me = await st.api.me();
      }
      toast('Perfil salvo.');
      await renderMe();
      return true;
    } catch (err) {
      toast(message_of(err));
      return false;
    }
  }

  async function ensure_profile() {
    if (named()) return true;
    return edit_profile();
  }

  // ---- sending the studio's photo ----

  function set_without_tools(set) {
    return { ...set, fixtures: (set.fixtures || []).filter((f) => !catalog[f.modifier]?.tool) };
  }

  async function send_photo() {
    const photo = getPhoto();
    if (!photo) {
      toast('Clique em Fotografar antes.');
      return false;
    }
    if (!(await ensure_profile())) return false;
    try {
      await load_open();
    } catch (err) {
      toast(message_of(err));
      return false;
    }
    const candidates = st.open.filter((c) => !c.rules?.video);
    if (!candidates.length) {
      toast(st.open.length ? 'Os desafios abertos pedem vídeo: grave pela linha do tempo da câmera.' : 'Nenhum desafio aberto agora.');
      return false;
    }
    const chosen_default = candidates.find((c) => c.id === st.active?.id) || candidates[0];
    const data = await ask('Enviar ao desafio', `<label>Desafio<select name="challenge">${candidates.map((c) => `<option value="${
      esc(c.id)}"${c === chosen_default ? ' selected' : ''}>${esc(kind_label(c.kind))}: ${esc(c.title)}${c.bonus ? ` (+${c.bonus})` : ''}</option>`).join('')}</select></label>
      <label>Título da foto<input name="title" maxlength="60" value="${esc((st.active || candidates[0]).title)}"></label>
      <p class="lm-hint">Enviar de novo no mesmo desafio substitui a foto (os votos continuam).</p>`, 'Enviar');
    if (!data) return false;
    const challenge = candidates.find((c) => c.id === data.challenge) || chosen_default;
    const set = studio.toJson();
    const unmet = check_challenge_rules(challenge.rules, set_without_tools(set), names);
    if (unmet.length) {
      toast(`Este desafio pede: ${unmet.join(', ')}.`);
      return false;
    }
    const raw = exposureError();
    const ev = raw == null ? null : Math.round(raw * 100) / 100;
    const lights = set_without_tools(set).fixtures.filter((f) => f.on !== false).length;
    try {
      await st.api.submit({ challenge: challenge.id, title: entry_title(data.title, challenge), image: photo, set, lights, ev });
      st.active = challenge;
      render_active_line();
      toast(ev != null && Math.abs(ev) <= ChallengeRules.exactTolerance
        ? `Enviada! Exposição na mosca: +${ChallengeRules.exactExposure}.` : 'Enviada! Agora é com a votação.');
      await renderMe();
      return true;
    } catch (err) {
      toast(message_of(err));
      return false;
    }
  }

  // ---- videos ----

  function videoChallenges() {
    if (st.api.kind !== 'server' || !st.api.v2) return [];
    return st.open.filter((c) => c.rules?.video);
  }

  async function sendVideo(challenge, blob, poster, set) {
    if (!(await ensure_profile())) return false;
    const path = await st.api.uploadFile('videos', `${challenge.id}-${now().toString(36)}.mp4`, blob, 'video/mp4');
    const lights = set_without_tools(set).fixtures.filter((f) => f.on !== false).length;
    await st.api.submit({
      challenge: challenge.id, title: entry_title('', challenge), image: poster, set, lights, ev: null, video: path,
    });
    await renderMe();
    return true;
  }

  // ---- tabs ----

  function header(kicker, title, text) {
    return `<header class="lm-head"><p class="lm-kicker">${esc(kicker)}</p><h2>${esc(title)}</h2><p class="lm-hint">${esc(text)}</p></header>`;
  }

  const renderers = {
    trail: async () => trail?.render_trail(true),
    challenges: render_challenges,
    vote: render_vote,
    ranking: render_ranking,
    profile: () => render_profile(st.profileShown ?? st.me?.id ?? null),
    admin: render_admin,
  };

  async function show(tab) {
    st.tab = tab;
    if (page && page.current() !== tab) page.show_tab(tab);
    if (tab === 'studio') {
      studio?.resize?.();
      return;
    }
    const render = renderers[tab];
    if (!render) return;
    const box = view(tab);
    if (box && tab !== 'trail') box.innerHTML = '<p class="lm-loading">Carregando…</p>';
    try {
      await render();
    } catch (err) {
      toast(message_of(err));
    }
  }

  async function render_challenges() {
    const box = view('challenges');
    const mine = named() ? await st.api.entries({ player: st.me.id, images: false }).catch(() => []) : [];
    const t = now();
    const cards = st.open.map((c) => {
      const sent = mine.find((e) => e.challenge === c.id);
      return `<article class="lm-card challenge ${esc(c.kind)}${c.id === st.active?.id ? ' active' : ''}" data-id="${esc(c.id)}">
        <p class="lm-kicker">${esc(kind_label(c.kind))} · ${esc(time_left(c.ends, t))}</p><h3>${esc(c.title)}</h3><p>${esc(c.brief)}</p>
        ${rules_label(c.rules) ? `<p class="lm-rule">Regra: ${esc(rules_label(c.rules))}</p>` : ''}
        <p class="lm-tags">${(c.tags || []).map((tag) => `<span class="lm-tag">${esc(tag)}</span>`).join('')}</p>
        ${c.bonus ? `<p class="lm-bonus">+${c.bonus} pts de bônus</p>` : ''}${c.prize ? `<p>Prêmio: ${esc(c.prize)}</p>` : ''}
        ${c.rules?.video ? '<p class="lm-video-mark">▶ vídeo</p>' : ''}
        ${(c.tips || []).length ? `<h4>Dicas</h4><ul>${c.tips.map((tip) => `<li>${esc(tip)}</li>`).join('')}</ul>` : ''}
        <p class="lm-hint">${sent ? `Você enviou "${esc(sent.title)}" · ${counted(sent.votes || 0, 'voto', 'votos')}` : 'Você ainda não participou.'}</p>
        <div class="lm-row"><button type="button" data-role="join">${sent ? 'Refazer no estúdio' : 'Participar'}</button>
        <button type="button" data-role="see">Ver e votar</button></div></article>`;
    }).join('');
    const R = ChallengeRules;
    box.innerHTML = `${header('Desafios', 'O que fotografar agora',
      'Escolha um desafio, monte a luz no estúdio e envie. Cada um vale pontos; os extras e os relâmpagos valem bônus.')}
      <div class="lm-grid">${cards || '<p class="lm-empty">Nenhum desafio aberto agora.</p>'}</div>
      <article class="lm-card"><h3>Como pontuar</h3><ul class="lm-scoring">
      <li><b>${R.participation}</b> participar</li><li><b>+bônus</b> dos extras</li><li><b>${R.exactExposure}</b> exposição na mosca</li>
      <li><b>${R.perVote}</b> cada voto recebido</li><li><b>${R.podium.join(' / ')}</b> pódio do desafio</li><li><b>prêmios</b> da organização</li></ul>
      <p class="lm-hint">Cada pessoa tem 3 votos por desafio e não vota na própria foto. O pódio sai quando o desafio termina.</p></article>`;
    for (const card of box.querySelectorAll('.challenge')) {
      const c = st.open.find((x) => x.id === card.dataset.id);
      card.querySelector('[data-role="join"]').addEventListener('click', () => {
        st.active = c;
        render_active_line();
        show('studio');
      });
      card.querySelector('[data-role="see"]').addEventListener('click', () => {
        st.voteShown = c.id;
        show('vote');
      });
    }
  }

  function admin_entry_buttons(e) {
    if (!st.admin || st.api.kind !== 'server') return '';
    return `<button type="button" data-role="edit" data-entry="${esc(e.id)}" title="Admin: mudar o título">Editar</button>
      <button type="button" data-role="delete" data-entry="${esc(e.id)}" title="Admin: apagar o envio">Apagar</button>`;
  }

  function bind_admin_entry_buttons(root, entries, after) {
    for (const b of root.querySelectorAll('[data-role="edit"], [data-role="delete"]')) {
      const e = entries.find((x) => String(x.id) === b.dataset.entry);
      b.addEventListener('click', async () => {
        try {
          if (b.dataset.role === 'edit') {
            const data = await ask('Editar envio', `<label>Título<input name="title" maxlength="60" required value="${esc(e.title)}"></label>
              <p class="lm-hint">De ${esc(e.author)}.</p>`, 'Salvar');
            if (!data) return;
            await st.api.updateEntry(e.id, data.title.trim());
            toast('Envio editado.');
          } else {
            const ok = await ask('Apagar envio?', `<p>"${esc(e.title)}" de ${esc(e.author)} sai da votação, com os votos, e os pontos dele saem do ranking. Não dá para desfazer.</p>`, 'Apagar');
            if (!ok) return;
            await st.api.deleteEntry(e);
            toast('Envio apagado.');
          }
          await after();
        } catch (err) {
          toast(message_of(err));
        }
      });
    }
  }

  function open_set(e) {
    if (!e.set) return;
    applySet(e.set);
    show('studio');
    toast(`Set de ${e.author} aberto no estúdio.`);
  }

  async function play_video(e) {
    try {
      const url = await st.api.fileUrl(e.video);
      await ask(e.title, `<video class="lm-video" src="${esc(url)}" controls autoplay playsinline></video><p class="lm-hint">${esc(e.author)}</p>`, 'Fechar',
        (form) => { form.querySelector('[data-role="cancel"]').hidden = true; });
    } catch (err) {
      toast(message_of(err));
    }
  }

  async function render_vote() {
    const box = view('vote');
    const head = header('Votação', 'Qual foto tem a melhor luz?',
      '3 votos por desafio, nunca na própria foto. Abra o set de qualquer foto para ver como foi iluminada.');
    if (!st.open.length) {
      box.innerHTML = `${head}<p class="lm-empty">Nenhum desafio aberto.</p>`;
      return;
    }
    const c = st.open.find((x) => x.id === st.voteShown) || st.active || st.open[0];
    st.voteShown = c.id;
    const [entries, votes, avatars] = await Promise.all([
      st.api.entries({ challenge: c.id, images: true }),
      named() ? st.api.myVotes(c.id) : Promise.resolve([]),
      st.api.avatars().catch(() => ({})),
    ]);
    const voted = new Set((votes || []).map(String));
    const tiles = entries.map((e) => {
      const mine = named() && e.player === st.me.id;
      const has = voted.has(String(e.id));
      const exact = e.ev != null && Math.abs(e.ev) <= ChallengeRules.exactTolerance;
      const button = mine ? '<button type="button" disabled>Sua foto</button>'
        : `<button type="button" data-role="vote" class="${has ? 'primary' : ''}">${has ? 'Votado' : 'Votar'}</button>`;
      return `<article class="lm-tile${has ? ' voted' : ''}${e.video ? ' video' : ''}" data-entry="${esc(e.id)}">
        ${picture_html(e.image, 'image')}<h4>${esc(e.title)}</h4>
        <button type="button" class="lm-author" data-role="author">${avatar_html(e.author, avatars[e.player])} ${esc(e.author)}</button>
        <p class="lm-hint">${counted(e.lights || 0, 'luz', 'luzes')} · ${counted(e.votes || 0, 'voto', 'votos')}${exact ? ' · na mosca' : ''}</p>
        <div class="lm-row">${button}<button type="button" data-role="set">Abrir o set</button>${admin_entry_buttons(e)}</div></article>`;
    }).join('');
    box.innerHTML = `${head}<nav class="lm-chips">${st.open.map((x) => `<button type="button" class="lm-chip${x.id === c.id ? ' on' : ''}" data-challenge="${
      esc(x.id)}">${esc(kind_label(x.kind))}: ${esc(x.title)}</button>`).join('')}</nav>
      <article class="lm-card"><h3>${esc(c.title)}</h3><p class="lm-hint">${counted(entries.length, 'foto', 'fotos')} · você usou ${voted.size} de ${
      ChallengeRules.votesPerChallenge} votos · ${esc(time_left(c.ends, now()))}. "Abrir o set" leva a luz da foto para o seu estúdio.</p></article>
      <div class="lm-tiles">${tiles || '<p class="lm-empty">Ninguém enviou ainda. Seja a primeira foto!</p>'}</div>`;
    for (const chip of box.querySelectorAll('[data-challenge]'))
      chip.addEventListener('click', () => { st.voteShown = chip.dataset.challenge; show('vote'); });
    for (const tile of box.querySelectorAll('.lm-tile')) {
      const e = entries.find((x) => String(x.id) === tile.dataset.entry);
      if (e.video) tile.querySelector('[data-role="image"]').addEventListener('click', () => play_video(e));
      tile.querySelector('[data-role="author"]').addEventListener('click', () => openProfile(e.player));
      tile.querySelector('[data-role="set"]').addEventListener('click', () => open_set(e));
      tile.querySelector('[data-role="vote"]')?.addEventListener('click', async () => {
        if (!(await ensure_profile())) return;
        try {
          if (voted.has(String(e.id))) await st.api.unvote(e.id);
          else await st.api.vote(e.id);
        } catch (err) {
          toast(message_of(err));
        }
        await show('vote');
        await renderMe();
      });
    }
    bind_admin_entry_buttons(box, entries, () => show('vote'));
  }

  async function hide_player(id, name, hide) {
    try {
      if (hide) {
        const data = await ask('Tirar do ranking?', `<p>${esc(name)} some do ranking (os envios continuam na votação). Dá para voltar depois na aba Admin.</p>
          <label>Motivo (só os admins veem)<input name="reason" maxlength="200"></label>`, 'Tirar');
        if (!data) return false;
        await st.api.setHidden(id, true, data.reason.trim() || null);
        toast(`${name} fora do ranking.`);
      } else {
        await st.api.setHidden(id, false);
        toast(`${name} de volta ao ranking.`);
      }
      await renderMe();
      return true;
    } catch (err) {
      toast(message_of(err));
      return false;
    }
  }

  function ranking_table(title, rows, field) {
    const shown = rows.filter((r) => (r[field] || 0) > 0).sort((a, b) => b[field] - a[field]);
    const remove = st.admin && server_v3();
    const body = shown.map((r, i) => `<tr class="${named() && r.id === st.me.id ? 'mine' : ''}" data-player="${esc(r.id)}">
      <td><span class="lm-pos${i < 3 ? ` p${i + 1}` : ''}">${i + 1}</span></td>
      <td><button type="button" class="lm-author" data-role="author">${avatar_html(r.name, r.avatar)} ${esc(r.name)}</button>
      <span class="lm-hint">${esc((r.roles || []).slice(0, 2).join(' · '))}</span></td>
      <td>Nv ${level_of_xp((r.points || 0) + (r.mission_xp || 0))}</td><td>${r[field]}</td><td>${r.entries || 0}</td><td>${r.votes || 0}</td>
      ${remove ? `<td><button type="button" data-role="hide" title="Admin: tirar do ranking">Tirar</button></td>` : ''}</tr>`).join('');
    return `<article class="lm-card"><h3>${esc(title)}</h3>${shown.length ? `<table class="lm-table"><thead><tr><th>#</th><th>Nome</th><th>Nível</th>
      <th>Pontos</th><th>Fotos</th><th>Votos</th>${remove ? '<th></th>' : ''}</tr></thead><tbody>${body}</tbody></table>`
      : '<p class="lm-empty">Ninguém pontuou ainda.</p>'}</article>`;
  }

  async function render_ranking() {
    const box = view('ranking');
    const [rows, awards, avatars] = await Promise.all([
      st.api.leaderboard(), st.api.awards().catch(() => []), st.api.avatars().catch(() => ({})),
    ]);
    for (const r of rows) r.avatar ||= avatars[r.id] || null;
    const by_id = new Map(rows.map((r) => [r.id, r]));
    const award_list = awards.slice(0, 12).map((a) => `<li><b>${a.points > 0 ? '+' : ''}${a.points}</b> ${esc(by_id.get(a.user)?.name || 'jogador')}: ${
      esc(a.reason)}${a.prize ? ` <span class="lm-tag">${esc(a.prize)}</span>` : ''} <span class="lm-hint">${esc(short_date(a.created))}</span></li>`).join('');
    const no_awards = st.api.kind === 'server' ? 'Os prêmios dados pela organização aparecem aqui.'
      : 'No modo local não há prêmios (eles vêm do servidor Halvenor).';
    box.innerHTML = `${header('Ranking', 'Quem manda na luz', 'Pontos dos desafios abertos e de todos os tempos, com os prêmios da organização.')}
      <div class="lm-grid two">${ranking_table('Desafios abertos (semana)', rows, 'week')}${ranking_table('Geral', rows, 'points')}</div>
      <article class="lm-card lm-awards"><h3>Prêmios e bônus</h3>${award_list ? `<ul>${award_list}</ul>` : `<p class="lm-hint">${no_awards}</p>`}</article>`;
    for (const tr of box.querySelectorAll('tr[data-player]')) {
      const r = by_id.get(tr.dataset.player);
      tr.querySelector('[data-role="author"]').addEventListener('click', () => openProfile(r.id));
      tr.querySelector('[data-role="hide"]')?.addEventListener('click', async () => {
        if (await hide_player(r.id, r.name, true)) show('ranking');
      });
    }
  }

  async function render_profile(id) {
    const box = view('profile');
    if (!id) {
      box.innerHTML = `<article class="lm-card lm-profile-empty"><h3>Seu perfil</h3>
        <p>Crie o perfil para aparecer no ranking, mostrar suas fotos em destaque, funções e dicas.</p>
        <button type="button" class="primary" data-role="create">Criar perfil</button></article>`;
      box.querySelector('[data-role="create"]').addEventListener('click', async () => {
        if (await edit_profile()) show('profile');
      });
      return;
    }
    const own = named() && id === st.me.id;
    const [profile, entries, rows, awards, challenges, progress, hidden] = await Promise.all([
      st.api.profile(id).catch(() => null), st.api.entries({ player: id, images: true }), st.api.leaderboard().catch(() => []),
      st.api.awards(id).catch(() => []), st.api.challenges().catch(() => []), st.api.progress(id).catch(() => ({})),
      st.admin && server_v3() && !own ? st.api.hidden().catch(() => []) : Promise.resolve([]),
    ]);
    const sorted = rows.slice().sort((a, b) => b.points - a.points);
    const pos = sorted.findIndex((r) => r.id === id);
    const row = sorted[pos] || null;
    const name = profile?.name || entries[0]?.author || 'jogador';
    const mission_list = Object.values(progress || {});
    const level = level_of_xp((row?.points || 0) + mission_list.reduce((s, m) => s + (m.xp || 0), 0));
    const trail_stars = mission_list.reduce((s, m) => s + (m.stars || 0), 0);
    const stats = player_stats(entries, challenges, id, new Date(now()));
    if (row) Object.assign(stats, { entries: row.entries, votes: row.votes, podiums: row.podiums, extras: row.extras });
    const earned = new Set(earned_badges(stats));
    const by_challenge = new Map(challenges.map((c) => [c.id, c]));
    const featured = entries.find((e) => profile?.highlight != null && String(e.id) === String(profile.highlight))
      || entries.slice().sort((a, b) => (b.votes || 0) - (a.votes || 0))[0];
    const roles = profile?.roles || [];
    const is_hidden = hidden.some((h) => h.user === id);
    const admin_buttons = st.admin && server_v3() && !own
      ? `<button type="button" data-role="hide">${is_hidden ? 'Voltar ao ranking' : 'Tirar do ranking'}</button>${
        profile?.avatar ? '<button type="button" data-role="clear-avatar">Tirar a foto</button>' : ''}` : '';
    const figure = (value, label) => `<div class="lm-figure"><b>${esc(value)}</b><span>${esc(label)}</span></div>`;
    const tips = String(profile?.tips || '').split('\n').map((t) => t.trim()).filter(Boolean);
    const first_name = name.split(/\s+/)[0];
    box.innerHTML = `<article class="lm-card lm-profile-head">${avatar_html(name, profile?.avatar, true)}<div>
      <p class="lm-kicker">${esc(level_title(level))}</p><h2>${esc(name)}</h2>
      <p class="lm-tags">${roles.length ? roles.map((r) => `<span class="lm-tag">${esc(r)}</span>`).join('')
        : own ? '<span class="lm-hint">Diga quais funções você exerce</span>' : ''}</p>
      <div class="lm-figures">${figure(pos >= 0 ? `#${pos + 1}` : '—', 'no ranking')}${figure(row?.points || 0, 'pontos')}${figure(level, 'nível')}${
        figure(`${trail_stars}★`, 'trilha')}${figure(stats.entries, 'fotos')}${figure(stats.votes, 'votos')}${figure(stats.podiums, 'pódios')}</div>
      <div class="lm-row">${own ? '<button type="button" data-role="edit-profile">Editar perfil</button>' : ''}${admin_buttons}</div></div></article>
      <article class="lm-card"><h3>Destaque</h3>${featured ? `${picture_html(featured.image, '', 'lm-featured')}
        <p>${esc(featured.title)} · ${esc(by_challenge.get(featured.challenge)?.title || featured.challenge)} · ${counted(featured.votes || 0, 'voto', 'votos')}</p>
        <button type="button" data-role="featured-set">Abrir o set</button>` : '<p class="lm-hint">Ainda sem fotos.</p>'}</article>
      <article class="lm-card"><h3>Biografia</h3><p>${profile?.bio ? esc(profile.bio) : own ? 'Conte quem você é e com o que trabalha.' : 'Sem biografia ainda.'}</p>
        <h3>Dicas de ${esc(first_name)}</h3>${tips.length ? `<ul>${tips.map((t) => `<li>${esc(t)}</li>`).join('')}</ul>`
        : `<p class="lm-hint">${own ? 'Compartilhe o que você aprendeu no set.' : 'Sem dicas ainda.'}</p>`}</article>
      <article class="lm-card"><h3>Conquistas</h3><div class="lm-badges">${BADGES.map((b) => `<span class="lm-badge${earned.has(b.id) ? '' : ' off'}" title="${
        esc(b.hint)}">${esc(b.name)}</span>`).join('')}</div>
        ${awards.length ? `<h3>Prêmios</h3><ul>${awards.map((a) => `<li><b>${a.points > 0 ? '+' : ''}${a.points}</b> ${esc(a.reason)}</li>`).join('')}</ul>` : ''}</article>
      <article class="lm-card"><h3>Fotos (${entries.length})</h3><div class="lm-tiles small">${entries.map((e) => {
        const c = by_challenge.get(e.challenge);
        return `<div class="lm-tile small" data-entry="${esc(e.id)}">${picture_html(e.image)}<h4>${esc(e.title)}</h4>
          <p class="lm-hint">${esc(c?.title || e.challenge)} · ${counted(e.votes || 0, 'voto', 'votos')}${c && is_open(c, now()) ? ' · aberto' : ''}</p>
          <div class="lm-row"><button type="button" data-role="set">Abrir o set</button>${admin_entry_buttons(e)}</div></div>`;
      }).join('')}</div></article>`;
    box.querySelector('[data-role="edit-profile"]')?.addEventListener('click', async () => {
      if (await edit_profile()) show('profile');
    });
    box.querySelector('[data-role="hide"]')?.addEventListener('click', async () => {
      if (await hide_player(id, name, !is_hidden)) show('profile');
    });
    box.querySelector('[data-role="clear-avatar"]')?.addEventListener('click', async () => {
      try {
        await st.api.clearAvatar(id);
        toast('Foto de perfil removida.');
        show('profile');
      } catch (err) {
        toast(message_of(err));
      }
    });
    box.querySelector('[data-role="featured-set"]')?.addEventListener('click', () => {
      applySet(featured.set);
      show('studio');
      toast(`Set de ${name} aberto no estúdio.`);
    });
    for (const tile of box.querySelectorAll('.lm-tile[data-entry]')) {
      const e = entries.find((x) => String(x.id) === tile.dataset.entry);
      tile.querySelector('[data-role="set"]').addEventListener('click', () => open_set({ ...e, author: name }));
    }
    bind_admin_entry_buttons(box, entries.map((e) => ({ ...e, author: name })), () => show('profile'));
  }

  // ---- administrators ----

  const local_input = (d) => {
    const pad = (n) => String(n).padStart(2, '0');
    return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
  };

  async function render_admin() {
    const box = view('admin');
    if (!st.admin) {
      box.innerHTML = '';
      return;
    }
    const server = st.api.kind === 'server';
    const [players, challenges, hidden, awards] = await Promise.all([
      server ? st.api.players().catch(() => []) : Promise.resolve([]), st.api.challenges().catch(() => []),
      server ? st.api.hidden().catch(() => []) : Promise.resolve([]), st.api.awards().catch(() => []),
    ]);
    const name_of = (id) => players.find((p) => p.id === id)?.name || 'jogador';
    const start = new Date(now());
    const end = new Date(now() + 7 * DAY_MS);
    const range = (c) => `${short_date(c.starts)} – ${short_date(c.ends)}${is_open(c, now()) ? ' · aberto' : ''}`;
    box.innerHTML = `${header('Admin', 'Desafios e prêmios', 'Crie desafios extras ou relâmpago com bônus e prêmio, e dê pontos a quem merecer.')}
      <div class="lm-grid two"><form class="lm-card" data-role="new-challenge"><h3>Novo desafio</h3>
      <label>Título<input name="title" minlength="2" maxlength="80" required></label>
      <label>Tipo<select name="kind"><option value="extra">Extra</option><option value="relampago">Relâmpago</option><option value="semanal">Semanal</option></select></label>
      <label>Começa<input type="datetime-local" name="starts" value="${local_input(start)}"></label>
      <label>Termina<input type="datetime-local" name="ends" value="${local_input(end)}"></label>
      <label>Bônus (pontos por participar)<input type="number" name="bonus" min="0" max="1000" value="50"></label>
      <label>Prêmio do vencedor<input name="prize" maxlength="200" placeholder="Ex.: vale-almoço, folga, kit"></label>
      <label>Regra<select name="rule"><option value="">Sem regra</option>${EXTRA_RULES.map((r, i) => `<option value="${i}">${esc(r.label)}</option>`).join('')}</select></label>
      <label>Etiquetas<input name="tags" placeholder="separadas por vírgula"></label>
      ${st.api.v2 ? '<label class="lm-check"><input type="checkbox" name="video" value="1"> Pede vídeo (gravado na linha do tempo da câmera)</label>' : ''}
      <label>Descrição<textarea name="brief" maxlength="1200"></textarea></label>
      <label>Dicas (uma por linha)<textarea name="tips"></textarea></label>
      <button type="submit" class="primary">Criar desafio</button></form>
      <form class="lm-card" data-role="award"><h3>Dar prêmio ou bônus</h3>
      <label>Pessoa<select name="user" required>${players.map((p) => `<option value="${esc(p.id)}">${esc(p.name)}</option>`).join('')}</select></label>
      <label>Pontos<input type="number" name="points" min="-1000" max="5000" value="100"></label>
      <label>Motivo<input name="reason" minlength="2" maxlength="200" required placeholder="Ex.: melhor set do mês"></label>
      <label>Prêmio<input name="prize" maxlength="200"></label>
      <label>Desafio<select name="challenge"><option value="">Nenhum</option>${challenges.map((c) => `<option value="${esc(c.id)}">${esc(c.title)} (${esc(short_date(c.ends))})</option>`).join('')}</select></label>
      <button type="submit" class="primary">Dar prêmio</button></form></div>
      <article class="lm-card"><h3>Desafios</h3><table class="lm-table"><tbody>${challenges.slice(0, 30).map((c) => `<tr><td>${esc(c.title)}</td>
        <td>${esc(kind_label(c.kind))}</td><td>${esc(range(c))}</td><td>${c.bonus || '—'}</td><td>${c.prize ? esc(c.prize) : '—'}</td></tr>`).join('')}</tbody></table></article>
      <article class="lm-card"><h3>Moderação</h3><p class="lm-hint">Envios: os botões Editar e Apagar aparecem para você na Votação e nos perfis. Pessoas: "Tirar" no Ranking ou no perfil.${
        st.api.v3 ? '' : ' Falta a migração lumora_v3 no servidor para editar envios e tirar gente do ranking.'}</p>
        <h4>Fora do ranking</h4>${hidden.length ? `<ul>${hidden.map((h) => `<li data-user="${esc(h.user)}">${esc(name_of(h.user))} <span class="lm-hint">${
          esc(h.reason || '')}</span> <button type="button" data-role="unhide">Voltar ao ranking</button></li>`).join('')}</ul>` : '<p class="lm-hint">Ninguém.</p>'}
        <h4>Prêmios e bônus dados</h4>${awards.length ? `<ul>${awards.slice(0, 40).map((a) => `<li data-award="${esc(a.id)}"><b>${a.points > 0 ? '+' : ''}${a.points}</b> ${
          esc(name_of(a.user))}: ${esc(a.reason)} · ${esc(short_date(a.created))} <button type="button" data-role="drop-award">Apagar</button></li>`).join('')}</ul>`
        : '<p class="lm-hint">Nenhum.</p>'}</article>`;

    box.querySelector('[data-role="new-challenge"]').addEventListener('submit', async (event) => {
      event.preventDefault();
      const d = form_data(event.target);
      const rule = d.rule === '' ? {} : { ...EXTRA_RULES[Number(d.rule)] };
      if ((d.video || []).length) rule.video = true;
      try {
        await st.api.createChallenge({
          id: new_challenge_id(d.kind, d.title, now()), kind: d.kind, title: d.title.trim(), brief: d.brief,
          tips: d.tips.split('\n').map((t) => t.trim()).filter(Boolean), tags: d.tags.split(',').map((t) => t.trim()).filter(Boolean),
          starts: new Date(d.starts), ends: new Date(d.ends), bonus: Number(d.bonus) || 0, prize: d.prize.trim() || null, rules: rule,
        });
        toast('Desafio criado.');
        await load_open().catch(() => {});
        show('admin');
      } catch (err) {
        toast(message_of(err));
      }
    });
    box.querySelector('[data-role="award"]').addEventListener('submit', async (event) => {
      event.preventDefault();
      const d = form_data(event.target);
      try {
        await st.api.giveAward({ user: d.user, challenge: d.challenge || null, points: Number(d.points) || 0, reason: d.reason.trim(), prize: d.prize.trim() || null });
        toast('Prêmio registrado.');
        event.target.reset();
        await renderMe();
      } catch (err) {
        toast(message_of(err));
      }
    });
    for (const li of box.querySelectorAll('[data-user]'))
      li.querySelector('[data-role="unhide"]').addEventListener('click', async () => {
        if (await hide_player(li.dataset.user, name_of(li.dataset.user), false)) show('admin');
      });
    for (const li of box.querySelectorAll('[data-award]')) {
      const a = awards.find((x) => String(x.id) === li.dataset.award);
      li.querySelector('[data-role="drop-award"]').addEventListener('click', async () => {
        const ok = await ask('Apagar prêmio?', `<p>${a.points > 0 ? '+' : ''}${a.points} de ${esc(name_of(a.user))} (${esc(a.reason)}) sai do ranking.</p>`, 'Apagar');
        if (!ok) return;
        try {
          await st.api.deleteAward(a.id);
          toast('Prêmio apagado.');
          show('admin');
        } catch (err) {
          toast(message_of(err));
        }
      });
    }
  }

  function openProfile(id) {
    st.profileShown = id;
    return show('profile');
  }

  // ---- start-up ----

  async function start() {
    st.api ||= await select_backend(doc.defaultView);
    onSubmitButton?.(send_photo);
    page?.on_tab((tab) => {
      if (tab !== st.tab) show(tab);
    });
    doc.querySelector('#lm-tabs [data-tab="profile"]')?.addEventListener('click', () => {
      st.profileShown = null;
      if (st.tab === 'profile') show('profile');
    }, true);
    await load_me();
    await renderMe();
    await load_open().catch((err) => toast(message_of(err)));
    st.admin = await st.api.isAdmin().catch(() => false);
    await load_game_state();
    page?.set_admin(st.admin);
    game_state.subscribe((state) => {
      refresh_level_chip();
      trail?.on_game_state(state);
    });
    return api;
  }

  const api = {
    get api() { return st.api; },
    state: st, show, openProfile, renderMe, videoChallenges, sendVideo, sendPhoto: send_photo, ask, editProfile: edit_profile,
    ready: null,
  };
  api.ready = start();
  return api;
}
