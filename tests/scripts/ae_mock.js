'use strict';
// A small stand-in for After Effects' scripting objects and ScriptUI, enough for the organizing
// panel: a project with folders, compositions, footage, solids and placeholders, layers,
// app.settings, undo groups and alert. The panel's text runs in a vm context built from it.

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const SCRIPT = path.join(__dirname, '..', '..', 'src', 'scripts', 'Ravorizirud.jsx');

class FileSource {
  constructor(file, { isStill = false } = {}) {
    this.file = file;
    this.isStill = isStill;
  }
}
class SolidSource {
  constructor() {
    this.isStill = true;
  }
}
class PlaceholderSource {
  constructor() {
    this.isStill = false;
  }
}

class Item {
  constructor(project, name) {
    this.project = project;
    this.id = project.nextId++;
    this._name = name;
    this._label = 0;
    this._parent = project.rootFolder || null;
  }
  get name() { return this._name; }
  set name(v) { this.project.log(`name ${this._name} -> ${v}`); this._name = v; }
  get label() { return this._label; }
  set label(v) {
    if (this.project.failOnLabel) {
      const e = new Error('label refused');
      e.line = 42;
      throw e;
    }
    this.project.log(`label ${this._name} -> ${v}`);
    this._label = v;
  }
  get parentFolder() { return this._parent; }
  set parentFolder(folder) {
    if (!(folder instanceof FolderItem)) throw new Error('parentFolder must be a folder');
    this.project.log(`move ${this._name} -> ${folder.name}`);
    this._parent = folder;
  }
  get usedIn() {
    return this.project.list.filter((c) => c instanceof CompItem && c.layers.some((l) => l.source === this));
  }
  remove() {
    if (this instanceof FolderItem && this.numItems > 0) throw new Error('removing a folder that is not empty');
    this.project.log(`remove ${this._name}`);
    this.project.list = this.project.list.filter((i) => i !== this);
  }
  // Folder names from the root down, for the tests.
  where() {
    const names = [];
    for (let f = this._parent; f && f !== this.project.rootFolder; f = f._parent) names.unshift(f._name);
    return names.join('/');
  }
}

class FolderItem extends Item {
  get numItems() { return this.children().length; }
  item(i) { return this.children()[i - 1]; }
  children() { return this.project.list.filter((i) => i._parent === this); }
}

class FootageItem extends Item {
  constructor(project, name, source, { missing = false, audio = true, video = true } = {}) {
    super(project, name);
    this.mainSource = source;
    this.footageMissing = missing;
    this.hasAudio = audio;
    this.hasVideo = video;
  }
}

class Layer {
  constructor(comp, name, props = {}) {
    this.comp = comp;
    this.name = name;
    this._label = props.label || 0;
    this.locked = !!props.locked;
    this.source = props.source;
    this.nullLayer = !!props.nullLayer;
    this.adjustmentLayer = !!props.adjustmentLayer;
  }
  get label() { return this._label; }
  set label(v) {
    if (this.locked) throw new Error(`layer ${this.name} is locked`);
    this.comp.project.log(`layer label ${this.name} -> ${v}`);
    this._label = v;
  }
}
class AVLayer extends Layer {}
class TextLayer extends AVLayer {}
class ShapeLayer extends AVLayer {}
class CameraLayer extends Layer {}
class LightLayer extends Layer {}

class CompItem extends Item {
  constructor(project, name) {
    super(project, name);
    this.layers = [];
  }
  get numLayers() { return this.layers.length; }
  layer(j) { return this.layers[j - 1]; }
  addLayer(Kind, name, props) {
    const layer = new Kind(this, name, props);
    this.layers.push(layer);
    return layer;
  }
}

class Project {
  constructor({ file = null } = {}) {
    this.nextId = 1;
    this.list = [];
    this.changes = [];
    this.file = file;
    this.rootFolder = null;
    this.rootFolder = new FolderItem(this, 'Root');
    this.rootFolder._parent = null;
    const project = this;
    this.items = {
      addFolder(name) {
        project.log(`addFolder ${name}`);
        return project.add(new FolderItem(project, name));
      },
    };
  }
  log(what) { this.changes.push(what); }
  add(item, folder) {
    if (folder) item._parent = folder;
    this.list.push(item);
    return item;
  }
  get numItems() { return this.list.length; }
  item(i) { return this.list[i - 1]; }

