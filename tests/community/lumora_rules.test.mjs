// Lumora's challenge rules under node alone: weeks, the week's challenges, scoring and rule checks.
process.env.TZ = 'America/Sao_Paulo';

import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  BADGES, ChallengeRules, EXTRA_RULES, checkChallengeRules, computeRanking, earnedBadges, isOpen, isoWeek,
  playerStats, weeklyChallenges,
} from '../../ui/lumora/src/challenge_rules.js';

test('ISO weeks across the turn of the year, by the local calendar day', () => {
  const cases = [
    [new Date(2025, 11, 29, 0, 0, 0), { year: 2026, week: 1 }],
    [new Date(2025, 11, 31, 12), { year: 2026, week: 1 }],
    [new Date(2026, 0, 4, 23, 59, 59), { year: 2026, week: 1 }],
    [new Date(2026, 0, 5), { year: 2026, week: 2 }],
    [new Date(2027, 0, 1), { year: 2026, week: 53 }],
    [new Date(2027, 0, 4), { year: 2027, week: 1 }],
    [new Date(2024, 11, 30), { year: 2025, week: 1 }],
    // 23:30 local on a Sunday is already Monday in UTC: the local day decides.
    [new Date(2026, 0, 4, 23, 30), { year: 2026, week: 1 }],
  ];
  for (const [date, expected] of cases) assert.deepEqual(isoWeek(date), expected, date.toString());
});

test('week 1 of 2026 has the clamshell challenge and the low-key extra with three lights or more', () => {
  const [weekly, extra] = weeklyChallenges(new Date(2025, 11, 31, 15));
  assert.equal(weekly.id, '2026-S01-clamshell');
  assert.equal(weekly.kind, 'semanal');
  assert.equal(weekly.title, 'Clamshell');
  assert.equal(weekly.bonus, 0);
  assert.deepEqual(weekly.rules, {});
  assert.equal(extra.id, '2026-S01-extra-lowkey');
  assert.equal(extra.kind, 'extra');
  assert.equal(extra.title, 'Low key · Três luzes ou mais');
  assert.equal(extra.brief, 'Quase tudo escuro: só o essencial do rosto aparece. Regra do extra: três luzes ou mais.');
  assert.deepEqual(extra.tags, ['dramático', '1–2 luzes', 'extra']);
  assert.equal(extra.bonus, 30);
  assert.deepEqual(extra.rules, { label: 'Três luzes ou mais', min_lights: 3 });
  assert.equal(weekly.starts.getTime(), new Date(2025, 11, 29, 0, 0, 0).getTime());
  assert.equal(weekly.ends.getTime(), new Date(2026, 0, 4, 23, 59, 59).getTime());
  assert.ok(isOpen(weekly, new Date(2026, 0, 4, 23, 59, 59)));
  assert.ok(!isOpen(weekly, new Date(2026, 0, 5, 0, 0, 0)));

  const [w53] = weeklyChallenges(new Date(2027, 0, 1));
  assert.match(w53.id, /^2026-S53-/);
});

const open_extra = () => weeklyChallenges(new Date(2026, 0, 1))[1];
const finished = {
  id: 'old', kind: 'semanal', bonus: 0, starts: new Date(2025, 0, 1), ends: new Date(2025, 0, 7),
};

test('an entry with 3 votes and exact exposure in the open extra scores 95, all in the week', () => {
  const rows = computeRanking(
    [{ id: 'e1', challenge: open_extra().id, player: 'ana', ev: 0.25, votes: 3 }],
    [open_extra()], { ana: { name: 'Ana', roles: ['Gaffer'] } }, [], new Date(2026, 0, 2));
  assert.deepEqual(rows, [{
    id: 'ana', name: 'Ana', roles: ['Gaffer'], points: 95, week: 95, entries: 1, votes: 3, podiums: 0, extras: 1,
  }]);
});

