// The baseline of the bot run start benchmark: the same Chromium started straight from Playwright,
// headless, with the flags the bot browser launcher gives it, up to a page that is ready for use.
//
//   node run_bot_start_baseline.mjs <automation library module entry> <chromium executable>
// Prints "ready" once a page is open, then closes the browser and exits.
import process from 'node:process';
import { pathToFileURL } from 'node:url';

const [entry, executablePath] = process.argv.slice(2);
const { chromium } = await import(pathToFileURL(entry).href);
const browser = await chromium.launch({
  executablePath,
  headless: true,
  args: [
    '--force-webrtc-ip-handling-policy=disable_non_proxied_udp',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--no-first-run',
  ],
  timeout: 30000,
});
const context = await browser.newContext({ serviceWorkers: 'block', acceptDownloads: false });
await context.newPage();
process.stdout.write('ready\n');
await browser.close();
