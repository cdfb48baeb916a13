// The reference pages in the browser: the code reference searched for one control, a material hit
// of the site search followed to its row on the material table, and a long table on a phone
// (box scrolls with an orange edge where more lies, heading row and first column stay in view,
// numbers right-aligned).
import { run } from './lib.mjs';

// Waits until the element at the middle of `selector`'s box is that element or inside it (in view,
// nothing sticky over it); false when that never comes.
const uncovered = (page, selector) => page.waitForFunction((sel) => {
  const el = document.querySelector(sel);
  const r = el.getBoundingClientRect();
  const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return r.top >= 0 && r.bottom <= window.innerHeight && (hit === el || el.contains(hit));
}, selector).then(() => true, () => false);
// Two frames drawn: what a scroll or a resize changes is laid out and painted.
const frames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

await run(async ({ page, base, check, screenshot, brokenLinks }) => {
  // Code reference: choose the control, then search within it.
  await page.goto(`${base}/referenz`);
  check((await page.textContent('nav.tabs a.on')).trim() === 'Fanuc', 'Fanuc is the control at first');
  check(await page.locator('#hits').count() === 0, 'no hits before a search');
  await Promise.all([page.waitForURL(/control=Haas/), page.click('nav.tabs a:text-is("Haas")')]);
  await page.fill('form.calc input[name=q]', 'kühlmittel');
  await Promise.all([page.waitForURL(/q=/), page.click('form.calc button[type=submit]')]);
  check(new URL(page.url()).searchParams.get('control') === 'Haas', 'the search keeps the control');
  check((await page.textContent('nav.tabs a.on')).trim() === 'Haas', 'Haas stays marked');
  const codes = await page.$$eval('#hits tbody th', (ths) => ths.map((t) => t.textContent.trim()));
  check(codes.includes('M08') && codes.includes('M09'), `hits ${codes.join(' ')}`);
  check(await page.inputValue('form.calc input[name=q]') === 'kühlmittel', 'the search text is echoed');
  await screenshot('referenz-hits');
  const broken = await brokenLinks((href) => href.includes('/referenz?control='));
  check(broken.length === 0, `control links answer: ${broken.join(', ')}`);

  // Site search → material hit → its row on the material table.
  await page.goto(`${base}/`);
  await page.fill('header form.search input[name=q]', '1.4301');
  await Promise.all([page.waitForURL(/\/suche\?q=1\.4301/), page.press('header form.search input[name=q]', 'Enter')]);
  const hit = page.locator('a[href="/werkstoffe#1.4301"]');
  check(await hit.count() === 1, 'the search lists the material with its anchor');
  await Promise.all([page.waitForURL(/\/werkstoffe#1\.4301$/), hit.click()]);
  const row = page.locator('tr[id="1.4301"]');
  check(await row.count() === 1, 'the material row is there');
  check(await page.evaluate(() => document.querySelector(':target')?.id) === '1.4301', 'the row is the target');
  check((await row.locator('td[data-key="name"]').textContent()).includes('X5CrNi18-10'), 'the row is 1.4301');
  check(await uncovered(page, 'tr[id="1.4301"] td[data-key="vc_carbide"]'), 'the row is in view, not under a heading');
  await screenshot('werkstoffe-anchor');

  // A phone: the long inch table scrolls inside its box, the thread name and the headings stay.
  await page.setViewportSize({ width: 390, height: 760 });
  await page.goto(`${base}/gewinde?series=UNC`);
  const box = page.locator('.table-box').first();
  const dims = await box.evaluate((b) => ({ sw: b.scrollWidth, cw: b.clientWidth, sh: b.scrollHeight, ch: b.clientHeight }));
  check(dims.sw > dims.cw && dims.sh > dims.ch, `the table scrolls in its box (${JSON.stringify(dims)})`);
  check(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), 'the page itself does not scroll sideways');
  check((await box.getAttribute('class')).split(' ').includes('more-right'), 'the box shows that more lies to the right');
  await box.evaluate((b) => { b.scrollLeft = b.scrollWidth; b.scrollTop = 400; });
  await frames(page);
  // Scrolled to its right end, the edge moves to the left, where the sticky thread column shows it.
  const sides = (await box.getAttribute('class')).split(' ');
  check(sides.includes('more-left') && !sides.includes('more-right'), `the edge follows the scrolling: ${sides}`);
  check((await page.locator('.table-box tbody tr:nth-child(12) th').first()
    .evaluate((th) => getComputedStyle(th).boxShadow)).includes('rgb(242, 88, 27)'), 'the thread column shows the left edge');
  const boxLeft = (await box.boundingBox()).x;
  const boxTop = (await box.boundingBox()).y;
  const firstCell = page.locator('.table-box tbody tr:nth-child(12) th').first();
  check(Math.abs((await firstCell.boundingBox()).x - boxLeft) < 3, 'the thread column stays at the left edge');
  check(Math.abs((await page.locator('.table-box thead th').nth(3).boundingBox()).y - boxTop) < 3, 'the heading row stays on top');
  check(await page.locator('.table-box td[data-key="pitch_mm"]').first()
    .evaluate((td) => getComputedStyle(td).textAlign) === 'right', 'numbers are right-aligned');
  check((await page.textContent('.table-box thead th:nth-child(5) .unit')).trim() === 'mm', 'the unit stands in the heading');
  await screenshot('gewinde-phone');
});
