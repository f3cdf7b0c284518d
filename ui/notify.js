/* global app, invoke, $, showView */
// The two pop-ups: the update pop-up (the launcher and every downloaded product with a newer
// version on the server) and the news pop-up (what changed, once after the launcher was updated).
(function () {
  'use strict';

  const CHECK_EVERY_MS = 6 * 3600 * 1000;
  const NEWS_CHECK_MS = 900;
  const UPDATE_CHECK_MS = 1500;
  const CLOSE_MS = 260;
  const OPEN_SCREEN_MS = 350;
  const SEEN_KEY = 'zrt-seen-version';
  const ACCOUNT_CHECK_MS = 800;
  const el = app.el;

  // Where each product's screen and its download button are on this page. Which products the
  // pop-up offers, in its order, their names and the command that reads the version on this
  // computer come from the program's catalogue (`product_catalogue`).
  const SCREENS = {
    relayo: { view: 'live', button: 'btn-install' },
    datamosh: { view: 'datamosh', button: 'dm-btn-install' },
    zyrncamera: { view: 'zyrncamera', button: 'zc-btn-install' },
    zyrnshift: { view: 'zyrnshift', button: 'zs-btn-install' },
    zyrnblob: { view: 'zyrnblob', button: 'zb-btn-install' },
    rastrel: { view: 'rastrel', button: 'cr-btn-install' },
    decupador: { view: 'decupador', button: 'dc-btn-download' },
    stabilizer: { view: 'stabilizer', button: 'sz-btn-download' },
  };

  // The products the pop-up offers, in its order; `local` reads the version on this computer.
  // Filled once from the catalogue.
  const UPD_PLUGINS = [];

  let catalogueLoad = null;  // one read shared by checks that overlap; a failed one is tried again

  function loadCatalogue() {
    if (!catalogueLoad) {
      catalogueLoad = invoke('product_catalogue').then((catalogue) => {
        for (const product of catalogue || []) {
          const screen = SCREENS[product.id];
          if (!screen) continue;
          UPD_PLUGINS.push({ id: product.id, name: product.label, view: screen.view, button: screen.button,
            local: { cmd: product.state_command, field: product.version_field } });
        }
      }, (err) => {
        catalogueLoad = null;
        throw err;
      });
    }
    return catalogueLoad;
  }

  // Release notes by launcher version, newest first.
  const NEWS = {
    '0.24.1': [
      'A atualização do ZyrnTools agora confere a assinatura do pacote antes de instalar e mostra o progresso do download no botão.',
      'Correção: o aviso de atualização não aparece mais por cima das novidades.',
    ],
    '0.24.0': [
      'Nova tela de Início: todos os produtos num carrossel, com atalhos para o que você usou por último.',
      'Aviso de atualizações: quando um plugin baixado ou o próprio ZyrnTools tem versão nova, um aviso lista tudo e atualiza com um clique.',
      '"Agora não" adia o aviso até a próxima vez que você abrir o ZyrnTools.',
      'Depois de cada atualização, esta janela de novidades conta o que mudou.',
      'O menu lateral se recolhe em janelas estreitas e abre pelo botão de menu.',
      'Textos e espaçamentos revisados em todas as telas.',
    ],
    '0.23.1': [
      'Scripts úteis: o painel do After Effects encontra de novo a pasta de scripts nas versões mais recentes.',
    ],
    '0.23.0': [
      'Scripts úteis: script gratuito que organiza o projeto em pastas, para After Effects e DaVinci Resolve.',
      'Instale e remova o script com um clique; o ZyrnTools mostra em quais programas ele está instalado.',
    ],
    '0.22.2': [
      'Correção: o tema escolhido volta certinho ao abrir o ZyrnTools.',
    ],
    '0.22.1': [
      'Animações mais leves quando o sistema pede movimento reduzido.',
      'Correção: o texto de alguns botões cortava em telas pequenas.',
    ],
    '0.22.0': [
      'Temas: escolha a cor de destaque do ZyrnTools na tela de conta.',
      'Menu lateral reorganizado em grupos: ferramentas, ZyrnCreative, estúdio, scripts e comunidade.',
      'Novas fontes e ícones mais nítidos.',
    ],
    '0.21.0': [
      'Lumora: estúdio de luz em 3D para treinar iluminação com um busto virtual.',
      'Monte luzes, troque modificadores e compare com fotos de referência.',
      'Desafios e missões com ranking entre a comunidade.',
      'Salve cenas, fotos e vídeos do estúdio no seu computador.',
      'O Lumora roda dentro do ZyrnTools, sem instalar nada a mais.',
    ],
    '0.20.3': [
      'Correção: reviews longas não quebram mais o layout da lista.',
      'Sugestões mostram quando a equipe já leu o seu pedido.',
      'Mensagens de erro mais claras quando o servidor não responde.',
    ],
    '0.20.2': [
      'Lista de produtos da comunidade mostra o que vem por aí.',
      'Correção: o login não pede a senha de novo a cada abertura.',
    ],
    '0.20.1': [
      'Envio de sugestões mais rápido.',
      'Reviews agora aceitam nota de uma a cinco estrelas.',
      'Correção: o botão de enviar ficava travado depois de um erro de rede.',
    ],
    '0.20.0': [
      'Comunidade: mande sugestões de plugins e recursos direto pelo ZyrnTools.',
      'Reviews: conte o que achou de cada produto e veja a opinião de outros editores.',
      'Botão "Bug" no menu para contar um problema para a equipe.',
    ],
    '0.19.0': [
      'Editor: edição automática de vídeos de fala com IA local, sem mandar nada para a internet.',
      'O Editor transcreve, corta silêncios e erros e monta a timeline sozinho.',
      'Revise cada corte e devolva os trechos que quiser antes de exportar.',
      'Exporte o vídeo pronto ou um pacote com scripts para o DaVinci Resolve e o After Effects.',
      'Os modelos de IA são baixados uma vez e retomam o download se a conexão cair.',
    ],
    '0.18.0': [
      'Decupador: nota de cada clipe por foco, exposição e movimento.',
      'Corte automático dos melhores trechos de cada clipe.',
      'Exportação em FCP7 XML e FCPXML, também apontando para as cópias estabilizadas.',
      'Cache da análise: clipes já analisados abrem na hora.',
    ],
    '0.17.0': [
      'Stabilizer: estabiliza a câmera de clipes tremidos fora do editor de vídeo.',
      'Compare o original e o estabilizado lado a lado antes de renderizar.',
      'Renderize vários clipes de uma vez em lote.',
    ],
    '0.16.2': [
      'Decupador: o visor agora é um player de vídeo em tempo real. A análise grava um proxy leve de cada clipe: play, arrastar na linha do tempo e as setas respondem na hora; parado, o quadro em alta resolução do arquivo original aparece por cima.',
      'Análise do Decupador mais rápida (conversão de imagem em vários núcleos). Os clipes são analisados de novo uma vez para gerar o proxy.',
    ],
    '0.16.1': [
      'Decupador: miniaturas carregam mais rápido em pastas com muitos clipes.',
      'Correção: cancelar a análise não deixa mais arquivos temporários para trás.',
    ],
    '0.16.0': [
      'Decupador analisa vários clipes em paralelo.',
      'Navegue quadro a quadro pelo clipe com as setas do teclado.',
    ],
    '0.14.3': [
      'Correção: o Scanline perdia o preset escolhido ao trocar de clipe.',
    ],
    '0.14.2': [
      'Correção: renders em ProRes do Timeshift saíam com o áudio fora de sincronia.',
    ],
    '0.14.1': [
      'Nomes definitivos dos plugins: Dovedu Zud, Timeshift, Blob e Scanline. Nada muda nos seus presets e projetos.',
    ],
    '0.14.0': [
      'Linha do tempo com keyframes no Timeshift.',
      'Prévia do quadro atual enquanto você mexe nos parâmetros.',
      'Cancelar um render agora para na hora.',
    ],
    '0.13.0': [
      'Presets: salve, importe e exporte os seus ajustes em todos os plugins criativos.',
      'Exportação em MP4, sequência de PNG ou ProRes.',
      'Barra de progresso do render com tempo restante.',
    ],
    '0.12.2': [
      'Correção: o plugin não aparecia no DaVinci Resolve depois de instalar.',
      'Mensagem clara quando o After Effects ou o Resolve está aberto durante a instalação.',
    ],
    '0.12.1': [
      'Instalação dos plugins criativos pede a senha de administrador só uma vez.',
      'Correção: o estado "desatualizado" aparecia mesmo depois de atualizar.',
    ],
    '0.12.0': [
      'ZyrnCreative: quatro plugins criativos novos (ainda com nomes provisórios) para After Effects e DaVinci Resolve.',
      'Cada plugin tem o seu estúdio no ZyrnTools para testar o efeito num clipe antes de usar no projeto.',
      'Instale e remova os plugins direto pelo ZyrnTools.',
    ],
    '0.11.0': [
      'Decupador (beta): analisa uma pasta de clipes e mostra foco, exposição e movimento de cada um.',
      'Pasta de logs acessível pela tela de conta, para mandar junto com um relato de problema.',
    ],
    '0.10.3': [
      'Correção: o Datamosh travava com clipes de taxa de quadros variável.',
    ],
    '0.10.2': [
      'Correção: o download de pacotes grandes recomeçava do zero depois de uma queda de conexão.',
    ],
    '0.10.1': [
      'O Datamosh mostra o progresso do render no menu lateral.',
    ],
    '0.10.0': [
      'Datamosh: o efeito de compressão quebrada, agora com prévia e render dentro do ZyrnTools.',
      'Plugin do Datamosh para After Effects e DaVinci Resolve.',
    ],
    '0.9.2': [
      'Correção: o Relayo não aparecia como instalado em algumas versões do After Effects.',
      'Relatório de diagnóstico do Relayo mais completo.',
    ],
    '0.9.1': [
      'Perfis de configuração do Relayo: troque de ajuste com um clique.',
      'Aba de diagnóstico com o relatório para mandar à equipe.',
      'O ZyrnTools avisa quando o After Effects ou o Resolve precisa ser fechado.',
      'Correção: a conta saía sozinha depois de alguns dias.',
    ],
    '0.9.0': [
      'Primeira versão do ZyrnTools, o launcher dos produtos Halvenor.',
      'Relayo: use composições do After Effects direto no DaVinci Resolve; o ZyrnTools instala e acompanha a ponte.',
      'Entre com a sua conta para baixar os produtos que você tem.',
      'O ZyrnTools se atualiza sozinho e avisa no menu quando há versão nova.',
    ],
  };

  // Keys `<id>@<version>` put off with "Agora não"; empty again at every start.
  const updSnoozed = new Set();

  // Is version `a` newer than `b`? Dotted parts compared as numbers; anything else counts as 0.
  function updNewer(a, b) {
    const parts = (v) =>
      String(v === undefined || v === null ? '' : v)
        .split('.')
        .map((p) => {
          const n = Number(p);
          return Number.isFinite(n) ? n : 0;
        });
    const pa = parts(a);
    const pb = parts(b);
    for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
      const x = pa[i] || 0;
      const y = pb[i] || 0;
      if (x !== y) return x > y;
    }
    return false;
  }

  function itemKey(item) {
    return item.id + '@' + item.to;
  }

  function accountProducts() {
    const state = window.acct;
    const products = state && state.me && state.me.products;
    return Array.isArray(products) ? products : [];
  }

  async function localVersion(row) {
    const state = await invoke(row.local.cmd);
    return state ? state[row.local.field] : null;
  }

  async function updCollect() {
    const products = accountProducts();
    const items = [];
    try {
      await loadCatalogue();
    } catch (_) {
      // Without the catalogue only the launcher itself is offered.
    }
    for (const row of UPD_PLUGINS) {
      const product = products.find((p) => p && p.id === row.id);
      if (!product || !product.latest_version) continue;
      let local;
      try {
        local = await localVersion(row);
      } catch (_) {
        continue;
      }
      if (local && updNewer(product.latest_version, local)) {
        items.push(Object.assign({}, row, { from: String(local), to: String(product.latest_version) }));
      }
    }
    const ln = window.lnUpdate;
    if (ln) {
      items.unshift({ id: 'zyrntools', name: 'ZyrnTools', from: ln.current, to: ln.version, notes: ln.notes, app: true });
    }
    return items.filter((item) => !updSnoozed.has(itemKey(item)));
  }

  // Both pop-ups are modal dialogs; Escape puts the updates off or closes the news, as their buttons do.
  const dialogs = {};
  function dialog(id) {
    if (!dialogs[id] && $(id)) {
      dialogs[id] = app.modal($(id), {
        cancel: id === 'upd-modal' ? () => putOff() : () => newsClose(),
        initial: () => $(id).querySelector('.upd-actions .btn'),
        fadeMs: CLOSE_MS,
      });
    }
    return dialogs[id] || null;
  }

  function isOpen(id) {
    const d = dialog(id);
    return !!d && d.isOpen();
  }

  function startUpdate(item) {
    updClose();
    if (item.app) {
      const btn = $('launcher-update');
      if (btn) btn.click();
      return;
    }
    showView(item.view);
    setTimeout(() => {
      const btn = $(item.button);
      if (btn && !btn.disabled) btn.click();
    }, OPEN_SCREEN_MS);
  }

  function updateRow(item) {
    const row = el('div', 'upd-row');
    const text = el('div');
    text.append(el('b', null, item.name), el('small', null, item.from + ' → ' + item.to + (item.notes ? ' · ' + item.notes : '')));
    const btn = el('button', 'btn primary small', 'Atualizar');
    btn.type = 'button';
    btn.addEventListener('click', () => startUpdate(item));
    row.append(text, btn);
    return row;
  }

  async function updCheck() {
    if (isOpen('upd-modal') || isOpen('news-modal')) return;
    const items = await updCollect();
    if (!items.length) return;
    const modal = $('upd-modal');
    const list = $('upd-list');
    if (!modal || !list) return;
    list.replaceChildren(...items.map(updateRow));
    $('upd-title').textContent =
      items.length === 1 ? items[0].name + ' ' + items[0].to + ' disponível' : items.length + ' atualizações disponíveis';
    modal.dataset.items = items.map(itemKey).join(',');
    dialog('upd-modal').open();
  }

  function updClose() {
    if (dialog('upd-modal')) dialog('upd-modal').close();
  }

  function putOff() {
    const modal = $('upd-modal');
    const keys = (modal && modal.dataset.items) || '';
    keys.split(',').forEach((key) => {
      if (key) updSnoozed.add(key);
    });
    updClose();
  }

  async function newsCheck() {
    let version;
    try {
      const state = await invoke('get_state');
      version = state && state.launcher_version;
    } catch (_) {
      return;
    }
    if (!version) return;
    version = String(version);
    let seen;
    try {
      seen = localStorage.getItem(SEEN_KEY);
      localStorage.setItem(SEEN_KEY, version);
    } catch (_) {
      return;
    }
    if (!seen || seen === version || !Object.prototype.hasOwnProperty.call(NEWS, version)) return;
    const modal = $('news-modal');
    const list = $('news-list');
    if (!modal || !list) return;
    $('news-title').textContent = 'O que mudou na ' + version;
    list.replaceChildren(...NEWS[version].map((sentence) => el('li', null, sentence)));
    dialog('news-modal').open();
  }

  function newsClose() {
    if (dialog('news-modal')) dialog('news-modal').close(() => updCheck());
  }

  function closeOnLayerClick(id, close) {
    const modal = $(id);
    if (!modal) return;
    modal.addEventListener('click', (e) => {
      if (e.target === modal) close();
    });
  }

  const later = $('upd-later');
  if (later) later.addEventListener('click', putOff);
  const ok = $('news-ok');
  if (ok) ok.addEventListener('click', newsClose);
  closeOnLayerClick('upd-modal', putOff);
  closeOnLayerClick('news-modal', newsClose);

  // Every read of the account may bring newer product versions; a launcher check may find one.
  app.on('account-loaded', () => setTimeout(updCheck, ACCOUNT_CHECK_MS));
  app.on('launcher-update-found', () => updCheck());

  setTimeout(newsCheck, NEWS_CHECK_MS);
  setTimeout(updCheck, UPDATE_CHECK_MS);
  setInterval(() => {
    if (!document.hidden) updCheck();
  }, CHECK_EVERY_MS);

  window.UPD_PLUGINS = UPD_PLUGINS;
  window.NEWS = NEWS;
  window.updSnoozed = updSnoozed;
  window.updNewer = updNewer;
  window.updCollect = updCollect;
  window.updCheck = updCheck;
  window.updClose = updClose;
  window.newsCheck = newsCheck;
  window.newsClose = newsClose;
})();
