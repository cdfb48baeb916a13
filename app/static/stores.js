// Store pages: working lists with search and filters, record forms (create, edit, duplicate,
// delete), the tool usage counter, the program check against a machine, program versions side
// by side, and the printable route card, setup sheet and inspection report.
(function () {
  'use strict';

  var root = document.querySelector('[data-store-page]');
  if (!root) return;
  var base = root.dataset.apiBase || '';

  // Texts come from the page (so that they are translated with it).
  var TEXTS = {};
  document.querySelectorAll('.store-texts [data-k]').forEach(function (li) { TEXTS[li.dataset.k] = li.textContent; });
  function t(key) { return TEXTS[key] || key; }

  // A web deployment asks for its access token once (401) and keeps it in this browser; the
  // desktop server needs none.
  var TOKEN_KEY = 'brisvel_api_token';
  function token() { try { return localStorage.getItem(TOKEN_KEY) || ''; } catch (e) { return ''; } }
  function authHeaders(headers) {
    if (token()) headers.Authorization = 'Bearer ' + token();
    return headers;
  }
  function api(path, body, apiBase, retried) {
    var init = body === undefined ? { method: 'GET', headers: authHeaders({}) }
      : { method: 'POST', headers: authHeaders({ 'Content-Type': 'application/json' }), body: JSON.stringify(body) };
    return fetch((apiBase === undefined ? base : apiBase) + path, init).then(function (res) {
      if (res.status === 401 && !retried) {
        var given = window.prompt(t('token'));
        if (given) {
          try { localStorage.setItem(TOKEN_KEY, given.trim()); } catch (e) { /* private mode: ask again next time */ }
          return api(path, body, apiBase, true);
        }
      }
      return res.json().catch(function () { return {}; }).then(function (data) {
        // The interfaces answer German: messages are shown in the page's language.
        if (data && typeof data.error === 'string') data.error = window.pageMessage(data.error);
        if (data && Array.isArray(data.warnings)) data.warnings = data.warnings.map(window.pageMessage);
        return { ok: res.ok, status: res.status, data: data };
      });
    }, function () { return { ok: false, status: 0, data: { error: t('offline') } }; });
  }
  // A file of the journal as an address the page can show or save: plain when no token is
  // needed, else fetched with it.
  function fileUrl(path) {
    if (!token()) return Promise.resolve(base + path);
    return fetch(base + path, { headers: authHeaders({}) }).then(function (r) { return r.blob(); })
      .then(function (b) { return URL.createObjectURL(b); });
  }

  function el(tag, text, cls) {
    var e = document.createElement(tag);
    if (text !== undefined && text !== null) e.textContent = String(text);
    if (cls) e.className = cls;
    return e;
  }
  function button(label, onClick, act) {
    var b = el('button', label, 'secondary');
    b.type = 'button';
    if (act) b.dataset.act = act;
    b.addEventListener('click', onClick);
    return b;
  }
  function setState(node, text, bad) {
    if (!node) return;
    node.textContent = text || '';
    node.classList.toggle('bad', !!bad);
  }
  // What an action gave, where the eye then looks: a row's copy or deletion answers in the form,
  // which may lie out of the window. The list or gallery redrawn after the answer grows or shrinks
  // above the line and moves it: `redrawn` (a promise) brings it into view again once they stand.
  function tell(node, text, bad, redrawn) {
    setState(node, text, bad);
    if (!node || !text) return;
    window.bringIntoView(node);
    if (redrawn) keepInView(node, redrawn);
  }
  // Brings `node` into view again once `redrawn` settles, unless it says something else by then.
  function keepInView(node, redrawn) {
    var text = node.textContent;
    return redrawn.then(function (v) {
      if (text && node.textContent === text) window.bringIntoView(node);
      return v;
    });
  }
  function num(v) {
    if (v === null || v === undefined) return NaN;
    var s = String(v).trim().replace(',', '.');
    return s === '' ? NaN : Number(s);
  }
  function debounce(fn, ms) {
    var timer = null;
    return function () { clearTimeout(timer); timer = setTimeout(fn, ms); };
  }

  // Choice lists arrive translated in the page; the stores keep the German values, which the
  // list answers carry. Option texts stay translated, option values become the German ones.
  // The lists show a stored choice by its option's text, so a status reads in the page's language.
  // Options that carry their stored value already (the control kinds) are known from the start.
  var choiceTexts = {};
  document.querySelectorAll('select[data-choices]').forEach(function (select) {
    var texts = choiceTexts[select.name || select.dataset.filter] = {};
    select.querySelectorAll('option[value]').forEach(function (o) { if (o.value) texts[o.value] = o.textContent; });
  });
  function setChoiceValues(choices) {
    document.querySelectorAll('select[data-choices]').forEach(function (select) {
      var field = select.name || select.dataset.filter;
      var texts = choiceTexts[field] = choiceTexts[field] || {};
      select.querySelectorAll('option[data-index]').forEach(function (o) {
        var v = choices[Number(o.dataset.index)];
        if (v === undefined) return;
        o.value = v;
        texts[v] = o.textContent;
      });
    });
  }
  function shownChoice(field, value) {
    var texts = choiceTexts[field];
    return texts && Object.prototype.hasOwnProperty.call(texts, value) ? texts[value] : value;
  }
  // Store time stamps are local times ("2026-12-15T04:48:55"); lists show them short, in the
  // page's language, with the whole stamp on hover.
  var STAMP = /^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}(:\d{2})?$/;
  function shortStamp(value) {
    var s = String(value);
    if (!STAMP.test(s)) return s;
    var d = new Date(s.replace(' ', 'T'));
    if (isNaN(d.getTime())) return s;
    try {
      return d.toLocaleString(document.documentElement.lang || 'de', { dateStyle: 'short', timeStyle: 'short' });
    } catch (e) {
      return s.slice(0, 16).replace('T', ' ');
    }
  }
  // A list cell: long texts are cut to two lines on screen and read whole on hover.
  function cell(value) {
    var text = value === null || value === undefined ? '' : String(value);
    var td = el('td');
    var shown = shortStamp(text);
    td.appendChild(el('span', shown, 'clip'));
    if (shown !== text || text.length > 24) td.title = text;
    // Only long texts may break anywhere; a short word keeps its column wide enough for it.
    if (text.length > 24) td.className = 'long';
    return td;
  }
  // A value of a list column as the list shows it: a stored choice in the page's language.
  function columnValue(rec, c) {
    return typeof c === 'function' ? c(rec) : shownChoice(c, rec[c]);
  }
  // User text in a message stands between single quotes.
  function quoted(text) { return "'" + String(text === null || text === undefined ? '' : text) + "'"; }
  function fillIn(text, values) {
    return text.replace(/\{(\d+)\}/g, function (all, n) { return values[n] === undefined ? all : String(values[n]); });
  }
  function selectValue(select, value) {
    value = value || '';
    var found = Array.prototype.some.call(select.options, function (o) { return o.value === value; });
    if (!found) {
      var o = el('option', value);
      o.value = value;
      select.appendChild(o);
    }
    select.value = value;
  }

  // ---- a searchable list with its record form ------------------------------------------------

  function storeList(cfg) {
    var tbody = root.querySelector('.store-list tbody');
    var form = root.querySelector('[data-form]');
    var state = form.querySelector('.store-state');
    var title = form.querySelector('[data-form-title]');
    var paper = document.querySelector('[data-print-list]');
    var submit = form.querySelector('button[type=submit]');
    var records = [];
    var savedId = null;  // the row of the record saved last is marked in the list
    var loaded = null;   // the stored record the form was filled with, for the message of its change
    var kept = '';       // the form as filled: anything typed since is work not saved yet
    var fills = 0;       // counts the form's fillings, so a save's answer knows whether one came between
    var saving = false;

    function shownValues() {
      // A choice by its place: its value turns German when the first list arrives.
      return ['id'].concat(cfg.fields).map(function (name) {
        var input = form.elements[name];
        return input.tagName === 'SELECT' ? input.selectedIndex : input.value;
      }).join('\u0000');
    }
    window.guardUnsaved(function () { return shownValues() !== kept; });
    function label(rec) { return cfg.label ? cfg.label(rec) : quoted(rec[cfg.nameField]); }

    function filters() {
      var q = [];
      root.querySelectorAll('[data-filter]').forEach(function (f) {
        if (f.value) q.push(encodeURIComponent(f.dataset.filter) + '=' + encodeURIComponent(f.value));
      });
      return q.length ? '?' + q.join('&') : '';
    }

    function fill(rec) {
      form.elements.id.value = rec && rec.id ? rec.id : '';
      cfg.fields.forEach(function (name) {
        var input = form.elements[name];
        var value = rec && rec[name] !== null && rec[name] !== undefined ? String(rec[name]) : '';
        if (input.tagName === 'SELECT') selectValue(input, value); else input.value = value;
      });
      // A new record starts in the first state of its list ("Offen", "Entwurf"); the option is
      // chosen, not its text, since its German value may arrive only with the first list.
      if (!(rec && rec.id)) {
        (cfg.startInFirst || []).forEach(function (name) {
          var first = form.elements[name].querySelector('option[data-index="0"]');
          if (first && !(rec && rec[name])) first.selected = true;
        });
      }
      title.textContent = rec && rec.id ? t('editing') : t('new_record');
      loaded = rec && rec.id ? rec : null;
      fills += 1;
      if (cfg.onFill) cfg.onFill(rec);
      kept = shownValues();
    }
    // What was typed over a changed record while its save was on its way is the next record: the
    // form lets go of the changed one's id, so saving it stores it beside, never over, that one.
    // The typed work stays unsaved.
    function asNew() {
      form.elements.id.value = '';
      title.textContent = t('new_record');
      loaded = null;
      if (cfg.onFill) cfg.onFill(null);
    }
    function edit(rec) {
      if (cfg.load) cfg.load(rec.id); else fill(rec);
      window.bringIntoView(form, { start: true, smooth: true });
    }
    function collect() {
      var body = {};
      cfg.fields.forEach(function (name) { body[name] = form.elements[name].value; });
      if (form.elements.id.value) body.id = Number(form.elements.id.value);
      return body;
    }

    function render(data) {
      records = data[cfg.listKey] || [];
      tbody.textContent = '';
      if (!records.length) {
        var tr = el('tr');
        var td = el('td', t('empty'), 'empty');
        td.colSpan = cfg.columns.length + 1;
        tr.appendChild(td);
        tbody.appendChild(tr);
      }
      records.forEach(function (rec) {
        var tr = el('tr');
        tr.dataset.id = rec.id;
        if (String(rec.id) === String(savedId)) tr.classList.add('selected');
        cfg.columns.forEach(function (c) { tr.appendChild(cell(columnValue(rec, c))); });
        var actions = el('td', null, 'actions');
        (cfg.rowActions ? cfg.rowActions(rec, reload) : []).forEach(function (b) { actions.appendChild(b); });
        actions.appendChild(button(t('edit'), function () { edit(rec); }, 'edit'));
        actions.appendChild(button(t('duplicate'), function () { duplicate(rec); }, 'duplicate'));
        actions.appendChild(button(t('delete'), function () { remove(rec); }, 'delete'));
        tr.appendChild(actions);
        if (cfg.decorate) cfg.decorate(rec, tr);
        tbody.appendChild(tr);
      });
      root.querySelector('[data-shown]').textContent = records.length;
      root.querySelector('[data-total]').textContent = data.count || 0;
      if (paper) printList(paper, root.querySelector('.store-list'), records, cfg.columns);
    }

    var first = true;
    function reload() {
      return api(cfg.path + '/list' + filters()).then(function (r) {
        if (!r.ok) { setState(state, r.data.error || t('offline'), true); return; }
        if (first && r.data[cfg.choicesKey]) setChoiceValues(r.data[cfg.choicesKey]);
        first = false;
        render(r.data);
        if (cfg.onList) cfg.onList(records, r.data);
      });
    }

    // Whether the form still shows the record `body` as it was sent.
    function shows(body) {
      return String(form.elements.id.value) === String(body.id || '') && cfg.fields.every(function (name) {
        return form.elements[name].value === (body[name] === null || body[name] === undefined ? '' : String(body[name]));
      });
    }
    // A saved record, new or changed, leaves the form empty for the next one, so the next record
    // typed in never overwrites it; the message names the record as it was saved, and a changed
    // name or number by its old one too. A form the user went on with while the save was on its
    // way keeps what it shows: a new record begun or another opened stays as it is, and a changed
    // record typed over becomes a new one (asNew). One save at a time: a second press while the
    // first is under way would store the record twice.
    // `copied`, for a copy's save, says what was stored in place of the plain message.
    function save(body, copied) {
      if (saving) return Promise.resolve(null);
      saving = true;
      submit.disabled = true;
      tell(state, t('saving'));
      var created = !body.id;
      var before = !created && loaded && String(loaded.id) === String(body.id) ? label(loaded) : null;
      var sentAt = fills;
      return (cfg.saveRequest ? cfg.saveRequest(body) : api(cfg.path + '/save', body)).then(function (r) {
        saving = false;
        submit.disabled = false;
        if (!r.ok) { tell(state, r.data.error || t('failed'), true); return null; }
        savedId = r.data.id;
        var shown = shows(body);
        var typedOver = !shown && !created && fills === sentAt && String(form.elements.id.value) === String(body.id);
        if (shown) fill(null); else if (typedOver) asNew();
        if (copied) {
          copied(r.data.id);
        } else if (created) {
          tell(state, cfg.savedText ? cfg.savedText(r.data) : t('saved'));
        } else {
          var name = label(body);
          tell(state, before === null || before === name ? fillIn(t('changed'), [name, r.data.version])
            : fillIn(t('changed_key'), [before, name, r.data.version]));
        }
        // `left`: the form holds a new record now, no longer the saved one.
        if (cfg.onSaved) cfg.onSaved(r.data.id, created, shown || typedOver);
        return keepInView(state, reload()).then(function () { return r.data; });
      });
    }
    // The copy is opened in the form once it is stored, unless the form holds work typed and not
    // saved (before the press or while the copy was on its way): that stays, the copy is listed.
    // The state line names the copy by its name as stored (the source's key, a T-number or job
    // number, is the copy's too); of typed work it says only that it is not saved yet.
    function copied(copy, redrawn) {
      var open = shownValues() === kept;
      if (open) fill(copy);
      tell(state, fillIn(t('copy_made'), [quoted(copy[cfg.nameField])]) + (open ? '' : ' ' + t('typed_unsaved')), false, redrawn);
    }
    function duplicate(rec) {
      if (cfg.duplicateRequest) {
        cfg.duplicateRequest(rec).then(function (r) {
          var redrawn = reload();
          if (r.ok) copied(r.data.copy, redrawn); else tell(state, r.data.error || t('failed'), true, redrawn);
        });
        return;
      }
      var body = {};
      cfg.fields.forEach(function (name) { body[name] = rec[name]; });
      body[cfg.nameField] = (rec[cfg.nameField] || '') + ' (' + t('copy') + ')';
      var ready = cfg.fields.indexOf('code') >= 0
        ? api(cfg.path + '/get?id=' + rec.id).then(function (r) { body.code = r.ok ? r.data.program.code : ''; })
        : Promise.resolve();
      ready.then(function () {
        return save(body, function (id) { copied(Object.assign({}, body, { id: id })); });
      });
    }
    function remove(rec) {
      if (!window.confirm(t('confirm_delete'))) return;
      api(cfg.path + '/delete', { id: rec.id }).then(function (r) {
        var said = r.ok && r.data.ok ? t('deleted') : (r.data.error || t('failed'));
        if (String(form.elements.id.value) === String(rec.id)) fill(null);
        if (cfg.onRemoved) cfg.onRemoved(rec.id);
        tell(state, said, !(r.ok && r.data.ok), reload());
      });
    }

    form.addEventListener('submit', function (e) { e.preventDefault(); save(collect()); });
    form.querySelector('[data-new]').addEventListener('click', function () { fill(null); setState(state, ''); });
    var later = debounce(reload, 200);
    root.querySelectorAll('[data-filter]').forEach(function (f) {
      f.addEventListener(f.tagName === 'SELECT' ? 'change' : 'input', later);
    });
    fill(null);
    reload();
    return { reload: reload, fill: fill, records: function () { return records; }, state: state };
  }

  // ---- printing -----------------------------------------------------------------------------

  // A stored choice (status, control kind) is printed as the lists show it, in the page's language.
  function fillDoc(doc, values) {
    doc.querySelectorAll('[data-doc]').forEach(function (cell) {
      var v = values[cell.dataset.doc];
      cell.textContent = v === undefined || v === null ? '' : shownChoice(cell.dataset.doc, String(v));
    });
  }
  // One document on paper: the page's other documents (a store list's paper) wait hidden.
  function printDoc(doc) {
    var others = Array.prototype.filter.call(document.querySelectorAll('.print-doc'), function (d) {
      return d !== doc && !d.hidden;
    });
    var hidden = doc.hidden;
    doc.hidden = false;
    others.forEach(function (d) { d.hidden = true; });
    window.print();
    if (hidden) doc.hidden = true;
    others.forEach(function (d) { d.hidden = false; });
  }
  // A store list on paper: the page's title and today's date, then the rows shown with the
  // list's columns, whole texts and no buttons.
  function today() {
    try {
      return new Date().toLocaleDateString(document.documentElement.lang || 'de',
        { year: 'numeric', month: '2-digit', day: '2-digit' });
    } catch (e) {
      return new Date().toISOString().slice(0, 10);
    }
  }
  // A page left open overnight prints today's date.
  window.addEventListener('beforeprint', function () {
    document.querySelectorAll('[data-print-date]').forEach(function (d) { d.textContent = today(); });
  });
  // A header's unit ("[1/min]") stays whole on paper: a browser would break it after the slash.
  function printHead(text) {
    var th = el('th');
    text.split(/(\[[^\]]*\])/).forEach(function (part, i) {
      if (part) th.appendChild(i % 2 ? el('span', part, 'unit') : document.createTextNode(part));
    });
    return th;
  }
  function printList(paper, list, records, columns) {
    var h1 = document.querySelector('main h1');
    paper.querySelector('[data-print-title]').textContent = h1 ? h1.textContent : document.title;
    paper.querySelector('[data-print-date]').textContent = today();
    var head = paper.querySelector('thead');
    if (!head.rows.length) {
      var tr = el('tr');
      Array.prototype.slice.call(list.tHead.rows[0].cells, 0, columns.length).forEach(function (th) {
        tr.appendChild(printHead(th.textContent));
      });
      head.appendChild(tr);
    }
    var body = paper.querySelector('tbody');
    body.textContent = '';
    if (!records.length) {
      var none = el('tr');
      var td = el('td', t('empty'));
      td.colSpan = columns.length;
      none.appendChild(td);
      body.appendChild(none);
    }
    records.forEach(function (rec) {
      var row = el('tr');
      columns.forEach(function (c) {
        var v = columnValue(rec, c);
        var text = v === null || v === undefined ? '' : shortStamp(v);
        // A word too long for any column of the sheet may break inside; others wrap between words.
        row.appendChild(el('td', text, /[^\s-]{25,}/.test(text) ? 'long' : undefined));
      });
      body.appendChild(row);
    });
  }

  // ---- program text: tool calls with their comments ---------------------------------------------

  function toolCalls(code) {
    var seen = {};
    var out = [];
    String(code || '').split(/\r?\n/).forEach(function (line) {
      var comment = '';
      var m = /\(([^)]*)\)/.exec(line) || /;(.*)$/.exec(line);
      if (m) comment = m[1].trim();
      var bare = line.replace(/\([^)]*\)/g, '').replace(/;.*$/, '');
      var tm = /(?:^|[^A-Z_])T\s*=?\s*"?(\d+)/i.exec(bare) || /TOOL\s+CALL\s+(\d+)/i.exec(bare);
      if (!tm) return;
      var n = String(Number(tm[1]));
      if (seen[n]) { if (!seen[n].comment && comment) seen[n].comment = comment; return; }
      seen[n] = { tnr: n, comment: comment };
      out.push(seen[n]);
    });
    return out;
  }
  function toolKey(tnr) {
    var m = /(\d+)/.exec(String(tnr || ''));
    return m ? String(Number(m[1])) : '';
  }

  function programChoice(select, onPick) {
    api('/api/programs/list').then(function (r) {
      if (!r.ok) return;
      if (r.data.statuses) setChoiceValues(r.data.statuses);
      (r.data.programs || []).forEach(function (p) {
        var o = el('option', p.name + (p.part_no ? ' · ' + p.part_no : '') + ' (V' + p.version + ')');
        o.value = p.id;
        select.appendChild(o);
      });
      var wanted = new URLSearchParams(location.search).get('id');
      if (wanted) { select.value = wanted; if (select.value) onPick(wanted); }
    });
    select.addEventListener('change', function () { if (select.value) onPick(select.value); });
  }

  // ---- line comparison of two program versions --------------------------------------------------

  function lineDiff(a, b) {
    var x = a.split('\n');
    var y = b.split('\n');
    // Common head and tail first, then a bounded LCS table over the middle.
    var head = 0;
    while (head < x.length && head < y.length && x[head] === y[head]) head++;
    var tail = 0;
    while (tail < x.length - head && tail < y.length - head && x[x.length - 1 - tail] === y[y.length - 1 - tail]) tail++;
    var xm = x.slice(head, x.length - tail);
    var ym = y.slice(head, y.length - tail);
    var rows = [];
    var i;
    for (i = 0; i < head; i++) rows.push([x[i], y[i], '']);
    var cut = xm.length * ym.length > 4000000;
    if (cut) {
      xm = xm.slice(0, 2000);
      ym = ym.slice(0, 2000);
    }
    var n = xm.length;
    var m = ym.length;
    var L = [];
    for (i = 0; i <= n; i++) L.push(new Uint32Array(m + 1));
    for (i = n - 1; i >= 0; i--) {
      for (var j = m - 1; j >= 0; j--) {
        L[i][j] = xm[i] === ym[j] ? L[i + 1][j + 1] + 1 : Math.max(L[i + 1][j], L[i][j + 1]);
      }
    }
    var p = 0;
    var q = 0;
    while (p < n || q < m) {
      if (p < n && q < m && xm[p] === ym[q]) { rows.push([xm[p], ym[q], '']); p++; q++; }
      else if (q < m && (p === n || L[p][q + 1] >= L[p + 1][q])) { rows.push([null, ym[q], 'add']); q++; }
      else { rows.push([xm[p], null, 'del']); p++; }
    }
    if (!cut) for (i = x.length - tail; i < x.length; i++) rows.push([x[i], y[i - x.length + y.length], '']);
    return { rows: rows, cut: cut };
  }

  // ---- the pages ------------------------------------------------------------------------------

  var pages = {
    tools: function () {
      storeList({
        path: '/api/tools', listKey: 'tools', choicesKey: 'types', nameField: 'name',
        fields: ['tnr', 'name', 'type', 'dia', 'teeth', 'flute_len', 'total_len', 'corner_r', 'material', 'coating',
          'holder', 'projection', 'cutdata', 'tool_life', 'life_parts', 'cost', 'notes'],
        columns: ['tnr', 'name', 'type', 'dia', 'holder', 'used'],
        // A tool is known by its T-number ("T1"), else by its name.
        label: function (rec) {
          var tnr = String(rec.tnr || '').trim();
          if (!tnr) return quoted(rec.name);
          return /^\d+$/.test(tnr) ? 'T' + tnr : tnr;
        },
        rowActions: function (rec, reload) {
          var count = function (body) {
            api('/api/tools/use', body).then(function (r) { if (r.ok) reload(); });
          };
          return [button(t('use'), function () { count({ id: rec.id, delta: 1 }); }, 'use'),
            button(t('reset'), function () { count({ id: rec.id, reset: true }); }, 'reset')];
        },
        decorate: function (rec, tr) {
          var limit = num(rec.life_parts);
          if (limit > 0 && num(rec.used) >= limit) {
            tr.classList.add('worn');
            tr.title = t('worn');
          }
        }
      });
    },

    jobs: function () {
      var card = document.getElementById('route-card');
      storeList({
        path: '/api/jobs', listKey: 'jobs', choicesKey: 'statuses', nameField: 'part_name', startInFirst: ['status'],
        fields: ['job_no', 'part_name', 'part_no', 'material', 'charge', 'qty', 'machine', 'control', 'program',
          'operator', 'status', 'notes'],
        columns: ['job_no', 'part_name', 'part_no', 'material', 'charge', 'qty', 'machine', 'status'],
        label: function (rec) { return String(rec.job_no || '').trim() || quoted(rec.part_name); },
        rowActions: function (rec) {
          return [button(t('route_card'), function () { fillDoc(card, rec); printDoc(card); }, 'card')];
        }
      });
    },

    machines: function () {
      var machineSelect = root.querySelector('[data-check-machine]');
      var codeArea = root.querySelector('[data-check-code]');
      var result = root.querySelector('[data-check-result]');
      storeList({
        path: '/api/machines', listKey: 'machines', choicesKey: 'controls', nameField: 'name',
        fields: ['name', 'control', 'travel_x', 'travel_y', 'travel_z', 'max_rpm', 'max_power', 'tool_slots', 'notes'],
        columns: ['name', 'control', 'travel_x', 'travel_y', 'travel_z', 'max_rpm', 'tool_slots'],
        rowActions: function (rec) {
          return [button(t('check'), function () {
            machineSelect.value = rec.id;
            window.bringIntoView(root.querySelector('[data-check]'), { start: true, smooth: true });
          }, 'check')];
        },
        onList: function (records) {
          var keep = machineSelect.value;
          machineSelect.textContent = '';
          records.forEach(function (m) {
            var o = el('option', m.name);
            o.value = m.id;
            machineSelect.appendChild(o);
          });
          if (keep) machineSelect.value = keep;
        }
      });
      programChoice(root.querySelector('[data-check-program]'), function (id) {
        api('/api/programs/get?id=' + encodeURIComponent(id)).then(function (r) {
          if (r.ok) codeArea.value = r.data.program.code || '';
        });
      });
      // The verdict stands under the program box, often below the window once "Prüfen" is pressed.
      function verdict(node) {
        result.appendChild(node);
        window.bringIntoView(result);
      }
      root.querySelector('[data-check-run]').addEventListener('click', function () {
        result.textContent = '';
        if (!machineSelect.value) { verdict(el('p', t('choose_machine'), 'bad')); return; }
        api('/api/machines/check', { id: Number(machineSelect.value), code: codeArea.value }).then(function (r) {
          if (!r.ok) { verdict(el('p', r.data.error || t('failed'), 'bad')); return; }
          var e = r.data.extent;
          var table = el('table');
          [[t('span') + ' ' + t('span_x'), e.span_x], [t('span') + ' ' + t('span_y'), e.span_y], [t('span') + ' ' + t('span_z'), e.span_z],
            [t('max_s'), e.max_s], [t('tools'), e.tools]].forEach(function (row) {
            var tr = el('tr');
            tr.appendChild(el('th', row[0]));
            tr.appendChild(el('td', row[1]));
            table.appendChild(tr);
          });
          result.appendChild(el('p', r.data.ok ? t('check_ok') : t('check_bad'), r.data.ok ? 'ok' : 'bad'));
          if (r.data.warnings.length) {
            var ul = el('ul', null, 'warnings');
            r.data.warnings.forEach(function (w) { ul.appendChild(el('li', w)); });
            result.appendChild(ul);
          }
          verdict(table);
        });
      });
    },

    programs: function () {
      var panel = root.querySelector('[data-versions]');
      var left = panel.querySelector('[data-version-left]');
      var right = panel.querySelector('[data-version-right]');
      var diff = panel.querySelector('[data-diff]');
      var current = null;
      function showVersions(rec) {
        current = rec;
        diff.textContent = '';
        api('/api/programs/versions?id=' + rec.id).then(function (r) {
          if (!r.ok) return;
          var rows = panel.querySelector('[data-version-rows]');
          rows.textContent = '';
          left.textContent = '';
          right.textContent = '';
          r.data.versions.forEach(function (v) {
            var tr = el('tr');
            [v.version, v.author, v.saved_at].forEach(function (c) { tr.appendChild(cell(c)); });
            rows.appendChild(tr);
            [left, right].forEach(function (s) {
              var o = el('option', 'V' + v.version + ' · ' + shortStamp(v.saved_at));
              o.value = v.version;
              s.appendChild(o);
            });
          });
          if (r.data.versions.length > 1) left.selectedIndex = 1;
          panel.hidden = false;
          panel.querySelector('h2').textContent = t('versions') + ': ' + rec.name;
          window.bringIntoView(panel, { start: true, smooth: true });
        });
      }
      panel.querySelector('[data-version-compare]').addEventListener('click', function () {
        if (!current) return;
        var get = function (v) {
          return api('/api/programs/version?id=' + current.id + '&v=' + encodeURIComponent(v)).then(function (r) {
            return r.ok ? r.data.version.code || '' : '';
          });
        };
        Promise.all([get(left.value), get(right.value)]).then(function (codes) {
          var d = lineDiff(codes[0], codes[1]);
          diff.textContent = '';
          diff.appendChild(el('div', 'V' + left.value, 'head'));
          diff.appendChild(el('div', 'V' + right.value, 'head'));
          d.rows.forEach(function (row) {
            diff.appendChild(el('pre', row[0] === null ? ' ' : row[0] || ' ', row[2] === 'del' ? 'del' : ''));
            diff.appendChild(el('pre', row[1] === null ? ' ' : row[1] || ' ', row[2] === 'add' ? 'add' : ''));
          });
          if (d.cut) diff.parentNode.insertBefore(el('p', t('diff_cut'), 'notes'), diff);
        });
      });
      var list = storeList({
        path: '/api/programs', listKey: 'programs', choicesKey: 'statuses', nameField: 'name', startInFirst: ['status'],
        fields: ['name', 'control', 'machine', 'material', 'part_no', 'status', 'notes', 'code'],
        columns: ['name', 'control', 'machine', 'material', 'part_no', 'status', 'version', 'updated_at'],
        savedText: function (data) { return t('version_saved') + ' ' + data.version + '.'; },
        load: function (id) {
          api('/api/programs/get?id=' + id).then(function (r) { if (r.ok) list.fill(r.data.program); });
        },
        rowActions: function (rec) {
          return [button(t('versions'), function () { showVersions(rec); }, 'versions'),
            button(t('setup_sheet'), function () { location.href = '/einrichteblatt?id=' + rec.id; }, 'setup')];
        }
      });
    },

    setup: function () {
      var toolsBase = root.dataset.toolsApiBase || '';
      var form = root.querySelector('[data-setup-form]');
      var state = form.querySelector('.store-state');
      var sheet = document.getElementById('setup-sheet');
      var program = null;
      var tools = [];
      var FIELDS = ['zero', 'clamping', 'stock', 'prepared_by', 'notes'];
      api('/api/tools/list', undefined, toolsBase).then(function (r) { if (r.ok) { tools = r.data.tools; render(); } });

      function render() {
        var values = {};
        if (program) ['name', 'version', 'part_no', 'material', 'machine', 'control', 'status'].forEach(function (k) { values[k] = program[k]; });
        FIELDS.forEach(function (k) { values[k] = form.elements[k].value; });
        fillDoc(sheet, values);
        var body = sheet.querySelector('[data-doc-tools]');
        body.textContent = '';
        var calls = program ? toolCalls(program.code) : [];
        if (program && !calls.length) {
          var tr = el('tr');
          var td = el('td', t('no_tools'));
          td.colSpan = 6;
          tr.appendChild(td);
          body.appendChild(tr);
        }
        calls.forEach(function (c) {
          var tool = tools.filter(function (x) { return toolKey(x.tnr) === c.tnr; })[0];
          var tr = el('tr');
          tr.appendChild(el('td', 'T' + c.tnr));
          tr.appendChild(el('td', c.comment));
          tr.appendChild(el('td', tool ? tool.name : '—'));
          tr.appendChild(el('td', tool ? tool.dia : ''));
          tr.appendChild(el('td', tool ? tool.holder : ''));
          tr.appendChild(el('td', tool ? tool.projection : ''));
          if (!tool) tr.title = t('not_in_db');
          body.appendChild(tr);
        });
      }
      programChoice(form.querySelector('[data-program-choice]'), function (id) {
        api('/api/programs/get?id=' + encodeURIComponent(id)).then(function (r) {
          if (!r.ok) { tell(state, r.data.error, true); return; }
          program = r.data.program;
          var saved = {};
          try { saved = program.setup ? JSON.parse(program.setup) : {}; } catch (e) { saved = {}; }
          FIELDS.forEach(function (k) { form.elements[k].value = saved && typeof saved[k] === 'string' ? saved[k] : ''; });
          setState(state, '');
          render();
        });
      });
      form.addEventListener('input', render);
      form.querySelector('[data-setup-save]').addEventListener('click', function () {
        if (!program) { tell(state, t('choose_program'), true); return; }
        var data = {};
        FIELDS.forEach(function (k) { data[k] = form.elements[k].value; });
        var saving = program;
        api('/api/programs/setup', { id: saving.id, setup: JSON.stringify(data) }).then(function (r) {
          tell(state, r.ok ? fillIn(t('sheet_saved'), [quoted(saving.name)]) : (r.data.error || t('failed')), !r.ok);
        });
      });
      form.querySelector('[data-print]').addEventListener('click', function () { render(); printDoc(sheet); });
      render();
    },

    inspection: function () {
      var form = root.querySelector('[data-report-form]');
      var tbody = form.querySelector('[data-report-rows] tbody');
      var report = document.getElementById('inspection-report');
      var HEAD = ['part', 'part_no', 'material', 'order', 'inspector', 'date', 'gauges'];
      function rate(nominal, upper, lower, actual) {
        var n = num(nominal);
        var a = num(actual);
        if (isNaN(n) || isNaN(a)) return null;
        var up = num(upper);
        var lo = num(lower);
        if (isNaN(up)) up = 0;
        if (isNaN(lo)) lo = 0;
        var hi = Math.max(up, lo);
        var low = Math.min(up, lo);
        var dev = a - n;
        // A hair of rounding slack, so 10.02 against 10 +0.02 counts as in tolerance.
        return { dev: dev, ok: dev <= hi + 1e-9 && dev >= low - 1e-9 };
      }
      function addRow(values) {
        var tr = el('tr');
        ['name', 'nominal', 'upper', 'lower', 'actual'].forEach(function (k) {
          var td = el('td');
          var input = el('input');
          input.dataset.k = k;
          if (k !== 'name') input.inputMode = 'decimal';
          input.value = values && values[k] || '';
          td.appendChild(input);
          tr.appendChild(td);
        });
        tr.appendChild(el('td', '', 'rating'));
        var td = el('td');
        td.appendChild(button(t('remove'), function () { tr.remove(); render(); }, 'remove'));
        tr.appendChild(td);
        tbody.appendChild(tr);
        render();
      }
      function rows() {
        return Array.prototype.map.call(tbody.rows, function (tr) {
          var r = { tr: tr };
          tr.querySelectorAll('input').forEach(function (i) { r[i.dataset.k] = i.value; });
          return r;
        });
      }
      function render() {
        var values = {};
        HEAD.forEach(function (k) { values[k] = form.elements[k].value; });
        var out = report.querySelector('[data-doc-rows]');
        out.textContent = '';
        var bad = [];
        rows().forEach(function (r, idx) {
          var res = rate(r.nominal, r.upper, r.lower, r.actual);
          var cell = r.tr.querySelector('.rating');
          cell.textContent = res ? (res.ok ? t('in_tol') : t('out_tol')) : '';
          cell.className = 'rating ' + (res ? (res.ok ? 'rating-ok' : 'rating-bad') : '');
          if (res && !res.ok) bad.push(r.name || String(idx + 1));
          var tr = el('tr');
          [idx + 1, r.name, r.nominal, r.upper, r.lower, r.actual,
            res ? (res.dev >= 0 ? '+' : '−') + Math.abs(res.dev).toFixed(4).replace(/0+$/, '').replace(/\.$/, '') : '',
            res ? (res.ok ? t('in_tol') : t('out_tol')) : ''].forEach(function (c) { tr.appendChild(el('td', c)); });
          out.appendChild(tr);
        });
        values.verdict = bad.length ? t('some_bad') + ' ' + bad.join(', ') : (rows().length ? t('all_ok') : '');
        fillDoc(report, values);
      }
      programChoice(form.querySelector('[data-program-choice]'), function (id) {
        api('/api/programs/get?id=' + encodeURIComponent(id)).then(function (r) {
          if (!r.ok) return;
          form.elements.part.value = r.data.program.name || '';
          form.elements.part_no.value = r.data.program.part_no || '';
          form.elements.material.value = r.data.program.material || '';
          render();
        });
      });
      form.addEventListener('input', render);
      form.querySelector('[data-add-row]').addEventListener('click', function () { addRow(); });
      form.querySelector('[data-print]').addEventListener('click', function () { render(); printDoc(report); });
      if (!form.elements.date.value) form.elements.date.value = new Date().toISOString().slice(0, 10);
      for (var i = 0; i < 3; i++) addRow();
    }
  };

  pages.journal = function () {
    var FIELDS = ['title', 'customer', 'part_no', 'drawing_rev', 'order_no', 'quantity', 'machine', 'control', 'process',
      'material', 'program_ref', 'tags', 'tools', 'inserts', 'chuck', 'jaws', 'cutting', 'setup', 'setup_time', 'run_time',
      'results', 'experience'];
    var section = root.querySelector('[data-attachments]');
    var gallery = section.querySelector('[data-gallery]');
    var progress = section.querySelector('[data-photo-progress]');
    var photoState = section.querySelector('[data-photo-state]');
    var programState = section.querySelector('[data-program-state]');
    var current = null;
    var list;
    // Photos and the program file hang on a stored entry: until then the form says so. After an
    // entry is saved the form is empty for the next one, and the files panel stays open for
    // the saved entry, named in its heading.
    var later = root.querySelector('[data-files-later]');
    root.querySelector('[data-form] .store-actions').insertAdjacentElement('beforebegin', later);
    var heading = section.querySelector('[data-files-title]');
    var plainHeading = heading.textContent;

    function get(id, then) {
      return api('/api/journal/entry?id=' + encodeURIComponent(id)).then(function (r) { if (r.ok) then(r.data.entry); });
    }
    function load(id) { get(id, function (entry) { list.fill(entry); }); }
    function files(id) { return get(id, showFiles); }
    function showFiles(rec) {
      current = rec && rec.id ? rec : null;
      section.hidden = !current;
      if (!current) return;
      heading.textContent = rec.title ? fillIn(t('photos_for'), [quoted(rec.title)]) : plainHeading;
      gallery.textContent = '';
      (rec.photos || []).forEach(function (idx) {
        var fig = el('figure');
        var img = el('img');
        img.alt = rec.title + ' ' + (idx + 1);
        fileUrl('/api/journal/photo?id=' + rec.id + '&idx=' + idx).then(function (u) { img.src = u; });
        fig.appendChild(img);
        fig.appendChild(button(t('delete'), function () {
          if (!window.confirm(t('confirm_delete'))) return;
          api('/api/journal/photo/delete', { id: rec.id, idx: idx }).then(function () { files(rec.id); list.reload(); });
        }, 'photo-delete'));
        gallery.appendChild(fig);
      });
      var info = section.querySelector('[data-program-current]');
      info.textContent = '';
      if (rec.program_file) {
        var a = el('a', t('download') + ': ' + rec.program_file);
        a.href = base + '/api/journal/program?id=' + rec.id;
        if (token()) fileUrl('/api/journal/program?id=' + rec.id).then(function (u) { a.href = u; });
        a.setAttribute('download', rec.program_file);
        a.dataset.programLink = '';
        info.appendChild(a);
        info.appendChild(document.createTextNode(' '));
        info.appendChild(button(t('delete'), function () {
          api('/api/journal/program/delete', { id: rec.id }).then(function () { files(rec.id); list.reload(); });
        }, 'program-delete'));
      } else {
        info.textContent = t('no_program');
      }
    }

    // A phone photo is scaled to at most 1600 px on its long side and sent as JPEG, smaller and
    // coarser again while it would exceed what the journal keeps.
    function shrink(file) {
      return new Promise(function (resolve, reject) {
        var url = URL.createObjectURL(file);
        var img = new Image();
        img.onload = function () {
          URL.revokeObjectURL(url);
          var side = 1600;
          var quality = 0.85;
          for (var attempt = 0; attempt < 6; attempt++) {
            var scale = Math.min(1, side / Math.max(img.naturalWidth, img.naturalHeight));
            var canvas = document.createElement('canvas');
            canvas.width = Math.max(1, Math.round(img.naturalWidth * scale));
            canvas.height = Math.max(1, Math.round(img.naturalHeight * scale));
            canvas.getContext('2d').drawImage(img, 0, 0, canvas.width, canvas.height);
            var data = canvas.toDataURL('image/jpeg', quality);
            if ((data.length - data.indexOf(',') - 1) * 3 / 4 <= 2900000) { resolve(data); return; }
            side = Math.round(side * 0.75);
            quality = Math.max(0.5, quality - 0.1);
          }
          reject(new Error(t('photo_too_big')));
        };
        // What the browser cannot decode is no picture (a text or PDF chosen by mistake).
        img.onerror = function () { URL.revokeObjectURL(url); reject(new Error(t('photo_not_image'))); };
        img.src = url;
      });
    }
    function upload(id, data) {
      return new Promise(function (resolve) {
        var xhr = new XMLHttpRequest();
        xhr.open('POST', base + '/api/journal/photo');
        xhr.setRequestHeader('Content-Type', 'application/json');
        if (token()) xhr.setRequestHeader('Authorization', 'Bearer ' + token());
        progress.hidden = false;
        progress.value = 0;
        xhr.upload.onprogress = function (e) { if (e.lengthComputable) progress.value = Math.round(e.loaded / e.total * 100); };
        xhr.onload = function () {
          var answer = {};
          try { answer = JSON.parse(xhr.responseText); } catch (e) { answer = {}; }
          progress.value = 100;
          resolve({ ok: xhr.status === 200, data: answer });
        };
        xhr.onerror = function () { resolve({ ok: false, data: { error: t('offline') } }); };
        xhr.send(JSON.stringify({ id: id, data: data }));
      });
    }
    section.querySelector('[data-photo-file]').addEventListener('change', function (e) {
      var file = e.target.files[0];
      if (!file || !current) return;
      var id = current.id;
      tell(photoState, t('uploading'));
      shrink(file).then(function (data) { return upload(id, data); }).then(function (r) {
        e.target.value = '';
        progress.hidden = true;
        tell(photoState, r.ok ? t('uploaded') : (r.data.error || t('failed')), !r.ok, Promise.all([files(id), list.reload()]));
      }, function (err) { tell(photoState, err.message, true); progress.hidden = true; });
    });
    section.querySelector('[data-program-file]').addEventListener('change', function (e) {
      var file = e.target.files[0];
      if (!file || !current) return;
      var id = current.id;
      file.text().then(function (text) {
        return api('/api/journal/program', { id: id, text: text, filename: file.name });
      }).then(function (r) {
        e.target.value = '';
        tell(programState, r.ok ? t('uploaded') : (r.data.error || t('failed')), !r.ok, Promise.all([files(id), list.reload()]));
      });
    });

    list = storeList({
      path: '/api/journal', listKey: 'entries', nameField: 'title', fields: FIELDS,
      columns: ['title', 'customer', 'part_no', 'machine', 'material', 'process',
        function (rec) { return (rec.photos || []).length; }, 'program_file'],
      saveRequest: function (body) {
        if (!body.id) return api('/api/journal/create', body);
        return api('/api/journal/update', body).then(function (r) {
          return r.ok && r.data.ok ? { ok: true, status: 200, data: { ok: true, id: body.id } }
            : { ok: false, status: r.status, data: { error: r.data.error || t('failed') } };
        });
      },
      // The copy as stored: its title is the store's.
      duplicateRequest: function (rec) {
        return api('/api/journal/duplicate', { id: rec.id }).then(function (r) {
          if (!r.ok) return r;
          return api('/api/journal/entry?id=' + encodeURIComponent(r.data.id)).then(function (got) {
            return got.ok ? { ok: true, data: { copy: got.data.entry } } : got;
          });
        });
      },
      load: load,
      // Only once the form let go of the saved entry: a late answer leaves another entry opened alone.
      onSaved: function (id, created, left) { if (left) files(id); },
      onFill: function (rec) {
        later.hidden = !!(rec && rec.id);
        showFiles(rec);
      },
      onRemoved: function (id) { if (current && String(current.id) === String(id)) showFiles(null); },
      onList: function (records, data) {
        root.querySelectorAll('[data-facet]').forEach(function (select) {
          var keep = select.value;
          while (select.options.length > 1) select.remove(1);
          ((data.facets || {})[select.dataset.facet] || []).forEach(function (v) {
            var o = el('option', v);
            o.value = v;
            select.appendChild(o);
          });
          select.value = keep;
        });
      }
    });
  };

  var init = pages[root.dataset.storePage];
  if (init) init();
})();
