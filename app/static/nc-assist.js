// NC assistant: the program is shown as a list of blocks; clicking one (or moving the caret to
// it in the editor) asks the server to explain it for the chosen control. Changed word values go
// back through /api/nc/apply and replace the block in the program.
(function () {
  'use strict';
  var root = document.getElementById('nc-assist');
  if (!root) return;
  var base = root.getAttribute('data-api-base') || '';
  var code = document.getElementById('nc-code');
  var control = document.getElementById('nc-control');
  var list = document.getElementById('nc-lines');
  var errorBox = document.getElementById('nc-error');
  var panel = document.getElementById('nc-explain');
  var current = null;  // the explanation record shown

  function text(key) {
    var el = document.querySelector('#nc-texts [data-text="' + key + '"]');
    return el ? el.textContent : key;
  }
  function $(id) { return document.getElementById(id); }
  function lines() { return code.value.split(/\r\n|\r|\n/); }
  // The message stands above the block list; a block's words are changed far below it.
  function showError(message) {
    errorBox.textContent = message;
    errorBox.hidden = !message;
    if (message) window.bringIntoView(errorBox);
  }

  function post(path, body) {
    return fetch(base + path, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body)
    }).then(function (res) {
      return res.json().then(function (data) {
        if (!res.ok || data.error) throw new Error(data.error ? window.pageMessage(data.error) : text('failed'));
        return data;
      });
    }, function () { throw new Error(text('failed')); });
  }

  function renderLines() {
    var all = lines();
    var selected = current ? current.line_no : 0;
    list.textContent = '';
    var blank = code.value.trim() === '';
    $('nc-lines-empty').hidden = !blank;
    if (blank) return;
    all.forEach(function (line, i) {
      var li = document.createElement('li');
      li.textContent = line === '' ? '\u00a0' : line;
      li.setAttribute('data-line', String(i + 1));
      li.tabIndex = 0;
      if (i + 1 === selected) li.className = 'selected';
      list.appendChild(li);
    });
  }

  function cell(row, value, className) {
    var td = document.createElement('td');
    td.textContent = value;
    if (className) td.className = className;
    row.appendChild(td);
    return td;
  }

  function show(rec) {
    current = rec;
    $('nc-line-no').textContent = String(rec.line_no);
    $('nc-line-text').textContent = rec.line;
    $('nc-comment').textContent = rec.comment;
    $('nc-comment-row').hidden = !rec.comment;
    $('nc-active').textContent = rec.active || '';
    // The explanation comes in German: its texts are shown in the page's language.
    $('nc-active-desc').textContent = window.pageMessage(rec.active_desc || '');
    $('nc-active-from').textContent = rec.active && !rec.active_from_line ? '(' + text('earlier') + ')' : '';
    $('nc-active-row').hidden = !rec.active;

    var codes = $('nc-codes').tBodies[0];
    codes.textContent = '';
    rec.gcodes.concat(rec.mcodes).forEach(function (c) {
      var tr = document.createElement('tr');
      cell(tr, c.code, 'code').translate = false;
      cell(tr, window.pageMessage(c.desc));
      codes.appendChild(tr);
    });
    $('nc-codes').hidden = codes.rows.length === 0;

    var words = $('nc-words').tBodies[0];
    words.textContent = '';
    rec.words.forEach(function (w, i) {
      var tr = document.createElement('tr');
      cell(tr, w.addr, 'code').translate = false;
      var label = cell(tr, window.pageMessage(w.label));
      if (w.from_context) label.title = text('context');
      var td = document.createElement('td');
      var input = document.createElement('input');
      input.value = w.value;
      input.name = 'word-' + i;
      input.setAttribute('data-addr', w.addr);
      input.setAttribute('data-original', w.value);
      input.setAttribute('aria-label', w.addr);
      input.inputMode = 'decimal';
      input.translate = false;
      td.appendChild(input);
      tr.appendChild(td);
      cell(tr, window.pageMessage(w.unit));
      words.appendChild(tr);
    });
    $('nc-words-form').hidden = !rec.editable;

    var modal = $('nc-modal');
    modal.textContent = '';
    Object.keys(rec.modal).forEach(function (key) {
      var v = rec.modal[key];
      if (v === null || v === '') return;
      var dt = document.createElement('dt');
      dt.textContent = text('modal-' + key);
      var dd = document.createElement('dd');
      dd.textContent = v;
      dd.translate = false;
      modal.appendChild(dt);
      modal.appendChild(dd);
    });
    var notes = $('nc-notes');
    notes.textContent = '';
    (rec.editable ? [] : [text('no-words')]).concat(rec.notes.map(window.pageMessage)).forEach(function (n) {
      var li = document.createElement('li');
      li.textContent = n;
      notes.appendChild(li);
    });
    panel.hidden = false;
    renderLines();
  }

  function explain(lineNo) {
    if (code.value.trim() === '') return;
    post('/api/nc/explain', { code: code.value, line: lineNo, control: control.value }).then(function (rec) {
      showError('');
      show(rec);
    }, function (e) { showError(e.message); });
  }

  function caretLine() {
    return code.value.slice(0, code.selectionStart).split(/\r\n|\r|\n/).length;
  }

  list.addEventListener('click', function (ev) {
    var li = ev.target.closest('li[data-line]');
    if (li) explain(Number(li.getAttribute('data-line')));
  });
  list.addEventListener('keydown', function (ev) {
    var li = ev.target.closest('li[data-line]');
    if (li && (ev.key === 'Enter' || ev.key === ' ')) {
      ev.preventDefault();
      explain(Number(li.getAttribute('data-line')));
    }
  });
  code.addEventListener('click', function () { explain(caretLine()); });
  code.addEventListener('keyup', function (ev) {
    if (ev.key === 'ArrowUp' || ev.key === 'ArrowDown' || ev.key === 'PageUp' || ev.key === 'PageDown') {
      explain(caretLine());
    }
  });
  code.addEventListener('input', function () {
    if (current && current.line_no > lines().length) {
      current = null;
      panel.hidden = true;
    }
    renderLines();
  });
  control.addEventListener('change', function () { if (current) explain(current.line_no); });

  $('nc-words-form').addEventListener('submit', function (ev) {
    ev.preventDefault();
    if (!current) return;
    var edits = {};
    this.querySelectorAll('input[data-addr]').forEach(function (input) {
      if (input.value !== input.getAttribute('data-original')) edits[input.getAttribute('data-addr')] = input.value;
    });
    var lineNo = current.line_no;
    var all = lines();
    post('/api/nc/apply', { line: all[lineNo - 1], edits: edits }).then(function (data) {
      all[lineNo - 1] = data.line;
      code.value = all.join('\n');
      renderLines();  // the list shows the changed block at once, not only after the explanation
      showError('');
      explain(lineNo);
    }, function (e) { showError(e.message); });
  });

  $('nc-tools-button').addEventListener('click', function () {
    post('/api/nc/tools', { code: code.value }).then(function (data) {
      var box = $('nc-tools');
      var body = box.querySelector('tbody');
      body.textContent = '';
      data.tools.forEach(function (t) {
        var tr = document.createElement('tr');
        cell(tr, 'T' + t.tnr);
        cell(tr, t.name);
        body.appendChild(tr);
      });
      $('nc-tools-empty').hidden = data.tools.length > 0;
      box.hidden = false;
      showError('');
    }, function (e) { showError(e.message); });
  });

  $('nc-export-button').addEventListener('click', function () {
    window.ncDownload(base, { code: code.value, dialect: $('nc-dialect').value, name: $('nc-name').value || null })
      .then(function () { showError(''); }, function (e) { showError(e.message || text('failed')); });
  });

  renderLines();
})();
