// The photo: the viewer's own renderer with the live path tracer, white balance and grain in the
// tracer's display pass, the final photo at print size, and the one-page set sheet.
import * as THREE from 'three';
import { WebGLPathTracer } from 'three-gpu-pathtracer';
import {
  exposureEv, fNumberText, grainAmount, meterFNumber, meterText, shutterText, toneExposure, whiteBalanceGains,
} from './exposure.js';
import { GELS, GRIDS, catalogEntry, isTool, powerText } from './fixtures.js';
import { PropCatalog, character, environment, POSE_PRESETS } from './assets.js';
import { BACKDROPS, LENSES, SENSORS, frameAspect, sensorWidth } from './scene.js';

export const LIVE = Object.freeze({ bounces: 4, minSamples: 1, renderDelay: 0, fadeDuration: 0, lowResScale: 0.35, maxSamples: 96, tiles: 3 });
export const PHOTO_SIZES = Object.freeze([1200, 2400, 3600]);
export const DEFAULT_PHOTO_SIZE = 2400;
export const PHOTO_QUALITIES = Object.freeze([
  { key: 'boa', label: 'Boa (300 amostras)', samples: 300, bounces: 4 },
  { key: 'alta', label: 'Alta (1000 amostras)', samples: 1000, bounces: 6 },
  { key: 'maxima', label: 'Máxima (3000 amostras, lenta)', samples: 3000, bounces: 8 },
]);
export const DEFAULT_QUALITY = 'alta';
export const sizeLabel = (n) => `${n} px no lado maior`;
export const SHADER_WARNING = 'Lumora: shader do visor mudou; balanço de branco desligado';
export const SHEET_WIDTH = 2400;
export const SHEET_HEIGHT = 1500;

// "2026-12-18-05h04", in UTC.
export function fileStamp(now = new Date()) {
  return now.toISOString().slice(0, 16).replace('T', '-').replace(':', 'h');
}

export function photoSize(edge, aspect) {
  return aspect >= 1
    ? { width: Math.round(edge), height: Math.round(edge / aspect) }
    : { width: Math.round(edge * aspect), height: Math.round(edge) };
}

export const photoTiles = (width, height) => Math.max(1, Math.ceil(Math.max(width, height) / 1000));
export const samplesText = (n) => `${n} ${n === 1 ? 'amostra' : 'amostras'}`;

// --- the display pass ----------------------------------------------------------------------------

const TONE_LINE = 'res.xyz = toneMapping( res.xyz );';
const FETCH_LINE = 'vec4 clampedTexelFatch(';
const CAMERA_GLSL = /* glsl */`
uniform vec3 lmWbGains;
uniform float lmGrain;
#if defined( TONE_MAPPING )
uint lmHash( uvec2 p ) {
	uint h = ( p.x * 1664525u ) ^ ( p.y * 1013904223u );
	h ^= h >> 16; h *= 0x7feb352du; h ^= h >> 15; h *= 0x846ca68bu; h ^= h >> 16;
	return h;
}
vec3 lmCamera( vec3 c, ivec2 px ) {
	c *= lmWbGains;
	if ( lmGrain > 0.0 ) {
		float h = float( lmHash( uvec2( px ) ) & 0xffffu ) / 65535.0 - 0.5;
		float x = max( toneMappingExposure, 1e-8 );
		vec3 e = max( c * x, 0.0 );
		c = max( e + h * lmGrain * sqrt( 0.18 * e + 0.0001 ), 0.0 ) / x;
	}
	return c;
}
#endif
`;

// Puts white balance and grain into the tracer's display material just before its tone mapping;
// false (and a console warning) when the material is not the one this was written for.
export function patchDisplayShader(material, warn = console.warn) {
  const source = material?.fragmentShader;
  if (typeof source !== 'string' || !source.includes(TONE_LINE) || !source.includes(FETCH_LINE) || !/\bivec2 px\b/.test(source)) {
    warn(SHADER_WARNING);
    return false;
  }
  material.uniforms.lmWbGains = { value: new THREE.Vector3(1, 1, 1) };
  material.uniforms.lmGrain = { value: 0 };
  material.fragmentShader = source
    .replace(FETCH_LINE, `${CAMERA_GLSL}\n${FETCH_LINE}`)
    .replace(TONE_LINE, 'res.xyz = toneMapping( lmCamera( res.xyz, px ) );');
  material.needsUpdate = true;
  return true;
}

// --- the viewer --------------------------------------------------------------------------------

