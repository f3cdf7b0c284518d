/* global module, require, app, invoke, $, toast, pill, STATE_LABEL */
// The studio screen template (the section's markup from each studio's facts, header and plug-in
// actions, looks, controls, clip, previews, presets and renders), shared by the Dovedu Zud, Datamosh,
// Timeshift, Blob and Scanline screens through `app.studio`; it loads before every studio script.
// Its pure logic needs no page, so node's tests load this file as a module.
(function () {
  'use strict';

  const PREVIEW_W = 960;
  const THUMB_W = 240;
  const PREVIEW_MS = 300;
  const THUMBS_MS = 900;
  const RANGE_KEYS = ['rangeOn', 'rangeStart', 'rangeEnd', 'fadeIn', 'fadeOut'];

  // ---- Pure logic ----

  function clamp(v, lo, hi) {
    return Math.min(hi, Math.max(lo, v));
  }

  // The page's number format and base name (app.js), also when node loads this file without a page.
  const { decimal, baseName } = typeof window !== 'undefined' && window.app ? window.app : require('./app.js');

  // A frame rate with three decimals when it has a fraction, else as a whole number.
  function fmtFps(fps) {
    const rate = Number(fps) || 0;
    return Number.isInteger(rate) ? String(rate) : decimal(rate, 3);
  }

  // "{width}×{height} · {fps} fps · {frames} quadros".
  function clipLine(info) {
    return `${info.width}×${info.height} · ${fmtFps(info.fps)} fps · ${info.frames} quadros`;
  }

  // The frame slider of a probed clip: its last frame, and the frame one second in.
  function clipFrames(info) {
    const max = Math.max(0, (Number(info.frames) || 0) - 1);
    const rate = Number(info.fps) || 0;
    const second = rate === 0 ? 24 : Math.round(rate);
    return { max, start: Math.min(max, second) };
  }

  // A number box's text: integers rounded, others with at most three decimals after a comma.
  function fmtNum(v, isInt) {
    const n = Number(v) || 0;
    if (isInt) return String(Math.round(n));
    return decimal(n, 3, true);
  }

  // A typed number, with a decimal comma or point; NaN for an empty text.
  function readNum(text) {
    const raw = String(text ?? '').trim();
    return raw === '' ? NaN : Number(raw.replace(',', '.'));
  }

  function stem(name) {
    const dot = name.lastIndexOf('.');
    return dot > 0 ? name.slice(0, dot) : name;
  }

  function extOf(format) {
    return format === 'png' ? 'png' : format === 'prores' ? 'mov' : 'mp4';
  }

  // The render's proposed file name: the clip's stem, "_", the preset or look name as a slug.
  function outName(clipPath, name, format) {
    const slug = String(name).toLowerCase().replace(/[^a-z0-9]+/g, '_');
    return `${stem(baseName(clipPath))}_${slug}.${extOf(format)}`;
  }

  // The highlighted zone over the frame slider ({left, width} in %), or null when hidden.
  function rangeMarks(params, frames) {
    const n = Number(frames) || 0;
    if (!params || !params.rangeOn || n < 2) return null;
    const a = clamp(Number(params.rangeStart) || 0, 0, n - 1);
    const end = Number(params.rangeEnd) || 0;
    const b = end > 0 ? Math.min(n - 1, Math.max(a, end)) : n - 1;
    return { left: (100 * a) / (n - 1), width: Math.max(0.5, (100 * (b - a)) / (n - 1)) };
  }

  // What the header shows for a plug-in status (null: the last call failed), the account's
  // product list and the screen's product.
  function headerState(state, products, productId, label) {
    const hosts = (state && state.hosts) || [];
    const downloaded = (state && state.downloaded) || '';
    const states = hosts.map((h) => h.state);
    let badge;
    if (!hosts.length) badge = { text: 'sem AE/Resolve (o Estúdio funciona)', kind: 'muted', dot: '' };
    else if (states.every((s) => s === 'atualizado')) badge = { text: 'plugins instalados', kind: '', dot: 'ok' };
    else if (states.some((s) => s !== 'ausente')) badge = { text: 'instalação parcial', kind: 'warn', dot: 'warn' };
    else badge = { text: 'plugins não instalados', kind: 'muted', dot: '' };
    const entry = (products || []).find((p) => p && p.id === productId);
    const latest = entry && entry.latest_version ? String(entry.latest_version) : '';
    const outdated = Boolean(latest && downloaded && latest !== downloaded);
    let version;
    if (outdated) version = { text: `pacote ${downloaded} · nova ${latest}`, kind: 'warn' };
    else if (downloaded) version = { text: `pacote ${downloaded}`, kind: 'muted' };
    else version = { text: 'não baixado', kind: 'muted' };
    let button;
    if (outdated) button = `Atualizar o ${label}`;
    else if (hosts.length) button = 'Instalar no AE e no Resolve';
    else button = `Baixar o ${label}`;
    return {
      badge,
      version,
      button,
      outdated,
      meta: downloaded ? `ZyrnCreative · ${downloaded}` : 'ZyrnCreative',
      need: !downloaded,
      uninstall: states.some((s) => s !== 'ausente'),
    };
  }

  // The look-name line: the user preset's name while one is selected, else the look's.
  function lookTitle(look, userKey) {
    if (userKey) return `seu preset: ${userKey}`;
    if (!look) return '';
    return String(look.name).toLowerCase() === String(look.profile).toLowerCase() ? look.name : `${look.profile} · ${look.name}`;
  }

  function isMac(nav) {
    const text = (nav && (nav.platform || nav.userAgent)) || '';
    return /mac/i.test(text);
  }

  // The preset JSON: the parameters in their order, `name` kept in its place or added last.
  function presetJson(params, name) {
    const out = { ...params };
    out.name = name;
    return JSON.stringify(out);
  }

  // "Pronto em {seconds} s: {file name}".
  function doneText(startedMs, nowMs, path) {
    return `Pronto em ${decimal((nowMs - startedMs) / 1000, 1)} s: ${baseName(path)}`;
  }

  // "Renderizando… quadro {done} de {total} ({percent}%)", or null for a progress that changes nothing.
  function progressText(payload) {
    const [done, total] = Array.isArray(payload) ? payload.map(Number) : [0, 0];
    if (!total) return null;
    return { share: clamp(done / total, 0, 1), text: `Renderizando… quadro ${done} de ${total} (${Math.round((100 * done) / total)}%)` };
  }

  // Distinct profiles in order of first appearance.
  function profilesOf(looks) {
    const seen = [];
    for (const look of looks) if (!seen.includes(look.profile)) seen.push(look.profile);
    return seen;
  }

  // Look indices in thumbnail order: the current profile's first, each group in list order.
  function thumbOrder(looks, profile) {
    const all = looks.map((_, i) => i);
    return [...all.filter((i) => looks[i].profile === profile), ...all.filter((i) => looks[i].profile !== profile)];
  }

  const logic = {
    PREVIEW_W, THUMB_W, PREVIEW_MS, THUMBS_MS, RANGE_KEYS,
    clamp, decimal, fmtFps, clipLine, clipFrames, fmtNum, readNum, baseName, stem, extOf, outName, rangeMarks, headerState,
    lookTitle, isMac, presetJson, doneText, progressText, profilesOf, thumbOrder,
  };

  if (typeof window === 'undefined' || typeof document === 'undefined') {
    if (typeof module === 'object' && module && module.exports) module.exports = logic;
    return;
  }

  // ---- Shared page pieces (the template and Datamosh) ----

  const el = app.el;

  function setHidden(node, hidden) {
    if (node) node.hidden = hidden;
  }

  // A switch (the design system's), reading `on`.
  function switchButton(on, title) {
    const sw = el('button', 'switch');
    sw.type = 'button';
    sw.setAttribute('role', 'switch');
    sw.setAttribute('aria-checked', on ? 'true' : 'false');
    if (title) sw.title = title;
    sw.append(el('span'));
    return sw;
  }

  // Draws a screen's header from its plug-in status; answers the header state.
  function drawHeader(p, state, label, productId) {
    const products = window.acct && window.acct.me && Array.isArray(window.acct.me.products) ? window.acct.me.products : [];
    const h = headerState(state, products, productId, label);
    const badge = $(p + '-badge-state');
    badge.textContent = h.badge.text;
    badge.className = 'badge' + (h.badge.kind ? ' ' + h.badge.kind : '');
    const dot = $(p + '-nav-dot');
    if (dot) dot.className = 'dot' + (h.badge.dot ? ' ' + h.badge.dot : '');
    const meta = $(p + '-nav-meta');
    if (meta) meta.textContent = h.meta;
    const version = $(p + '-badge-version');
    version.textContent = h.version.text;
    version.className = 'badge ' + h.version.kind;
    // Without the package the studio is only its notice: nothing of it could run.
    setHidden($(p + '-need'), !h.need);
    setHidden($(p + '-studio').querySelector('.st-layout'), h.need);
    setHidden($(p + '-btn-uninstall'), !h.uninstall);
    $(p + '-btn-install').textContent = h.button;
    const hosts = $(p + '-hosts');
    const list = (state && state.hosts) || [];
    if (!list.length) {
      hosts.replaceChildren(el('li', 'muted', 'Nenhum After Effects nem DaVinci Resolve encontrado.'));
    } else {
      hosts.replaceChildren(...list.map((host) => {
        const [text, kind] = STATE_LABEL[host.state];
        const li = el('li');
        li.append(el('span', null, host.name), pill(text, kind));
        return li;
      }));
    }
    return h;
  }

  // The header actions and the two tabs of a screen. `s` holds `prefix`, `label`, `state()` (the
  // last plug-in status) and `refresh()`.
  function bindHeader(s) {
    const p = s.prefix;
    async function action(button, command, busyText) {
      const text = button.textContent;
      button.disabled = true;
      button.textContent = busyText;
      const answer = await app.call(command);
      if (answer !== null && answer !== undefined && answer !== app.failed) toast(String(answer));
      button.textContent = text;
      button.disabled = false;
      await s.refresh();
    }
    $(p + '-btn-install').addEventListener('click', (event) => {
      const state = s.state();
      if (state && !(state.hosts || []).length) action(event.currentTarget, p + '_download', 'Baixando…');
      else action(event.currentTarget, p + '_install', 'Instalando…');
    });
    $(p + '-btn-download').addEventListener('click', (event) => action(event.currentTarget, p + '_download', 'Baixando…'));
    $(p + '-btn-uninstall').addEventListener('click', async (event) => {
      const button = event.currentTarget;
      const ok = await window.confirm(`Remover os plugins do ${s.label} do After Effects e do DaVinci Resolve? O Estúdio continua funcionando.`);
      if (ok) await action(button, p + '_uninstall', 'Removendo…');
    });
    const tabs = Array.from(document.querySelectorAll(`#${p}-tabs .tab`));
    for (const tab of tabs) {
      tab.addEventListener('click', () => {
        for (const other of tabs) {
          other.classList.toggle('active', other === tab);
          $(other.dataset.panel).classList.toggle('active', other === tab);
        }
        if (tab.dataset.panel === p + '-plugins') s.refresh();
      });
    }
    const entry = document.querySelector(`.rail .product[data-view="${s.view}"]`);
    if (entry) entry.addEventListener('click', () => s.refresh());
    // The outdated mark compares with the account's product list, which may come later.
    app.on('account-loaded', () => {
      if (!s.state()) return;
      const h = drawHeader(p, s.state(), s.label, s.view);
      if (s.onHeader) s.onHeader(h);
    });
  }

  // A clip card's probe: shows the name and "lendo…", answers the ClipInfo or null (error shown).
  async function probeInto(card, command, path) {
    const name = card.querySelector('.st-clip-name');
    const info = card.querySelector('.st-clip-info');
    name.textContent = baseName(path);
    info.textContent = 'lendo…';
    info.classList.remove('err');
    try {
      return await invoke(command, { path });
    } catch (err) {
      info.textContent = app.errorText(err);
      info.classList.add('err');
      toast(app.errorText(err), true);
      return null;
    }
  }

  // One preview in flight per screen, at most one more remembered; `run` makes the request.
  function singleFlight(run) {
    const f = { busy: false, again: false, timer: 0 };
    f.go = async function go() {
      if (f.busy) {
        f.again = true;
        return;
      }
      f.busy = true;
      try {
        await run();
      } finally {
        f.busy = false;
        if (f.again) {
          f.again = false;
          f.go();
        }
      }
    };
    f.schedule = function schedule(now, delay) {
      clearTimeout(f.timer);
      f.timer = setTimeout(() => {
        f.timer = 0;
        f.go();
      }, now ? 0 : delay);
    };
    return f;
  }

  // Shows a Base64 PNG in an image area, making the image on first use.
  function showImage(area, b64, alt) {
    let img = area.querySelector('img');
    if (!img) {
      img = el('img');
      img.alt = alt;
      area.replaceChildren(img);
    }
    img.src = 'data:image/png;base64,' + b64;
  }

  function showAreaText(area, text, kind) {
    area.replaceChildren(el('p', kind, text));
  }

  // The output format row: hides ProRes unless on a Mac; answers a getter of the chosen format.
  function bindFormats(p, onChange) {
    const row = $(p + '-format');
    const buttons = Array.from(row.querySelectorAll('button'));
    for (const b of buttons) {
      if (b.dataset.format === 'prores') b.hidden = !isMac(window.navigator);
      b.addEventListener('click', () => {
        for (const other of buttons) other.classList.toggle('on', other === b);
        onChange(b.dataset.format);
      });
    }
  }

  // The render dock: pick the output, run the render with progress, cancel, open the folder.
  // `r` gives `check()` (an error text or null), `suggested()`, `format()`, `run(out)` (the render
  // command's promise), `label`, `doneSuffix(format)`, `onBusy(on)`.
  function bindRender(p, r) {
    const renderBtn = $(p + '-render');
    const cancelBtn = $(p + '-cancel');
    const openBtn = $(p + '-open');
    const bar = $(p + '-progress');
    const fill = bar.querySelector('span');
    const msg = $(p + '-render-msg');
    let lastOut = null;
    renderBtn.addEventListener('click', async () => {
      const problem = r.check();
      if (problem) {
        toast(problem, true);
        return;
      }
      const format = r.format();
      const out = await app.call('dm_pick_output', { suggested: r.suggested(), format });
      if (!out || out === app.failed) return;
      renderBtn.disabled = true;
      cancelBtn.hidden = false;
      bar.hidden = false;
      fill.style.width = '0%';
      openBtn.hidden = true;
      msg.textContent = 'Renderizando…';
      msg.classList.remove('err');
      const started = Date.now();
      r.onBusy(true);
      try {
        const path = await r.run(out, format);
        lastOut = path;
        openBtn.hidden = false;
        msg.textContent = doneText(started, Date.now(), path) + (r.doneSuffix ? r.doneSuffix(format) : '');
        toast(`Render do ${r.label} pronto.`);
      } catch (err) {
        msg.textContent = app.errorText(err);
        msg.classList.add('err');
        toast(app.errorText(err), true);
      }
      r.onBusy(false);
      renderBtn.disabled = false;
      cancelBtn.hidden = true;
      bar.hidden = true;
    });
    cancelBtn.addEventListener('click', () => {
      invoke('dm_cancel').catch(() => {});
    });
    openBtn.addEventListener('click', async () => {
      await app.call('dm_open_folder', { path: lastOut });
    });
    window.__zrt.listen(p + '-progress', (event) => {
      const shown = progressText(event.payload);
      if (!shown) return;
      fill.style.width = (100 * shown.share).toFixed(2) + '%';
      msg.textContent = shown.text;
      msg.classList.remove('err');
    });
  }

  // A slider beside a number box for a numeric parameter. `spec` the FxParamSpec, `value` the
  // current value, `commit(value)` stores a committed value. Answers the row and its inputs.
  function numberControl(spec, label, value, commit) {
    const isInt = spec.type === 'int';
    const row = el('div', 'st-ctl');
    row.title = spec.hint || '';
    row.dataset.param = spec.id;
    const name = el('label', 'st-ctl-label', label);
    const slider = el('input');
    slider.type = 'range';
    const lo = spec.dmin ?? spec.min;
    const hi = spec.dmax ?? spec.max;
    slider.min = String(lo);
    slider.max = String(hi);
    slider.step = isInt ? '1' : String((hi - lo) / 500);
    slider.value = String(value);
    const box = el('input', 'st-num');
    if (isInt) {
      box.type = 'number';
      if (spec.min !== undefined) box.min = String(spec.min);
      if (spec.max !== undefined) box.max = String(spec.max);
      box.step = '1';
    } else {
      // A text box: the engine's number box writes its decimals with a point.
      box.type = 'text';
      box.inputMode = 'decimal';
    }
    box.value = fmtNum(value, isInt);
    const format = (v) => fmtNum(v, isInt);
    function take(text, from) {
      const n = readNum(text);
      if (!Number.isFinite(n)) return;
      let v = isInt ? Math.round(n) : n;
      v = clamp(v, spec.min ?? -Infinity, spec.max ?? Infinity);
      if (from !== slider) slider.value = String(v);
      if (from !== box) box.value = format(v);
      commit(v);
    }
    slider.addEventListener('input', () => take(slider.value, slider));
    box.addEventListener('change', () => take(box.value, box));
    const inputs = el('div', 'st-ctl-inputs');
    inputs.append(slider, box);
    row.append(name, inputs);
    return { row, slider, box, format, label: name };
  }

  // ---- The studio section: markup the template and Datamosh share ----

  // An element with its attributes in the given order (true: a bare attribute) and its children,
  // texts as text.
  function node(tag, attrs, ...children) {
    const made = document.createElement(tag);
    for (const [name, value] of Object.entries(attrs || {})) made.setAttribute(name, value === true ? '' : String(value));
    made.append(...children);
    return made;
  }

  const hint = (text) => node('p', { class: 'hint' }, text);

  function button(className, id, text, hidden) {
    return node('button', hidden ? { class: className, type: 'button', id, hidden: true } : { class: className, type: 'button', id }, text);
  }

  // A clip row: its letter when a screen has two clips, the name, the info line and "Escolher".
  function clipRow(id, tag, info, hidden) {
    const row = node('div', hidden ? { class: 'st-clip', id, hidden: true } : { class: 'st-clip', id });
    if (tag) row.append(node('span', { class: 'st-clip-tag' }, tag));
    row.append(node('div', { class: 'st-clip-text' }, node('div', { class: 'st-clip-name' }, 'Nenhum vídeo'), node('div', { class: 'st-clip-info hint' }, info)),
      node('button', { class: 'btn small', type: 'button' }, 'Escolher'));
    return row;
  }

  // The preview card: the busy mark, the "hold for the original" button when `compare`, the image
  // area with its `empty` line, the frame slider under its highlighted zone (`zone`, its id).
  function previewCard(p, { compare, empty, zone }) {
    const head = node('div', { class: 'card-head' }, node('h3', null, 'Prévia'), node('span', { class: 'st-busy', id: `${p}-busy`, hidden: true }, 'gerando…'));
    if (compare) head.append(node('button', { class: 'btn small ghost st-compare', type: 'button', id: `${p}-compare`, title: 'Segure para ver o original' }, 'Segure: original'));
    return node('div', { class: 'card st-view' }, head,
      node('div', { class: 'st-preview', id: `${p}-preview` }, hint(empty)),
      node('div', { class: 'st-scrub' }, node('div', { class: 'st-zone', id: zone, hidden: true }),
        node('input', { type: 'range', id: `${p}-frame`, min: 0, max: 0, step: 1, value: 0, 'aria-label': 'Quadro' })),
      node('div', { class: 'st-frame-row' }, node('span', { class: 'st-frame-label', id: `${p}-frame-label` }, 'quadro —'),
        node('span', { class: 'hint' }, 'prévia reduzida; o render sai em resolução cheia')));
  }

  // The side panel: one tab and one pane per [key, tab text, ...pane children], the first shown.
  function sidePanel(panes) {
    const tab = ([key, text], on) => node('button', on ? { class: 'on', type: 'button', 'data-sttab': key } : { type: 'button', 'data-sttab': key }, text);
    const pane = ([key, , ...children], on) => node('div', { class: on ? 'st-pane on' : 'st-pane', 'data-stpane': key }, ...children);
    return node('div', { class: 'st-panel card' },
      node('div', { class: 'st-tabs' }, ...panes.map((entry, i) => tab(entry, i === 0))), ...panes.map((entry, i) => pane(entry, i === 0)));
  }

  function controlsBox(p) {
    return node('div', { class: 'st-controls', id: `${p}-controls` }, hint('Carregando…'));
  }

  // The preset name row and the preset buttons; `restore` names what "restore" goes back to.
  function presetTools(p, restore) {
    return [
      node('div', { class: 'st-preset-row' },
        node('input', { type: 'text', id: `${p}-preset-name`, placeholder: 'Nome do seu preset', maxlength: 60, 'aria-label': 'Nome do seu preset' }),
        button('btn primary small', `${p}-preset-save`, 'Salvar')),
      node('div', { class: 'st-preset-actions' }, button('btn small ghost', `${p}-preset-restore`, restore),
        button('btn small ghost', `${p}-preset-import`, 'Importar'), button('btn small ghost', `${p}-preset-export`, 'Exportar'),
        button('btn small ghost', `${p}-preset-delete`, 'Excluir', true)),
    ];
  }

  // The render dock: the output formats (ProRes hidden until bindFormats finds a Mac), the render
  // buttons, the progress bar and the message line with its first text, `note`.
  function renderDock(p, note) {
    const format = (key, text, on, hidden) => {
      const attrs = on ? { class: 'on', type: 'button', 'data-format': key } : { type: 'button', 'data-format': key };
      if (hidden) attrs.hidden = true;
      return node('button', attrs, text);
    };
    return node('div', { class: 'st-dock card' },
      node('div', { class: 'card-head' }, node('h3', null, 'Render')),
      node('div', { class: 'st-dock-row' },
        node('div', { class: 'segmented', id: `${p}-format` }, format('mp4', 'MP4 (H.264)', true), format('png', 'Sequência PNG'),
          format('prores', 'ProRes 4444', false, true)),
        node('div', { class: 'st-dock-buttons' }, button('btn primary', `${p}-render`, 'Renderizar'), button('btn ghost', `${p}-cancel`, 'Cancelar', true),
          button('btn ghost', `${p}-open`, 'Abrir pasta', true))),
      node('div', { class: 'st-progress', id: `${p}-progress`, hidden: true }, node('span')),
      node('p', { class: 'hint st-render-msg', id: `${p}-render-msg` }, note));
  }

  // The layout of the template studios: one clip, the preview with the compare button, the side
  // panel with looks, fine controls (`about` says what they are) and user presets, the dock.
  function studioLayout(p, about) {
    const id = (name) => `${p}-${name}`;
    const stage = node('div', { class: 'st-stage' },
      node('div', { class: 'card st-clip-card' }, node('div', { class: 'kicker' }, 'Clipe'), clipRow(id('clip'), null, 'escolha o clipe')),
      previewCard(p, { compare: true, empty: 'Escolha um vídeo para ver os looks nele.', zone: id('range-zone') }));
    const panel = sidePanel([
      ['looks', 'Looks', node('h3', null, 'Look'), node('div', { class: 'st-look-title', id: id('look-name') }),
        node('div', { class: 'segmented st-profiles', id: id('profiles') }), node('div', { class: 'st-looks', id: id('looks') }),
        node('p', { class: 'hint st-look-desc', id: id('look-desc') }),
        node('div', { class: 'st-ctl' }, node('label', { class: 'st-ctl-label', for: id('intensity') }, 'Intensidade'),
          node('div', { class: 'st-ctl-inputs' }, node('input', { type: 'range', id: id('intensity'), min: 0, max: 1, step: 0.01, value: 1 }),
            node('input', { class: 'st-num', type: 'text', inputmode: 'decimal', id: id('intensity-n'), value: 1, 'aria-label': 'Intensidade' })))],
      ['ajustes', 'Ajustes', node('h3', null, 'Ajustes finos'), hint(about), controlsBox(p)],
      ['presets', 'Presets', node('h3', null, 'Meus presets'),
        node('select', { id: id('user-presets'), 'aria-label': 'Meus presets' }, node('option', { value: '' }, 'nenhum preset salvo')),
        ...presetTools(p, 'Restaurar o look')],
    ]);
    return node('div', { class: 'st-layout', 'data-studio': p, hidden: true }, stage, panel,
      renderDock(p, 'O arquivo sai com o tamanho e a taxa de quadros do clipe.'));
  }

  // Fills a studio's section, `view-<product>`: the header, the "Estúdio" and plug-ins tabs, the
  // studio panel (the notice shown while the package is missing, then `layout`) and the plug-ins
  // panel. `s` gives prefix, product, label and FACTS: icon (constant SVG markup), about (the
  // description before the bundle line), notice (what follows its first sentence), steps (each a
  // constant markup line).
  function fillSection(s, layout) {
    const p = s.prefix;
    const f = s.FACTS;
    const icon = node('div', { class: 'hero-icon' });
    icon.innerHTML = f.icon;
    const hero = node('div', { class: 'hero' }, icon,
      node('div', { class: 'hero-text' }, node('h1', null, s.label),
        node('p', null, `${f.about} Vem no bundle `, node('b', null, 'ZyrnCreative'), '.'),
        node('div', { class: 'badges' }, node('span', { class: 'badge muted', id: `${p}-badge-state` }, 'verificando…'),
          node('span', { class: 'badge muted', id: `${p}-badge-version` }, 'não baixado'))),
      node('div', { class: 'hero-actions' }, button('btn primary', `${p}-btn-install`, `Baixar o ${s.label}`),
        button('btn ghost', `${p}-btn-uninstall`, 'Remover plugins', true)));
    const tabs = node('div', { class: 'tabs', id: `${p}-tabs` },
      node('button', { class: 'tab active', type: 'button', 'data-panel': `${p}-studio` }, 'Estúdio'),
      node('button', { class: 'tab', type: 'button', 'data-panel': `${p}-plugins` }, 'Plugins no AE e no Resolve'));
    const studio = node('div', { class: 'panel active', id: `${p}-studio` },
      node('div', { class: 'notice', id: `${p}-need`, hidden: true },
        node('p', null, node('b', null, `Baixe o ${s.label} para usar o Estúdio.`), ` ${f.notice}`),
        node('div', null, button('btn primary small', `${p}-btn-download`, `Baixar o ${s.label}`))),
      layout);
    const steps = node('ol', { class: 'steps' }, ...f.steps.map((markup) => {
      const li = node('li');
      li.innerHTML = markup;
      return li;
    }));
    const plugins = node('div', { class: 'panel', id: `${p}-plugins` },
      node('div', { class: 'card' }, node('h3', null, 'Aplicativos'),
        node('ul', { class: 'hosts', id: `${p}-hosts` }, node('li', { class: 'muted' }, 'Procurando After Effects e DaVinci Resolve…'))),
      node('div', { class: 'card' }, node('h3', null, 'Como usar'), steps));
    $('view-' + s.product).replaceChildren(hero, tabs, studio, plugins);
  }

  // ---- The template ----

  // cfg: prefix, product, view, label, startLook, LABEL, GROUP ({group: [title, switch]}),
  //      FACTS (what `fillSection` shows, and hint: what the fine controls are),
  //      range (Timeshift, Blob, Scanline: range, open sections, choice and colour controls),
  //      hooks (Timeshift's strip): onSpecs(s), sendParams(s), commit(s, id, v) → true when taken,
  //      onFrame(s), onClip(s).
  // The screen's section is built first: everything below, and layout.js's side-panel tabs, look its elements up.
  function create(cfg) {
    const p = cfg.prefix;
    fillSection(cfg, studioLayout(p, cfg.FACTS.hint));
    const hooks = cfg.hooks || {};
    const st = {
      specs: null, state: null, clip: null, params: null, look: cfg.startLook || 0, profile: null, user: [],
      userKey: '', format: 'mp4', thumbs: {}, thumbsFor: '', lastOut: null, current: null, original: null,
      open: new Set(), ctl: {}, held: false, firstLook: true,
    };
    const s = { st, prefix: p, label: cfg.label, view: cfg.product, cfg };
    const area = $(p + '-preview');
    const frameInput = $(p + '-frame');
    const controls = $(p + '-controls');
    let thumbTimer = 0;
    let specsLoad = null;

    const labelOf = (spec) => (cfg.LABEL && cfg.LABEL[spec.id]) || spec.label || spec.id;
    const frame = () => Number(frameInput.value) || 0;
    const currentLook = () => (st.specs && st.specs.looks[st.look]) || null;
    s.labelOf = labelOf;
    s.frame = frame;

    // -- header --
    s.state = () => st.state;
    s.refresh = async function refresh() {
      try {
        st.state = await invoke(p + '_state');
      } catch (err) {
        st.state = null;
        return;
      }
      drawHeader(p, st.state, cfg.label, cfg.product);
      if (st.state.downloaded && !st.specs) await s.loadSpecs();
    };

    s.loadSpecs = function loadSpecs() {
      if (!specsLoad) {
        specsLoad = (async () => {
          let specs;
          try {
            specs = await invoke(p + '_specs');
          } catch (err) {
            controls.replaceChildren(el('p', 'muted', app.errorText(err)));
            specsLoad = null;
            return;
          }
          st.specs = specs;
          st.specs.looks = Array.isArray(specs.looks) ? specs.looks : [];
          st.specs.groups = Array.isArray(specs.groups) ? specs.groups : [];
          st.specs.params = Array.isArray(specs.params) ? specs.params : [];
          buildProfiles();
          await s.loadUser();
          s.applyLook(Math.min(st.look, Math.max(0, st.specs.looks.length - 1)));
          if (hooks.onSpecs) hooks.onSpecs(s);
          s.makeThumbs();
        })();
      }
      return specsLoad;
    };

    // -- looks --
    function buildProfiles() {
      const row = $(p + '-profiles');
      row.replaceChildren(...profilesOf(st.specs.looks).map((profile) => {
        const b = el('button', null, profile);
        b.type = 'button';
        b.dataset.profile = profile;
        b.addEventListener('click', () => {
          st.profile = profile;
          s.renderLooks();
        });
        return b;
      }));
    }

    s.renderLooks = function renderLooks() {
      if (!st.specs) return;
      for (const b of $(p + '-profiles').querySelectorAll('button')) b.classList.toggle('on', b.dataset.profile === st.profile);
      const grid = $(p + '-looks');
      const looks = st.specs.looks;
      grid.replaceChildren(...looks.map((look, i) => ({ look, i })).filter(({ look }) => look.profile === st.profile).map(({ look, i }) => {
        const b = el('button', 'st-look');
        b.type = 'button';
        b.title = look.description || '';
        b.dataset.look = String(i);
        if (i === st.look && !st.userKey) b.classList.add('on');
        if (st.thumbs[i]) {
          const img = el('img');
          img.alt = '';
          img.src = 'data:image/png;base64,' + st.thumbs[i];
          b.append(img);
        } else {
          b.append(el('span', 'st-look-ph' + (st.clip ? ' loading' : '')));
        }
        b.append(el('span', 'st-look-name', look.name));
        b.addEventListener('click', () => s.applyLook(i));
        return b;
      }));
      $(p + '-look-name').textContent = lookTitle(currentLook(), st.userKey);
      $(p + '-look-desc').textContent = (currentLook() && currentLook().description) || '';
    };

    function clearUserSelection() {
      st.userKey = '';
      $(p + '-user-presets').value = '';
      $(p + '-preset-delete').hidden = true;
    }

    s.applyLook = function applyLook(i) {
      const look = st.specs.looks[i];
      st.look = i;
      clearUserSelection();
      const kept = {};
      if (cfg.range && st.params && !st.firstLook) for (const k of RANGE_KEYS) if (k in st.params) kept[k] = st.params[k];
      st.params = { ...((look && look.defaults) || {}), ...kept };
      st.firstLook = false;
      st.params.intensity = Number($(p + '-intensity').value);
      if (look) st.profile = look.profile;
      s.renderLooks();
      s.buildControls();
      s.schedule(true);
    };

    // -- thumbnails --
    s.makeThumbs = async function makeThumbs() {
      if (!st.clip || !st.specs) return;
      const key = st.clip.path + '|' + frame();
      if (key === st.thumbsFor) return;
      st.thumbsFor = key;
      st.thumbs = {};
      s.renderLooks();
      for (const i of thumbOrder(st.specs.looks, st.profile)) {
        if (st.thumbsFor !== key) return;
        const params = { ...st.specs.looks[i].defaults };
        if (cfg.range) params.rangeOn = false;
        try {
          const b64 = await invoke(p + '_preview', { path: st.clip.path, params: JSON.stringify(params), sets: [], frame: frame(), maxw: THUMB_W });
          if (st.thumbsFor !== key) return;
          st.thumbs[i] = b64;
        } catch (err) {
          // A failed thumbnail keeps its placeholder.
        }
        s.renderLooks();
      }
    };

    // -- controls --
    s.buildControls = function buildControls() {
      st.ctl = {};
      controls.replaceChildren();
      if (!st.specs || !st.params) return;
      const params = st.specs.params;
      for (const group of st.specs.groups) {
        if (group === 'Look') continue;
        const entry = (cfg.GROUP && cfg.GROUP[group]) || [group, null];
        const [title, switchId] = entry;
        const members = params.filter((sp) => sp.group === group && sp.id !== switchId);
        const sec = section(group, title, switchId);
        for (const sp of members) sec.body.append(control(sp));
        if (cfg.range && group === 'Range') sec.body.append(rangeButtons());
        controls.append(sec.root);
      }
      const mix = params.filter((sp) => sp.group === 'Look' && sp.id !== 'intensity');
      if (mix.length) {
        const sec = section('Look', 'Mistura e semente', null);
        for (const sp of mix) sec.body.append(control(sp));
        controls.append(sec.root);
      }
      const v = Number(st.params.intensity);
      $(p + '-intensity').value = String(Number.isFinite(v) ? v : 1);
      $(p + '-intensity-n').value = fmtNum(Number.isFinite(v) ? v : 1, false);
      s.drawMarks();
      if (hooks.onControls) hooks.onControls(s);
    };

    function section(group, title, switchId) {
      const root = el('div', 'st-sec');
      root.dataset.group = group;
      const head = el('div', 'st-sec-head');
      const toggle = el('button', 'st-sec-title', title);
      toggle.type = 'button';
      head.append(toggle);
      const body = el('div', 'st-sec-body');
      const open = cfg.range && st.open.has(group);
      root.classList.toggle('open', open);
      toggle.setAttribute('aria-expanded', open ? 'true' : 'false');
      toggle.addEventListener('click', () => {
        const now = !root.classList.contains('open');
        root.classList.toggle('open', now);
        toggle.setAttribute('aria-expanded', now ? 'true' : 'false');
        if (now) st.open.add(group);
        else st.open.delete(group);
      });
      if (switchId) {
        const sw = switchButton(Boolean(st.params[switchId]), switchId);
        root.classList.toggle('off', !st.params[switchId]);
        sw.addEventListener('click', (event) => {
          event.stopPropagation();
          st.params[switchId] = !st.params[switchId];
          sw.setAttribute('aria-checked', st.params[switchId] ? 'true' : 'false');
          root.classList.toggle('off', !st.params[switchId]);
          if (switchId === 'rangeOn') s.drawMarks();
          s.schedule();
        });
        head.append(sw);
      }
      root.append(head, body);
      return { root, body };
    }

    function control(spec) {
      const label = labelOf(spec);
      const value = st.params[spec.id];
      if (spec.type === 'bool') {
        const row = el('div', 'st-ctl st-ctl-bool');
        row.title = spec.hint || '';
        row.dataset.param = spec.id;
        const sw = switchButton(Boolean(value), label);
        sw.addEventListener('click', () => {
          st.params[spec.id] = !st.params[spec.id];
          sw.setAttribute('aria-checked', st.params[spec.id] ? 'true' : 'false');
          s.schedule();
        });
        row.append(el('span', 'st-ctl-label', label), sw);
        return row;
      }
      if (cfg.range && spec.type === 'choice') {
        const row = el('div', 'st-ctl');
        row.title = spec.hint || '';
        row.dataset.param = spec.id;
        const select = el('select');
        (spec.choices || []).forEach((text, i) => {
          const option = el('option', null, String(text));
          option.value = String(i);
          select.append(option);
        });
        select.value = String(value);
        if (select.value !== String(value)) select.selectedIndex = -1;
        select.addEventListener('change', () => {
          st.params[spec.id] = Number(select.value);
          s.schedule();
        });
        row.append(el('label', 'st-ctl-label', label), select);
        return row;
      }
      if (cfg.range && spec.type === 'color') {
        const row = el('div', 'st-ctl st-ctl-color');
        row.title = spec.hint || '';
        row.dataset.param = spec.id;
        const picker = el('input');
        picker.type = 'color';
        picker.value = value ? String(value).toLowerCase() : '#ffffff';
        picker.addEventListener('input', () => {
          st.params[spec.id] = picker.value.toUpperCase();
          s.schedule();
        });
        row.append(el('label', 'st-ctl-label', label), picker);
        return row;
      }
      const spec2 = { ...spec };
      if (cfg.range && st.clip && (spec.id === 'rangeStart' || spec.id === 'rangeEnd')) spec2.dmax = Math.max(0, st.clip.info.frames - 1);
      const c = numberControl(spec2, label, value ?? 0, (v) => {
        if (!(hooks.commit && hooks.commit(s, spec.id, v))) st.params[spec.id] = v;
        if (RANGE_KEYS.includes(spec.id)) s.drawMarks();
        s.schedule();
      });
      st.ctl[spec.id] = { slider: c.slider, box: c.box, format: c.format, row: c.row, label: c.label, text: label };
      return c.row;
    }

    // -- range --
    function rangeButtons() {
      const box = el('div', 'st-range-tools');
      const row = el('div', 'st-range-buttons');
      const make = (text, fn) => {
        const b = el('button', 'btn small ghost', text);
        b.type = 'button';
        b.addEventListener('click', fn);
        row.append(b);
      };
      const rebuild = () => {
        st.open.add('Range');
        s.buildControls();
        s.schedule(true);
      };
      make('Início aqui', () => {
        if (!st.clip) return toast('Escolha um vídeo primeiro.', true);
        const f = frame();
        st.params.rangeOn = true;
        st.params.rangeStart = f;
        if (st.params.rangeEnd > 0 && st.params.rangeEnd < f) st.params.rangeEnd = 0;
        rebuild();
      });
      make('Fim aqui', () => {
        if (!st.clip) return toast('Escolha um vídeo primeiro.', true);
        const f = frame();
        st.params.rangeOn = true;
        st.params.rangeEnd = f;
        if (st.params.rangeStart > f) st.params.rangeStart = f;
        rebuild();
      });
      make('Clipe todo', () => {
        st.params.rangeOn = false;
        for (const k of ['rangeStart', 'rangeEnd', 'fadeIn', 'fadeOut']) st.params[k] = 0;
        s.buildControls();
        s.schedule(true);
      });
      box.append(row, el('p', 'hint', 'Leve a prévia até o quadro e marque. Fora do trecho o vídeo sai original; as rampas fazem o efeito entrar e sair aos poucos. Nos plugins (AE e Resolve) é o grupo Range, e todos os controles aceitam keyframes.'));
      return box;
    }

    s.drawMarks = function drawMarks() {
      const zone = $(p + '-range-zone');
      if (!zone) return;
      const marks = cfg.range ? rangeMarks(st.params, st.clip && st.clip.info.frames) : null;
      zone.hidden = !marks;
      if (marks) {
        zone.style.left = marks.left + '%';
        zone.style.width = marks.width + '%';
      }
    };

    // -- intensity --
    function takeIntensity(text, from) {
      const v = clamp(readNum(text) || 0, 0, 1);
      if (!(hooks.commit && hooks.commit(s, 'intensity', v)) && st.params) st.params.intensity = v;
      if (from !== 'slider') $(p + '-intensity').value = String(v);
      if (from !== 'box') $(p + '-intensity-n').value = fmtNum(v, false);
      s.schedule();
    }
    $(p + '-intensity').addEventListener('input', (e) => takeIntensity(e.target.value, 'slider'));
    $(p + '-intensity-n').addEventListener('change', (e) => takeIntensity(e.target.value, 'box'));

    // -- clip and frame --
    function writeFrameLabel() {
      $(p + '-frame-label').textContent = st.clip ? `quadro ${frame()} de ${st.clip.info.frames - 1}` : 'quadro —';
    }
    s.writeFrameLabel = writeFrameLabel;

    s.onFrameInput = function onFrameInput() {
      writeFrameLabel();
      st.original = null;
      s.schedule();
      clearTimeout(thumbTimer);
      thumbTimer = setTimeout(() => s.makeThumbs(), THUMBS_MS);
      if (hooks.onFrame) hooks.onFrame(s);
    };
    frameInput.addEventListener('input', () => s.onFrameInput());

    s.pickClip = async function pickClip() {
      const path = await app.call('dm_pick_video');
      if (!path || path === app.failed) return;
      const card = $(p + '-clip');
      const info = await probeInto(card, p + '_probe', path);
      if (!info) {
        st.clip = null;
        return;
      }
      if (hooks.onClip) hooks.onClip(s);
      st.clip = { path, info };
      card.querySelector('.st-clip-info').textContent = clipLine(info);
      const { max, start } = clipFrames(info);
      frameInput.max = String(max);
      frameInput.value = String(start);
      writeFrameLabel();
      st.original = null;
      if (cfg.range) s.buildControls();
      s.schedule(true);
      s.makeThumbs();
    };
    $(p + '-clip').querySelector('button').addEventListener('click', () => s.pickClip());

    // -- previews --
    s.sendParams = () => (hooks.sendParams ? hooks.sendParams(s) : JSON.stringify(st.params));
    const flight = singleFlight(async () => {
      if (!st.clip || !st.params || !st.state || !st.state.downloaded) return;
      $(p + '-busy').hidden = false;
      try {
        const b64 = await invoke(p + '_preview', { path: st.clip.path, params: s.sendParams(), sets: [], frame: frame(), maxw: PREVIEW_W });
        st.current = b64;
        if (!st.held) showImage(area, b64, `prévia do ${cfg.label}`);
      } catch (err) {
        showAreaText(area, app.errorText(err), 'err');
      }
      $(p + '-busy').hidden = true;
    });
    s.flight = flight;
    s.preview = () => flight.go();
    s.schedule = (now) => flight.schedule(now, PREVIEW_MS);

    // -- compare --
    const compare = $(p + '-compare');
    compare.addEventListener('pointerdown', async () => {
      st.held = true;
      compare.classList.add('on');
      if (!st.clip || !st.params) return;
      if (!st.original) {
        try {
          st.original = await invoke(p + '_preview', {
            path: st.clip.path, params: JSON.stringify({ ...st.params, intensity: 0 }), sets: [], frame: frame(), maxw: PREVIEW_W,
          });
        } catch (err) {
          return;
        }
      }
      if (st.held) showImage(area, st.original, `prévia do ${cfg.label}`);
    });
    const release = () => {
      if (!st.held) return;
      st.held = false;
      compare.classList.remove('on');
      if (st.current) showImage(area, st.current, `prévia do ${cfg.label}`);
    };
    compare.addEventListener('pointerup', release);
    compare.addEventListener('pointerleave', release);
    compare.addEventListener('pointercancel', release);

    // -- user presets --
    const userList = $(p + '-user-presets');
    const nameField = $(p + '-preset-name');
    const deleteBtn = $(p + '-preset-delete');
    s.loadUser = async function loadUser() {
      try {
        st.user = (await invoke(p + '_presets')) || [];
      } catch (err) {
        st.user = [];
      }
      const first = el('option', null, st.user.length ? '— presets salvos —' : 'nenhum preset salvo');
      first.value = '';
      userList.replaceChildren(first, ...st.user.map((item) => {
        const option = el('option', null, item.name);
        option.value = item.name;
        return option;
      }));
      userList.value = st.userKey;
    };

    s.chooseUser = function chooseUser(name) {
      const item = st.user.find((u) => u.name === name);
      if (!item) return;
      let preset;
      try {
        preset = JSON.parse(item.json);
      } catch (err) {
        toast('Preset corrompido.', true);
        return;
      }
      let base = st.specs.looks.findIndex((look) => look.name === preset.look);
      if (base < 0) base = 0;
      const look = st.specs.looks[base];
      st.params = { ...((look && look.defaults) || {}), ...preset };
      st.look = base;
      st.userKey = item.name;
      if (look) st.profile = look.profile;
      userList.value = item.name;
      nameField.value = item.name;
      deleteBtn.hidden = false;
      s.renderLooks();
      s.buildControls();
      s.schedule(true);
    };
    userList.addEventListener('change', () => {
      if (userList.value) s.chooseUser(userList.value);
    });

    $(p + '-preset-restore').addEventListener('click', () => {
      if (st.specs) s.applyLook(st.look);
    });
    $(p + '-preset-save').addEventListener('click', async () => {
      const name = nameField.value.trim();
      if (!name) {
        toast('Dê um nome ao preset.', true);
        nameField.focus();
        return;
      }
      if (!st.params) return;
      if ((await app.call(p + '_preset_save', { name, json: presetJson(st.params, name) })) === app.failed) return;
      st.userKey = name;
      await s.loadUser();
      deleteBtn.hidden = false;
      s.renderLooks();
      toast(`Preset "${name}" salvo.`);
    });
    deleteBtn.addEventListener('click', async () => {
      if (!st.userKey) return;
      const ok = await window.confirm(`Excluir o preset "${st.userKey}"?`);
      if (!ok) return;
      if ((await app.call(p + '_preset_delete', { name: st.userKey })) === app.failed) return;
      st.userKey = '';
      deleteBtn.hidden = true;
      await s.loadUser();
      s.renderLooks();
      toast('Preset excluído.');
    });
    $(p + '-preset-import').addEventListener('click', async () => {
      const name = await app.call(p + '_preset_import');
      if (!name || name === app.failed) return;
      await s.loadUser();
      s.chooseUser(name);
      toast(`Preset "${name}" importado.`);
    });
    $(p + '-preset-export').addEventListener('click', async () => {
      if (!st.params) return;
      const look = currentLook();
      const name = nameField.value.trim() || st.userKey || (look ? look.name : '');
      const exported = await app.call('dm_preset_export', { name, json: presetJson(st.params, name) });
      if (exported && exported !== app.failed) toast('Preset exportado.');
    });

    // -- output and render --
    bindFormats(p, (format) => {
      st.format = format;
    });
    bindRender(p, {
      label: cfg.label,
      check: () => (st.clip ? null : 'Escolha um clipe.'),
      format: () => st.format,
      suggested: () => {
        const look = currentLook();
        return outName(st.clip.path, st.userKey || (look ? look.name : ''), st.format);
      },
      run: (out, format) => invoke(p + '_render', { path: st.clip.path, params: s.sendParams(), sets: [], out, format }),
      onBusy: () => {},
    });

    bindHeader(s);
    return s;
  }

  window.app.studio.create = create;
  window.app.studio.logic = logic;
  window.app.studio.page = {
    switchButton, drawHeader, bindHeader, probeInto, singleFlight, showImage, showAreaText, bindFormats,
    bindRender, numberControl, node, clipRow, previewCard, sidePanel, controlsBox, presetTools, renderDock, fillSection,
  };
})();
