// The bot of the relay benchmark: connects to a browser server (straight or through the node's
// relay), opens a page and does `page.evaluate` round trips one after another, as a bot driving a
// page does.
//
//   node bot_relay_bot.mjs <file URL of playwright-core's index.mjs> <ws endpoint> <round trips>
//
// Prints one JSON line {"roundTrips", "seconds"}: the timed loop only (after the connection, the
// page and a short warm-up). Every answer is checked, so a relay that loses or mixes up calls fails
// the run (exit status 1).
import process from 'node:process';

const [playwrightUrl, endpoint, countText] = process.argv.slice(2);
const roundTrips = Number.parseInt(countText, 10);
const WARM_UP = 100;

async function main() {
  const { chromium } = await import(playwrightUrl);
  const browser = await chromium.connect(endpoint);
  try {
    const page = await (await browser.newContext()).newPage();
    for (let i = 0; i < WARM_UP; i++) await page.evaluate((n) => n + 1, i);
    const start = process.hrtime.bigint();
    for (let i = 0; i < roundTrips; i++) {
      const answer = await page.evaluate((n) => n * 2, i);
      if (answer !== i * 2) throw new Error(`round trip ${i}: answer ${answer}`);
    }
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    process.stdout.write(JSON.stringify({ roundTrips, seconds }) + '\n');
  } finally {
    await browser.close();
  }
}

main().catch((err) => {
  process.stderr.write(`bot_relay_bot: ${err.stack || err}\n`);
  process.exit(1);
});
