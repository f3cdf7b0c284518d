// Fixtures: the catalogue's defaults, output and power scale, and the light a fixture puts on a point.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import * as THREE from 'three';

import { setShutter } from '../../../ui/lumora/src/exposure.js';
import {
  FixtureCatalog, FixtureObject, fixtureOutput, gridDepth, makeFixture, powerText, powerToSlider, sliderToPower,
} from '../../../ui/lumora/src/fixtures.js';

const near = (a, b, eps = 1e-9) => assert.ok(Math.abs(a - b) < eps, `${a} is not ${b}`);
const at = (x, y, z) => new THREE.Vector3(x, y, z);

test('makeFixture fills defaults from the catalogue; unknown keys become the 60×90 softbox', () => {
  const nope = makeFixture('nope');
  assert.equal(nope.modifier, 'softbox6090');
  assert.deepEqual([nope.power, nope.kelvin, nope.gel, nope.on, nope.grid, nope.roll, nope.aim, nope.aimAt, 'zoom' in nope],
    [200, 5500, 'none', true, 'none', 0, null, null, false]);
  assert.deepEqual([nope.pos, nope.target], [[1.2, 1.9, 1.2], [0, 1.62, 0]]);
  const tube = makeFixture('tube');
  assert.deepEqual([tube.power, tube.kelvin], [40, 5000]);
  const tungsten = makeFixture('tungsten');
  assert.deepEqual([tungsten.power, tungsten.kelvin, tungsten.zoom], [650, 3200, 22]);
  assert.equal(makeFixture('reflector', { grid: 'g20' }).grid, 'none', 'a modifier without a grid takes none');
  assert.equal(makeFixture('beauty55', { grid: 'g20' }).grid, 'g20');
  // One page-wide counter for lights and tools.
  const a = makeFixture('led');
  const b = makeFixture('flag');
  const n = Number(a.id.slice(3));
  assert.match(a.id, /^luz\d+$/);
  assert.equal(b.id, `peça${n + 1}`);
  assert.equal(makeFixture('led', { id: 'principal' }).id, 'principal');
  assert.equal(Number(makeFixture('led').id.slice(3)), n + 2, 'a given id takes no number');
  const pos = [1, 2, 3];
  const kept = makeFixture('led', { pos });
  pos[0] = 9;
  assert.equal(kept.pos[0], 1, 'positions are copied');
  assert.equal(Object.values(FixtureCatalog).filter((e) => e.group === 'Ferramentas').length, 6);
});

test('output, power scale and power labels', () => {
  assert.equal(fixtureOutput(makeFixture('softbox6090', { power: 200 })), 1280);
  assert.equal(fixtureOutput(makeFixture('bounceWhite')), 0);
  near(fixtureOutput(makeFixture('led', { power: 100, gel: 'cto' })), 100 * 60 * 0.55);
  const flash = makeFixture('softbox6090', { power: 12.5 });
  assert.equal(powerToSlider(flash), 0);
  near(sliderToPower(flash, 1), 1200);
  near(sliderToPower(flash, powerToSlider({ ...flash, power: 160 })), 160);
  near(powerToSlider(makeFixture('tungsten', { power: 2000 })), 1);
  assert.equal(powerText(makeFixture('softbox6090', { power: 12.5 })), '12.5 Ws');
  assert.equal(powerText(makeFixture('softbox6090', { power: 160 })), '160 Ws');
  assert.equal(powerText(makeFixture('led', { power: 56.4 })), '56 W');
  near(gridDepth('g40'), 0.05 / Math.tan((20 * Math.PI) / 180));
  assert.equal(gridDepth('none'), 0);
});

test('a 200-Ws softbox gives 320 lx·s at 2 m, a quarter at 1/1000 s; closer than 5 cm counts as 5 cm', (t) => {
  t.after(() => setShutter(1 / 125));
  const box = new FixtureObject(makeFixture('softbox6090', { power: 200, pos: [0, 1.6, 2], target: [0, 1.6, 0] }));
  const facing = at(0, 0, 1);
  near(box.illuminanceAt(at(0, 1.6, 0), facing), 320);
  setShutter(1 / 1000);
  near(box.illuminanceAt(at(0, 1.6, 0), facing), 80);
  setShutter(1 / 125);
  near(box.illuminanceAt(at(0, 1.6, 1.99), facing), 1280 / 0.05 ** 2, 1e-6);
  near(box.illuminanceAt(at(0, 1.6, 2)), 1280 / 0.05 ** 2, 1e-6);
  assert.equal(box.illuminanceAt(at(0, 1.6, 0), at(0, 0, -1)), 0, 'a surface facing away gets nothing');
  const led = new FixtureObject(makeFixture('led', { power: 100, pos: [0, 1.6, 2], target: [0, 1.6, 0] }));
  setShutter(1 / 1000);
  near(led.illuminanceAt(at(0, 1.6, 0)), 1500, 1e-9);
  box.state.on = false;
  assert.equal(box.illuminanceAt(at(0, 1.6, 0)), 0);
  const tool = new FixtureObject(makeFixture('bounceWhite', { pos: [0, 1.6, 2] }));
  assert.equal(tool.illuminanceAt(at(0, 1.6, 0)), 0);
});

