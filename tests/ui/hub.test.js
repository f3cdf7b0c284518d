'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./support/page');

const AREAS = ['tools', 'creative', 'studio', 'scripts', 'community'];

function cards(page) {
  return Array.from(page.document.querySelectorAll('#hub-stage .hub-card'));
}
function card(page, area) {
  return cards(page)[AREAS.indexOf(area)];
}
function centreName(page) {
  return page.document.querySelector('#hub-stage .hub-card.on .hub-name').textContent;
}
function record(page) {
  return JSON.parse(page.window.localStorage.getItem('zrt.hub') || '{}');
}
function shownSections(page) {
  const shown = Array.from(page.document.querySelectorAll('.rail [data-group]'))
    .filter((el) => !el.hidden).map((el) => el.dataset.group);
  return [...new Set(shown)];
}
function activeView(page) {
  return Array.from(page.document.querySelectorAll('.view.active'), (v) => v.id).join(' ');
}
function addSoon(page, slot, view = 'soon') {
  const item = page.document.createElement('button');
  item.className = 'product soon';
  item.dataset.view = view;
  const icon = page.document.createElement('span');
  icon.className = 'product-icon';
  item.appendChild(icon);
  page.$(slot).appendChild(item);
  return item;
}
function wheel(page, deltaX, deltaY) {
  const event = new page.window.WheelEvent('wheel', { deltaX, deltaY, bubbles: true, cancelable: true });
  page.$('hub-stage').dispatchEvent(event);
  return event.defaultPrevented;
}

test('first start opens Home on Ferramentas with its neighbours at the sides', () => {
  const page = loadPage();
  assert.ok(page.document.body.classList.contains('hub-mode'));
  assert.equal(activeView(page), 'view-hub');
  const layout = cards(page).map((c) => ({
    d: c.style.getPropertyValue('--d'), a: c.style.getPropertyValue('--a'),
    on: c.classList.contains('on'), far: c.classList.contains('far'),
    tab: c.tabIndex, hidden: c.getAttribute('aria-hidden') === 'true',
  }));
  assert.deepEqual(layout, [
    { d: '0', a: '0', on: true, far: false, tab: 0, hidden: false },    // Ferramentas, centre
    { d: '1', a: '1', on: false, far: false, tab: -1, hidden: false },  // ZyrnCreative, right
    { d: '2', a: '2', on: false, far: true, tab: -1, hidden: true },    // Lumora, out of sight
    { d: '-2', a: '2', on: false, far: true, tab: -1, hidden: true },   // Scripts úteis, out of sight
    { d: '-1', a: '1', on: false, far: false, tab: -1, hidden: false }, // Comunidade, left
  ]);
  assert.deepEqual(Array.from(page.document.querySelectorAll('.hub-dot'), (d) => d.classList.contains('on')),
    [true, false, false, false, false]);
  assert.deepEqual(Array.from(page.document.querySelectorAll('.hub-dot'), (d) => d.getAttribute('aria-label')),
    ['Ferramentas', 'ZyrnCreative', 'Lumora', 'Scripts úteis', 'Comunidade']);
  page.frame();
  assert.equal(page.document.activeElement, page.$('hub-stage'), 'the stage takes the focus in the next frame');
  page.close();
});

test('cards carry the area texts, its live items as chips and the item count', async () => {
  const page = loadPage();
  const text = (area, cls) => card(page, area).querySelector('.' + cls).textContent;
  assert.equal(text('tools', 'hub-kicker'), 'Passe ZyrnTools');
  assert.equal(text('community', 'hub-desc'), 'Sugira ideias para os próximos plugins, leia e escreva reviews.');
  assert.deepEqual(Array.from(card(page, 'tools').querySelectorAll('.hub-item'), (c) => c.textContent),
    ['Relayo', 'Decupador', 'Editor', 'Stabilizer']);
  assert.ok(card(page, 'tools').querySelector('.hub-icon svg'), 'the area takes the icon of its first item');
  assert.ok(card(page, 'scripts').querySelector('.hub-item .hub-item-ic svg'), 'compact items lend their icon too');
  assert.equal(text('studio', 'hub-count'), '1 item');
  assert.equal(text('creative', 'hub-count'), '5 itens');

  addSoon(page, 'nav-soon');
  await page.settle();
  page.frame();
  assert.equal(text('tools', 'hub-count'), '4 itens · 1 em breve');
  assert.equal(card(page, 'tools').querySelectorAll('.hub-item').length, 4, 'coming-soon items get no chip');
  page.close();
});

