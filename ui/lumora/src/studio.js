// The model loaders fetched on demand, and the path tracer and video muxer that the photo and the
// recorder use. The set-up view itself is mounted by the studio tab.
// What the loader chunks use of three, published for them before any of them loads.
import 'lumora:three-shared';
import { WebGLPathTracer } from 'three-gpu-pathtracer';

// The two loaders of imported models, each its own chunk, fetched the first time a file needs it.
export async function modelLoader(ext) {
  const kind = String(ext).toLowerCase();
  if (kind === 'fbx') return new (await import('three/examples/jsm/loaders/FBXLoader.js')).FBXLoader();
  if (kind === 'obj') return new (await import('three/examples/jsm/loaders/OBJLoader.js')).OBJLoader();
  throw new Error(`formato não suportado: ${ext}`);
}

export function createTracer(renderer) {
  return new WebGLPathTracer(renderer);
}

export { createMuxer } from './video.js';
