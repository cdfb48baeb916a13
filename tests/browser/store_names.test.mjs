// A long tool name in the tool list on a phone: its lines break between words, never inside one,
// and a tap on the cut cell shows the whole name.
import { run } from './lib.mjs';

const NAME = 'Hochleistungs-Schaftfräser VHM D10 Z4 TiAlN beschichtet, lange Ausführung für tiefe Taschen '
  + 'in Aluminium und Vergütungsstahl';

await run(async ({ page, base, check, screenshot }) => {
  await page.setViewportSize({ width: 390, height: 844 });
  await page.goto(base + '/werkzeuge?lang=de');
  const saved = await page.evaluate((name) => fetch('/api/tools/save', {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ tnr: 'T12', name, type: 'Schaftfräser', dia: '10' }),
  }).then((r) => r.json()), NAME);
  check(saved.ok === true, `tool saved: ${JSON.stringify(saved)}`);
  await page.reload();
  await page.waitForSelector('.store-list tbody tr[data-id]');

  // The text's lines, read from where each letter is laid out (lines cut off by the clamp too).
  const layout = () => page.evaluate((name) => {
    const td = [...document.querySelectorAll('.store-list tbody td')].find((c) => c.textContent === name);
    const clip = td.querySelector('.clip');
    const text = clip.firstChild;
    const range = document.createRange();
    const lines = [];
    let top = null;
    for (let i = 0; i < name.length; i++) {
      range.setStart(text, i);
      range.setEnd(text, i + 1);
      const r = range.getClientRects()[0];
      if (!r) continue;
      if (top === null || Math.abs(r.top - top) > 2) { lines.push(''); top = r.top; }
      lines[lines.length - 1] += name[i];
    }
    return { lines, cut: clip.scrollHeight > clip.clientHeight + 1 };
  }, NAME);

  const shown = await layout();
  check(shown.lines.length > 2, `the name takes several lines: ${JSON.stringify(shown.lines)}`);
  const inside = shown.lines.slice(0, -1).filter((l) => !/[\s-]$/.test(l));
  check(inside.length === 0, `lines end between words: ${JSON.stringify(shown.lines)}`);
  check(shown.cut, 'the list shows the first lines of the name');
  await screenshot('cut');

  await page.locator('.store-list tbody td.long .clip').first().hover();
  const whole = await layout();
  check(!whole.cut, `a tap shows the whole name: ${JSON.stringify(whole)}`);
  await screenshot('whole');
});
