// Sites a bot may reach, for the bot runner. The device node applies the same rules in C++
// (libs/protocol sites.hpp); one table of cases (tests/bots/site_cases.json) holds both to them.
// This file imports nothing: the runner loads it under the runtime's permission model.
//
// A site is an origin without path:
//   https://host[:port]            any host; the port is kept only when it is not 443
//   https://*.domain[:port]        every subdomain of `domain` (at any depth) but not the domain
//                                  itself; the domain holds a dot and is no IPv6 literal
//   http://localhost[:port], http://127.0.0.1[:port], http://[::1][:port]
//                                  plain HTTP only for local test pages; port kept unless 80
// Matching: ws: counts as http: and wss: as https:; other schemes never match. The port is the
// address's own or the scheme's default (443 for https and wss, 80 otherwise). An exact site
// matches the same scheme, host and port; a wildcard site matches only https: on its own port.

const LOOPBACK_HTTP_HOSTS = new Set(['localhost', '127.0.0.1', '[::1]']);

function asciiLower(text) {
  return text.replace(/[A-Z]/g, (c) => c.toLowerCase());
}

// Non-empty labels of ASCII letters, digits, '-' and '_', at most 63 characters each.
function isHostName(host) {
  if (host === '') return false;
  return host.split('.').every((label) => label.length > 0 && label.length <= 63 && /^[a-z0-9_-]+$/.test(label));
}

// "[<shortest form>]" of an IPv6 literal given in brackets, or null.
function ipv6Literal(bracketed) {
  const inner = bracketed.slice(1, -1);
  if (!/^[0-9A-Fa-f:.]+$/.test(inner)) return null;
  try {
    const host = new URL(`http://[${inner}]/`).hostname;
    return host.startsWith('[') ? host : null;
  } catch {
    return null;
  }
}

function parseOrigin(site) {
  let scheme;
  let rest;
  const head = asciiLower(site.slice(0, 8));
  if (head.startsWith('https://')) {
    scheme = 'https';
    rest = site.slice(8);
  } else if (head.startsWith('http://')) {
    scheme = 'http';
    rest = site.slice(7);
  } else {
    return null;
  }
  const authorityEnd = rest.search(/[/?#\\]/);
  const authority = authorityEnd < 0 ? rest : rest.slice(0, authorityEnd);
  if (authorityEnd >= 0 && rest.slice(authorityEnd) !== '/') return null;
  if (authority.includes('@')) return null;

  let host = authority;
  let port = '';
  let canonicalHost;
  if (host.startsWith('[')) {
    const close = host.indexOf(']');
    if (close < 0) return null;
    const after = host.slice(close + 1);
    host = host.slice(0, close + 1);
    if (after !== '') {
      if (after[0] !== ':') return null;
      port = after.slice(1);
    }
    canonicalHost = ipv6Literal(host);
    if (canonicalHost === null) return null;
  } else {
    const colon = host.indexOf(':');
    if (colon >= 0) {
      port = host.slice(colon + 1);
      host = host.slice(0, colon);
    }
    canonicalHost = asciiLower(host);
    const wildcard = canonicalHost.startsWith('*.');
    if (!isHostName(wildcard ? canonicalHost.slice(2) : canonicalHost)) return null;
  }
  let portText = '';
  if (port !== '') {
    if (!/^[0-9]+$/.test(port)) return null;
    const value = Number(port);
    if (value > 65535) return null;
    if (value !== defaultPort(scheme)) portText = String(value);
  }
  return { scheme, host: canonicalHost, port: portText };
}

function defaultPort(scheme) {
  return scheme === 'https' ? 443 : 80;
}

/** The normalised origin of `site`, or null when it is no valid site. */
export function normalizeBotSite(site) {
  if (typeof site !== 'string') return null;
  const origin = parseOrigin(site);
  if (origin === null) return null;
  if (origin.host.startsWith('*.')) {
    const domain = origin.host.slice(2);
    if (origin.scheme !== 'https' || !domain.includes('.')) return null;
  }
  if (origin.scheme === 'http' && !LOOPBACK_HTTP_HOSTS.has(origin.host)) return null;
  return `${origin.scheme}://${origin.host}${origin.port ? `:${origin.port}` : ''}`;
}

function siteRule(site) {
  const normal = normalizeBotSite(site);
  if (normal === null) return null;
  const origin = parseOrigin(normal);
  const wildcard = origin.host.startsWith('*.');
  return {
    scheme: origin.scheme,
    host: wildcard ? origin.host.slice(2) : origin.host,
    wildcard,
    port: origin.port ? Number(origin.port) : defaultPort(origin.scheme),
  };
}

function admitted(scheme, host, port, sites) {
  if (!Array.isArray(sites)) return false;
  for (const site of sites) {
    const rule = siteRule(site);
    if (rule === null || rule.port !== port) continue;
    if (rule.wildcard) {
      if (scheme === 'https' && host.length > rule.host.length + 1 && host.endsWith(`.${rule.host}`)) return true;
    } else if (rule.scheme === scheme && rule.host === host) {
      return true;
    }
  }
  return false;
}

/** Whether the absolute address `url` is admitted by `sites` (invalid sites admit nothing). */
export function isAllowedBotUrl(url, sites) {
  let parsed;
  try {
    parsed = new URL(String(url));
  } catch {
    return false;
  }
  let scheme = parsed.protocol.slice(0, -1);
  if (scheme === 'ws') scheme = 'http';
  if (scheme === 'wss') scheme = 'https';
  if (scheme !== 'http' && scheme !== 'https') return false;
  const port = parsed.port === '' ? defaultPort(scheme) : Number(parsed.port);
  return admitted(scheme, parsed.hostname, port, sites);
}

/**
 * Whether a tunnel to `host`:`port` (no scheme) is admitted: it is when it would be as https: or
 * as http:. `host` is a name, an IPv4 address or an IPv6 literal with or without brackets.
 */
export function isAllowedBotHostPort(host, port, sites) {
  const value = typeof port === 'string' && /^[0-9]{1,5}$/.test(port) ? Number(port) : port;
  if (!Number.isInteger(value) || value < 1 || value > 65535 || typeof host !== 'string') return false;
  let canonical;
  if (host.startsWith('[') && host.endsWith(']') && host.length > 2) {
    canonical = ipv6Literal(host);
  } else if (host.includes(':')) {
    canonical = ipv6Literal(`[${host}]`);
  } else {
    canonical = asciiLower(host);
    if (!isHostName(canonical)) return false;
  }
  if (canonical === null) return false;
  return admitted('https', canonical, value, sites) || admitted('http', canonical, value, sites);
}
