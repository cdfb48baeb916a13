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

// A page holding typed work that is not saved yet asks before it is left, with the browser's own
// question; `unsaved` tells whether it holds such work at that moment.
window.guardUnsaved = function (unsaved) {
  window.addEventListener('beforeunload', function (e) {
    if (!unsaved()) return;
    e.preventDefault();
    e.returnValue = '';
  });
};

// A message the window does not show whole is scrolled just far enough to be read whole: its
// last line often holds the way out. The top bar stays over the window's upper edge, so what lies
// under it is out of view as much as what lies above the window. A box taller than the room below
// the bar, or one asked for with `start`, comes to just below the bar; `smooth` glides there.
window.bringIntoView = function (box, how) {
  how = how || {};
  if (!box.getClientRects().length) return;  // hidden: nothing to bring
  var bar = document.querySelector('.topbar');
  var sticks = bar && /^(sticky|fixed)$/.test(getComputedStyle(bar).position);
  var gap = 8;
  var top = (sticks ? bar.offsetHeight : 0) + gap;
  var bottom = window.innerHeight - gap;
  var shown = box.getBoundingClientRect();
  var by = 0;
  if (how.start || shown.top < top || shown.height > bottom - top) by = shown.top - top;
  else if (shown.bottom > bottom) by = shown.bottom - bottom;
  if (by) window.scrollBy({ top: by, behavior: how.smooth ? 'smooth' : 'auto' });
};

