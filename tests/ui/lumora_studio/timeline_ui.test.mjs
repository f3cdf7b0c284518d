// The timeline bar, the recording card and the result card under jsdom, with a stand-in host.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { JSDOM } from 'jsdom';

import { newAnimation } from '../../../ui/lumora/src/animation.js';
import { durationText, openRecordDialog, progressText, showResultCard } from '../../../ui/lumora/src/record_ui.js';
import { createTimeline } from '../../../ui/lumora/src/timeline.js';

function setup({ unlocked = true } = {}) {
  const dom = new JSDOM('<!doctype html><body><div id="bar"></div></body>', { pretendToBeVisual: true });
  const doc = dom.window.document;
  const toasts = [];
  const shown = [];
  const checks = [];
  let cam = { pos: [0, 1.6, 3], target: [0, 1.6, 0], focal: 85 };
  const studio = { anim: newAnimation() };
  let records = 0;
  const host = {
    doc, root: doc.getElementById('bar'), studio,
    toast: (t) => toasts.push(t),
    camera: () => cam,
    show: (s) => shown.push(s),
    isUnlocked: () => unlocked,
    checkLock: (kind, id) => { checks.push(`${kind}:${id}`); if (!unlocked) toasts.push('Bloqueado'); return unlocked; },
    record: () => { records++; },
    requestFrame: (fn) => dom.window.setTimeout(fn, 5),
    cancelFrame: (id) => dom.window.clearTimeout(id),
    now: () => Date.now(),
  };
  const bar = createTimeline(host);
  // jsdom has no layout: the track is 600 px wide from x = 0.
  bar.elements.track.getBoundingClientRect = () => ({ left: 0, width: 600, top: 0, height: 20 });
  return { dom, doc, bar, host, toasts, shown, checks, studio, set_cam: (c) => { cam = c; }, records: () => records };
}

const click = (node) => node.dispatchEvent(new node.ownerDocument.defaultView.MouseEvent('click', { bubbles: true }));
const pointer = (node, type, clientX) => {
  const win = (node.ownerDocument || node).defaultView;
  const event = new win.MouseEvent(type, { bubbles: true, clientX });
  node.dispatchEvent(event);
};

test('marking points: the first toast, the next at the head, a clash one second after the latest, update and delete', () => {
  const { bar, toasts, studio, set_cam, doc } = setup();
  const { add, update, remove, play, record, clock } = bar.elements;
  assert.deepEqual([update.disabled, remove.disabled, play.disabled, record.disabled], [true, true, true, true]);
  click(add);
  assert.equal(toasts.at(-1), 'Primeiro ponto marcado. Mova a câmera e marque outro para ela andar.');
  set_cam({ pos: [1, 1.6, 3], target: [0, 1.6, 0], focal: 70 });
  click(add);
  assert.equal(toasts.at(-1), 'Ponto em 1,0 s.', 'the head sat on the first key: one second after it');
  assert.deepEqual(studio.anim.keys.map((k) => k.t), [0, 1]);
  assert.equal(clock.textContent, '1,0 s');
  assert.deepEqual([update.disabled, remove.disabled, play.disabled, record.disabled], [false, false, false, false]);
  assert.equal(doc.querySelectorAll('.lm-tl-key').length, 2);
  assert.equal(doc.querySelectorAll('.lm-tl-key.selected').length, 1);

  set_cam({ pos: [2, 2, 2], target: [0, 1, 0], focal: 50 });
  click(update);
  assert.equal(toasts.at(-1), 'Ponto atualizado com a câmera atual.');
  assert.deepEqual(studio.anim.keys[1].pos, [2, 2, 2]);
  click(remove);
  assert.deepEqual(studio.anim.keys.map((k) => k.t), [0]);
  assert.equal(update.disabled, true);
});

test('the track moves the head and shows that moment; a key marker drags to a tenth of a second', () => {
  const { bar, studio, shown, doc } = setup();
  studio.anim.keys = [
    { t: 0, pos: [0, 1, 3], target: [0, 1, 0], focal: 50 },
    { t: 6, pos: [6, 1, 3], target: [0, 1, 0], focal: 50 },
  ];
  bar.render();
  pointer(bar.elements.track, 'pointerdown', 300);
  assert.equal(bar.head(), 3);
  assert.equal(bar.elements.clock.textContent, '3,0 s');
  assert.equal(shown.at(-1).pos[0], 3, 'halfway, eased');
  const mark = doc.querySelectorAll('.lm-tl-key')[1];
  pointer(mark, 'pointerdown', 600);
  assert.equal(bar.selected(), studio.anim.keys[1]);
  pointer(doc, 'pointermove', 461);
  assert.equal(studio.anim.keys[1].t, 4.6);
  pointer(doc, 'pointerup', 461);
  pointer(doc, 'pointermove', 100);
  assert.equal(studio.anim.keys[1].t, 4.6, 'released: no more dragging');
});

