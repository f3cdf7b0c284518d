/* global module, require */
// The logger's FCPXML writer: exact rational times. Needs no page.
(function () {
  'use strict';

  const node = typeof module === 'object' && module && module.exports;
  const { rate, tcToFrames, isDrop, fileStem, TRACK, xml, fileUrl, markerName, markerNote, layout, channels } = node ? Object.assign({}, require('./dc_timecode.js'), require('./dc_labels.js'), require('./dc_timeline.js')) : window.app.decupador;

  // ---- FCPXML ----

  function gcd(x, y) {
    x = x < 0n ? -x : x;
    while (y) [x, y] = [y, x % y];
    return x;
  }

  // Exact seconds n/d; d > 0, lowest terms.
  function time(n, d) {
    n = BigInt(n);
    d = BigInt(d);
    if (d < 0n) {
      n = -n;
      d = -d;
    }
    const g = gcd(n, d) || 1n;
    return { n: n / g, d: d / g };
  }

  function addTime(x, y) {
    return time(x.n * y.d + y.n * x.d, x.d * y.d);
  }

  function framesAt(frames, r) {
    return time(BigInt(frames) * BigInt(r.den), BigInt(r.num));
  }

  function timeText(t) {
    if (t.n === 0n) return '0s';
    return t.d === 1n ? `${t.n}s` : `${t.n}/${t.d}s`;
  }

  function attrs(list) {
    return list.map(([key, value]) => ` ${key}="${xml(value)}"`).join('');
  }

  function element(name, list, body) {
    return body ? `<${name}${attrs(list)}>${body}</${name}>` : `<${name}${attrs(list)}/>`;
  }

  function buildFcpxml(st, name, markers, gapSeconds) {
    const L = layout(st, gapSeconds);
    const sr = L.sr;
    const resources = [];
    const formats = new Map();
    const assets = new Map();
    let effectId = null;
    let assetCount = 0;
    let titleCount = 0;

    function formatFor(r, width, height) {
      const key = `${r.num}/${r.den}/${width}/${height}`;
      if (!formats.has(key)) {
        const id = `r${formats.size + 1}`;
        formats.set(key, id);
        resources.push(element('format', [['id', id], ['frameDuration', `${r.den}/${r.num}s`], ['width', width], ['height', height]]));
      }
      return formats.get(key);
    }

    function startOf(src) {
      const r = rate(src.a);
      return src.a.timecode ? tcToFrames(src.a.timecode, r) : 0;
    }

    function assetFor(src, withAudio) {
      const key = `${withAudio ? 'av' : 'v'}\n${src.path}`;
      if (assets.has(key)) return assets.get(key);
      const a = src.a;
      const r = rate(a);
      const format = formatFor(r, a.width, a.height);
      const id = `a${++assetCount}`;
      const list = [['id', id], ['name', fileStem(src.name)], ['start', timeText(framesAt(startOf(src), r))],
        ['duration', timeText(framesAt(a.frames, r))], ['hasVideo', '1'], ['format', format]];
      if (withAudio) list.push(['hasAudio', '1'], ['audioSources', '1'], ['audioChannels', channels(a)], ['audioRate', a.audioRate || 48000]);
      else list.push(['hasAudio', '0']);
      resources.push(element('asset', list, element('media-rep', [['kind', 'original-media'], ['src', fileUrl(src.path, false)]])));
      const made = { id, format };
      assets.set(key, made);
      return made;
    }

    const seqFormat = formatFor(sr, L.W, L.H);
    const seqStart = framesAt(sr.tb * 3600, sr);

    // The spine: track-1 items with a named gap wherever the timeline is empty before one.
    const spine = [];
    let end = 0;
    for (const item of L.items) {
      if (item.trk !== TRACK.whole) continue;
      if (item.pos > end) spine.push({ gap: true, pos: end, len: item.pos - end, start: seqStart, kids: [] });
      const r = rate(item.src.a);
      const asset = assetFor(item.src, item.audio);
      spine.push({ item, asset, pos: item.pos, len: item.len, start: framesAt(startOf(item.src) + item.inF, r), kids: [] });
      end = item.pos + item.len;
    }

    const parentOf = (pos) => spine.find((el) => pos >= el.pos && pos < el.pos + el.len) || spine[spine.length - 1];
    const attach = (entry) => {
      const parent = parentOf(entry.pos);
      if (parent) parent.kids.push({ ...entry, offset: addTime(parent.start, framesAt(entry.pos - parent.pos, sr)) });
    };
    for (const item of L.items) if (item.trk !== TRACK.whole) attach({ item, pos: item.pos });
    for (const title of L.titles) attach({ title, pos: title.pos });

    function clipElement(item, asset, offset, lane) {
      const r = rate(item.src.a);
      const start = framesAt(startOf(item.src) + item.inF, r);
      const list = [['ref', asset.id]];
      if (lane) list.push(['lane', lane]);
      list.push(['offset', timeText(offset)], ['name', item.src.name], ['start', timeText(start)],
        ['duration', timeText(framesAt(item.len, sr))], ['format', asset.format], ['tcFormat', isDrop(item.src.a) ? 'DF' : 'NDF']);
      return { list, start, r };
    }

    function marker(start, length, seg) {
      return element('marker', [['start', timeText(start)], ['duration', timeText(length)], ['value', markerName(st, seg)], ['note', markerNote(st, seg)]]);
    }

    function kid(entry) {
      if (entry.item) {
        const asset = assetFor(entry.item.src, entry.item.audio);
        const { list } = clipElement(entry.item, asset, entry.offset, entry.item.trk - 1);
        return element('asset-clip', list, '');
      }
      const t = entry.title;
      if (!effectId) {
        effectId = `e${resources.length + 1}`;
        resources.push(element('effect', [['id', effectId], ['name', 'Basic Title'],
          ['uid', '.../Titles.localized/Bumper:Opener.localized/Basic Title.localized/Basic Title.moti']]));
      }
      const style = `ts${++titleCount}`;
      return element('title', [['ref', effectId], ['enabled', '0'], ['lane', t.trk - 1], ['offset', timeText(entry.offset)], ['name', t.text],
        ['start', '3600s'], ['duration', timeText(framesAt(t.len, sr))]],
      element('text', [], element('text-style', [['ref', style]], xml(t.text))) +
        element('text-style-def', [['id', style]], element('text-style', [['font', 'Helvetica'], ['fontSize', '42'], ['fontColor', '1 1 1 1']])));
    }

    const lines = spine.map((el) => {
      const kids = el.kids.map(kid).join('');
      if (el.gap) {
        return element('gap', [['name', 'Respiro'], ['offset', timeText(framesAt(el.pos, sr))], ['start', timeText(el.start)],
          ['duration', timeText(framesAt(el.len, sr))]], kids);
      }
      const { list, start, r } = clipElement(el.item, el.asset, framesAt(el.pos, sr), 0);
      let marks = '';
      if (markers && st.layout === 'cuts' && el.item.seg) marks = marker(start, framesAt(1, r), el.item.seg);
      if (markers && st.layout !== 'cuts') {
        for (const m of L.marks) {
          if (m.pos < el.pos || m.pos >= el.pos + el.len) continue;
          marks += marker(addTime(el.start, framesAt(m.pos - el.pos, sr)), framesAt(1, sr), m.seg);
        }
      }
      // Anchored items come before markers inside a clip, as the format's document type requires.
      return element('asset-clip', list, kids + marks);
    });

    return '<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE fcpxml>\n<fcpxml version="1.10">\n<resources>\n' +
      resources.map((r) => r + '\n').join('') + '</resources>\n' +
      `<library><event name="Decupador"><project name="${xml(name)}"><sequence format="${seqFormat}" duration="${timeText(framesAt(L.total, sr))}"` +
      ` tcStart="${timeText(seqStart)}" tcFormat="NDF"><spine>\n` + lines.join('\n') + '\n</spine></sequence></project></event></library>\n' +
      '</fcpxml>\n';
  }

  const api = {
    buildFcpxml,
  };
  if (node) module.exports = api;
  else Object.assign(window.app.decupador, api);
})();
