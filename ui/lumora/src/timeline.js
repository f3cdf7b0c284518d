// The camera timeline under the set-up view: keys on a track, the play head, the real-time preview
// and the way into the recording dialog. The host gives the camera and shows it; this bar edits
// `studio.anim`.
import {
  EASES, add_key, new_animation, delete_key, drag_key_time, preview_start, rescale_duration, sample_camera, time_text, update_key,
} from './animation.js';

// `host`: {doc, root, studio, toast, camera() → {pos, target, focal}, show(sample), is_unlocked(kind, id),
// check_lock(kind, id), lock_text(kind, id), record(), changed(), request_frame(fn), cancel_frame(id),
// now() in ms}. Answers the bar's handle.
export function create_timeline(host) {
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
    if (!current || !Number.isFinite(current.duration) || !current.ease) host.studio.anim = { ...new_animation(), ...current };
    return host.studio.anim;
  };

  const add = el('button', { type: 'button', className: 'lm-tl-add', textContent: '+ Ponto' });
  const update = el('button', { type: 'button', className: 'lm-tl-update', textContent: 'Atualizar' });
  const remove = el('button', { type: 'button', className: 'lm-tl-delete', textContent: 'Excluir' });
  const duration = el('input', { type: 'number', className: 'lm-tl-duration', min: '1', max: '60', step: '0.5' });
  const ease = el('select', { className: 'lm-tl-ease' });
  for (const [key, label] of EASES) ease.append(el('option', { value: key, textContent: label }));
  const track = el('div', { className: 'lm-tl-track' });
  const marker_layer = el('div', { className: 'lm-tl-keys' });
  const play_head = el('div', { className: 'lm-tl-head' });
  track.append(marker_layer, play_head);
  const clock = el('span', { className: 'lm-tl-time' });
  const play = el('button', { type: 'button', className: 'lm-tl-play', textContent: '▶ Prévia' });
  const record = el('button', { type: 'button', className: 'lm-tl-record', textContent: '● Gravar vídeo' });
  root.classList.add('lm-timeline');
  root.append(
    el('div', { className: 'lm-tl-row' }, el('span', { className: 'lm-tl-title', textContent: 'Câmera animada' }), add, update, remove,
      el('label', { className: 'lm-tl-field' }, 'Duração ', duration, ' s'), ease, clock, play, record),
    track,
  );

  const show_at = (t) => {
    const sample = sample_camera(anim(), t);
    if (sample) host.show(sample);
  };

  function render() {
    const a = anim();
    const keys = a.keys || [];
    duration.value = String(a.duration);
    ease.value = a.ease === 'continuo' ? 'continuo' : 'suave';
    marker_layer.replaceChildren(...keys.map((key) => {
      const mark = el('button', { type: 'button', className: `lm-tl-key${key === selected ? ' selected' : ''}`, title: `${time_text(key.t)} s` });
      mark.style.left = `${(key.t / a.duration) * 100}%`;
      mark.addEventListener('pointerdown', (event) => start_drag(event, key));
      return mark;
    }));
    play_head.style.left = `${(head / a.duration) * 100}%`;
    clock.textContent = `${time_text(head)} s`;
    update.disabled = !selected;
    remove.disabled = !selected;
    play.textContent = playing ? '■ Parar' : '▶ Prévia';
    play.disabled = !playing && keys.length < 2;
    record.disabled = keys.length < 2;
    refresh_locks();
  }

  function refresh_locks() {
    for (const [button, id] of [[add, 'animation'], [record, 'video']]) {
      const locked = !host.is_unlocked('feature', id);
      button.classList.toggle('locked', locked);
      button.dataset.lock = locked ? host.lock_text?.('feature', id) || '' : '';
    }
  }

  const changed = () => {
    render();
    host.changed?.();
  };

  function select_key(key) {
    selected = key;
    if (key) {
      head = key.t;
      host.show({ pos: [...key.pos], target: [...key.target], focal: key.focal });
    }
    changed();
  }

  function time_at(event) {
    const box = track.getBoundingClientRect();
    const share = box.width > 0 ? (event.clientX - box.left) / box.width : 0;
    return Math.min(1, Math.max(0, share)) * anim().duration;
  }

  function start_drag(event, key) {
    event.stopPropagation();
    event.preventDefault?.();
    select_key(key);
    const move = (moved) => {
      key.t = drag_key_time(anim(), time_at(moved));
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
    if (!host.check_lock('feature', 'animation')) return;
    const { key, message } = add_key(anim(), head, host.camera());
    host.toast(message);
    select_key(key);
  });
  update.addEventListener('click', () => {
    if (!selected) return;
    update_key(selected, host.camera());
    host.toast('Ponto atualizado com a câmera atual.');
    changed();
  });
  remove.addEventListener('click', () => {
    if (!selected) return;
    delete_key(anim(), selected);
    selected = null;
    changed();
  });
  duration.addEventListener('change', () => {
    const next = rescale_duration(anim(), duration.value);
    head = Math.min(head, next);
    changed();
  });
  ease.addEventListener('change', () => {
    anim().ease = ease.value;
    show_at(head);
    changed();
  });
  track.addEventListener('pointerdown', (event) => {
    if (event.target !== track && event.target !== play_head && event.target !== marker_layer) return;
    head = time_at(event);
    selected = null;
    show_at(head);
    changed();
  });

  function stop() {
    if (!playing) return;
    host.cancel_frame(playing.frame);
    playing = null;
    render();
  }

  function preview() {
    if (anim().keys.length < 2) return;
    const from = preview_start(anim(), head);
    const started = host.now();
    const step = () => {
      head = Math.min(anim().duration, from + (host.now() - started) / 1000);
      show_at(head);
      if (head >= anim().duration) {
        playing = null;
        changed();
        return;
      }
      playing.frame = host.request_frame(step);
      render();
    };
    playing = { frame: 0 };
    selected = null;
    step();
  }
  play.addEventListener('click', () => (playing ? stop() : preview()));
  record.addEventListener('click', () => {
    if (anim().keys.length < 2) return;
    if (!host.check_lock('feature', 'video')) return;
    stop();
    host.record();
  });

  render();
  return {
    render,
    stop,
    refresh_locks,
    deselect() { selected = null; render(); },
    head: () => head,
    selected: () => selected,
    playing: () => Boolean(playing),
    // The set-up view draws the path through these, the selected key white.
    keys: () => anim().keys || [],
    elements: { add, update, remove, duration, ease, track, play, record, clock },
  };
}
