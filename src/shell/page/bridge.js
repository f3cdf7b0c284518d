// The page's way to the native side, injected by the shell into every page and frame of the app's
// scheme before any page script. A frame shares the top page's bridge, so events reach its
// listeners too. Answers arrive as {"ok": value} or {"err": value}; the promise rejects with the
// plain error value.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__zrt')) return;
  if (window !== window.top) {
    try {
      const shared = window.top.__zrt;
      if (shared) Object.defineProperty(window, '__zrt', { value: shared });
    } catch (e) { /* another origin: no bridge */ }
    return;
  }
  const channel = window.webkit.messageHandlers.zrt;
  const listeners = new Map();
  let lastListener = 0;
  function reason(e) { return String(e && e.message ? e.message : e); }
  function invoke(cmd, args) {
    let message;
    try {
      message = JSON.stringify({ cmd: String(cmd), args: args === undefined || args === null ? {} : args });
    } catch (e) {
      return Promise.reject(reason(e));
    }
    return channel.postMessage(message).then(function (text) {
      const answer = JSON.parse(text);
      if (Object.prototype.hasOwnProperty.call(answer, 'ok')) return answer.ok;
      throw answer.err;
    }, function (e) { throw reason(e); });
  }
  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('handler must be a function');
    const name = String(event);
    const id = ++lastListener;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, handler);
    return Promise.resolve(function unlisten() {
      const set = listeners.get(name);
      if (!set) return;
      set.delete(id);
      if (set.size === 0) listeners.delete(name);
    });
  }
  function deliver(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const [id, handler] of Array.from(set)) {
      try { handler({ event: event, id: id, payload: payload }); } catch (e) { console.error(e); }
    }
  }
  function fileUrl(path) { return 'asset://localhost/' + encodeURIComponent(String(path)); }
  Object.defineProperty(window, '__zrt', { value: Object.freeze({ invoke: invoke, listen: listen, fileUrl: fileUrl }) });
  Object.defineProperty(window, '__zrtDeliver', { value: deliver });
})();
