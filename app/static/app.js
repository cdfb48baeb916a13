// Small page helpers: the menu toggle and the service worker.
(function () {
  var toggle = document.querySelector('[data-toggle-nav]');
  var nav = document.getElementById('sidenav');
  if (toggle && nav) toggle.addEventListener('click', function () { nav.classList.toggle('open'); });
  if ('serviceWorker' in navigator && location.protocol !== 'file:') {
    navigator.serviceWorker.register('/sw.js', { scope: '/' }).catch(function () {});
  }
})();
