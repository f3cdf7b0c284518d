// Editor - Montar no After
// Assembles the last package made by the Editor (ZyrnTools) in the open After Effects project: a
// new folder and composition with the cut clips, the mix, one text layer per caption, and each
// clip's colour LUT noted in its layer comment. Nothing the project already had is changed.
// Run it from Arquivo > Scripts > Editor - Montar no After.
(function () {
    var HIGHLIGHT = { medio: [1, 0.85, 0.1], forte: [0.65, 0.45, 1] };

    function getenv(name) {
        var value = $.getenv(name);
        return value === null || value === undefined ? "" : String(value);
    }

    // The folder the Editor writes its hand-over files into.
    function handoverDir() {
        var appdata = getenv("APPDATA");
        if (appdata !== "") return appdata + "\\Halvenor\\Editor\\";
        return getenv("HOME") + "/Library/Application Support/Halvenor/Editor/";
    }

    function readText(path) {
        var file = new File(path);
        file.encoding = "UTF-8";
        if (!file.exists || !file.open("r")) return null;
        var text = file.read();
        file.close();
        return text;
    }

    function trimEnd(text) {
        return String(text).replace(/\s+$/, "");
    }

    // A small JSON reader: the manifest is data, never run as code.
    function parseJson(text) {
        var at = 0;
        function fail(what) {
            throw new Error(what + " (posição " + at + ")");
        }
        function space() {
            while (at < text.length) {
                var c = text.charAt(at);
                if (c === " " || c === "\t" || c === "\n" || c === "\r") at++;
                else break;
            }
        }
        function expect(word) {
            if (text.substr(at, word.length) !== word) fail("esperava " + word);
            at += word.length;
        }
        function string() {
            var out = "";
            at++;
            while (true) {
                if (at >= text.length) fail("texto sem fim");
                var c = text.charAt(at++);
                if (c === "\"") return out;
                if (c === "\\") {
                    var e = text.charAt(at++);
                    if (e === "u") {
                        var hex = text.substr(at, 4);
                        if (!/^[0-9a-fA-F]{4}$/.test(hex)) fail("escape inválido");
                        out += String.fromCharCode(parseInt(hex, 16));
                        at += 4;
                    } else if (e === "n") out += "\n";
                    else if (e === "t") out += "\t";
                    else if (e === "r") out += "\r";
                    else if (e === "b") out += "\b";
                    else if (e === "f") out += "\f";
                    else if (e === "\"" || e === "\\" || e === "/") out += e;
                    else fail("escape inválido");
                } else {
                    out += c;
                }
            }
        }
        function number() {
            var match = /^-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+\-]?[0-9]+)?/.exec(text.substr(at));
            if (!match) fail("valor inválido");
            at += match[0].length;
            return parseFloat(match[0]);
        }
        function value() {
            space();
            var c = text.charAt(at);
            var result;
            if (c === "{") {
                result = {};
                at++;
                space();
                if (text.charAt(at) === "}") {
                    at++;
                    return result;
                }
                while (true) {
                    space();
                    if (text.charAt(at) !== "\"") fail("esperava um nome");
                    var key = string();
                    space();
                    expect(":");
                    result[key] = value();
                    space();
                    c = text.charAt(at++);
                    if (c === "}") return result;
                    if (c !== ",") fail("esperava , ou }");
                }
            }
            if (c === "[") {
                result = [];
                at++;
                space();
                if (text.charAt(at) === "]") {
                    at++;
                    return result;
                }
                while (true) {
                    result.push(value());
                    space();
                    c = text.charAt(at++);
                    if (c === "]") return result;
                    if (c !== ",") fail("esperava , ou ]");
                }
            }
            if (c === "\"") return string();
            if (c === "t") {
                expect("true");
                return true;
            }
            if (c === "f") {
                expect("false");
                return false;
            }
            if (c === "n") {
                expect("null");
                return null;
            }
            return number();
        }
        var parsed = value();
        space();
        if (at < text.length) fail("sobra texto depois do JSON");
        return parsed;
    }

    // Halves go upward.
    function roundHalfUp(x) {
        return Math.floor(x + 0.5);
    }

    function build(pack) {
        var fps = pack.fps[0] / pack.fps[1];
        var sources = pack.sources || [];
        var W = 1920, H = 1080;
        for (var s = 0; s < sources.length; s++) {
            if (sources[s].video) {
                W = sources[s].width;
                H = sources[s].height;
                break;
            }
        }
        var name = "Editor - " + pack.name;
        var folder = app.project.items.addFolder(name);
        var comp = app.project.items.addComp(name, W, H, 1, Math.max(1 / fps, pack.duration), fps);
        comp.parentFolder = folder;

        var items = [];
        for (s = 0; s < sources.length; s++) {
            var item = app.project.importFile(new ImportOptions(new File(sources[s].path)));
            item.parentFolder = folder;
            items.push(item);
        }

        var clips = 0;
        var list = pack.clips || [];
        for (var i = list.length - 1; i >= 0; i--) {
            var clip = list[i];
            var source = sources[clip.source];
            var layer = comp.layers.add(items[clip.source]);
            layer.startTime = clip.at - clip["in"];
            layer.inPoint = clip.at;
            layer.outPoint = clip.at + (clip.out - clip["in"]);
            if (layer.hasAudio) layer.audioEnabled = false;
            if (source.video && (source.width !== W || source.height !== H)) {
                var scale = Math.min(W / source.width, H / source.height) * 100;
                layer.property("Scale").setValue([scale, scale]);
            }
            if (source.lut) layer.comment = "LUT do Editor: " + source.lut;
            clips++;
        }

        var mixed = false;
        if (pack.wav) {
            var wav = app.project.importFile(new ImportOptions(new File(pack.wav)));
            wav.parentFolder = folder;
            var mix = comp.layers.add(wav);
            mix.name = "Editor - mixagem";
            mix.startTime = 0;
            mix.moveToBeginning();
            mixed = true;
        }

        var style = pack.captionStyle || "leve";
        var highlight = HIGHLIGHT[style] || null;
        var captions = pack.captions || [];
        var count = 0;
        for (i = 0; i < captions.length; i++) {
            var caption = captions[i];
            var words = [];
            for (var w = 0; w < caption.words.length; w++) words.push(String(caption.words[w][0]));
            var text = words.join(" ");
            if (style === "forte") text = text.toUpperCase();
            var textLayer = comp.layers.addText(text);
            textLayer.name = "Legenda " + (i + 1);
            textLayer.inPoint = caption.t0;
            textLayer.outPoint = Math.max(caption.t0 + 1 / fps, caption.t1);
            var sourceText = textLayer.property("Source Text");
            var doc = sourceText.value;
            var size = roundHalfUp(H * (style === "leve" ? 0.045 : 0.06));
            doc.fontSize = size;
            doc.applyFill = true;
            doc.fillColor = [1, 1, 1];
            doc.applyStroke = true;
            doc.strokeColor = [0, 0, 0];
            doc.strokeWidth = Math.max(2, roundHalfUp(size / 12));
            doc.justification = ParagraphJustification.CENTER_JUSTIFY;
            sourceText.setValue(doc);
            textLayer.property("Position").setValue([W / 2, H * 0.82]);
            // One keyframe per word with that word in the highlight colour (hosts with ranges).
            if (highlight && typeof doc.characterRange === "function") {
                var start = 0;
                for (w = 0; w < words.length; w++) {
                    var key = sourceText.value;
                    key.fillColor = [1, 1, 1];
                    key.characterRange(start, start + words[w].length).fillColor = highlight;
                    sourceText.setValueAtTime(Math.max(caption.t0, caption.words[w][1]), key);
                    start += words[w].length + 1;
                }
            }
            count++;
        }
        comp.openInViewer();
        return { clips: clips, captions: count, mixed: mixed };
    }

    var path = getenv("HVQ_PACK");
    if (path === "") {
        var handed = readText(handoverDir() + "ultima_montagem.txt");
        if (handed !== null) path = trimEnd(handed);
    }
    if (path === "") {
        var chosen = File.openDialog("Escolha o montagem.json do Editor", "*.json");
        if (!chosen) return;
        path = chosen.fsName;
    }

    var text = readText(path);
    if (text === null) {
        alert("Não consegui ler " + path);
        return;
    }
    var pack;
    try {
        pack = parseJson(text);
    } catch (e) {
        alert("Pacote do Editor inválido: " + e.message);
        return;
    }

    var done = null;
    app.beginUndoGroup("Editor - montar");
    try {
        done = build(pack);
    } catch (e) {
        alert("Não consegui montar: " + e.message + (e.line ? " (linha " + e.line + ")" : ""));
    }
    app.endUndoGroup();
    if (!done) return;

    var report = "Montagem do Editor pronta: " + done.clips + " clipes, " + done.captions + " legendas" +
        (done.mixed ? ", mixagem na primeira camada" : "") + ".\nO LUT de cor de cada clipe está no comentário da camada.";
    if (typeof HVQ_TEST !== "undefined") HVQ_TEST.report = report;
    else alert(report, "Editor");
})();
