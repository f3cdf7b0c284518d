/* global module, require, app, invoke, $, toast */
// Datamosh studio: one clip with the effect between two frames, or a transition from clip A to
// clip B. It shares the studio template's header, clip card, preview scheduling and render dock
// (app.studio, from studio.js). Its functions are page globals named dm…, its state the global
// `dm`. The lengths, labels and overrides need no page, so node's tests load this file as a module.
(function () {
  'use strict';

  const PREVIEW_MS = 350;
  const PREVIEW_W = 960;

  // The template's pure helpers (number formats, file names); studio.js loads before this script.
  const template = typeof window !== 'undefined' && window.app ? window.app.studio.logic : require('./studio.js');

  // ---- Pure logic ----

  // m:ss,hh of `frames` at `rate` (hundredths truncated), the empty text at rate 0.
  function dmFmtTime(frames, rate) {
    const r = Number(rate) || 0;
    if (!r) return '';
    const hundredths = Math.floor((Number(frames) / r) * 100 + 1e-9);
    const seconds = template.decimal((hundredths % 6000) / 100, 2).padStart(5, '0');
    return `${Math.floor(hundredths / 6000)}:${seconds}`;
  }

  // The overlap typed in the box: at least 2, 36 when empty or not a number.
  function overlapOf(text) {
    const raw = String(text ?? '').trim();
    const n = Number(raw);
    if (raw === '' || !Number.isFinite(n)) return 36;
    return Math.max(2, Math.round(n));
  }

  // Clip B's length in frames of A, following real time.
  function bFramesOf(a, b) {
    const ra = Number(a.fps) || 0;
    const rb = Number(b.fps) || 0;
    const rate = ra > 0 && rb > 0 ? rb / ra : 1;
    return Math.max(1, Math.floor((Number(b.frames) || 0) / rate));
  }

  // The timeline of clip infos a and b (b null without a transition) and the overlap typed:
  // {total, ov, start} (ov and start 0 without a transition).
  function timelineOf(a, b, overlap) {
    if (!a) return { total: 0, ov: 0, start: 0 };
    const af = Number(a.frames) || 0;
    if (!b) return { total: af, ov: 0, start: 0 };
    const bf = bFramesOf(a, b);
    const ov = Math.min(overlap, af, bf);
    return { total: af + bf - ov, ov, start: af - ov };
  }

  // "quadro {t} de {total − 1} · {time}{where}" for frame t.
  function frameLabelOf(t, a, b, overlap) {
    if (!a) return 'quadro —';
    const { total, ov, start } = timelineOf(a, b, overlap);
    let where = '';
    if (b) {
      if (t < start) where = ' · cena A';
      else if (t >= a.frames) where = ' · cena B';
      else where = ` · transição ${Math.round((100 * (t - start)) / ov)}%`;
    }
    return `quadro ${t} de ${total - 1} · ${dmFmtTime(t, a.fps)}${where}`;
  }

  // The overrides passed with `--set`: the effect's frame range in effect mode, nothing else.
  function setsOf(mode, extra) {
    if (mode !== 'effect') return [];
    const sets = [`startFrame=${extra.startFrame ?? 0}`];
    if (extra.endFrame !== null && extra.endFrame !== undefined) sets.push(`endFrame=${extra.endFrame}`);
    return sets;
  }

  // The render's proposed name: A's stem, "_para_" and B's stem in a transition, "_datamosh".
  function outNameOf(aPath, bPath, format) {
    const { stem, baseName, extOf } = template;
    const b = bPath ? `_para_${stem(baseName(bPath))}` : '';
    return `${stem(baseName(aPath))}${b}_datamosh.${extOf(format)}`;
  }

  const logic = { dmFmtTime, overlapOf, bFramesOf, timelineOf, frameLabelOf, setsOf, outNameOf };

  if (typeof window === 'undefined' || typeof document === 'undefined') {
    if (typeof module === 'object' && module && module.exports) module.exports = logic;
    return;
  }

  // ---- The screen ----

  const DM_LABEL = {
    intensity: 'Intensidade', amount: 'Quantidade', motionStrength: 'Força do movimento', persistence: 'Persistência',
    feedback: 'Feedback', frameHold: 'Segurar quadros', blockSize: 'Tamanho do bloco', hAmount: 'Horizontal', vAmount: 'Vertical',
    xFreq: 'Frequência X', yFreq: 'Frequência Y', phase: 'Fase', speed: 'Velocidade', syncXY: 'Sincronizar X e Y',
    spiralCx: 'Centro X', spiralCy: 'Centro Y', spiralRadius: 'Raio', spiralStrength: 'Força do giro',
    spiralPull: 'Puxão para o centro', randomness: 'Aleatoriedade', seed: 'Semente', startFrame: 'Começa no quadro',
    endFrame: 'Termina no quadro', refresh: 'Quadro-chave a cada', cutThreshold: 'Sensibilidade ao corte', mix: 'Mistura',
    quality: 'Qualidade', cutPoint: 'Ponto do corte', moshEnd: 'Datamosh puro até',
  };
  const DM_GROUP = {
    Transition: 'Transição', Motion: 'Movimento', 'Axes & Waves': 'Eixos e ondas', Spiral: 'Espiral',
    Randomness: 'Aleatoriedade', Timing: 'Tempo', Output: 'Saída',
  };

  const dm = {
    specs: null, state: null, mode: 'effect', a: null, b: null, params: null, extra: { startFrame: 0, endFrame: null },
    presetKey: 'f:0', user: [], format: 'mp4', lastOut: null, outdated: false, rendering: false,
    previewBusy: false, previewAgain: false, previewTimer: 0,
  };
  window.dm = dm;
  window.DM_LABEL = DM_LABEL;
  window.DM_GROUP = DM_GROUP;

  // What its section shows: the header's icon and description, the notice, the plug-ins' steps.
  const DM_FACTS = {
    icon: '<svg viewBox="0 0 24 24" aria-hidden="true"><path d="M4 6h10M8 10h12M4 14h7M14 14h3M9 18h11"/></svg>',
    about: 'Os pixels seguem o movimento do vídeo, como num codec sem quadro-chave. ' +
      'Aplique num clipe ou faça a transição da cena A para a cena B com datamosh puro no meio.',
    notice: 'O Estúdio renderiza um vídeo novo com o efeito; depois é só importar o arquivo no After Effects, no Resolve ou onde quiser.',
    steps: [
      '<b>After Effects</b>: <em>Effect ▸ Halvenor ▸ Datamosh</em> no clipe. ' +
        'Para transição, escolha a camada da cena B em <em>Transition ▸ Scene B</em> e ajuste <em>Transition Start</em> e <em>Duration</em>.',
      '<b>DaVinci Resolve</b>: <em>OpenFX ▸ Halvenor ▸ Datamosh</em> no clipe, ou <em>Datamosh Transition</em> no corte entre dois clipes.',
      'O datamosh depende dos quadros anteriores: para tocar liso, use <em>Render in Place</em> (Resolve) ou <em>Pre-render</em> (AE). ' +
        'Ou renderize no Estúdio e importe o arquivo.',
    ],
  };

  const el = (...args) => window.app.el(...args);
  const page = window.app.studio.page;
  const frame = () => Number($('dm-frame').value) || 0;

  // The studio's own layout: clips A and B with the mode and the overlap beside the template's
  // preview card, a side panel of controls and factory presets, and the template's render dock.
  function dmLayout() {
    const { node, clipRow, previewCard, sidePanel, controlsBox, presetTools, renderDock } = page;
    const mode = (key, text, on) => node('button', on ? { class: 'on', type: 'button', 'data-mode': key } : { type: 'button', 'data-mode': key }, text);
    const clips = node('div', { class: 'card st-clip-card' },
      node('div', { class: 'card-head' }, node('div', { class: 'kicker' }, 'Clipes'),
        node('div', { class: 'segmented', id: 'dm-mode' }, mode('effect', 'Efeito num clipe', true), mode('transition', 'Transição A → B'))),
      clipRow('dm-clip-a', 'A', 'escolha o clipe'),
      clipRow('dm-clip-b', 'B', 'a cena que entra', true),
      node('div', { class: 'st-ctl', id: 'dm-overlap-wrap', hidden: true },
        node('label', { class: 'st-ctl-label', for: 'dm-overlap' }, 'Duração da transição (quadros sobrepostos de A e B)'),
        node('div', { class: 'st-ctl-inputs' }, node('input', { type: 'range', id: 'dm-overlap', min: 6, max: 240, step: 1, value: 36 }),
          node('input', { class: 'st-num', type: 'number', id: 'dm-overlap-n', min: 2, max: 2000, step: 1, value: 36, 'aria-label': 'Quadros sobrepostos' }))),
      node('p', { class: 'hint', id: 'dm-mode-hint' }));
    const panel = sidePanel([
      ['controles', 'Controles', node('h3', null, 'Controles'), controlsBox('dm')],
      ['preset', 'Preset', node('h3', null, 'Preset'), node('select', { id: 'dm-preset', 'aria-label': 'Preset' }),
        node('p', { class: 'hint', id: 'dm-preset-desc' }), ...presetTools('dm', 'Restaurar padrão')],
    ]);
    return node('div', { class: 'st-layout', hidden: true },
      node('div', { class: 'st-stage' }, clips, previewCard('dm', { compare: false, empty: 'Escolha um vídeo para ver a prévia.', zone: 'dm-zone' })),
      panel, renderDock('dm', 'O arquivo sai com o tamanho e a taxa de quadros do clipe A.'));
  }

  // Built now, before the side panels' tabs are wired and before anything looks the screen up.
  page.fillSection({ prefix: 'dm', product: 'datamosh', label: 'Datamosh', FACTS: DM_FACTS }, dmLayout());

  function dmOverlap() {
    return overlapOf($('dm-overlap-n').value);
  }
  function dmTransitionOn() {
    return dm.mode === 'transition' && Boolean(dm.a) && Boolean(dm.b);
  }
  function dmBFrames() {
    return dm.a && dm.b ? bFramesOf(dm.a.info, dm.b.info) : 0;
  }
  function dmTotal() {
    return timelineOf(dm.a && dm.a.info, dmTransitionOn() ? dm.b.info : null, dmOverlap()).total;
  }
  function dmMaxFrame() {
    return dm.a ? Math.max(0, dm.a.info.frames - 1) : 600;
  }
  function dmSets() {
    return setsOf(dm.mode, dm.extra);
  }
  function dmFrameLabel() {
    $('dm-frame-label').textContent = frameLabelOf(frame(), dm.a && dm.a.info, dmTransitionOn() ? dm.b.info : null, dmOverlap());
  }

  // -- header --
  async function dmRefresh() {
    try {
      dm.state = await invoke('dm_state');
    } catch (err) {
      dm.state = null;
      return;
    }
    dm.outdated = page.drawHeader('dm', dm.state, 'Datamosh', 'datamosh').outdated;
    if (dm.state.downloaded && !dm.specs) await dmLoadSpecs();
  }

  let specsLoad = null;
  function dmLoadSpecs() {
    if (!specsLoad) {
      specsLoad = (async () => {
        try {
          const specs = await invoke('dm_specs');
          specs.presets = Array.isArray(specs.presets) ? specs.presets : [];
          specs.groups = Array.isArray(specs.groups) ? specs.groups : [];
          specs.params = Array.isArray(specs.params) ? specs.params : [];
          dm.specs = specs;
        } catch (err) {
          $('dm-controls').replaceChildren(el('p', 'muted', app.errorText(err)));
          specsLoad = null;
          return;
        }
        await dmLoadUserPresets();
        dmApplyPresetKey(dm.presetKey);
      })();
    }
    return specsLoad;
  }

  // -- mode --
  function dmSetMode(mode) {
    dm.mode = mode;
    for (const b of $('dm-mode').querySelectorAll('button')) b.classList.toggle('on', b.dataset.mode === mode);
    const transition = mode === 'transition';
    $('dm-clip-b').hidden = !transition;
    $('dm-overlap-wrap').hidden = !transition;
    const hint = $('dm-mode-hint');
    if (transition) {
      hint.replaceChildren('O vídeo final é: ', el('b', null, 'A'), ' inteiro, os últimos quadros de ', el('b', null, 'A'),
        ' misturados com o começo de ', el('b', null, 'B'), ' (corte → datamosh puro → B limpo) e ', el('b', null, 'B'), ' até o fim.');
    } else {
      hint.replaceChildren('O datamosh começa em ', el('b', null, 'Começa no quadro'), ' (o quadro-chave some ali) e vai até ',
        el('b', null, 'Termina no quadro'), ', na seção Tempo.');
    }
    dmBuildControls();
    dmUpdateTimeline(true);
  }

  // -- controls --
  function dmValue(id) {
    if (dm.params && id in dm.params) return dm.params[id];
    if (id === 'endFrame') return dm.extra.endFrame ?? dmMaxFrame();
    return dm.extra[id] ?? 0;
  }
  function dmSetValue(id, v) {
    if (dm.params && id in dm.params) dm.params[id] = v;
    else dm.extra[id] = v;
  }

  function dmControl(spec) {
    const label = DM_LABEL[spec.id] || spec.label || spec.id;
    if (spec.type === 'bool') {
      const row = el('div', 'st-ctl st-ctl-bool');
      row.title = spec.hint || '';
      row.dataset.param = spec.id;
      const name = el('span', 'st-ctl-label', label);
      name.title = spec.hint || '';
      const sw = page.switchButton(Boolean(dmValue(spec.id)), label);
      sw.addEventListener('click', () => {
        dmSetValue(spec.id, !dmValue(spec.id));
        sw.setAttribute('aria-checked', dmValue(spec.id) ? 'true' : 'false');
        dmSchedule();
      });
      row.append(name, sw);
      return row;
    }
    const shown = { ...spec };
    if (spec.id === 'startFrame' || spec.id === 'endFrame') {
      shown.dmin = spec.dmin ?? spec.min ?? 0;
      shown.dmax = Math.max(1, dmMaxFrame());
    }
    const c = page.numberControl(shown, label, dmValue(spec.id), (v) => {
      dmSetValue(spec.id, v);
      dmSchedule();
    });
    c.label.title = spec.hint || '';
    return c.row;
  }

  function dmBuildControls() {
    const box = $('dm-controls');
    box.replaceChildren();
    if (!dm.specs || !dm.params) return;
    const bit = dm.mode === 'transition' ? 2 : 1;
    const groups = dm.mode === 'transition' ? dm.specs.groups : dm.specs.groups.filter((g) => g !== 'Transition');
    groups.forEach((group, gi) => {
      const shown = dm.specs.params.filter((sp) => sp.group === group && ((Number(sp.scope) || 0) & bit));
      if (!shown.length) return;
      const root = el('div', 'st-sec');
      root.dataset.group = group;
      const open = gi <= 1 || group === 'Transition' || group === 'Motion';
      root.classList.toggle('open', open);
      const head = el('div', 'st-sec-head');
      const toggle = el('button', 'st-sec-title', DM_GROUP[group] || group);
      toggle.type = 'button';
      toggle.setAttribute('aria-expanded', open ? 'true' : 'false');
      toggle.addEventListener('click', () => {
        const now = !root.classList.contains('open');
        root.classList.toggle('open', now);
        toggle.setAttribute('aria-expanded', now ? 'true' : 'false');
      });
      head.append(toggle);
      const body = el('div', 'st-sec-body');
      for (const sp of shown) body.append(dmControl(sp));
      root.append(head, body);
      box.append(root);
    });
  }

  // -- clips and timeline --
  async function dmPick(which) {
    const path = await app.call('dm_pick_video');
    if (!path || path === app.failed) return;
    const card = $(which === 'a' ? 'dm-clip-a' : 'dm-clip-b');
    const info = await page.probeInto(card, 'dm_probe', path);
    if (info) {
      dm[which] = { path, info };
      card.querySelector('.st-clip-info').textContent = `${template.clipLine(info)} (${dmFmtTime(info.frames, info.fps)})`;
      if (which === 'a') {
        dm.extra.endFrame = null;
        dmBuildControls();
      }
    } else {
      dm[which] = null;
    }
    dmUpdateTimeline(true);
  }

  function dmUpdateTimeline(jump) {
    const slider = $('dm-frame');
    const total = dmTotal();
    slider.max = String(Math.max(0, total - 1));
    const zone = $('dm-zone');
    zone.hidden = true;
    if (dmTransitionOn()) {
      const { ov, start } = timelineOf(dm.a.info, dm.b.info, dmOverlap());
      const span = Math.max(1, total - 1);
      zone.hidden = false;
      zone.style.left = (100 * start) / span + '%';
      zone.style.width = (100 * ov) / span + '%';
      if (jump) {
        const m = dm.params ? Number(dm.params.cutPoint) + (Number(dm.params.moshEnd) - Number(dm.params.cutPoint)) / 2 : 0.45;
        slider.value = String(Math.round(start + ov * m));
      }
    } else if (jump && dm.a) {
      const rate = Number(dm.a.info.fps) || 0;
      slider.value = String(Math.min(total - 1, (Number(dm.extra.startFrame) || 0) + (rate === 0 ? 24 : Math.round(rate))));
    }
    dmFrameLabel();
    dmSchedule(true);
  }

  // -- presets --
  function dmFillPresetSelect() {
    const select = $('dm-preset');
    const factory = el('optgroup');
    factory.label = 'Presets do Datamosh';
    for (const preset of dm.specs.presets) {
      const option = el('option', null, preset.name);
      option.value = 'f:' + preset.index;
      factory.append(option);
    }
    const groups = [factory];
    if (dm.user.length) {
      const mine = el('optgroup');
      mine.label = 'Meus presets';
      for (const item of dm.user) {
        const option = el('option', null, item.name);
        option.value = 'u:' + item.name;
        mine.append(option);
      }
      groups.push(mine);
    }
    select.replaceChildren(...groups);
    const values = Array.from(select.querySelectorAll('option'), (o) => o.value);
    if (!values.includes(dm.presetKey)) dm.presetKey = 'f:0';
    select.value = dm.presetKey;
  }

  async function dmLoadUserPresets() {
    try {
      dm.user = (await invoke('dm_presets')) || [];
    } catch (err) {
      dm.user = [];
    }
    if (dm.specs) dmFillPresetSelect();
  }

  function factoryNamed(name) {
    return dm.specs.presets.find((p) => p.name === name) || dm.specs.presets[0] || null;
  }

  function dmApplyPresetKey(key) {
    dm.presetKey = key;
    if (key.startsWith('u:')) {
      const item = dm.user.find((u) => u.name === key.slice(2));
      if (!item) return;
      let parsed;
      try {
        parsed = JSON.parse(item.json);
      } catch (err) {
        toast('Preset corrompido.', true);
        return;
      }
      const base = factoryNamed(parsed.preset);
      dm.params = { ...((base && base.defaults) || {}), ...parsed };
    } else {
      const preset = dm.specs.presets[Number(key.slice(2))] || dm.specs.presets[0];
      dm.params = { ...((preset && preset.defaults) || {}) };
    }
    dmUpdatePresetDesc();
    dmBuildControls();
    dmSchedule();
  }

  function dmUpdatePresetDesc() {
    const user = dm.presetKey.startsWith('u:');
    const base = dm.params ? dm.specs.presets.find((p) => p.name === dm.params.preset) : null;
    const lead = user ? `Seu preset, baseado em ${dm.params ? dm.params.preset : ''}. ` : '';
    $('dm-preset-desc').textContent = lead + (base ? base.description || '' : '');
    $('dm-preset-delete').hidden = !user;
    if (user) $('dm-preset-name').value = dm.presetKey.slice(2);
  }

  function showFactoryOfParams() {
    const base = dm.params ? dm.specs.presets.find((p) => p.name === dm.params.preset) : null;
    dm.presetKey = 'f:' + (base ? base.index : 0);
    $('dm-preset').value = dm.presetKey;
  }

  function bindPresets() {
    $('dm-preset').addEventListener('change', () => dmApplyPresetKey($('dm-preset').value));
    $('dm-preset-restore').addEventListener('click', () => {
      if (!dm.specs) return;
      const base = factoryNamed(dm.params && dm.params.preset);
      dmApplyPresetKey('f:' + (base ? base.index : 0));
      $('dm-preset').value = dm.presetKey;
    });
    $('dm-preset-save').addEventListener('click', async () => {
      const field = $('dm-preset-name');
      const name = field.value.trim();
      if (!name) {
        toast('Dê um nome ao preset.', true);
        field.focus();
        return;
      }
      if (!dm.params) return;
      if ((await app.call('dm_preset_save', { name, json: template.presetJson(dm.params, name) })) === app.failed) return;
      dm.presetKey = 'u:' + name;
      await dmLoadUserPresets();
      // A volume that ignores case keeps the existing file and its listed name.
      const same = dm.user.find((u) => u.name === name) || dm.user.find((u) => u.name.toLowerCase() === name.toLowerCase());
      if (same) dm.presetKey = 'u:' + same.name;
      $('dm-preset').value = dm.presetKey;
      dmUpdatePresetDesc();
      toast(`Preset "${name}" salvo.`);
    });
    $('dm-preset-delete').addEventListener('click', async () => {
      if (!dm.presetKey.startsWith('u:')) return;
      const name = dm.presetKey.slice(2);
      if (!(await window.confirm(`Excluir o preset "${name}"?`))) return;
      if ((await app.call('dm_preset_delete', { name })) === app.failed) return;
      await dmLoadUserPresets();
      showFactoryOfParams();
      dmUpdatePresetDesc();
      toast('Preset excluído.');
    });
    $('dm-preset-import').addEventListener('click', async () => {
      const name = await app.call('dm_preset_import');
      if (!name || name === app.failed) return;
      await dmLoadUserPresets();
      dmApplyPresetKey('u:' + name);
      $('dm-preset').value = dm.presetKey;
      toast(`Preset "${name}" importado.`);
    });
    $('dm-preset-export').addEventListener('click', async () => {
      if (!dm.params) return;
      const chosen = dm.presetKey.startsWith('u:') ? dm.presetKey.slice(2) : '';
      const name = $('dm-preset-name').value.trim() || chosen || dm.params.preset || '';
      const exported = await app.call('dm_preset_export', { name, json: template.presetJson(dm.params, name) });
      if (exported && exported !== app.failed) toast('Preset exportado.');
    });
  }

  // -- preview --
  let flight = null;
  async function dmPreview() {
    if (!dm.a || !dm.params || !dm.state || !dm.state.downloaded) return;
    const area = $('dm-preview');
    if (dm.mode === 'transition' && !dm.b) {
      page.showAreaText(area, 'Escolha o clipe B para ver a transição.', 'muted');
      return;
    }
    dm.previewBusy = true;
    $('dm-busy').hidden = false;
    try {
      const b64 = await invoke('dm_preview', {
        a: dm.a.path, b: dmTransitionOn() ? dm.b.path : null, params: JSON.stringify(dm.params), sets: dmSets(),
        frame: frame(), overlap: dmOverlap(), maxw: PREVIEW_W,
      });
      page.showImage(area, b64, 'prévia do datamosh');
    } catch (err) {
      page.showAreaText(area, app.errorText(err), 'err');
    }
    $('dm-busy').hidden = true;
    dm.previewBusy = false;
  }
  function dmSchedule(now) {
    if (!flight) return;
    flight.schedule(now, PREVIEW_MS);
  }

  function start() {
    flight = page.singleFlight(dmPreview);
    // The scheduling lives in the shared single-flight record; `dm` shows it under its own names.
    Object.defineProperty(dm, 'previewAgain', { get: () => flight.again, set: (v) => { flight.again = v; } });
    Object.defineProperty(dm, 'previewTimer', { get: () => flight.timer });
    page.bindHeader({
      prefix: 'dm', label: 'Datamosh', view: 'datamosh', state: () => dm.state, refresh: dmRefresh,
      onHeader: (h) => {
        dm.outdated = h.outdated;
      },
    });
    for (const b of $('dm-mode').querySelectorAll('button')) b.addEventListener('click', () => dmSetMode(b.dataset.mode));
    $('dm-clip-a').querySelector('button').addEventListener('click', () => dmPick('a'));
    $('dm-clip-b').querySelector('button').addEventListener('click', () => dmPick('b'));
    $('dm-overlap').addEventListener('input', () => {
      $('dm-overlap-n').value = $('dm-overlap').value;
      dmUpdateTimeline(true);
    });
    $('dm-overlap-n').addEventListener('change', () => {
      const ov = dmOverlap();
      $('dm-overlap-n').value = String(ov);
      $('dm-overlap').value = String(ov);
      dmUpdateTimeline(true);
    });
    $('dm-frame').addEventListener('input', () => {
      dmFrameLabel();
      dmSchedule();
    });
    bindPresets();
    page.bindFormats('dm', (format) => {
      dm.format = format;
    });
    page.bindRender('dm', {
      label: 'Datamosh',
      check: () => {
        if (!dm.a) return 'Escolha o clipe A.';
        if (dm.mode === 'transition' && !dm.b) return 'Escolha o clipe B para a transição.';
        return null;
      },
      format: () => dm.format,
      suggested: () => outNameOf(dm.a.path, dm.mode === 'transition' ? dm.b.path : null, dm.format),
      run: (out, format) => invoke('dm_render', {
        a: dm.a.path, b: dmTransitionOn() ? dm.b.path : null, params: JSON.stringify(dm.params), sets: dmSets(), out, format,
        overlap: dmOverlap(),
      }),
      doneSuffix: (format) => (format === 'png' ? ' (quadros _00000.png…)' : ''),
      onBusy: (on) => {
        dm.rendering = on;
      },
    });
    dmSetMode('effect');
    dmRefresh();
  }

  Object.assign(window, {
    dmOverlap, dmTransitionOn, dmBFrames, dmTotal, dmMaxFrame, dmSets, dmFrameLabel, dmRefresh, dmLoadSpecs, dmSetMode,
    dmValue, dmSetValue, dmControl, dmBuildControls, dmPick, dmUpdateTimeline, dmFillPresetSelect, dmLoadUserPresets,
    dmApplyPresetKey, dmUpdatePresetDesc, dmPreview, dmSchedule, dmFmtTime,
  });

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