test('duration 6 → 3 s rescales the keys and keeps the head inside; the ease selector sets the ease', () => {
  const { bar, studio } = setup();
  studio.anim.keys = [
    { t: 0, pos: [0, 1, 3], target: [0, 1, 0], focal: 50 },
    { t: 4.5, pos: [1, 1, 3], target: [0, 1, 0], focal: 50 },
  ];
  bar.render();
  pointer(bar.elements.track, 'pointerdown', 500);
  const { duration, ease } = bar.elements;
  duration.value = '3';
  duration.dispatchEvent(new duration.ownerDocument.defaultView.Event('change'));
  assert.deepEqual([studio.anim.duration, studio.anim.keys[1].t, bar.head()], [3, 2.3, 3]);
  duration.value = 'x';
  duration.dispatchEvent(new duration.ownerDocument.defaultView.Event('change'));
  assert.equal(duration.value, '3', 'an invalid entry shows the old duration again');
  ease.value = 'continuo';
  ease.dispatchEvent(new ease.ownerDocument.defaultView.Event('change'));
  assert.equal(studio.anim.ease, 'continuo');
});

test('locked features: "+ Ponto" and "● Gravar vídeo" look locked and refuse', () => {
  const { bar, studio, checks, records } = setup({ unlocked: false });
  studio.anim.keys = [
    { t: 0, pos: [0, 1, 3], target: [0, 1, 0], focal: 50 },
    { t: 2, pos: [1, 1, 3], target: [0, 1, 0], focal: 50 },
  ];
  bar.render();
  assert.ok(bar.elements.add.classList.contains('locked'));
  assert.ok(bar.elements.record.classList.contains('locked'));
  click(bar.elements.add);
  click(bar.elements.record);
  assert.deepEqual(checks, ['feature:animation', 'feature:video']);
  assert.equal(studio.anim.keys.length, 2);
  assert.equal(records(), 0);
});

test('the preview plays from the head to the end, then stops; "■ Parar" stops it', async () => {
  const { bar, studio, shown } = setup();
  studio.anim.duration = 1;
  studio.anim.keys = [
    { t: 0, pos: [0, 1, 3], target: [0, 1, 0], focal: 50 },
    { t: 1, pos: [1, 1, 3], target: [0, 1, 0], focal: 50 },
  ];
  bar.render();
  click(bar.elements.play);
  assert.equal(bar.elements.play.textContent, '■ Parar');
  click(bar.elements.play);
  assert.equal(bar.playing(), false);
  assert.equal(bar.elements.play.textContent, '▶ Prévia');
  studio.anim.duration = 0.2;
  click(bar.elements.play);
  await new Promise((resolve) => setTimeout(resolve, 400));
  assert.equal(bar.playing(), false);
  assert.ok(shown.length > 2, 'several moments shown');
  assert.ok(Math.abs(bar.head() - 0.2) < 1e-9, 'stopped at the end');
});

