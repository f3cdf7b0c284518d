/* global $ */
// The drawer of narrow windows and the tabs of the studios' side panels.
(function () {
  'use strict';
  const body = document.body;
  const close = () => body.classList.remove('rail-open');

  $('rail-toggle').addEventListener('click', () => body.classList.toggle('rail-open'));
  $('rail-veil').addEventListener('click', close);
  $('account-chip').addEventListener('click', close);
  // Delegated, so that rail items added later (coming-soon entries) close the drawer too.
  document.querySelector('.rail').addEventListener('click', (event) => {
    if (event.target instanceof Element && event.target.closest('.product, .rail-links button')) close();
  });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') close();
  });

  for (const panel of document.querySelectorAll('.st-panel')) {
    const tabs = Array.from(panel.querySelectorAll('[data-sttab]'));
    for (const tab of tabs) {
      tab.addEventListener('click', () => {
        for (const other of tabs) other.classList.toggle('on', other === tab);
        for (const pane of panel.querySelectorAll('.st-pane'))
          pane.classList.toggle('on', pane.dataset.stpane === tab.dataset.sttab);
        panel.scrollTop = 0;
      });
    }
  }
})();
