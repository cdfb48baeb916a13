// Program download through /api/nc/export: the server names the file (Content-Disposition) and
// writes the control's frame and CR LF line ends; the page only saves what it gets.
(function () {
  'use strict';
  function fileName(disposition) {
    var m = /filename="([^"]+)"/.exec(disposition || '');
    return m ? m[1] : 'programm.nc';
  }
  window.ncDownload = function (base, body) {
    return fetch(base + '/api/nc/export', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body)
    }).then(function (res) {
      if (!res.ok) {
        return res.json().then(function (data) { throw new Error(window.pageMessage(data.error || '')); });
      }
      var name = fileName(res.headers.get('Content-Disposition'));
      return res.blob().then(function (blob) {
        var url = URL.createObjectURL(blob);
        var a = document.createElement('a');
        a.href = url;
        a.download = name;
        a.hidden = true;
        document.body.appendChild(a);
        a.click();
        a.remove();
        setTimeout(function () { URL.revokeObjectURL(url); }, 10000);
        return name;
      });
    });
  };
})();