export class PhotoView {
  constructor(canvas, studio) {
    this.studio = studio;
    this.canvas = canvas;
    this.renderer = new THREE.WebGLRenderer({ canvas, antialias: false, preserveDrawingBuffer: true });
    this.renderer.toneMapping = THREE.NeutralToneMapping;
    this.renderer.outputColorSpace = THREE.SRGBColorSpace;
    this.renderer.setPixelRatio(Math.min(1.5, globalThis.devicePixelRatio || 1));
    this.tracer = new WebGLPathTracer(this.renderer);
    this.tracer.bounces = LIVE.bounces;
    this.tracer.minSamples = LIVE.minSamples;
    this.tracer.renderDelay = LIVE.renderDelay;
    this.tracer.fadeDuration = LIVE.fadeDuration;
    this.tracer.dynamicLowRes = true;
    this.tracer.lowResScale = LIVE.lowResScale;
    this.tracer.tiles.set(LIVE.tiles, LIVE.tiles);
    this.display = this.tracer._quad.material;
    this.patched = patchDisplayShader(this.display);
    this.pending = new Set(['scene']);
    this.busy = false;
    this.lastPhoto = null;
    this.onSamples = null;
  }

  // What changed since the last frame: 'scene', 'lights', 'materials', 'environment' or 'camera'.
  mark(kind) { this.pending.add(kind); }

  get samples() { return Math.floor(this.tracer.samples); }

  applyCameraResponse() {
    const cam = this.studio.cam;
    this.renderer.toneMappingExposure = toneExposure(cam.fNumber, cam.iso);
    if (!this.patched) return;
    const g = whiteBalanceGains(cam.wb, cam.tint);
    this.display.uniforms.lmWbGains.value.set(g.r, g.g, g.b);
    this.display.uniforms.lmGrain.value = grainAmount(cam.iso);
  }

  setSize(width, height) {
    this.renderer.setSize(width, height, false);
    this.studio.camera.aspect = width / height;
    this.studio.camera.updateProjectionMatrix();
    this.mark('camera');
  }

  #sync() {
    const p = this.pending;
    if (p.size === 0) return;
    const { scene, camera } = this.studio;
    if (p.has('scene')) {
      scene.updateMatrixWorld(true);
      this.tracer.setScene(scene, camera);
    } else {
      if (p.has('lights')) this.tracer.updateLights();
      if (p.has('materials')) this.tracer.updateMaterials();
      if (p.has('environment')) this.tracer.updateEnvironment();
      if (p.has('camera')) this.tracer.updateCamera();
    }
    p.clear();
  }

  // One animation frame of the live view.
  frame() {
    if (this.busy) return;
    this.#sync();
    if (this.tracer.samples < LIVE.maxSamples) this.tracer.renderSample();
    this.onSamples?.(this.samples);
  }

  // "Fotografar": renders `quality` at `edge` px on the long side; `progress` gets {fraction, text};
  // `cancelled()` is asked between samples. Leaves the previous photo alone when it fails.
  // `samples` replaces the quality's count (tests and benchmarks on software GL).
  async renderFinal({ edge = DEFAULT_PHOTO_SIZE, quality = DEFAULT_QUALITY, samples, progress = () => {}, cancelled = () => false } = {}) {
    const chosen = PHOTO_QUALITIES.find((x) => x.key === quality) || PHOTO_QUALITIES[1];
    const q = samples ? { ...chosen, samples } : chosen;
    const { width, height } = photoSize(edge, frameAspect(this.studio.cam));
    const tracer = this.tracer;
    const renderer = this.renderer;
    const saved = { bounces: tracer.bounces, lowRes: tracer.dynamicLowRes, ratio: renderer.getPixelRatio(), size: renderer.getSize(new THREE.Vector2()) };
    this.busy = true;
    try {
      renderer.setPixelRatio(1);
      renderer.setSize(width, height, false);
      this.studio.camera.aspect = width / height;
      this.studio.camera.updateProjectionMatrix();
      tracer.bounces = q.bounces;
      tracer.dynamicLowRes = false;
      const n = photoTiles(width, height);
      tracer.tiles.set(n, n);
      this.studio.scene.updateMatrixWorld(true);
      tracer.setScene(this.studio.scene, this.studio.camera);
      tracer.reset();
      const started = performance.now();
      progress({ fraction: 0, text: 'preparando…' });
      let done = 0;
      while (done < q.samples) {
        if (cancelled()) throw Object.assign(new Error('cancelado'), { name: 'AbortError' });
        tracer.renderSample();
        done = Math.floor(tracer.samples);
        if (done % 4 === 0 || done >= q.samples) {
          const fraction = Math.min(1, done / q.samples);
          const elapsed = (performance.now() - started) / 1000;
          const minutes = Math.max(1, Math.ceil((elapsed / Math.max(fraction, 0.001)) * (1 - fraction) / 60));
          progress({ fraction, text: `${done} de ${q.samples} amostras · faltam ~${minutes} min` });
          await new Promise((resolve) => setTimeout(resolve, 0));
        }
      }
      const full = await canvasBlob(this.canvas, 'image/jpeg', 0.95);
      const preview = previewDataUrl(this.canvas, 1600);
      this.lastPhoto = { blob: full, preview, width, height };
      return this.lastPhoto;
    } finally {
      tracer.bounces = saved.bounces;
      tracer.dynamicLowRes = saved.lowRes;
      tracer.tiles.set(LIVE.tiles, LIVE.tiles);
      renderer.setPixelRatio(saved.ratio);
      renderer.setSize(saved.size.x, saved.size.y, false);
      this.busy = false;
      this.mark('scene');
    }
  }
}

