// A message a page shows after an action is brought whole into the window below the top bar, on
// a workshop PC and on a phone: from above the window and from under the bar, which stays over
// the window's upper edge and hides what lies under it. The 2D-CAD upload, the simulator's
// syntax check and its answer to "Simulieren", the state line of the stores and the journal (also
// from below the window, the list redrawn above it), the machine check's verdict and the refusals
// of the 3D milling page and the NC assistant; "Bearbeiten" in a store's list glides to the form,
// its heading below the bar.
import { placed, run, wholeBelowBar } from './lib.mjs';

const SIZES = [[1366, 900], [390, 844]];
const lines = (list) => ['0', 'SECTION', '2', 'ENTITIES',
  ...list.flatMap(([x1, y1, x2, y2]) => ['0', 'LINE', '8', '0', '10', x1, '20', y1, '11', x2, '21', y2].map(String)),
  '0', 'ENDSEC', '0', 'EOF', ''].join('\n');
const dxf = (name, list) => ({ name, mimeType: 'application/dxf', buffer: Buffer.from(lines(list)) });
const PLATE = dxf('platte.dxf', [[0, 0, 40, 0], [40, 0, 40, 20], [40, 20, 0, 20], [0, 20, 0, 0]]);
const WEDGE = dxf('keil.dxf', [[0, 0, 40, 0], [40, 0, 0, 20], [0, 20, 0, 0]]);
// Posts each body in turn to a store's interface from the page.
const sendAll = (page, path, bodies) => page.evaluate(async ([path, bodies]) => {
  for (const body of bodies) {
    await fetch(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  }
}, [path, bodies]);

// Scrolls so that the box of `selector` lies above the window or its top under the top bar, with
// room made below the page's end so that even a short page scrolls that far.
async function place(page, selector, where) {
  const at = await page.$eval(selector, async (el, w) => {
    const room = document.createElement('div');
    room.style.height = '200vh';
    document.body.appendChild(room);
    const r = el.getBoundingClientRect();
    const bar = document.querySelector('.topbar').getBoundingClientRect().bottom;
    window.scrollBy(0, w === 'above' ? r.bottom + innerHeight / 2 : r.top - bar / 2);
    // Two frames: this scroll's events are out before the action's own are awaited.
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    const now = el.getBoundingClientRect();
    return { top: now.top, bottom: now.bottom, bar };
  }, where);
  at.ok = where === 'above' ? at.bottom < 0 : at.top > 0 && at.top < at.bar;
  return at;
}

// The stores: a record saved through the form, then copied from its row of the list.
const STORES = [
  { path: '/werkzeuge', record: { tnr: '1', name: 'Schaftfräser D10' } },
  { path: '/wissen', record: { title: 'Flansch drehen' } },
];

await run(async ({ page, base, check, screenshot }) => {
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    for (const where of ['above', 'under']) {
      const label = `${width}x${height}-${where}`;

      // A second drawing loaded while the first one's message lies out of sight.
      await page.goto(base + '/cnc-cad?lang=de');
      await page.setInputFiles('#cad-dxf', PLATE);
      await page.waitForFunction(() => document.getElementById('cad-count-lines').textContent === '4');
      let before = await place(page, '#cad-dxf-status', where);
      check(before.ok, `${label} /cnc-cad: the status placed ${where}: ${JSON.stringify(before)}`);
      await page.setInputFiles('#cad-dxf', WEDGE);
      await page.waitForFunction(() => document.getElementById('cad-count-lines').textContent === '3');
      const upload = await page.$eval('#cad-dxf-status', placed);
      check(wholeBelowBar(upload), `${label} /cnc-cad: the upload's message whole below the bar: ${JSON.stringify(upload)}`);
      if (where === 'under') await screenshot(`cnc-cad-${label}`, { window: true });

      // The demo is checked as the page opens; the button checks it again and shows the findings.
      await page.goto(base + '/simulator?demo=square&lang=de');
      await page.waitForFunction(() => document.getElementById('lint-summary').textContent !== '');
      before = await place(page, '#lint-result', where);
      check(before.ok, `${label} /simulator: the findings placed ${where}: ${JSON.stringify(before)}`);
      await page.$eval('#lint-summary', (s) => { s.textContent = ''; });
      await page.$eval('#lint-run', (b) => b.click());
      await page.waitForFunction(() => document.getElementById('lint-summary').textContent !== '');
      const lint = await page.$eval('#lint-result', placed);
      check(wholeBelowBar(lint), `${label} /simulator: the check's findings whole below the bar: ${JSON.stringify(lint)}`);
      if (where === 'under') await screenshot(`simulator-lint-${label}`, { window: true });

      for (const store of STORES) {
        await page.goto(`${base}${store.path}?lang=de`);
        await page.waitForSelector('.store-list tbody td.empty');
        for (const [name, value] of Object.entries(store.record)) await page.fill(`[data-form] [name=${name}]`, value);
        await page.click('[data-form] button[type=submit]');
        await page.waitForSelector('.store-list tbody tr[data-id]');
        before = await place(page, '[data-form] .store-state', where);
        check(before.ok, `${label} ${store.path}: the state line placed ${where}: ${JSON.stringify(before)}`);
        await page.$eval('[data-form] .store-state', (s) => { s.textContent = ''; });
        // Pressed where it stands, as a user does: the list is not scrolled to it.
        await page.$eval('.store-list tbody tr[data-id] button[data-act=duplicate]', (b) => b.click());
        await page.waitForFunction(() => document.querySelectorAll('.store-list tbody tr[data-id]').length === 2 &&
          document.querySelector('[data-form] .store-state').textContent !== '');
        const state = await page.$eval('[data-form] .store-state', placed);
        check(wholeBelowBar(state), `${label} ${store.path}: the copy's message whole below the bar: ${JSON.stringify(state)}`);
        if (where === 'under') await screenshot(`${store.path.slice(1)}-${label}`, { window: true });
        // "Bearbeiten" glides to the form: its heading comes to rest below the bar.
        before = await place(page, '[data-form-title]', where);
        check(before.ok, `${label} ${store.path}: the form's heading placed ${where}: ${JSON.stringify(before)}`);
        // Waited for as a state, not for the glide's end: a helper that does not scroll at all
        // would leave no glide to end.
        await page.$eval('.store-list tbody tr[data-id] button[data-act=edit]', (b) => b.click());
        await page.waitForFunction(() => {
          const r = document.querySelector('[data-form-title]').getBoundingClientRect();
          return r.top >= document.querySelector('.topbar').getBoundingClientRect().bottom && r.bottom <= innerHeight;
        }).catch(() => {});
        const heading = await page.$eval('[data-form-title]', placed);
        check(wholeBelowBar(heading), `${label} ${store.path}: the form's heading below the bar after "Bearbeiten": ${JSON.stringify(heading)}`);
        // The next round starts from an empty store.
        await page.evaluate(async (p) => {
          const api = p === '/wissen' ? '/api/journal' : '/api/tools';
          const list = await (await fetch(api + '/list')).json();
          for (const rec of list.entries || list.tools) {
            await fetch(api + '/delete', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ id: rec.id }) });
          }
        }, store.path);
      }
    }

    // "Simulieren" posts the page: what it answered comes first in the window, below the bar.
    await page.goto(base + '/simulator?demo=square&lang=de');
    await page.fill('[name=travel_x]', '1');
    await Promise.all([page.waitForNavigation(), page.click('#simulate')]);
    await page.waitForSelector('#sim-form[data-outcome-shown]', { state: 'attached' });
    const outcome = await page.$eval('#check-warnings', placed);
    check(wholeBelowBar(outcome) && outcome.top - outcome.bar < 20,
      `${width} px /simulator: the check's warnings first in the window, whole below the bar: ${JSON.stringify(outcome)}`);
    await screenshot(`simulator-outcome-${width}x${height}`, { window: true });

    // From below the window: a copy's message comes up to the window's lower edge, and the list
    // above the form, redrawn with the copy in it, must not push it out again.
    await page.goto(base + '/werkzeuge?lang=de');
    await page.waitForSelector('.store-list tbody td.empty');
    await sendAll(page, '/api/tools/save', Array.from({ length: 12 }, (_, i) => ({ tnr: String(i + 1), name: `Bohrer ${i + 1}` })));
    await page.reload();
    await page.waitForFunction(() => document.querySelectorAll('.store-list tbody tr[data-id]').length === 12);
    const low = await page.$eval('[data-form] .store-state', placed);
    check(low.top > low.height, `${width} px /werkzeuge: the state line below the window: ${JSON.stringify(low)}`);
    await page.$eval('.store-list tbody tr[data-id] button[data-act=duplicate]', (b) => b.click());
    await page.waitForFunction(() => document.querySelectorAll('.store-list tbody tr[data-id]').length === 13 &&
      document.querySelector('[data-form] .store-state').textContent !== '');
    const copy = await page.$eval('[data-form] .store-state', placed);
    check(wholeBelowBar(copy), `${width} px /werkzeuge: the copy's message still whole in the window with the list redrawn: ${JSON.stringify(copy)}`);

    // The machine check's verdict stands under the program box, below the window when "Prüfen"
    // is pressed at the window's foot.
    await page.goto(base + '/maschinen?lang=de');
    await page.waitForSelector('.store-list tbody td.empty');
    await sendAll(page, '/api/machines/save', [{ name: 'BAZ 1', control: 'fanuc', travel_x: '500', travel_y: '400', travel_z: '400' }]);
    await page.reload();
    await page.waitForFunction(() => document.querySelector('[data-check-machine]').options.length === 1);
    await page.$eval('[data-check-code]', (area) => { area.value = 'G0 X900 Y0 Z0\nM30\n'; });
    await page.$eval('[data-check-run]', (b) => b.scrollIntoView({ block: 'end' }));
    await page.$eval('[data-check-run]', (b) => b.click());
    await page.waitForSelector('[data-check-result] table');
    const verdict = await page.$eval('[data-check-result]', placed);
    check(wholeBelowBar(verdict), `${width} px /maschinen: the check's verdict whole below the bar: ${JSON.stringify(verdict)}`);
    await screenshot(`maschinen-check-${width}x${height}`, { window: true });
    // Refusals that stand apart from the button pressed: the 3D milling page's under its button,
    // pressed at the window's foot; the NC assistant's above the block list, a block's words
    // changed far below it.
    const REFUSALS = [
      { path: '/fraes3d', box: '#fraes3d-error', act: async () => {
        await page.setInputFiles('#stl-file', { name: 'leer.stl', mimeType: 'model/stl', buffer: Buffer.from('kein Modell') });
        await page.$eval('#generate', (b) => { b.scrollIntoView({ block: 'end' }); b.click(); });
      } },
      { path: '/nc-assistent', box: '#nc-error', act: async () => {
        await page.fill('#nc-code', ['O0042', 'G90 G54 G0 X0 Y0', ...Array.from({ length: 40 }, (_, i) => `G1 X${i} F200`), 'M30'].join('\n'));
        await page.$eval('#nc-lines li[data-line="40"]', (li) => li.click());
        await page.waitForFunction(() => document.getElementById('nc-line-no').textContent === '40');
        await page.$eval('#nc-words input[data-addr="F"]', (input) => { input.value = 'schnell'; });
        await page.$eval('#nc-apply', (b) => { b.scrollIntoView({ block: 'end' }); b.click(); });
      } },
    ];
    for (const refusal of REFUSALS) {
      await page.goto(`${base}${refusal.path}?lang=de`);
      await refusal.act();
      await page.waitForSelector(`${refusal.box}:not([hidden])`);
      const shown = await page.$eval(refusal.box, placed);
      check(wholeBelowBar(shown), `${width} px ${refusal.path}: the refusal whole below the bar: ${JSON.stringify(shown)}`);
      await screenshot(`${refusal.path.slice(1)}-refusal-${width}x${height}`, { window: true });
    }

    for (const [api, key] of [['/api/tools', 'tools'], ['/api/machines', 'machines']]) {
      const ids = await page.evaluate(async ([api, key]) => (await (await fetch(api + '/list')).json())[key].map((rec) => rec.id), [api, key]);
      await sendAll(page, api + '/delete', ids.map((id) => ({ id })));
    }
  }
}, { refused: (url) => url.includes('/fraes3d/generate') || url.endsWith('/api/nc/apply') });
