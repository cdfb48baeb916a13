// Cycle time, comparison and tool demand: program files read into their text fields, and the
// STEP file read in the browser into the form's step_text (sent as multipart, not re-encoded).
(function () {
  'use strict';

  Array.prototype.forEach.call(document.querySelectorAll('input[type=file][data-fill]'), function (input) {
    input.addEventListener('change', function () {
      var f = input.files && input.files[0];
      if (!f) return;
      var target = document.getElementById(input.getAttribute('data-fill'));
      var name = input.getAttribute('data-name') && document.getElementById(input.getAttribute('data-name'));
      window.readProgramFile(input, f).then(function (r) {
        if (!r) return;
        target.value = r.text;
        if (name && !name.value) name.value = f.name;
        if (input.hasAttribute('data-shown-bytes')) sendFileWhenPartial(input, target, r.partial);
      });
    });
  });

  // A box that shows only the head of a large file stays out of the form, and the file itself goes
  // as the program under the box's field name; a file shown whole goes as the box's text.
  function sendFileWhenPartial(input, box, partial) {
    var field = box.getAttribute('name') || box.getAttribute('data-name');
    box.disabled = partial;
    // A box showing the head of the file: its copy, save and simulator buttons would pass on a part.
    if (window.markProgramPart) window.markProgramPart(box, partial);
    if (partial) {
      box.removeAttribute('name');
      box.setAttribute('data-name', field);
      input.name = field;
    } else {
      box.name = field;
      input.removeAttribute('name');
    }
    var shownNote = document.getElementById('file-shown');
    if (shownNote) shownNote.hidden = !partial;
    var answerNote = document.getElementById('program-partial');
    if (answerNote) answerNote.hidden = true;
  }

  // Programs of the program library, when its interface answers (through the API base).
  var compareForm = document.getElementById('nc-vergleich-form');
  var picks = compareForm ? compareForm.querySelectorAll('select[data-program-pick]') : [];
  if (picks.length) {
    var base = compareForm.getAttribute('data-api-base') || '';
    var getJson = function (path) {
      return fetch(base + path, { credentials: base ? 'include' : 'same-origin' }).then(function (r) {
        return r.ok ? r.json() : null;
      });
    };
    getJson('/api/programs/list').then(function (list) {
      if (!list || !Array.isArray(list.programs) || !list.programs.length) return;
      Array.prototype.forEach.call(picks, function (select) {
        list.programs.forEach(function (p) {
          var o = document.createElement('option');
          o.value = p.id;
          o.textContent = p.name + ' (V' + p.version + ')';
          select.appendChild(o);
        });
        select.parentNode.hidden = false;
        select.addEventListener('change', function () {
          if (!select.value) return;
          getJson('/api/programs/get?id=' + encodeURIComponent(select.value)).then(function (j) {
            if (!j || !j.program) return;
            document.getElementById(select.getAttribute('data-program-pick')).value = j.program.code || '';
            document.getElementById(select.getAttribute('data-name')).value = j.program.name + ' V' + j.program.version;
          });
        });
      });
    }).catch(function () {});
  }

  var stepFile = document.getElementById('step-file');
  if (!stepFile) return;
  var texts = {};
  Array.prototype.forEach.call(document.querySelectorAll('#step-texts [data-text]'), function (el) {
    texts[el.getAttribute('data-text')] = el.textContent;
  });
  var stepText = document.getElementById('step-text');
  var stepName = document.getElementById('step-filename');
  var status = document.getElementById('step-status');
  var button = document.getElementById('step-analyse');
  var MAX_BYTES = 30000000;
  stepFile.addEventListener('change', function () {
    var f = stepFile.files && stepFile.files[0];
    stepText.value = '';
    if (!f) return;
    stepName.value = f.name;
    if (f.size > MAX_BYTES) {
      status.textContent = texts.too_large;
      button.disabled = true;
      return;
    }
    button.disabled = true;
    status.textContent = texts.reading;
    f.text().then(function (t) {
      stepText.value = t;
      status.textContent = texts.ready;
      button.disabled = false;
    });
  });
})();
