// 3D milling page: sends the STL file's raw bytes with the form's settings in the query and
// shows the program, its figures and the warnings.
(function () {
  'use strict';
  var STL_LIMIT = 15000000;
  var form = document.getElementById('fraes3d-form');
  if (!form) return;
  var errorBox = document.getElementById('fraes3d-error');
  var result = document.getElementById('fraes3d-result');
  var button = document.getElementById('generate');

  // Texts come from the page, so that they are translated with it.
  function text(key) {
    var el = form.querySelector('[data-msg="' + key + '"]');
    return el ? el.textContent : '';
  }

  function showError(message) {
    errorBox.textContent = message;
    errorBox.hidden = false;
    result.hidden = true;
    window.bringIntoView(errorBox);
  }

  function show(data) {
    errorBox.hidden = true;
    Object.keys(data.stats || {}).forEach(function (key) {
      var cell = result.querySelector('[data-stat="' + key + '"]');
      if (cell) cell.textContent = String(data.stats[key]);
    });
    var list = document.getElementById('fraes3d-warnings');
    list.textContent = '';
    (data.warnings || []).forEach(function (w) {
      var li = document.createElement('li');
      li.textContent = window.pageMessage(w);
      list.appendChild(li);
    });
    document.getElementById('program').value = data.code;
    document.dispatchEvent(new Event('program-changed'));
    result.hidden = false;
  }

  form.addEventListener('submit', function (ev) {
    ev.preventDefault();
    var file = document.getElementById('stl-file').files[0];
    if (!file) { showError(text('no-file')); return; }
    if (file.size > STL_LIMIT) { showError(text('too-big')); return; }
    var params = new URLSearchParams();
    Array.prototype.forEach.call(form.elements, function (el) {
      if (el.name && el.type !== 'file' && el.value !== '') params.append(el.name, el.value);
    });
    // The upload shows its share sent, then the wait for the server; a large model takes a while.
    var state = document.getElementById('fraes3d-state');
    var say = function (key, extra) { state.textContent = text(key) + (extra || ''); };
    var xhr = new XMLHttpRequest();
    var done = function () {
      button.disabled = false;
      form.removeAttribute('aria-busy');
      state.textContent = '';
    };
    xhr.open('POST', '/fraes3d/generate?' + params.toString());
    xhr.setRequestHeader('Content-Type', 'application/octet-stream');
    xhr.upload.addEventListener('progress', function (e) {
      if (e.lengthComputable) say('upload', ' ' + Math.round(e.loaded * 100 / e.total) + ' %');
    });
    xhr.upload.addEventListener('load', function () { say('working'); });
    xhr.addEventListener('load', function () {
      done();
      var data = null;
      try { data = JSON.parse(xhr.responseText); } catch (e) { /* not JSON: the message below */ }
      if (!data) showError(text('failed'));
      else if (data.error) showError(window.pageMessage(data.error));
      else show(data);
    });
    xhr.addEventListener('error', function () {
      done();
      showError(text('failed'));
    });
    button.disabled = true;
    form.setAttribute('aria-busy', 'true');
    errorBox.hidden = true;
    say('upload', ' 0 %');
    xhr.send(file);
  });
})();