test('a 40° grid is dark 20° off axis; a spot is dark at its cone edge and whole within three quarters', () => {
  const grid = new FixtureObject(makeFixture('softbox6090', { grid: 'g40', pos: [0, 1.6, 2], target: [0, 1.6, 0] }));
  near(grid.illuminanceAt(at(0, 1.6, 0)), 320);
  const off = (deg) => at(2 * Math.sin((deg * Math.PI) / 180) * -1, 1.6, 2 - 2 * Math.cos((deg * Math.PI) / 180));
  assert.equal(grid.illuminanceAt(off(20)), 0);
  assert.ok(grid.illuminanceAt(off(10)) > 0);
  const spot = new FixtureObject(makeFixture('reflector', { power: 100, pos: [0, 1.6, 2], target: [0, 1.6, 0] }));
  const whole = spot.illuminanceAt(at(0, 1.6, 0));
  near(whole, 2560 / 4);
  near(spot.illuminanceAt(off(28)), 0);
  near(spot.illuminanceAt(off(0.75 * 28 - 0.01)), 2560 / 4, 1e-6);
  const mid = spot.illuminanceAt(off(24.5));
  assert.ok(mid > 0 && mid < whole);
});

test('update hangs lights in front of the subject from a boom and follows a tool, clearing a lost aim', () => {
  const front = new FixtureObject(makeFixture('beauty55', { pos: [0.2, 2.1, 1.2], target: [0, 1.62, 0] }));
  assert.equal(front.arm.visible, true);
  assert.ok(Math.abs(front.legs.position.x - 1.1) < 1e-12, 'the stand moves aside');
  near(front.pole.position.y + front.pole.scale.y / 2, 2.1 + 0.16);
  const side = new FixtureObject(makeFixture('beauty55', { pos: [-1.5, 2.1, 1.2] }));
  assert.equal(side.arm.visible, false);
  near(side.pole.position.y + side.pole.scale.y / 2, 2.1);
  const low = new FixtureObject(makeFixture('led', { pos: [-2, 0.4, 0] }));
  near(low.pole.scale.y, 0.3, 1e-12);

  const tool = new FixtureObject(makeFixture('bounceWhite', { id: 'peçaX', pos: [1, 1.2, 0.5], target: [0, 1.6, 0] }));
  const light = new FixtureObject(makeFixture('snoot', { aimAt: 'peçaX', pos: [-1, 2, 1] }));
  let present = true;
  light.resolveAim = (id) => (present && id === 'peçaX' ? tool.face().c : null);
  light.update();
  assert.deepEqual(light.state.target.map((v) => Math.round(v * 1000) / 1000), [1, 1.2, 0.5]);
  present = false;
  light.update();
  assert.equal(light.state.aimAt, null);
  assert.deepEqual(light.state.target.map((v) => Math.round(v * 1000) / 1000), [1, 1.2, 0.5], 'keeps its last target');
  const { n } = tool.face();
  assert.ok(n.dot(new THREE.Vector3(-1, 0.4, -0.5).normalize()) > 0.999, 'a tool faces its target');
});

test('every modifier builds, with its light coloured by temperature and gel and sized per area', () => {
  for (const key of Object.keys(FixtureCatalog)) {
    const f = new FixtureObject(makeFixture(key, { grid: 'g30', gel: 'cto' }));
    let meshes = 0;
    f.group.traverse((n) => { if (n.isMesh) { meshes += 1; assert.equal(n.userData.fixture, f); } });
    assert.ok(meshes > 0, key);
    assert.equal(Boolean(f.light), !FixtureCatalog[key].tool, key);
    f.dispose();
  }
  const box = new FixtureObject(makeFixture('softbox6090', { power: 200, kelvin: 3200, gel: 'ctb' }));
  near(box.light.intensity, (1280 * 0.36) / (0.6 * 0.9));
  assert.equal(box.light.isCircular, false);
  const octa = new FixtureObject(makeFixture('octa120', { power: 100 }));
  near(octa.light.intensity, (100 * 25.6 * 0.3) / (Math.PI * 0.36));
  const spot = new FixtureObject(makeFixture('fresnel', { zoom: 12 }));
  near(spot.light.angle, (12 * Math.PI) / 180);
});