test('the recording card: the lists, the hint, progress, then the result; an abort toasts "Gravação cancelada."', async () => {
  const { doc, dom } = setup();
  const toasts = [];
  const busy = [];
  let results = 0;
  let finish;
  const host = {
    doc, toast: (t) => toasts.push(t), anim: () => ({ duration: 6 }),
    setBusy: (b) => busy.push(b), restartLive: () => busy.push('live'), after: () => results++,
    record: (options) => new Promise((resolve, reject) => {
      options.onProgress({ frame: 3, total: 180, eta: 61, width: 810, height: 1440 });
      options.signal.addEventListener('abort', () => reject(Object.assign(new Error('cancelado'), { name: 'AbortError' })));
      finish = () => resolve(new dom.window.Blob(['x']));
    }),
  };
  let box = openRecordDialog(host);
  const options = [...box.body.querySelectorAll('.lm-video-format option')].map((o) => o.textContent);
  assert.deepEqual(options, ['Vertical 9:16 (Reels, TikTok) · 1080×1920', 'Retrato 2:3 · 1080×1620', 'Horizontal 16:9 · 1920×1080', 'Quadrado 1:1 · 1080×1080']);
  assert.equal(box.body.querySelector('.lm-video-quality').value, 'boa');
  assert.match(box.body.querySelector('.lm-hint').textContent, /^6 s a 30 quadros por segundo: cada quadro é uma foto com path tracing/);
  const [cancel, go] = box.card.querySelectorAll('.lm-modal-buttons button');
  click(go);
  assert.equal(box.body.querySelector('.lm-video-status').textContent, '810×1440 · quadro 3 de 180 · faltam ~2 min');
  assert.equal(box.body.querySelector('.lm-video-format').disabled, true);
  finish();
  await new Promise((resolve) => setTimeout(resolve, 0));
  assert.equal(results, 1);
  assert.equal(doc.querySelector('.lm-video-modal'), null, 'the card closed');
  assert.deepEqual(busy, [true, false, 'live']);

  box = openRecordDialog(host);
  click(box.card.querySelectorAll('.lm-modal-buttons button')[1]);
  click(box.card.querySelectorAll('.lm-modal-buttons button')[0]);
  await new Promise((resolve) => setTimeout(resolve, 0));
  assert.equal(toasts.at(-1), 'Gravação cancelada.');

  host.record = async () => { throw new Error('o codificador H.264 deste computador não aceita 540×960'); };
  box = openRecordDialog(host);
  click(box.card.querySelectorAll('.lm-modal-buttons button')[1]);
  await new Promise((resolve) => setTimeout(resolve, 0));
  assert.equal(toasts.at(-1), 'Não deu para gravar: o codificador H.264 deste computador não aceita 540×960');
  box = openRecordDialog(host);
  click(box.card.querySelectorAll('.lm-modal-buttons button')[0]);
  assert.equal(doc.querySelector('.lm-video-modal'), null, '"Cancelar" before recording closes the card');
  assert.deepEqual([durationText(6), durationText(12.5), durationText(90)], ['6 s', '12,5 s', '1 min 30 s']);
  assert.equal(progressText({ frame: 1, total: 30, eta: 0, width: 2, height: 2 }), '2×2 · quadro 1 de 30 · faltam ~0 min');
});

test('the result card: its size, saving by date, the challenge buttons, a refusal and closing', async () => {
  const { doc, dom } = setup();
  dom.window.URL.createObjectURL = () => 'blob:video';
  const revoked = [];
  dom.window.URL.revokeObjectURL = (u) => revoked.push(u);
  const toasts = [];
  const saves = [];
  const sends = [];
  let refuse = true;
  const host = {
    doc, toast: (t) => toasts.push(t), now: () => new Date('2026-12-18T23:30:00Z'),
    saveVideo: async (blob, name) => { saves.push(name); return saves.length === 1 ? '/tmp/x.mp4' : null; },
    videoChallenges: () => [{ id: 'v1', title: 'Giro "360"' }],
    posterFallback: async () => new dom.window.Blob(['jpeg']),
    send: async (challenge, blob, poster) => { sends.push([challenge.id, poster.size]); return refuse ? { refused: true } : { ok: true }; },
  };
  const blob = new dom.window.Blob([new Uint8Array(1572864)]);
  const card = showResultCard(host, blob);
  assert.equal(card.body.querySelector('.lm-video-size').textContent, '1.5 MB');
  assert.equal(card.video.loop && card.video.muted, true);
  const send = card.body.querySelector('.lm-video-send');
  assert.equal(send.textContent, 'Enviar a "Giro 360"');
  const [save, close] = card.card.querySelectorAll('.lm-modal-buttons button');
  click(save);
  await new Promise((resolve) => setTimeout(resolve, 0));
  click(save);
  await new Promise((resolve) => setTimeout(resolve, 0));
  assert.deepEqual(saves, ['lumora-2026-12-18.mp4', 'lumora-2026-12-18.mp4']);
  assert.deepEqual(toasts, ['Vídeo salvo.', 'Não foi salvo.']);

  // jsdom's player has metadata but never a picture: the poster is the photo view's.
  Object.defineProperty(card.video, 'readyState', { value: 1 });
  click(send);
  assert.equal(send.textContent, 'Enviando…');
  await new Promise((resolve) => setTimeout(resolve, 20));
  assert.deepEqual(sends, [['v1', 4]]);
  assert.equal(send.disabled, false, 'a refusal gives the button back');
  refuse = false;
  click(send);
  await new Promise((resolve) => setTimeout(resolve, 20));
  assert.equal(toasts.at(-1), 'Vídeo enviado a "Giro 360".');
  assert.equal(doc.querySelector('.lm-video-modal'), null);
  assert.deepEqual(revoked, ['blob:video']);
  void close;
});
