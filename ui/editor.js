/* global app, invoke, $, toast, pill */
// Automatic editor: the engine package and the AI models, a new edit from a list of videos and
// audios, the review of its cuts (with "Recuperar"), and the exports (MP4, package for the hosts).
(function () {
  'use strict';

  const railItem = document.querySelector('.product[data-view="zyrncut"]');
  const root = document.getElementById('ed-app');
  if (!railItem || !root) return;

  const { el, baseName } = app;

  const KIND = { pausa: 'Pausa', repeticao: 'Repetição', duracao: 'Duração' };
  const STAGE = {
    transcrevendo: 'Transcrevendo',
    avaliando: 'Dando nota às falas (alguns minutos)',
    montando: 'Montando',
    mixando: 'Mixando o áudio',
    gravando: 'Gravando o vídeo',
    empacotando: 'Preparando o pacote',
    pronto: 'Pronto',
  };
  const DEFAULT_NAME = 'Minha edição';

  const state = {
    st: null,
    files: [],
    project: null,
    projectPath: null,
    filter: '',
    working: false,
    // Models whose download this page started and that have not answered yet.
    downloading: new Set(),
  };

  // ---- Formats --------------------------------------------------------------------------------

  function fmt(s) {
    const m = Math.floor(s / 60);
    const rest = app.decimal(s - m * 60, 1).padStart(4, '0');
    return String(m).padStart(2, '0') + ':' + rest;
  }

  function fmtLong(s) {
    if (s >= 60) {
      const m = Math.floor(s / 60);
      return m + ' min ' + Math.round(s - m * 60) + ' s';
    }
    return Math.round(s) + ' s';
  }

  function sizeText(mb) {
    if (mb >= 1000) return app.decimal(mb / 1000, 1) + ' GB';
    return mb + ' MB';
  }

  function counted(n, one, many) {
    return n + ' ' + (n === 1 ? one : many);
  }

  function withoutExtension(name) {
    const dot = name.lastIndexOf('.');
    return dot > 0 ? name.slice(0, dot) : name;
  }

  function percent(done, total) {
    return Math.round((done / total) * 100) + '%';
  }

  // ---- Status and buttons ---------------------------------------------------------------------

  function modelReady(id) {
    return Boolean(state.st && state.st.models.some((m) => m.id === id && m.ready));
  }

  function updateButtons() {
    const hasPackage = Boolean(state.st && state.st.downloaded);
    $('ed-run').disabled = state.working || !hasPackage || state.files.length === 0;
    $('ed-mp4').disabled = state.working || !state.project;
    $('ed-pack').disabled = state.working || !state.project;
    $('ed-cancel').hidden = !state.working;
  }

  function busy(on, text) {
    state.working = on;
    const bar = $('ed-progress');
    bar.hidden = !on;
    $('ed-status').textContent = text || '';
    if (!on) {
      bar.classList.remove('indeterminate');
      bar.firstElementChild.style.width = '0';
    }
    updateButtons();
  }

  function modelRow(model) {
    const row = el('div', 'ed-model');
    row.dataset.model = model.id;
    const text = el('div');
    text.append(el('b', null, model.what), el('small', null, sizeText(model.mb)));
    row.append(text);
    const bar = el('div', 'ed-bar');
    bar.id = 'ed-mbar-' + model.id;
    bar.append(el('span'));
    if (model.ready) {
      row.append(pill('pronto', 'ok'));
      bar.hidden = true;
    } else {
      const button = el('button', 'btn small', 'Baixar');
      button.type = 'button';
      button.dataset.id = model.id;
      // A download that runs stays busy however often the list is drawn again.
      const running = model.downloading || state.downloading.has(model.id);
      button.disabled = running;
      if (running) button.textContent = 'Baixando…';
      bar.hidden = !running;
      button.addEventListener('click', () => downloadModel(model.id, button, bar));
      row.append(button);
    }
    row.append(bar);
    return row;
  }

  async function refresh() {
    let st;
    try {
      st = await invoke('ed_state');
    } catch (_) {
      return;
    }
    state.st = st;
    $('ed-badge-version').textContent = st.downloaded ? 'pacote ' + st.downloaded : 'não baixado';
    $('ed-btn-download').hidden = Boolean(st.downloaded);
    $('ed-macnote').hidden = st.full_mp4 !== false;
    $('ed-nav-meta').textContent = st.downloaded ? 'edição automática · IA local' : 'baixar';
    const list = $('ed-models');
    list.replaceChildren(...st.models.map(modelRow));
    updateButtons();
  }

  // ---- Downloads ------------------------------------------------------------------------------

  async function downloadModel(id, button, bar) {
    state.downloading.add(id);
    button.disabled = true;
    button.textContent = 'Baixando…';
    bar.hidden = false;
    const said = await app.call('ed_model_download', { id });
    if (said !== app.failed) toast(said);
    state.downloading.delete(id);
    await refresh();
  }

  function onModelProgress(message) {
    const [id, done, total] = message.payload;
    const bar = document.getElementById('ed-mbar-' + id);
    if (bar) {
      bar.hidden = false;
      bar.firstElementChild.style.width = (total > 0 ? (done / total) * 100 : 0) + '%';
    }
    const button = Array.from(root.querySelectorAll('.ed-model button')).find((b) => b.dataset.id === id);
    if (button && total > 0) button.textContent = percent(done, total);
  }

  async function downloadPackage() {
    const button = $('ed-btn-download');
    button.disabled = true;
    button.textContent = 'Baixando…';
    const said = await app.call('ed_download');
    if (said !== app.failed) toast(said);
    button.textContent = 'Baixar o Editor';
    button.disabled = false;
    await refresh();
  }

  // ---- Progress -------------------------------------------------------------------------------

  function onProgress(message) {
    const p = message.payload;
    const bar = $('ed-progress');
    const fill = bar.firstElementChild;
    if (p.total > 0) {
      bar.classList.remove('indeterminate');
      fill.style.width = Math.min(100, (p.done / p.total) * 100) + '%';
    } else {
      bar.classList.add('indeterminate');
      fill.style.width = '';
    }
    let text = STAGE[p.stage] || p.stage;
    if (p.total > 0 && p.stage !== 'pronto') text += ' ' + percent(p.done, p.total);
    $('ed-status').textContent = text;
  }

  // ---- Files ----------------------------------------------------------------------------------

  function drawFiles() {
    const list = $('ed-files');
    if (state.files.length === 0) {
      list.replaceChildren(el('li', 'ed-empty', 'Nenhum arquivo. Vídeos e áudios entram na ordem da lista.'));
    } else {
      list.replaceChildren(...state.files.map((path, i) => {
        const row = el('li');
        const name = el('span', 'ed-fname', baseName(path));
        name.title = path;
        const remove = el('button', 'ed-x', '×');
        remove.type = 'button';
        remove.title = 'Tirar';
        remove.addEventListener('click', () => {
          state.files.splice(i, 1);
          drawFiles();
        });
        row.append(el('span', 'ed-n', String(i + 1)), name, remove);
        return row;
      }));
    }
    updateButtons();
  }

  async function addFiles() {
    let chosen = [];
    try {
      chosen = await invoke('ed_pick_media');
    } catch (_) {
      chosen = [];
    }
    if (!chosen || chosen.length === 0) return;
    for (const path of chosen) if (!state.files.includes(path)) state.files.push(path);
    const name = $('ed-name');
    if (name.value === DEFAULT_NAME) name.value = withoutExtension(baseName(chosen[0]));
    drawFiles();
  }

  // ---- Edit -----------------------------------------------------------------------------------

  async function runEdit() {
    const whisper = $('ed-whisper').value;
    if (!modelReady(whisper)) {
      toast('Baixe o modelo de transcrição (ao lado) antes.', true);
      return;
    }
    const llm = $('ed-llm').checked;
    if (llm && !modelReady('llm')) {
      toast('Baixe o modelo de notas (ao lado) ou desmarque "Escolher os melhores trechos".', true);
      return;
    }
    busy(true, 'Começando');
    try {
      const path = await invoke('ed_edit', {
        name: $('ed-name').value || DEFAULT_NAME,
        files: state.files.slice(),
        profile: $('ed-profile').value,
        target: Number($('ed-target').value),
        goal: $('ed-goal').value,
        whisper,
        llm,
        cpu: false,
      });
      await openProject(path);
      toast('Edição pronta: revise os cortes e exporte.');
    } catch (e) {
      toast(app.errorText(e), true);
    }
    busy(false);
  }

  // ---- Review ---------------------------------------------------------------------------------

  async function openProject(path) {
    const project = await invoke('ed_load', { path });
    state.project = project;
    state.projectPath = path;
    $('ed-new').hidden = true;
    $('ed-review').hidden = false;
    drawReview();
    updateButtons();
  }

  async function openChosenProject() {
    let path = null;
    try {
      path = await invoke('ed_pick_project');
    } catch (_) {
      path = null;
    }
    if (!path) return;
    try {
      await openProject(path);
    } catch (e) {
      toast(app.errorText(e), true);
    }
  }

  function isRestored(cut, source) {
    const length = cut.t1 - cut.t0;
    return (source.restored || []).some((r) => {
      const overlap = Math.min(cut.t1, r[1]) - Math.max(cut.t0, r[0]);
      return overlap > 0 && overlap >= length / 2;
    });
  }

  function passes(cut, restored) {
    if (!state.filter) return true;
    if (state.filter === 'recuperado') return restored;
    return !restored && cut.kind === state.filter;
  }

  function cutRow(cut, restored, index) {
    const row = el('div', 'ed-cut');
    const kindPill = restored ? pill('recuperado', 'ok') : pill(KIND[cut.kind] || cut.kind, cut.kind === 'duracao' ? 'warn' : null);
    const reason = el('span', 'ed-reason', cut.reason || '');
    reason.title = cut.reason || '';
    const button = el('button', 'btn small' + (restored ? ' ghost' : ''), restored ? 'Cortar de novo' : 'Recuperar');
    button.type = 'button';
    button.addEventListener('click', () => restore(index, cut, !restored));
    row.append(el('span', 'ed-time', fmt(cut.t0) + ' – ' + fmt(cut.t1)), kindPill, reason, button);
    return row;
  }

  function drawReview() {
    const project = state.project || {};
    const sources = Array.isArray(project.sources) ? project.sources : [];
    let total = 0;
    let removed = 0;
    const count = { all: 0, pausa: 0, repeticao: 0, duracao: 0, recovered: 0 };
    for (const source of sources) {
      total += Number(source.duration) || 0;
      for (const cut of source.cuts || []) {
        if (isRestored(cut, source)) {
          count.recovered++;
        } else {
          removed += cut.t1 - cut.t0;
          count.all++;
          if (cut.kind in count) count[cut.kind]++;
        }
      }
    }
    $('ed-r-title').textContent = project.name || 'Revisão';
    let summary = fmtLong(total) + ' → ' + fmtLong(Math.max(0, total - removed)) + ' · ' +
      counted(count.all, 'corte', 'cortes') + ' (' + counted(count.pausa, 'pausa', 'pausas') + ', ' +
      counted(count.repeticao, 'repetição', 'repetições') + ', ' + count.duracao + ' pela duração)';
    if (count.recovered > 0) summary += ' · ' + counted(count.recovered, 'recuperado', 'recuperados');
    $('ed-r-sum').textContent = summary;

    const rows = [];
    sources.forEach((source, index) => {
      const listed = (source.cuts || [])
        .map((cut) => [cut, isRestored(cut, source)])
        .filter(([cut, restored]) => passes(cut, restored));
      if (listed.length === 0) return;
      if (sources.length > 1) rows.push(el('div', 'ed-src', baseName(source.path || '')));
      for (const [cut, restored] of listed) rows.push(cutRow(cut, restored, index));
    });
    if (rows.length === 0) rows.push(el('p', 'hint', 'Nenhum corte neste filtro.'));
    $('ed-cuts').replaceChildren(...rows);
  }

  async function restore(source, cut, on) {
    const project = await app.call('ed_restore', { path: state.projectPath, source, t0: cut.t0, t1: cut.t1, on });
    if (project === app.failed) return;
    state.project = project;
    drawReview();
  }

  // ---- Exports --------------------------------------------------------------------------------

  function exportOptions() {
    return { captions: $('ed-captions').value, sfx: $('ed-sfx').value, color: $('ed-color').checked };
  }

  async function recordMp4() {
    const name = (state.project && state.project.name) || 'edição';
    let out = null;
    try {
      out = await invoke('dm_pick_output', { suggested: name + '.mp4', format: 'mp4' });
    } catch (_) {
      out = null;
    }
    if (!out) return;
    busy(true, 'Gravando');
    try {
      await invoke('ed_render', { path: state.projectPath, out, ...exportOptions() });
      toast('MP4 gravado.');
      invoke('ed_open_folder', { path: out.replace(/[/\\][^/\\]*$/, '') }).catch(() => {});
    } catch (e) {
      toast(app.errorText(e), true);
    }
    busy(false);
  }

  function packInfo(folder) {
    const box = $('ed-packinfo');
    const title = el('b', null, 'Pacote pronto.');
    const davinci = el('p');
    davinci.append(el('b', null, 'DaVinci Resolve:'), ' abra o projeto e vá em ',
      el('i', null, 'Workspace › Scripts › Edit › Editor - Montar no DaVinci'),
      '. Ele cria uma timeline nova com a cor, a mixagem e as legendas.');
    const after = el('p');
    after.append(el('b', null, 'After Effects:'), ' ', el('i', null, 'Arquivo › Scripts › Editor - Montar no After'),
      ' (reabra o After se ele já estava aberto).');
    const open = el('button', 'btn small', 'Abrir a pasta');
    open.type = 'button';
    open.addEventListener('click', () => app.call('ed_open_folder', { path: folder }));
    const row = el('div', 'ed-row');
    row.append(open);
    box.replaceChildren(title, davinci, after, row);
    box.hidden = false;
  }

  async function sendToHosts() {
    busy(true, 'Preparando o pacote');
    try {
      const folder = await invoke('ed_pack', { path: state.projectPath, ...exportOptions() });
      packInfo(folder);
      toast('Pacote pronto: veja os passos ao lado.');
    } catch (e) {
      toast(app.errorText(e), true);
    }
    busy(false);
  }

  // ---- Wiring ---------------------------------------------------------------------------------

  window.__zrt.listen('ed-model', onModelProgress);
  window.__zrt.listen('ed-progress', onProgress);
  $('ed-btn-download').addEventListener('click', downloadPackage);
  $('ed-open').addEventListener('click', openChosenProject);
  $('ed-cancel').addEventListener('click', () => invoke('ed_cancel').catch(() => {}));
  $('ed-add').addEventListener('click', addFiles);
  $('ed-clear').addEventListener('click', () => {
    state.files = [];
    drawFiles();
  });
  $('ed-run').addEventListener('click', runEdit);
  $('ed-back').addEventListener('click', () => {
    $('ed-review').hidden = true;
    $('ed-new').hidden = false;
  });
  for (const button of $('ed-filter').querySelectorAll('button')) {
    button.addEventListener('click', () => {
      state.filter = button.dataset.filter;
      for (const other of $('ed-filter').querySelectorAll('button')) other.classList.toggle('on', other === button);
      drawReview();
    });
  }
  $('ed-mp4').addEventListener('click', recordMp4);
  $('ed-pack').addEventListener('click', sendToHosts);
  railItem.addEventListener('click', refresh);

  drawFiles();
  refresh();
})();
