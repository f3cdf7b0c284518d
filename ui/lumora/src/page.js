// The sub-application's page frame: the tabs, the player area and the toast.

export const TABS = ['studio', 'trail', 'challenges', 'vote', 'ranking', 'profile', 'admin'];
const TOAST_MS = 2600;

export function createPage(doc) {
  const listeners = new Set();
  let current = 'studio';
  let toastTimer = 0;

  function showTab(name) {
    if (!TABS.includes(name)) return;
    current = name;
    for (const button of doc.querySelectorAll('#lm-tabs [data-tab]'))
      button.classList.toggle('active', button.dataset.tab === name);
    for (const tab of TABS) doc.getElementById(`view-${tab}`)?.classList.toggle('active', tab === name);
    for (const listener of listeners) listener(name);
  }

  function toast(text) {
    const box = doc.getElementById('lm-toast');
    if (!box) return;
    box.textContent = String(text);
    box.classList.add('show');
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => box.classList.remove('show'), TOAST_MS);
  }

  // The player area: which backend plays, and who.
  function showPlayer(kind, name) {
    const mode = doc.getElementById('lm-mode');
    if (mode) {
      mode.textContent = kind === 'server' ? 'equipe' : 'neste computador';
      mode.className = `lm-me-mode ${kind}`;
    }
    const who = doc.getElementById('lm-me-name');
    if (who) who.textContent = name || '';
  }

  function setAdmin(admin) {
    const tab = doc.querySelector('#lm-tabs [data-tab="admin"]');
    if (tab) tab.hidden = !admin;
  }

  doc.getElementById('lm-tabs')?.addEventListener('click', (event) => {
    const button = event.target.closest('[data-tab]');
    if (button) showTab(button.dataset.tab);
  });

  return {
    showTab, toast, showPlayer, setAdmin,
    current: () => current,
    onTab: (listener) => listeners.add(listener),
  };
}
