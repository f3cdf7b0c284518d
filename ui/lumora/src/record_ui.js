// The "Gravar vídeo" card and the card of the finished video: save it, or send it to an open
// video challenge with a poster taken from the video itself.
import { VIDEO_FORMATS, VIDEO_QUALITIES, videoSize } from './video.js';
import { openModal } from './modal.js';
import { errorText } from './elements.js';

const FPS = 30;

function modal(doc, title) {
  const back = doc.createElement('div');
  back.className = 'lm-modal-back lm-video-modal';
  const card = doc.createElement('div');
  card.className = 'lm-modal';
  card.setAttribute('role', 'dialog');
  card.setAttribute('aria-modal', 'true');
  const heading = doc.createElement('h3');
  heading.textContent = title;
  const body = doc.createElement('div');
  body.className = 'lm-modal-body';
  const buttons = doc.createElement('div');
  buttons.className = 'lm-modal-buttons';
  card.append(heading, body, buttons);
  back.append(card);
  doc.body.append(back);
  const button = (text, cls = '') => {
    const b = doc.createElement('button');
    b.type = 'button';
    b.textContent = text;
    if (cls) b.className = cls;
    buttons.append(b);
    return b;
  };
  let held = null;
  return {
    back, card, heading, body, button,
    // Takes the keyboard once the buttons are in; Escape presses `cancel`.
    hold(cancel, initial) { held = openModal(back, { cancel: () => cancel.click(), initial }); },
    close: () => (held ? held.close() : back.remove()),
  };
}

// "6 s", "1 min 30 s": the animation's length as a time text.
export function durationText(seconds) {
  const s = Math.round(seconds * 10) / 10;
  const text = (v) => String(v).replace('.', ',');
  if (s < 60) return `${text(s)} s`;
  const minutes = Math.floor(s / 60);
  const rest = Math.round((s - minutes * 60) * 10) / 10;
  return rest ? `${minutes} min ${text(rest)} s` : `${minutes} min`;
}

export const progressText = ({ frame, total, eta, width, height }) =>
  `${width}×${height} · quadro ${frame} de ${total} · faltam ~${Math.ceil(eta / 60)} min`;

// `host`: {doc, toast, anim(), record({format, quality, fps, onProgress, signal}) → Promise<Blob>,
// stopPreview(), setBusy(bool), restartLive(), after(blob)}.
export function openRecordDialog(host) {
  const { doc } = host;
  host.stopPreview?.();
  const box = modal(doc, 'Gravar vídeo');
  const format = doc.createElement('select');
  format.className = 'lm-video-format';
  for (const item of VIDEO_FORMATS) {
    const option = doc.createElement('option');
    option.value = item.key;
    option.textContent = `${item.label} · ${item.width}×${item.height}`;
    format.append(option);
  }
  const quality = doc.createElement('select');
  quality.className = 'lm-video-quality';
  for (const item of VIDEO_QUALITIES) {
    const option = doc.createElement('option');
    option.value = item.key;
    option.textContent = item.label;
    quality.append(option);
  }
  quality.value = 'boa';
  const hint = doc.createElement('p');
  hint.className = 'lm-hint';
  hint.textContent = `${durationText(host.anim().duration)} a 30 quadros por segundo: cada quadro é uma foto com path tracing, então leva alguns minutos. Dá para cancelar.`;
  const bar = doc.createElement('progress');
  bar.className = 'lm-video-progress';
  bar.max = 1;
  bar.value = 0;
  bar.hidden = true;
  const status = doc.createElement('p');
  status.className = 'lm-video-status';
  const label = (text, control) => {
    const l = doc.createElement('label');
    l.className = 'lm-field';
    l.append(text, control);
    return l;
  };
  box.body.append(label('Formato', format), label('Qualidade', quality), hint, bar, status);
  const cancel = box.button('Cancelar');
  const go = box.button('Gravar', 'primary');
  box.hold(cancel, go);
  let controller = null;

  cancel.addEventListener('click', () => {
    if (controller) controller.abort();
    else box.close();
  });
  go.addEventListener('click', async () => {
    if (controller) return;
    controller = new AbortController();
    format.disabled = true;
    quality.disabled = true;
    go.disabled = true;
    bar.hidden = false;
    const size = videoSize(format.value, quality.value);
    status.textContent = `${size.width}×${size.height} · preparando…`;
    host.setBusy(true);
    try {
      const blob = await host.record({
        format: format.value, quality: quality.value, fps: FPS, signal: controller.signal,
        onProgress: (p) => {
          bar.value = p.frame / p.total;
          status.textContent = progressText(p);
        },
      });
      box.close();
      host.after(blob);
    } catch (err) {
      box.close();
      host.toast(err?.name === 'AbortError' ? 'Gravação cancelada.' : `Não deu para gravar: ${errorText(err)}`);
    } finally {
      host.setBusy(false);
      host.restartLive?.();
    }
  });
  return box;
}

