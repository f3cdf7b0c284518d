// The studio's 3D stage: the set-up view's renderer, the model loaders fetched on demand, and the
// path tracer and video muxer that the photo and the recorder use.
import * as THREE from 'three';
// What the loader chunks use of three, published for them before any of them loads.
import 'lumora:three-shared';
import { WebGLPathTracer } from 'three-gpu-pathtracer';
import { ArrayBufferTarget, Muxer } from 'mp4-muxer';

// The two loaders of imported models, each its own chunk, fetched the first time a file needs it.
export async function model_loader(ext) {
  const kind = String(ext).toLowerCase();
  if (kind === 'fbx') return new (await import('three/examples/jsm/loaders/FBXLoader.js')).FBXLoader();
  if (kind === 'obj') return new (await import('three/examples/jsm/loaders/OBJLoader.js')).OBJLoader();
  throw new Error(`formato não suportado: ${ext}`);
}

export function create_tracer(renderer) {
  return new WebGLPathTracer(renderer);
}

export function create_muxer(width, height, fps) {
  return new Muxer({
    target: new ArrayBufferTarget(),
    video: { codec: 'avc', width, height, frameRate: fps },
    fastStart: 'in-memory',
  });
}

// The set-up view in `stage`: camera, fill light and the renderer; null without WebGL.
export function create_stage(stage) {
  let renderer;
  try {
    renderer = new THREE.WebGLRenderer({ antialias: true });
  } catch {
    return null;
  }
  renderer.setPixelRatio(Math.min(2, globalThis.devicePixelRatio || 1));
  renderer.toneMapping = THREE.NeutralToneMapping;
  renderer.localClippingEnabled = true;
  stage.appendChild(renderer.domElement);
  const scene = new THREE.Scene();
  scene.background = new THREE.Color(0x050507);
  const camera = new THREE.PerspectiveCamera(45, 1, 0.05, 80);
  camera.position.set(4.2, 3.4, 5.4);
  camera.lookAt(0, 1.1, -0.3);
  scene.add(new THREE.HemisphereLight(0xd8dcff, 0x202024, 1));
  const floor = new THREE.Mesh(new THREE.PlaneGeometry(14, 14), new THREE.MeshStandardMaterial({ color: 0x3b3b3e, roughness: 0.85 }));
  floor.rotation.x = -Math.PI / 2;
  scene.add(floor);
  function draw() {
    const { clientWidth: w, clientHeight: h } = stage;
    if (w > 0 && h > 0) {
      renderer.setSize(w, h, false);
      camera.aspect = w / h;
      camera.updateProjectionMatrix();
    }
    renderer.render(scene, camera);
  }
  new ResizeObserver(draw).observe(stage);
  draw();
  return { renderer, scene, camera, draw };
}
