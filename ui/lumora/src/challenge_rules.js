// Challenges, votes and ranking: the scoring constants, the weekly themes and extra rules, the
// week's two challenges, the rule check before sending, the local ranking and the badges.
// Free of the DOM and of WebGL, so that node loads it as it is.

export const ChallengeRules = Object.freeze({
  participation: 20,
  exactExposure: 15,
  exactTolerance: 0.3,
  perVote: 10,
  podium: Object.freeze([150, 90, 50]),
  votesPerChallenge: 3,
  extraBonus: 30,
});

export const CHALLENGE_KINDS = Object.freeze({
  semanal: 'Desafio da semana',
  extra: 'Extra',
  relampago: 'Relâmpago',
});

export const THEMES = Object.freeze([
  {
    id: 'rembrandt', title: 'Rembrandt',
    brief: 'Uma luz principal alta, a ~45° do rosto, que deixe um triângulo de luz na bochecha do lado da sombra.',
    tips: ['Principal a 45° na horizontal e uns 40° acima dos olhos', 'O triângulo não pode ser maior que o olho', 'Fundo escuro ajuda'],
    tags: ['1 luz', 'retrato clássico'],
  },
  {
    id: 'butterfly', title: 'Borboleta (Paramount)',
    brief: 'Luz principal na frente e acima do rosto: a sombra do nariz cai reta, em forma de borboleta, logo abaixo dele.',
    tips: ['Principal centralizada, acima da câmera', 'Beauty dish combina com esse padrão', 'Um rebatedor embaixo vira clamshell'],
    tags: ['beleza', '1–2 luzes'],
  },
  {
    id: 'split', title: 'Split',
    brief: 'Metade do rosto na luz, metade na sombra: a principal a 90° do modelo.',
    tips: ['Luz bem de lado, na altura dos olhos', 'Fundo preto deixa o efeito mais forte'],
    tags: ['dramático', '1 luz'],
  },
  {
    id: 'clamshell', title: 'Clamshell',
    brief: 'Duas fontes suaves, uma acima e outra abaixo do rosto, como uma concha: pele lisa e olhos brilhando.',
    tips: ['Octabox ou beauty dish por cima', 'Por baixo, mais fraca (1 a 2 stops)'],
    tags: ['beleza', '2 luzes'],
  },
  {
    id: 'rim', title: 'Contraluz de contorno',
    brief: 'Recorte o modelo do fundo escuro com luz de contorno nos dois lados.',
    tips: ['Stripbox atrás, de cada lado', 'Fundo preto', 'A frente pode ficar quase sem luz'],
    tags: ['low key', '2–3 luzes'],
  },
  {
    id: 'highkey', title: 'High key',
    brief: 'Fundo branco estourado de leve e rosto claro, sem sombras pesadas.',
    tips: ['Luzes só no fundo, 1 a 1,5 stop acima do rosto', 'Principal grande e de frente'],
    tags: ['comercial', '3+ luzes'],
  },
  {
    id: 'lowkey', title: 'Low key',
    brief: 'Quase tudo escuro: só o essencial do rosto aparece.',
    tips: ['Snoot ou fresnel fechado', 'Fundo preto e luz rasante'],
    tags: ['dramático', '1–2 luzes'],
  },
  {
    id: 'colorgel', title: 'Fundo colorido',
    brief: 'Rosto com luz neutra e o fundo com uma cor marcante só com a luz e o papel.',
    tips: ['Escolha o papel colorido', 'Uma luz só para o fundo', 'Cuide para a cor do fundo não sujar o rosto'],
    tags: ['criativo', '2 luzes'],
  },
]);

export const EXTRA_RULES = Object.freeze([
  { label: 'Só 1 luz', max_lights: 1 },
  { label: 'Fundo preto', backdrop: 'black' },
  { label: 'Com snoot', modifier: 'snoot' },
  { label: 'Três luzes ou mais', min_lights: 3 },
  { label: 'Só luz contínua (LED)', only_modifier: 'led' },
  { label: 'Fundo branco', backdrop: 'white' },
]);

const toleranceText = String(ChallengeRules.exactTolerance).replace('.', ',');

