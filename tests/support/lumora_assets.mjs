// A tiny asset base for Lumora's tests, written at set-up and served from 127.0.0.1: a box prop, a
// prop outside the catalogue, a sized film-set prop, a room, a small HDR, two rigged characters
// (one with mixamo-style bone names, one with "_l"/"_r" names), the catalogue and credit files.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, join, normalize } from 'node:path';

// Accumulates buffers and accessors of one glTF file.
class Gltf {
  constructor() {
    this.json = { asset: { version: '2.0', generator: 'lumora tests' }, scene: 0, scenes: [{ nodes: [] }], nodes: [],
      meshes: [], accessors: [], bufferViews: [], buffers: [], materials: [{ pbrMetallicRoughness: { baseColorFactor: [0.7, 0.6, 0.5, 1] } }] };
    this.chunks = [];
    this.length = 0;
  }

  accessor(typed, type, componentType, extra = {}) {
    const bytes = Buffer.from(typed.buffer, typed.byteOffset, typed.byteLength);
    const pad = (4 - (this.length % 4)) % 4;
    if (pad) { this.chunks.push(Buffer.alloc(pad)); this.length += pad; }
    this.json.bufferViews.push({ buffer: 0, byteOffset: this.length, byteLength: bytes.length });
    this.chunks.push(bytes);
    this.length += bytes.length;
    const size = { SCALAR: 1, VEC3: 3, VEC4: 4, MAT4: 16 }[type];
    this.json.accessors.push({ bufferView: this.json.bufferViews.length - 1, componentType, count: typed.length / size, type, ...extra });
    return this.json.accessors.length - 1;
  }

  positions(list) {
    const min = [0, 1, 2].map((k) => Math.min(...list.filter((_, i) => i % 3 === k)));
    const max = [0, 1, 2].map((k) => Math.max(...list.filter((_, i) => i % 3 === k)));
    return this.accessor(new Float32Array(list), 'VEC3', 5126, { min, max });
  }

  // The glTF text and its buffer file `bin` beside it (the page's policy refuses data: addresses).
  files(bin) {
    const data = Buffer.concat(this.chunks);
    this.json.buffers = [{ byteLength: data.length, uri: bin }];
    return { gltf: JSON.stringify(this.json), bin: data };
  }
}

// A box as 12 triangles: positions and indices, offset by `at`.
function box(size, at, first = 0) {
  const [w, h, d] = size.map((s) => s / 2);
  const corners = [];
  for (const x of [-w, w]) for (const y of [-h, h]) for (const z of [-d, d]) corners.push(at[0] + x, at[1] + y, at[2] + z);
  const faces = [[0, 1, 3, 2], [4, 6, 7, 5], [0, 4, 5, 1], [2, 3, 7, 6], [0, 2, 6, 4], [1, 5, 7, 3]];
  const index = faces.flatMap(([a, b, c, d]) => [a, b, c, a, c, d].map((i) => i + first));
  return { positions: corners, index };
}

function prop_gltf(meshes, bin = 'buffer.bin') {
  const g = new Gltf();
  for (const { size, at, flat } of meshes) {
    const shape = flat
      ? { positions: [-0.5, 0, -0.5, 0.5, 0, -0.5, 0.5, 0, 0.5, -0.5, 0, 0.5], index: [0, 2, 1, 0, 3, 2] }
      : box(size, at);
    const position = g.positions(shape.positions);
    const indices = g.accessor(new Uint16Array(shape.index), 'SCALAR', 5123);
    g.json.meshes.push({ primitives: [{ attributes: { POSITION: position }, indices, material: 0 }] });
    g.json.nodes.push({ mesh: g.json.meshes.length - 1 });
    g.json.scenes[0].nodes.push(g.json.nodes.length - 1);
  }
  return g.files(bin);
}

