/* global module, require */
// The logger's FCP7 XML writer. Needs no page.
(function () {
  'use strict';

  const node = typeof module === 'object' && module && module.exports;
  const { rate, tcToFrames, TRACK, xml, fileUrl, markerName, markerNote, layout, channels } = node ? Object.assign({}, require('./dc_timecode.js'), require('./dc_timeline.js')) : window.app.decupador;

  // ---- FCP7 XML ----

  function tag(name, body) {
    return `<${name}>${body}</${name}>`;
  }

  function fcp7Rate(r) {
    return tag('rate', tag('timebase', r.tb) + tag('ntsc', r.ntsc ? 'TRUE' : 'FALSE'));
  }

  function buildFcp7(st, name, markers, gapSeconds) {
    const L = layout(st, gapSeconds);
    const sr = L.sr;
    const fileIds = new Map();

    function file(src) {
      const known = fileIds.get(src.path);
      if (known) return `<file id="${known}"/>`;
      const id = `file-${fileIds.size + 1}`;
      fileIds.set(src.path, id);
      const a = src.a;
      const r = rate(a);
      const tc = a.timecode || '00:00:00:00';
      const video = tag('video', tag('samplecharacteristics', fcp7Rate(r) + tag('width', a.width) + tag('height', a.height) +
        tag('anamorphic', 'FALSE') + tag('pixelaspectratio', 'square')));
      const audio = a.audio === 0 ? '' : tag('audio', tag('samplecharacteristics', tag('depth', 16) + tag('samplerate', a.audioRate || 48000)) +
        tag('channelcount', channels(a)));
      return `<file id="${id}">` + tag('name', xml(src.name)) + tag('pathurl', xml(fileUrl(src.path, true))) + fcp7Rate(r) +
        tag('duration', a.frames) + tag('timecode', fcp7Rate(r) + tag('string', xml(tc)) + tag('frame', tcToFrames(tc, r)) +
        tag('displayformat', tc.includes(';') ? 'DF' : 'NDF')) + tag('media', video + audio) + '</file>';
    }

    // Ids and indexes first: links name the other clip item of their pair.
    const perTrack = new Map();
    let audioCount = 0;
    const refs = L.items.map((item, k) => {
      const clipindex = (perTrack.get(item.trk) || 0) + 1;
      perTrack.set(item.trk, clipindex);
      const audioIndex = item.audio ? ++audioCount : 0;
      return { v: `clipitem-v${k + 1}`, a: `clipitem-a${k + 1}`, clipindex, audioIndex };
    });

    function head(item) {
      return tag('name', xml(item.src.name)) + tag('enabled', 'TRUE') + tag('duration', item.src.a.frames) + fcp7Rate(rate(item.src.a)) +
        tag('start', item.pos) + tag('end', item.pos + item.len) + tag('in', item.inF) + tag('out', item.outF) + file(item.src);
    }

    function links(item, ref) {
      if (!item.audio) return '';
      const link = (id, kind, trk, index) => tag('link', tag('linkclipref', id) + tag('mediatype', kind) + tag('trackindex', trk) + tag('clipindex', index));
      return link(ref.v, 'video', item.trk, ref.clipindex) + link(ref.a, 'audio', 1, ref.audioIndex);
    }

    const generator = (t, k) => `<generatoritem id="title-${k + 1}">` + tag('name', xml(t.text)) + tag('enabled', 'TRUE') + tag('duration', t.len) +
      fcp7Rate(sr) + tag('start', t.pos) + tag('end', t.pos + t.len) + tag('in', 0) + tag('out', t.len) +
      tag('effect', tag('name', 'Text') + tag('effectid', 'Text') + tag('effectcategory', 'Text') + tag('effecttype', 'generator') +
        tag('mediatype', 'video') +
        tag('parameter', tag('parameterid', 'str') + tag('name', 'Text') + tag('value', xml(t.text))) +
        tag('parameter', tag('parameterid', 'fontsize') + tag('name', 'Size') + tag('value', 42)) +
        tag('parameter', tag('parameterid', 'fontcolor') + tag('name', 'Font Color') +
          tag('value', tag('alpha', 255) + tag('red', 255) + tag('green', 255) + tag('blue', 255)))) + '</generatoritem>';

    let tracks = '';
    for (let trk = 1; trk <= L.tracks; trk++) {
      const entries = [];
      L.items.forEach((item, k) => {
        if (item.trk === trk) entries.push(`<clipitem id="${refs[k].v}">` + head(item) + links(item, refs[k]) + '</clipitem>');
      });
      L.titles.forEach((t, k) => {
        if (t.trk === trk) entries.push(generator(t, k));
      });
      tracks += '<track>' + (trk === TRACK.scene || trk === TRACK.camera ? tag('enabled', 'FALSE') : '') + '\n' + entries.join('\n') + '\n</track>';
    }

    const audioItems = [];
    L.items.forEach((item, k) => {
      if (!item.audio) return;
      audioItems.push(`<clipitem id="${refs[k].a}">` + head(item) + tag('sourcetrack', tag('mediatype', 'audio') + tag('trackindex', 1)) +
        links(item, refs[k]) + '</clipitem>');
    });

    const marks = markers
      ? L.marks.map((m) => tag('marker', tag('comment', xml(markerNote(st, m.seg))) + tag('name', xml(markerName(st, m.seg))) + tag('in', m.pos) + tag('out', -1))).join('')
      : '';
    const format = tag('format', tag('samplecharacteristics', fcp7Rate(sr) + tag('width', L.W) + tag('height', L.H) +
      tag('anamorphic', 'FALSE') + tag('pixelaspectratio', 'square')));
    const sequence = '<sequence id="sequence-1">' + tag('name', xml(name)) + tag('duration', L.total) + fcp7Rate(sr) +
      tag('timecode', fcp7Rate(sr) + tag('string', '01:00:00:00') + tag('frame', sr.tb * 3600) + tag('displayformat', 'NDF')) + marks +
      tag('media', tag('video', format + tracks) + tag('audio', '<track>\n' + audioItems.join('\n') + '\n</track>')) + '</sequence>';
    return '<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE xmeml>\n<xmeml version="5">\n' + sequence + '\n</xmeml>\n';
  }

  const api = {
    buildFcp7,
  };
  if (node) module.exports = api;
  else Object.assign(window.app.decupador, api);
})();
