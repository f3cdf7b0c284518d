/* global $ */
// View switching and the rail's navigation.
(function () {
  'use strict';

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
    // The community screens publish these two loaders when they are on the page.
    if (name === 'suggest' && typeof window.loadSuggestions === 'function') window.loadSuggestions();
    if (name === 'reviews' && typeof window.loadReviews === 'function') window.loadReviews();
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
})();