// A standing figure of boxes, one per bone, each vertex bound wholly to its bone. `names` maps the
// joints to the file's bone names; `offset` moves the whole figure; `scale` sets its height.
export function character_gltf(names, { offset = [0, 0, 0], scale = 1, bin = 'buffer.bin' } = {}) {
  const bones = [
    ['hips', null, [0, 1.0, 0]], ['spine', 'hips', [0, 0.15, 0]], ['chest', 'spine', [0, 0.2, 0]],
    ['neck', 'chest', [0, 0.2, 0]], ['head', 'neck', [0, 0.1, 0]],
    ['upperarm_l', 'chest', [0.2, 0.15, 0]], ['lowerarm_l', 'upperarm_l', [0, -0.3, 0]], ['hand_l', 'lowerarm_l', [0, -0.25, 0]],
    ['upperarm_r', 'chest', [-0.2, 0.15, 0]], ['lowerarm_r', 'upperarm_r', [0, -0.3, 0]], ['hand_r', 'lowerarm_r', [0, -0.25, 0]],
    ['upperleg_l', 'hips', [0.1, -0.05, 0]], ['lowerleg_l', 'upperleg_l', [0, -0.45, 0]], ['foot_l', 'lowerleg_l', [0, -0.45, 0]],
    ['upperleg_r', 'hips', [-0.1, -0.05, 0]], ['lowerleg_r', 'upperleg_r', [0, -0.45, 0]], ['foot_r', 'lowerleg_r', [0, -0.45, 0]],
  ].filter(([joint]) => names[joint]);
  const world = {};
  for (const [joint, parent, t] of bones) {
    const p = parent ? world[parent] : offset;
    world[joint] = [p[0] + t[0] * scale, p[1] + t[1] * scale, p[2] + t[2] * scale];
  }
  const g = new Gltf();
  const positions = [];
  const index = [];
  const joints = [];
  const weights = [];
  bones.forEach(([joint], j) => {
    const at = world[joint];
    const size = (joint === 'head' ? [0.2, 0.26, 0.22] : [0.1, 0.1, 0.1]).map((s) => s * scale);
    const centre = joint === 'head' ? [at[0], at[1] + 0.13 * scale, at[2]] : at;
    const shape = box(size, centre, positions.length / 3);
    if (joint === 'foot_l' || joint === 'foot_r') shape.positions = shape.positions.map((v, i) => (i % 3 === 1 ? Math.max(v, offset[1]) : v));
    positions.push(...shape.positions);
    index.push(...shape.index);
    for (let i = 0; i < 8; i += 1) { joints.push(j, 0, 0, 0); weights.push(1, 0, 0, 0); }
  });
  const POSITION = g.positions(positions);
  const JOINTS_0 = g.accessor(new Uint16Array(joints), 'VEC4', 5123);
  const WEIGHTS_0 = g.accessor(new Float32Array(weights), 'VEC4', 5126);
  const indices = g.accessor(new Uint32Array(index), 'SCALAR', 5125);
  g.json.meshes.push({ primitives: [{ attributes: { POSITION, JOINTS_0, WEIGHTS_0 }, indices, material: 0 }] });
  const first = g.json.nodes.length;
  bones.forEach(([joint, parent, t], j) => {
    const parentIndex = bones.findIndex(([name]) => name === parent);
    const translation = parent ? t.map((v) => v * scale) : offset.map((v, k) => v + t[k] * scale);
    g.json.nodes.push({ name: names[joint], translation, children: [] });
    if (parentIndex >= 0) g.json.nodes[first + parentIndex].children.push(first + j);
  });
  for (const node of g.json.nodes) if (!node.children.length) delete node.children;
  const inverse = [];
  for (const [joint] of bones) {
    const p = world[joint];
    inverse.push(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -p[0], -p[1], -p[2], 1);
  }
  g.json.skins = [{ joints: bones.map((_, j) => first + j), inverseBindMatrices: g.accessor(new Float32Array(inverse), 'MAT4', 5126) }];
  g.json.nodes.push({ name: 'body', mesh: 0, skin: 0 });
  g.json.scenes[0].nodes.push(first, g.json.nodes.length - 1);
  return g.files(bin);
}

export const MIXAMO_NAMES = {
  hips: 'mixamorig:Hips', spine: 'mixamorig:Spine1', chest: 'mixamorig:Spine2', neck: 'mixamorig:Neck', head: 'mixamorig:Head',
  upperarm_l: 'mixamorig:LeftArm', lowerarm_l: 'mixamorig:LeftForeArm', hand_l: 'mixamorig:LeftHand',
  upperarm_r: 'mixamorig:RightArm', lowerarm_r: 'mixamorig:RightForeArm', hand_r: 'mixamorig:RightHand',
  upperleg_l: 'mixamorig:LeftUpLeg', lowerleg_l: 'mixamorig:LeftLeg', foot_l: 'mixamorig:LeftFoot',
  upperleg_r: 'mixamorig:RightUpLeg', lowerleg_r: 'mixamorig:RightLeg', foot_r: 'mixamorig:RightFoot',
};
export const UNDERSCORE_NAMES = Object.fromEntries(Object.keys(MIXAMO_NAMES).map((joint) => [joint,
  joint === 'hips' ? 'Armature_hip_01' : `Armature_${joint === 'spine' ? 'spine_02' : joint === 'chest' ? 'spine_03' : joint}_0${joint.length % 9}`]));

