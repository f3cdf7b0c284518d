// The studio's photographic arithmetic: scales, meter texts, flash sync, colour and grain.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  cameraNotes, exposureEv, evText, grainAmount, hssFactor, kelvinRgb, meterFNumber, meterReadings, meterText,
  setShutter, shutterLabel, shutterText, sourceRows, toneExposure, whiteBalanceGains, APERTURES, ISOS, SHUTTERS,
} from '../../../ui/lumora/src/exposure.js';

test('the meter reads in full stops and tenths, rolling over to the next stop at ten tenths', () => {
  const cases = [[9, 'f/8 +0,3'], [11, 'f/11'], [10.9, 'f/8 +0,9'], [0.8, 'abaixo de f/1'], [0, '—'], [NaN, '—'],
    [15.9, 'f/16'], [7.99, 'f/8'], [5.6, 'f/5.6'], [64, 'f/64'], [100, 'f/64']];
  for (const [N, text] of cases) assert.equal(meterText(N), text, `meterText(${N})`);
});

test('shutter, exposure and scale texts', () => {
  assert.equal(shutterText(0.5), '0,5"');
  assert.equal(shutterText(1 / 8), '1/8');
  assert.equal(shutterText(2), '2"');
  assert.equal(shutterText(1 / 1250), '1/1250');
  assert.equal(shutterLabel(1 / 250), '1/250 (sincronismo)');
  assert.equal(shutterLabel(1 / 320), '1/320 (HSS)');
  assert.equal(shutterLabel(1 / 125), '1/125');
  assert.deepEqual([APERTURES.length, ISOS.length, SHUTTERS.length], [26, 24, 27]);
  assert.equal(evText(-1.24), '-1,2 EV');
  assert.equal(evText(-0.04), '+0,0 EV', 'no minus zero');
});

test('f/8 at ISO 100 with 160 lx·s is exactly right; no light has no value', () => {
  assert.equal(meterFNumber(160, 100), 8);
  assert.equal(exposureEv(160, 100, 8), 0);
  assert.deepEqual(meterReadings(160, 8, 100), { meter: 'f/8', camera: 'f/8 · ISO 100', exposure: '+0,0 EV', cls: 'ev-ok' });
  assert.equal(exposureEv(0, 100, 8), null);
  assert.deepEqual(meterReadings(0, 5.6, 400), { meter: 'sem luz', camera: 'f/5.6 · ISO 400', exposure: 'escura', cls: 'ev-bad' });
  assert.deepEqual([meterReadings(320, 8, 100).exposure, meterReadings(320, 8, 100).cls], ['+1,0 EV', 'ev-warn']);
  assert.deepEqual([meterReadings(640, 8, 100).exposure, meterReadings(640, 8, 100).cls], ['+2,0 EV', 'ev-bad']);
  assert.equal(meterReadings(160 * 2 ** -10, 8, 100).exposure, 'escura', 'more than nine stops under');
  // An 18 % card lit for f gives mid-grey at the display exposure.
  assert.ok(Math.abs(toneExposure(8, 100) * (160 * 0.18) / Math.PI - 0.18) < 1e-12);
});

test('above the sync speed a flash loses output and the camera says so', (t) => {
  t.after(() => setShutter(1 / 125));
  setShutter(1 / 500);
  assert.equal(hssFactor(), 0.5);
  assert.equal(cameraNotes({ shutter: 1 / 500, focal: 85, iso: 100, flashOn: true }),
    'Acima do sincronismo (1/250): o flash vai em alta velocidade (HSS) e perde 1,0 stop.');
  assert.equal(cameraNotes({ shutter: 1 / 500, focal: 85, iso: 100, flashOn: false }), '', 'no flash on, no note');
  setShutter(1 / 250);
  assert.equal(hssFactor(), 1);
  assert.equal(cameraNotes({ shutter: 1 / 250, focal: 85, iso: 100, flashOn: true }), '');
  assert.equal(cameraNotes({ shutter: 1 / 30, focal: 85, iso: 3200, flashOn: false }),
    'Obturador lento para 85 mm na mão: use tripé. ISO alto: a foto sai com ruído.');
  assert.equal(cameraNotes({ shutter: 1 / 60, focal: 24, iso: 100, flashOn: false }), '', '1/60 is fast enough at 24 mm');
});

test('colour of a light by its temperature, white balance and grain', () => {
  assert.deepEqual(kelvinRgb(5500), { r: 1, g: 1, b: 1 });
  const warm = kelvinRgb(3200);
  assert.equal(warm.r, 1);
  assert.ok(Math.abs(warm.g - 0.568) < 0.002, `green ${warm.g}`);
  assert.ok(Math.abs(warm.b - 0.273) < 0.002, `blue ${warm.b}`);
  assert.deepEqual(kelvinRgb(500), kelvinRgb(1000));
  assert.deepEqual(kelvinRgb(90000), kelvinRgb(40000));
  const gains = whiteBalanceGains(3200, 50);
  assert.ok(Math.abs(gains.r * warm.r - warm.g) < 1e-12 && Math.abs(gains.b * warm.b - warm.g) < 1e-12);
  assert.equal(gains.g, 2 ** -0.5);
  assert.equal(grainAmount(400), 0);
  assert.ok(Math.abs(grainAmount(1600) - 0.24) < 1e-12);
});

test('the per-source list: ambient first, small bounces left out, the selected row marked', () => {
  const rows = sourceRows({
    ambient: { name: 'Café', lux: 179.6, H: 1.4 }, total: 200, iso: 100, selected: 'luz1',
    fixtures: [{ id: 'luz1', name: 'Softbox 60×90', H: 160 }, { id: 'peça2', name: 'Rebatedor branco 100', bounce: true, H: 1 },
      { id: 'peça3', name: 'Rebatedor prata 100', bounce: true, H: 30 }, { id: 'luz4', name: 'Snoot', H: 0 }],
  });
  assert.deepEqual(rows.map((r) => [r.text, r.value, r.cls]), [
    ['ambiente · Café (180 lx)', meterText(meterFNumber(1.4, 100)), ''],
    ['luz1 · Softbox 60×90', 'f/8', 'sel'],
    ['peça3 · Rebatedor prata 100 (rebate)', meterText(meterFNumber(30, 100)), ''],
    ['luz4 · Snoot', '—', ''],
  ]);
});
