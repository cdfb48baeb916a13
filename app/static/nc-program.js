// NC generator pages: copy the program text, fill speed and thread from the pickers, and save a
// program to the library.
(function () {
  function setState(button, selector, message) {
    var state = button.parentNode.querySelector(selector);
    if (state) state.textContent = message;
  }
  // Texts come from the page, so that they are translated with it: next to the button, else in
  // the program tools every page carries; "{0}" takes the value.
  function text(button, key, value) {
    var tools = document.getElementById('program-tools');
    var el = button.parentNode.querySelector('[data-msg="' + key + '"]') ||
             (tools && tools.content.querySelector('[data-msg="' + key + '"]'));
    return (el ? el.textContent : '').replace('{0}', String(value));
  }

  document.querySelectorAll('[data-copy-program]').forEach(function (button) {
    button.addEventListener('click', function () {
      var area = document.getElementById(button.getAttribute('data-copy-program'));
      if (!area) return;
      var state = button.parentNode.querySelector('.copy-state');
      if (state && window.refuseStaleProgram && window.refuseStaleProgram(area, state)) return;
      var done = function () { setState(button, '.copy-state', text(button, 'copied')); };
      if (navigator.clipboard && window.isSecureContext) {
        navigator.clipboard.writeText(area.value).then(done, function () {
          area.select();
          setState(button, '.copy-state', text(button, 'selected'));
        });
      } else {
        area.select();
        try { if (document.execCommand('copy')) { done(); return; } } catch (e) { /* fall through */ }
        setState(button, '.copy-state', text(button, 'selected'));
      }
    });
  });

  // Speed from the material's cutting speed and the cutter diameter: n = vc·1000 / (π·d).
  document.querySelectorAll('select[data-material-vc]').forEach(function (select) {
    select.addEventListener('change', function () {
      var option = select.selectedOptions[0];
      var form = select.form;
      if (!option || !option.dataset.vc || !form) return;
      var dField = form.elements[select.dataset.diameterField];
      var rpmField = form.elements[select.dataset.rpmField];
      var d = dField ? parseFloat(String(dField.value).replace(',', '.')) : NaN;
      var vc = parseFloat(option.dataset.vc);
      if (!(d > 0) || !(vc > 0) || !rpmField) return;
      rpmField.value = String(Math.floor(vc * 1000 / (Math.PI * d)));
    });
  });

  document.querySelectorAll('select[data-thread-picker]').forEach(function (select) {
    select.addEventListener('change', function () {
      var option = select.selectedOptions[0];
      var form = select.form;
      if (!option || !option.dataset.major || !form) return;
      form.elements.major_d.value = option.dataset.major;
      form.elements.pitch.value = option.dataset.pitch;
    });
  });

  document.querySelectorAll('[data-save-program]').forEach(function (button) {
    button.addEventListener('click', function () {
      var area = document.getElementById(button.getAttribute('data-save-program'));
      if (!area) return;
      var body = { name: button.dataset.name, control: button.dataset.control, code: area.value };
      fetch((button.dataset.apiBase || '') + '/api/programs/save', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body)
      }).then(function (res) {
        return res.json().then(function (data) {
          setState(button, '.save-state', res.ok && data.ok ? text(button, 'saved-version', data.version)
                                                              : (data.error || text(button, 'save-failed')));
        });
      }).catch(function () { setState(button, '.save-state', text(button, 'save-failed')); });
    });
  });
})();