const stripQuotes = (text) => String(text || '').replace(/"/g, '');
const utcDay = (now) => now.toISOString().slice(0, 10);

// Waits for `event` on `target` at most `ms`; true when it came.
function eventWithin(target, event, ms, win) {
  return new Promise((resolve) => {
    const done = (value) => {
      win.clearTimeout(timer);
      target.removeEventListener(event, on);
      resolve(value);
    };
    const on = () => done(true);
    const timer = win.setTimeout(() => done(false), ms);
    target.addEventListener(event, on);
  });
}

// A poster for the video: a frame about a second in, at most 720 px on its long side, as JPEG;
// the photo view's picture when the player shows nothing.
export async function videoPoster(video, fallback, win = video.ownerDocument.defaultView) {
  if (!(video.readyState >= 1)) await eventWithin(video, 'loadedmetadata', 3000, win);
  if (video.readyState >= 1 && Number.isFinite(video.duration)) {
    const seeked = eventWithin(video, 'seeked', 3000, win);
    video.currentTime = Math.min(1, video.duration / 2);
    await seeked;
  }
  const w = video.videoWidth;
  const h = video.videoHeight;
  if (w > 0 && h > 0 && video.readyState >= 2) {
    const scale = Math.min(1, 720 / Math.max(w, h));
    const canvas = video.ownerDocument.createElement('canvas');
    canvas.width = Math.round(w * scale);
    canvas.height = Math.round(h * scale);
    canvas.getContext('2d').drawImage(video, 0, 0, canvas.width, canvas.height);
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/jpeg', 0.85));
    if (blob) return blob;
  }
  return fallback();
}

// `host`: {doc, toast, saveVideo(blob, name), videoChallenges() → [{id, title}], send(challenge,
// blob, poster) → {ok, refused}, posterFallback() → Promise<Blob>, now()}.
export function showResultCard(host, blob) {
  const { doc } = host;
  const win = doc.defaultView;
  const box = modal(doc, 'Vídeo pronto');
  const size = doc.createElement('h4');
  size.className = 'lm-video-size';
  size.textContent = `${(blob.size / 1048576).toFixed(1)} MB`;
  const url = win.URL.createObjectURL(blob);
  const video = doc.createElement('video');
  video.className = 'lm-video-player';
  Object.assign(video, { loop: true, muted: true, autoplay: true, playsInline: true });
  video.src = url;
  box.body.append(size, video);
  const challenges = host.videoChallenges?.() || [];
  if (challenges.length) {
    const line = doc.createElement('p');
    line.className = 'lm-hint';
    line.textContent = 'Desafios de vídeo abertos:';
    box.body.append(line);
    for (const challenge of challenges) {
      const title = stripQuotes(challenge.title);
      const send = doc.createElement('button');
      send.type = 'button';
      send.className = 'lm-video-send';
      send.textContent = `Enviar a "${title}"`;
      send.addEventListener('click', async () => {
        send.disabled = true;
        send.textContent = 'Enviando…';
        try {
          const poster = await videoPoster(video, host.posterFallback, win);
          const answer = await host.send(challenge, blob, poster);
          if (answer?.refused) {
            send.disabled = false;
            send.textContent = `Enviar a "${title}"`;
            return;
          }
          host.toast(`Vídeo enviado a "${title}".`);
          close();
        } catch (err) {
          host.toast(`Não deu para enviar: ${errorText(err)}`);
          send.disabled = false;
          send.textContent = `Enviar a "${title}"`;
        }
      });
      box.body.append(send);
    }
  }
  const save = box.button('Salvar no computador', 'primary');
  const closeButton = box.button('Fechar');
  function close() {
    box.close();
    video.removeAttribute('src');
    win.URL.revokeObjectURL(url);
  }
  save.addEventListener('click', async () => {
    try {
      const saved = await host.saveVideo(blob, `lumora-${utcDay(host.now ? host.now() : new Date())}.mp4`);
      host.toast(saved ? 'Vídeo salvo.' : 'Não foi salvo.');
    } catch (err) {
      host.toast(`Não deu para salvar: ${errorText(err)}`);
    }
  });
  closeButton.addEventListener('click', close);
  box.hold(closeButton, save);
  return { ...box, video, url, close };
}