export function canvasBlob(canvas, type, quality) {
  return new Promise((resolve, reject) => {
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('imagem vazia'))), type, quality);
  });
}

// A JPEG data URL at most `edge` px on its long side.
export function previewDataUrl(canvas, edge, quality = 0.92) {
  const s = Math.min(1, edge / Math.max(canvas.width, canvas.height));
  const copy = document.createElement('canvas');
  copy.width = Math.max(1, Math.round(canvas.width * s));
  copy.height = Math.max(1, Math.round(canvas.height * s));
  copy.getContext('2d').drawImage(canvas, 0, 0, copy.width, copy.height);
  return copy.toDataURL('image/jpeg', quality);
}

// --- set sheet ---------------------------------------------------------------------------------

const INK = '#16151b';
const GREY = '#6b6875';
const LINE = '#e3e1ea';
const PURPLE = '#7c3aed';
const AMBER = '#f59e0b';
const SLATE = '#64748b';
const OFF = '#9ca3af';
const font = (size, weight = 500) => `${weight} ${size}px "Geist", "Segoe UI", system-ui, sans-serif`;
const comma = (value, digits) => value.toFixed(digits).replace('.', ',');
const DEG = Math.PI / 180;

export const fixtureColour = (state) => (isTool(catalogEntry(state.modifier)) ? SLATE : state.on ? AMBER : OFF);

// The lines of a fixture's label card on the plan.
export function fixtureCardLines(state, share, iso) {
  const entry = catalogEntry(state.modifier);
  const lines = [entry.name];
  if (!isTool(entry)) {
    lines.push(`${powerText(state)} · ${state.kelvin} K${state.on ? '' : ' · desligada'}`);
    const extra = [];
    if (entry.grid && state.grid && state.grid !== 'none') extra.push(GRIDS[state.grid]?.name || state.grid);
    if (state.gel && state.gel !== 'none') extra.push((GELS[state.gel]?.name || state.gel).replace(/\s*\(.*\)\s*$/, ''));
    if (entry.zoom && state.zoom !== undefined) extra.push(`facho ${state.zoom}°`);
    if (extra.length) lines.push(extra.join(' · '));
  }
  const [x, y, z] = state.pos;
  const [tx, ty, tz] = state.target;
  const tilt = Math.round(Math.atan2(y - ty, Math.hypot(tx - x, tz - z)) / DEG);
  lines.push(`altura ${comma(y, 2)} m · inclinação ${tilt}°`);
  if (share > 0) lines.push(`no rosto: ${meterText(meterFNumber(share, iso))}${isTool(entry) ? ' (rebate)' : ''}`);
  return lines;
}

const overlaps = (a, b, gap) => a.x < b.x + b.w + gap && b.x < a.x + a.w + gap && a.y < b.y + b.h + gap && b.y < a.y + a.h + gap;
const clampInto = (card, box) => {
  card.x = Math.min(Math.max(card.x, box.x + 8), box.x + box.w - 8 - card.w);
  card.y = Math.min(Math.max(card.y, box.y + 8), box.y + box.h - 8 - card.h);
};

