// The simulator page: the backplot on a canvas from the segment data (pan, zoom, play along the
// program), the program lines beside it with the current line, the flagged rapids and the
// findings of the syntax check marked. The path is drawn into off-screen layers (all moves faint,
// the findings, the moves done so far), so a frame costs a few image copies however long the
// program is. While the view is dragged or zoomed the layers are shown moved and scaled, and
// they are painted anew at the new view in slices of a few milliseconds per frame once it rests.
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
      window.readProgramFile(fileInput, f).then(function (r) {
        if (!r) return;
        filled = true;  // a large program still to come from the data must not overwrite the file
        program.value = r.text;
      });
    });
  }

  // A program over the simulator's 1 MB is refused here, before it is sent: the server would
  // refuse it after seconds of upload, and the page that says so has no room for it. The text
  // stays in the box; the note says where the whole program can be timed.
  var SIM_MAX_BYTES = 1000000;
  var tooLarge = document.getElementById('code-too-large');
  function refuseLarge(text) {
    var refused = utf8Size(text.replace(/\r\n/g, '\n')) > SIM_MAX_BYTES;
    if (tooLarge) tooLarge.hidden = !refused;
    if (tooLarge && refused) window.bringIntoView(tooLarge);
    return refused;
  }
  if (program && program.form) {
    program.form.addEventListener('submit', function (e) {
      if (refuseLarge(boxCode())) e.preventDefault();
    });
  }

  // After "Simulieren" the eye goes to what the simulation answered, not back to the top of the
  // form: the first of the refusal, the check's warnings and the result with its counts is brought
  // to the top of the window, below the bar that stays there.
  var simForm = document.getElementById('sim-form');
  if (simForm && simForm.hasAttribute('data-posted')) {
    var outcome = document.querySelector('#error, #check-warnings, #sim-result');
    if (outcome) window.bringIntoView(outcome, { start: true });
    simForm.setAttribute('data-outcome-shown', '');
  }

  // Lines as the parser counts them (LF, CR LF, CR and the other Unicode line ends), as the
  // offsets where each line starts and ends in the text: the rows in sight cut their text from
  // it, so a long program is not held a second time as tens of thousands of strings.
  function lineSpans(s) {
    var breaks = /\r\n|[\n\r\v\f\x1c\x1d\x1e\x85\u2028\u2029]/g;
    var starts = [0], ends = [], m;
    while ((m = breaks.exec(s)) !== null) {
      ends.push(m.index);
      starts.push(breaks.lastIndex);
    }
    ends.push(s.length);
    if (starts.length > 1 && starts[starts.length - 1] === s.length) {
      starts.pop();
      ends.pop();
    }
    return { count: starts.length, start: Uint32Array.from(starts), end: Uint32Array.from(ends),
      text: function (k) { return s.slice(this.start[k], this.end[k]); } };
  }

  var player = null;
  var dataEl = document.getElementById('sim-data');
  var data = null;
  if (dataEl) {
    try {
      data = JSON.parse(dataEl.textContent);
    } catch (e) {
      data = null;
    }
    // Parsed once: the page need not keep the text as well.
    dataEl.textContent = '';
  }
  if (data) {
    try {
      player = makePlayer(data);
    } catch (e) {
      player = null;
    }
  }
  // A large program comes in the data only. A filled box costs the browser seconds of layout
  // and a text node and a line break for every line (over 100,000 nodes for a megabyte), so the
  // box is filled only when it is wanted: to edit it, and when the form is sent. The syntax
  // check reads the data meanwhile. The box takes the form field's name.
  var filled = true;
  function fillBox() {
    if (filled || !data) return;
    filled = true;
    program.value = data.code || '';
  }
  function boxCode() { return filled || !data ? program.value : data.code || ''; }
  if (program && program.hasAttribute('data-name')) {
    filled = false;
    program.name = program.getAttribute('data-name');
    program.addEventListener('focus', fillBox);
    if (program.form) program.form.addEventListener('submit', fillBox);
    // The box's copy and save buttons act on its text: filled before they read it.
    document.addEventListener('click', function (e) {
      if (program.programTools && program.programTools.contains(e.target)) fillBox();
    }, true);
  }

  // A program typed, pasted or read into the box is asked for before the page is left, not when
  // the form sends it to be simulated nor once the box is emptied.
  if (program && program.form) {
    var keptCode = boxCode();
    window.guardUnsaved(function () { var code = boxCode(); return code.trim() !== '' && code !== keptCode; });
    program.form.addEventListener('submit', function (e) { if (!e.defaultPrevented) keptCode = boxCode(); });
  }

  // ---- syntax check
  var lintButton = document.getElementById('lint-run');
  var lintBox = document.getElementById('lint-result');
  var lintList = document.getElementById('lint-list');
  var lintSummary = document.getElementById('lint-summary');

  // The first findings as a list, the rest only marked in the plot and the program lines: a
  // program can have tens of thousands, and a list item each would stall the page.
  var LIST_MAX = 200;
  function showDiags(diags) {
    lintBox.hidden = false;
    lintList.textContent = '';
    lintSummary.textContent = diags.length ? texts.diags + ': ' + diags.length : texts.no_diags;
    var items = document.createDocumentFragment();
    diags.slice(0, LIST_MAX).forEach(function (d) {
      var li = document.createElement('li');
      li.className = 'lint-' + d.level;
      var a = document.createElement('a');
      a.href = '#sim-player';
      a.setAttribute('data-line', String(d.line));
      a.textContent = texts.line + ' ' + d.line;
      li.appendChild(a);
      li.appendChild(document.createTextNode(' ' + d.msg));
      items.appendChild(li);
    });
    if (diags.length > LIST_MAX) {
      var more = document.createElement('li');
      more.className = 'lint-more';
      more.id = 'lint-more';
      more.textContent = '\u2026 ' + texts.more_diags + ': ' + (diags.length - LIST_MAX);
      items.appendChild(more);
    }
    lintList.appendChild(items);
    if (player) player.setDiags(diags);
  }
  if (lintList) {
    lintList.addEventListener('click', function (ev) {
      var a = ev.target.closest ? ev.target.closest('a[data-line]') : null;
      if (!a || !player) return;
      ev.preventDefault();
      player.gotoLine(Number(a.getAttribute('data-line')));
    });
  }

  // `asked`: the button was pressed, so the findings are brought into view; the check that
  // follows "Simulieren" leaves the counts in view instead.
  function runLint(code, asked) {
    return fetch('/simulator/lint', {
      method: 'POST',
      headers: { 'Content-Type': 'text/plain; charset=utf-8' },
      body: code,
    }).then(function (res) {
      return res.json().then(function (j) {
        if (!res.ok || !Array.isArray(j.diags)) throw new Error(j.error ? window.pageMessage(j.error) : texts.lint_failed);
        // The findings come in German: shown, listed and marked in the page's language.
        j.diags.forEach(function (d) { d.msg = window.pageMessage(d.msg); });
        showDiags(j.diags);
      });
    }).catch(function (e) {
      lintBox.hidden = false;
      lintList.textContent = '';
      lintSummary.textContent = e.message || texts.lint_failed;
    }).then(function () {
      if (asked) window.bringIntoView(lintBox);
    });
  }

  if (lintButton && program) {
    lintButton.addEventListener('click', function () {
      if (refuseLarge(boxCode())) return;
      runLint(boxCode(), true);
    });
  }
  // The program shown was simulated: check it at once so that its findings are marked. A posted
  // form sends its lines with CR LF; they go as the text box holds them, with LF, as the button
  // sends them, so a program just under the check's 1 MB is not refused for its line ends.
  if (player && player.code) {
    var shown = player.code.replace(/\r\n/g, '\n');
    if (utf8Size(shown) <= 1000000) runLint(shown);
  }

  // Bytes of the text in UTF-8, counted without encoding a copy of it.
  function utf8Size(s) {
    var size = s.length;
    for (var i = 0; i < s.length; i += 1) {
      var c = s.charCodeAt(i);
      if (c < 0x80) continue;
      if (c < 0x800) size += 1;
      else if (c >= 0xd800 && c <= 0xdbff && i + 1 < s.length && (s.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
        size += 2;  // a pair: four bytes for two code units
        i += 1;
      } else size += 2;
    }
    return size;
  }

  // The segments from their compact form (parallel arrays, see sim_json on the server) into
  // typed arrays.
  function readSegments(data) {
    var kinds = data.kind || [], n = kinds.length;
    var lines = data.line || [], end = data.end || [], start = data.start || [], centre = data.centre || [];
    var s = {
      n: n, kind: new Uint8Array(n), line: new Uint32Array(n), danger: new Uint8Array(n), ref: new Uint8Array(n),
      x1: new Float64Array(n), y1: new Float64Array(n), x2: new Float64Array(n), y2: new Float64Array(n),
      z2: new Float64Array(n), cx: new Float64Array(n), cy: new Float64Array(n),
    };
    var l = 0, si = 0, ci = 0;
    for (var i = 0; i < n; i += 1) {
      var k = kinds[i];
      s.kind[i] = k >= 0 && k <= 4 ? k : 1;
      l += lines[i] || 0;
      s.line[i] = l;
      s.x2[i] = end[3 * i]; s.y2[i] = end[3 * i + 1]; s.z2[i] = end[3 * i + 2];
      if (start[si] === i) {
        s.x1[i] = start[si + 1]; s.y1[i] = start[si + 2];
        si += 3;
      } else if (i > 0) {
        s.x1[i] = s.x2[i - 1]; s.y1[i] = s.y2[i - 1];
      }
      if (s.kind[i] === 2 || s.kind[i] === 3) {
        s.cx[i] = centre[ci]; s.cy[i] = centre[ci + 1];
        ci += 2;
      }
    }
    (data.danger || []).forEach(function (d) { if (d >= 0 && d < n) s.danger[d] = 1; });
    // Bit 1: Z ends at the machine's reference; bit 2: a retract to it (marked in the plot).
    (data.zref || []).forEach(function (d) { if (d >= 0 && d < n) s.ref[d] |= 1; });
    (data.retract || []).forEach(function (d) { if (d >= 0 && d < n) s.ref[d] |= 2; });
    // The arrays read are not needed again; the typed arrays hold the segments from here on.
    data.kind = data.line = data.end = data.start = data.centre = data.danger = data.zref = data.retract = null;
    return s;
  }

  function makePlayer(data) {
    var box = document.getElementById('sim-player');
    var canvas = document.getElementById('sim-canvas');
    var ctx = canvas.getContext('2d');
    // The moving tool and the move under way on a canvas of their own above the path.
    var cursor = document.getElementById('sim-cursor');
    var cctx = cursor ? cursor.getContext('2d') : ctx;
    var linesBox = document.getElementById('sim-lines');
    var status = document.getElementById('sim-status');
    var playBtn = document.getElementById('sim-play');
    var posInput = document.getElementById('sim-pos');
    var speedInput = document.getElementById('sim-speed');

    var seg = readSegments(data);
    var n = seg.n, kind = seg.kind, line = seg.line, danger = seg.danger, ref = seg.ref;
    var x1 = seg.x1, y1 = seg.y1, x2 = seg.x2, y2 = seg.y2, z2 = seg.z2, cx = seg.cx, cy = seg.cy;
    var KIND_NAMES = ['rapid', 'feed', 'arc_cw', 'arc_ccw', 'drill'];
    var i;

    var codeLines = lineSpans(data.code || '');
    var lineCount = codeLines.count + 2;
    var firstSeg = new Int32Array(lineCount).fill(-1);
    var dangerLine = new Uint8Array(lineCount);
    for (i = 0; i < n; i += 1) {
      if (line[i] < lineCount && firstSeg[line[i]] < 0) firstSeg[line[i]] = i;
      if (danger[i] && line[i] < lineCount) dangerLine[line[i]] = 1;
    }
    // Findings of the syntax check: per line the index of its weightiest finding and its level
    // (1 info, 2 warning, 3 error), and the lines that carry a mark in the plot.
    var diagList = [];
    var diagAt = new Int32Array(lineCount).fill(-1);
    var diagLevel = new Uint8Array(lineCount);
    var markLines = new Int32Array(0);

    // ---- views: model (x right, y up) to canvas pixels. `view` is what the user looks at,
    // `layerView` the one the layers were painted at.
    var view = { scale: 1, ox: 0, oy: 0 };
    var layerView = { scale: 1, ox: 0, oy: 0 };
    var pv = view;  // the view the path functions paint at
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
    function sx(x) { return pv.ox + x * pv.scale; }
    function sy(y) { return pv.oy - y * pv.scale; }

    function layer() {
      var c = document.createElement('canvas');
      c.width = canvas.width;
      c.height = canvas.height;
      return c;
    }
    var base = layer(), marks = layer(), done = layer();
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
      // A retract to the machine's reference: a triangle pointing up where it ends.
      if (ref[i] & 2) {
        c.moveTo(bx - 5, by + 4); c.lineTo(bx, by - 5); c.lineTo(bx + 5, by + 4); c.closePath();
      }
    }

    // Strokes segments [from, to) at view `v` in batches of one style each.
    function paint(c, v, from, to, faint) {
      pv = v;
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
      pv = view;
    }

    function paintAxes(c, v) {
      pv = v;
      c.strokeStyle = 'rgba(53,102,146,.6)';
      c.lineWidth = 1;
      c.beginPath();
      c.moveTo(0, sy(0)); c.lineTo(c.canvas.width, sy(0));
      c.moveTo(sx(0), 0); c.lineTo(sx(0), c.canvas.height);
      c.stroke();
      c.fillStyle = '#aeb4bd';
      c.font = '12px monospace';
      c.fillText(data.lathe ? 'Z' : 'X', c.canvas.width - 16, sy(0) - 6);
      c.fillText(data.lathe ? 'X/2' : 'Y', sx(0) + 6, 14);
      pv = view;
    }

    // A triangle at the end of the first move of each line in markLines[from, to), one path per level.
    var MARK_COLOR = ['', '#add5f4', '#f5c542', '#e5484d'];
    function paintMarks(c, v, from, to) {
      pv = v;
      c.lineWidth = 2;
      c.setLineDash([]);
      for (var level = 1; level <= 3; level += 1) {
        c.beginPath();
        var any = false;
        for (var k = from; k < to; k += 1) {
          var l = markLines[k];
          if (diagLevel[l] !== level) continue;
          var i = firstSeg[l];
          var px = sx(x2[i]), py = sy(y2[i]);
          c.moveTo(px, py - 9); c.lineTo(px + 8, py + 6); c.lineTo(px - 8, py + 6); c.closePath();
          any = true;
        }
        if (!any) continue;
        c.strokeStyle = MARK_COLOR[level];
        c.stroke();
      }
      pv = view;
    }

    // ---- repainting the layers at the current view, in slices. A job paints new layers while
    // the old ones stay on screen; it is dropped when the view changes under it.
    var SLICE = 2000;
    var job = null;
    function startJob(onlyMarks) {
      var v = { scale: view.scale, ox: view.ox, oy: view.oy };
      job = { v: v, onlyMarks: onlyMarks, phase: onlyMarks ? 1 : 0, at: 0,
        base: onlyMarks ? null : layer(), marks: layer(), done: onlyMarks ? null : layer() };
      if (!onlyMarks) paintAxes(job.base.getContext('2d'), v);
    }
    function sameView(a, b) { return a.scale === b.scale && a.ox === b.ox && a.oy === b.oy; }
    // Works on the job until `budget` milliseconds are spent; true once the new layers are in place.
    function stepJob(budget) {
      var until = performance.now() + budget;
      while (job && performance.now() < until) {
        if (!job.onlyMarks && !sameView(job.v, view)) {
          job = null;
          return false;
        }
        if (job.phase === 0) {
          var to = Math.min(n, job.at + SLICE);
          paint(job.base.getContext('2d'), job.v, job.at, to, true);
          job.at = to;
          if (to >= n) { job.phase = 1; job.at = 0; }
        } else if (job.phase === 1) {
          var upto = Math.min(markLines.length, job.at + 4 * SLICE);
          paintMarks(job.marks.getContext('2d'), job.onlyMarks ? layerView : job.v, job.at, upto);
          job.at = upto;
          if (upto >= markLines.length) {
            if (job.onlyMarks) {
              marks = job.marks;
              composed = false;
              job = null;
              return true;
            }
            job.phase = 2;
            job.at = 0;
          }
        } else {
          // The moves done so far; the target moves on while playing, and starts over when the
          // player went back.
          if (job.at > drawnUpTo) {
            job.done.getContext('2d').clearRect(0, 0, job.done.width, job.done.height);
            job.at = 0;
          }
          var till = Math.min(drawnUpTo, job.at + SLICE);
          if (till > job.at) paint(job.done.getContext('2d'), job.v, job.at, till, false);
          job.at = till;
          if (till >= drawnUpTo) {
            base = job.base; marks = job.marks; done = job.done;
            layerView = job.v;
            composed = false;
            job = null;
            return true;
          }
        }
      }
      return false;
    }
    var jobTimer = 0, jobLoop = false;
    function runJob() {
      if (jobLoop) return;
      jobLoop = true;
      requestAnimationFrame(function tick() {
        var finished = stepJob(8);
        if (finished) draw();
        if (job) requestAnimationFrame(tick);
        else jobLoop = false;
      });
    }
    // Once the view has rested a moment, paint the layers anew at it.
    function viewChanged() {
      if (job && !job.onlyMarks) job = null;
      clearTimeout(jobTimer);
      jobTimer = setTimeout(function () {
        startJob(false);
        runJob();
      }, 120);
      queueDraw();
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

    // A layer painted at layerView, shown at the current view.
    function blit(img) {
      var f = view.scale / layerView.scale;
      if (f === 1 && view.ox === layerView.ox && view.oy === layerView.oy) {
        ctx.drawImage(img, 0, 0);
        return;
      }
      ctx.drawImage(img, view.ox - layerView.ox * f, view.oy - layerView.oy * f, img.width * f, img.height * f);
    }

    // The canvas shows the layers put together at layerView with the moves done up to
    // `shownUpTo`; while playing forward only the new moves are added to it, as copying the
    // layers every frame is what costs most in a software-drawn canvas.
    var composed = false, shownUpTo = 0;
    function draw() {
      var whole = Math.min(Math.floor(pos), n);
      var doneCtx = done.getContext('2d');
      if (whole < drawnUpTo) {
        doneCtx.clearRect(0, 0, done.width, done.height);
        drawnUpTo = 0;
      }
      if (whole > drawnUpTo) {
        paint(doneCtx, layerView, drawnUpTo, whole, false);
        drawnUpTo = whole;
      }
      var atLayers = sameView(view, layerView);
      if (cursor && composed && atLayers && whole >= shownUpTo) {
        if (whole > shownUpTo) paint(ctx, layerView, shownUpTo, whole, false);
      } else {
        ctx.clearRect(0, 0, canvas.width, canvas.height);
        blit(base);
        blit(done);
        blit(marks);
      }
      composed = atLayers;
      shownUpTo = whole;
      var c = cctx;
      if (c !== ctx) c.clearRect(0, 0, cursor.width, cursor.height);
      var cur = current();
      if (cur >= 0 && whole < n && pos > whole) {
        var p = pointAt(whole, pos - whole);
        c.strokeStyle = danger[whole] ? DANGER.color : STYLE[kind[whole]].color;
        c.lineWidth = 2;
        c.beginPath();
        c.moveTo(sx(x1[whole]), sy(y1[whole]));
        c.lineTo(sx(p[0]), sy(p[1]));
        c.stroke();
      }
      if (cur >= 0) {
        var at = whole < n && pos > whole ? pointAt(whole, pos - whole) : [x2[cur], y2[cur]];
        c.fillStyle = danger[cur] ? DANGER.color : '#f3f4f6';
        c.beginPath();
        c.arc(sx(at[0]), sy(at[1]), 5, 0, 2 * Math.PI);
        c.fill();
      }
      showStatus(cur);
    }
    var drawQueued = false;
    function queueDraw() {
      if (drawQueued) return;
      drawQueued = true;
      requestAnimationFrame(function () {
        drawQueued = false;
        draw();
      });
    }

    var shownLine = 0, seenDanger = -1;
    function showStatus(cur) {
      if (cur < 0) {
        status.textContent = n ? texts.move + ' 0 / ' + n : '';
        status.classList.remove('danger');
        posInput.value = '0';
        return;
      }
      var words = [texts.move + ' ' + (cur + 1) + ' / ' + n, texts.line + ' ' + line[cur],
        (data.lathe ? '' : 'Z ' + (ref[cur] & 1 ? texts.ref : Math.round(z2[cur] * 1000) / 1000)),
        texts[KIND_NAMES[kind[cur]]]];
      if (danger[cur]) {
        words.push(texts.danger);
        if (playing && seenDanger !== line[cur]) {
          seenDanger = line[cur];
          box.setAttribute('data-seen-danger', String(seenDanger));
        }
      }
      var d = line[cur] < lineCount ? diagAt[line[cur]] : -1;
      if (d >= 0) words.push(diagList[d].msg);
      // The program lines first: moving their scroll position wants a clean layout.
      if (line[cur] !== shownLine) {
        shownLine = line[cur];
        revealLine(shownLine);
      }
      status.textContent = words.filter(Boolean).join(' · ');
      status.classList.toggle('danger', danger[cur] === 1);
      posInput.value = String(Math.floor(pos));
    }

    // ---- program lines: only the rows in sight exist in the page. The pane's height and scroll
    // position are kept here, so that playing never makes the browser lay out the page to read them.
    var LH = 18;
    var spacer = document.createElement('div');
    spacer.style.height = (codeLines.count * LH) + 'px';
    spacer.style.position = 'relative';
    linesBox.appendChild(spacer);
    var paneTop = 0, paneH = linesBox.clientHeight || 480;
    var rowFrom = -1, rowTo = -1, rowEls = [], curRow = null;

    function renderLines(again) {
      var from = Math.max(0, Math.floor(paneTop / LH) - 5), to = Math.min(codeLines.count, Math.ceil((paneTop + paneH) / LH) + 5);
      if (!again && from === rowFrom && to === rowTo) {
        markCurrent();
        return;
      }
      var rows = document.createDocumentFragment();
      rowEls = [];
      for (var k = from; k < to; k += 1) {
        var no = k + 1;
        var row = document.createElement('div');
        var cls = 'sim-line';
        if (dangerLine[no]) cls += ' danger';
        if (diagAt[no] >= 0) {
          cls += ' lint-' + diagList[diagAt[no]].level;
          row.title = diagList[diagAt[no]].msg;
        }
        row.className = cls;
        row.style.top = (k * LH) + 'px';
        row.setAttribute('data-line', String(no));
        var num = document.createElement('span');
        num.className = 'no';
        num.textContent = String(no);
        var txt = document.createElement('span');
        txt.className = 'txt';
        txt.textContent = codeLines.text(k);
        row.appendChild(num);
        row.appendChild(txt);
        rows.appendChild(row);
        rowEls.push(row);
      }
      spacer.textContent = '';
      spacer.appendChild(rows);
      rowFrom = from;
      rowTo = to;
      curRow = null;
      markCurrent();
    }
    function markCurrent() {
      var k = shownLine - 1 - rowFrom;
      var el = k >= 0 && k < rowEls.length ? rowEls[k] : null;
      if (el === curRow) return;
      if (curRow) curRow.classList.remove('cur');
      if (el) el.classList.add('cur');
      curRow = el;
    }
    function revealLine(no) {
      var y = (no - 1) * LH;
      if (y < paneTop || y + LH > paneTop + paneH) {
        paneTop = Math.max(0, Math.min(y - paneH / 3, codeLines.count * LH - paneH));
        linesBox.scrollTop = paneTop;
      }
      renderLines(false);
    }
    var linesQueued = false;
    linesBox.addEventListener('scroll', function () {
      paneTop = linesBox.scrollTop;
      if (linesQueued) return;
      linesQueued = true;
      requestAnimationFrame(function () { linesQueued = false; renderLines(false); });
    });
    window.addEventListener('resize', function () {
      paneH = linesBox.clientHeight || paneH;
      paneTop = linesBox.scrollTop;
      renderLines(true);
    });
    linesBox.addEventListener('click', function (ev) {
      var row = ev.target.closest ? ev.target.closest('[data-line]') : null;
      if (row) gotoLine(Number(row.getAttribute('data-line')));
    });

    function gotoLine(no) {
      var i = no >= 0 && no < lineCount ? firstSeg[no] : -1;
      if (i < 0) {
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
    document.getElementById('sim-fit').addEventListener('click', function () { fit(); viewChanged(); });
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
      viewChanged();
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
      viewChanged();
    });
    canvas.addEventListener('pointerup', function () { drag = null; });
    canvas.addEventListener('pointercancel', function () { drag = null; });

    // At the start: the whole path faint, nothing played yet.
    fit();
    startJob(false);
    stepJob(Infinity);
    pos = 0;
    draw();
    renderLines(true);

    return {
      code: data.code || '',
      gotoLine: gotoLine,
      setDiags: function (diags) {
        var rank = { info: 1, warning: 2, error: 3 };
        diagList = diags;
        diagAt.fill(-1);
        diagLevel.fill(0);
        var lines = [];
        diags.forEach(function (d, k) {
          var l = d.line, level = rank[d.level] || 0;
          if (!(l >= 0 && l < lineCount) || level <= diagLevel[l]) return;
          if (diagAt[l] < 0 && firstSeg[l] >= 0) lines.push(l);
          diagAt[l] = k;
          diagLevel[l] = level;
        });
        markLines = Int32Array.from(lines);
        box.setAttribute('data-diags', String(diags.length));
        renderLines(true);
        if (!job || job.onlyMarks) {
          startJob(true);
          runJob();
        } else if (job.phase > 0) {
          // A repaint under way has painted the old marks: it paints the marks and the moves done again.
          job.marks = layer();
          job.done = layer();
          job.phase = 1;
          job.at = 0;
        }
        queueDraw();
      },
    };
  }
})();
