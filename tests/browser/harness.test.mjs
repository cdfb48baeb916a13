// The harness itself: kernwerk answers in the browser, and the checks see a failing request.
import { run } from './lib.mjs';

await run(async ({ page, base, check, screenshot }) => {
  const res = await page.goto(base + '/health');
  check(res.status() === 200, `/health answered ${res.status()}`);
  const body = await page.textContent('body');
  check(body.includes('"status":"ok"'), `/health body: ${body}`);
  await screenshot('health');
});
