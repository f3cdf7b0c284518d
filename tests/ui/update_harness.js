'use strict';
// A page with the launcher update's and the pop-ups' elements, fake page globals, and a clock
// that the tests move by hand, for ui/update.js and ui/notify.js.
const fs = require('node:fs');
const path = require('node:path');
const { JSDOM } = require('jsdom');

const root = process.env.ZRT_SOURCE_DIR || path.resolve(__dirname, '..', '..');

const MARKUP = `<!doctype html><html lang="pt-BR"><body>
<aside class="rail">
  <button id="beta-chip" class="beta-chip">beta</button>
  <button data-link="tutoriais" title="Tutoriais no site">Tutoriais</button>
  <button id="btn-report-bug" title="Contar um problema para a equipe">Bug</button>
  <button data-link="instagram"></button>
  <div id="launcher-version">ZyrnTools v0.24.1</div>
  <button id="launcher-update" class="update-chip" hidden><span id="launcher-update-text">Atualizar o ZyrnTools</span></button>
</aside>
<main>
  <section id="view-account" class="view"><button id="btn-check-update">Procurar atualização agora</button>
    <button id="btn-open-logs-acc">Abrir pasta de logs</button></section>
  <section id="view-suggest" class="view"><div id="sg-kind"><button data-v="idea">Ideia</button><button data-v="bug">Bug</button></div>
    <textarea id="sg-text"></textarea></section>
  <section id="view-datamosh" class="view"><button id="dm-btn-install">Instalar</button></section>
  <section id="view-live" class="view"><button id="btn-install">Instalar</button></section>
</main>
<div id="news-modal" class="upd-modal" role="dialog" aria-modal="true" aria-labelledby="news-title" hidden>
  <div class="upd-card"><div class="upd-kicker"><span class="dot"></span>Novidades</div><h3 id="news-title">O que mudou</h3>
    <ul id="news-list"></ul><div class="upd-actions"><button id="news-ok" class="btn primary">Bora</button></div></div></div>
<div id="upd-modal" class="upd-modal" role="dialog" aria-modal="true" aria-labelledby="upd-title" hidden>
  <div class="upd-card"><div class="upd-kicker"><span class="dot"></span>Atualização disponível</div><h3 id="upd-title">Versão nova</h3>
    <p>Atualize para ter as correções e as novidades.</p><div id="upd-list"></div>
    <div class="upd-actions"><button id="upd-later" class="btn">Agora não</button></div></div></div>
</body></html>`;

// Timers that run only when the test moves the clock.
function makeClock() {
  let now = 0;
  let seq = 0;
  const timers = new Map();
  const add = (fn, ms, every) => {
    const id = ++seq;
    timers.set(id, { fn, at: now + Math.max(0, Number(ms) || 0), every: every ? Math.max(1, Number(ms) || 0) : 0 });
    return id;
  };
  const clock = {
    setTimeout: (fn, ms) => add(fn, ms, false),
    setInterval: (fn, ms) => add(fn, ms, true),
    clearTimeout: (id) => timers.delete(id),
    clearInterval: (id) => timers.delete(id),
    requestAnimationFrame: (fn) => add(() => fn(now), 16, false),
    now: () => now,
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        await settle();
        let next = null;
        for (const [id, t] of timers) if (t.at <= end && (!next || t.at < next.t.at)) next = { id, t };
        if (!next) break;
        now = next.t.at;
        if (next.t.every) next.t.at += next.t.every;
        else timers.delete(next.id);
        next.t.fn();
      }
      now = end;
      await settle();
    },
  };
  return clock;
}

// Lets every pending promise of the page run.
async function settle() {
  for (let i = 0; i < 10; i++) await new Promise((resolve) => setImmediate(resolve));
}

// Loads the page and the given scripts of ui/. `commands` maps a command name to a function
// (args) => value, or to a value; a function that throws makes the command reject with its message.
function loadPage(scripts, { commands = {}, storage = {}, bridge = true } = {}) {
  const dom = new JSDOM(MARKUP, { runScripts: 'outside-only', pretendToBeVisual: true, url: 'http://localhost/' });
  const window = dom.window;
  const clock = makeClock();
  for (const name of ['setTimeout', 'setInterval', 'clearTimeout', 'clearInterval', 'requestAnimationFrame'])
    window[name] = clock[name];

  const page = { window, document: window.document, clock, calls: [], toasts: [], views: [], confirms: [], listeners: {} };
  page.commands = Object.assign({}, commands);
  page.confirmAnswer = true;
  let hidden = false;
  Object.defineProperty(window.document, 'hidden', { configurable: true, get: () => hidden });
  page.setHidden = (value) => {
    hidden = value;
  };
  for (const [key, value] of Object.entries(storage)) window.localStorage.setItem(key, value);

  window.$ = (id) => window.document.getElementById(id);
  window.invoke = (cmd, args) => {
    // Copied out of the page's realm, so that deepEqual compares plain values.
    if (args !== undefined) args = JSON.parse(JSON.stringify(args));
    page.calls.push({ cmd, args });
    const handler = page.commands[cmd];
    if (handler === undefined) return Promise.reject(`Command ${cmd} not found`);
    try {
      const value = typeof handler === 'function' ? handler(args) : handler;
      return Promise.resolve(value);
    } catch (err) {
      return Promise.reject(err instanceof Error ? err.message : err);
    }
  };
  window.toast = (msg, isErr = false) => page.toasts.push({ msg: String(msg), isErr: !!isErr });
  window.showView = (name) => page.views.push(name);
  window.confirm = (text) => {
    page.confirms.push(text);
    return Promise.resolve(page.confirmAnswer);
  };
  if (bridge) {
    window.__zrt = {
      listen: (name, handler) => {
        (page.listeners[name] = page.listeners[name] || []).push(handler);
      },
    };
  }
  // As the shell's bridge delivers them: {event, id, payload}.
  page.emit = (name, payload) => (page.listeners[name] || []).forEach((h, i) => h({ event: name, id: i + 1, payload }));
  page.$ = window.$;
  page.click = (id) => window.$(id).dispatchEvent(new window.MouseEvent('click', { bubbles: true }));
  page.callsOf = (cmd) => page.calls.filter((c) => c.cmd === cmd);

  for (const script of scripts) window.eval(fs.readFileSync(path.join(root, 'ui', script), 'utf8'));
  return page;
}

module.exports = { loadPage, settle };
