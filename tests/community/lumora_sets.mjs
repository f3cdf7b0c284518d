// Synthetic sets for Lumora's rules: set documents shaped as the studio writes them, with a meter
// reading made up per light, so that the rules run without the 3D scene.
import { FixtureCatalog } from '../../ui/lumora/src/fixtures.js';

export const CATALOG = FixtureCatalog;

// A light's state with the share `H` that the made-up meter gives it.
export function light(id, modifier, pos, { H = 10, target = [0, 1.62, 0], on = true, gel = 'none', kelvin = 5500 } = {}) {
  return { id, modifier, power: 200, kelvin, gel, on, pos, target, H };
}

export function set_document(fixtures, opts = {}) {
  return {
    format: 'lumora-set', version: 1,
    backdrop: opts.backdrop || 'gray',
    camera: { focal: 85, fNumber: 8, iso: 100, shutter: 1 / 125, wb: 5500, tint: 0, pos: [0, 1.62, 3.2], target: [0, 1.6, 0], ...opts.camera },
    fixtures: fixtures.map(({ H, ...state }) => state),
    env: opts.env || 'studio', envRot: 0, envTilt: 0, envEv: 0,
    subject: true, subjectPos: opts.subjectPos || [0, 0, 0], subjectRot: opts.subjectRot || 0,
    pose: null, character: 'bust', props: opts.props || [],
    anim: opts.anim || { duration: 6, ease: 'suave', keys: [] },
  };
}

// What analyzeSet reads of a studio: its set document, its meter reading and the catalogue.
export function synthetic_studio(fixtures, opts = {}) {
  const set = set_document(fixtures, opts);
  const per = fixtures.filter((f) => f.H !== undefined).map((f) => ({ id: f.id, H: f.on === false ? 0 : f.H, bounce: false }));
  const ambient = opts.ambient || 0;
  return {
    catalog: CATALOG,
    toJson: () => structuredClone(set),
    meter: () => ({ total: per.reduce((s, p) => s + p.H, 0) + ambient, per, ambient }),
  };
}
