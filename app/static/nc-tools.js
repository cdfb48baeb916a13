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
      f.text().then(function (t) {
        target.value = t;
        if (name && !name.value) name.value = f.name;
      });
    });
  });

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
