// The studio's photographic arithmetic: scales, meter texts, flash sync, colour and grain.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  camera_notes, exposure_ev, ev_text, grain_amount, hss_factor, kelvin_rgb, meter_f_number, meter_readings, meter_text,
  set_shutter, shutter_label, shutter_text, source_rows, tone_exposure, white_balance_gains, APERTURES, ISOS, SHUTTERS,
} from '../../../ui/lumora/src/exposure.js';

test('the meter reads in full stops and tenths, rolling over to the next stop at ten tenths', () => {
  const cases = [[9, 'f/8 +0,3'], [11, 'f/11'], [10.9, 'f/8 +0,9'], [0.8, 'abaixo de f/1'], [0, '—'], [NaN, '—'],
    [15.9, 'f/16'], [7.99, 'f/8'], [5.6, 'f/5.6'], [64, 'f/64'], [100, 'f/64']];
  for (const [N, text] of cases) assert.equal(meter_text(N), text, `meter_text(${N})`);
});

test('shutter, exposure and scale texts', () => {
  assert.equal(shutter_text(0.5), '0,5"');
  assert.equal(shutter_text(1 / 8), '1/8');
  assert.equal(shutter_text(2), '2"');
  assert.equal(shutter_text(1 / 1250), '1/1250');
  assert.equal(shutter_label(1 / 250), '1/250 (sincronismo)');
  assert.equal(shutter_label(1 / 320), '1/320 (HSS)');
  assert.equal(shutter_label(1 / 125), '1/125');
  assert.deepEqual([APERTURES.length, ISOS.length, SHUTTERS.length], [26, 24, 27]);
  assert.equal(ev_text(-1.24), '-1,2 EV');
  assert.equal(ev_text(-0.04), '+0,0 EV', 'no minus zero');
});

test('f/8 at ISO 100 with 160 lx·s is exactly right; no light has no value', () => {
  assert.equal(meter_f_number(160, 100), 8);
  assert.equal(exposure_ev(160, 100, 8), 0);
  assert.deepEqual(meter_readings(160, 8, 100), { meter: 'f/8', camera: 'f/8 · ISO 100', exposure: '+0,0 EV', cls: 'ev-ok' });
  assert.equal(exposure_ev(0, 100, 8), null);
  assert.deepEqual(meter_readings(0, 5.6, 400), { meter: 'sem luz', camera: 'f/5.6 · ISO 400', exposure: 'escura', cls: 'ev-bad' });
  assert.deepEqual([meter_readings(320, 8, 100).exposure, meter_readings(320, 8, 100).cls], ['+1,0 EV', 'ev-warn']);
  assert.deepEqual([meter_readings(640, 8, 100).exposure, meter_readings(640, 8, 100).cls], ['+2,0 EV', 'ev-bad']);
  assert.equal(meter_readings(160 * 2 ** -10, 8, 100).exposure, 'escura', 'more than nine stops under');
  // An 18 % card lit for f gives mid-grey at the display exposure.
  assert.ok(Math.abs(tone_exposure(8, 100) * (160 * 0.18) / Math.PI - 0.18) < 1e-12);
});

test('above the sync speed a flash loses output and the camera says so', (t) => {
  t.after(() => set_shutter(1 / 125));
  set_shutter(1 / 500);
  assert.equal(hss_factor(), 0.5);
  assert.equal(camera_notes({ shutter: 1 / 500, focal: 85, iso: 100, flash_on: true }),
    'Acima do sincronismo (1/250): o flash vai em alta velocidade (HSS) e perde 1,0 stop.');
  assert.equal(camera_notes({ shutter: 1 / 500, focal: 85, iso: 100, flash_on: false }), '', 'no flash on, no note');
  set_shutter(1 / 250);
  assert.equal(hss_factor(), 1);
  assert.equal(camera_notes({ shutter: 1 / 250, focal: 85, iso: 100, flash_on: true }), '');
  assert.equal(camera_notes({ shutter: 1 / 30, focal: 85, iso: 3200, flash_on: false }),
    'Obturador lento para 85 mm na mão: use tripé. ISO alto: a foto sai com ruído.');
  assert.equal(camera_notes({ shutter: 1 / 60, focal: 24, iso: 100, flash_on: false }), '', '1/60 is fast enough at 24 mm');
});

test('colour of a light by its temperature, white balance and grain', () => {
  assert.deepEqual(kelvin_rgb(5500), { r: 1, g: 1, b: 1 });
  const warm = kelvin_rgb(3200);
  assert.equal(warm.r, 1);
  assert.ok(Math.abs(warm.g - 0.568) < 0.002, `green ${warm.g}`);
  assert.ok(Math.abs(warm.b - 0.273) < 0.002, `blue ${warm.b}`);
  assert.deepEqual(kelvin_rgb(500), kelvin_rgb(1000));
  assert.deepEqual(kelvin_rgb(90000), kelvin_rgb(40000));
  const gains = white_balance_gains(3200, 50);
  assert.ok(Math.abs(gains.r * warm.r - warm.g) < 1e-12 && Math.abs(gains.b * warm.b - warm.g) < 1e-12);
  assert.equal(gains.g, 2 ** -0.5);
  assert.equal(grain_amount(400), 0);
  assert.ok(Math.abs(grain_amount(1600) - 0.24) < 1e-12);
});

test('the per-source list: ambient first, small bounces left out, the selected row marked', () => {
  const rows = source_rows({
    ambient: { name: 'Café', lux: 179.6, H: 1.4 }, total: 200, iso: 100, selected: 'luz1',
    fixtures: [{ id: 'luz1', name: 'Softbox 60×90', H: 160 }, { id: 'peça2', name: 'Rebatedor branco 100', bounce: true, H: 1 },
      { id: 'peça3', name: 'Rebatedor prata 100', bounce: true, H: 30 }, { id: 'luz4', name: 'Snoot', H: 0 }],
  });
  assert.deepEqual(rows.map((r) => [r.text, r.value, r.cls]), [
    ['ambiente · Café (180 lx)', meter_text(meter_f_number(1.4, 100)), ''],
    ['luz1 · Softbox 60×90', 'f/8', 'sel'],
    ['peça3 · Rebatedor prata 100 (rebate)', meter_text(meter_f_number(30, 100)), ''],
    ['luz4 · Snoot', '—', ''],
  ]);
});
