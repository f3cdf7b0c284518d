'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./support/page');

// The switch without Home's wrapper: the page's own scripts up to the community script.
const SWITCH_ONLY = ['app.js', 'community.js'];

function activeViews(page) {
  return Array.from(page.document.querySelectorAll('.view.active'), (v) => v.id);
}
function activeItems(page) {
  return Array.from(page.document.querySelectorAll('.rail .product.active'), (b) => b.dataset.view);
}

test('showView shows exactly the named view and marks what opens it', () => {
  const page = loadPage({ only: SWITCH_ONLY });
  const main = page.document.querySelector('main');
  const cases = [
    { name: 'decupador', views: ['view-decupador'], items: ['decupador'], chip: false },
    { name: 'account', views: ['view-account'], items: [], chip: true },
    { name: 'reviews', views: ['view-reviews'], items: ['reviews'], chip: false },
    { name: 'nowhere', views: [], items: [], chip: false },
  ];
  for (const c of cases) {
    main.scrollTop = 300;
    page.window.showView(c.name);
    assert.deepEqual(activeViews(page), c.views, c.name);
    assert.deepEqual(activeItems(page), c.items, c.name);
    assert.equal(page.$('account-chip').classList.contains('active'), c.chip, c.name);
    assert.equal(main.scrollTop, 0, c.name);
  }
  page.close();
});

test('a coming-soon page marks every rail item that opens it', () => {
  const page = loadPage({ only: SWITCH_ONLY });
  for (const slot of ['nav-soon', 'nav-soon-creative']) page.$(slot).replaceChildren();
  for (const slot of ['nav-soon', 'nav-soon-creative']) {
    const item = page.document.createElement('button');
    item.className = 'product soon';
    item.dataset.view = 'soon';
    page.$(slot).appendChild(item);
  }
  page.window.showView('soon');
  assert.deepEqual(activeItems(page), ['soon', 'soon']);
  page.close();
});

test('rail items and [data-goto] elements switch through the global looked up at click time', () => {
  const page = loadPage({
    only: SWITCH_ONLY,
    before(window) {
      const goto = window.document.createElement('button');
      goto.dataset.goto = 'suggest';
      goto.id = 'goto-test';
      goto.appendChild(window.document.createElement('span'));
      window.document.getElementById('view-soon').appendChild(goto);
    },
  });
  const seen = [];
  const inner = page.window.showView;
  page.window.showView = (name) => { seen.push(name); inner(name); };

  page.click(page.document.querySelector('.rail .product[data-view="stabilizer"]'));
  page.click(page.$('goto-test').firstChild);
  assert.deepEqual(seen, ['stabilizer', 'suggest']);
  assert.deepEqual(activeViews(page), ['view-suggest']);
  page.close();
});

test('suggestions and reviews reload on every switch to their view', async () => {
  const page = loadPage({
    only: SWITCH_ONLY,
    answers: { community_products: [], community_my_suggestions: [], community_reviews: { list: [], stats: null, mine: null } },
    before(window) {
      window.acct = { server: true, logged_in: true, email: 'ana@x.com' };
    },
  });
  const loads = () => page.bridge.calls.map((call) => call.cmd).filter((cmd) => cmd !== 'community_products');
  for (const name of ['suggest', 'suggest', 'live', 'reviews']) page.window.showView(name);
  assert.deepEqual(loads(), ['community_my_suggestions', 'community_my_suggestions', 'community_reviews']);
  for (let i = 0; i < 6; i++) await page.settle();
  page.close();
});

test('a Relayo tab brings the Relayo view forward first', () => {
  const page = loadPage({
    only: SWITCH_ONLY,
    before(window) {
      const tab = window.document.createElement('button');
      tab.className = 'tab';
      tab.id = 'tab-test';
      window.document.getElementById('view-live').appendChild(tab);
    },
  });
  page.window.showView('account');
  page.click(page.$('tab-test'));
  assert.deepEqual(activeViews(page), ['view-live']);
  page.close();
});
