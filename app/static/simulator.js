// The simulator page: the backplot on a canvas from the segment data (pan, zoom, play along the
// program), the program lines beside it with the current line, the flagged rapids and the
// findings of the syntax check marked. The path is drawn into two off-screen layers (all moves
// faint, the moves done so far), so a frame costs two image copies however long the program is.
(function () {
  'use strict';

  var texts = {};
  Array.prototype.forEach.call(document.querySelectorAll('#sim-texts [data-text]'), function (el) {
    texts[el.getAttribute('data-text')] = el.textContent;
  });

  var program = document.getElementById('program');
  var fileInput = document.getElementById('program-file');
  if (fileInput && program) {
    fileInput.addEventListener('change', function () {
      var f = fileInput.files && fileInput.files[0];
      if (!f) return;
      f.text().then(function (t) { program.value = t; });
    });
  }

  // Lines as the parser counts them (LF, CR LF, CR and the other Unicode line ends).
  function splitLines(s) {
    var lines = s.split(/\r\n|[\n\r\v\f\x1c\x1d\x1e\x85\u2028\u2029]/);
    if (lines.length > 1 && lines[lines.length - 1] === '') lines.pop();
    return lines;
  }

  var player = null;
  var dataEl = document.getElementById('sim-data');
  if (dataEl) {
    try {
      player = makePlayer(JSON.parse(dataEl.textContent));
    } catch (e) {
      player = null;
    }
  }

  // ---- syntax check
  var lintButton = document.getElementById('lint-run');
  var lintBox = document.getElementById('lint-result');
  var lintList = document.getElementById('lint-list');
  var lintSummary = document.getElementById('lint-summary');

  function showDiags(diags) {
    lintBox.hidden = false;
    lintList.textContent = '';
    lintSummary.textContent = diags.length ? texts.diags + ': ' + diags.length : texts.no_diags;
    diags.slice(0, 500).forEach(function (d) {
      var li = document.createElement('li');
      li.className = 'lint-' + d.level;
      var a = document.createElement('a');
      a.href = '#sim-player';
      a.textContent = texts.line + ' ' + d.line;
      a.addEventListener('click', function (ev) {
        if (!player) return;
        ev.preventDefault();
        player.gotoLine(d.line);
      });
      li.appendChild(a);
      li.appendChild(document.createTextNode(' ' + d.msg));
      lintList.appendChild(li);
    });
    if (player) player.setDiags(diags);
  }

  function runLint(code) {
    return fetch('/simulator/lint', {
      method: 'POST',
      headers: { 'Content-Type': 'text/plain; charset=utf-8' },
      body: code,
    }).then(function (res) {
      return res.json().then(function (j) {
        if (!res.ok || !Array.isArray(j.diags)) throw new Error(j.error || texts.lint_failed);
        showDiags(j.diags);
      });
    }).catch(function (e) {
      lintBox.hidden = false;
      lintList.textContent = '';
      lintSummary.textContent = e.message || texts.lint_failed;
    });
  }

  if (lintButton && program) {
    lintButton.addEventListener('click', function () { runLint(program.value); });
  }
  // The program shown was simulated: check it at once so that its findings are marked.
  if (player && player.code && new Blob([player.code]).size <= 1000000) runLint(player.code);

  function makePlayer(data) {
    var box = document.getElementById('sim-player');
    var canvas = document.getElementById('sim-canvas');
    var ctx = canvas.getContext('2d');
    var linesBox = document.getElementById('sim-lines');
    var status = document.getElementById('sim-status');
    var playBtn = document.getElementById('sim-play');
    var posInput = document.getElementById('sim-pos');
    var speedInput = document.getElementById('sim-speed');

    var segs = data.segments || [];
    var n = segs.length;
    var KIND = { rapid: 0, feed: 1, arc_cw: 2, arc_ccw: 3, drill: 4 };
    var kind = new Uint8Array(n), line = new Uint32Array(n), danger = new Uint8Array(n);
    var x1 = new Float64Array(n), y1 = new Float64Array(n), x2 = new Float64Array(n), y2 = new Float64Array(n);
    var cx = new Float64Array(n), cy = new Float64Array(n), z2 = new Float64Array(n);
    for (var i = 0; i < n; i += 1) {
      var s = segs[i];
      kind[i] = KIND[s.kind] === undefined ? 1 : KIND[s.kind];
      line[i] = s.line;
      danger[i] = s.danger ? 1 : 0;
      x1[i] = s.x1; y1[i] = s.y1; x2[i] = s.x2; y2[i] = s.y2; cx[i] = s.cx; cy[i] = s.cy; z2[i] = s.z2;
    }
    segs = null;
    data.segments = null;

    var codeLines = splitLines(data.code || '');
    var firstSeg = new Int32Array(codeLines.length + 2).fill(-1);
    var dangerLine = new Uint8Array(codeLines.length + 2);
    for (i = 0; i < n; i += 1) {
      if (line[i] < firstSeg.length && firstSeg[line[i]] < 0) firstSeg[line[i]] = i;
      if (danger[i] && line[i] < dangerLine.length) dangerLine[line[i]] = 1;
    }
    var diagsByLine = {};

    // ---- view: model (x right, y up) to canvas pixels
    var view = { scale: 1, ox: 0, oy: 0 };
    // The box of every start and end point and of whole circles round the arc centres, so that
    // arcs bulging past their end points stay in sight.
    var bbox = (data.bbox || [0, 0, 0, 0]).slice();
    if (n > 0) {
      bbox = [Infinity, Infinity, -Infinity, -Infinity];
      var grow = function (x, y) {
        if (!isFinite(x) || !isFinite(y)) return;
        if (x < bbox[0]) bbox[0] = x;
        if (y < bbox[1]) bbox[1] = y;
        if (x > bbox[2]) bbox[2] = x;
        if (y > bbox[3]) bbox[3] = y;
      };
      for (i = 0; i < n; i += 1) {
        grow(x1[i], y1[i]);
        grow(x2[i], y2[i]);
        if (kind[i] === 2 || kind[i] === 3) {
          var r = Math.hypot(x1[i] - cx[i], y1[i] - cy[i]);
          grow(cx[i] - r, cy[i] - r);
          grow(cx[i] + r, cy[i] + r);
        }
      }
      if (!isFinite(bbox[0])) bbox = (data.bbox || [0, 0, 0, 0]).slice();
    }
    function fit() {
      var w = Math.max(bbox[2] - bbox[0], 1e-6), h = Math.max(bbox[3] - bbox[1], 1e-6);
      var pad = 30;
      view.scale = Math.min((canvas.width - 2 * pad) / w, (canvas.height - 2 * pad) / h);
      if (!isFinite(view.scale) || view.scale <= 0) view.scale = 1;
      view.ox = canvas.width / 2 - (bbox[0] + bbox[2]) / 2 * view.scale;
      view.oy = canvas.height / 2 + (bbox[1] + bbox[3]) / 2 * view.scale;
    }
    function sx(x) { return view.ox + x * view.scale; }
    function sy(y) { return view.oy - y * view.scale; }

    var base = document.createElement('canvas'), done = document.createElement('canvas');
    var baseCtx = base.getContext('2d'), doneCtx = done.getContext('2d');
    var drawnUpTo = 0;  // segments painted into the `done` layer

    var STYLE = [
      { color: '#9aa6b3', width: 1, dash: [5, 4] },  // rapid
      { color: '#f2581b', width: 2, dash: [] },      // feed
      { color: '#5b9bd5', width: 2, dash: [] },      // arc cw
      { color: '#5b9bd5', width: 2, dash: [] },      // arc ccw
      { color: '#add5f4', width: 1.5, dash: [] },    // drill
    ];
    var DANGER = { color: '#e5484d', width: 2.5, dash: [5, 4] };
    // Dashing tens of thousands of rapids costs seconds in a software-drawn canvas; in a long
    // program they are told apart by colour alone.
    if (n > 5000) STYLE[0].dash = DANGER.dash = [];

    function addToPath(c, i) {
      var ax = sx(x1[i]), ay = sy(y1[i]), bx = sx(x2[i]), by = sy(y2[i]);
      var k = kind[i];
      if (k === 4) {
        c.moveTo(ax + 4, ay);
        c.arc(ax, ay, 4, 0, 2 * Math.PI);
        c.moveTo(ax - 6, ay); c.lineTo(ax + 6, ay);
        c.moveTo(ax, ay - 6); c.lineTo(ax, ay + 6);
        return;
      }
      if (k === 2 || k === 3) {
        var ccx = sx(cx[i]), ccy = sy(cy[i]);
        var r1 = Math.hypot(ax - ccx, ay - ccy), r2 = Math.hypot(bx - ccx, by - ccy);
        if (r1 > 1e-6 && Math.abs(r1 - r2) <= Math.max(0.5, r1 * 0.01)) {
          var a1 = Math.atan2(ay - ccy, ax - ccx), a2 = Math.atan2(by - ccy, bx - ccx);
          var anti = k === 3;  // counter-clockwise as seen on the screen
          if (Math.abs(ax - bx) < 1e-9 && Math.abs(ay - by) < 1e-9) a2 = anti ? a1 - 2 * Math.PI : a1 + 2 * Math.PI;
          c.moveTo(ax, ay);
          c.arc(ccx, ccy, r1, a1, a2, anti);
          return;
        }
      }
      // A flagged rapid straight along the axis of the view (a plunge in the top view) is a ring.
      if (danger[i] && Math.abs(ax - bx) < 1 && Math.abs(ay - by) < 1) {
        c.moveTo(ax + 7, ay);
        c.arc(ax, ay, 7, 0, 2 * Math.PI);
        return;
      }
      c.moveTo(ax, ay);
      c.lineTo(bx, by);
    }

    // Strokes segments [from, to) in batches of one style each.
    function paint(c, from, to, faint) {
      for (var st = 0; st < 6; st += 1) {
        var style = st === 5 ? DANGER : STYLE[st];
        c.globalAlpha = faint && st !== 5 ? 0.45 : 1;  // flagged rapids always at full strength
        c.beginPath();
        var any = false;
        for (var i = from; i < to; i += 1) {
          var mine = st === 5 ? danger[i] === 1 : danger[i] === 0 && kind[i] === st;
          if (!mine) continue;
          addToPath(c, i);
          any = true;
        }
        if (!any) continue;
        c.strokeStyle = style.color;
        c.lineWidth = style.width;
        c.setLineDash(style.dash);
        c.stroke();
      }
      c.setLineDash([]);
      c.globalAlpha = 1;
    }

    function rebuildLayers() {
      base.width = done.width = canvas.width;
      base.height = done.height = canvas.height;
      paintAxes(baseCtx);
      paint(baseCtx, 0, n, true);
      paintDiagMarks(baseCtx);
      doneCtx.clearRect(0, 0, done.width, done.height);
      drawnUpTo = 0;
    }

    function paintAxes(c) {
      c.clearRect(0, 0, base.width, base.height);
      c.strokeStyle = 'rgba(53,102,146,.6)';
      c.lineWidth = 1;
      c.beginPath();
      c.moveTo(0, sy(0)); c.lineTo(base.width, sy(0));
      c.moveTo(sx(0), 0); c.lineTo(sx(0), base.height);
      c.stroke();
      c.fillStyle = '#aeb4bd';
      c.font = '12px monospace';
      c.fillText(data.lathe ? 'Z' : 'X', base.width - 16, sy(0) - 6);
      c.fillText(data.lathe ? 'X/2' : 'Y', sx(0) + 6, 14);
    }

    // ---- position: pos in [0, n]; segments below floor(pos) are done, the next one partly
    var pos = 0, playing = false, lastTime = 0;

    function current() {
      if (n === 0 || pos === 0) return -1;
      var whole = Math.floor(pos);
      if (whole >= n) return n - 1;
      return pos > whole ? whole : Math.max(0, whole - 1);
    }

    function pointAt(i, t) {
      var k = kind[i];
      if ((k === 2 || k === 3) && t < 1) {
        var r = Math.hypot(x1[i] - cx[i], y1[i] - cy[i]);
        var a1 = Math.atan2(y1[i] - cy[i], x1[i] - cx[i]), a2 = Math.atan2(y2[i] - cy[i], x2[i] - cx[i]);
        var sweep = k === 3 ? a2 - a1 : a1 - a2;
        while (sweep <= 1e-12) sweep += 2 * Math.PI;
        var a = k === 3 ? a1 + sweep * t : a1 - sweep * t;
        if (r > 1e-9) return [cx[i] + r * Math.cos(a), cy[i] + r * Math.sin(a)];
      }
      return [x1[i] + (x2[i] - x1[i]) * t, y1[i] + (y2[i] - y1[i]) * t];
    }

    function draw() {
      var whole = Math.min(Math.floor(pos), n);
      if (whole < drawnUpTo) {
        doneCtx.clearRect(0, 0, done.width, done.height);
        drawnUpTo = 0;
      }
      if (whole > drawnUpTo) {
        paint(doneCtx, drawnUpTo, whole, false);
        drawnUpTo = whole;
      }
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      ctx.drawImage(base, 0, 0);
      ctx.drawImage(done, 0, 0);
      var cur = current();
      if (cur >= 0 && whole < n && pos > whole) {
        var p = pointAt(whole, pos - whole);
        ctx.strokeStyle = danger[whole] ? DANGER.color : STYLE[kind[whole]].color;
        ctx.lineWidth = 2;
        ctx.beginPath();
        ctx.moveTo(sx(x1[whole]), sy(y1[whole]));
        ctx.lineTo(sx(p[0]), sy(p[1]));
        ctx.stroke();
      }
      if (cur >= 0) {
        var at = whole < n && pos > whole ? pointAt(whole, pos - whole) : [x2[cur], y2[cur]];
        ctx.fillStyle = danger[cur] ? DANGER.color : '#f3f4f6';
        ctx.beginPath();
        ctx.arc(sx(at[0]), sy(at[1]), 5, 0, 2 * Math.PI);
        ctx.fill();
      }
      showStatus(cur);
    }

    // One triangle at the end of each line's first move, one path per level.
    function paintDiagMarks(c) {
      var COLOR = { error: '#e5484d', warning: '#f5c542', info: '#add5f4' };
      c.lineWidth = 2;
      c.setLineDash([]);
      Object.keys(COLOR).forEach(function (level) {
        c.beginPath();
        var any = false;
        Object.keys(diagsByLine).forEach(function (l) {
          var i = firstSeg[l];
          if (i === undefined || i < 0 || diagsByLine[l].level !== level) return;
          var px = sx(x2[i]), py = sy(y2[i]);
          c.moveTo(px, py - 9); c.lineTo(px + 8, py + 6); c.lineTo(px - 8, py + 6); c.closePath();
          any = true;
        });
        if (!any) return;
        c.strokeStyle = COLOR[level];
        c.stroke();
      });
    }

    var shownLine = 0;
    function showStatus(cur) {
      if (cur < 0) {
        status.textContent = n ? texts.move + ' 0 / ' + n : '';
        status.classList.remove('danger');
        posInput.value = '0';
        return;
      }
      var words = [texts.move + ' ' + (cur + 1) + ' / ' + n, texts.line + ' ' + line[cur],
        (data.lathe ? '' : 'Z ' + Math.round(z2[cur] * 1000) / 1000),
        texts[Object.keys(KIND)[kind[cur]]]];
      if (danger[cur]) {
        words.push(texts.danger);
        if (playing) box.setAttribute('data-seen-danger', String(line[cur]));
      }
      var d = diagsByLine[line[cur]];
      if (d) words.push(d.msg);
      status.textContent = words.filter(Boolean).join(' · ');
      status.classList.toggle('danger', danger[cur] === 1);
      posInput.value = String(Math.floor(pos));
      if (line[cur] !== shownLine) {
        shownLine = line[cur];
        revealLine(shownLine);
      }
    }

    // ---- program lines: only the rows in sight exist in the page
    var LH = 18;
    var spacer = document.createElement('div');
    spacer.style.height = (codeLines.length * LH) + 'px';
    spacer.style.position = 'relative';
    linesBox.appendChild(spacer);

    function renderLines() {
      var top = linesBox.scrollTop, h = linesBox.clientHeight || 480;
      var from = Math.max(0, Math.floor(top / LH) - 5), to = Math.min(codeLines.length, Math.ceil((top + h) / LH) + 5);
      spacer.textContent = '';
      for (var k = from; k < to; k += 1) {
        var no = k + 1;
        var row = document.createElement('div');
        var cls = 'sim-line';
        if (no === shownLine) cls += ' cur';
        if (dangerLine[no]) cls += ' danger';
        var d = diagsByLine[no];
        if (d) {
          cls += ' lint-' + d.level;
          row.title = d.msg;
        }
        row.className = cls;
        row.style.top = (k * LH) + 'px';
        row.setAttribute('data-line', String(no));
        var num = document.createElement('span');
        num.className = 'no';
        num.textContent = String(no);
        var txt = document.createElement('span');
        txt.className = 'txt';
        txt.textContent = codeLines[k];
        row.appendChild(num);
        row.appendChild(txt);
        spacer.appendChild(row);
      }
    }
    function revealLine(no) {
      var y = (no - 1) * LH, h = linesBox.clientHeight || 480;
      if (y < linesBox.scrollTop || y + LH > linesBox.scrollTop + h) linesBox.scrollTop = Math.max(0, y - h / 3);
      renderLines();
    }
    var linesQueued = false;
    linesBox.addEventListener('scroll', function () {
      if (linesQueued) return;
      linesQueued = true;
      requestAnimationFrame(function () { linesQueued = false; renderLines(); });
    });
    linesBox.addEventListener('click', function (ev) {
      var row = ev.target.closest ? ev.target.closest('[data-line]') : null;
      if (row) gotoLine(Number(row.getAttribute('data-line')));
    });

    function gotoLine(no) {
      var i = firstSeg[no];
      if (i === undefined || i < 0) {
        shownLine = no;
        revealLine(no);
        return;
      }
      stop();
      pos = i + 1;
      draw();
    }

    // ---- playing
    function rate() {
      var s = Number(speedInput.value);
      return Math.max(1, n / 8) * Math.pow(2, s - 5);  // moves per second; the middle plays all in ~8 s
    }
    function frame(t) {
      if (!playing) return;
      var dt = lastTime ? Math.min(0.25, (t - lastTime) / 1000) : 0;
      lastTime = t;
      pos = Math.min(n, pos + dt * rate());
      draw();
      if (pos >= n) {
        stop();
        return;
      }
      requestAnimationFrame(frame);
    }
    function start() {
      if (n === 0) return;
      if (pos >= n) pos = 0;
      playing = true;
      lastTime = 0;
      playBtn.textContent = texts.pause;
      requestAnimationFrame(frame);
    }
    function stop() {
      playing = false;
      playBtn.textContent = texts.play;
    }
    playBtn.addEventListener('click', function () { if (playing) stop(); else start(); });
    document.getElementById('sim-step').addEventListener('click', function () {
      stop();
      pos = Math.min(n, Math.floor(pos) + 1);
      draw();
    });
    document.getElementById('sim-step-back').addEventListener('click', function () {
      stop();
      pos = Math.max(0, Math.ceil(pos) - 1);
      draw();
    });
    document.getElementById('sim-end').addEventListener('click', function () {
      stop();
      pos = n;
      draw();
    });
    posInput.max = String(n);
    posInput.addEventListener('input', function () {
      stop();
      pos = Number(posInput.value);
      draw();
    });

    // ---- pan and zoom
    var queued = false;
    function redrawView() {
      if (queued) return;
      queued = true;
      requestAnimationFrame(function () {
        queued = false;
        rebuildLayers();
        draw();
      });
    }
    document.getElementById('sim-fit').addEventListener('click', function () { fit(); redrawView(); });
    function canvasPoint(ev) {
      var r = canvas.getBoundingClientRect();
      return [(ev.clientX - r.left) * canvas.width / r.width, (ev.clientY - r.top) * canvas.height / r.height];
    }
    canvas.addEventListener('wheel', function (ev) {
      ev.preventDefault();
      var p = canvasPoint(ev);
      var f = Math.exp(-ev.deltaY * 0.0015);
      var next = Math.min(Math.max(view.scale * f, 1e-6), 1e7);
      f = next / view.scale;
      view.ox = p[0] - (p[0] - view.ox) * f;
      view.oy = p[1] - (p[1] - view.oy) * f;
      view.scale = next;
      redrawView();
    }, { passive: false });
    var drag = null;
    canvas.addEventListener('pointerdown', function (ev) {
      drag = canvasPoint(ev);
      canvas.setPointerCapture(ev.pointerId);
    });
    canvas.addEventListener('pointermove', function (ev) {
      if (!drag) return;
      var p = canvasPoint(ev);
      view.ox += p[0] - drag[0];
      view.oy += p[1] - drag[1];
      drag = p;
      redrawView();
    });
    canvas.addEventListener('pointerup', function () { drag = null; });
    canvas.addEventListener('pointercancel', function () { drag = null; });

    // At the start: the whole path faint, nothing played yet.
    fit();
    rebuildLayers();
    pos = 0;
    draw();
    renderLines();

    return {
      code: data.code || '',
      gotoLine: gotoLine,
      setDiags: function (diags) {
        diagsByLine = {};
        var rank = { error: 3, warning: 2, info: 1 };
        diags.forEach(function (d) {
          var had = diagsByLine[d.line];
          if (!had || (rank[d.level] || 0) > (rank[had.level] || 0)) diagsByLine[d.line] = d;
        });
        box.setAttribute('data-diags', String(diags.length));
        rebuildLayers();
        draw();
        renderLines();
      },
    };
  }
})();
