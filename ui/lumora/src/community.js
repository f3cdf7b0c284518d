// The community side: the player area, profiles with avatars, sending the studio's photo, voting,
// the ranking, the profile pages and the administrators' tab, on either backend.
// The screens are built from elements: every outside value goes in as text, numbers are checked.
import { selectBackend } from './backend.js';
import {
  BADGES, CHALLENGE_KINDS, ChallengeRules, EXTRA_RULES, PROFILE_ROLES, checkChallengeRules, earnedBadges, isOpen,
  playerStats,
} from './challenge_rules.js';
import { elementMaker, finite } from './elements.js';
import { gameState, levelOfXp, levelProgress, levelTitle, MAX_LEVEL, setGameState } from './missions.js';
import { openModal } from './modal.js';

const MAX_AVATAR_BYTES = 15 * 1024 * 1024;
const MAX_AVATAR_CHARS = 60000;
const AVATAR_SIDE = 160;
const AVATAR_TYPES = ['image/jpeg', 'image/png', 'image/webp'];
const HOUR_MS = 3600000;
const DAY_MS = 24 * HOUR_MS;

// ---- small helpers, free of the page ----

// "1 voto", "2 votos".
export function counted(n, one, many) {
  const k = finite(n);
  return `${k} ${k === 1 ? one : many}`;
}

export function timeLeft(ends, now = Date.now()) {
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

export function shortDate(value) {
  const d = new Date(value);
  if (Number.isNaN(d.getTime())) return '';
  return d.toLocaleDateString('pt-BR', { day: '2-digit', month: 'short' });
}

export function challengeSlug(title) {
  return String(title ?? '').toLowerCase().normalize('NFD').replace(/[\u0300-\u036f]/g, '')
    .replace(/[^a-z0-9]+/g, '-').slice(0, 30).replace(/^-+|-+$/g, '');
}

export function newChallengeId(kind, title, now = Date.now()) {
  return `${kind}-${new Date(now).getTime().toString(36)}-${challengeSlug(title)}`;
}

// The title an entry is sent with: trimmed, at most 60 characters, the challenge's when blank.
export function entryTitle(title, challenge) {
  const clean = Array.from(String(title ?? '').trim()).slice(0, 60).join('');
  return clean || Array.from(String(challenge?.title ?? '')).slice(0, 60).join('');
}

export function kindLabel(kind) {
  return CHALLENGE_KINDS[kind] || kind;
}

function readFileUrl(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result);
    reader.onerror = () => reject(new Error('não deu para ler a foto'));
    reader.readAsDataURL(file);
  });
}

