// Modal cards: the focus moves into the card, Tab and Shift+Tab go round its own controls, Escape
// does what its cancel button does, and closing gives the focus back to what had it before.
// The keyboard's rules are the launcher page's own (modal_keys.js); this page is a document of its own.

import modalKeys from '../../modal_keys.js';

const { focusInside, holdKeyboard } = modalKeys;

const openCards = [];
const topCard = () => openCards[openCards.length - 1] || null;

const wired = new WeakSet();

// `layer`: the card's full-window backdrop, already in the page. `cancel` runs on Escape (none:
// Escape does nothing); `initial` is the element that takes the focus (the first control otherwise).
// Answers `close()`, which removes the layer and gives the focus back; it is safe to call twice.
export function openModal(layer, { cancel = null, initial = null } = {}) {
  const doc = layer.ownerDocument;
  if (!wired.has(doc)) {
    wired.add(doc);
    holdKeyboard(doc, topCard);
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