test('an area with no live item counts 0 itens', () => {
  const page = loadPage({
    before(window) {
      const nav = window.document.querySelector('nav[data-group="scripts"]');
      nav.textContent = '';
    },
  });
  assert.equal(card(page, 'scripts').querySelector('.hub-count').textContent, '0 itens');
  assert.equal(card(page, 'scripts').querySelector('.hub-icon').childNodes.length, 0);
  page.close();
});

test('arrows, dots and side cards move the centre around the circle', () => {
  const page = loadPage();
  for (let i = 0; i < 5; i++) page.key('ArrowRight');
  assert.equal(centreName(page), 'Ferramentas', 'five steps right come back');
  page.key('ArrowLeft');
  assert.equal(centreName(page), 'Comunidade');
  page.click(page.$('hub-next'));
  page.click(page.$('hub-next'));
  assert.equal(centreName(page), 'ZyrnCreative');
  page.click(page.document.querySelectorAll('.hub-dot')[3]);
  assert.equal(centreName(page), 'Scripts úteis');
  page.click(card(page, 'studio'));
  assert.equal(centreName(page), 'Lumora', 'a side card is centred, not entered');
  assert.ok(page.document.body.classList.contains('hub-mode'));
  assert.ok(page.key('ArrowRight').defaultPrevented);
  page.close();
});

test('the wheel takes one step per 380 ms and ignores small deltas', () => {
  const cases = [
    { what: 'two events 200 ms apart', events: [[0, 0, 40], [200, 0, 40]], moves: 1, centre: 'ZyrnCreative' },
    { what: 'two events 400 ms apart', events: [[0, 0, 40], [400, 0, 40]], moves: 2, centre: 'Lumora' },
    { what: 'a delta of 5', events: [[0, 0, 5]], moves: 0, centre: 'Ferramentas' },
    { what: 'horizontal wins when larger', events: [[0, -30, 10]], moves: 1, centre: 'Comunidade' },
    { what: 'upward scroll goes back', events: [[0, 2, -9]], moves: 1, centre: 'Comunidade' },
  ];
  for (const c of cases) {
    const page = loadPage();
    let prevented = 0;
    for (const [wait, dx, dy] of c.events) {
      page.tick(wait);
      if (wheel(page, dx, dy)) prevented++;
    }
    assert.equal(prevented, c.moves, c.what);
    assert.equal(centreName(page), c.centre, c.what);
    page.close();
  }
});

test('entering an area opens its last screen, else its first live item', async () => {
  const page = loadPage();
  const refreshed = [];
  page.document.querySelector('.product[data-view="live"]').addEventListener('click', () => refreshed.push('live'));

  page.click(card(page, 'tools'));
  assert.equal(activeView(page), 'view-live');
  assert.deepEqual(refreshed, ['live'], "the item's own listeners run as on a user's click");
  assert.ok(!page.document.body.classList.contains('hub-mode'));
  assert.deepEqual(shownSections(page), ['tools']);
  assert.deepEqual(record(page), { group: 'tools', last_tools: 'live' });

  page.window.showView('stabilizer');
  page.click(page.$('rail-home'));
  assert.ok(page.document.body.classList.contains('hub-mode'));
  assert.equal(activeView(page), 'view-hub');
  assert.equal(centreName(page), 'Ferramentas', 'the centre survives leaving Home');

  page.key('Enter', page.$('hub-stage'));
  assert.equal(activeView(page), 'view-stabilizer');
  assert.deepEqual(record(page), { group: 'tools', last_tools: 'stabilizer' });
  page.close();
});

test('a remembered screen that left its area gives way to the first live item', () => {
  const page = loadPage({
    storage: { 'zrt.hub': JSON.stringify({ group: 'creative', last_creative: 'gone' }) },
    before(window) {
      const nav = window.document.querySelector('nav[data-group="creative"]');
      const soon = window.document.createElement('button');
      soon.className = 'product soon';
      soon.dataset.view = 'soon';
      nav.prepend(soon);
    },
  });
  assert.equal(centreName(page), 'ZyrnCreative');
  page.key('Enter');
  assert.equal(activeView(page), 'view-datamosh');
  page.close();
});

