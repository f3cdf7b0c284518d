// Values for property tests of what Lumora reads from others: any JSON value, and set documents
// whose every field holds what it should most of the time and anything at all otherwise.
import fc from 'fast-check';

import { FixtureCatalog } from '../../ui/lumora/src/fixtures.js';

export const anything = fc.jsonValue({ maxDepth: 2 });
// A field holds what it should most of the time, anything at all otherwise.
export const maybe = (valid) => fc.oneof({ weight: 4, arbitrary: valid }, { weight: 1, arbitrary: anything });
export const metres = fc.double({ min: -20, max: 20, noNaN: true });
const point = fc.tuple(metres, metres, metres);
export const positive = fc.double({ min: 0.01, max: 5000, noNaN: true });
export const word = (...words) => fc.oneof(fc.constantFrom(...words), fc.string({ maxLength: 12 }));
export const some_fields = (shape) => fc.record(Object.fromEntries(Object.entries(shape).map(([k, v]) => [k, maybe(v)])), { requiredKeys: [] });

const fixture = some_fields({
  id: word('principal', 'peça1', 'luz9'), modifier: word(...Object.keys(FixtureCatalog)), power: positive, kelvin: positive,
  gel: word('none', 'cto', 'blue'), on: fc.boolean(), zoom: positive, grid: word('none', 'g30'), roll: metres,
  aim: word('face', 'free'), aimAt: word('peça1', 'principal'), pos: point, target: point,
});
const camera = some_fields({
  focal: positive, fNumber: positive, iso: positive, shutter: fc.double({ min: 1 / 8000, max: 30, noNaN: true }),
  sensor: word('ff', 'apsc'), lens: word('24-105', '85'), format: word('3:2', '1:1'), portrait: fc.boolean(),
  focus: fc.oneof(fc.constantFrom('auto', 'point'), positive), focusPoint: point, wb: positive, tint: metres, pos: point, target: point,
});
const quaternion = fc.tuple(...[0, 1, 2, 3].map(() => fc.double({ min: -1, max: 1, noNaN: true })));
const key = some_fields({ t: fc.double({ min: 0, max: 60, noNaN: true }), pos: point, target: point, focal: positive });
// The ten steps of opening a set each read some of these.
export const set_document = fc.record({
  format: fc.constant('lumora-set'), version: anything, backdrop: maybe(word('gray', 'white', 'none')), camera: maybe(camera),
  fixtures: maybe(fc.array(maybe(fixture), { maxLength: 4 })), env: maybe(word('studio')), envRot: maybe(metres),
  envTilt: maybe(metres), envEv: maybe(fc.double({ min: -40, max: 40, noNaN: true })), subject: maybe(fc.boolean()),
  subjectPos: maybe(point), subjectRot: maybe(metres),
  pose: maybe(fc.option(some_fields({ preset: word('natural', 'custom'), bones: fc.dictionary(fc.string({ maxLength: 8 }), maybe(quaternion), { maxKeys: 3 }) }))),
  character: maybe(word('bust', 'custom:nada', 'team:nada')),
  props: maybe(fc.array(maybe(some_fields({ id: word('objeto2'), prop: word('mystery_box'), pos: point, rot: metres })), { maxLength: 3 })),
  anim: maybe(some_fields({ keys: fc.array(maybe(key), { maxLength: 3 }), duration: positive, ease: word('suave'), fps: anything })),
}, { requiredKeys: ['format'] });
