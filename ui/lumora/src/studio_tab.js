// The studio tab: the set-up view in the centre, the photo viewer and the meter on the right, the
// start-up set, the frame loop, and the photo actions ("Fotografar", "Salvar foto", "Ficha do set").
// The library, inspectors and camera controls are built on top of what this exposes.
import * as THREE from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import { meterReadings, sourceRows, toneExposure } from './exposure.js';
import { catalogEntry, makeFixture } from './fixtures.js';
import { environment, fetchRemoteCatalog, setModelLoader } from './assets.js';
import { StudioScene, frameAspect } from './scene.js';
import {
  DEFAULT_PHOTO_SIZE, DEFAULT_QUALITY, PHOTO_QUALITIES, PhotoView, canvasBlob, drawSetSheet, fileStamp, photoSize,
  previewDataUrl, samplesText,
} from './photo.js';
import { openModal } from './modal.js';
import { errorText } from './elements.js';

const SETUP_START = new THREE.Vector3(4.2, 3.4, 5.4);
const SETUP_TARGET = new THREE.Vector3(0, 1.1, -0.3);

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// The set-up view: its own renderer and orbiting camera, and a fill light present only while it draws.
function createSetupView(stage, studio) {
  const renderer = new THREE.WebGLRenderer({ antialias: true });
  renderer.setPixelRatio(Math.min(2, globalThis.devicePixelRatio || 1));
  renderer.shadowMap.enabled = true;
  renderer.shadowMap.type = THREE.VSMShadowMap;
  renderer.toneMapping = THREE.NeutralToneMapping;
  renderer.localClippingEnabled = true;
  stage.appendChild(renderer.domElement);
  const camera = new THREE.PerspectiveCamera(45, 1, 0.05, 80);
  camera.position.copy(SETUP_START);
  const orbit = new OrbitControls(camera, renderer.domElement);
  orbit.enableDamping = true;
  orbit.target.copy(SETUP_TARGET);
  orbit.update();
  const fill = new THREE.HemisphereLight(0xd8dcff, 0x202024, 1);
  const overlay = new THREE.Scene();
  function size() {
    const { clientWidth: w, clientHeight: h } = stage;
    if (w <= 0 || h <= 0) return;
    renderer.setSize(w, h, false);
    camera.aspect = w / h;
    camera.updateProjectionMatrix();
  }
  function exposure() {
    const e = 2.5 * toneExposure(studio.cam.fNumber, studio.cam.iso);
    renderer.toneMappingExposure = e;
    fill.intensity = 0.35 / e;
  }
  function draw() {
    studio.scene.add(fill);
    renderer.render(studio.scene, camera);
    studio.scene.remove(fill);
    renderer.autoClear = false;
    renderer.render(overlay, camera);
    renderer.autoClear = true;
  }
  return { renderer, camera, orbit, overlay, size, exposure, draw };
}

