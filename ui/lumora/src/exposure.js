// The photographic arithmetic of the studio: the incident meter, stops, the camera's scales, flash
// sync, white balance, the display exposure, grain and every text a reading is shown in.
// Illuminance in lux, exposure H in lux-seconds, flash energy in watt-seconds, lengths in metres.
// Free of the DOM and of WebGL, so that node loads it as it is.

export const METER_K = 250;
export const FLASH_LUX_PER_WS = 10240 / 400;
export const CONTINUOUS_LUX_PER_W = 60;
export const SYNC_SPEED = 1 / 250;
export const REFERENCE_KELVIN = 5500;
const HSS_EPS = 1e-9;

export const APERTURES = Object.freeze([1.2, 1.4, 1.6, 1.8, 2, 2.2, 2.5, 2.8, 3.2, 3.5, 4, 4.5, 5, 5.6, 6.3, 7.1, 8, 9,
  10, 11, 13, 14, 16, 18, 20, 22]);
export const ISOS = Object.freeze([50, 64, 80, 100, 125, 160, 200, 250, 320, 400, 500, 640, 800, 1000, 1250, 1600,
  2000, 2500, 3200, 4000, 5000, 6400, 12800, 25600]);
export const SHUTTERS = Object.freeze([2, 1, 1 / 2, 1 / 4, 1 / 8, 1 / 15, 1 / 30, 1 / 40, 1 / 50, 1 / 60, 1 / 80,
  1 / 100, 1 / 125, 1 / 160, 1 / 200, 1 / 250, 1 / 320, 1 / 400, 1 / 500, 1 / 640, 1 / 800, 1 / 1000, 1 / 1250,
  1 / 1600, 1 / 2000, 1 / 4000, 1 / 8000]);
export const FULL_STOPS = Object.freeze([1, 1.4, 2, 2.8, 4, 5.6, 8, 11, 16, 22, 32, 45, 64]);
export const WB_PRESETS = Object.freeze([
  { id: 'tungsten', label: 'Tungstênio', kelvin: 3200 },
  { id: 'fluor', label: 'Fluorescente', kelvin: 4000 },
  { id: 'flash', label: 'Flash / luz do dia', kelvin: 5500 },
  { id: 'cloudy', label: 'Nublado', kelvin: 6500 },
  { id: 'shade', label: 'Sombra', kelvin: 7500 },
]);

let currentShutter = 1 / 125;

export const stopsBetween = (a, b) => Math.log2(b / a);
export const meterFNumber = (H, iso) => Math.sqrt((H * iso) / METER_K);

// Stops over (positive) or under the meter's proposal; null without light.
export function exposureEv(H, iso, f) {
  if (!(H > 0)) return null;
  return Math.log2(meterFNumber(H, iso) ** 2 / (f * f));
}

export const toneExposure = (f, iso) => (Math.PI * iso) / (METER_K * f * f);

export function setShutter(t) { currentShutter = t; }
export function shutter() { return currentShutter; }
export const isHss = (t) => t < SYNC_SPEED - HSS_EPS;
export function hssFactor() { return isHss(currentShutter) ? currentShutter / SYNC_SPEED : 1; }

function planckRgb255(K) {
  const t = Math.min(40000, Math.max(1000, K)) / 100;
  let r, g, b;
  if (t <= 66) {
    r = 255;
    g = 99.4708025861 * Math.log(t) - 161.1195681661;
    b = t <= 19 ? 0 : 138.5177312231 * Math.log(t - 10) - 305.0447927307;
  } else {
    r = 329.698727446 * (t - 60) ** -0.1332047592;
    g = 288.1221695283 * (t - 60) ** -0.0755148492;
    b = 255;
  }
  return [r, g, b].map((c) => (Math.min(255, Math.max(0, c)) / 255) ** 2.2);
}
const REFERENCE_RGB = planckRgb255(REFERENCE_KELVIN);

// Linear colour of a black body, 5500 K being exactly white.
export function kelvinRgb(K) {
  const c = planckRgb255(K);
  return { r: c[0] / REFERENCE_RGB[0], g: c[1] / REFERENCE_RGB[1], b: c[2] / REFERENCE_RGB[2] };
}

export function whiteBalanceGains(K, tint = 0) {
  const c = kelvinRgb(K);
  return { r: c.g / c.r, g: 2 ** (-tint / 100), b: c.g / c.b };
}

export const grainAmount = (iso) => (iso <= 400 ? 0 : 0.12 * Math.log2(iso / 400));

const comma = (text) => String(text).replace('.', ',');

export function shutterText(t) {
  if (t >= 1) return `${comma(t)}"`;
  if (t >= 0.3) return `${comma(t.toFixed(1))}"`;
  return `1/${Math.round(1 / t)}`;
}

