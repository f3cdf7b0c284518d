// The camera's move during a shot: key positions on a timeline, sampled in time, and the rules of
// the timeline bar that edits them. Nothing here touches the DOM or WebGL.

export const EASES = [['suave', 'Suave'], ['continuo', 'Contínuo']];
export const MIN_DURATION = 1;
export const MAX_DURATION = 60;
// A key marked this near another one is moved one second after the latest key.
const SAME_KEY_S = 0.05;

export function newAnimation() {
  return { duration: 6, ease: 'suave', keys: [] };
}

const sortedKeys = (anim) => [...(anim?.keys || [])].sort((a, b) => a.t - b.t);
const copyKeyCamera = (key) => ({ pos: [...key.pos], target: [...key.target], focal: key.focal });

// The camera at `time` seconds: {pos, target, focal}, or null without keys.
export function sampleCamera(anim, time) {
  const keys = sortedKeys(anim);
  if (keys.length === 0) return null;
  const last = keys.length - 1;
  if (time <= keys[0].t) return copyKeyCamera(keys[0]);
  if (time >= keys[last].t) return copyKeyCamera(keys[last]);
  let i = 0;
  while (i < last - 1 && keys[i + 1].t < time) i++;
  const a = keys[i];
  const b = keys[i + 1];
  const s = (time - a.t) / Math.max(0.000001, b.t - a.t);
  let mix;
  if (anim.ease === 'continuo') {
    // Catmull-Rom through the neighbours: the camera passes every key without stopping.
    const p0 = keys[Math.max(0, i - 1)];
    const p3 = keys[Math.min(last, i + 2)];
    const s2 = s * s;
    const s3 = s2 * s;
    mix = (pick) => {
      const [v0, v1, v2, v3] = [pick(p0), pick(a), pick(b), pick(p3)];
      return 0.5 * (2 * v1 + (v2 - v0) * s + (2 * v0 - 5 * v1 + 4 * v2 - v3) * s2 + (3 * v1 - v0 - 3 * v2 + v3) * s3);
    };
  } else {
    // Smoothstep: the camera eases out of and into every key.
    const c = s * s * (3 - 2 * s);
    mix = (pick) => pick(a) + (pick(b) - pick(a)) * c;
  }
  const axis = (field) => [0, 1, 2].map((k) => mix((key) => key[field][k]));
  return { pos: axis('pos'), target: axis('target'), focal: mix((key) => key.focal) };
}

// n + 1 camera positions along the path, for the dashed line; empty with fewer than two keys.
export function pathPoints(anim, n = 120) {
  const keys = sortedKeys(anim);
  if (keys.length < 2) return [];
  const from = keys[0].t;
  const span = keys[keys.length - 1].t - from;
  const points = [];
  for (let i = 0; i <= n; i++) points.push(sampleCamera(anim, from + (span * i) / n).pos);
  return points;
}

export const roundTenth = (t) => Math.round(t * 10) / 10;

// "4,5": a time in seconds with one decimal and a comma.
export function timeText(t) {
  return (Math.round(t * 10) / 10).toFixed(1).replace('.', ',');
}

// The time of a new key marked with the play head at `head`.
export function newKeyTime(anim, head) {
  const keys = anim.keys || [];
  if (!keys.some((key) => Math.abs(key.t - head) < SAME_KEY_S)) return roundTenth(head);
  const latest = Math.max(...keys.map((key) => key.t));
  return roundTenth(Math.min(anim.duration, latest + 1));
}

// Marks the camera `cam` ({pos, target, focal}) at the play head: the new key and the toast text.
export function addKey(anim, head, cam) {
  const first = (anim.keys || []).length === 0;
  const key = { t: newKeyTime(anim, head), ...copyKeyCamera(cam) };
  anim.keys = [...(anim.keys || []), key];
  const message = first
    ? 'Primeiro ponto marcado. Mova a câmera e marque outro para ela andar.'
    : `Ponto em ${timeText(key.t)} s.`;
  return { key, message };
}

export function updateKey(key, cam) {
  Object.assign(key, copyKeyCamera(cam));
}

export function deleteKey(anim, key) {
  anim.keys = (anim.keys || []).filter((item) => item !== key);
}

// A duration typed in the field: an invalid entry keeps the old one; either is kept within 1..60 s.
export function clampDuration(entry, old) {
  const value = Number.parseFloat(String(entry).replace(',', '.'));
  const chosen = Number.isFinite(value) ? value : old;
  return Math.min(MAX_DURATION, Math.max(MIN_DURATION, chosen));
}

// Sets a new duration and moves every key in proportion (to a tenth of a second); answers it.
export function rescaleDuration(anim, entry) {
  const old = anim.duration;
  const next = clampDuration(entry, old);
  for (const key of anim.keys || []) key.t = roundTenth((key.t / old) * next);
  anim.duration = next;
  return next;
}

// A key dragged to `t` seconds of the track: to a tenth of a second, inside the animation.
export function dragKeyTime(anim, t) {
  return roundTenth(Math.min(anim.duration, Math.max(0, t)));
}

// Where the real-time preview starts: the play head, or 0 when the head is at the end.
export function previewStart(anim, head) {
  return head >= anim.duration - 1e-9 ? 0 : Math.max(0, head);
}