export const BADGES = Object.freeze([
  { id: 'first', name: 'Primeira foto', hint: 'Envie a primeira foto', test: (s) => s.entries >= 1 },
  { id: 'three', name: 'Três luzes', hint: 'Um set com 3 luzes ou mais', test: (s) => s.maxLights >= 3 },
  { id: 'exact', name: 'Exposição na mosca', hint: `Até ${toleranceText} stop do fotômetro`, test: (s) => s.exact >= 1 },
  { id: 'voted', name: 'Primeiro voto', hint: 'Receba um voto', test: (s) => s.votes >= 1 },
  { id: 'extra', name: 'Topa o extra', hint: 'Participe de um desafio extra', test: (s) => s.extras >= 1 },
  { id: 'five', name: 'Cinco desafios', hint: 'Participe de 5 desafios', test: (s) => s.entries >= 5 },
  { id: 'crowd', name: 'Queridinho do público', hint: 'Receba 10 votos', test: (s) => s.votes >= 10 },
  { id: 'podium', name: 'Pódio', hint: 'Fique entre os 3 de um desafio', test: (s) => s.podiums >= 1 },
]);

export const PROFILE_ROLES = Object.freeze([
  'Fotógrafo(a)', 'Diretor(a) de fotografia', 'Gaffer', 'Assistente de luz', 'Maquinista',
  'Videomaker', 'Editor(a)', 'Direção de arte', 'Produção', 'Estudante',
]);

const DAY_MS = 86400000;

// The ISO 8601 week of the date's local calendar day.
export function isoWeek(date) {
  const day = new Date(Date.UTC(date.getFullYear(), date.getMonth(), date.getDate()));
  const mondayBased = (day.getUTCDay() + 6) % 7;
  day.setUTCDate(day.getUTCDate() - mondayBased + 3);  // the Thursday of its week
  const year = day.getUTCFullYear();
  const week = Math.ceil(((day.getTime() - Date.UTC(year, 0, 1)) / DAY_MS + 1) / 7);
  return { year, week };
}

// Monday 00:00:00 local time of the week holding `now`, and the Sunday 23:59:59 that ends it.
function weekBounds(now) {
  const mondayBased = (now.getDay() + 6) % 7;
  const starts = new Date(now.getFullYear(), now.getMonth(), now.getDate() - mondayBased);
  const next = new Date(now.getFullYear(), now.getMonth(), now.getDate() - mondayBased + 7);
  return { starts, ends: new Date(next.getTime() - 1000) };
}

// The two challenges of the week containing `now`: the weekly theme and the extra with its rule.
export function weeklyChallenges(now) {
  const { year, week } = isoWeek(now);
  const n = year * 53 + week;
  const { starts, ends } = weekBounds(now);
  const prefix = `${year}-S${String(week).padStart(2, '0')}`;
  const theme = THEMES[n % THEMES.length];
  const extra = THEMES[(n + 3) % THEMES.length];
  const rule = EXTRA_RULES[n % EXTRA_RULES.length];
  return [
    {
      id: `${prefix}-${theme.id}`, kind: 'semanal', title: theme.title, brief: theme.brief,
      tips: [...theme.tips], tags: [...theme.tags], starts, ends, bonus: 0, prize: null, rules: {},
    },
    {
      id: `${prefix}-extra-${extra.id}`, kind: 'extra', title: `${extra.title} · ${rule.label}`,
      brief: `${extra.brief} Regra do extra: ${rule.label.toLowerCase()}.`,
      tips: [...extra.tips], tags: [...extra.tags, 'extra'], starts, ends, bonus: ChallengeRules.extraBonus,
      prize: null, rules: { ...rule },
    },
  ];
}

function timeOf(value) {
  if (value == null) return NaN;
  return value instanceof Date ? value.getTime() : new Date(value).getTime();
}

// starts ≤ now ≤ ends.
export function isOpen(challenge, now) {
  const t = timeOf(now);
  return timeOf(challenge.starts) <= t && t <= timeOf(challenge.ends);
}