export function mountStudio(view, { toast, saveViaHost, modelLoader, onMeter }) {
  if (modelLoader) setModelLoader(modelLoader);
  const left = el('aside', 'lm-panel');
  const stage = el('div', 'lm-stage');
  const right = el('aside', 'lm-panel right');
  view.append(left, stage, right);
  const viewerBox = el('div', 'lm-viewer');
  const viewerCanvas = el('canvas', 'lm-viewer-canvas');
  const sampleCount = el('div', 'lm-samples mono', samplesText(0));
  viewerBox.append(viewerCanvas, sampleCount, el('div', 'lm-hint', 'Arraste para mirar · rodinha: zoom'));
  const meterBox = el('section', 'lm-meter');
  const meterLines = {};
  for (const [key, label] of [['meter', 'Fotômetro'], ['camera', 'Câmera'], ['exposure', 'Exposição']]) {
    const row = el('div', 'lm-meter-row');
    meterLines[key] = el('b', '');
    row.append(el('span', 'lm-hint', label), meterLines[key]);
    meterLines[key].dataset.role = key;
    meterBox.append(row);
  }
  const sources = el('ul', 'lm-sources');
  meterBox.append(sources);
  right.append(viewerBox, meterBox);

  const studio = new StudioScene();
  const setup = createSetupView(stage, studio);
  const photo = new PhotoView(viewerCanvas, studio);
  const state = { dirty: true, selected: null, edge: DEFAULT_PHOTO_SIZE, quality: DEFAULT_QUALITY, cancel: false, viewer: null };

  function sizeViewer() {
    const aspect = frameAspect(studio.cam);
    let width = state.viewer?.width;
    let height = state.viewer?.height;
    if (!width) {
      const room = Math.max(120, right.clientWidth - 24);
      width = Math.round(Math.min(room, (globalThis.innerHeight - 52) * 0.62 * aspect));
      height = Math.round(width / aspect);
    }
    viewerCanvas.style.width = `${width}px`;
    viewerCanvas.style.height = `${height}px`;
    // The same size keeps the samples gathered so far (showing the tab again asks for a size).
    const now = photo.renderer.getSize(new THREE.Vector2());
    if (now.x === width && now.y === height && studio.camera.aspect === width / height) return;
    photo.setSize(width, height);
  }

  function refreshMeter() {
    const reading = studio.meter();
    const texts = meterReadings(reading.total, studio.cam.fNumber, studio.cam.iso);
    meterLines.meter.textContent = texts.meter;
    meterLines.camera.textContent = texts.camera;
    meterLines.exposure.textContent = texts.exposure;
    meterLines.exposure.className = texts.cls;
    const env = environment(studio.env);
    const rows = sourceRows({
      fixtures: reading.per.map((p) => ({ ...p, name: catalogEntry(studio.fixtures.find((f) => f.state.id === p.id).state.modifier).name })),
      ambient: reading.ambient > 0 ? { name: env?.name || studio.env, lux: studio.envLux, H: reading.ambient } : null,
      total: reading.total, iso: studio.cam.iso, selected: state.selected?.state?.id,
    });
    sources.replaceChildren(...rows.map((r) => {
      const li = el('li', r.cls);
      li.append(el('span', '', r.text), el('b', '', r.value));
      return li;
    }));
    onMeter?.();
    return { reading, texts };
  }

  // Every camera change: the scene's camera, both views' exposure, the tracer and the meter.
  function applyCamera() {
    studio.applyCamera();
    photo.applyCameraResponse();
    setup.exposure();
    photo.mark('camera');
    photo.mark('lights');
    photo.mark('environment');
    refreshMeter();
    state.dirty = true;
  }

  function changed(kind = 'scene') {
    photo.mark(kind);
    refreshMeter();
    state.dirty = true;
  }
  studio.onChange = () => changed('scene');

  function addLight(modifier, overrides = {}) {
    const fixture = studio.addFixture(makeFixture(modifier, overrides));
    state.selected = fixture;
    changed('scene');
    return fixture;
  }

  // Path tracing is the heaviest work in the program, so the loop runs only while the studio is on
  // screen: another tab, another view of the launcher (the frame is then not displayed) or a window
  // out of sight stops it, and it goes on from the samples it had when the studio is back.
  const sight = { view: true, looping: false };
  const onScreen = () => sight.view && !document.hidden;
  function resume() {
    if (sight.looping || !onScreen()) return;
    sight.looping = true;
    requestAnimationFrame(frame);
  }
  new IntersectionObserver((entries) => {
    sight.view = entries.at(-1).isIntersecting;
    resume();
  }).observe(view);
  document.addEventListener('visibilitychange', resume);

  function frame() {
    if (!onScreen()) {
      sight.looping = false;
      return;
    }
    if (state.dirty || setup.orbit.update()) {
      state.dirty = false;
      setup.draw();
    }
    photo.frame();
    requestAnimationFrame(frame);
  }
  photo.onSamples = (n) => { sampleCount.textContent = samplesText(n); };
  // The viewer's height follows the window's (a taller viewer would push the shoot bar out of view).
  globalThis.addEventListener('resize', () => sizeViewer());
  for (const type of ['pointerdown', 'pointermove', 'wheel', 'keydown', 'input', 'change', 'click', 'resize'])
    globalThis.addEventListener(type, () => { state.dirty = true; }, { passive: true });

  function photoCard(width, height, samples) {
    const back = el('div', 'lm-modal-back');
    const card = el('div', 'lm-modal');
    const bar = el('progress', 'lm-progress');
    bar.max = 1;
    bar.value = 0;
    const line = el('div', 'lm-hint', 'preparando…');
    const cancel = el('button', 'lm-button', 'Cancelar');
    cancel.type = 'button';
    cancel.addEventListener('click', () => { state.cancel = true; });
    card.append(el('h3', '', 'Fotografando'),
      el('p', '', `${width}×${height} px · ${samples} amostras por pixel. Cada amostra junta mais luz: a imagem vai limpando até ficar como foto.`),
      bar, line, cancel);
    back.append(card);
    document.body.append(back);
    const held = openModal(back, { cancel: () => cancel.click() });
    return { close: () => held.close(), progress: ({ fraction, text }) => { bar.value = fraction; line.textContent = text; } };
  }

  async function renderFinalPhoto() {
    const q = PHOTO_QUALITIES.find((x) => x.key === state.quality) || PHOTO_QUALITIES[1];
    const samples = state.samples || q.samples;
    const { width, height } = photoSize(state.edge, frameAspect(studio.cam));
    const card = photoCard(width, height, samples);
    state.cancel = false;
    try {
      const result = await photo.renderFinal({ edge: state.edge, quality: q.key, samples, progress: card.progress, cancelled: () => state.cancel });
      card.close();
      toast('Foto pronta: salve no computador ou envie ao desafio.');
      return result;
    } catch (err) {
      card.close();
      toast(err?.name === 'AbortError' ? 'Foto cancelada.' : `Não deu para fotografar: ${errorText(err)}`);
      return null;
    } finally {
      sizeViewer();
      applyCamera();
    }
  }

  async function savePhoto() {
    if (!photo.lastPhoto) return null;
    try {
      const path = await saveViaHost(photo.lastPhoto.blob, `lumora-${fileStamp()}.jpg`);
      toast(path ? 'Foto salva.' : 'Não foi salva.');
      return path;
    } catch (err) {
      toast(`Não deu para salvar: ${errorText(err)}`);
      return null;
    }
  }

  function imageOf(url) {
    return new Promise((resolve, reject) => {
      const image = new Image();
      image.onload = () => resolve(image);
      image.onerror = () => reject(new Error('imagem da foto'));
      image.src = url;
    });
  }

  async function setSheetCanvas(title) {
    const photoImage = await imageOf(photo.lastPhoto?.preview || previewDataUrl(viewerCanvas, 1600));
    const overview = document.createElement('canvas');
    overview.width = 900;
    overview.height = 400;
    setup.draw();
    overview.getContext('2d').drawImage(setup.renderer.domElement, 0, 0, 900, 400);
    return drawSetSheet({ studio, photo: photoImage, overview, title });
  }

  async function saveSetSheet(title) {
    toast('Montando a ficha do set…');
    let blob;
    try {
      blob = await canvasBlob(await setSheetCanvas(title), 'image/png');
    } catch (err) {
      toast(`Não deu para montar a ficha: ${errorText(err)}`);
      return null;
    }
    try {
      const path = await saveViaHost(blob, `lumora-ficha-${fileStamp()}.png`);
      toast(path ? 'Ficha salva.' : 'Não foi salva.');
      return path;
    } catch (err) {
      toast(`Não deu para salvar: ${errorText(err)}`);
      return null;
    }
  }

  // Start-up: the catalogue in the background, the bust, the two lights, the camera, the loop.
  const catalog = fetchRemoteCatalog().catch(() => null);
  const subject = studio.loadSubject().catch((err) => toast(`Não consegui carregar o modelo: ${errorText(err)}`));
  const face = studio.subjectHead.toArray();
  studio.addFixture(makeFixture('softbox6090', { id: 'principal', power: 160, pos: [-1.1, 2.05, 1.15], target: face, aim: 'face' }));
  studio.addFixture(makeFixture('reflector', { id: 'fundo', power: 40, pos: [0, 0.9, -1.4], target: [studio.subjectPos[0], 1.45, -2.5], aim: 'back' }));
  setup.size();
  sizeViewer();
  applyCamera();
  new ResizeObserver(() => { setup.size(); state.dirty = true; }).observe(stage);
  resume();

  return {
    studio, photo, setup, state, catalog, subject,
    tracer: photo.tracer,
    renderers: { setup: setup.renderer, photo: photo.renderer },
    setupCamera: setup.camera, orbit: setup.orbit, overlay: setup.overlay,
    get selection() { return state.selected; },
    addLight, applyCamera, changed, refreshMeter, sizeViewer,
    meter: () => refreshMeter(),
    setViewerSize(width, height) { state.viewer = width ? { width, height } : null; sizeViewer(); },
    setPhotoOptions({ edge, quality, samples }) {
      if (edge) state.edge = edge;
      if (quality) state.quality = quality;
      state.samples = samples || null;
    },
    renderFinalPhoto, savePhoto, saveSetSheet, setSheetCanvas,
    get lastPhoto() { return photo.lastPhoto; },
  };
}
