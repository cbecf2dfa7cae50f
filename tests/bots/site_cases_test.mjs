// Runs the shared table of site cases through the runner's site matcher.
//   node site_cases_test.mjs <bot_sites.mjs> <site_cases.json>
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const [modulePath, tablePath] = process.argv.slice(2);
const sites = await import(pathToFileURL(modulePath).href);
const table = JSON.parse(readFileSync(tablePath, 'utf8'));

const failures = [];
// The runner loads the matcher under the permission model with nothing else allowed beside it.
const source = readFileSync(modulePath, 'utf8');
if (/^\s*import\b|\bimport\s*\(|\brequire\s*\(/m.test(source)) failures.push(`${modulePath} imports a module`);
const check = (label, actual, expected) => {
  if (actual !== expected) failures.push(`${label}: got ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
};
for (const [site, expected] of table.normalize) {
  check(`normalizeBotSite(${JSON.stringify(site)})`, sites.normalizeBotSite(site), expected);
}
for (const c of table.url) {
  check(`isAllowedBotUrl(${JSON.stringify(c.url)}, ${JSON.stringify(c.sites)})`, sites.isAllowedBotUrl(c.url, c.sites), c.allowed);
}
for (const c of table.hostPort) {
  const label = `isAllowedBotHostPort(${JSON.stringify(c.host)}, ${c.port}, ${JSON.stringify(c.sites)})`;
  check(label, sites.isAllowedBotHostPort(c.host, c.port, c.sites), c.allowed);
  // A tunnel's port arrives as digits in the proxy's request line.
  check(`${label} with the port as text`, sites.isAllowedBotHostPort(c.host, String(c.port), c.sites), c.allowed);
}
const total = table.normalize.length + table.url.length + 2 * table.hostPort.length;
if (failures.length > 0) {
  console.error(failures.join('\n'));
  console.error(`${failures.length} of ${total} site cases failed`);
  process.exit(1);
}
console.log(`${total} site cases passed`);
