'use strict';
// A small reader of ui/styles.css: which declaration wins for a selector at a window size.
// It knows min/max width and height media conditions and plain selector matching by text,
// which is enough to check the layout breakpoints without a layout engine.
const { JSDOM } = require('jsdom');
const { readUi } = require('./page');

function splitSelectors(text) {
  const parts = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    if (text[i] === '(') depth++;
    else if (text[i] === ')') depth--;
    else if (text[i] === ',' && depth === 0) {
      parts.push(text.slice(start, i).trim());
      start = i + 1;
    }
  }
  parts.push(text.slice(start).trim());
  return parts;
}

function mediaMatches(text, viewport) {
  return text.split(/\s+and\s+/).every((part) => {
    const m = /^\((min|max)-(width|height):\s*(\d+(?:\.\d+)?)px\)$/.exec(part.trim());
    if (!m) return Boolean(viewport.features && viewport.features[part.trim()]);
    const value = viewport[m[2]];
    return m[1] === 'min' ? value >= Number(m[3]) : value <= Number(m[3]);
  });
}

function loadStyles() {
  const dom = new JSDOM('<style></style>');
  const style = dom.window.document.querySelector('style');
  style.textContent = readUi('styles.css');
  const sheet = style.sheet;

  // The value of `property` that the last matching rule for `selector` gives at `viewport`
  // ({width, height, features}), or undefined.
  function valueAt(viewport, selector, property) {
    let value;
    const visit = (rules) => {
      for (const rule of rules) {
        if (rule.constructor.name === 'CSSMediaRule') {
          if (mediaMatches(rule.media.mediaText, viewport)) visit(rule.cssRules);
        } else if (rule.selectorText && splitSelectors(rule.selectorText).includes(selector)) {
          const v = rule.style.getPropertyValue(property);
          if (v) value = v;
        }
      }
    };
    visit(sheet.cssRules);
    return value;
  }

  return { sheet, valueAt, text: style.textContent };
}

module.exports = { loadStyles };
