// Small page helpers: the menu toggle, the favourite star and the service worker.
(function () {
  var toggle = document.querySelector('[data-toggle-nav]');
  var nav = document.getElementById('sidenav');
  if (toggle && nav) toggle.addEventListener('click', function () { nav.classList.toggle('open'); });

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
        var done = function () { state.textContent = message(box, 'copied'); };
        var select = function () { area.select(); state.textContent = message(box, 'selected'); };
        if (navigator.clipboard && window.isSecureContext) navigator.clipboard.writeText(area.value).then(done, select);
        else select();
      });
    }
    box.querySelector('[data-program-file]').addEventListener('click', function () {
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
  toPaper();
  window.addEventListener('beforeprint', toPaper);
  document.addEventListener('program-changed', toPaper);
  if (window.matchMedia) {
    var printing = window.matchMedia('print');
    if (printing.addEventListener) printing.addEventListener('change', toPaper);
  }

  if ('serviceWorker' in navigator && location.protocol !== 'file:') {
    navigator.serviceWorker.register('/sw.js', { scope: '/' }).catch(function () {});
  }
})();