// What shrinkAvatar needs of the browser: decoding a picture and a canvas.
export const browserPictureTools = {
  async decode(file) {
    if (globalThis.createImageBitmap) return createImageBitmap(file);
    const img = new Image();
    img.src = await readFileUrl(file);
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
export async function shrinkAvatar(file, tools = browserPictureTools) {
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

function messageOf(err) {
  return String(err?.message ?? err);
}

const rulesLabel = (rules) => (typeof rules?.label === 'string' ? rules.label : '');
const byPoints = (field) => (a, b) => finite(b[field]) - finite(a[field]);
// "+50" for a gain, "-20" for a loss.
const signed = (n) => `${finite(n) > 0 ? '+' : ''}${finite(n)}`;

// ---- the screens ----

// `studio` answers toJson(); `catalog` maps modifier keys to their entries (names, tools);
// `exposureError()` answers the exposure error in stops or null.
export function startCommunity({
  doc = document, page, studio = null, catalog = {}, exposureError = () => null, getPhoto = () => null,
  applySet = () => {}, toast = (text) => page?.toast(text), onSubmitButton = null, onStartMission = null,
  backend = null, now = () => Date.now(), tools = browserPictureTools, trail = null,
} = {}) {
  const st = {
    api: backend, me: null, admin: false, open: [], active: null, voteShown: null, profileShown: null,
    tab: 'studio', lastRanking: [],
  };
  const el = elementMaker(doc);
  const view = (tab) => doc.getElementById(`view-${tab}`);
  const named = () => !!st.me?.name;
  const v3 = () => st.api?.kind === 'local' || !!st.api?.v3;
  const serverV3 = () => st.api?.kind === 'server' && !!st.api?.v3;
  const names = Object.fromEntries(Object.entries(catalog).map(([k, e]) => [k, e.name || k]));
  const button = (attrs, ...children) => el('button', { type: 'button', ...attrs }, ...children);
  const hint = (...children) => el('p', { class: 'lm-hint' }, ...children);
  const list = (items, item) => el('ul', null, items.map((x) => el('li', null, item(x))));
  const field = (label, control) => el('label', null, label, control);

  function avatar(name, picture, big = false) {
    const cls = `lm-avatar${big ? ' big' : ''}`;
    if (picture) return el('img', { class: cls, src: picture, alt: '' });
    return el('span', { class: cls }, initials(name));
  }

  // An entry's picture, loaded lazily; an empty frame when it has none.
  function picture(src, role = null, cls = null) {
    if (src) return el('img', { loading: 'lazy', src, alt: '', 'data-role': role, class: cls });
    return el('div', { class: `lm-noimg${cls ? ` ${cls}` : ''}`, 'data-role': role });
  }

  // ---- the modal form ----

  // `body` is the form's content: nodes built here, never markup.
  function ask(title, body, okLabel = 'OK', init = null) {
    return new Promise((resolve) => {
      const form = el('form', { class: 'lm-modal', role: 'dialog', 'aria-modal': 'true', novalidate: true }, el('h3', null, title),
        el('div', { class: 'lm-modal-body' }, body),
        el('div', { class: 'lm-modal-buttons' }, button({ 'data-role': 'cancel' }, 'Cancelar'), ' ',
          el('button', { type: 'submit', class: 'primary', 'data-role': 'ok' }, okLabel)));
      const back = el('div', { class: 'lm-modal-back' }, form);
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
        finish(formData(form));
      });
      back.querySelector('[data-role="cancel"]').addEventListener('click', () => finish(undefined));
      doc.body.append(back);
      init?.(form);
      const first = Array.from(form.querySelectorAll('input, select, textarea'))
        .find((node) => node.type !== 'file' && node.type !== 'hidden' && node.type !== 'checkbox');
      modal = openModal(back, { cancel: () => finish(undefined), initial: first || null });
      first?.select?.();
    });
  }

  function formData(form) {
    const data = {};
    for (const node of form.elements) {
      if (!node.name) continue;
      if (node.type === 'checkbox') {
        data[node.name] ||= [];
        if (node.checked) data[node.name].push(node.value);
      } else if (node.type === 'file') {
        data[node.name] = node.files?.[0] || null;
      } else if (node.type === 'radio') {
        if (node.checked) data[node.name] = node.value;
      } else {
        data[node.name] = node.value;
      }
    }
    return data;
  }

  // ---- open challenges, state loading ----

  async function loadOpen() {
    st.open = (await st.api.openChallenges()) || [];
    const t = now();
    const still = st.active && st.open.find((c) => c.id === st.active.id && isOpen(c, t));
    st.active = still || st.open.find((c) => c.kind === 'semanal') || st.open[0] || null;
    renderActiveLine();
  }

  function renderActiveLine() {
    const line = doc.getElementById('lm-challenge-line');
    if (!line) return;
    const c = st.active;
    const bonus = finite(c?.bonus);
    line.textContent = c ? `${kindLabel(c.kind)} ${c.title}${bonus ? ` +${bonus}` : ''}` : 'Sem desafio aberto';
    line.title = c?.brief || '';
  }

  // The player's progress, then the player area (which brings his ranking points): what this
  // brings is where he stands, not a level-up. Progress the game cannot read is toasted and the
  // game goes on with what it had.
  async function loadGameState() {
    const missions = await st.api.progress().catch(() => ({}));
    trail?.gameLoading();
    try {
      setGameState({ missions: missions || {}, points: 0, admin: st.admin, save: (...args) => st.api.saveProgress(...args) });
    } catch (err) {
      toast(messageOf(err));
    }
    await renderMe();
    trail?.gameLoaded();
  }

  async function loadMe() {
    st.me = await st.api.me().catch(() => null);
  }

  // ---- the player area ----

  async function renderMe() {
    const box = doc.getElementById('me');
    if (!box) return;
    const server = st.api.kind === 'server';
    const parts = [el('span', {
      class: `lm-me-mode ${server ? 'server' : 'local'}`, id: 'lm-mode',
      title: server ? 'Conectado ao servidor Halvenor com a sua conta do ZyrnTools' : 'Sem servidor: os dados ficam neste computador',
    }, server ? 'Halvenor' : 'local')];
    if (!named()) {
      const create = button({ class: 'lm-me-create', 'data-role': 'create' }, 'Criar perfil');
      create.addEventListener('click', async () => {
        if (await editProfile()) show(st.tab);
      });
      parts.push(create);
    } else {
      const rows = (await st.api.leaderboard().catch(() => [])).slice().sort(byPoints('points'));
      st.lastRanking = rows;
      const i = rows.findIndex((r) => r.id === st.me.id);
      const points = i >= 0 ? finite(rows[i].points) : 0;
      if (points !== gameState.read().points) setGameState({ points });
      const own = button({ class: 'lm-me-profile', 'data-role': 'own', title: 'Seu perfil' }, avatar(st.me.name, st.me.avatar),
        el('span', { class: 'lm-me-name', id: 'lm-me-name' }, st.me.name), el('span', { class: 'lm-me-points' }, `${points} pts`),
        i >= 0 && el('span', { class: 'lm-me-rank' }, `#${i + 1}`));
      own.addEventListener('click', () => openProfile(st.me.id));
      parts.push(levelChip(), own);
    }
    if (!server) {
      const swap = button({ class: 'lm-me-switch', 'data-role': 'switch', title: 'Modo local: várias pessoas jogando no mesmo computador' },
        'Trocar de jogador');
      swap.addEventListener('click', switchPlayer);
      parts.push(swap);
    }
    box.replaceChildren(...parts);
  }

  function levelChip() {
    const { xp } = gameState.read();
    const p = levelProgress(xp);
    const tip = p.level >= MAX_LEVEL ? `${levelTitle(p.level)} · nível máximo`
      : `${levelTitle(p.level)} · faltam ${p.need - p.into} XP para o nível ${p.level + 1}`;
    const bar = el('span');
    bar.style.width = `${Math.round(p.pct * 100)}%`;
    const chip = button({ class: 'lm-level-chip', id: 'lm-level-chip', 'data-role': 'level', title: tip }, `Nv ${p.level} `,
      el('span', { class: 'lm-xp-bar' }, bar), el('span', { class: 'lm-xp' }, `${xp} XP`));
    chip.addEventListener('click', () => show('trail'));
    return chip;
  }

  function refreshLevelChip() {
    doc.getElementById('lm-level-chip')?.replaceWith(levelChip());
  }

  async function switchPlayer() {
    const data = await ask('Trocar de jogador', field('Nome do jogador', el('input', { name: 'name', maxlength: 40, required: true })),
      'Trocar');
    if (!data) return;
    try {
      st.me = await st.api.switchPlayer(data.name);
      await loadGameState();
      show(st.tab);
    } catch (err) {
      toast(messageOf(err));
    }
  }

  // ---- the profile editor ----

  async function editProfile() {
    const me = st.me || {};
    const entries = me.id && named() ? await st.api.entries({ player: me.id, images: false }).catch(() => []) : [];
    const rolesNow = Array.isArray(me.roles) ? me.roles : [];
    const otherRoles = rolesNow.filter((r) => !PROFILE_ROLES.includes(r));
    const preview = el('span', { 'data-role': 'preview' }, avatar(me.name, me.avatar, true));
    const photoRow = v3() && el('div', { class: 'lm-photo-row' }, preview, ' ',
      el('label', { class: 'lm-button' }, 'Escolher foto…',
        el('input', { type: 'file', name: 'photo', accept: 'image/jpeg,image/png,image/webp', hidden: true })), ' ',
      button({ 'data-role': 'drop', hidden: !me.avatar }, 'Tirar a foto'),
      hint('JPG, PNG ou WebP até 15 MB. Fica quadrada, 160×160.'));
    const highlight = entries.length > 0 && field('Foto em destaque', el('select', { name: 'highlight' },
      el('option', { value: '' }, 'A mais votada'),
      entries.map((e) => el('option', { value: e.id, selected: String(me.highlight) === String(e.id) },
        `${e.title} (${counted(e.votes || 0, 'voto', 'votos')})`))));
    const body = [photoRow,
      field('Nome (aparece no ranking)', el('input', { name: 'name', minlength: 2, maxlength: 40, required: true, value: me.name || me.suggested || '' })),
      el('fieldset', null, el('legend', null, 'Funções que você exerce'),
        PROFILE_ROLES.map((r) => el('label', { class: 'lm-check' },
          el('input', { type: 'checkbox', name: 'roles', value: r, checked: rolesNow.includes(r) }), ` ${r}`)),
        el('input', { name: 'other', maxlength: 60, placeholder: 'Outra (separe com vírgula)', value: otherRoles.join(', ') })),
      field('Biografia', el('textarea', { name: 'bio', maxlength: 600, placeholder: 'Quem é você, com o que trabalha, o que gosta de fotografar' },
        me.bio || '')),
      field('Suas dicas de luz', el('textarea', { name: 'tips', maxlength: 1500, placeholder: 'Uma dica por linha: o que você aprendeu no set' },
        me.tips || '')),
      highlight];
    let photo;  // undefined: unchanged; null: removed; text: the new data URL
    const data = await ask(named() ? 'Editar perfil' : 'Seu perfil no Lumora', body, 'Salvar', (form) => {
      const input = form.querySelector('input[name="photo"]');
      const drop = form.querySelector('[data-role="drop"]');
      input?.addEventListener('change', async () => {
        try {
          photo = await shrinkAvatar(input.files[0], tools);
          preview.replaceChildren(avatar(me.name, photo, true));
          drop.hidden = false;
        } catch (err) {
          toast(messageOf(err));
        }
      });
      drop?.addEventListener('click', () => {
        photo = null;
        preview.replaceChildren(avatar(me.name, null, true));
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
      toast(messageOf(err));
      return false;
    }
  }

  async function ensureProfile() {
    if (named()) return true;
    return editProfile();
  }

  // ---- sending the studio's photo ----

  function setWithoutTools(set) {
    return { ...set, fixtures: (set.fixtures || []).filter((f) => !catalog[f.modifier]?.tool) };
  }

  async function sendPhoto() {
    const photo = getPhoto();
    if (!photo) {
      toast('Clique em Fotografar antes.');
      return false;
    }
    if (!(await ensureProfile())) return false;
    try {
      await loadOpen();
    } catch (err) {
      toast(messageOf(err));
      return false;
    }
    const candidates = st.open.filter((c) => !c.rules?.video);
    if (!candidates.length) {
      toast(st.open.length ? 'Os desafios abertos pedem vídeo: grave pela linha do tempo da câmera.' : 'Nenhum desafio aberto agora.');
      return false;
    }
    const chosenDefault = candidates.find((c) => c.id === st.active?.id) || candidates[0];
    const data = await ask('Enviar ao desafio', [
      field('Desafio', el('select', { name: 'challenge' }, candidates.map((c) => el('option', { value: c.id, selected: c === chosenDefault },
        `${kindLabel(c.kind)}: ${c.title}${finite(c.bonus) ? ` (+${finite(c.bonus)})` : ''}`)))),
      field('Título da foto', el('input', { name: 'title', maxlength: 60, value: (st.active || candidates[0]).title ?? '' })),
      hint('Enviar de novo no mesmo desafio substitui a foto (os votos continuam).')], 'Enviar');
    if (!data) return false;
    const challenge = candidates.find((c) => String(c.id) === data.challenge) || chosenDefault;
    const set = studio.toJson();
    const unmet = checkChallengeRules(challenge.rules, setWithoutTools(set), names);
    if (unmet.length) {
      toast(`Este desafio pede: ${unmet.join(', ')}.`);
      return false;
    }
    const raw = exposureError();
    const ev = raw == null ? null : Math.round(raw * 100) / 100;
    const lights = setWithoutTools(set).fixtures.filter((f) => f.on !== false).length;
    try {
      await st.api.submit({ challenge: challenge.id, title: entryTitle(data.title, challenge), image: photo, set, lights, ev });
      st.active = challenge;
      renderActiveLine();
      toast(ev != null && Math.abs(ev) <= ChallengeRules.exactTolerance
        ? `Enviada! Exposição na mosca: +${ChallengeRules.exactExposure}.` : 'Enviada! Agora é com a votação.');
      await renderMe();
      return true;
    } catch (err) {
      toast(messageOf(err));
      return false;
    }
  }

  // ---- videos ----

  function videoChallenges() {
    if (st.api.kind !== 'server' || !st.api.v2) return [];
    return st.open.filter((c) => c.rules?.video);
  }

  async function sendVideo(challenge, blob, poster, set) {
    if (!(await ensureProfile())) return false;
    const path = await st.api.uploadFile('videos', `${challenge.id}-${now().toString(36)}.mp4`, blob, 'video/mp4');
    const lights = setWithoutTools(set).fixtures.filter((f) => f.on !== false).length;
    await st.api.submit({
      challenge: challenge.id, title: entryTitle('', challenge), image: poster, set, lights, ev: null, video: path,
    });
    await renderMe();
    return true;
  }

  // ---- tabs ----

  function header(kicker, title, text) {
    return el('header', { class: 'lm-head' }, el('p', { class: 'lm-kicker' }, kicker), el('h2', null, title), hint(text));
  }

  const renderers = {
    trail: async () => trail?.renderTrail(true),
    challenges: renderChallenges,
    vote: renderVote,
    ranking: renderRanking,
    profile: () => renderProfile(st.profileShown ?? st.me?.id ?? null),
    admin: renderAdmin,
  };

  async function show(tab) {
    st.tab = tab;
    if (page && page.current() !== tab) page.showTab(tab);
    if (tab === 'studio') {
      studio?.resize?.();
      return;
    }
    const render = renderers[tab];
    if (!render) return;
    const box = view(tab);
    if (box && tab !== 'trail') box.replaceChildren(el('p', { class: 'lm-loading' }, 'Carregando…'));
    try {
      await render();
    } catch (err) {
      toast(messageOf(err));
    }
  }

  async function renderChallenges() {
    const box = view('challenges');
    const mine = named() ? await st.api.entries({ player: st.me.id, images: false }).catch(() => []) : [];
    const t = now();
    const cards = st.open.map((c) => {
      const sent = mine.find((e) => e.challenge === c.id);
      const bonus = finite(c.bonus);
      const tips = Array.isArray(c.tips) ? c.tips : [];
      const join = button({ 'data-role': 'join' }, sent ? 'Refazer no estúdio' : 'Participar');
      const see = button({ 'data-role': 'see' }, 'Ver e votar');
      join.addEventListener('click', () => {
        st.active = c;
        renderActiveLine();
        show('studio');
      });
      see.addEventListener('click', () => {
        st.voteShown = c.id;
        show('vote');
      });
      return el('article', { class: `lm-card challenge ${CHALLENGE_KINDS[c.kind] ? c.kind : ''}${c.id === st.active?.id ? ' active' : ''}` },
        el('p', { class: 'lm-kicker' }, `${kindLabel(c.kind)} · ${timeLeft(c.ends, t)}`), el('h3', null, c.title), el('p', null, c.brief),
        rulesLabel(c.rules) && el('p', { class: 'lm-rule' }, `Regra: ${rulesLabel(c.rules)}`),
        el('p', { class: 'lm-tags' }, (Array.isArray(c.tags) ? c.tags : []).map((tag) => el('span', { class: 'lm-tag' }, tag))),
        bonus !== 0 && el('p', { class: 'lm-bonus' }, `+${bonus} pts de bônus`), c.prize && el('p', null, `Prêmio: ${c.prize}`),
        c.rules?.video && el('p', { class: 'lm-video-mark' }, '▶ vídeo'),
        tips.length > 0 && [el('h4', null, 'Dicas'), list(tips, (tip) => tip)],
        hint(sent ? `Você enviou "${sent.title}" · ${counted(sent.votes || 0, 'voto', 'votos')}` : 'Você ainda não participou.'),
        el('div', { class: 'lm-row' }, join, ' ', see));
    });
    const R = ChallengeRules;
    const score = (value, text) => el('li', null, el('b', null, value), text);
    box.replaceChildren(header('Desafios', 'O que fotografar agora',
      'Escolha um desafio, monte a luz no estúdio e envie. Cada um vale pontos; os extras e os relâmpagos valem bônus.'),
    el('div', { class: 'lm-grid' }, cards.length ? cards : el('p', { class: 'lm-empty' }, 'Nenhum desafio aberto agora.')),
    el('article', { class: 'lm-card' }, el('h3', null, 'Como pontuar'), el('ul', { class: 'lm-scoring' },
      score(R.participation, ' participar'), score('+bônus', ' dos extras'), score(R.exactExposure, ' exposição na mosca'),
      score(R.perVote, ' cada voto recebido'), score(R.podium.join(' / '), ' pódio do desafio'), score('prêmios', ' da organização')),
    hint('Cada pessoa tem 3 votos por desafio e não vota na própria foto. O pódio sai quando o desafio termina.')));
  }

  // "Editar" and "Apagar" of an entry, for administrators on the server; `after` re-renders.
  function adminEntryButtons(e, after) {
    if (!st.admin || st.api.kind !== 'server') return null;
    const edit = button({ 'data-role': 'edit', title: 'Admin: mudar o título' }, 'Editar');
    const drop = button({ 'data-role': 'delete', title: 'Admin: apagar o envio' }, 'Apagar');
    const act = (action) => async () => {
      try {
        if (await action()) await after();
      } catch (err) {
        toast(messageOf(err));
      }
    };
    edit.addEventListener('click', act(async () => {
      const data = await ask('Editar envio', [field('Título', el('input', { name: 'title', maxlength: 60, required: true, value: e.title ?? '' })),
        hint(`De ${e.author}.`)], 'Salvar');
      if (!data) return false;
      await st.api.updateEntry(e.id, data.title.trim());
      toast('Envio editado.');
      return true;
    }));
    drop.addEventListener('click', act(async () => {
      const ok = await ask('Apagar envio?',
        el('p', null, `"${e.title}" de ${e.author} sai da votação, com os votos, e os pontos dele saem do ranking. Não dá para desfazer.`), 'Apagar');
      if (!ok) return false;
      await st.api.deleteEntry(e);
      toast('Envio apagado.');
      return true;
    }));
    return [' ', edit, ' ', drop];
  }

  // A shared set goes to the studio only when the studio takes it; its refusal is the toast.
  function openSet(set, author) {
    try {
      if (applySet(set) === false) throw new Error('não é uma cena do Lumora');
    } catch (err) {
      toast(`Não deu para abrir o set de ${author}: ${messageOf(err)}`);
      return;
    }
    show('studio');
    toast(`Set de ${author} aberto no estúdio.`);
  }

  async function playVideo(e) {
    try {
      const url = await st.api.fileUrl(e.video);
      await ask(e.title, [el('video', { class: 'lm-video', src: url, controls: true, autoplay: true, playsinline: true }), hint(e.author)], 'Fechar',
        (form) => { form.querySelector('[data-role="cancel"]').hidden = true; });
    } catch (err) {
      toast(messageOf(err));
    }
  }

  async function renderVote() {
    const box = view('vote');
    const head = header('Votação', 'Qual foto tem a melhor luz?',
      '3 votos por desafio, nunca na própria foto. Abra o set de qualquer foto para ver como foi iluminada.');
    if (!st.open.length) {
      box.replaceChildren(head, el('p', { class: 'lm-empty' }, 'Nenhum desafio aberto.'));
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
      const exact = typeof e.ev === 'number' && Math.abs(e.ev) <= ChallengeRules.exactTolerance;
      const image = picture(e.image, 'image');
      if (e.video) image.addEventListener('click', () => playVideo(e));
      const author = button({ class: 'lm-author', 'data-role': 'author' }, avatar(e.author, avatars[e.player]), ` ${e.author}`);
      author.addEventListener('click', () => openProfile(e.player));
      const set = button({ 'data-role': 'set' }, 'Abrir o set');
      set.addEventListener('click', () => openSet(e.set, e.author));
      let vote = button({ disabled: true }, 'Sua foto');
      if (!mine) {
        vote = button({ 'data-role': 'vote', class: has ? 'primary' : '' }, has ? 'Votado' : 'Votar');
        vote.addEventListener('click', async () => {
          if (!(await ensureProfile())) return;
          try {
            if (voted.has(String(e.id))) await st.api.unvote(e.id);
            else await st.api.vote(e.id);
          } catch (err) {
            toast(messageOf(err));
          }
          await show('vote');
          await renderMe();
        });
      }
      return el('article', { class: `lm-tile${has ? ' voted' : ''}${e.video ? ' video' : ''}` }, image, el('h4', null, e.title), author,
        hint(`${counted(e.lights || 0, 'luz', 'luzes')} · ${counted(e.votes || 0, 'voto', 'votos')}${exact ? ' · na mosca' : ''}`),
        el('div', { class: 'lm-row' }, vote, set, adminEntryButtons(e, () => show('vote'))));
    });
    const chips = st.open.map((x) => {
      const chip = button({ class: `lm-chip${x.id === c.id ? ' on' : ''}` }, `${kindLabel(x.kind)}: ${x.title}`);
      chip.addEventListener('click', () => { st.voteShown = x.id; show('vote'); });
      return chip;
    });
    box.replaceChildren(head, el('nav', { class: 'lm-chips' }, chips),
      el('article', { class: 'lm-card' }, el('h3', null, c.title), hint(`${counted(entries.length, 'foto', 'fotos')} · você usou ${voted.size} de ${
        ChallengeRules.votesPerChallenge} votos · ${timeLeft(c.ends, now())}. "Abrir o set" leva a luz da foto para o seu estúdio.`)),
      el('div', { class: 'lm-tiles' }, tiles.length ? tiles : el('p', { class: 'lm-empty' }, 'Ninguém enviou ainda. Seja a primeira foto!')));
  }

  async function hidePlayer(id, name, hide) {
    try {
      if (hide) {
        const data = await ask('Tirar do ranking?', [
          el('p', null, `${name} some do ranking (os envios continuam na votação). Dá para voltar depois na aba Admin.`),
          field('Motivo (só os admins veem)', el('input', { name: 'reason', maxlength: 200 }))], 'Tirar');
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
      toast(messageOf(err));
      return false;
    }
  }

  function rankingTable(title, rows, fieldName) {
    const shown = rows.filter((r) => finite(r[fieldName]) > 0).sort(byPoints(fieldName));
    const remove = st.admin && serverV3();
    const body = shown.map((r, i) => {
      const author = button({ class: 'lm-author', 'data-role': 'author' }, avatar(r.name, r.avatar), ` ${r.name}`);
      author.addEventListener('click', () => openProfile(r.id));
      let hide = null;
      if (remove) {
        hide = button({ 'data-role': 'hide', title: 'Admin: tirar do ranking' }, 'Tirar');
        hide.addEventListener('click', async () => {
          if (await hidePlayer(r.id, r.name, true)) show('ranking');
        });
      }
      return el('tr', { class: named() && r.id === st.me.id ? 'mine' : '', 'data-player': r.id },
        el('td', null, el('span', { class: `lm-pos${i < 3 ? ` p${i + 1}` : ''}` }, i + 1)),
        el('td', null, author, ' ', el('span', { class: 'lm-hint' }, (Array.isArray(r.roles) ? r.roles : []).slice(0, 2).join(' · '))),
        el('td', null, `Nv ${levelOfXp(finite(r.points) + finite(r.mission_xp))}`), el('td', null, finite(r[fieldName])),
        el('td', null, finite(r.entries)), el('td', null, finite(r.votes)), remove && el('td', null, hide));
    });
    const columns = ['#', 'Nome', 'Nível', 'Pontos', 'Fotos', 'Votos', ...(remove ? [''] : [])];
    return el('article', { class: 'lm-card' }, el('h3', null, title), shown.length
      ? el('table', { class: 'lm-table' }, el('thead', null, el('tr', null, columns.map((c) => el('th', null, c)))), el('tbody', null, body))
      : el('p', { class: 'lm-empty' }, 'Ninguém pontuou ainda.'));
  }

  async function renderRanking() {
    const box = view('ranking');
    const [rows, awards, avatars] = await Promise.all([
      st.api.leaderboard(), st.api.awards().catch(() => []), st.api.avatars().catch(() => ({})),
    ]);
    for (const r of rows) r.avatar ||= avatars[r.id] || null;
    const byId = new Map(rows.map((r) => [r.id, r]));
    const awardList = awards.slice(0, 12).map((a) => el('li', null, el('b', null, signed(a.points)), ` ${byId.get(a.user)?.name || 'jogador'}: ${a.reason}`,
      a.prize && [' ', el('span', { class: 'lm-tag' }, a.prize)], ' ', el('span', { class: 'lm-hint' }, shortDate(a.created))));
    const noAwards = st.api.kind === 'server' ? 'Os prêmios dados pela organização aparecem aqui.'
      : 'No modo local não há prêmios (eles vêm do servidor Halvenor).';
    box.replaceChildren(header('Ranking', 'Quem manda na luz', 'Pontos dos desafios abertos e de todos os tempos, com os prêmios da organização.'),
      el('div', { class: 'lm-grid two' }, rankingTable('Desafios abertos (semana)', rows, 'week'), rankingTable('Geral', rows, 'points')),
      el('article', { class: 'lm-card lm-awards' }, el('h3', null, 'Prêmios e bônus'),
        awardList.length ? el('ul', null, awardList) : hint(noAwards)));
  }

  async function renderProfile(id) {
    const box = view('profile');
    // Nobody chosen, or the player himself before he has a profile: the invitation to make one.
    if (!id || (id === st.me?.id && !named())) {
      const create = button({ class: 'primary', 'data-role': 'create' }, 'Criar perfil');
      create.addEventListener('click', async () => {
        if (await editProfile()) show('profile');
      });
      box.replaceChildren(el('article', { class: 'lm-card lm-profile-empty' }, el('h3', null, 'Seu perfil'),
        el('p', null, 'Crie o perfil para aparecer no ranking, mostrar suas fotos em destaque, funções e dicas.'), create));
      return;
    }
    const own = named() && id === st.me.id;
    const [profile, entries, rows, awards, challenges, progress, hidden] = await Promise.all([
      st.api.profile(id).catch(() => null), st.api.entries({ player: id, images: true }), st.api.leaderboard().catch(() => []),
      st.api.awards(id).catch(() => []), st.api.challenges().catch(() => []), st.api.progress(id).catch(() => ({})),
      st.admin && serverV3() && !own ? st.api.hidden().catch(() => []) : Promise.resolve([]),
    ]);
    const sorted = rows.slice().sort(byPoints('points'));
    const pos = sorted.findIndex((r) => r.id === id);
    const row = sorted[pos] || null;
    const name = String(profile?.name || entries[0]?.author || 'jogador');
    const missionList = Object.values(progress && typeof progress === 'object' ? progress : {});
    const level = levelOfXp(finite(row?.points) + missionList.reduce((s, m) => s + finite(m?.xp), 0));
    const trailStars = missionList.reduce((s, m) => s + finite(m?.stars), 0);
    const stats = playerStats(entries, challenges, id, new Date(now()));
    if (row) Object.assign(stats, { entries: finite(row.entries), votes: finite(row.votes), podiums: finite(row.podiums), extras: finite(row.extras) });
    const earned = new Set(earnedBadges(stats));
    const byChallenge = new Map(challenges.map((c) => [c.id, c]));
    const featured = entries.find((e) => profile?.highlight != null && String(e.id) === String(profile.highlight))
      || entries.slice().sort((a, b) => finite(b.votes) - finite(a.votes))[0];
    const roles = Array.isArray(profile?.roles) ? profile.roles : [];
    const isHidden = hidden.some((h) => h.user === id);
    const again = () => show('profile');
    const clicked = (node, action) => { node.addEventListener('click', action); return node; };
    const adminButtons = st.admin && serverV3() && !own ? [
      clicked(button({ 'data-role': 'hide' }, isHidden ? 'Voltar ao ranking' : 'Tirar do ranking'), async () => {
        if (await hidePlayer(id, name, !isHidden)) again();
      }),
      profile?.avatar && clicked(button({ 'data-role': 'clear-avatar' }, 'Tirar a foto'), async () => {
        try {
          await st.api.clearAvatar(id);
          toast('Foto de perfil removida.');
          again();
        } catch (err) {
          toast(messageOf(err));
        }
      })] : null;
    const figure = (value, label) => el('div', { class: 'lm-figure' }, el('b', null, value), el('span', null, label));
    const tips = String(profile?.tips || '').split('\n').map((t) => t.trim()).filter(Boolean);
    const firstName = name.split(/\s+/)[0];
    const entryTitleOf = (e) => byChallenge.get(e.challenge)?.title || e.challenge;
    box.replaceChildren(
      el('article', { class: 'lm-card lm-profile-head' }, avatar(name, profile?.avatar, true), el('div', null,
        el('p', { class: 'lm-kicker' }, levelTitle(level)), el('h2', null, name),
        el('p', { class: 'lm-tags' }, roles.length ? roles.map((r) => el('span', { class: 'lm-tag' }, r))
          : own && el('span', { class: 'lm-hint' }, 'Diga quais funções você exerce')),
        el('div', { class: 'lm-figures' }, figure(pos >= 0 ? `#${pos + 1}` : '—', 'no ranking'), figure(finite(row?.points), 'pontos'),
          figure(level, 'nível'), figure(`${trailStars}★`, 'trilha'), figure(stats.entries, 'fotos'), figure(stats.votes, 'votos'),
          figure(stats.podiums, 'pódios')),
        el('div', { class: 'lm-row' }, own && clicked(button({ 'data-role': 'edit-profile' }, 'Editar perfil'), async () => {
          if (await editProfile()) again();
        }), adminButtons))),
      el('article', { class: 'lm-card' }, el('h3', null, 'Destaque'), featured ? [picture(featured.image, null, 'lm-featured'),
        el('p', null, `${featured.title} · ${entryTitleOf(featured)} · ${counted(featured.votes || 0, 'voto', 'votos')}`),
        clicked(button({ 'data-role': 'featured-set' }, 'Abrir o set'), () => openSet(featured.set, name))]
        : hint('Ainda sem fotos.')),
      el('article', { class: 'lm-card' }, el('h3', null, 'Biografia'),
        el('p', null, profile?.bio ? profile.bio : own ? 'Conte quem você é e com o que trabalha.' : 'Sem biografia ainda.'),
        el('h3', null, `Dicas de ${firstName}`), tips.length ? list(tips, (t) => t)
          : hint(own ? 'Compartilhe o que você aprendeu no set.' : 'Sem dicas ainda.')),
      el('article', { class: 'lm-card' }, el('h3', null, 'Conquistas'), el('div', { class: 'lm-badges' },
        BADGES.map((b) => el('span', { class: `lm-badge${earned.has(b.id) ? '' : ' off'}`, title: b.hint }, b.name))),
      awards.length > 0 && [el('h3', null, 'Prêmios'), list(awards, (a) => [el('b', null, signed(a.points)), ` ${a.reason}`])]),
      el('article', { class: 'lm-card' }, el('h3', null, `Fotos (${entries.length})`), el('div', { class: 'lm-tiles small' }, entries.map((e) => {
        const c = byChallenge.get(e.challenge);
        return el('div', { class: 'lm-tile small' }, picture(e.image), el('h4', null, e.title),
          hint(`${entryTitleOf(e)} · ${counted(e.votes || 0, 'voto', 'votos')}${c && isOpen(c, now()) ? ' · aberto' : ''}`),
          el('div', { class: 'lm-row' }, clicked(button({ 'data-role': 'set' }, 'Abrir o set'), () => openSet(e.set, name)),
            adminEntryButtons({ ...e, author: name }, again)));
      }))));
  }

  // ---- administrators ----

  const localInput = (d) => {
    const pad = (n) => String(n).padStart(2, '0');
    return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
  };

  async function renderAdmin() {
    const box = view('admin');
    if (!st.admin) {
      box.replaceChildren();
      return;
    }
    const server = st.api.kind === 'server';
    const [players, challenges, hidden, awards] = await Promise.all([
      server ? st.api.players().catch(() => []) : Promise.resolve([]), st.api.challenges().catch(() => []),
      server ? st.api.hidden().catch(() => []) : Promise.resolve([]), st.api.awards().catch(() => []),
    ]);
    const nameOf = (id) => players.find((p) => p.id === id)?.name || 'jogador';
    const start = new Date(now());
    const end = new Date(now() + 7 * DAY_MS);
    const range = (c) => `${shortDate(c.starts)} – ${shortDate(c.ends)}${isOpen(c, now()) ? ' · aberto' : ''}`;
    const input = (attrs) => el('input', attrs);
    const options = (pairs) => pairs.map(([value, label]) => el('option', { value }, label));
    const newChallenge = el('form', { class: 'lm-card', 'data-role': 'new-challenge' }, el('h3', null, 'Novo desafio'),
      field('Título', input({ name: 'title', minlength: 2, maxlength: 80, required: true })),
      field('Tipo', el('select', { name: 'kind' }, options([['extra', 'Extra'], ['relampago', 'Relâmpago'], ['semanal', 'Semanal']]))),
      field('Começa', input({ type: 'datetime-local', name: 'starts', value: localInput(start) })),
      field('Termina', input({ type: 'datetime-local', name: 'ends', value: localInput(end) })),
      field('Bônus (pontos por participar)', input({ type: 'number', name: 'bonus', min: 0, max: 1000, value: 50 })),
      field('Prêmio do vencedor', input({ name: 'prize', maxlength: 200, placeholder: 'Ex.: vale-almoço, folga, kit' })),
      field('Regra', el('select', { name: 'rule' }, options([['', 'Sem regra'], ...EXTRA_RULES.map((r, i) => [i, r.label])]))),
      field('Etiquetas', input({ name: 'tags', placeholder: 'separadas por vírgula' })),
      st.api.v2 && el('label', { class: 'lm-check' }, input({ type: 'checkbox', name: 'video', value: 1 }), ' Pede vídeo (gravado na linha do tempo da câmera)'),
      field('Descrição', el('textarea', { name: 'brief', maxlength: 1200 })),
      field('Dicas (uma por linha)', el('textarea', { name: 'tips' })),
      el('button', { type: 'submit', class: 'primary' }, 'Criar desafio'));
    const award = el('form', { class: 'lm-card', 'data-role': 'award' }, el('h3', null, 'Dar prêmio ou bônus'),
      field('Pessoa', el('select', { name: 'user', required: true }, options(players.map((p) => [p.id, p.name])))),
      field('Pontos', input({ type: 'number', name: 'points', min: -1000, max: 5000, value: 100 })),
      field('Motivo', input({ name: 'reason', minlength: 2, maxlength: 200, required: true, placeholder: 'Ex.: melhor set do mês' })),
      field('Prêmio', input({ name: 'prize', maxlength: 200 })),
      field('Desafio', el('select', { name: 'challenge' }, options([['', 'Nenhum'], ...challenges.map((c) => [c.id, `${c.title} (${shortDate(c.ends)})`])]))),
      el('button', { type: 'submit', class: 'primary' }, 'Dar prêmio'));
    const challengeRows = challenges.slice(0, 30).map((c) => el('tr', null, el('td', null, c.title), el('td', null, kindLabel(c.kind)),
      el('td', null, range(c)), el('td', null, finite(c.bonus) || '—'), el('td', null, c.prize || '—')));
    const hiddenList = hidden.map((h) => {
      const back = button({ 'data-role': 'unhide' }, 'Voltar ao ranking');
      back.addEventListener('click', async () => {
        if (await hidePlayer(h.user, nameOf(h.user), false)) show('admin');
      });
      return el('li', null, `${nameOf(h.user)} `, el('span', { class: 'lm-hint' }, h.reason || ''), ' ', back);
    });
    const awardList = awards.slice(0, 40).map((a) => {
      const drop = button({ 'data-role': 'drop-award' }, 'Apagar');
      drop.addEventListener('click', async () => {
        const ok = await ask('Apagar prêmio?', el('p', null, `${signed(a.points)} de ${nameOf(a.user)} (${a.reason}) sai do ranking.`), 'Apagar');
        if (!ok) return;
        try {
          await st.api.deleteAward(a.id);
          toast('Prêmio apagado.');
          show('admin');
        } catch (err) {
          toast(messageOf(err));
        }
      });
      return el('li', null, el('b', null, signed(a.points)), ` ${nameOf(a.user)}: ${a.reason} · ${shortDate(a.created)} `, drop);
    });
    box.replaceChildren(header('Admin', 'Desafios e prêmios', 'Crie desafios extras ou relâmpago com bônus e prêmio, e dê pontos a quem merecer.'),
      el('div', { class: 'lm-grid two' }, newChallenge, award),
      el('article', { class: 'lm-card' }, el('h3', null, 'Desafios'), el('table', { class: 'lm-table' }, el('tbody', null, challengeRows))),
      el('article', { class: 'lm-card' }, el('h3', null, 'Moderação'),
        hint('Envios: os botões Editar e Apagar aparecem para você na Votação e nos perfis. Pessoas: "Tirar" no Ranking ou no perfil.',
          st.api.v3 ? '' : ' Falta a migração lumora_v3 no servidor para editar envios e tirar gente do ranking.'),
        el('h4', null, 'Fora do ranking'), hiddenList.length ? el('ul', null, hiddenList) : hint('Ninguém.'),
        el('h4', null, 'Prêmios e bônus dados'), awardList.length ? el('ul', null, awardList) : hint('Nenhum.')));

    newChallenge.addEventListener('submit', async (event) => {
      event.preventDefault();
      const d = formData(event.target);
      const rule = d.rule === '' ? {} : { ...EXTRA_RULES[Number(d.rule)] };
      if ((d.video || []).length) rule.video = true;
      try {
        await st.api.createChallenge({
          id: newChallengeId(d.kind, d.title, now()), kind: d.kind, title: d.title.trim(), brief: d.brief,
          tips: d.tips.split('\n').map((t) => t.trim()).filter(Boolean), tags: d.tags.split(',').map((t) => t.trim()).filter(Boolean),
          starts: new Date(d.starts), ends: new Date(d.ends), bonus: Number(d.bonus) || 0, prize: d.prize.trim() || null, rules: rule,
        });
        toast('Desafio criado.');
        await loadOpen().catch(() => {});
        show('admin');
      } catch (err) {
        toast(messageOf(err));
      }
    });
    award.addEventListener('submit', async (event) => {
      event.preventDefault();
      const d = formData(event.target);
      try {
        await st.api.giveAward({ user: d.user, challenge: d.challenge || null, points: Number(d.points) || 0, reason: d.reason.trim(), prize: d.prize.trim() || null });
        toast('Prêmio registrado.');
        event.target.reset();
        await renderMe();
      } catch (err) {
        toast(messageOf(err));
      }
    });
  }

  function openProfile(id) {
    st.profileShown = id;
    return show('profile');
  }

  // ---- start-up ----

  async function start() {
    st.api ||= await selectBackend(doc.defaultView);
    onSubmitButton?.(sendPhoto);
    page?.onTab((tab) => {
      if (tab !== st.tab) show(tab);
    });
    doc.querySelector('#lm-tabs [data-tab="profile"]')?.addEventListener('click', () => {
      st.profileShown = null;
      if (st.tab === 'profile') show('profile');
    }, true);
    await loadMe();
    await renderMe();
    await loadOpen().catch((err) => toast(messageOf(err)));
    st.admin = await st.api.isAdmin().catch(() => false);
    await loadGameState();
    page?.setAdmin(st.admin);
    gameState.subscribe((state) => {
      refreshLevelChip();
      trail?.onGameState(state);
    });
    return api;
  }

  const api = {
    get api() { return st.api; },
    state: st, show, openProfile, renderMe, videoChallenges, sendVideo, sendPhoto, ask, editProfile,
    ready: null,
  };
  api.ready = start();
  return api;
}
