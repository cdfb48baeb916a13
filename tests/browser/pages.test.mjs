// Start page, a hub and its tiles, the site search and a formula calculator in the browser.
// Tiles may lead to pages other families build later: the link check covers the pages here.
import { run } from './lib.mjs';

const OWN = ['/', '/hub/', '/einstellungen', '/download', '/app', '/schule', '/fahrplan', '/quellen',
  '/wissenschaftlich', '/macros', '/zeichnung', '/formeln', '/formel/', '/suche', '/static/'];
// Language and unit links are left out: following them would change the session's cookies.
const own = (href) => {
  const url = new URL(href);
  const path = url.pathname;
  if (url.searchParams.has('lang') || url.searchParams.has('unit') || path.startsWith('/sprache/')) return false;
  return OWN.some((p) => (p.endsWith('/') && p !== '/' ? path.startsWith(p) : path === p));
};

await run(async ({ page, base, check, screenshot, brokenLinks }) => {
  // German by choice (the cookie), whatever language the browser asks for.
  let res = await page.goto(base + '/?lang=de');
  check(res.status() === 200, `/ answered ${res.status()}`);
  check((await page.textContent('h1')).includes('Übersicht aller Rechner'), 'start page heading');
  check((await brokenLinks(own)).length === 0, `broken links on /: ${await brokenLinks(own)}`);
  await screenshot('start');

  // A hub tile from the start page, then a formula tile of that hub.
  await Promise.all([page.waitForURL('**/hub/bohren'), page.click('main a.tile[href="/hub/bohren"]')]);
  check((await page.textContent('h1')).includes('Bohrbearbeitungsrechner'), 'drilling hub heading');
  check(await page.locator('main .tiles a.tile').count() === 13, 'drilling hub has 13 tiles');
  check((await page.getAttribute('a.back', 'href')) === '/', 'hub leads back to the start');
  check((await brokenLinks(own)).length === 0, `broken links on the hub: ${await brokenLinks(own)}`);
  await screenshot('hub-bohren');
  await Promise.all([page.waitForURL('**/formel/bohrzeit'), page.click('main a.tile[href="/formel/bohrzeit"]')]);
  const inputs = page.locator('form.calc input[name]');
  check(await inputs.count() > 0, 'drilling-time calculator shows its inputs');
  await inputs.first().fill('40');
  await Promise.all([page.waitForURL(/\/formel\/bohrzeit\?/), page.click('form.calc button[type=submit]')]);
  check(await page.locator('main div.result').count() === 1, 'the drilling time is calculated');
  check(await page.locator('main .error').count() === 0, 'no input message');

  // The search field of every page, then a formula hit.
  await page.fill('header form.search input[name=q]', 'Kreisfläche');
  await Promise.all([page.waitForURL('**/suche?q=*'), page.press('header form.search input[name=q]', 'Enter')]);
  const hit = page.locator('main ul.hits a[href^="/formeln?category=geometrie"]').first();
  check(await hit.count() === 1, 'search finds the circle-area formula');
  check((await brokenLinks(own)).length === 0, `broken links on the search page: ${await brokenLinks(own)}`);
  await screenshot('suche');
  await Promise.all([page.waitForURL('**/formeln?category=geometrie*'), hit.click()]);
  check(await page.locator('main a[href="/formel/kreisflache"]').count() === 1, 'the hit lists the circle area');

  await page.goto(base + '/formel/kreisflache?r=10');
  check((await page.textContent('main div.result')).includes('314.1592654'), 'circle area of r 10');
  // The star keeps the page as a favourite; the settings page lists it.
  await page.click('.topbar .fav-toggle');
  check((await page.textContent('.topbar .fav-toggle')) === '★', 'favourite star set');
  await page.goto(base + '/einstellungen');
  check(await page.locator('#favourites a[href="/formel/kreisflache?r=10"]').count() === 1, 'favourite listed in the settings');
  const sections = await page.$$eval('main h2', (hs) => hs.map((h) => h.textContent.trim()));
  check(sections.join('|') === 'Sprache|Einheiten|Favoriten|Über die Anwendung', `settings offered: ${sections.join(', ')}`);
  check(await page.locator('main select').count() === 0, 'no material to choose in the settings');
  res = await page.goto(base + '/wissenschaftlich');
  await page.fill('#expr', 'sqrt(25^2 - 7^2) + sin(30)');
  await page.click('#sci button[type=submit]');
  check((await page.textContent('#sci-out')).endsWith('= 24.5'), `scientific calculator: ${await page.textContent('#sci-out')}`);
  await screenshot('wissenschaftlich');
});