  folder(name, parent) { return this.add(new FolderItem(this, name), parent); }
  comp(name, parent) { return this.add(new CompItem(this, name), parent); }
  footage(name, source, opts, parent) { return this.add(new FootageItem(this, name, source, opts), parent); }
  media(name, opts = {}, parent) {
    const file = { name: encodeURIComponent(name), fsName: `/media/${name}` };
    return this.footage(name, new FileSource(file, { isStill: !!opts.still }),
      { audio: opts.audio !== false, video: opts.video !== false, missing: !!opts.missing }, parent);
  }
  solid(name, parent) { return this.footage(name, new SolidSource(), { audio: false }, parent); }
  placeholder(name, parent) { return this.footage(name, new PlaceholderSource(), {}, parent); }
  byName(name) { return this.list.find((i) => i.name === name); }
  rootNames() { return this.list.filter((i) => i._parent === this.rootFolder).map((i) => i.name); }
}

// ScriptUI: containers keep their children; controls keep what the panel sets on them.
class Control {
  constructor(type, text) {
    this.type = type;
    this.text = text;
    this.value = false;
    const graphics = {
      PenType: { SOLID_COLOR: 'solid' },
      newPen: (type, color, width) => ({ type, color, width }),
    };
    this.graphics = graphics;
  }
}
class Container {
  constructor(type, title, props) {
    this.type = type;
    this.text = title;
    this.properties = props;
    this.children = [];
    this.layoutCalls = [];
    this.layout = {
      layout: (recalc) => this.layoutCalls.push(['layout', recalc]),
      resize: () => this.layoutCalls.push(['resize']),
    };
  }
  add(type, bounds, text) {
    const control = new Control(type, text);
    this.children.push(control);
    return control;
  }
  find(text) { return this.children.find((c) => c.text === text); }
}
class Panel extends Container {
  constructor() { super('panel', ''); }
}
class Window extends Container {
  constructor(type, title, bounds, props) {
    super(type, title, props);
    this.shown = false;
    this.centered = false;
  }
  center() { this.centered = true; }
  show() { this.shown = true; }
}

// One host: its project, settings store and what the user was told.
function host({ project, settings = {}, settingsBroken = false } = {}) {
  const store = new Map(Object.entries(settings));
  const events = [];
  const alerts = [];
  const windows = [];
  const app = {
    project,
    settings: {
      haveSetting(section, key) {
        if (settingsBroken) throw new Error('settings unreadable');
        return store.has(`${section}/${key}`);
      },
      getSetting(section, key) { return store.get(`${section}/${key}`); },
      saveSetting(section, key, value) {
        if (settingsBroken) throw new Error('settings unwritable');
        store.set(`${section}/${key}`, value);
      },
    },
    beginUndoGroup(name) { events.push(['begin', name, project ? project.changes.length : 0]); },
    endUndoGroup() { events.push(['end', project ? project.changes.length : 0]); },
  };
  class TrackedWindow extends Window {
    constructor(...args) { super(...args); windows.push(this); }
  }
  const context = vm.createContext({
    app,
    alert: (text, title) => alerts.push({ text, title }),
    Panel, Window: TrackedWindow, CompItem, FolderItem, FootageItem, SolidSource, PlaceholderSource,
    TextLayer, ShapeLayer, CameraLayer, LightLayer, AVLayer,
  });
  return { app, store, events, alerts, windows, context };
}

// Runs the panel's text with `thisObj` as its `this` (a Panel when docked, else the global).
function runPanel(h, thisObj) {
  const text = fs.readFileSync(SCRIPT, 'utf8');
  h.context.__host = thisObj;
  const wrapped = thisObj === undefined ? text : `(function () {\n${text}\n}).call(__host);`;
  vm.runInContext(wrapped, h.context, { filename: SCRIPT });
  return thisObj === undefined ? h.windows[h.windows.length - 1] : thisObj;
}

// Docks the panel, presses "Organizar projeto" and gives the panel.
function organize(h, { checks } = {}) {
  const panel = runPanel(h, new Panel());
  if (checks) {
    for (const [label, value] of Object.entries(checks)) panel.find(label).value = value;
  }
  panel.find('Organizar projeto').onClick();
  return panel;
}

module.exports = {
  SCRIPT, Project, Panel, Window, host, runPanel, organize,
  FileSource, SolidSource, PlaceholderSource, AVLayer, TextLayer, ShapeLayer, CameraLayer, LightLayer,
};