test('a finished challenge gives podiums only to entries with votes, ties in their given order', () => {
  const entries = [
    { id: 'a', challenge: 'old', player: 'p1', ev: null, votes: 5 },
    { id: 'b', challenge: 'old', player: 'p2', ev: 1.2, votes: 5 },
    { id: 'c', challenge: 'old', player: 'p3', votes: 0 },
  ];
  const rows = computeRanking(entries, [finished], {}, [{ user: 'p3', points: -50 }], new Date(2026, 0, 2));
  const by = Object.fromEntries(rows.map((r) => [r.id, r]));
  assert.equal(by.p1.points, 20 + 50 + 150);
  assert.equal(by.p1.podiums, 1);
  assert.equal(by.p2.points, 20 + 50 + 90);
  assert.equal(by.p3.podiums, 0);
  assert.equal(by.p3.points, 20 - 50, 'an award of -50 lowers the total');
  assert.equal(by.p1.week, 0);
  assert.equal(by.p1.name, 'jogador');

  // An entry of an unknown challenge counts as a finished weekly one without bonus.
  const [row] = computeRanking([{ id: 'z', challenge: 'gone', player: 'p9', ev: 0.3, votes: 1 }], [], {}, []);
  assert.deepEqual([row.points, row.podiums, row.extras, row.week], [20 + 15 + 10 + 150, 1, 0, 0]);
});

test('rule checks name what the set misses', () => {
  const light = (modifier, on = true) => ({ modifier, on });
  const names = { led: 'Painel LED 30×30', snoot: 'Snoot' };
  const rule = (label) => EXTRA_RULES.find((r) => r.label === label);
  const cases = [
    [rule('Só 1 luz'), { fixtures: [light('softbox6090'), light('reflector')] }, ['no máximo 1 luz ligada']],
    [rule('Só 1 luz'), { fixtures: [light('softbox6090'), light('reflector', false)] }, []],
    [{ max_lights: 2 }, { fixtures: [light('a'), light('b'), light('c')] }, ['no máximo 2 luzes ligadas']],
    [rule('Três luzes ou mais'), { fixtures: [light('a')] }, ['pelo menos 3 luzes ligadas']],
    [rule('Fundo preto'), { fixtures: [], backdrop: 'gray' }, ['fundo preto']],
    [rule('Fundo branco'), { fixtures: [], backdrop: 'white' }, []],
    [{ backdrop: 'blue' }, { fixtures: [], backdrop: 'gray' }, ['fundo blue']],
    [rule('Com snoot'), { fixtures: [light('snoot', false)] }, ['usar Snoot']],
    [rule('Só luz contínua (LED)'), { fixtures: [light('softbox6090'), light('led')] }, ['só Painel LED 30×30']],
    [rule('Só luz contínua (LED)'), { fixtures: [light('led')] }, []],
  ];
  for (const [rules, set, unmet] of cases) assert.deepEqual(checkChallengeRules(rules, set, names), unmet, rules.label);
});

test('scoring constants and the texts of the rules and badges', () => {
  assert.deepEqual({ ...ChallengeRules, podium: [...ChallengeRules.podium] }, {
    participation: 20, exactExposure: 15, exactTolerance: 0.3, perVote: 10, podium: [150, 90, 50],
    votesPerChallenge: 3, extraBonus: 30,
  });
  assert.deepEqual(EXTRA_RULES.map((r) => r.label), [
    'Só 1 luz', 'Fundo preto', 'Com snoot', 'Três luzes ou mais', 'Só luz contínua (LED)', 'Fundo branco',
  ]);
  assert.equal(BADGES.find((b) => b.id === 'exact').hint, 'Até 0,3 stop do fotômetro');
});

test('badges follow the player\'s entries, votes, extras and podiums', () => {
  const entries = [
    { id: 'a', challenge: 'old', player: 'p1', ev: 0.2, votes: 6, lights: 3 },
    { id: 'b', challenge: open_extra().id, player: 'p1', ev: 2, votes: 4, lights: 1 },
    { id: 'c', challenge: 'old', player: 'p2', votes: 1, lights: 1 },
  ];
  const now = new Date(2026, 0, 2);
  const stats = playerStats(entries, [finished, open_extra()], 'p1', now);
  assert.deepEqual(stats, { entries: 2, votes: 10, podiums: 1, extras: 1, maxLights: 3, exact: 1 });
  assert.deepEqual(earnedBadges(stats), ['first', 'three', 'exact', 'voted', 'extra', 'crowd', 'podium']);
  assert.deepEqual(earnedBadges(playerStats(entries, [finished], 'nobody', now)), []);
});