// Places label cards beside their fixtures: right of a fixture not left of the subject, else left;
// moved down past cards already placed (at most 30 steps of 24 px), kept 8 px inside the plan.
export function placeCards(cards, box) {
  const placed = [];
  for (const card of cards) {
    const c = { ...card };
    c.x = card.right ? card.px + 34 : card.px - 34 - card.w;
    c.y = card.py - card.h / 2;
    clampInto(c, box);
    for (let i = 0; i < 30 && placed.some((p) => overlaps(c, p, 6)); i += 1) c.y += 24;
    clampInto(c, box);
    placed.push(c);
  }
  return placed;
}

function rounded(ctx, x, y, w, h, r) {
  ctx.beginPath();
  ctx.roundRect(x, y, w, h, r);
}

// The subtitle's model part: the catalogue name, pose and all.
function modelText(studio) {
  const id = studio.character;
  let name = id.startsWith('custom:') || id.startsWith('team:') ? 'modelo importado' : character(id)?.name || id;
  if (studio.rig) {
    const preset = POSE_PRESETS.find((p) => p.id === studio.posePreset);
    if (studio.posePreset === 'custom') name += ' · pose à mão';
    else if (preset) name += ` · ${preset.name.toLowerCase()}`;
  }
  return name;
}

// Draws the one-page sheet: plan with annotated fixtures, the photo, the 3D overview and the camera strip.
export function drawSetSheet({ studio, photo, overview, title }, canvas = document.createElement('canvas')) {
  canvas.width = SHEET_WIDTH;
  canvas.height = SHEET_HEIGHT;
  const ctx = canvas.getContext('2d');
  const cam = studio.cam;
  const reading = studio.meter();
  const share = new Map(reading.per.map((p) => [p.id, p.H]));
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, SHEET_WIDTH, SHEET_HEIGHT);
  ctx.textBaseline = 'top';
  ctx.fillStyle = INK;
  ctx.font = font(40, 700);
  ctx.fillText(title || 'Ficha do set', 60, 44);
  ctx.fillStyle = GREY;
  ctx.font = font(22);
  const env = studio.env === 'studio' ? 'estúdio fechado' : environment(studio.env)?.name || studio.env;
  ctx.fillText(`Lumora · ${new Date().toLocaleDateString('pt-BR')} · modelo: ${modelText(studio)} · fundo: ${BACKDROPS[studio.backdrop]?.name || studio.backdrop} · ambiente: ${env}`, 60, 96);

  const box = { x: 60, y: 150, w: 1340, h: 1180 };
  rounded(ctx, box.x, box.y, box.w, box.h, 18);
  ctx.strokeStyle = LINE;
  ctx.lineWidth = 2;
  ctx.stroke();
  const points = [[0, 0], [-1.4, -2.7], [1.4, -2.7], [cam.pos[0], cam.pos[2]], [studio.subjectPos[0], studio.subjectPos[2]],
    ...studio.fixtures.map((f) => [f.state.pos[0], f.state.pos[2]])];
  const xs = points.map((p) => p[0]);
  const zs = points.map((p) => p[1]);
  const x0 = Math.min(...xs) - 1.2;
  const x1 = Math.max(...xs) + 1.2;
  const z0 = Math.min(...zs) - 0.9;
  const z1 = Math.max(...zs) + 0.9;
  const scale = Math.min(box.w / (x1 - x0), box.h / (z1 - z0));
  const ox = box.x + (box.w - (x1 - x0) * scale) / 2;
  const oz = box.y + (box.h - (z1 - z0) * scale) / 2;
  const px = (x) => ox + (x - x0) * scale;
  const pz = (z) => oz + (z - z0) * scale;
  ctx.save();
  rounded(ctx, box.x, box.y, box.w, box.h, 18);
  ctx.clip();
  ctx.strokeStyle = '#f0eef5';
  ctx.lineWidth = 1;
  for (let x = Math.ceil(x0); x <= x1; x += 1) { ctx.beginPath(); ctx.moveTo(px(x), box.y); ctx.lineTo(px(x), box.y + box.h); ctx.stroke(); }
  for (let z = Math.ceil(z0); z <= z1; z += 1) { ctx.beginPath(); ctx.moveTo(box.x, pz(z)); ctx.lineTo(box.x + box.w, pz(z)); ctx.stroke(); }
  const backdrop = BACKDROPS[studio.backdrop];
  if (backdrop && backdrop.color !== null) {
    ctx.globalAlpha = 0.35;
    ctx.fillStyle = `#${(backdrop.color ?? 0x888888).toString(16).padStart(6, '0')}`;
    ctx.fillRect(px(-1.35), pz(-2.6), 2.7 * scale, 2.6 * scale);
    ctx.globalAlpha = 1;
    ctx.fillStyle = GREY;
    ctx.font = font(18);
    ctx.fillText('fundo', px(-1.35) + 8, pz(-2.6) + 8);
  }
  for (const prop of studio.props) {
    const b = new THREE.Box3().setFromObject(prop.group);
    if (b.isEmpty()) continue;
    ctx.strokeStyle = '#c9c6d3';
    ctx.lineWidth = 2;
    ctx.strokeRect(px(b.min.x), pz(b.min.z), (b.max.x - b.min.x) * scale, (b.max.z - b.min.z) * scale);
    ctx.fillStyle = '#a19dad';
    ctx.font = font(15);
    ctx.fillText(PropCatalog[prop.state.prop]?.name || prop.state.prop, px(b.min.x) + 4, pz(b.min.z) + 4);
  }
  // The subject faces +z turned by its rotation.
  const [sx, , sz] = studio.subjectPos;
  const facing = studio.subjectRot * DEG;
  const along = (r, a) => [px(sx + Math.sin(facing + a) * r), pz(sz + Math.cos(facing + a) * r)];
  ctx.fillStyle = INK;
  ctx.beginPath();
  ctx.arc(px(sx), pz(sz), 0.2 * scale, 0, 2 * Math.PI);
  ctx.fill();
  ctx.beginPath();
  ctx.moveTo(...along(0.32, 0));
  ctx.lineTo(...along(0.18, 0.5));
  ctx.lineTo(...along(0.18, -0.5));
  ctx.closePath();
  ctx.fill();
  // The camera and its field.
  const heading = Math.atan2(cam.target[0] - cam.pos[0], cam.target[2] - cam.pos[2]);
  const aspect = frameAspect(cam);
  const film = aspect >= 1 ? sensorWidth(cam.sensor) : sensorWidth(cam.sensor) * aspect;
  const half = Math.atan(film / 2 / cam.focal);
  ctx.strokeStyle = PURPLE;
  ctx.lineWidth = 2;
  ctx.setLineDash([8, 8]);
  for (const side of [-1, 1]) {
    ctx.beginPath();
    ctx.moveTo(px(cam.pos[0]), pz(cam.pos[2]));
    ctx.lineTo(px(cam.pos[0] + Math.sin(heading + side * half) * 30), pz(cam.pos[2] + Math.cos(heading + side * half) * 30));
    ctx.stroke();
  }
  ctx.setLineDash([]);
  ctx.save();
  ctx.translate(px(cam.pos[0]), pz(cam.pos[2]));
  ctx.rotate(-heading);
  ctx.fillStyle = PURPLE;
  rounded(ctx, -0.13 * scale, -0.08 * scale, 0.26 * scale, 0.16 * scale, 4);
  ctx.fill();
  ctx.fillRect(-0.05 * scale, 0.08 * scale, 0.1 * scale, 0.08 * scale);
  ctx.restore();
  // Fixtures, then their cards.
  const cards = [];
  ctx.font = font(17);
  for (const f of studio.fixtures) {
    const s = f.state;
    const entry = catalogEntry(s.modifier);
    const colour = fixtureColour(s);
    const at = [px(s.pos[0]), pz(s.pos[2])];
    const angle = Math.atan2(s.target[0] - s.pos[0], s.target[2] - s.pos[2]);
    ctx.strokeStyle = colour;
    ctx.fillStyle = colour;
    if (!isTool(entry)) {
      ctx.setLineDash([6, 6]);
      ctx.lineWidth = 2;
      ctx.beginPath();
      ctx.moveTo(...at);
      ctx.lineTo(px(s.target[0]), pz(s.target[2]));
      ctx.stroke();
      ctx.setLineDash([]);
    }
    ctx.save();
    ctx.translate(...at);
    ctx.rotate(-angle);
    const width = (entry.size ? entry.size[0] : 0.25) * scale;
    if (entry.shape === 'spot') {
      ctx.beginPath(); ctx.moveTo(0, 0.12 * scale); ctx.lineTo(-0.1 * scale, -0.08 * scale); ctx.lineTo(0.1 * scale, -0.08 * scale); ctx.closePath(); ctx.fill();
    } else if (entry.tool === 'vflat') {
      ctx.lineWidth = 5;
      ctx.beginPath(); ctx.moveTo(-0.7 * width * Math.SQRT1_2, 0.7 * width * Math.SQRT1_2); ctx.lineTo(0, 0);
      ctx.lineTo(0.7 * width * Math.SQRT1_2, 0.7 * width * Math.SQRT1_2); ctx.stroke();
    } else {
      ctx.fillRect(-width / 2, -0.05 * scale, width, 0.1 * scale);
      if (!isTool(entry)) ctx.fillRect(-0.06 * scale, -0.2 * scale, 0.12 * scale, 0.15 * scale);
    }
    ctx.restore();
    const lines = fixtureCardLines(s, share.get(s.id) || 0, cam.iso);
    const wide = Math.max(...lines.map((l) => ctx.measureText(l).width), ctx.measureText(s.id).width + 10) + 24;
    cards.push({ id: s.id, colour, lines, w: wide, h: 30 + 23 * lines.length, px: at[0], py: at[1], right: s.pos[0] >= sx });
  }
  for (const card of placeCards(cards, box)) {
    ctx.globalAlpha = 0.94;
    ctx.fillStyle = '#ffffff';
    rounded(ctx, card.x, card.y, card.w, card.h, 8);
    ctx.fill();
    ctx.globalAlpha = 1;
    ctx.strokeStyle = card.colour;
    ctx.lineWidth = 2;
    ctx.stroke();
    ctx.fillStyle = card.colour;
    ctx.font = font(17, 700);
    ctx.fillText(card.id, card.x + 12, card.y + 8);
    ctx.fillStyle = INK;
    ctx.font = font(17);
    card.lines.forEach((line, i) => ctx.fillText(line, card.x + 12, card.y + 31 + 23 * i));
  }
  ctx.fillStyle = INK;
  ctx.fillRect(box.x + 24, box.y + box.h - 30, scale, 3);
  ctx.fillStyle = GREY;
  ctx.font = font(16);
  ctx.fillText('1 m', box.x + 24, box.y + box.h - 52);
  ctx.restore();

  const panel = (x, y, w, h, image) => {
    ctx.fillStyle = '#0b0b0d';
    rounded(ctx, x, y, w, h, 18);
    ctx.fill();
    if (!image) return;
    const iw = image.naturalWidth || image.width;
    const ih = image.naturalHeight || image.height;
    if (!iw || !ih) return;
    const s = Math.min(w / iw, h / ih);
    ctx.save();
    rounded(ctx, x, y, w, h, 18);
    ctx.clip();
    ctx.drawImage(image, x + (w - iw * s) / 2, y + (h - ih * s) / 2, iw * s, ih * s);
    ctx.restore();
  };
  panel(1440, 150, 900, 760, photo);
  panel(1440, 930, 900, 400, overview);

  ctx.fillStyle = '#f6f5f9';
  rounded(ctx, 60, 1350, 2280, 96, 16);
  ctx.fill();
  ctx.fillStyle = PURPLE;
  ctx.font = font(20, 700);
  ctx.fillText('CÂMERA', 90, 1368);
  const sensor = (SENSORS[cam.sensor] || SENSORS.ff).name.split(' (')[0];
  const lens = LENSES.find((l) => l.key === cam.lens);
  const focus = cam.focus === 'auto' ? 'foco nos olhos' : cam.focus === 'point' ? 'foco no ponto' : `foco a ${comma(Number(cam.focus), 2)} m`;
  const items = [`${sensor} · ${cam.format} ${cam.portrait ? 'vertical' : 'horizontal'}`,
    lens ? `${lens.name.replace(/ f\/.*$/, '')} em ${cam.focal} mm` : null,
    fNumberText(cam.fNumber), `${shutterText(cam.shutter)} s`, `ISO ${cam.iso}`, `balanço ${cam.wb} K`, focus].filter(Boolean);
  ctx.fillStyle = INK;
  ctx.font = font(24, 600);
  ctx.fillText(items.join('   ·   '), 90, 1400);
  ctx.fillStyle = GREY;
  ctx.font = font(18);
  ctx.textAlign = 'right';
  const ev = exposureEv(reading.total, cam.iso, cam.fNumber);
  let metered = `fotômetro no rosto: ${reading.total > 0 ? meterText(meterFNumber(reading.total, cam.iso)) : 'sem luz'}`;
  if (ev !== null) metered += ` · exposição ${ev >= 0 ? '+' : '-'}${comma(Math.abs(ev), 1)} EV`;
  ctx.fillText(metered, 2310, 1368);
  ctx.textAlign = 'left';
  return canvas;
}

