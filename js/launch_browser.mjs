// Starts the bots' Chromium as an automation browser server on the loopback interface.
//
// Input: one JSON object on standard input {playwright, executablePath, headless, proxyServer,
// extensionArgs}; `playwright` is the file URL of the automation library's module entry. Output: one
// JSON line {"wsEndpoint": "..."} once the server listens, or {"error": "..."} and exit status 1.
// The browser is closed when standard input ends (the node closed its end or died) or on a signal,
// so the server never outlives the node that started it.
import process from 'node:process';

const FIXED_ARGS = [
  '--force-webrtc-ip-handling-policy=disable_non_proxied_udp',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];
const LAUNCH_TIMEOUT_MS = 30000;

// Standard input stays in flowing mode for the whole life of the launcher: its first line is the
// options, its end is the order to close. (A stream paused and resumed around the browser's start
// did not report its end.)
let stdinEnded = false;
let onStdinEnd = () => {};
function readOptionsLine() {
  return new Promise((resolve, reject) => {
    let text = '';
    let done = false;
    process.stdin.on('data', (chunk) => {
      if (done) return;
      text += chunk.toString('utf8');
      const nl = text.indexOf('\n');
      if (nl >= 0) {
        done = true;
        resolve(text.slice(0, nl));
      }
    });
    process.stdin.on('end', () => {
      stdinEnded = true;
      if (!done) {
        done = true;
        resolve(text);
      }
      onStdinEnd();
    });
    process.stdin.on('error', reject);
  });
}

function writeLine(obj) {
  return new Promise((resolve) => process.stdout.write(JSON.stringify(obj) + '\n', () => resolve()));
}

// A stop asked for while the browser is still starting takes effect once it has started, so that
// the library can remove the browser's temporary profile on the way out.
let server = null;
let stopRequested = false;
async function shutdown() {
  stopRequested = true;
  if (!server) return;
  const started = server;
  server = null;
  try {
    await started.close();
  } catch {
    // The browser is gone already; nothing is left to close.
  }
  process.exit(0);
}

async function main() {
  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(signal, shutdown);
  onStdinEnd = shutdown;
  let options;
  try {
    options = JSON.parse(await readOptionsLine());
  } catch (err) {
    await writeLine({ error: `bad options: ${err.message}` });
    process.exit(1);
  }
  // The node has already kept only the extension arguments a bot browser may have.
  const extensionArgs = Array.isArray(options.extensionArgs) ? options.extensionArgs : [];
  let launched;
  try {
    const { chromium } = await import(options.playwright);
    launched = await chromium.launchServer({
      executablePath: options.executablePath,
      headless: options.headless !== false,
      host: '127.0.0.1',
      port: 0,
      proxy: { server: options.proxyServer },
      args: [...FIXED_ARGS, ...extensionArgs],
      handleSIGINT: false,
      handleSIGTERM: false,
      handleSIGHUP: false,
      timeout: LAUNCH_TIMEOUT_MS,
    });
  } catch (err) {
    await writeLine({ error: String(err && err.message ? err.message : err).slice(0, 4000) });
    process.exit(1);
  }
  server = launched;
  if (stopRequested || stdinEnded) {
    await shutdown();
    return;
  }
  await writeLine({ wsEndpoint: launched.wsEndpoint() });
}

main();
