// Roughing model of the turned part: stock, finished contour and the longitudinal passes drawn
// one after another on a canvas (upper half, Z to the right, radius upwards).
(function () {
  'use strict';
  Array.prototype.forEach.call(document.querySelectorAll('[data-camsim]'), function (box) {
    var model;
    try { model = JSON.parse(box.querySelector('[data-camsim-model]').textContent); } catch (e) { return; }
    var canvas = box.querySelector('canvas');
    var ctx = canvas.getContext('2d');
    var status = box.querySelector('[data-camsim-status]');
    // Texts come from the page, so that they are translated with it; "{0}", "{1}" take the values.
    function say(key) {
      var el = box.querySelector('[data-msg="' + key + '"]'), args = arguments;
      return (el ? el.textContent : '').replace(/\{(\d)\}/g, function (m, n) { return String(args[+n + 1]); });
    }
    var W = canvas.width, H = canvas.height, pad = 24;
    var zMin = -Math.max(model.l0 || 0, 1), zMax = 3;
    var rMax = Math.max(model.r_stock || 0, 1) * 1.1;
    var scale = Math.min((W - 2 * pad) / (zMax - zMin), (H - 2 * pad) / rMax);
    function px(z) { return pad + (z - zMin) * scale; }
    function py(r) { return H - pad - r * scale; }

    function drawBase() {
      ctx.clearRect(0, 0, W, H);
      ctx.fillStyle = 'rgba(53,102,146,.25)';
      ctx.fillRect(px(-model.l0), py(model.r_stock), model.l0 * scale, model.r_stock * scale);
      ctx.strokeStyle = '#356692';
      ctx.setLineDash([6, 4]);
      ctx.beginPath(); ctx.moveTo(px(zMin), py(0)); ctx.lineTo(px(zMax), py(0)); ctx.stroke();
      ctx.setLineDash([]);
      ctx.strokeStyle = '#f2581b';
      ctx.lineWidth = 2;
      ctx.beginPath();
      (model.contour || []).forEach(function (p, i) {
        if (i === 0) ctx.moveTo(px(p[0]), py(p[1])); else ctx.lineTo(px(p[0]), py(p[1]));
      });
      ctx.stroke();
      ctx.lineWidth = 1;
    }

    function drawPass(p) {
      ctx.fillStyle = 'rgba(37,37,37,.85)';
      ctx.fillRect(px(p.z_lim), py(model.r_stock), px(0) - px(p.z_lim), (model.r_stock - p.r) * scale);
      ctx.strokeStyle = '#f3f4f6';
      ctx.beginPath(); ctx.moveTo(px(2), py(p.r)); ctx.lineTo(px(p.z_lim), py(p.r)); ctx.stroke();
    }

    var timer = null;
    function play() {
      if (timer) clearInterval(timer);
      drawBase();
      var passes = model.passes || [], i = 0;
      status.textContent = say('passes', passes.length);
      timer = setInterval(function () {
        if (i >= passes.length) { clearInterval(timer); timer = null; drawBase(); passes.forEach(drawPass); return; }
        drawPass(passes[i]);
        i += 1;
        status.textContent = say('pass', i, passes.length);
      }, 250);
    }
    drawBase();
    status.textContent = say('passes', (model.passes || []).length);
    box.querySelector('[data-camsim-play]').addEventListener('click', play);
  });
})();