test('the stored record chooses the first centre', () => {
  const cases = [
    { what: 'a remembered area', stored: JSON.stringify({ group: 'scripts' }), centre: 'Scripts úteis' },
    { what: 'an unknown area', stored: JSON.stringify({ group: 'azul' }), centre: 'Ferramentas' },
    { what: 'text that does not parse', stored: '{nope', centre: 'Ferramentas' },
    { what: 'a value that is not an object', stored: '7', centre: 'Ferramentas' },
    { what: 'null', stored: 'null', centre: 'Ferramentas' },
  ];
  for (const c of cases) {
    const page = loadPage({ storage: { 'zrt.hub': c.stored } });
    assert.equal(centreName(page), c.centre, c.what);
    assert.equal(page.window.localStorage.getItem('zrt.hub'), c.stored, 'starting writes nothing');
    page.window.showView('reviews');
    assert.deepEqual(record(page), { group: 'community', last_community: 'reviews' }, c.what);
    page.close();
  }
});

test('switches from anywhere keep the rail on the area of the screen shown', () => {
  const page = loadPage({ storage: { 'zrt.hub': JSON.stringify({ last_scripts: 'scripts' }) } });
  page.window.showView('account');
  assert.deepEqual(shownSections(page), ['tools'], 'a screen of no area on a first start shows the first area');
  assert.equal(record(page).group, 'tools');
  assert.equal(activeView(page), 'view-account');

  page.window.showView('live');
  page.window.showView('datamosh');
  assert.deepEqual(shownSections(page), ['creative']);
  assert.deepEqual(record(page), { last_scripts: 'scripts', group: 'creative', last_tools: 'live', last_creative: 'datamosh' });

  page.window.showView('account');
  assert.deepEqual(shownSections(page), ['creative'], 'a screen of no area leaves the rail where it is');
  page.close();
});

test('a coming-soon page shared by both bundles belongs to the first in page order', () => {
  const page = loadPage();
  addSoon(page, 'nav-soon-creative');
  addSoon(page, 'nav-soon');
  page.window.showView('datamosh');
  page.window.showView('soon');
  assert.deepEqual(shownSections(page), ['tools']);
  assert.equal(record(page).last_tools, 'soon');
  page.close();
});

test('keys act only in Home mode and never inside a text field', () => {
  const page = loadPage({
    before(window) {
      const input = window.document.createElement('input');
      input.id = 'field-test';
      window.document.getElementById('view-hub').appendChild(input);
    },
  });
  page.key('ArrowRight', page.$('field-test'));
  assert.equal(centreName(page), 'Ferramentas');
  const enter = page.key('Enter', page.$('field-test'));
  assert.ok(!enter.defaultPrevented);
  assert.equal(activeView(page), 'view-hub');

  page.window.showView('zyrncut');
  page.key('ArrowRight');
  page.key('Enter');
  assert.equal(activeView(page), 'view-zyrncut');
  page.window.showView('hub');
  assert.equal(centreName(page), 'Ferramentas');
  page.close();
});

test('while the login overlay or a pop-up is open, its keys are its own', () => {
  for (const overlay of ['auth', 'news-modal', 'upd-modal']) {
    const page = loadPage();
    page.$(overlay).hidden = false;
    const button = page.$(overlay).querySelector('button') || page.$('auth').appendChild(page.document.createElement('button'));
    page.key('ArrowRight', button);
    page.key('ArrowLeft');
    assert.equal(centreName(page), 'Ferramentas', `${overlay}: the carousel behind stays`);
    const enter = page.key('Enter', button);
    assert.ok(!enter.defaultPrevented, `${overlay}: Enter stays with the button`);
    assert.equal(activeView(page), 'view-hub', `${overlay}: no area entered behind it`);
    page.window.showView('hub');
    page.frame();
    assert.notEqual(page.document.activeElement, page.$('hub-stage'), `${overlay}: Home does not pull the focus behind it`);

    page.$(overlay).hidden = true;
    page.key('ArrowRight');
    assert.equal(centreName(page), 'ZyrnCreative', `${overlay}: closed, the keys are Home's again`);
    page.close();
  }
});

test('the cards are rebuilt once per frame, and only when the list of items changes', async () => {
  const page = loadPage();
  let rebuilds = 0;
  new page.window.MutationObserver((records) => {
    rebuilds += records.filter((r) => r.removedNodes.length > 0).length;
  }).observe(page.$('hub-stage'), { childList: true });

  page.$('nav-meta').textContent = 'rodando';
  page.$('nav-dot').className = 'dot ok';
  await page.settle();
  page.frame();
  await page.settle();
  assert.equal(rebuilds, 0, 'status texts rebuild nothing');

  addSoon(page, 'nav-soon');
  await page.settle();
  addSoon(page, 'nav-soon-creative');
  await page.settle();
  page.frame();
  await page.settle();
  assert.equal(rebuilds, 1, 'a coming-soon list rebuilds once');
  assert.equal(card(page, 'creative').querySelector('.hub-count').textContent, '5 itens · 1 em breve');
  page.close();
});
