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

  if ('serviceWorker' in navigator && location.protocol !== 'file:') {
    navigator.serviceWorker.register('/sw.js', { scope: '/' }).catch(function () {});
  }
})();
