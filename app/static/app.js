// Small page helpers: the menu toggle, the favourite star and the service worker.

// The JSON interfaces answer their messages in German; a page whose script shows them carries
// each with its translation (hidden, translated with the page). A whole text is found as it
// stands, a text with values by its rule ("{0}", … in the German), a "prefix: message" by its
// two parts; anything else is shown as it came.
window.pageMessage = (function () {
  var whole = null;
  var rules = [];
  var seen = new Map();  // a program check repeats its findings thousands of times
  function load() {
    whole = Object.create(null);
    document.querySelectorAll('#page-messages [data-de]').forEach(function (el) {
      var de = el.getAttribute('data-de');
      var parts = de.split(/\{(\d+)\}/);
      if (parts.length === 1) { whole[de] = el.textContent; return; }
      var source = '^';
      var order = [];
      parts.forEach(function (part, i) {
        if (i % 2) { order.push(Number(part)); source += '([\\s\\S]+?)'; }
        else source += part.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
      });
      rules.push({ re: new RegExp(source + '$'), order: order, text: el.textContent });
    });
  }
  function translate(text) {
    if (typeof text !== 'string' || !text) return text;
    if (whole === null) load();
    if (text in whole) return whole[text];
    if (!seen.has(text)) seen.set(text, byRule(text));
    return seen.get(text);
  }
  function byRule(text) {
    for (var i = 0; i < rules.length; i++) {
      var m = rules[i].re.exec(text);
      if (!m) continue;
      var values = [];
      rules[i].order.forEach(function (n, k) { values[n] = m[k + 1]; });
      return rules[i].text.replace(/\{(\d+)\}/g, function (all, n) { return values[n] === undefined ? all : values[n]; });
    }
    var colon = text.indexOf(': ');
    if (colon > 0 && text.slice(0, colon + 1) in whole) {
      return whole[text.slice(0, colon + 1)] + ' ' + translate(text.slice(colon + 2));
    }
    return text;
  }
  return translate;
})();