// The conditions of the challenge's rules that the set does not meet (texts); `names` maps
// modifier keys to their catalogue names.
export function checkChallengeRules(rules, set, names = {}) {
  const unmet = [];
  if (!rules) return unmet;
  const lights = (set?.fixtures || []).filter((f) => f.on !== false);
  const nameOf = (key) => names[key] || key;
  if (rules.max_lights != null && lights.length > rules.max_lights) {
    const n = rules.max_lights;
    unmet.push(`no máximo ${n} luz${n === 1 ? '' : 'es'} ligada${n === 1 ? '' : 's'}`);
  }
  if (rules.min_lights != null && lights.length < rules.min_lights)
    unmet.push(`pelo menos ${rules.min_lights} luzes ligadas`);
  if (rules.backdrop && set?.backdrop !== rules.backdrop) {
    const word = rules.backdrop === 'black' ? 'preto' : rules.backdrop === 'white' ? 'branco' : rules.backdrop;
    unmet.push(`fundo ${word}`);
  }
  if (rules.modifier && !lights.some((f) => f.modifier === rules.modifier)) unmet.push(`usar ${nameOf(rules.modifier)}`);
  if (rules.only_modifier && lights.some((f) => f.modifier !== rules.only_modifier))
    unmet.push(`só ${nameOf(rules.only_modifier)}`);
  return unmet;
}

function isExact(ev) {
  return typeof ev === 'number' && Number.isFinite(ev) && Math.abs(ev) <= ChallengeRules.exactTolerance;
}

// The ranking of the local backend: a row per player with points, the points of open challenges
// ("week"), entries, votes received, podiums and extras; unsorted.
export function computeRanking(entries, challenges, profiles, awards, now = new Date()) {
  const rows = new Map();
  const rowOf = (id) => {
    if (!rows.has(id)) {
      const p = profiles?.[id] || null;
      rows.set(id, {
        id, name: p?.name || 'jogador', roles: p?.roles || [], points: 0, week: 0, entries: 0, votes: 0,
        podiums: 0, extras: 0,
      });
    }
    return rows.get(id);
  };
  const byId = new Map((challenges || []).map((c) => [c.id, c]));
  const finished = new Map();
  for (const e of entries || []) {
    const c = byId.get(e.challenge) || { id: e.challenge, kind: 'semanal', bonus: 0, starts: 0, ends: 0 };
    const votes = e.votes || 0;
    const r = ChallengeRules.participation + (c.bonus || 0) + (isExact(e.ev) ? ChallengeRules.exactExposure : 0) +
      ChallengeRules.perVote * votes;
    const row = rowOf(e.player);
    row.entries += 1;
    row.votes += votes;
    row.points += r;
    if (c.kind !== 'semanal') row.extras += 1;
    if (isOpen(c, now)) {
      row.week += r;
    } else {
      if (!finished.has(c.id)) finished.set(c.id, []);
      finished.get(c.id).push(e);
    }
  }
  for (const list of finished.values()) {
    const placed = list.filter((e) => (e.votes || 0) > 0).sort((a, b) => (b.votes || 0) - (a.votes || 0));
    placed.slice(0, ChallengeRules.podium.length).forEach((e, i) => {
      const row = rowOf(e.player);
      row.points += ChallengeRules.podium[i];
      row.podiums += 1;
    });
  }
  for (const a of awards || []) rowOf(a.user).points += a.points || 0;
  return [...rows.values()];
}

// The player's statistics for the badges, from every entry (with its votes) and the challenges.
export function playerStats(entries, challenges, player, now = new Date()) {
  const row = computeRanking(entries, challenges, {}, [], now).find((r) => r.id === player);
  const mine = (entries || []).filter((e) => e.player === player);
  return {
    entries: row?.entries || 0,
    votes: row?.votes || 0,
    podiums: row?.podiums || 0,
    extras: row?.extras || 0,
    maxLights: mine.reduce((most, e) => Math.max(most, e.lights || 0), 0),
    exact: mine.filter((e) => isExact(e.ev)).length,
  };
}

// The ids of the badges the statistics earn.
export function earnedBadges(stats) {
  return BADGES.filter((b) => b.test(stats)).map((b) => b.id);
}
