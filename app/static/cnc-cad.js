// 2D-CAD page: a drawing surface in millimetres (Y up) holding line entities and drilling
// points, drawn by clicking or typed coordinates, or imported from a DXF through the server
// (which keeps the file's arcs as arc entities).
// Cutting data come from /api/nc/cutting; /api/cadnc/generate writes the program and
// /api/nc/export turns it into the download file; /api/cadnc/outlines says where each outline
// starts and which way the program runs it, marked on the drawing.
(function () {
  'use strict';
  var root = document.getElementById('cad');
  if (!root) return;
  var SVG = 'http://www.w3.org/2000/svg';
  var DXF_LIMIT = 5000000;
  var cadBase = root.getAttribute('data-cadnc-api-base') || '';
  var cutBase = root.getAttribute('data-cut-api-base') || '';
  var surface = document.getElementById('cad-surface');
  var params = document.getElementById('cad-params');
  var errorBox = document.getElementById('cad-error');
  var dxfStatus = document.getElementById('cad-dxf-status');

  var entities = [];  // {type: 'line', x1, y1, x2, y2} or {type: 'arc', x1, y1, x2, y2, cx, cy, cw}
  var drills = [];    // {x, y}
  var history = [];   // 'line' or 'drill', newest last, for undo
  var chain = null;   // last point of the open line chain
  // Where the program enters each outline and the way it runs it, as the writer plans it for the
  // parameters as they stand (with compensation the pieces are chained and a closed outline is
  // entered where its leads fit; without, each runs as drawn): [{element, x, y, way, dx, dy}],
  // for the drawing and parameters of `waysOf`.
  var ways = [], waysOf = -1, version = 0;
  var view = { x: -10, y: -10, w: 120, h: 80 };
  // A drawing changed since it was read from a file or last made into a program is asked for
  // before the page is left.
  var edits = 0, keptEdits = 0;
  window.guardUnsaved(function () { return (entities.length > 0 || drills.length > 0) && edits !== keptEdits; });

  function $(id) { return document.getElementById(id); }
  function text(key) {
    var el = document.querySelector('#cad-texts [data-text="' + key + '"]');
    return el ? el.textContent : key;
  }
  // A refusal stands under "Programm erzeugen", often at the window's lower edge: it is brought
  // whole into view.
  function showError(message) {
    errorBox.textContent = message || '';
    errorBox.hidden = !message;
    if (message) window.bringIntoView(errorBox);
  }
  function num(value) {
    var s = String(value).trim().replace(',', '.');
    if (!/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(s)) return NaN;
    return Number(s);
  }
  function round4(v) { return Math.round(v * 10000) / 10000; }
  function mode() { return document.querySelector('input[name="cad-mode"]:checked').value; }

  function el(name, attrs, parent) {
    var node = document.createElementNS(SVG, name);
    Object.keys(attrs).forEach(function (k) { node.setAttribute(k, attrs[k]); });
    if (parent) parent.appendChild(node);
    return node;
  }

  function fit() {
    var xs = [], ys = [];
    entities.forEach(function (e) {
      xs.push(e.x1, e.x2); ys.push(e.y1, e.y2);
      if (e.type === 'arc') {
        var r = Math.hypot(e.x1 - e.cx, e.y1 - e.cy);
        xs.push(e.cx - r, e.cx + r); ys.push(e.cy - r, e.cy + r);
      }
    });
    drills.forEach(function (d) { xs.push(d.x); ys.push(d.y); });
    if (!xs.length) { view = { x: -10, y: -10, w: 120, h: 80 }; return; }
    var x0 = Math.min.apply(null, xs), x1 = Math.max.apply(null, xs);
    var y0 = Math.min.apply(null, ys), y1 = Math.max.apply(null, ys);
    var w = Math.max(x1 - x0, 1), h = Math.max(y1 - y0, 1);
    // Keep the surface's 3:2 shape and a margin around the drawing.
    var pad = 0.1 * Math.max(w, h) + 2;
    w += 2 * pad; h += 2 * pad;
    if (w / h > 1.5) h = w / 1.5; else w = h * 1.5;
    view = { x: (x0 + x1) / 2 - w / 2, y: (y0 + y1) / 2 - h / 2, w: w, h: h };
  }

  function gridStep() {
    var raw = view.w / 12;
    var p = Math.pow(10, Math.floor(Math.log10(raw)));
    var steps = [1, 2, 5, 10];
    for (var i = 0; i < steps.length; i += 1) if (steps[i] * p >= raw) return steps[i] * p;
    return 10 * p;
  }

  // An arc as an SVG path. The surface shows the drawing's Y negated, so an arc keeps its turn on
  // the screen: a counter-clockwise one runs against SVG's positive (clockwise) way.
  function arcPath(e) {
    var r = Math.hypot(e.x1 - e.cx, e.y1 - e.cy);
    var turn = Math.atan2(e.y2 - e.cy, e.x2 - e.cx) - Math.atan2(e.y1 - e.cy, e.x1 - e.cx);
    if (e.cw) turn = -turn;
    turn = ((turn % (2 * Math.PI)) + 2 * Math.PI) % (2 * Math.PI);
    return ['M', e.x1, -e.y1, 'A', r, r, 0, turn > Math.PI ? 1 : 0, e.cw ? 1 : 0, e.x2, -e.y2].join(' ');
  }

  function draw() {
    surface.textContent = '';
    // Screen Y runs down: the drawing's Y is negated.
    surface.setAttribute('viewBox', [view.x, -(view.y + view.h), view.w, view.h].join(' '));
    var unit = view.w / 600;  // one screen pixel at the surface's normal width
    var grid = el('g', { class: 'cad-grid', 'stroke-width': unit }, surface);
    var step = gridStep();
    for (var gx = Math.ceil(view.x / step) * step; gx <= view.x + view.w; gx += step) {
      el('line', { x1: gx, y1: -(view.y + view.h), x2: gx, y2: -view.y }, grid);
    }
    for (var gy = Math.ceil(view.y / step) * step; gy <= view.y + view.h; gy += step) {
      el('line', { x1: view.x, y1: -gy, x2: view.x + view.w, y2: -gy }, grid);
    }
    var axes = el('g', { class: 'cad-axes', 'stroke-width': 1.5 * unit }, surface);
    el('line', { x1: view.x, y1: 0, x2: view.x + view.w, y2: 0 }, axes);
    el('line', { x1: 0, y1: -(view.y + view.h), x2: 0, y2: -view.y }, axes);

    var lines = el('g', { class: 'cad-lines', 'stroke-width': 2 * unit }, surface);
    entities.forEach(function (e, i) {
      if (e.type === 'arc') el('path', { d: arcPath(e), 'data-entity': i }, lines);
      else el('line', { x1: e.x1, y1: -e.y1, x2: e.x2, y2: -e.y2, 'data-entity': i }, lines);
    });
    var holes = el('g', { class: 'cad-drills', 'stroke-width': 1.5 * unit }, surface);
    drills.forEach(function (d, i) {
      var r = 5 * unit;
      el('circle', { cx: d.x, cy: -d.y, r: r, 'data-drill': i }, holes);
      el('line', { x1: d.x - 1.6 * r, y1: -d.y, x2: d.x + 1.6 * r, y2: -d.y }, holes);
      el('line', { x1: d.x, y1: -d.y - 1.6 * r, x2: d.x, y2: -d.y + 1.6 * r }, holes);
    });
    if (chain) el('circle', { class: 'cad-chain', cx: chain.x, cy: -chain.y, r: 4 * unit }, surface);
    drawWays(unit);

    var arcs = entities.filter(function (e) { return e.type === 'arc'; }).length;
    $('cad-count-lines').textContent = String(entities.length - arcs);
    $('cad-count-arcs').textContent = String(arcs);
    $('cad-count-drills').textContent = String(drills.length);
  }

  // Each outline's start as a ring and its way as an arrowhead there; the table beside says the
  // way in words and which side G41 and G42 then cut.
  function drawWays(unit) {
    if (waysOf !== version) { askWays(); return; }
    var marks = el('g', { class: 'cad-ways', 'stroke-width': 1.5 * unit }, surface);
    var body = document.querySelector('#cad-ways tbody');
    body.textContent = '';
    ways.forEach(function (w, i) {
      var r = 6 * unit, x = w.x, y = -w.y, dx = w.dx, dy = -w.dy;
      el('circle', { class: 'cad-start', cx: x, cy: y, r: r, 'data-outline': i + 1, 'data-way': w.way }, marks);
      var tip = { x: x + dx * 4 * r, y: y + dy * 4 * r }, back = { x: x + dx * 2 * r, y: y + dy * 2 * r };
      el('path', {
        class: 'cad-way', 'data-outline': i + 1, 'data-way': w.way,
        d: ['M', tip.x, tip.y, 'L', back.x - dy * r, back.y + dx * r, 'L', back.x + dy * r, back.y - dx * r, 'Z'].join(' ')
      }, marks);
      var row = document.createElement('tr');
      row.setAttribute('data-way', w.way);
      [[String(i + 1), true], [w.x + ' / ' + w.y, true], [text('way-' + w.way), false],
        [text(waysComp === 'none' ? 'side-none' : 'side-' + w.way), false]].forEach(function (cell) {
        var td = document.createElement('td');
        td.textContent = cell[0];
        if (cell[1]) td.setAttribute('translate', 'no');
        row.appendChild(td);
      });
      body.appendChild(row);
    });
    $('cad-ways').hidden = !ways.length;
    $('cad-ways').setAttribute('data-comp', waysComp);
  }

  // The ways of the drawing and the parameters as they stand now, as the program runs them; an
  // answer for an older drawing or older parameters is dropped.
  var asking = -1, waysComp = 'none';
  function askWays() {
    var asked = version;
    if (asking === asked) return;
    asking = asked;
    var sent = jobParams();
    if (!entities.length) { ways = []; waysOf = asked; draw(); return; }
    fetch(cadBase + '/api/cadnc/outlines', {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ contour: entities, params: sent })
    }).then(function (res) { return res.ok ? res.json() : { outlines: [] }; }, function () { return { outlines: [] }; })
      .then(function (data) {
        if (asked !== version) return;
        ways = Array.isArray(data.outlines) ? data.outlines : [];
        waysComp = sent.comp === 'left' || sent.comp === 'right' ? sent.comp : 'none';
        waysOf = asked;
        draw();
      });
  }
  function changed() { version += 1; }

  function snap(v) {
    var s = num($('cad-snap').value);
    return s > 0 ? round4(Math.round(v / s) * s) : round4(v);
  }

  // The drawing's point under the mouse, before snapping.
  function rawPoint(ev) {
    var pt = surface.createSVGPoint();
    pt.x = ev.clientX;
    pt.y = ev.clientY;
    var p = pt.matrixTransform(surface.getScreenCTM().inverse());
    return { x: p.x, y: -p.y };
  }
  function pointOf(ev) {
    var p = rawPoint(ev);
    return { x: snap(p.x), y: snap(p.y) };
  }

  function place(p) {
    edits += 1;
    changed();
    if (mode() === 'drill') {
      drills.push({ x: p.x, y: p.y });
      history.push('drill');
    } else if (!chain) {
      chain = p;
    } else if (p.x !== chain.x || p.y !== chain.y) {
      entities.push({ type: 'line', x1: chain.x, y1: chain.y, x2: p.x, y2: p.y });
      history.push('line');
      chain = p;
    }
    draw();
  }

  function endChain() { chain = null; draw(); }

  surface.addEventListener('click', function (ev) { place(pointOf(ev)); });
  surface.addEventListener('dblclick', function (ev) { ev.preventDefault(); endChain(); });
  surface.addEventListener('mousemove', function (ev) {
    var p = pointOf(ev);
    $('cad-cursor').textContent = p.x + ' / ' + p.y;
  });
  // The wheel zooms about the point under the mouse.
  surface.addEventListener('wheel', function (ev) {
    ev.preventDefault();
    var p = rawPoint(ev);
    var k = ev.deltaY > 0 ? 1.25 : 0.8;
    if (view.w * k < 1 || view.w * k > 1e6) return;
    view = { x: p.x - (p.x - view.x) * k, y: p.y - (p.y - view.y) * k, w: view.w * k, h: view.h * k };
    draw();
  }, { passive: false });
  document.addEventListener('keydown', function (ev) { if (ev.key === 'Escape') endChain(); });
  document.querySelectorAll('input[name="cad-mode"]').forEach(function (r) {
    r.addEventListener('change', endChain);
  });

  $('cad-add-point').addEventListener('click', function () {
    var x = num($('cad-x').value), y = num($('cad-y').value);
    if (!isFinite(x) || !isFinite(y)) { showError(text('bad-point')); return; }
    showError('');
    place({ x: round4(x), y: round4(y) });
  });
  $('cad-end-chain').addEventListener('click', endChain);
  $('cad-undo').addEventListener('click', function () {
    var last = history.pop();
    edits += 1;
    changed();
    if (last === 'line') {
      var e = entities.pop();
      chain = chain ? { x: e.x1, y: e.y1 } : null;
    } else if (last === 'drill') {
      drills.pop();
    }
    draw();
  });
  $('cad-clear').addEventListener('click', function () {
    entities = []; drills = []; history = []; chain = null;
    changed();
    dxfStatus.textContent = '';
    fit(); draw();
  });
  $('cad-fit').addEventListener('click', function () { fit(); draw(); });

  function request(url, options) {
    return fetch(url, options).then(function (res) {
      return res.json().then(function (data) {
        if (!res.ok || data.error) throw new Error(data.error ? window.pageMessage(data.error) : text('failed'));
        return data;
      });
    }, function () { throw new Error(text('failed')); });
  }

  // The file's outcome (its warnings, or why it was refused) stands beside the upload.
  function dxfOutcome(message, warnings) { window.showUploadOutcome(dxfStatus, message, warnings); }
  $('cad-dxf').addEventListener('change', function () {
    var file = this.files[0];
    if (!file) return;
    if (file.size > DXF_LIMIT) { dxfOutcome(text('dxf-too-large')); return; }
    dxfOutcome(text('dxf-reading'));
    file.arrayBuffer().then(function (bytes) {
      return request(cadBase + '/api/cadnc/dxf', {
        method: 'POST', headers: { 'Content-Type': 'application/octet-stream' }, body: bytes
      });
    }).then(function (data) {
      // The drawing as drawn, arcs as arcs, where the server gives it; its warnings then leave out
      // the notice about arcs read as chords.
      var arcs = Array.isArray(data.contour);
      entities = arcs ? data.contour : data.entities;
      drills = data.drills;
      history = entities.map(function () { return 'line'; });
      chain = null;
      changed();
      keptEdits = edits;
      showError('');
      dxfOutcome(text('dxf-loaded'), arcs ? data.contour_warnings : data.warnings);
      fit(); draw();
    }, function (e) { dxfOutcome(e.message); });
  });

  // The parameters as typed (comma as point); empty fields take the generator's defaults.
  function jobParams() {
    var p = {};
    Array.prototype.forEach.call(params.elements, function (field) {
      if (!field.name || field.value.trim() === '') return;
      p[field.name] = field.name === 'comp' ? field.value : field.value.trim().replace(',', '.');
    });
    return p;
  }

  function suggest(op, d) {
    var q = new URLSearchParams({
      material: $('cad-material').value, op: op, d: d, z: $('cad-teeth').value, tool: $('cad-tool').value,
      n_max: $('cad-nmax').value
    });
    return request(cutBase + '/api/nc/cutting?' + q.toString());
  }

  $('cad-cutting').addEventListener('click', function () {
    var form = params.elements;
    Promise.all([suggest('milling', form.tool_dia.value), suggest('drilling', form.drill_d.value)])
      .then(function (both) {
        var mill = both[0], drill = both[1];
        form.s.value = String(mill.n);
        form.f.value = String(mill.vf);
        form.drill_s.value = String(drill.n);
        form.drill_f.value = String(drill.vf);
        [['milling', mill], ['drilling', drill]].forEach(function (pair) {
          var row = document.querySelector('#cad-cut-result tr[data-op="' + pair[0] + '"]');
          ['vc', 'n', 'vf'].forEach(function (k) { row.querySelector('[data-key="' + k + '"]').textContent = pair[1][k]; });
        });
        $('cad-cut-result').hidden = false;
        showError('');
      }, function (e) { showError(e.message); });
  });

  // The marks follow the compensation and the cutter chosen: the program enters and runs the
  // outlines by them (and by nothing else of the parameters).
  params.addEventListener('change', function (ev) {
    if (ev.target.name === 'comp' || ev.target.name === 'tool_dia') { changed(); draw(); }
  });

  params.addEventListener('submit', function (ev) {
    ev.preventDefault();
    if (!entities.length && !drills.length) { showError(text('nothing')); return; }
    var sent = edits;
    request(cadBase + '/api/cadnc/generate', {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ contour: entities, drills: drills, params: jobParams() })
    }).then(function (data) {
      $('cad-program').value = data.code;
      keptEdits = sent;
      $('cad-result').hidden = false;
      document.dispatchEvent(new Event('program-changed'));
      showError('');
    }, function (e) { showError(e.message); });
  });

  $('cad-download').addEventListener('click', function () {
    window.ncDownload(cadBase, {
      code: $('cad-program').value, dialect: $('cad-dialect').value, name: $('cad-name').value || null
    }).then(function () { showError(''); }, function (e) { showError(e.message || text('failed')); });
  });

  fit();
  draw();
})();
