/* global module, require */
// The logger's viewer: which thumbnail and which sample a frame shows (needs no page), and the
// viewer, playback and segment list on the screen.
(function () {
  'use strict';

  const node = typeof module === 'object' && module && module.exports;
  const { decimal } = node ? require('./app.js') : window.app;
  // Read when the screen builds its part: by then every logger file has filled the namespace.
  const D = node ? Object.assign({}, require('./dc_timecode.js'), require('./dc_scoring.js'), require('./dc_labels.js')) : window.app.decupador;

  // ---- Viewer logic ----

  function thumbIndex(a, sample) {
    const step = Number(a && a.thumbStep) || 0;
    return step > 0 ? Math.floor(sample / step) * step : -1;
  }

  // The last sample whose frame is at most `frame` (0 when none is).
  function sampleAt(samples, frame) {
    let lo = 0;
    let hi = samples.length - 1;
    let found = 0;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (samples[mid].f <= frame) {
        found = mid;
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    return found;
  }


  // The viewer, playback and the current clip's segment list. `screen` holds what the screen's parts
  // share: the state, the page helpers and each part's functions (another part's looked up when
  // called).
  function viewerScreen(screen) {
    const { st, $, el, view, invoke, dataUrl } = screen;
    const { round, rate, tcToFrames, framesToTc, isDrop, dur, FLAGS, M, measure, parts, exMask, flagsOf, NO_MOVE, segText } = D;

    // ---- Viewer ----

    const ROWS = [
      { group: 'focus', title: 'Foco', rows: [['Nitidez', 'sharp', 'suave', 'nítido'], ['Detalhe', 'detail', 'liso', 'detalhado'], ['Foco estável', 'fstab', 'procurando', 'travado']] },
      { group: 'exposure', title: 'Exposição', rows: [['Latitude', 'flex', 'estourado', 'flexível'], ['Cintilação', 'flicker', 'piscando', 'estável'], ['Luminância', 'luma', 'escuro', 'claro']] },
      { group: 'motion', title: 'Movimento', rows: [['Câmera', 'camera', 'parada', 'andando'], ['Na cena', 'subject', 'parado', 'agitado'], ['Estabilidade', 'stab', 'tremido', 'suave']] },
    ];
    const MOTION_CLASS = { static: 'parada', pan: 'panorâmica', tilt: 'inclinação', zoom: 'zoom', rotate: 'rotação', handheld: 'na mão' };
    const STILL_MS_PROXY = 700;
    const STILL_MS_THUMBS = 450;
    const THUMBS_KEPT = 400;

    const video = $('dc-video');
    const still = $('dc-v-img');
    let stillTimer = null;
    let playTimer = null;
    let playFrameId = null;

    function curClip() {
      const clip = st.clips[st.cur.clip];
      return clip && clip.a ? clip : null;
    }

    function curSample() {
      const clip = curClip();
      return clip ? (clip.a.samples || [])[st.cur.sample] || null : null;
    }

    // Thumbnails by folder and index, newest last; at most THUMBS_KEPT of them.
    const thumbs = new Map();
    const thumbsAsked = new Map();

    function thumbKey(clip, index) {
      return clip.thumbs + '\n' + index;
    }

    function cachedThumb(clip, sample) {
      const index = thumbIndex(clip.a, sample);
      if (!clip.thumbs || index < 0) return null;
      const key = thumbKey(clip, index);
      const url = thumbs.get(key);
      if (url === undefined) return null;
      thumbs.delete(key);
      thumbs.set(key, url);
      return url;
    }

    function thumbUrl(clip, sample) {
      const index = thumbIndex(clip.a, sample);
      if (!clip.thumbs || index < 0) return Promise.resolve(null);
      const hit = cachedThumb(clip, sample);
      if (hit) return Promise.resolve(hit);
      const key = thumbKey(clip, index);
      if (thumbsAsked.has(key)) return thumbsAsked.get(key);
      const asked = invoke('dc_thumb', { dir: clip.thumbs, index }).then((b64) => {
        const url = dataUrl('image/jpeg', b64);
        if (url) {
          thumbs.set(key, url);
          while (thumbs.size > THUMBS_KEPT) thumbs.delete(thumbs.keys().next().value);
        }
        return url;
      }, () => null).finally(() => thumbsAsked.delete(key));
      thumbsAsked.set(key, asked);
      return asked;
    }

    function select(ci, si) {
      const clip = st.clips[ci];
      if (!clip || !clip.a) return;
      if (st.playing === 'proxy') stopPlay();
      const samples = clip.a.samples || [];
      const changed = ci !== st.cur.clip;
      st.cur = { clip: ci, sample: Math.min(Math.max(0, si), Math.max(0, samples.length - 1)) };
      renderViewer(true);
      screen.drawTimeline();
      if (changed) {
        for (const item of $('dc-list').querySelectorAll('.dc-item')) item.classList.toggle('on', Number(item.dataset.index) === ci);
        renderSegments();
        screen.renderStabButton();
      }
    }

    function analyzedFrom(ci, d) {
      for (let i = ci + d; i >= 0 && i < st.clips.length; i += d) if (st.clips[i].a) return i;
      return -1;
    }

    // Moves d samples, into the next or previous analyzed clip past the ends; false when there
    // is nowhere to go.
    function step(d) {
      const clip = curClip();
      if (!clip) return false;
      const n = (clip.a.samples || []).length;
      const to = st.cur.sample + d;
      if (to >= 0 && to < n) {
        select(st.cur.clip, to);
        return true;
      }
      const ci = analyzedFrom(st.cur.clip, d > 0 ? 1 : -1);
      if (ci < 0) return false;
      select(ci, d > 0 ? 0 : (st.clips[ci].a.samples || []).length - 1);
      return true;
    }

    function stepClip(d) {
      const ci = analyzedFrom(st.cur.clip, d > 0 ? 1 : -1);
      if (ci >= 0) select(ci, 0);
    }

    function shownFrame(s) {
      return st.playing === 'proxy' && st.playFrame !== null ? st.playFrame : s.f;
    }

    function renderTimecode() {
      const clip = curClip();
      const s = curSample();
      if (!clip || !s) {
        $('dc-tc').textContent = '00:00:00:00';
        return;
      }
      const r = rate(clip.a);
      $('dc-tc').textContent = framesToTc(tcToFrames(clip.a.timecode || '00:00:00:00', r) + shownFrame(s), r, isDrop(clip.a));
    }

    function renderInfo() {
      const clip = curClip();
      const s = curSample();
      $('dc-v-title').textContent = clip ? clip.name : 'Nenhum clipe';
      if (clip) {
        const a = clip.a;
        const r = rate(a);
        const fps = r.ntsc ? decimal(r.fps, 3) : String(r.tb);
        $('dc-v-meta').textContent = `${a.codec ? String(a.codec).toUpperCase() : '?'} · ${a.width}×${a.height} · ${fps} fps · ${a.timecode || '00:00:00:00'}`;
      } else {
        $('dc-v-meta').textContent = '';
      }
      const score = $('dc-v-score');
      score.textContent = s ? `${round(s.score * 100)}%` : '—';
      score.classList.toggle('pass', Boolean(s && s.ok && round(s.score * 100) >= st.thr));
      $('dc-v-empty').hidden = st.clips.length > 0;
      renderTimecode();
      renderMetrics(s);
      renderGauge(clip, s);
      renderFlagChips(s);
    }

    function renderMetrics(s) {
      const p = s ? parts(st, s.m) : null;
      for (const g of ROWS) {
        $(`dc-m-${g.group}`).textContent = p ? decimal(p[g.group], 2) : '—';
        for (const [, key, low, high] of g.rows) {
          const value = s ? measure(s.m, M[key]) : 0;
          $(`dc-m-${key}`).style.setProperty('--v', s ? `${Math.min(100, Math.max(0, value))}%` : '0%');
          $(`dc-m-${key}-t`).textContent = s ? `${value >= 50 ? high : low} ${round(value)}` : '—';
        }
      }
    }

    function renderGauge(clip, s) {
      const fps = clip ? rate(clip.a).fps : 0;
      const mv = (s && Array.isArray(s.mv) ? s.mv : NO_MOVE).map((v) => Number(v) || 0);
      const reach = (v) => Math.min(44, Math.max(-44, (v * fps * 40) / 0.6));
      const vec = $('dc-motion-vec');
      vec.setAttribute('x2', s ? reach(mv[0]).toFixed(1) : '0');
      vec.setAttribute('y2', s ? reach(mv[1]).toFixed(1) : '0');
      $('dc-motion-class').textContent = s ? (MOTION_CLASS[s.mc] ?? String(s.mc ?? '')) : '';
      const pct = (v) => `${decimal(100 * v * fps, 1)}%/s`;
      $('dc-motion-pan').textContent = s ? pct(mv[0]) : '—';
      $('dc-motion-tilt').textContent = s ? pct(mv[1]) : '—';
      $('dc-motion-zoom').textContent = s ? pct(mv[2]) : '—';
      $('dc-motion-rot').textContent = s ? `${decimal((mv[3] * fps * 180) / Math.PI, 1)}°/s` : '—';
    }

    function renderFlagChips(s) {
      const chips = [];
      if (s) {
        const fl = flagsOf(s);
        const mask = exMask(st);
        for (const f of FLAGS) {
          if (!(fl & f.bit)) continue;
          chips.push(el('span', 'dc-chip' + (mask & f.bit ? ' ex' : ''), f.name));
        }
      }
      $('dc-flags-now').replaceChildren(...chips);
    }

    function showStill(url) {
      still.src = url;
      still.hidden = false;
    }

    function renderViewer(seek) {
      if (!view.isConnected) return;
      renderInfo();
      const req = ++st.viewerReq;
      clearTimeout(stillTimer);
      stillTimer = null;
      $('dc-hq').hidden = true;
      const clip = curClip();
      const s = curSample();
      if (!s) {
        video.hidden = true;
        still.hidden = true;
        return;
      }
      const fps = rate(clip.a).fps;
      if (clip.proxy) {
        if (video.dataset.path !== clip.proxy) {
          video.dataset.path = clip.proxy;
          video.src = window.__zrt.fileUrl(clip.proxy);
        }
        video.hidden = false;
        still.hidden = true;
        if (!st.playing && seek) {
          const t = (s.f + 0.5) / fps;
          if (Math.abs((Number(video.currentTime) || 0) - t) > 0.4 / fps) {
            try {
              video.currentTime = t;
            } catch (err) {
              // Not loaded far enough yet: the still follows anyway.
            }
          }
        }
      } else {
        if (video.dataset.path) {
          delete video.dataset.path;
          video.removeAttribute('src');
          try {
            video.load();
          } catch (err) {
            // Nothing was loaded.
          }
        }
        video.hidden = true;
        const poster = clip.poster;
        thumbUrl(clip, st.cur.sample).then((url) => {
          if (req !== st.viewerReq || !view.isConnected) return;
          if (url) showStill(url);
          else if (poster && still.hidden) showStill(poster);
        });
      }
      if (st.playing) return;
      stillTimer = setTimeout(async () => {
        if (req !== st.viewerReq) return;
        const hq = $('dc-hq');
        hq.hidden = false;
        const width = Math.max(480, Math.min(1600, round($('dc-viewer').clientWidth * (window.devicePixelRatio || 1))));
        try {
          const b64 = await invoke('dc_frame', { path: clip.path, frame: s.f, maxw: width });
          const url = dataUrl('image/jpeg', b64);
          if (url && req === st.viewerReq && !st.playing) showStill(url);
        } catch (err) {
          // The proxy or thumbnail stays.
        }
        if (req === st.viewerReq) hq.hidden = true;
      }, clip.proxy ? STILL_MS_PROXY : STILL_MS_THUMBS);
    }

    // ---- Playback ----

    function renderPlayButton() {
      $('dc-play').textContent = st.playing ? '❚❚' : '▶';
    }

    function togglePlay() {
      if (st.playing) stopPlay();
      else startPlay();
    }

    function startPlay() {
      const clip = curClip();
      if (!clip) return;
      clearTimeout(stillTimer);
      stillTimer = null;
      ++st.viewerReq;
      $('dc-hq').hidden = true;
      if (clip.proxy) {
        st.playing = 'proxy';
        still.hidden = true;
        const samples = clip.a.samples || [];
        if (st.cur.sample >= samples.length - 1) video.currentTime = 0;
        let started = false;
        Promise.resolve().then(() => video.play()).catch(() => {
          if (st.playing === 'proxy') stopPlay();
        });
        const fps = rate(clip.a).fps;
        const tick = () => {
          playFrameId = null;
          if (st.playing !== 'proxy') return;
          const frame = Math.min(clip.a.frames - 1, Math.floor((Number(video.currentTime) || 0) * fps));
          st.playFrame = frame;
          const si = sampleAt(samples, frame);
          if (si !== st.cur.sample) {
            st.cur.sample = si;
            renderInfo();
          } else {
            renderTimecode();
          }
          screen.drawTimeline();
          if (video.ended || (video.paused && started)) {
            stopPlay();
            return;
          }
          if (!video.paused) started = true;
          playFrameId = requestAnimationFrame(tick);
        };
        playFrameId = requestAnimationFrame(tick);
      } else {
        st.playing = 'timer';
        const a = clip.a;
        const ms = Math.min(500, Math.max(80, (1000 * (Number(a.every) || 6)) / rate(a).fps));
        playTimer = setInterval(() => {
          if (!step(1)) stopPlay();
        }, ms);
      }
      renderPlayButton();
    }

    function stopPlay() {
      if (!st.playing) return;
      clearInterval(playTimer);
      playTimer = null;
      if (playFrameId !== null) cancelAnimationFrame(playFrameId);
      playFrameId = null;
      try {
        video.pause();
      } catch (err) {
        // Nothing plays.
      }
      st.playing = '';
      st.playFrame = null;
      renderPlayButton();
      renderViewer(false);
      screen.drawTimeline();
    }


    // ---- Segment list of the current clip ----

    function renderSegments() {
      const box = $('dc-segs');
      const clip = curClip();
      if (!clip) {
        box.replaceChildren();
        return;
      }
      const segs = clip.segs || [];
      if (!segs.length) {
        box.replaceChildren(el('p', 'dc-segs-none', 'nenhum trecho passou da nota mínima neste clipe'));
        return;
      }
      const fps = rate(clip.a).fps;
      box.replaceChildren(...segs.map((seg, k) => {
        const button = el('button', 'dc-seg', `${k + 1} · ${segText(st, seg).toLowerCase()} · ${dur(seg.inF / fps)}–${dur(seg.outF / fps)} · ${round(seg.score * 100)}%`);
        button.type = 'button';
        button.title = 'Ir para o início deste trecho';
        button.dataset.seg = String(k);
        return button;
      }));
    }

    return { select, stopPlay, renderViewer, renderInfo, curClip, curSample, cachedThumb, thumbUrl, shownFrame, THUMBS_KEPT, step, stepClip, togglePlay, renderPlayButton, renderSegments };
  }

  const api = {
    viewerScreen,
    thumbIndex, sampleAt,
  };
  if (node) module.exports = api;
  else Object.assign(window.app.decupador, api);
})();
