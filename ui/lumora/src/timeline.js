// The camera timeline under the set-up view: keys on a track, the play head, the real-time preview
// and the way into the recording dialog. The host gives the camera and shows it; this bar edits
// `studio.anim`.
import {
  EASES, addKey, newAnimation, deleteKey, dragKeyTime, previewStart, rescaleDuration, sampleCamera, timeText, updateKey,
} from './animation.js';

// `host`: {doc, root, studio, toast, camera() → {pos, target, focal}, show(sample), isUnlocked(kind, id),
// checkLock(kind, id), lockText(kind, id), record(), changed(), requestFrame(fn), cancelFrame(id),
// now() in ms}. Answers the bar's handle.
export function createTimeline(host) {
  const { doc, root } = host;
  const el = (tag, props = {}, ...children) => {
    const node = doc.createElement(tag);
    Object.assign(node, props);
    node.append(...children);
    return node;
  };
  let head = 0;
  let selected = null;
  let playing = null;
  // A scene may hold a bare {keys} until its first set is read: the missing fields take their defaults.
  const anim = () => {
    const current = host.studio.anim;
    if (!current || !Number.isFinite(current.duration) || !current.ease) host.studio.anim = { ...newAnimation(), ...current };
    return host.studio.anim;
  };

  const add = el('button', { type: 'button', className: 'lm-tl-add', textContent: '+ Ponto' });
  const update = el('button', { type: 'button', className: 'lm-tl-update', textContent: 'Atualizar' });
  const remove = el('button', { type: 'button', className: 'lm-tl-delete', textContent: 'Excluir' });
  const duration = el('input', { type: 'number', className: 'lm-tl-duration', min: '1', max: '60', step: '0.5' });
  const ease = el('select', { className: 'lm-tl-ease' });
  for (const [key, label] of EASES) ease.append(el('option', { value: key, textContent: label }));
  const track = el('div', { className: 'lm-tl-track' });
  const markerLayer = el('div', { className: 'lm-tl-keys' });
  const playHead = el('div', { className: 'lm-tl-head' });
  track.append(markerLayer, playHead);
  const clock = el('span', { className: 'lm-tl-time' });
  const play = el('button', { type: 'button', className: 'lm-tl-play', textContent: '▶ Prévia' });
  const record = el('button', { type: 'button', className: 'lm-tl-record', textContent: '● Gravar vídeo' });
  root.classList.add('lm-timeline');
  root.append(
    el('div', { className: 'lm-tl-row' }, el('span', { className: 'lm-tl-title', textContent: 'Câmera animada' }), add, update, remove,
      el('label', { className: 'lm-tl-field' }, 'Duração ', duration, ' s'), ease, clock, play, record),
    track,
  );

  const showAt = (t) => {
    const sample = sampleCamera(anim(), t);
    if (sample) host.show(sample);
  };

  function render() {
    const a = anim();
    const keys = a.keys || [];
    duration.value = String(a.duration);
    ease.value = a.ease === 'continuo' ? 'continuo' : 'suave';
    markerLayer.replaceChildren(...keys.map((key) => {
      const mark = el('button', { type: 'button', className: `lm-tl-key${key === selected ? ' selected' : ''}`, title: `${timeText(key.t)} s` });
      mark.style.left = `${(key.t / a.duration) * 100}%`;
      mark.addEventListener('pointerdown', (event) => startDrag(event, key));
      return mark;
    }));
    playHead.style.left = `${(head / a.duration) * 100}%`;
    clock.textContent = `${timeText(head)} s`;
    update.disabled = !selected;
    remove.disabled = !selected;
    play.textContent = playing ? '■ Parar' : '▶ Prévia';
    play.disabled = !playing && keys.length < 2;
    record.disabled = keys.length < 2;
    refreshLocks();
  }

  function refreshLocks() {
    for (const [button, id] of [[add, 'animation'], [record, 'video']]) {
      const locked = !host.isUnlocked('feature', id);
      button.classList.toggle('locked', locked);
      button.dataset.lock = locked ? host.lockText?.('feature', id) || '' : '';
    }
  }

  const changed = () => {
    render();
    host.changed?.();
  };

  function selectKey(key) {
    selected = key;
    if (key) {
      head = key.t;
      host.show({ pos: [...key.pos], target: [...key.target], focal: key.focal });
    }
    changed();
  }

  function timeAt(event) {
    const box = track.getBoundingClientRect();
    const share = box.width > 0 ? (event.clientX - box.left) / box.width : 0;
    return Math.min(1, Math.max(0, share)) * anim().duration;
  }

  function startDrag(event, key) {
    event.stopPropagation();
    event.preventDefault?.();
    selectKey(key);
    const move = (moved) => {
      key.t = dragKeyTime(anim(), timeAt(moved));
      head = key.t;
      changed();
    };
    const up = () => {
      doc.removeEventListener('pointermove', move);
      doc.removeEventListener('pointerup', up);
    };
    doc.addEventListener('pointermove', move);
    doc.addEventListener('pointerup', up);
  }

  add.addEventListener('click', () => {
    if (!host.checkLock('feature', 'animation')) return;
    const { key, message } = addKey(anim(), head, host.camera());
    host.toast(message);
    selectKey(key);
  });
  update.addEventListener('click', () => {
    if (!selected) return;
    updateKey(selected, host.camera());
    host.toast('Ponto atualizado com a câmera atual.');
    changed();
  });
  remove.addEventListener('click', () => {
    if (!selected) return;
    deleteKey(anim(), selected);
    selected = null;
    changed();
  });
  duration.addEventListener('change', () => {
    const next = rescaleDuration(anim(), duration.value);
    head = Math.min(head, next);
    changed();
  });
  ease.addEventListener('change', () => {
    anim().ease = ease.value;
    showAt(head);
    changed();
  });
  track.addEventListener('pointerdown', (event) => {
    if (event.target !== track && event.target !== playHead && event.target !== markerLayer) return;
    head = timeAt(event);
    selected = null;
    showAt(head);
    changed();
  });

  function stop() {
    if (!playing) return;
    host.cancelFrame(playing.frame);
    playing = null;
    render();
  }

  function preview() {
    if (anim().keys.length < 2) return;
    const from = previewStart(anim(), head);
    const started = host.now();
    const step = () => {
      head = Math.min(anim().duration, from + (host.now() - started) / 1000);
      showAt(head);
      if (head >= anim().duration) {
        playing = null;
        changed();
        return;
      }
      playing.frame = host.requestFrame(step);
      render();
    };
    playing = { frame: 0 };
    selected = null;
    step();
  }
  play.addEventListener('click', () => (playing ? stop() : preview()));
  record.addEventListener('click', () => {
    if (anim().keys.length < 2) return;
    if (!host.checkLock('feature', 'video')) return;
    stop();
    host.record();
  });

  render();
  return {
    render,
    stop,
    refreshLocks,
    deselect() { selected = null; render(); },
    head: () => head,
    selected: () => selected,
    playing: () => Boolean(playing),
    // The set-up view draws the path through these, the selected key white.
    keys: () => anim().keys || [],
    elements: { add, update, remove, duration, ease, track, play, record, clock },
  };
}
