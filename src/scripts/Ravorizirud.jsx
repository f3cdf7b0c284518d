// Ravorizirud: tidies the open After Effects project in one run.
// Items go into root folders by type and get a label colour by type, layers take the colour
// of their kind or of their source, footage that no composition uses is set apart, empty
// folders are deleted and, when asked, the project's name is put in front of the main
// compositions. Nothing is deleted from the disk; one Ctrl+Z undoes the whole run.
// Window > Ravorizirud.jsx (dockable panel)
//
// ExtendScript is ECMAScript 3: no let/const, no arrow functions, no Array indexOf, no JSON.
// Texts outside ASCII are written as \u escapes so the file reads the same in any encoding.

(function (thisObj) {
    var VERSION = "1.0.0";
    var SECTION = "Ravorizirud";
    var UNUSED = "99 N\u00e3o usados";

    var CATS = {
        comps: { folder: "01 Comps", label: 10, word: "comps principais" },
        precomps: { folder: "02 Precomps", label: 5, word: "precomps" },
        video: { folder: "03 V\u00eddeo", label: 8, word: "v\u00eddeos" },
        audio: { folder: "04 \u00c1udio", label: 7, word: "\u00e1udios" },
        images: { folder: "05 Imagens", label: 6, word: "imagens" },
        sequences: { folder: "06 Sequ\u00eancias", label: 14, word: "sequ\u00eancias" },
        graphics: { folder: "07 Gr\u00e1ficos", label: 11, word: "gr\u00e1ficos" },
        solids: { folder: "08 S\u00f3lidos", label: 15, word: "s\u00f3lidos" },
        missing: { folder: "09 Faltando", label: 1, word: "faltando" }
    };
    var ORDER = ["comps", "precomps", "video", "audio", "images", "sequences", "graphics", "solids", "missing"];

    // Labels of layers that are not coloured by their source.
    var LAYER = { text: 3, shape: 9, nullLayer: 2, adjustment: 13, camera: 16, light: 16 };

    var IMAGE_EXT = setOf(["png", "jpg", "jpeg", "tif", "tiff", "tga", "exr", "dpx", "bmp", "gif", "webp", "hdr",
        "cin", "sgi", "rla", "rpf", "iff", "heic", "avif"]);
    var GRAPHIC_EXT = setOf(["psd", "psb", "ai", "eps", "svg", "pdf"]);

    var OPTIONS = [
        { id: "folders", label: "Separar em pastas por tipo", on: true },
        { id: "colors", label: "Cores por tipo nos itens", on: true },
        { id: "layerColors", label: "Cores nas camadas das comps", on: true },
        { id: "unused", label: "M\u00eddia sem uso em \"" + UNUSED + "\"", on: true,
            tip: "S\u00f3 move; nada \u00e9 apagado." },
        { id: "removeEmpty", label: "Apagar pastas vazias", on: true },
        { id: "prefix", label: "Nome do projeto nas comps principais", on: false,
            tip: "Renomear comp quebra express\u00f5es que chamam a comp pelo nome (comp(\"...\")). Use com cuidado." }
    ];

    function setOf(list) {
        var set = {};
        for (var i = 0; i < list.length; i++) set[list[i]] = true;
        return set;
    }

    function has(set, key) {
        return Object.prototype.hasOwnProperty.call(set, key);
    }

    function sourceFile(item) {
        var source = item.mainSource;
        return (source && source.file) ? source.file : null;
    }

    // The text after the last dot of the source file's name, lower-cased; empty without one.
    function extensionOf(item) {
        var file = sourceFile(item);
        if (!file) return "";
        var name = String(file.name || file.fsName || "");
        var m = /\.([^.\/\\]*)$/.exec(name);
        return m ? m[1].toLowerCase() : "";
    }

    function categoryOf(item) {
        if (item instanceof CompItem) return (item.usedIn && item.usedIn.length > 0) ? "precomps" : "comps";
        if (!(item instanceof FootageItem)) return null;
        var source = item.mainSource;
        if (source instanceof SolidSource) return "solids";
        if (source instanceof PlaceholderSource || item.footageMissing) return "missing";
        var ext = extensionOf(item);
        if (has(GRAPHIC_EXT, ext)) return "graphics";
        if (item.hasAudio && !item.hasVideo) return "audio";
        if (source.isStill) return "images";
        // An image format that is not still is a numbered sequence.
        if (has(IMAGE_EXT, ext)) return "sequences";
        return "video";
    }

    function isIdle(item) {
        return item instanceof FootageItem && !(item.usedIn && item.usedIn.length > 0);
    }

    function newReport() {
        var counts = {};
        for (var i = 0; i < ORDER.length; i++) counts[ORDER[i]] = 0;
        return { moved: 0, colored: 0, layers: 0, unused: 0, removed: 0, renamed: 0, missing: 0, counts: counts };
    }

    // Root folders by name, looked up once per run and created when absent.
    function folderFinder(project, items) {
        var found = {};
        var used = [];
        return {
            get: function (name) {
                if (has(found, name)) return found[name];
                var folder = null;
                var rootId = project.rootFolder.id;
                for (var i = 0; i < items.length && !folder; i++) {
                    var it = items[i];
                    if (it instanceof FolderItem && it.name === name && it.parentFolder && it.parentFolder.id === rootId) {
                        folder = it;
                    }
                }
                if (!folder) folder = project.items.addFolder(name);
                found[name] = folder;
                used.push({ name: name, folder: folder });
                return folder;
            },
            used: used
        };
    }

    function layerLabel(layer, catById) {
        if (layer instanceof TextLayer) return LAYER.text;
        if (layer instanceof ShapeLayer) return LAYER.shape;
        if (layer instanceof CameraLayer) return LAYER.camera;
        if (layer instanceof LightLayer) return LAYER.light;
        if (layer.nullLayer) return LAYER.nullLayer;
        if (layer.adjustmentLayer) return LAYER.adjustment;
        var source = layer.source;
        if (source && has(catById, String(source.id))) return CATS[catById[String(source.id)]].label;
        return null;
    }

    function colorLayers(items, catById, report) {
        for (var i = 0; i < items.length; i++) {
            var comp = items[i];
            if (!(comp instanceof CompItem)) continue;
            for (var j = 1; j <= comp.numLayers; j++) {
                var layer = comp.layer(j);
                var want = layerLabel(layer, catById);
                if (want === null || layer.label === want) continue;
                var locked = layer.locked;
                if (locked) layer.locked = false;
                layer.label = want;
                if (locked) layer.locked = true;
                report.layers++;
            }
        }
    }

    // The saved project file's name without .aep/.aepx; empty for an unsaved project.
    function projectName(project) {
        var file = project.file;
        if (!file) return "";
        var name = String(file.name || "");
        try {
            name = decodeURIComponent(name);
        } catch (e) {
            // A name that is not valid percent-encoding is used as it is.
        }
        return name.replace(/\.aepx?$/i, "");
    }

    function prefixComps(project, items, catById, report) {
        var name = projectName(project);
        if (name === "") return;
        var lead = name + " - ";
        for (var i = 0; i < items.length; i++) {
            var item = items[i];
            if (catById[String(item.id)] !== "comps") continue;
            if (item.name.substring(0, lead.length) === lead) continue;
            item.name = lead + item.name;
            report.renamed++;
        }
    }

    // Deletes empty folders, pass after pass, so that nested emptied folders go too.
    function removeEmptyFolders(project, report) {
        var deleted;
        do {
            deleted = 0;
            for (var i = project.numItems; i >= 1; i--) {
                var item = project.item(i);
                if (item instanceof FolderItem && item.numItems === 0) {
                    item.remove();
                    deleted++;
                }
            }
            report.removed += deleted;
        } while (deleted > 0);
    }

    function organize(project, opts) {
        var report = newReport();
        var items = [];
        for (var i = 1; i <= project.numItems; i++) items.push(project.item(i));
        var catById = {};
        var folders = folderFinder(project, items);

        for (var k = 0; k < items.length; k++) {
            var item = items[k];
            var cat = categoryOf(item);
            if (!cat) continue;
            catById[String(item.id)] = cat;
            report.counts[cat]++;
            if (cat === "missing") report.missing++;
            var idle = opts.unused && cat !== "missing" && isIdle(item);
            if (idle) report.unused++;
            if (opts.folders) {
                var dest = folders.get(idle ? UNUSED : CATS[cat].folder);
                if (!item.parentFolder || item.parentFolder.id !== dest.id) {
                    item.parentFolder = dest;
                    report.moved++;
                }
            }
            if (opts.colors && item.label !== CATS[cat].label) {
                item.label = CATS[cat].label;
                report.colored++;
            }
        }

        if (opts.folders && opts.colors) {
            for (var f = 0; f < folders.used.length; f++) {
                var entry = folders.used[f];
                var label = entry.name === UNUSED ? 0 : labelOfFolder(entry.name);
                if (label !== null && entry.folder.label !== label) entry.folder.label = label;
            }
        }

        if (opts.layerColors) colorLayers(items, catById, report);
        if (opts.prefix) prefixComps(project, items, catById, report);
        if (opts.removeEmpty) removeEmptyFolders(project, report);
        return report;
    }

    function labelOfFolder(name) {
        for (var i = 0; i < ORDER.length; i++) {
            if (CATS[ORDER[i]].folder === name) return CATS[ORDER[i]].label;
        }
        return null;
    }

    function summary(report) {
        var lines = ["Projeto organizado."];
        var parts = [];
        for (var i = 0; i < ORDER.length; i++) {
            var n = report.counts[ORDER[i]];
            if (n > 0) parts.push(n + " " + CATS[ORDER[i]].word);
        }
        if (parts.length > 0) lines.push(parts.join(", ") + ".");
        lines.push(report.moved + " itens movidos, " + report.colored + " itens e " + report.layers +
            " camadas com cor nova.");
        if (report.unused > 0) lines.push(report.unused + " sem uso foram para \"" + UNUSED + "\" (nada foi apagado).");
        if (report.missing > 0) {
            lines.push(report.missing + " arquivos faltando est\u00e3o em \"" + CATS.missing.folder + "\".");
        }
        if (report.renamed > 0) lines.push(report.renamed + " comps principais com o nome do projeto.");
        if (report.removed > 0) lines.push(report.removed + " pastas vazias apagadas.");
        lines.push("Ctrl+Z desfaz tudo.");
        return lines.join("\n");
    }

    function savedOption(opt) {
        try {
            if (app.settings.haveSetting(SECTION, opt.id)) return app.settings.getSetting(SECTION, opt.id) === "1";
        } catch (e) {
            // Unreadable settings fall back to the default.
        }
        return opt.on;
    }

    function errorText(e) {
        var text = (e && e.message) ? e.message : String(e);
        if (e && e.line) text += " (linha " + e.line + ")";
        return text;
    }

    function runOrganize(boxes) {
        var project = app.project;
        if (!project || project.numItems === 0) {
            alert("O projeto est\u00e1 vazio.");
            return;
        }
        var opts = {};
        for (var i = 0; i < OPTIONS.length; i++) {
            var id = OPTIONS[i].id;
            opts[id] = boxes[id].value === true;
            try {
                app.settings.saveSetting(SECTION, id, opts[id] ? "1" : "0");
            } catch (e) {
                // The run goes on with the options as they are.
            }
        }
        var report = null;
        var failure = null;
        app.beginUndoGroup("Organizar projeto");
        try {
            report = organize(project, opts);
        } catch (e) {
            failure = e;
        }
        app.endUndoGroup();
        if (failure !== null) {
            alert("N\u00e3o consegui organizar: " + errorText(failure));
            return;
        }
        alert(summary(report), "Ravorizirud");
    }

    function buildUI(host) {
        var win = (host instanceof Panel) ? host : new Window("palette", "Ravorizirud", undefined, { resizeable: true });
        win.orientation = "column";
        win.alignChildren = ["fill", "top"];
        win.margins = 12;
        win.spacing = 6;
        var boxes = {};
        for (var i = 0; i < OPTIONS.length; i++) {
            var opt = OPTIONS[i];
            var box = win.add("checkbox", undefined, opt.label);
            box.value = savedOption(opt);
            if (opt.tip) box.helpTip = opt.tip;
            boxes[opt.id] = box;
        }
        var run = win.add("button", undefined, "Organizar projeto");
        var note = win.add("statictext", undefined, "Ctrl+Z desfaz tudo \u00b7 v" + VERSION);
        note.graphics.foregroundColor = note.graphics.newPen(note.graphics.PenType.SOLID_COLOR, [0.6, 0.6, 0.6], 1);
        run.onClick = function () {
            runOrganize(boxes);
        };
        win.onResizing = win.onResize = function () {
            this.layout.resize();
        };
        win.layout.layout(true);
        if (win instanceof Window) {
            win.center();
            win.show();
        }
        return win;
    }

    buildUI(thisObj);
})(this);
