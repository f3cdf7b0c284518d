/* global app, invoke, $, toast, pill */
// View switching and the rail's navigation; the community screens: the coming-soon showcase and
// its rail entries, suggestions, reviews.
(function () {
  'use strict';

  const { el, field, pageHead } = app;

  // Shows view-<name> alone and marks what opens it. Home replaces the global with a wrapper
  // that calls this one, so every caller looks showView up at the moment it calls.
  function showView(name) {
    for (const view of document.querySelectorAll('.view'))
      view.classList.toggle('active', view.id === 'view-' + name);
    for (const item of document.querySelectorAll('.rail .product'))
      item.classList.toggle('active', item.dataset.view === name);
    const chip = $('account-chip');
    if (chip) chip.classList.toggle('active', name === 'account');
    const main = document.querySelector('main');
    if (main) main.scrollTop = 0;
    if (name === 'suggest') loadSuggestions();
    if (name === 'reviews') loadReviews();
  }
  window.showView = showView;

  // Rail items present now; the coming-soon buttons added later carry their own handler.
  for (const item of document.querySelectorAll('.rail .product'))
    item.addEventListener('click', () => window.showView(item.dataset.view));

  document.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target.closest('[data-goto]') : null;
    if (target) window.showView(target.dataset.goto);
  });

  // The Relayo tabs bring their own view forward before they switch.
  for (const tab of document.querySelectorAll('#view-live .tab')) {
    tab.addEventListener('click', () => {
      const live = $('view-live');
      if (live && !live.classList.contains('active')) window.showView('live');
    }, true);
  }

  // ---- Community screens ----

  const SOON_FALLBACK = [{
    id: 'em-breve-2',
    name: 'Plugin secreto #2',
    tagline: 'Pode ser a sua ideia: as sugestões mais pedidas viram os próximos plugins.',
    coming_soon: true,
  }];
  const LOCK_SVG = '<svg viewBox="0 0 24 24" aria-hidden="true"><rect x="5" y="11" width="14" height="10" rx="2"/><path d="M8 11V7a4 4 0 0 1 8 0v4"/></svg>';
  const KIND = { ideia: 'Ideia', plugin: 'Plugin novo', bug: 'Bug', outro: 'Outro' };
  const SG_STATUS = {
    nova: ['recebida', 'off'],
    lida: ['lida pela equipe', 'vio'],
    planejada: ['planejada', 'warn'],
    feita: ['feita!', 'ok'],
    descartada: ['não vai rolar', 'err'],
  };
  const RV_STATUS = {
    pendente: ['em análise', 'warn'],
    aprovada: ['publicada', 'ok'],
    rejeitada: ['não publicada', 'err'],
  };
  const REVIEW_PRODUCT = 'relayo';

  let soon = SOON_FALLBACK;
  let sgKind = 'ideia';
  let rvRating = 0;

  function online() {
    return Boolean(window.acct && window.acct.server && window.acct.logged_in);
  }

  // The padlock is our own constant markup, never user data.
  function lockIcon(className) {
    const box = el('span', className);
    box.innerHTML = LOCK_SVG;
    return box;
  }

  function fmtDay(iso) {
    const date = new Date(iso);
    if (Number.isNaN(date.getTime())) return '';
    return date.toLocaleDateString('pt-BR', { day: '2-digit', month: 'short', year: 'numeric' });
  }

  function delayed(node, animation, seconds, delay) {
    node.style.animation = animation + ' ' + seconds + 's var(--ease-out) both';
    node.style.animationDelay = delay.toFixed(2) + 's';
    return node;
  }

  function button(id, className, text, type) {
    const node = el('button', className, text);
    node.id = id;
    node.type = type || 'button';
    return node;
  }

  // ---- The three views' markup, added once ----

  function buildSoonView() {
    const hero = el('div', 'hero soon-hero');
    const text = el('div', 'hero-text');
    const h1 = el('h1', null, 'Novos plugins ');
    h1.append(el('span', null, 'em breve'));
    text.append(el('div', 'kicker', 'Laboratório Halvenor'), h1,
      el('p', 'lead', 'Estamos preparando as próximas ferramentas para quem trabalha entre o After Effects e o DaVinci Resolve. Cada uma aparece aqui e instala com um clique.'));
    const go = button('soon-suggest', 'btn primary', 'Sugerir um plugin');
    go.dataset.goto = 'suggest';
    const actions = el('div', 'hero-actions');
    actions.append(go);
    hero.append(text, actions);
    const list = el('div', 'grid soon-list');
    list.id = 'soon-list';
    $('view-soon').append(hero, list);
  }

  function buildSuggestView() {
    const form = el('form', 'card');
    form.id = 'sg-form';
    form.append(el('h2', null, 'Nova sugestão'));
    const kinds = el('div', 'chips');
    kinds.id = 'sg-kind';
    kinds.setAttribute('role', 'radiogroup');
    kinds.setAttribute('aria-label', 'Tipo');
    for (const value of ['ideia', 'plugin', 'bug', 'outro']) {
      const chip = el('button', value === 'ideia' ? 'chip on' : 'chip', KIND[value]);
      chip.type = 'button';
      chip.dataset.v = value;
      chip.setAttribute('role', 'radio');
      kinds.append(chip);
    }
    const area = el('textarea');
    area.id = 'sg-text';
    area.rows = 6;
    area.maxLength = 4000;
    area.placeholder = 'Ex.: queria um plugin que…';
    const foot = el('div', 'card-head');
    const count = el('span', 'hint', '0 / 4000');
    count.id = 'sg-count';
    foot.append(count, button('sg-send', 'btn primary', 'Enviar sugestão', 'submit'));
    form.append(kinds, field('Conta pra gente', area), foot);

    const listCard = el('div', 'card');
    const head = el('div', 'card-head');
    head.append(el('h2', null, 'Suas sugestões'), button('sg-refresh', 'btn ghost small', 'Atualizar'));
    const list = el('ul', 'hosts sg-list');
    list.id = 'sg-list';
    list.append(el('li', 'muted', 'Nada por aqui ainda.'));
    listCard.append(head, list);

    const grid = el('div', 'grid');
    grid.append(form, listCard);
    $('view-suggest').append(
      pageHead('Comunidade', 'Manda a sua', 'ideia',
        'Plugin novo, melhoria, bug: tudo chega direto para a equipe, com o seu e-mail para a gente responder.'),
      grid);
  }

  function buildReviewsView() {
    const score = el('div', 'card rv-score');
    const avg = el('div', 'rv-avg', '—');
    avg.id = 'rv-avg';
    const avgStars = starsEl(0, 'big');
    avgStars.id = 'rv-avg-stars';
    const total = el('div', 'hint', 'sem reviews ainda');
    total.id = 'rv-total';
    score.append(avg, avgStars, total);

    const form = el('form', 'card');
    form.id = 'rv-form';
    const head = el('div', 'card-head');
    const status = el('span', 'pill');
    status.id = 'rv-status';
    status.hidden = true;
    head.append(el('h2', null, 'Sua review'), status);
    const picker = el('div', 'stars pick');
    picker.id = 'rv-stars';
    picker.setAttribute('role', 'radiogroup');
    picker.setAttribute('aria-label', 'Nota');
    for (let v = 1; v <= 5; v++) {
      const star = el('button', null, '★');
      star.type = 'button';
      star.dataset.v = String(v);
      star.setAttribute('aria-label', v === 1 ? '1 estrela' : v + ' estrelas');
      picker.append(star);
    }
    const name = el('input');
    name.id = 'rv-name';
    name.maxLength = 40;
    const title = el('input');
    title.id = 'rv-title';
    title.maxLength = 80;
    const body = el('textarea');
    body.id = 'rv-body';
    body.rows = 4;
    body.maxLength = 2000;
    const reply = el('p', 'hint');
    reply.id = 'rv-reply';
    const foot = el('div', 'card-head');
    foot.append(el('span', 'hint', 'Reviews aparecem depois de uma olhada rápida da equipe.'),
      button('rv-send', 'btn primary', 'Publicar review', 'submit'));
    form.append(head, picker, field('Seu nome (aparece na review)', name), field('Título (opcional)', title),
      field('Sua opinião', body), reply, foot);

    const top = el('div', 'grid');
    top.append(score, form);
    const list = el('div', 'reviews-grid');
    list.id = 'rv-list';
    $('view-reviews').append(pageHead('Comunidade', 'O que estão achando do', 'Relayo'), top, list);
  }

  // ---- Coming soon ----

  function renderSoon() {
    const tools = $('nav-soon');
    const creative = $('nav-soon-creative');
    const list = $('soon-list');
    tools.replaceChildren();
    creative.replaceChildren();
    list.replaceChildren();
    soon.forEach((entry, i) => {
      const released = Array.from(document.querySelectorAll('.rail .product:not(.soon)'))
        .some((item) => item.dataset.view === entry.id);
      if (released) return;
      const page = document.getElementById('view-' + entry.id) ? entry.id : 'soon';
      const isCreative = entry.bundle_id === 'zyrncreative';

      const item = el('button', 'product soon');
      item.type = 'button';
      item.dataset.view = page;
      const text = el('span', 'product-text');
      text.append(el('span', 'product-name', entry.name));
      item.append(lockIcon('product-icon'), text, el('span', 'chip-soon', 'em breve'));
      item.addEventListener('click', () => window.showView(page));
      (isCreative ? creative : tools).append(item);

      const card = el('div', 'soon-card glass card tilt');
      card.append(el('span', 'halo'), lockIcon('lock'));
      const heading = el('h3', 'glitch', entry.name);
      heading.dataset.text = entry.name;
      card.append(heading, el('p', 'hint', entry.tagline || 'Em desenvolvimento.'),
        el('span', 'chip-soon', isCreative ? 'em breve · no ZyrnCreative' : 'em breve'));
      list.append(delayed(card, 'rise', 0.6, 0.1 + 0.08 * i));
    });

    const next = el('div', 'soon-card glass card tilt');
    const plus = el('span', 'lock');
    const sign = el('span', 'soon-plus', '+');
    sign.style.fontSize = '22px';
    sign.style.fontWeight = '800';
    sign.style.color = 'var(--hot)';
    plus.append(sign);
    const idea = button('soon-idea', 'btn ghost small', 'Mandar ideia');
    idea.style.alignSelf = 'flex-start';
    idea.addEventListener('click', () => window.showView('suggest'));
    next.append(el('span', 'halo'), plus, el('h3', null, 'O próximo é seu?'),
      el('p', 'hint', 'Conta qual plugin faria diferença no seu dia. As ideias mais pedidas entram na fila.'), idea);
    list.append(delayed(next, 'rise', 0.6, 0.1 + 0.08 * soon.length));
  }

  async function loadSoon() {
    try {
      const rows = (await invoke('community_products')) || [];
      const kept = rows.filter((row) => row.coming_soon === true &&
        !String(row.name || '').toLowerCase().includes('datamosh') && row.id !== 'datamosh');
      if (kept.length) soon = kept;
    } catch (err) {
      // The showcase keeps what it has; the backend is not required to see it.
    }
    renderSoon();
  }

  // ---- Suggestions ----

  function needAccount(container, what) {
    container.replaceChildren();
    const item = el('li', 'empty');
    const logo = el('img');
    logo.src = 'assets/logo-mark.png';
    logo.alt = '';
    const text = window.acct && window.acct.server
      ? 'Entre na sua conta para ' + what + '.'
      : 'Disponível na versão com conta ZyrnTools (' + what + ').';
    item.append(logo, el('span', null, text));
    container.append(item);
  }

  async function loadSuggestions() {
    const list = $('sg-list');
    if (!online()) {
      needAccount(list, 'mandar e acompanhar sugestões');
      return;
    }
    let rows;
    try {
      rows = await invoke('community_my_suggestions');
    } catch (err) {
      list.replaceChildren(el('li', 'muted', String(err)));
      return;
    }
    list.replaceChildren();
    if (!Array.isArray(rows) || !rows.length) {
      list.append(el('li', 'muted', 'Nada por aqui ainda. A primeira ideia é sua!'));
      return;
    }
    rows.forEach((row, i) => {
      const item = delayed(el('li', 'sg-item'), 'rise', 0.4, 0.04 * i);
      const meta = el('div', 'sg-meta');
      meta.append(el('span', 'hint', (KIND[row.kind] || row.kind) + ' · ' + fmtDay(row.created_at)));
      const status = SG_STATUS[row.status] || [row.status, 'off'];
      meta.append(pill(status[0], status[1]));
      item.append(meta, el('div', 'sg-msg', row.message));
      if (row.admin_note) item.append(el('div', 'reply', 'Equipe Halvenor: ' + row.admin_note));
      list.append(item);
    });
  }

  // Sends a form of a logged-in user with its button disabled meanwhile; errors become error toasts.
  async function sendForm(event, buttonId, loginText, send) {
    event.preventDefault();
    if (!online()) {
      toast(loginText, true);
      return;
    }
    const button = $(buttonId);
    button.disabled = true;
    try {
      await send();
    } catch (err) {
      toast(app.errorText(err), true);
    } finally {
      button.disabled = false;
    }
  }

  function sendSuggestion(event) {
    return sendForm(event, 'sg-send', 'Entre na sua conta para mandar sugestões.', async () => {
      const message = await invoke('community_suggest', { kind: sgKind, message: $('sg-text').value });
      toast(message);
      $('sg-text').value = '';
      $('sg-count').textContent = '0 / 4000';
      loadSuggestions();
    });
  }

  // ---- Reviews ----

  function starsEl(n, className) {
    const row = el('div', className ? 'stars ' + className : 'stars');
    const lit = Math.round(Number(n) || 0);
    for (let k = 1; k <= 5; k++) row.append(el('span', k <= lit ? 'on' : null, '★'));
    return row;
  }

  function paintPick(n, className) {
    for (const star of $('rv-stars').querySelectorAll('button'))
      star.classList.toggle(className, Number(star.dataset.v) <= n);
  }

  async function loadReviews() {
    let data = { list: [], stats: null, mine: null };
    const acct = window.acct;
    if (acct && acct.server) {
      const got = await app.call('community_reviews', { product: REVIEW_PRODUCT });
      if (got !== app.failed) data = got;
    }
    const stats = data.stats;
    const average = stats ? Number(stats.average) || 0 : 0;
    $('rv-avg').textContent = stats ? app.decimal(average, 1) : '—';
    const bigStars = starsEl(average, 'big');
    bigStars.id = 'rv-avg-stars';
    $('rv-avg-stars').replaceWith(bigStars);
    $('rv-total').textContent = stats ? stats.total + ' ' + (stats.total === 1 ? 'review' : 'reviews') : 'sem reviews ainda';

    const mine = data.mine;
    const status = $('rv-status');
    status.hidden = !mine;
    if (mine) {
      const [label, kind] = RV_STATUS[mine.status] || [mine.status, 'off'];
      status.className = 'pill ' + kind;
      status.textContent = label;
      rvRating = Number(mine.rating) || 0;
      $('rv-name').value = mine.display_name || '';
      $('rv-title').value = mine.title || '';
      $('rv-body').value = mine.body || '';
      $('rv-send').textContent = 'Atualizar review';
    } else if (!$('rv-name').value && acct && acct.email) {
      $('rv-name').value = acct.email.split('@')[0].slice(0, 40);
    }
    $('rv-reply').textContent = mine && mine.reply ? 'Resposta da equipe: ' + mine.reply : '';
    paintPick(rvRating, 'on');

    const list = $('rv-list');
    list.replaceChildren();
    const reviews = Array.isArray(data.list) ? data.list : [];
    if (!reviews.length) {
      const empty = el('div', 'empty card');
      const logo = el('img');
      logo.src = 'assets/logo-mark.png';
      logo.alt = '';
      empty.append(logo, el('span', null, acct && acct.server
        ? 'Ainda não tem review publicada. Seja o primeiro!'
        : 'Reviews aparecem na versão com conta ZyrnTools.'));
      list.append(empty);
      return;
    }
    reviews.forEach((review, i) => {
      const card = delayed(el('article', 'review glass card tilt'), 'rise', 0.5, 0.05 * i);
      const who = el('div', 'card-head');
      const name = review.display_name || '';
      const person = el('div', 'rv-who');
      const strong = el('b', null, name);
      person.append(el('span', 'avatar', name ? name.charAt(0).toUpperCase() : '?'), strong,
        el('span', 'hint', fmtDay(review.created_at)));
      who.append(person, starsEl(review.rating));
      card.append(who);
      if (review.title) card.append(el('h3', null, review.title));
      card.append(el('p', 'rv-body', review.body));
      if (review.reply) card.append(el('div', 'reply', 'Equipe Halvenor: ' + review.reply));
      list.append(card);
    });
  }

  function publishReview(event) {
    return sendForm(event, 'rv-send', 'Entre na sua conta para publicar uma review.', async () => {
      await invoke('community_save_review', {
        product: REVIEW_PRODUCT,
        rating: rvRating,
        title: $('rv-title').value,
        body: $('rv-body').value,
        name: $('rv-name').value,
      });
      toast('Review enviada! Ela aparece aqui depois de uma olhada rápida da equipe.');
      loadReviews();
    });
  }

  // ---- Wiring ----

  buildSoonView();
  buildSuggestView();
  buildReviewsView();

  for (const chip of $('sg-kind').querySelectorAll('[data-v]')) {
    chip.addEventListener('click', () => {
      sgKind = chip.dataset.v;
      for (const other of $('sg-kind').querySelectorAll('[data-v]')) {
        other.classList.toggle('on', other === chip);
        other.setAttribute('aria-checked', String(other === chip));
      }
    });
  }
  $('sg-text').addEventListener('input', () => {
    $('sg-count').textContent = $('sg-text').value.length + ' / 4000';
  });
  $('sg-refresh').addEventListener('click', () => loadSuggestions());
  $('sg-form').addEventListener('submit', sendSuggestion);

  const stars = Array.from($('rv-stars').querySelectorAll('button'));
  stars.forEach((star) => {
    const value = Number(star.dataset.v);
    star.addEventListener('mouseenter', () => paintPick(value, 'hover'));
    star.addEventListener('mouseleave', () => paintPick(0, 'hover'));
    star.addEventListener('click', () => {
      rvRating = value;
      paintPick(value, 'on');
      stars.slice(0, value).forEach((lit, i) => {
        lit.style.animation = 'none';
        void lit.offsetWidth;  // restarts the animation
        lit.style.animation = 'pop 0.35s var(--spring) ' + (0.05 * i).toFixed(2) + 's both';
      });
    });
  });
  $('rv-form').addEventListener('submit', publishReview);

  renderSoon();
  // A start-up load has nobody to report to, and the page may be gone before it answers.
  loadSoon().catch(() => {});
})();
