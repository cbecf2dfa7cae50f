// The bot runner: runs one bot inside the script runtime's permission model.
//
// Input: one JSON job on standard input in two parts: a first line (playwright, sitesModule, entry,
// pkgDir, trusted), whose modules load at once, and the rest up to the end (endpoint, sites, input,
// secrets, limits). Output: one JSON event per line on standard output: {type "log", level, text},
// {type "artifact", name, mime, size, data}, {type "result", output} and {type "error", message}.
// Exit status 0 after a result, 1 after a failure.
//
// The node starts this file with read access to the bot's package, this file, the site matcher and
// the automation library, and write access to the run's tmp folder only. What the permission model
// does not cover is closed here before the bot's code runs: imports (a resolution hook admits only
// package files and a list of harmless built-ins), the built-in module getter, network globals,
// process killing; every text that leaves is masked against the credential values.
import fs from 'node:fs';
import { registerHooks } from 'node:module';
import process from 'node:process';
import { inspect } from 'node:util';

const SAFE_BUILTINS = new Set([
  'assert',
  'assert/strict',
  'buffer',
  'events',
  'path',
  'path/posix',
  'path/win32',
  'querystring',
  'string_decoder',
  'timers',
  'timers/promises',
  'url',
  'util',
  'util/types',
  'crypto',
]);
const NETWORK_GLOBALS = ['fetch', 'WebSocket', 'EventSource', 'Request', 'Response', 'Headers', 'FormData'];
const MESSAGE_MAX = 4000;
const BLOCKED_ORIGINS_MAX = 50;
const CONNECT_TIMEOUT_MS = 30000;
const MASK = '••••';
const MIME_BY_EXTENSION = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  webp: 'image/webp',
  gif: 'image/gif',
  pdf: 'application/pdf',
  json: 'application/json',
  txt: 'text/plain',
  csv: 'text/csv',
  html: 'text/html',
  md: 'text/markdown',
  xml: 'application/xml',
};
const ARTIFACT_NAME = /^[A-Za-z0-9][A-Za-z0-9._-]{0,127}$/;
// The automation library asks at load time whether it runs under WSL by probing these two paths;
// the permission model refuses the probe, so the runner answers it (no) while the library loads.
const WSL_PROBES = new Set(['/proc/sys/fs/binfmt_misc/WSLInterop', '/run/WSL']);

// Kept before the bot can replace anything on `process` or the prototypes.
const writeStdout = process.stdout.write.bind(process.stdout);
const exitProcess = process.exit.bind(process);
const getBuiltin = process.getBuiltinModule.bind(process);

let maskValues = [];

function mask(text) {
  let out = text;
  for (const [plain, escaped] of maskValues) {
    out = out.split(plain).join(MASK);
    if (escaped !== plain) out = out.split(escaped).join(MASK);
  }
  return out;
}

function maskJsonText(json) {
  let out = json;
  for (const [, escaped] of maskValues) out = out.split(escaped).join(MASK);
  return out;
}

function emit(event) {
  writeStdout(JSON.stringify(event) + '\n');
}

function render(parts) {
  return parts
    .map((p) => (typeof p === 'string' ? p : inspect(p, { depth: 4, breakLength: 120 })))
    .join(' ');
}

function emitLog(level, parts, logLine) {
  emit({ type: 'log', level, text: mask(render(parts)).slice(0, logLine) });
}

function errorText(err) {
  if (err instanceof Error) return `${err.name}: ${err.message}`;
  return `Error: ${String(err)}`;
}

function emitError(err) {
  emit({ type: 'error', message: mask(errorText(err)).slice(0, MESSAGE_MAX) });
}

function flushAndExit(code) {
  writeStdout('', () => exitProcess(code));
}

// The job comes in two parts: its first line, written as soon as the runner starts, and the rest
// up to the end of the input, written once the browser is there.
function readJobParts() {
  const chunks = [];
  let firstDone = false;
  let settleFirst;
  const first = new Promise((resolve, reject) => {
    settleFirst = { resolve, reject };
  });
  const rest = new Promise((resolve, reject) => {
    process.stdin.on('data', (c) => {
      chunks.push(c);
      if (firstDone || !c.includes(10)) return;
      firstDone = true;
      const text = Buffer.concat(chunks);
      const end = text.indexOf(10);
      chunks.length = 0;
      chunks.push(text.subarray(end + 1));
      settleFirst.resolve(text.subarray(0, end).toString('utf8'));
    });
    process.stdin.on('end', () => {
      const text = Buffer.concat(chunks).toString('utf8');
      if (!firstDone) {
        firstDone = true;
        settleFirst.resolve(text);
        resolve('{}');
      } else {
        resolve(text);
      }
    });
    process.stdin.on('error', (err) => {
      settleFirst.reject(err);
      reject(err);
    });
  });
  rest.catch(() => {});
  return { first, rest };
}

