// Drilling page: when the control changes, offer its cycles and keep the one that does the same
// (G83 stays deep-hole drilling as CYCLE83 or TIEFLOCH) instead of falling back to the first.
// Once an input changes, the program shown was written for other inputs (another control's
// program under this control's file name): it is marked, and copying or saving it is refused
// with the page's notice until the form is sent again.
(function () {
  var notice = document.getElementById('program-stale');
  var shown = document.getElementById('program');
  var generator = document.querySelector('main form.calc');
  if (notice && shown && generator) {
    var markStale = function () {
      if (shown.dataset.stale) return;
      shown.dataset.stale = notice.textContent;
      shown.classList.add('stale');
      notice.hidden = false;
    };
    generator.addEventListener('input', markStale);
    generator.addEventListener('change', markStale);
  }
  document.querySelectorAll('select[data-cycle-choices]').forEach(function (select) {
    var form = select.form;
    var dialectSelect = form && form.querySelector('select[name=dialect]');
    if (!dialectSelect) return;
    var choices;
    try { choices = JSON.parse(select.getAttribute('data-cycle-choices')); } catch (e) { return; }

    function counterpart(dialect, cycle, dwell) {
      var column = Math.max(0, choices.dialects.indexOf(dialect));
      var found = null;
      choices.counterparts.forEach(function (row) {
        // BOHREN stands in two rows: the first drills through, the second dwells.
        if (row.indexOf(cycle) >= 0 && (found === null || dwell)) found = row[column];
      });
      return found;
    }

    dialectSelect.addEventListener('change', function () {
      var dialect = dialectSelect.value;
      var list = choices.cycles[dialect] || choices.cycles.fanuc;
      var dwellInput = form.querySelector('input[name=dwell]');
      var dwell = dwellInput ? parseFloat(dwellInput.value.replace(',', '.')) : 0;
      var wanted = counterpart(dialect, select.value, dwell > 0 || dwell < 0);
      if (list.indexOf(wanted) < 0) wanted = list[0];
      select.textContent = '';
      list.forEach(function (name) {
        var option = document.createElement('option');
        option.value = name;
        option.textContent = name;
        option.selected = name === wanted;
        select.appendChild(option);
      });
    });
  });
})();
