// Turned-part form: more contour rows, and a DXF half-section read into the rows by the server.
(function () {
  'use strict';
  var DXF_LIMIT = 2000000;
  var form = document.getElementById('drehteil-form');
  if (!form) return;
  var body = form.querySelector('#contour-rows tbody');
  var status = document.getElementById('dxf-status');

  function renumber() {
    Array.prototype.forEach.call(body.rows, function (tr, i) {
      tr.cells[0].textContent = 'P' + (i + 1);
      Array.prototype.forEach.call(tr.querySelectorAll('input, select'), function (el) {
        var label = el.getAttribute('aria-label') || '';
        el.setAttribute('aria-label', label.replace(/P\d+$/, 'P' + (i + 1)));
      });
    });
  }

  function addRow() {
    var last = body.rows[body.rows.length - 1];
    var tr = last.cloneNode(true);
    Array.prototype.forEach.call(tr.querySelectorAll('input'), function (el) { el.value = ''; });
    Array.prototype.forEach.call(tr.querySelectorAll('select'), function (el) { el.value = ''; });
    body.appendChild(tr);
    renumber();
    return tr;
  }

  function fillRows(points) {
    while (body.rows.length < points.length) addRow();
    Array.prototype.forEach.call(body.rows, function (tr, i) {
      var p = points[i];
      tr.querySelector('[name=px]').value = p ? String(p[0]) : '';
      tr.querySelector('[name=pz]').value = p ? String(p[1]) : '';
      tr.querySelector('[name=ck]').value = '';
      tr.querySelector('[name=cv]').value = '';
    });
  }

  function say(message, warnings) { window.showUploadOutcome(status, message, warnings); }
  // Texts come from the page, so that they are translated with it; "{0}" takes the value.
  function text(key, value) {
    var el = document.querySelector('#dxf-texts [data-msg="' + key + '"]');
    return (el ? el.textContent : '').replace('{0}', String(value));
  }

  document.getElementById('add-row').addEventListener('click', addRow);

  document.getElementById('dxf-file').addEventListener('change', function (ev) {
    var file = ev.target.files && ev.target.files[0];
    if (!file) return;
    if (file.size > DXF_LIMIT) { say(text('too-big')); return; }
    say(text('reading'));
    file.arrayBuffer().then(function (bytes) {
      return fetch('/drehteil/dxf', {
        method: 'POST', headers: { 'Content-Type': 'application/octet-stream' }, body: bytes
      });
    }).then(function (res) { return res.json(); }).then(function (data) {
      if (data.error) { say(window.pageMessage(data.error)); return; }
      fillRows(data.points || []);
      form.querySelector('[name=d0]').value = String(data.d0);
      form.querySelector('[name=l0]').value = String(data.l0);
      say(text('points', (data.points || []).length), data.warnings);
    }).catch(function () { say(text('failed')); });
  });
})();
