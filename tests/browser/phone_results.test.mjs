// Result tables of the speed and time calculators on a phone (390 px): every value and its unit
// stand whole inside the card, with no scrolling box of their own hiding a part. German headings
// are long single words ("Vorschubgeschwindigkeit"), Russian ones long phrases.
import { run } from './lib.mjs';

const PAGES = [
  '/drehzahl?material=1.0503&diameter=10&tool_material=vhm&coating=blank&coolant=wet',
  '/schnittdaten?material=1.0503&operation=milling&d=10&tool=carbide&z=4',
  '/schnittdaten?material=1.0503&operation=turning&d=10&tool=carbide',
  '/zeiten?mode=drehen&length=100&f=0.2&rpm=1000&passes=1&d_start=50&d_end=40&ap=1',
  '/zeiten?mode=fraesen&length=100&vf=500&passes=1',
];

// In the page: what of the result tables is hidden or split.
function cuts() {
  const found = [];
  const card = document.getElementById('result');
  const right = card.getBoundingClientRect().right;
  for (let el = document.querySelector('#result table.result'); el; el = el.parentElement) {
    if (getComputedStyle(el).overflowX !== 'visible' && el.scrollWidth > el.clientWidth) {
      found.push(`${el.tagName.toLowerCase()} scrolls ${el.scrollWidth} > ${el.clientWidth}`);
    }
  }
  const tds = document.querySelectorAll('#result table.result td');
  for (const td of tds) {
    if (td.getBoundingClientRect().right > right) found.push(`"${td.textContent}" past the card`);
    // Each word of a value (the number, the unit) on one line: a wrap between them is fine.
    const text = td.firstChild && td.firstChild.nodeType === 3 ? td.firstChild : null;
    if (!text) continue;
    for (const m of text.data.matchAll(/\S+/g)) {
      const range = document.createRange();
      range.setStart(text, m.index);
      range.setEnd(text, m.index + m[0].length);
      if (range.getClientRects().length > 1) found.push(`"${m[0]}" split in "${td.textContent}"`);
    }
  }
  return { rows: tds.length, found };
}

await run(async ({ page, base, check, screenshot }) => {
  await page.setViewportSize({ width: 390, height: 844 });
  for (const lang of ['de', 'ru', 'en']) {
    for (const path of PAGES) {
      await page.goto(`${base}${path}&lang=${lang}`);
      const { rows, found } = await page.evaluate(cuts);
      check(rows >= 4 && found.length === 0, `${lang} ${path}: ${rows} values, ${found.join('; ') || 'none cut'}`);
    }
  }
  await page.goto(`${base}${PAGES[0]}&lang=de`);
  await screenshot('drehzahl-390');
});