export function fNumberText(f) {
  return Number.isInteger(f) ? `f/${f}` : `f/${f.toFixed(1)}`;
}

// The meter's proposal in full stops and tenths ("f/8 +0,3").
export function meterText(N) {
  if (!(N > 0)) return '—';
  if (N < FULL_STOPS[0]) return `abaixo de ${fNumberText(FULL_STOPS[0])}`;
  let i = 0;
  while (i + 1 < FULL_STOPS.length && FULL_STOPS[i + 1] <= N * 1.0001) i += 1;
  const t = FULL_STOPS[i];
  const n = Math.round(10 * Math.log2((N * N) / (t * t)));
  if (n >= 10) return fNumberText(FULL_STOPS[Math.min(i + 1, FULL_STOPS.length - 1)]);
  return n === 0 ? fNumberText(t) : `${fNumberText(t)} +0,${n}`;
}

// "+0,3 EV"; the sign is taken after rounding, so a hair under zero reads +0,0.
export function evText(ev) {
  const r = Math.round(ev * 10) / 10;
  return `${r >= 0 ? '+' : '-'}${comma(Math.abs(r).toFixed(1))} EV`;
}

export function evClass(ev) {
  const a = Math.abs(ev);
  return a <= 0.4 ? 'ev-ok' : a <= 1.2 ? 'ev-warn' : 'ev-bad';
}

// The three lines of the meter panel for total exposure H at the face.
export function meterReadings(H, f, iso) {
  const ev = exposureEv(H, iso, f);
  const dark = ev === null || ev < -9;
  return {
    meter: H > 0 ? meterText(meterFNumber(H, iso)) : 'sem luz',
    camera: `${fNumberText(f)} · ISO ${iso}`,
    exposure: dark ? 'escura' : evText(ev),
    cls: ev === null ? 'ev-bad' : evClass(ev),
  };
}

// The per-source list: ambient first, then the fixtures; reflecting tools under 1 % are left out.
// `fixtures` are {id, name, bounce, H}; `ambient` {name, lux, H}.
export function sourceRows({ fixtures, ambient, total, iso, selected }) {
  const rows = [];
  if (ambient && ambient.H > 0)
    rows.push({ text: `ambiente · ${ambient.name} (${Math.round(ambient.lux)} lx)`, value: meterText(meterFNumber(ambient.H, iso)), cls: '' });
  for (const item of fixtures) {
    if (item.bounce && !(item.H > 0.01 * total)) continue;
    rows.push({
      text: `${item.id} · ${item.name}${item.bounce ? ' (rebate)' : ''}`,
      value: item.H > 0 ? meterText(meterFNumber(item.H, iso)) : '—',
      cls: item.id === selected ? 'sel' : '',
    });
  }
  return rows;
}

// The notes under the camera panel, joined with a blank; empty when there is none.
export function cameraNotes({ shutter: t, focal, iso, flashOn }) {
  const notes = [];
  if (flashOn && isHss(t)) {
    const stops = comma(Math.log2(SYNC_SPEED / t).toFixed(1));
    notes.push(`Acima do sincronismo (${shutterText(SYNC_SPEED)}): o flash vai em alta velocidade (HSS) e perde ${stops} stop.`);
  }
  if (t > 1 / focal && t >= 1 / 30 - HSS_EPS) notes.push(`Obturador lento para ${focal} mm na mão: use tripé.`);
  if (iso >= 3200) notes.push('ISO alto: a foto sai com ruído.');
  return notes.join(' ');
}

export function shutterLabel(t) {
  if (Math.abs(t - SYNC_SPEED) < HSS_EPS) return `${shutterText(t)} (sincronismo)`;
  return isHss(t) ? `${shutterText(t)} (HSS)` : shutterText(t);
}
export const apertureLabel = fNumberText;
export const isoLabel = (iso) => `ISO ${iso}`;
export const wbLabel = (preset) => `${preset.label} (${preset.kelvin} K)`;
export const tintText = (tint) => (tint > 0 ? `M ${tint}` : tint < 0 ? `G ${-tint}` : '0');

export const ExposureModel = Object.freeze({
  METER_K, FLASH_LUX_PER_WS, CONTINUOUS_LUX_PER_W, SYNC_SPEED, REFERENCE_KELVIN,
  APERTURES, ISOS, SHUTTERS, FULL_STOPS, WB_PRESETS,
  stopsBetween, meterFNumber, exposureEv, toneExposure, setShutter, shutter, hssFactor, kelvinRgb,
  whiteBalanceGains, grainAmount, shutterText, fNumberText, meterText, evText, evClass, meterReadings,
  sourceRows, cameraNotes, shutterLabel, apertureLabel, isoLabel, wbLabel, tintText,
});
