// Our own bust for the studio: a sculpted head on a neck and shoulders, with a skin-colour texture
// and a fine normal map, written as a binary glTF when the sub-application is bundled.
//   import { bust_glb } from './bust_model.mjs'; writeFileSync('bust.glb', bust_glb());
import { createRequire } from 'node:module';
import * as THREE from 'three';
import { BUST_CREDIT } from '../src/assets.js';

const require = createRequire(import.meta.url);
const { PNG } = require('pngjs');

// A repeatable noise, so that every build writes the same file.
function noise(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const bump = (a, b, sa, sb) => Math.exp(-((a / sa) ** 2 + (b / sb) ** 2));

function head_geometry() {
  const g = new THREE.SphereGeometry(1, 64, 48);
  const p = g.attributes.position;
  const v = new THREE.Vector3();
  for (let i = 0; i < p.count; i += 1) {
    v.fromBufferAttribute(p, i);
    const { x: dx, y: dy, z: dz } = v;
    let r = 1;
    const front = Math.max(0, dz);
    r += 0.2 * front * bump(dx, dy + 0.08, 0.13, 0.2);                          // nose
    r -= 0.07 * front * bump(Math.abs(dx) - 0.36, dy - 0.1, 0.13, 0.1);         // eye sockets
    r += 0.05 * front * bump(dx, dy - 0.26, 0.45, 0.07);                        // brow
    r += 0.06 * front * bump(dx, dy + 0.62, 0.2, 0.12);                         // chin
    r += 0.03 * front * bump(dx, dy + 0.38, 0.22, 0.06);                        // lips
    r += 0.1 * bump(Math.abs(dx) - 1, dy - 0.02, 0.1, 0.2);                     // ears
    let sx = 0.078;
    if (dy < -0.15) sx *= 1 - 0.3 * (-dy - 0.15);                               // jaw
    p.setXYZ(i, dx * sx * r, 0.385 + dy * 0.118 * r, dz * 0.096 * r - 0.005);
  }
  g.computeVertexNormals();
  return g;
}

function body_geometry() {
  const profile = [[0.0, 0], [0.17, 0], [0.185, 0.03], [0.17, 0.08], [0.11, 0.125], [0.062, 0.165], [0.054, 0.23], [0.05, 0.3], [0.0, 0.3]]
    .map(([r, y]) => new THREE.Vector2(r, y));
  const g = new THREE.LatheGeometry(profile, 48);
  const p = g.attributes.position;
  for (let i = 0; i < p.count; i += 1) {
    const y = p.getY(i);
    // The shoulders are wide and flat front to back; the neck is round.
    const flat = y < 0.16 ? 0.55 + 0.45 * (y / 0.16) ** 2 : 1;
    p.setZ(i, p.getZ(i) * flat - 0.012);
  }
  g.computeVertexNormals();
  return g;
}

function png(size, pixel) {
  const image = new PNG({ width: size, height: size });
  for (let y = 0; y < size; y += 1) {
    for (let x = 0; x < size; x += 1) {
      const [r, g, b] = pixel(x, y);
      const i = (y * size + x) * 4;
      image.data[i] = r; image.data[i + 1] = g; image.data[i + 2] = b; image.data[i + 3] = 255;
    }
  }
  return PNG.sync.write(image);
}

function textures() {
  const random = noise(24);
  const colour = png(128, (x, y) => {
    const n = random() * 14 - 7;
    const blush = 8 * bump(x - 64, y - 72, 30, 14);
    return [200 + n + blush, 150 + n * 0.8, 126 + n * 0.7].map((c) => Math.max(0, Math.min(255, Math.round(c))));
  });
  const normal = png(128, () => [128 + Math.round(random() * 16 - 8), 128 + Math.round(random() * 16 - 8), 250]);
  return { colour, normal };
}

export function bust_glb() {
  const chunks = [];
  let length = 0;
  const views = [];
  const accessors = [];
  const add = (bytes, target) => {
    const pad = (4 - (length % 4)) % 4;
    if (pad) { chunks.push(Buffer.alloc(pad)); length += pad; }
    views.push({ buffer: 0, byteOffset: length, byteLength: bytes.length, ...(target ? { target } : {}) });
    chunks.push(bytes);
    length += bytes.length;
    return views.length - 1;
  };
  const accessor = (array, type, componentType, target, extra = {}) => {
    const bytes = Buffer.from(array.buffer, array.byteOffset, array.byteLength);
    const size = { SCALAR: 1, VEC2: 2, VEC3: 3 }[type];
    accessors.push({ bufferView: add(bytes, target), componentType, count: array.length / size, type, ...extra });
    return accessors.length - 1;
  };
  const primitive = (geometry) => {
    const position = geometry.attributes.position.array;
    const box = new THREE.Box3().setFromBufferAttribute(geometry.attributes.position);
    return {
      attributes: {
        POSITION: accessor(new Float32Array(position), 'VEC3', 5126, 34962, { min: box.min.toArray(), max: box.max.toArray() }),
        NORMAL: accessor(new Float32Array(geometry.attributes.normal.array), 'VEC3', 5126, 34962),
        TEXCOORD_0: accessor(new Float32Array(geometry.attributes.uv.array), 'VEC2', 5126, 34962),
      },
      indices: accessor(new Uint32Array(geometry.index.array), 'SCALAR', 5125, 34963),
      material: 0,
    };
  };
  const { colour, normal } = textures();
  const json = {
    asset: { version: '2.0', generator: 'Lumora bust', copyright: BUST_CREDIT },
    scene: 0,
    scenes: [{ nodes: [0] }],
    nodes: [{ name: 'busto', mesh: 0 }],
    meshes: [{ primitives: [primitive(head_geometry()), primitive(body_geometry())] }],
    materials: [{ pbrMetallicRoughness: { baseColorTexture: { index: 0 }, metallicFactor: 0, roughnessFactor: 0.52 }, normalTexture: { index: 1 } }],
    images: [{ bufferView: add(colour), mimeType: 'image/png' }, { bufferView: add(normal), mimeType: 'image/png' }],
    textures: [{ source: 0 }, { source: 1 }],
    accessors,
    bufferViews: views,
  };
  const bin = Buffer.concat([...chunks, Buffer.alloc((4 - (length % 4)) % 4)]);
  json.buffers = [{ byteLength: bin.length }];
  let text = Buffer.from(JSON.stringify(json));
  text = Buffer.concat([text, Buffer.alloc((4 - (text.length % 4)) % 4, 0x20)]);
  const header = Buffer.alloc(12);
  header.writeUInt32LE(0x46546c67, 0);
  header.writeUInt32LE(2, 4);
  header.writeUInt32LE(12 + 8 + text.length + 8 + bin.length, 8);
  const chunk = (kind, body) => {
    const head = Buffer.alloc(8);
    head.writeUInt32LE(body.length, 0);
    head.writeUInt32LE(kind, 4);
    return Buffer.concat([head, body]);
  };
  return Buffer.concat([header, chunk(0x4e4f534a, text), chunk(0x004e4942, bin)]);
}