// What a file upload gave, beside its file input: the message, then the reader's warnings in the
// page's language, or a refusal alone. Brought into view, so a warning is read before the drawing
// or the rows it speaks of.
window.showUploadOutcome = function (box, message, warnings) {
  var parts = [message].concat((warnings || []).map(window.pageMessage)).filter(Boolean);
  box.textContent = parts.join(' ');
  if (parts.length) window.bringIntoView(box);
};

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
    if (note) window.bringIntoView(note);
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
        if (note) window.bringIntoView(note);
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
  // box prints only the rows it shows). A box that shows only the first lines of a long program
  // names the whole one in data-whole, and its tools fetch and use that; a box marked data-part
  // with no whole to fetch gives its tools up. A part of a program is never saved, copied or
  // sent as the program: it ends inside a cut, with no retract and no end.
  var tools = document.getElementById('program-tools');
  var SIM_MAX_BYTES = 1000000;  // what the simulator takes
  function programFile(area, text) {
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
  function messageElement(box, key) {
    return box.querySelector('[data-msg="' + key + '"]') || document.querySelector('[data-program-msg="' + key + '"]');
  }
  function message(box, key) {
    var el = messageElement(box, key);
    return el ? el.textContent : '';
  }
  // Shows a message in the state line with its links; false where the page has no such message.
  function say(state, box, key) {
    var el = messageElement(box, key);
    if (!el) return false;
    state.textContent = '';
    el.childNodes.forEach(function (n) { state.appendChild(n.cloneNode(true)); });
    return true;
  }
  // The program the tools act on: the box's text, or the whole program where the box shows a part.
  function programText(area) {
    var whole = area.dataset.whole;
    if (!whole) return Promise.resolve(area.value);
    return fetch(whole, { credentials: 'same-origin' }).then(function (r) {
      if (!r.ok) throw new Error('HTTP ' + r.status);
      return r.text();
    });
  }
  // Shows and hides the tools of a box whose text is or is no longer a part (a large file read).
  window.markProgramPart = function (area, part) {
    area.toggleAttribute('data-part', part);
    if (area.programTools) area.programTools.hidden = part && !area.dataset.whole;
  };
  document.querySelectorAll('textarea.program').forEach(function (area) {
    if (!tools || !tools.content) return;
    var box = tools.content.firstElementChild.cloneNode(true);
    var state = box.querySelector('.program-state');
    var copy = box.querySelector('[data-program-copy]');
    // While the whole program is fetched the state says so; then the tool's own word.
    var withProgram = function (use) {
      if (refuseStale(area, state)) return;
      if (area.dataset.whole) state.textContent = message(box, 'loading');
      programText(area).then(function (text) {
        if (!text) { state.textContent = message(box, 'empty'); return; }
        use(text);
      }, function () { state.textContent = message(box, 'failed'); });
    };
    // Pages with a copy button of their own keep it.
    if (area.id && document.querySelector('[data-copy-program="' + area.id + '"]')) {
      copy.remove();
    } else {
      copy.addEventListener('click', function () {
        if (refuseStale(area, state)) return;
        var done = function () { state.textContent = message(box, 'copied'); };
        var select = function () { area.select(); state.textContent = message(box, 'selected'); };
        var clipboard = navigator.clipboard && window.isSecureContext;
        if (!area.dataset.whole) {
          if (clipboard) navigator.clipboard.writeText(area.value).then(done, select);
          else select();
          return;
        }
        // The box holds a part: copy the whole or nothing. A clipboard item may wait for its
        // text, so the copy keeps the click that asked for it.
        var failed = function () { state.textContent = message(box, 'failed'); };
        if (!clipboard) { failed(); return; }
        state.textContent = message(box, 'loading');
        var text = programText(area);
        var copied = window.ClipboardItem && navigator.clipboard.write
          ? navigator.clipboard.write([new window.ClipboardItem({ 'text/plain': text.then(function (t) {
            return new Blob([t], { type: 'text/plain' });
          }) })])
          : text.then(function (t) { return navigator.clipboard.writeText(t); });
        copied.then(done, failed);
      });
    }
    box.querySelector('[data-program-file]').addEventListener('click', function () {
      withProgram(function (text) {
        var name = programFile(area, text);
        var link = document.createElement('a');
        link.href = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
        link.download = name;
        document.body.appendChild(link);
        link.click();
        link.remove();
        setTimeout(function () { URL.revokeObjectURL(link.href); }, 1000);
        state.textContent = message(box, 'saved') + ' ' + name;
      });
    });
    var sim = box.querySelector('[data-program-sim]');
    if (area.form && new URL(area.form.action, location.href).pathname === '/simulator') {
      sim.remove();
    } else {
      // A form of its own: the program box mostly sits inside the page's form, and forms do not nest.
      sim.addEventListener('click', function () {
        if (refuseStale(area, state)) return;
        // A whole program whose size the page names is refused at once, not fetched first.
        if (Number(area.dataset.wholeBytes) > SIM_MAX_BYTES && say(state, box, 'sim_large')) return;
        withProgram(function (text) {
          // Where the page has no word for it, the simulator's own answer says why it refuses.
          if (new Blob([text]).size > SIM_MAX_BYTES && say(state, box, 'sim_large')) return;
          var post = document.createElement('form');
          post.method = 'post';
          post.action = '/simulator';
          post.hidden = true;
          var code = document.createElement('textarea');
          code.name = 'code';
          code.value = text;
          post.appendChild(code);
          document.body.appendChild(post);
          post.submit();
        });
      });
    }
    area.insertAdjacentElement('afterend', box);
    var paper = document.createElement('pre');
    paper.className = 'program-print';
    paper.setAttribute('translate', 'no');
    area.insertAdjacentElement('afterend', paper);
    area.programTools = box;
    if (area.hasAttribute('data-part')) window.markProgramPart(area, true);
  });
  // A link or form whose answer takes seconds (a large program written, two long programs
  // compared) names in data-busy the note that says it is being worked on, shown from the click
  // until the answer comes. A download link fetches its file itself: a download shows nothing
  // until its first byte, and the link would look dead meanwhile.
  function busy(el, on) {
    var note = document.getElementById(el.getAttribute('data-busy'));
    if (note) note.hidden = !on;
    if (on) el.setAttribute('aria-busy', 'true');
    else el.removeAttribute('aria-busy');
  }
  document.addEventListener('click', function (e) {
    var a = e.target.closest ? e.target.closest('a[data-busy][download]') : null;
    if (!a || e.defaultPrevented || e.button !== 0 || e.ctrlKey || e.metaKey || e.shiftKey || e.altKey) return;
    e.preventDefault();
    if (a.getAttribute('aria-busy') === 'true') return;  // one at a time
    busy(a, true);
    fetch(a.href, { credentials: 'same-origin' }).then(function (r) {
      if (!r.ok) throw new Error('HTTP ' + r.status);
      return r.blob();
    }).then(function (blob) {
      var save = document.createElement('a');
      save.href = URL.createObjectURL(blob);
      save.download = a.getAttribute('download') || '';
      document.body.appendChild(save);
      save.click();
      save.remove();
      setTimeout(function () { URL.revokeObjectURL(save.href); }, 1000);
      busy(a, false);
    }, function () {
      busy(a, false);
      location.href = a.href;  // the answer itself says what went wrong
    });
  });
  document.addEventListener('submit', function (e) {
    var form = e.target;
    if (e.defaultPrevented || !form.matches || !form.matches('form[data-busy]')) return;
    busy(form, true);
  });
  // Back from the answer, the page may come from the browser's cache as it was left.
  window.addEventListener('pageshow', function () {
    document.querySelectorAll('[data-busy][aria-busy]').forEach(function (el) { busy(el, false); });
  });
  // A table wider than its box scrolls inside it: the table itself (the style sheet makes every
  // table do so on a phone; on a wider screen `scrolls` marks one that does not fit) or the box it
  // stands in (a reference table's, which keeps its heading and first column in view). Whichever
  // box scrolls sideways, `more-left`/`more-right` on it show on which side more of it lies. Rows
  // added later and a turned or resized window count.
  var content = document.querySelector('.content');
  var scrollers = new WeakSet();
  function sideways(el) {
    var x = getComputedStyle(el).overflowX;
    return x === 'auto' || x === 'scroll';
  }
  function fitTables() {
    if (!content) return;
    // A box that scrolled at another width and no longer does loses its edge.
    var before = Array.prototype.slice.call(content.querySelectorAll('.more-left, .more-right'));
    var fitted = [];
    content.querySelectorAll('table').forEach(function (t) {
      var box = t.parentElement;
      if (!box || !t.getClientRects().length) return;
      var own = t;
      while (own && own !== content && !sideways(own)) own = own.parentElement;
      if (own && own !== content && own !== t) {
        edges(own);
        fitted.push(own);
        return;
      }
      var s = getComputedStyle(box);
      var room = box.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
      if (t.classList.contains('scrolls')) {
        if (t.scrollWidth <= t.clientWidth && t.firstElementChild &&
            t.firstElementChild.getBoundingClientRect().width <= t.clientWidth) t.classList.remove('scrolls');
      } else if (getComputedStyle(t).display === 'table' && t.getBoundingClientRect().width > room + 1) {
        t.classList.add('scrolls');
      }
      edges(t);
      fitted.push(t);
    });
    before.forEach(function (el) {
      if (fitted.indexOf(el) < 0) el.classList.remove('more-left', 'more-right');
    });
  }
  function edges(el) {
    scrollers.add(el);
    var more = el.scrollWidth - el.clientWidth;
    el.classList.toggle('more-right', more > 1 && el.scrollLeft < more - 1);
    el.classList.toggle('more-left', more > 1 && el.scrollLeft > 1);
  }
  if (content && window.ResizeObserver) {
    var fitQueued = false;
    var refit = function () {
      if (fitQueued) return;
      fitQueued = true;
      requestAnimationFrame(function () { fitQueued = false; fitTables(); });
    };
    var watched = new ResizeObserver(refit);
    watched.observe(content);
    // Rows added to a table change its size, not always the page's.
    content.querySelectorAll('table').forEach(function (t) { watched.observe(t); });
    document.addEventListener('scroll', function (e) {
      if (scrollers.has(e.target)) edges(e.target);
    }, true);
  }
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
