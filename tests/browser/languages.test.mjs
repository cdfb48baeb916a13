// The speed calculator switched through all eight languages with the language menu: the page
// language, the form labels and the button change each time, and the result stays the same.
// Texts set by scripts follow the page language as well.
import { run } from './lib.mjs';

const LANGS = ['de', 'en', 'it', 'fr', 'es', 'ru', 'nl', 'tr'];

await run(async ({ page, base, check, screenshot }) => {
  await page.goto(`${base}/drehzahl?lang=de&material=1.0503&diameter=50`);
  const labelsByLang = {};
  for (const lang of LANGS) {
    if (lang !== 'de') {
      await page.click('details.lang-menu summary');
      await Promise.all([page.waitForURL(new RegExp(`lang=${lang}`)), page.click(`details.lang-menu a[hreflang=${lang}]`)]);
    }
    check(await page.getAttribute('html', 'lang') === lang, `page language ${lang}`);
    const labels = (await page.$$eval('form.calc label', (ls) => ls.map((l) => l.textContent.trim()))).filter(Boolean);
    const button = (await page.textContent('form.calc button[type=submit]')).trim();
    check(labels.length >= 3, `${lang}: the form shows its labels (${labels.length})`);
    labelsByLang[lang] = { labels, button };
    const rpm = (await page.textContent('#result [data-key="rpm"]')).trim();
    check(rpm === '1401 1/min', `${lang}: the result stays (${rpm})`);
    if (lang !== 'de') {
      const de = labelsByLang.de;
      const same = labels.filter((t, i) => t === de.labels[i]);
      check(same.length === 0, `${lang}: labels left German: ${same.join(' | ')}`);
      check(button !== de.button, `${lang}: the button still reads ${button}`);
    }
    await screenshot(`drehzahl-${lang}`);
  }
  const distinct = new Set(LANGS.map((l) => labelsByLang[l].labels.join('\n')));
  check(distinct.size === LANGS.length, `eight different label sets (${distinct.size})`);

  // Texts that the page's scripts set (a status line, a message) come from the page and follow its language.
  const scripted = {
    de: ['Schruppschnitte', 'DXF größer als 2 MB.'],
    en: ['roughing cuts', 'DXF larger than 2 MB.'],
    ru: ['Черновых проходов', 'DXF больше 2 МБ.'],
  };
  for (const [lang, [passes, tooBig]] of Object.entries(scripted)) {
    await page.goto(`${base}/drehteil?demo=1&lang=${lang}`);
    const status = (await page.textContent('[data-camsim-status]')).trim();
    check(status.includes(passes) && /\d/.test(status) && !status.includes('{0}'), `${lang}: simulation status "${status}"`);
    await page.setInputFiles('#dxf-file', { name: 'big.dxf', mimeType: 'application/dxf', buffer: Buffer.alloc(3000000, 32) });
    const said = (await page.textContent('#dxf-status')).trim();
    check(said === tooBig, `${lang}: DXF message "${said}"`);
  }
});