function importDenied(specifier) {
  const err = new Error(
    `Bot korumalı alanı: "${specifier}" içe aktarılamaz (yalnız paket dosyaları ve güvenli yerleşik modüller)`,
  );
  err.code = 'ERR_BOT_IMPORT_DENIED';
  return err;
}

function isBuiltinName(specifier) {
  return specifier.startsWith('node:') || getBuiltin('module').isBuiltin(specifier);
}

function installImportGuard(job) {
  const trusted = job.trusted;
  const pkgDir = job.pkgDir;
  registerHooks({
    resolve(specifier, context, nextResolve) {
      const parent = context.parentURL;
      if (parent === undefined || trusted.some((prefix) => parent.startsWith(prefix))) {
        return nextResolve(specifier, context);
      }
      if (isBuiltinName(specifier)) {
        const name = specifier.startsWith('node:') ? specifier.slice(5) : specifier;
        if (!SAFE_BUILTINS.has(name)) throw importDenied(specifier);
        return nextResolve(specifier, context);
      }
      const pathLike =
        specifier.startsWith('./') ||
        specifier.startsWith('../') ||
        specifier.startsWith('/') ||
        specifier.startsWith('file:');
      if (!pathLike) throw importDenied(specifier);
      // Judged before resolving, so that nothing outside the package is even probed; and again
      // after, on what the resolver made of it.
      let target;
      try {
        target = new URL(specifier, parent).href;
      } catch {
        throw importDenied(specifier);
      }
      if (!target.startsWith(pkgDir)) throw importDenied(specifier);
      const resolved = nextResolve(specifier, context);
      if (!resolved.url.startsWith(pkgDir)) throw importDenied(specifier);
      return resolved;
    },
  });
}

function prepareMasking(secrets, maskMin) {
  const values = new Set();
  for (const fields of Object.values(secrets ?? {})) {
    for (const value of Object.values(fields ?? {})) {
      if (typeof value === 'string' && value.length >= maskMin) values.add(value);
    }
  }
  maskValues = [...values]
    .sort((a, b) => b.length - a.length)
    .map((v) => [v, JSON.stringify(v).slice(1, -1)]);
}

async function loadLibrary(url) {
  const realExists = fs.existsSync;
  fs.existsSync = (p) => (WSL_PROBES.has(String(p)) ? false : realExists(p));
  try {
    return await import(url);
  } finally {
    fs.existsSync = realExists;
  }
}

function originOf(url) {
  try {
    const origin = new URL(url).origin;
    if (origin && origin !== 'null') return origin;
  } catch {
    // Not a URL the parser accepts: its beginning names it well enough.
  }
  return url.slice(0, 120);
}

async function openContext(browser, job, isAllowedBotUrl) {
  const context = await browser.newContext({ serviceWorkers: 'block', acceptDownloads: false });
  const blocked = new Set();
  await context.route('**/*', async (route) => {
    const url = route.request().url();
    if (/^(data|blob|about):/i.test(url) || isAllowedBotUrl(url, job.sites)) {
      await route.continue().catch(() => {});
      return;
    }
    const origin = originOf(url);
    if (!blocked.has(origin) && blocked.size < BLOCKED_ORIGINS_MAX) {
      blocked.add(origin);
      emit({ type: 'log', level: 'warn', text: mask(`engellendi (izinsiz site): ${origin}`) });
    }
    await route.abort('blockedbyclient').catch(() => {});
  });
  const page = await context.newPage();
  return { context, page };
}

function artifactBytes(data) {
  if (typeof data === 'string') return Buffer.from(data, 'utf8');
  if (Buffer.isBuffer(data)) return data;
  if (data instanceof ArrayBuffer) return Buffer.from(data);
  if (ArrayBuffer.isView(data)) return Buffer.from(data.buffer, data.byteOffset, data.byteLength);
  throw new Error('artifact: veri metin ya da bayt olmalı');
}

