// Modal cards: the focus moves into the card, Tab and Shift+Tab go round its own controls, Escape
// does what its cancel button does, and closing gives the focus back to what had it before.
// The launcher's page has the same behaviour in its own script; this page is a document of its own.

const FOCUSABLE = 'a[href], button, input, select, textarea, [tabindex]';
const openCards = [];

function focusables(layer) {
  return Array.from(layer.querySelectorAll(FOCUSABLE)).filter((node) =>
    !node.disabled && node.tabIndex >= 0 && node.getClientRects().length > 0 && !node.closest('[hidden]'));
}

function focusInside(layer, node) {
  const target = node || focusables(layer)[0] || layer;
  if (target === layer && !layer.hasAttribute('tabindex')) layer.tabIndex = -1;
  target.focus({ preventScroll: true });
}

const topCard = () => openCards[openCards.length - 1] || null;

function onKey(event) {
  const top = topCard();
  if (!top) return;
  if (event.key === 'Escape') {
    if (!top.cancel) return;
    event.preventDefault();
    event.stopPropagation();
    top.cancel();
    return;
  }
  if (event.key !== 'Tab') return;
  const list = focusables(top.layer);
  const active = top.layer.ownerDocument.activeElement;
  const inside = active && active !== top.layer && top.layer.contains(active);
  const at = inside ? list.indexOf(active) : -1;
  let next = null;
  if (!list.length) next = top.layer;
  else if (at < 0) next = event.shiftKey ? list[list.length - 1] : list[0];
  else if (event.shiftKey && at === 0) next = list[list.length - 1];
  else if (!event.shiftKey && at === list.length - 1) next = list[0];
  if (!next) return;
  event.preventDefault();
  focusInside(top.layer, next);
}

function onFocus(event) {
  const top = topCard();
  if (top && event.target?.nodeType === 1 && !top.layer.contains(event.target)) focusInside(top.layer);
}

const wired = new WeakSet();

// `layer`: the card's full-window backdrop, already in the page. `cancel` runs on Escape (none:
// Escape does nothing); `initial` is the element that takes the focus (the first control otherwise).
// Answers `close()`, which removes the layer and gives the focus back; it is safe to call twice.
export function openModal(layer, { cancel = null, initial = null } = {}) {
  const doc = layer.ownerDocument;
  if (!wired.has(doc)) {
    wired.add(doc);
    doc.addEventListener('keydown', onKey, true);
    doc.addEventListener('focusin', onFocus);
  }
  const active = doc.activeElement;
  const card = { layer, cancel, opener: active && active !== doc.body && !layer.contains(active) ? active : null };
  openCards.push(card);
  focusInside(layer, initial);
  return {
    close() {
      const at = openCards.indexOf(card);
      if (at < 0) return;
      openCards.splice(at, 1);
      const hadFocus = layer.contains(doc.activeElement);
      layer.remove();
      if (!hadFocus && doc.activeElement && doc.activeElement !== doc.body) return;
      const back = topCard();
      if (card.opener?.isConnected && (!back || back.layer.contains(card.opener))) card.opener.focus({ preventScroll: true });
      else if (back) focusInside(back.layer);
    },
  };
}
