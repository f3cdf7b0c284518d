// The photo's pure parts: sizes and tiles, the display-pass patch on the pinned tracer, label cards.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { ClampedInterpolationMaterial } from 'three-gpu-pathtracer/src/materials/fullscreen/ClampedInterpolationMaterial.js';

import { makeFixture } from '../../../ui/lumora/src/fixtures.js';
import {
  SHADER_WARNING, fileStamp, fixtureCardLines, patchDisplayShader, photoSize, photoTiles, placeCards, samplesText,
} from '../../../ui/lumora/src/photo.js';
import { frameAspect } from '../../../ui/lumora/src/scene.js';

test('final photo sizes and tiles', () => {
  const portrait = photoSize(2400, frameAspect({ format: '3:2', portrait: true }));
  assert.deepEqual(portrait, { width: 1600, height: 2400 });
  assert.equal(photoTiles(portrait.width, portrait.height), 3);
  const wide = photoSize(3600, frameAspect({ format: '16:9', portrait: false }));
  assert.deepEqual(wide, { width: 3600, height: 2025 });
  assert.equal(photoTiles(wide.width, wide.height), 4);
  assert.equal(photoTiles(120, 80), 1);
  assert.deepEqual([samplesText(1), samplesText(96)], ['1 amostra', '96 amostras']);
  assert.equal(fileStamp(new Date('2026-12-18T05:04:59.123Z')), '2026-12-18-05h04');
});

test('white balance and grain patch into the pinned tracer\'s display pass; another shader warns and is left alone', () => {
  const pinned = JSON.parse(readFileSync(new URL('../../../package.json', import.meta.url))).devDependencies['three-gpu-pathtracer'];
  const installed = JSON.parse(readFileSync(new URL('../../../node_modules/three-gpu-pathtracer/package.json', import.meta.url))).version;
  assert.match(pinned, /^\d+\.\d+\.\d+$/, 'pinned to an exact version');
  assert.equal(installed, pinned);
  const warnings = [];
  const material = new ClampedInterpolationMaterial();
  assert.equal(patchDisplayShader(material, (w) => warnings.push(w)), true);
  assert.deepEqual(warnings, []);
  assert.match(material.fragmentShader, /res\.xyz = toneMapping\( lmCamera\( res\.xyz, px \) \);/);
  assert.ok(material.fragmentShader.indexOf('vec3 lmCamera') < material.fragmentShader.indexOf('vec4 clampedTexelFatch'));
  assert.deepEqual(Object.keys(material.uniforms).sort(), ['lmGrain', 'lmWbGains', 'map', 'opacity']);
  const changed = { fragmentShader: 'void main() { gl_FragColor = vec4(1.0); }', uniforms: {} };
  assert.equal(patchDisplayShader(changed, (w) => warnings.push(w)), false);
  assert.deepEqual(warnings, [SHADER_WARNING]);
  assert.equal(changed.fragmentShader, 'void main() { gl_FragColor = vec4(1.0); }');
});

test('label cards: power labels, extras, height and tilt, the meter share', () => {
  const flash = makeFixture('octa120', { id: 'a', power: 12.5, grid: 'g30', gel: 'cto', pos: [1, 2, 1], target: [0, 1, 0] });
  assert.deepEqual(fixtureCardLines(flash, 160, 100), ['Octabox 120', '12.5 Ws · 5500 K', 'Grid 30° · CTO',
    'altura 2,00 m · inclinação 35°', 'no rosto: f/8']);
  const big = makeFixture('softbox6090', { power: 160, on: false, pos: [0, 1.62, 2], target: [0, 1.62, 0] });
  assert.deepEqual(fixtureCardLines(big, 0, 100), ['Softbox 60×90', '160 Ws · 5500 K · desligada', 'altura 1,62 m · inclinação 0°']);
  const led = makeFixture('tungsten', { power: 56.4, zoom: 30 });
  assert.equal(fixtureCardLines(led, 0, 100)[1], '56 W · 3200 K');
  assert.equal(fixtureCardLines(led, 0, 100)[2], 'facho 30°');
  const tool = makeFixture('bounceWhite', { pos: [1, 1.3, 0.7] });
  assert.equal(fixtureCardLines(tool, 20, 100).at(-1), 'no rosto: f/2.8 (rebate)');
});

test('two lights at one spot get cards one under the other, inside the plan', () => {
  const box = { x: 60, y: 150, w: 1340, h: 1180 };
  const card = { w: 200, h: 99, px: 700, py: 600, right: true };
  const [a, b, c] = placeCards([card, card, { ...card, right: false }], box);
  assert.equal(a.x, 734);
  assert.equal(b.x, a.x);
  assert.ok(b.y >= a.y + a.h + 6, 'below the first with the gap');
  assert.equal(c.x, 700 - 34 - 200, 'a fixture left of the subject gets its card on the left');
  const low = placeCards([{ ...card, py: 1320 }, { ...card, py: 1320 }], box);
  for (const p of low) assert.ok(p.y + p.h <= box.y + box.h - 8, 'clamped into the plan');
});