function makeBotContext(job, page, context) {
  const limits = job.limits;
  let artifactsTotal = 0;
  const secrets = job.secrets ?? {};
  return {
    page,
    context,
    input: job.input ?? {},
    secrets: Object.freeze({
      get(name) {
        if (typeof name !== 'string' || !Object.hasOwn(secrets, name)) {
          throw new Error(`giriş bilgisi tanımlı değil: ${name}`);
        }
        return Object.freeze({ ...secrets[name] });
      },
    }),
    log: (...parts) => emitLog('info', parts, limits.logLine),
    artifact(name, data, mime) {
      if (typeof name !== 'string' || !ARTIFACT_NAME.test(name)) {
        throw new Error(`artifact: geçersiz dosya adı: ${String(name).slice(0, 80)}`);
      }
      const bytes = artifactBytes(data);
      if (bytes.length > limits.artifact) {
        throw new Error(`artifact: ${name} çok büyük (en çok ${Math.round(limits.artifact / 1048576)} MB)`);
      }
      if (artifactsTotal + bytes.length > limits.artifacts) {
        throw new Error(`artifact: çalışma başına toplam ${Math.round(limits.artifacts / 1048576)} MB aşıldı`);
      }
      artifactsTotal += bytes.length;
      const dot = name.lastIndexOf('.');
      const extension = dot >= 0 ? name.slice(dot + 1).toLowerCase() : '';
      emit({
        type: 'artifact',
        name,
        mime: typeof mime === 'string' && mime ? mime : (MIME_BY_EXTENSION[extension] ?? 'application/octet-stream'),
        size: bytes.length,
        data: bytes.toString('base64'),
      });
    },
  };
}

function routeConsole(logLine) {
  const to = (level) => (...parts) => emitLog(level, parts, logLine);
  console.log = to('info');
  console.info = to('info');
  console.debug = to('info');
  console.warn = to('warn');
  console.error = to('error');
}

function lockDown() {
  for (const name of NETWORK_GLOBALS) delete globalThis[name];
  Object.defineProperty(process, 'getBuiltinModule', {
    value: (id) => {
      const name = typeof id === 'string' && id.startsWith('node:') ? id.slice(5) : id;
      if (!SAFE_BUILTINS.has(name)) throw importDenied(String(id));
      return getBuiltin(id);
    },
    writable: false,
    configurable: false,
  });
  // process.kill sits on the raw _kill, and _debugProcess signals another process too: all of
  // them would let a bot signal any process of the user, the node included.
  for (const name of ['kill', '_kill', '_debugProcess', '_debugEnd']) {
    Object.defineProperty(process, name, {
      value: () => {
        throw new Error('Bot korumalı alanı: process.kill kapalı');
      },
      writable: false,
      configurable: false,
    });
  }
}

function resultJson(value, limits) {
  let json;
  try {
    json = JSON.stringify(value === undefined ? null : value);
  } catch (err) {
    throw new Error(`çıktı JSON'a çevrilemedi: ${err.message}`);
  }
  if (json === undefined) json = 'null';
  const masked = maskJsonText(json);
  if (Buffer.byteLength(masked, 'utf8') > limits.output) {
    throw new Error(`çıktı çok büyük (en çok ${Math.round(limits.output / 1024)} KB JSON)`);
  }
  return JSON.parse(masked);
}

async function prepare() {
  const parts = readJobParts();
  const start = JSON.parse(await parts.first);
  installImportGuard(start);
  // Loaded while the node launches the browser; awaited once the job is whole.
  const sitesModule = import(start.sitesModule);
  const library = loadLibrary(start.playwright);
  sitesModule.catch(() => {});
  library.catch(() => {});
  const job = { ...start, ...JSON.parse(await parts.rest) };
  prepareMasking(job.secrets, job.limits.maskMin);
  routeConsole(job.limits.logLine);
  process.on('unhandledRejection', (reason) => emitError(reason));
  process.on('uncaughtException', (err) => emitError(err));
  const { isAllowedBotUrl } = await sitesModule;
  const { chromium } = await library;
  const browser = await chromium.connect(job.endpoint, { timeout: CONNECT_TIMEOUT_MS });
  const { context, page } = await openContext(browser, job, isAllowedBotUrl);
  lockDown();
  return { job, browser, botContext: makeBotContext(job, page, context) };
}

async function main() {
  let prepared;
  try {
    prepared = await prepare();
  } catch (err) {
    const message = err instanceof Error ? err.message : String(err);
    emit({ type: 'error', message: mask(`çalıştırıcı başlatılamadı: ${message}`).slice(0, MESSAGE_MAX) });
    flushAndExit(1);
    return;
  }
  const { job, browser, botContext } = prepared;
  let code = 1;
  try {
    const mod = await import(job.entry);
    if (typeof mod.default !== 'function') {
      throw new Error(
        'bot dosyası varsayılan olarak bir run() işlevi dışa aktarmalı (export default async function run…)',
      );
    }
    const value = await mod.default(botContext);
    emit({ type: 'result', output: resultJson(value, job.limits) });
    code = 0;
  } catch (err) {
    emitError(err);
  }
  await browser.close().catch(() => {});
  flushAndExit(code);
}

main();
