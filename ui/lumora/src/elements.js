// Building the sub-application's screens from elements: whatever comes from a backend, a file or the
// page's storage becomes a text node, an attribute value or a checked number, never markup.

// The value when it is a finite number, else `fallback` (for a text, NaN, Infinity, null…).
export function finite(value, fallback = 0) {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

// The text of a failure: an Error gives its message; anything else (a host's rejection text) is
// shown as it is.
export function errorText(err) {
  if (err && typeof err === 'object' && 'message' in err) return String(err.message);
  return String(err);
}

// `el(tag, attrs, ...children)` for one document. Attributes are set by name (`class` included):
// true makes a bare attribute, false, null and undefined leave it out, anything else is its text.
// Children are nodes or texts; arrays are flattened and null, undefined and false are skipped.
export function elementMaker(doc) {
  function add(node, child) {
    if (child === null || child === undefined || child === false) return;
    if (Array.isArray(child)) {
      for (const c of child) add(node, c);
    } else if (typeof child === 'object' && typeof child.nodeType === 'number') {
      node.append(child);
    } else {
      node.append(doc.createTextNode(String(child)));
    }
  }
  return function el(tag, attrs = null, ...children) {
    const node = doc.createElement(tag);
    for (const [name, value] of Object.entries(attrs || {})) {
      if (value === null || value === undefined || value === false) continue;
      node.setAttribute(name, value === true ? '' : String(value));
    }
    add(node, children);
    return node;
  };
}

// Our own constant markup (icons), parsed once per use; never given outside values.
export function constantMarkup(doc, markup) {
  const holder = doc.createElement('template');
  holder.innerHTML = markup;
  return holder.content;
}
