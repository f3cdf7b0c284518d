/* global app, invoke, toast, pill */
// "Scripts úteis": one card per script the launcher carries, with its state in every host found
// and the install / update / remove actions. Loads each time its rail item is clicked.
(function () {
  'use strict';

  const list = document.getElementById('scripts-list');
  const railItem = document.querySelector('.product[data-view="scripts"]');
  if (!list || !railItem) return;

  const INFO = {
    ravorizirud: {
      desc: 'Arruma o projeto inteiro de uma vez: pastas por tipo, cores por tipo nos itens, nas camadas e nos clipes das timelines, mídia sem uso separada e pastas vazias fora.',
      how: {
        ae: 'After: Janela > Ravorizirud.jsx (painel encaixável). Um Ctrl+Z desfaz tudo.',
        resolve: 'DaVinci: Workspace > Scripts > Ravorizirud. Nada é apagado do disco nem das timelines.',
      },
      legend: [
        ['01 Comps / Timelines', '#9b6cff'],
        ['02 Precomps / Compostos', '#c3a6ff'],
        ['03 Vídeo', '#4c8dff'],
        ['04 Áudio', '#2fc4b2'],
        ['05 Imagens', '#ffb38a'],
        ['06 Sequências', '#3fd0e6'],
        ['07 Gráficos', '#ff8a3d'],
        ['08 Sólidos / Geradores', '#d8c8a0'],
        ['09 Faltando', '#ff5c7a'],
        ['99 Não usados', '#7d8290'],
      ],
    },
  };

  // This screen words the states for its own actions ("atualizar" rather than "desatualizado").
  const PILL = {
    atualizado: ['ok', 'instalado'],
    desatualizado: ['warn', 'atualizar'],
    ausente: ['off', 'não instalado'],
  };

  const el = app.el;

  function messageCard(text) {
    const card = el('div', 'card');
    card.append(el('p', 'hint', text));
    return card;
  }

  function statePill(state) {
    const [kind, text] = PILL[state] || ['off', '?'];
    return pill(text, kind);
  }

  function mainLabel(hosts) {
    if (hosts.every((h) => h.state === 'ausente')) return 'Instalar';
    if (hosts.some((h) => h.state !== 'atualizado')) return 'Atualizar';
    return 'Instalado';
  }

  function legendOf(info) {
    const legend = el('div', 'script-legend');
    for (const [caption, colour] of info.legend) {
      const key = el('span', 'script-key');
      const swatch = el('i', 'script-swatch');
      swatch.style.background = colour;
      key.append(swatch, document.createTextNode(caption));
      legend.append(key);
    }
    return legend;
  }

  function hostsOf(script, info) {
    if (script.hosts.length === 0) {
      return el('p', 'hint script-none', 'Nenhum After Effects nem DaVinci Resolve encontrado neste computador.');
    }
    const rows = el('ul', 'hosts');
    for (const host of script.hosts) {
      const name = el('div');
      name.append(el('b', '', host.host), el('small', '', (info && info.how[host.kind]) || ''));
      const pills = el('div', 'pills');
      pills.append(statePill(host.state));
      const row = el('li');
      row.append(name, pills);
      rows.append(row);
    }
    return rows;
  }

  function card(script) {
    const info = INFO[script.id];
    const node = el('div', 'card script-card');
    const head = el('div', 'card-head');
    head.append(el('h2', '', script.name), el('span', 'badge muted', 'v' + script.version));
    node.append(head, el('p', 'script-desc', info ? info.desc : ''));
    if (info && info.legend.length > 0) node.append(legendOf(info));
    node.append(hostsOf(script, info));

    const actions = el('div', 'script-actions');
    const status = el('span', 'hint script-status');
    const buttons = el('div', 'script-buttons');
    const hosts = script.hosts;
    if (hosts.some((h) => h.state !== 'ausente')) {
      const remove = el('button', 'btn ghost', 'Remover');
      remove.type = 'button';
      remove.addEventListener('click', () => act(node, status, 'scripts_uninstall', 'Removendo…', script.id));
      buttons.append(remove);
    }
    const main = el('button', 'btn primary', mainLabel(hosts));
    main.type = 'button';
    main.disabled = !(hosts.length > 0 && hosts.some((h) => h.state !== 'atualizado'));
    main.addEventListener('click', () => act(node, status, 'scripts_install', 'Instalando…', script.id));
    buttons.append(main);
    actions.append(status, buttons);
    node.append(actions);
    return node;
  }

  // Runs one action for a card; its buttons stay off until the reload replaces the card.
  async function act(node, status, command, busyText, id) {
    for (const button of node.querySelectorAll('button')) button.disabled = true;
    status.textContent = busyText;
    const said = await app.call(command, { id });
    if (said !== app.failed) toast(said);
    await refresh();
  }

  async function refresh() {
    let scripts;
    try {
      scripts = await invoke('scripts_state');
    } catch (err) {
      list.replaceChildren(messageCard(String(err)));
      return;
    }
    list.replaceChildren(...scripts.map(card));
  }

  railItem.addEventListener('click', () => {
    refresh();
  });
})();
