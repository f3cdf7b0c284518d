/* global app, $, showView */
// Home: one card per area in a circular carousel. Wraps showView so that the rail always
// shows the area of the screen on display, and remembers the last area and screen of each.
(function () {
  'use strict';

  const GROUPS = [
    { id: 'tools', kicker: 'Passe ZyrnTools', name: 'Ferramentas',
      desc: 'Ponte ao vivo After ↔ DaVinci, decupagem automática, edição com IA e estabilização.' },
    { id: 'creative', kicker: 'Bundle', name: 'ZyrnCreative',
      desc: 'Efeitos criativos para o After e o DaVinci: datamosh, câmera, timeshift, blob e scanline.' },
    { id: 'studio', kicker: 'Treino de luz', name: 'Lumora',
      desc: 'Monte a luz em 3D, cumpra a trilha de missões, suba de nível e dispute os desafios da equipe.' },
    { id: 'scripts', kicker: 'After · DaVinci', name: 'Scripts úteis',
      desc: 'Atalhos que arrumam seus projetos sozinhos, como o Ravorizirud por tipo e cor.' },
    { id: 'community', kicker: 'Halvenor', name: 'Comunidade',
      desc: 'Sugira ideias para os próximos plugins, leia e escreva reviews.' },
  ];
  const STORE_KEY = 'zrt.hub';
  const WHEEL_MIN_DELTA = 8;
  const WHEEL_STEP_MS = 380;
  const MAX_CHIPS = 6;
  const SVG_NS = 'http://www.w3.org/2000/svg';

  const rail = document.querySelector('.rail');
  const stage = $('hub-stage');
  const dots = $('hub-dots');

  let centre = 0;
  let currentGroup = null;
  let lastWheel = 0;
  let railSignature = '';
  let rebuildFrame = 0;

  function readRecord() {
    try {
      const value = JSON.parse(localStorage.getItem(STORE_KEY));
      return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
    } catch (err) {
      return {};
    }
  }

  function remember(fields) {
    try {
      localStorage.setItem(STORE_KEY, JSON.stringify(Object.assign(readRecord(), fields)));
    } catch (err) {
      // Storage refused: Home simply forgets.
    }
  }

  function itemsOf(groupId) {
    const nav = rail.querySelector('nav[data-group="' + groupId + '"]');
    return nav ? Array.from(nav.querySelectorAll('.product')) : [];
  }

  const isSoon = (item) => item.classList.contains('soon');

  function groupOfView(name) {
    for (const item of rail.querySelectorAll('.product')) {
      if (item.dataset.view !== name) continue;
      const nav = item.closest('nav[data-group]');
      return nav ? nav.dataset.group : null;
    }
    return null;
  }

  function setGroup(id) {
    currentGroup = id;
    for (const el of rail.querySelectorAll('[data-group]')) el.hidden = el.dataset.group !== id;
    if (id) remember({ group: id });
  }

  function enter(id) {
    const items = itemsOf(id);
    const last = readRecord()['last_' + id];
    const target = items.find((item) => item.dataset.view === last)
      || items.find((item) => !isSoon(item))
      || items[0]
      || null;
    setGroup(id);
    document.body.classList.remove('hub-mode');
    if (target) target.click();
  }

  function layout() {
    const count = GROUPS.length;
    stage.querySelectorAll('.hub-card').forEach((card, i) => {
      let d = i - centre;
      if (d > count / 2) d -= count;
      if (d < -count / 2) d += count;
      const a = Math.abs(d);
      card.style.setProperty('--d', String(d));
      card.style.setProperty('--a', String(Math.min(a, 2)));
      card.classList.toggle('on', d === 0);
      card.classList.toggle('far', a > 1);
      card.tabIndex = d === 0 ? 0 : -1;
      if (a > 1) card.setAttribute('aria-hidden', 'true');
      else card.removeAttribute('aria-hidden');
    });
    dots.querySelectorAll('.hub-dot').forEach((dot, i) => dot.classList.toggle('on', i === centre));
  }

  function moveTo(index) {
    const count = GROUPS.length;
    centre = ((index % count) + count) % count;
    layout();
  }

  const span = (className, text) => app.el('span', className, text);

  function iconOf(item) {
    const icon = item && item.querySelector('.product-icon, .mini-icon');
    const holder = document.createDocumentFragment();
    if (icon) for (const node of icon.childNodes) holder.appendChild(node.cloneNode(true));
    return holder;
  }

  function arrowIcon() {
    const svg = document.createElementNS(SVG_NS, 'svg');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('aria-hidden', 'true');
    const path = document.createElementNS(SVG_NS, 'path');
    path.setAttribute('d', 'M5 12h14M13 6l6 6-6 6');
    svg.appendChild(path);
    return svg;
  }

  function countText(live, soon) {
    let text = live === 1 ? '1 item' : live + ' itens';
    if (soon > 0) text += ' · ' + soon + ' em breve';
    return text;
  }

  function buildCards() {
    stage.textContent = '';
    dots.textContent = '';
    GROUPS.forEach((group, i) => {
      const items = itemsOf(group.id);
      const live = items.filter((item) => !isSoon(item));

      const card = document.createElement('button');
      card.type = 'button';
      card.className = 'hub-card';
      card.dataset.i = String(i);
      const glow = span('hub-glow');
      glow.setAttribute('aria-hidden', 'true');
      const icon = span('hub-icon');
      icon.setAttribute('aria-hidden', 'true');
      icon.appendChild(iconOf(live[0] || items[0]));
      const chips = span('hub-items');
      for (const item of live.slice(0, MAX_CHIPS)) {
        const chip = span('hub-item');
        const chipIcon = span('hub-item-ic');
        chipIcon.appendChild(iconOf(item));
        const name = item.querySelector('.product-name');
        chip.append(chipIcon, document.createTextNode(name ? name.textContent : ''));
        chips.appendChild(chip);
      }
      const foot = span('hub-foot');
      const go = span('hub-go', 'Entrar');
      go.appendChild(arrowIcon());
      foot.append(span('hub-count', countText(live.length, items.length - live.length)), go);
      card.append(glow, icon, span('hub-kicker', group.kicker), span('hub-name', group.name),
        span('hub-desc', group.desc), chips, foot);
      card.addEventListener('click', () => {
        if (i === centre) enter(group.id);
        else moveTo(i);
      });
      stage.appendChild(card);

      const dot = document.createElement('button');
      dot.type = 'button';
      dot.className = 'hub-dot';
      dot.setAttribute('aria-label', group.name);
      dot.addEventListener('click', () => moveTo(i));
      dots.appendChild(dot);
    });
    layout();
  }

  function signature() {
    return GROUPS.map((group) => itemsOf(group.id)
      .map((item) => item.dataset.view + (isSoon(item) ? '*' : ''))
      .join(',')).join('|');
  }

  function isTextField(target) {
    return target instanceof Element && target.closest('input, textarea, select') !== null;
  }

  // The login overlay and the pop-ups are modal: while one is open, the keys are its own.
  function overlayOpen() {
    return document.querySelector('[aria-modal="true"]:not([hidden])') !== null;
  }

  const innerShowView = window.showView;
  window.showView = function showView(name) {
    const body = document.body;
    if (name === 'hub') {
      body.classList.add('hub-mode');
      innerShowView(name);
      layout();
      requestAnimationFrame(() => {
        if (!overlayOpen()) stage.focus({ preventScroll: true });
      });
      return;
    }
    body.classList.remove('hub-mode');
    const group = groupOfView(name);
    if (group) {
      if (group !== currentGroup) setGroup(group);
      remember({ ['last_' + group]: name });
    } else if (!currentGroup) {
      setGroup(GROUPS[0].id);
    }
    innerShowView(name);
  };

  const stored = GROUPS.findIndex((group) => group.id === readRecord().group);
  centre = stored >= 0 ? stored : 0;

  $('hub-prev').addEventListener('click', () => moveTo(centre - 1));
  $('hub-next').addEventListener('click', () => moveTo(centre + 1));
  $('rail-home').addEventListener('click', () => showView('hub'));

  window.addEventListener('keydown', (event) => {
    if (!document.body.classList.contains('hub-mode') || isTextField(event.target) || overlayOpen()) return;
    if (event.key === 'ArrowLeft' || event.key === 'ArrowRight') {
      moveTo(centre + (event.key === 'ArrowLeft' ? -1 : 1));
      event.preventDefault();
    } else if (event.key === 'Enter') {
      // A focused card decides through its own click.
      if (event.target instanceof Element && event.target.closest('.hub-card')) return;
      enter(GROUPS[centre].id);
      event.preventDefault();
    }
  });

  stage.addEventListener('wheel', (event) => {
    const v = Math.abs(event.deltaX) > Math.abs(event.deltaY) ? event.deltaX : event.deltaY;
    const now = performance.now();
    if (Math.abs(v) < WHEEL_MIN_DELTA || now - lastWheel < WHEEL_STEP_MS) return;
    lastWheel = now;
    moveTo(centre + (v > 0 ? 1 : -1));
    event.preventDefault();
  }, { passive: false });

  // Only added or removed nodes can change the cards; status texts written into the rail
  // produce a notification too, but leave the signature as it was.
  new MutationObserver(() => {
    cancelAnimationFrame(rebuildFrame);
    rebuildFrame = requestAnimationFrame(() => {
      rebuildFrame = 0;
      const next = signature();
      if (next === railSignature) return;
      railSignature = next;
      buildCards();
    });
  }).observe(rail, { childList: true, subtree: true });

  railSignature = signature();
  buildCards();
  showView('hub');
})();