// A flat Radiance HDR (no run-length coding) of one colour.
export function hdr_file(width, height, rgb) {
  const header = Buffer.from(`#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y ${height} +X ${width}\n`, 'latin1');
  const max = Math.max(...rgb);
  const e = Math.ceil(Math.log2(max)) + 1;
  const pixel = [...rgb.map((c) => Math.round((c / 2 ** e) * 256)), e + 128];
  const data = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; i += 1) data.set(pixel, i * 4);
  return Buffer.concat([header, data]);
}

export const HDR_RGB = [0.5, 0.5, 0.5];

export function write_asset_base(dir) {
  const put = (path, content) => {
    mkdirSync(dirname(join(dir, path)), { recursive: true });
    if (content.gltf) {
      writeFileSync(join(dir, path), content.gltf);
      writeFileSync(join(dirname(join(dir, path)), 'buffer.bin'), content.bin);
    } else {
      writeFileSync(join(dir, path), content);
    }
  };
  put('props/metal_stool_02/metal_stool_02_1k.gltf', prop_gltf([{ size: [0.4, 0.7, 0.4], at: [0, 0.35, 0] }]));
  put('props/mystery_box/mystery_box_1k.gltf', prop_gltf([{ size: [1, 1, 1], at: [2, 0.5, 0] }]));
  put('props/camera_tripod/scene.gltf', prop_gltf([{ size: [0.5, 3, 0.5], at: [4, 2, 4] }, { flat: true }]));
  put('props/tiny_room/tiny_room_1k.gltf', prop_gltf([
    { size: [4, 0.1, 3], at: [0, -0.05, 0] }, { size: [4, 3, 0.1], at: [0, 1.5, -1.5] }, { size: [0.1, 3, 3], at: [-2, 1.5, 0] }]));
  put('env/comfy_cafe.hdr', hdr_file(16, 8, HDR_RGB));
  put('env/tiny_loft.hdr', hdr_file(16, 8, [1.5, 1.2, 1]));
  put('characters/person_a/scene.gltf', character_gltf(MIXAMO_NAMES, { offset: [0.5, 0, -0.3], scale: 1.9 / 1.86 }));
  put('characters/person_b/scene.gltf', character_gltf(UNDERSCORE_NAMES));
  put('catalog.json', JSON.stringify({
    rooms: { tiny_room: { name: 'Sala pequena', group: 'Cômodos', room: true, back: 1.3 } },
    env: [{ id: 'tiny_loft', name: 'Loft de teste', lux: 800 }],
    characters: [{ id: 'person_h', name: 'Pessoa H' }],
    kits: [{ id: 'canto', name: 'Canto de teste', env: 'tiny_loft', hint: 'Um banco atrás do modelo.',
      items: [{ prop: 'metal_stool_02', pos: [0.4, 0, -0.9], rot: 0 }] }],
    unlock: {},
  }));
  put('CREDITOS-PERSONAGENS.txt', 'Personagens de teste: feitos pelos testes.\n');
  put('CREDITOS-MAQUINARIO.txt', 'Maquinário de teste.\n');
  put('CREDITOS-POLYHAVEN.txt', 'Ambientes de teste.\n');
}

const TYPES = { '.gltf': 'model/gltf+json', '.hdr': 'application/octet-stream', '.json': 'application/json', '.txt': 'text/plain; charset=utf-8' };

// Serves `dir` on 127.0.0.1; `hold` names paths answered only after the given milliseconds, `fail` paths answered 500.
export function serve_folder(dir, { hold = {}, fail = [] } = {}) {
  const requests = [];
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    requests.push(path);
    const answer = () => {
      res.setHeader('Access-Control-Allow-Origin', '*');
      if (fail.includes(path)) { res.writeHead(500); res.end('{}'); return; }
      const file = normalize(join(dir, path));
      if (!file.startsWith(normalize(dir))) { res.writeHead(403); res.end(); return; }
      try {
        const body = readFileSync(file);
        res.writeHead(200, { 'Content-Type': TYPES[path.slice(path.lastIndexOf('.'))] || 'application/octet-stream' });
        res.end(body);
      } catch {
        res.writeHead(404);
        res.end();
      }
    };
    if (hold[path]) setTimeout(answer, hold[path]); else answer();
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({
        url: `http://127.0.0.1:${server.address().port}/`,
        requests,
        close: () => new Promise((done) => { server.closeAllConnections(); server.close(done); }),
      });
    });
  });
}