(function () {
  var toggle = document.querySelector('[data-toggle-nav]');
  var nav = document.getElementById('sidenav');
  if (toggle && nav) toggle.addEventListener('click', function () { nav.classList.toggle('open'); });

  // A file chooser with data-max-bytes refuses a larger file by its size, before anything reads
  // it (a program of many megabytes kept the tab busy for minutes): the page's own handlers never
  // see it, and the element named by data-too-large says why, in the page's language.
  document.addEventListener('change', function (e) {
    var input = e.target;
    if (!input.matches || !input.matches('input[type=file][data-max-bytes]')) return;
    var file = input.files && input.files[0];
    var note = document.getElementById(input.dataset.tooLarge || '');
    var refused = !!file && file.size > Number(input.dataset.maxBytes);
    if (note) note.hidden = !refused;
    if (!refused) return;
    e.stopImmediatePropagation();
    input.value = '';
  }, true);

  // A program file read for a text box: resolves with { text, partial }, or with null after the
  // element named by data-not-nc has said why, when the file is no NC text (a PDF, or anything
  // holding NUL bytes, which no program does). With data-shown-bytes a larger file gives only its
  // first whole lines (partial): a box of megabytes takes the browser minutes to lay out.
  window.readProgramFile = function (input, file) {
    var shown = Number(input.dataset.shownBytes) || Infinity;
    var partial = file.size > shown;
    var note = document.getElementById(input.dataset.notNc || '');
    return (partial ? file.slice(0, shown) : file).text().then(function (text) {
      var refused = text.lastIndexOf('%PDF-', 0) === 0 || text.indexOf('\u0000') >= 0;
      if (note) note.hidden = !refused;
      if (refused) {
        input.value = '';
        return null;
      }
      if (partial && text.lastIndexOf('\n') >= 0) text = text.slice(0, text.lastIndexOf('\n') + 1);
      return { text: text, partial: partial };
    });
  };

  // Favourites live in the browser only (localStorage); the settings page lists them.
  var KEY = 'brisvel_favourites';
  var switches = document.querySelector('.topbar .switches');
  function readFavs() {
    try {
      var v = JSON.parse(localStorage.getItem(KEY) || '[]');
      return Array.isArray(v) ? v : [];
    } catch (e) { return []; }
  }
  function here() {
    var params = new URLSearchParams(location.search);
    params.delete('lang');
    params.delete('unit');
    var q = params.toString();
    return location.pathname + (q ? '?' + q : '');
  }
  if (switches && window.localStorage) {
    var star = document.createElement('button');
    star.type = 'button';
    star.className = 'fav-toggle';
    var url = here();
    var show = function () {
      var on = readFavs().some(function (f) { return f && f.url === url; });
      star.textContent = on ? '★' : '☆';
      star.setAttribute('aria-pressed', on ? 'true' : 'false');
    };
    star.addEventListener('click', function () {
      var favs = readFavs().filter(function (f) { return f && typeof f.url === 'string'; });
      var without = favs.filter(function (f) { return f.url !== url; });
      if (without.length === favs.length) {
        var h1 = document.querySelector('main h1');
        without.push({ url: url, label: (h1 ? h1.textContent : document.title).trim().slice(0, 120) });
      }
      try { localStorage.setItem(KEY, JSON.stringify(without.slice(-50))); } catch (e) { /* storage full or off */ }
      show();
    });
    show();
    switches.insertBefore(star, switches.firstChild);
  }

  // Program boxes: copy, save as the file a control expects, and every line on paper (a text
  // box prints only the rows it shows).
  var tools = document.getElementById('program-tools');
  function programFile(area) {
    var text = area.value;
    var form = area.form || document.querySelector('main form');
    var chosen = area.dataset.dialect || (form && form.elements.dialect && form.elements.dialect.value) || '';
    var m;
    var clean = function (name, fallback) {
      name = String(name || '').replace(/[^A-Za-z0-9_-]+/g, '_').replace(/^_+|_+$/g, '').slice(0, 60);
      return name || fallback;
    };
    if (chosen === 'heidenhain' || (!chosen && /BEGIN PGM /.test(text))) {
      // The control finds a program only under the name its BEGIN PGM line gives.
      m = /BEGIN PGM (\S+)/.exec(text);
      return clean(m && m[1], 'PROGRAMM') + '.h';
    }
    if (chosen === 'siemens' || chosen === 'sinumerik' || (!chosen && /^\s*;/.test(text) && !/^%/m.test(text))) {
      m = /^;\s*([^\s—;]+)/.exec(text);
      return clean(m && m[1], 'PROGRAMM') + '.mpf';
    }
    m = /^O(\d{1,5})\b/m.exec(text);
    return (m ? 'O' + m[1] : 'programm') + '.nc';
  }
  // A program box whose inputs have changed since it was written holds its notice in data-stale.
  function refuseStale(area, state) {
    if (!area.dataset.stale) return false;
    state.textContent = area.dataset.stale;
    return true;
  }
  window.refuseStaleProgram = refuseStale;
  function message(box, key) {
    var el = box.querySelector('[data-msg="' + key + '"]');
    return el ? el.textContent : '';
  }
  document.querySelectorAll('textarea.program').forEach(function (area) {
    if (!tools || !tools.content) return;
    var box = tools.content.firstElementChild.cloneNode(true);
    var state = box.querySelector('.program-state');
    var copy = box.querySelector('[data-program-copy]');
    // Pages with a copy button of their own keep it.
    if (area.id && document.querySelector('[data-copy-program="' + area.id + '"]')) {
      copy.remove();
    } else {
      copy.addEventListener('click', function () {
        if (refuseStale(area, state)) return;
        var done = function () { state.textContent = message(box, 'copied'); };
        var select = function () { area.select(); state.textContent = message(box, 'selected'); };
        if (navigator.clipboard && window.isSecureContext) navigator.clipboard.writeText(area.value).then(done, select);
        else select();
      });
    }
    box.querySelector('[data-program-file]').addEventListener('click', function () {
      if (refuseStale(area, state)) return;
      if (!area.value) { state.textContent = message(box, 'empty'); return; }
      var name = programFile(area);
      var link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob([area.value], { type: 'text/plain' }));
      link.download = name;
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(function () { URL.revokeObjectURL(link.href); }, 1000);
      state.textContent = message(box, 'saved') + ' ' + name;
    });
    var sim = box.querySelector('[data-program-sim]');
    if (area.form && new URL(area.form.action, location.href).pathname === '/simulator') {
      sim.remove();
    } else {
      // A form of its own: the program box mostly sits inside the page's form, and forms do not nest.
      sim.addEventListener('click', function () {
        if (refuseStale(area, state)) return;
        if (!area.value) { state.textContent = message(box, 'empty'); return; }
        var post = document.createElement('form');
        post.method = 'post';
        post.action = '/simulator';
        post.hidden = true;
        var code = document.createElement('textarea');
        code.name = 'code';
        code.value = area.value;
        post.appendChild(code);
        document.body.appendChild(post);
        post.submit();
      });
    }
    area.insertAdjacentElement('afterend', box);
    var paper = document.createElement('pre');
    paper.className = 'program-print';
    paper.setAttribute('translate', 'no');
    area.insertAdjacentElement('afterend', paper);
  });
  function toPaper() {
    document.querySelectorAll('textarea.program').forEach(function (area) {
      var paper = area.nextElementSibling;
      if (paper && paper.classList.contains('program-print') && paper.textContent !== area.value) {
        paper.textContent = area.value;
      }
    });
  }
  // On paper a page that wrote a program shows the inputs that were used as a compact list of
  // label and value; the form itself (buttons, file choosers, empty fields) stays on the screen.
  // The store pages print documents of their own.
  var forms = document.querySelector('[data-store-page]') ? [] : Array.prototype.filter.call(
    document.querySelectorAll('main form'), function (f) { return f.querySelector('input, select, textarea'); });
  function shown(node) { return node.getClientRects().length > 0; }
  function labelOf(control) {
    var label = control.closest('label');
    if (label) {
      var copy = label.cloneNode(true);
      copy.querySelectorAll('input, select, textarea, button, datalist, .hint, [hidden]').forEach(function (n) { n.remove(); });
      var text = copy.textContent.replace(/\s+/g, ' ').trim();
      if (text) return text;
    }
    return control.getAttribute('aria-label') || control.name || '';
  }
  function valueOf(control) {
    if (control.tagName === 'SELECT') {
      var option = control.selectedOptions[0];
      return option && option.value !== '' ? option.textContent.trim() : '';
    }
    if (control.type === 'checkbox') return control.checked ? '✓' : '';
    if (control.type === 'radio') return control.checked ? '✓' : '';
    return String(control.value).trim();
  }
  function usedInputs(form) {
    var list = document.createElement('dl');
    var group = null;
    Array.prototype.forEach.call(form.elements, function (control) {
      if (!/^(INPUT|SELECT|TEXTAREA)$/.test(control.tagName) || control.classList.contains('program')) return;
      if (/^(hidden|file|submit|button|reset|image)$/.test(control.type) || control.disabled || !shown(control)) return;
      var value = valueOf(control);
      if (!value) return;
      var set = control.closest('fieldset');
      var legend = set && set.querySelector('legend');
      if (legend && legend !== group) {
        group = legend;
        list.appendChild(document.createElement('dt')).className = 'group';
        list.lastChild.textContent = legend.textContent.trim();
      }
      var row = document.createElement('div');
      row.appendChild(document.createElement('dt')).textContent = labelOf(control);
      row.appendChild(document.createElement('dd')).textContent = value;
      list.appendChild(row);
    });
    return list;
  }
  function inputsToPaper() {
    var written = Array.prototype.some.call(document.querySelectorAll('textarea.program'), function (a) { return a.value.trim(); });
    document.body.classList.toggle('program-paper', written && forms.length > 0);
    if (!written) return;
    forms.forEach(function (form) {
      var paper = form.previousElementSibling;
      if (!paper || !paper.classList.contains('inputs-print')) {
        paper = document.createElement('div');
        paper.className = 'inputs-print';
        form.insertAdjacentElement('beforebegin', paper);
      }
      paper.textContent = '';
      paper.appendChild(usedInputs(form));
      // Everything of the form but the program it may hold stays on the screen.
      Array.prototype.forEach.call(form.children, function (child) {
        child.classList.toggle('screen-only', !child.querySelector('textarea.program') && !child.matches('textarea.program'));
      });
    });
  }
  function bothToPaper() { toPaper(); inputsToPaper(); }
  toPaper();
  inputsToPaper();
  forms.forEach(function (form) { form.addEventListener('change', inputsToPaper); });
  window.addEventListener('beforeprint', bothToPaper);
  document.addEventListener('program-changed', bothToPaper);
  if (window.matchMedia) {
    var printing = window.matchMedia('print');
    // Not the inputs here: in print media the form is hidden and its fields read as unused.
    if (printing.addEventListener) printing.addEventListener('change', toPaper);
  }

  if ('serviceWorker' in navigator && location.protocol !== 'file:') {
    navigator.serviceWorker.register('/sw.js', { scope: '/' }).catch(function () {});
  }
})();
