/*
 * Parses imported cookie text, JSON or Netscape, and keeps the accepted cookies in memory keyed by
 * normalized domain, path and name. Each parser records the line or list position of every cookie
 * and rejection; importIsolated then drops cookies without domain or name or outside the allowlist
 * and stores the rest. cookies_ and index_ stay in step, index_ mapping each key to its position
 * in cookies_.
 */
#include "cookie_jar.hpp"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "bridge_texts.hpp"
#include "velkarin/common/text.hpp"
#include "velkarin/common/utf8.hpp"

namespace velkarin::node_core {

namespace {

using common::trimSpace;

CookieRejection rejection(size_t line, std::string_view reason) {
    CookieRejection r;
    r.line = line;
    r.reason = reason;
    return r;
}

// Cookies differing only in a leading dot or the letter case of the domain, such as ".Example.com"
// and "example.com", share a key.
std::string cookieKey(const Cookie& c) {
    return normalizeCookieDomain(c.domain) + "|" + c.path + "|" + c.name;
}

// Comparison ignores ASCII case; anything other than strict or none, including an empty or missing
// value, becomes Lax.
std::string sameSiteOf(std::string_view text) {
    const std::string lower = common::lowerAscii(text);
    if (lower == "strict") return "Strict";
    if (lower == "none") return "None";
    return "Lax";
}

std::string textMember(const json::object& obj, std::string_view key) {
    return std::string(common::stringMember(obj, key).value_or(""));
}

Cookie cookieFromJson(const json::object& obj) {
    Cookie c;
    c.domain = textMember(obj, "domain");
    c.name = textMember(obj, "name");
    c.value = textMember(obj, "value");
    // An empty or missing path keeps the default "/".
    if (auto path = textMember(obj, "path"); !path.empty()) c.path = std::move(path);
    c.secure = common::boolMember(obj, "secure").value_or(false);
    c.httpOnly = common::boolMember(obj, "httpOnly").value_or(false);
    c.sameSite = sameSiteOf(textMember(obj, "sameSite"));
    if (const auto* v = obj.if_contains("expiresAt")) c.expiresAt = common::asNumber(*v);
    return c;
}

common::Result<ParsedCookies> parseJsonCookies(std::string_view text) {
    auto parsed = common::parseJson(text);
    if (!parsed) return parsed.error();
    ParsedCookies out;
    // Non-object entries are rejected with their position but still advance it, so in [{...}, 5,
    // {...}] the cookies get positions 1 and 3.
    auto take = [&out](const json::value& entry, size_t position) {
        if (!entry.is_object()) {
            out.rejected.push_back(rejection(position, bridge_texts::kInvalidJsonCookie));
            return;
        }
        out.cookies.push_back(cookieFromJson(entry.get_object()));
        out.lines.push_back(position);
    };
    if (parsed->is_array()) {
        size_t position = 0;
        for (const auto& entry : parsed->get_array()) take(entry, ++position);
    } else {
        take(*parsed, 1);
    }
    return out;
}

// An expiry column counts when it is a finite number above 0 ("" or text does not).
std::optional<double> expiryOf(std::string_view column) {
    const std::string text(trimSpace(column));
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod must consume the whole text: "12x" stops early and is refused, as are "0", negatives
    // and infinities.
    if (end != text.c_str() + text.size() || !std::isfinite(value) || value <= 0) return std::nullopt;
    return value;
}

// Every tab starts a column, so "a\t\tb" gives a, an empty column and b, and a trailing tab gives
// an empty last column.
std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> columns;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        columns.push_back(
            line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) return columns;
        start = tab + 1;
    }
}

ParsedCookies parseNetscapeCookies(std::string_view text) {
    constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";
    ParsedCookies out;
    size_t lineNumber = 0;
    size_t start = 0;
    // Using <= lets a last line without a newline be read; after a final newline the extra pass
    // sees an empty line and skips it.
    while (start <= text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = trimSpace(text.substr(start, end - start));  // also drops a CR
        start = end + 1;
        // Line numbers count every line, blank and comment lines included, so rejections point
        // into the text as given.
        ++lineNumber;
        if (line.empty()) continue;
        bool httpOnly = false;
        // The #HttpOnly_ prefix marks an http-only cookie and is stripped; any other line starting
        // with # is a comment.
        if (line.starts_with(kHttpOnlyPrefix)) {
            httpOnly = true;
            line.remove_prefix(kHttpOnlyPrefix.size());
        } else if (line.starts_with('#')) {
            continue;
        }
        const auto columns = splitTabs(line);
        // Fewer than seven columns is rejected; more are allowed and end up in the value.
        if (columns.size() < 7) {
            out.rejected.push_back(rejection(lineNumber, bridge_texts::kShortNetscapeLine));
            continue;
        }
        Cookie c;
        c.domain = std::string(columns[0]);
        c.path = columns[2].empty() ? "/" : std::string(columns[2]);
        // Column 1 is not read; column 3 means secure only when it equals true in any letter case.
        c.secure = common::lowerAscii(columns[3]) == "true";
        c.expiresAt = expiryOf(columns[4]);
        c.name = std::string(columns[5]);
        // The value is everything after the name, tabs included.
        c.value = std::string(line.substr(static_cast<size_t>(columns[6].data() - line.data())));
        c.httpOnly = httpOnly;
        out.cookies.push_back(std::move(c));
        out.lines.push_back(lineNumber);
    }
    return out;
}

// The host name of a site text, normalized; empty when there is none.
std::string siteHost(std::string_view site) {
    std::string text(trimSpace(site));
    if (text.find("://") == std::string::npos) text = "https://" + text;
    if (auto url = boost::urls::parse_uri(text); url && url->has_authority()) {
        return normalizeCookieDomain(url->host());
    }
    // When the URI parse fails, the host is cut by hand at the first "/" and then at the first
    // ":".
    std::string_view raw = trimSpace(site);
    raw = raw.substr(0, raw.find('/'));
    raw = raw.substr(0, raw.find(':'));
    return normalizeCookieDomain(raw);
}

}  // namespace

std::string normalizeCookieDomain(std::string_view domain) {
    std::string out = common::lowerAscii(trimSpace(domain));
    if (out.starts_with('.')) out.erase(0, 1);
    return out;
}

bool cookieDomainAllowed(std::string_view domain, const std::vector<std::string>& allowedDomains) {
    const std::string d = normalizeCookieDomain(domain);
    return std::any_of(allowedDomains.begin(), allowedDomains.end(), [&](const std::string& entry) {
        const std::string a = normalizeCookieDomain(entry);
        if (a.empty()) return false;
        // Entries that normalize to empty never match. With the entry example.com,
        // "Sub.Example.com" passes by the dot check, while badexample.com fails because the
        // character before the suffix is not a dot.
        return d == a || (d.size() > a.size() && d.ends_with(a) && d[d.size() - a.size() - 1] == '.');
    });
}

std::string redactCookieValue(std::string_view value) {
    const size_t chars = common::codePointCount(value);
    // Lengths count code points, and the cut points are byte offsets after the second and before
    // the last two code points, so "abcdefgh" becomes ab***gh without splitting a multi-byte
    // character.
    if (chars <= 4) return "****";
    const size_t head = common::codePointBoundary(value, 2);
    const size_t tail = common::codePointBoundary(value, chars - 2);
    return std::string(value.substr(0, head)) + "***" + std::string(value.substr(tail));
}

json::object redactedCookie(const Cookie& c) {
    return {{"domain", c.domain}, {"name", c.name},         {"path", c.path},
            {"secure", c.secure}, {"httpOnly", c.httpOnly}, {"redactedValue", redactCookieValue(c.value)}};
}

common::Result<ParsedCookies> parseCookieText(std::string_view raw) {
    const std::string_view text = trimSpace(raw);
    if (text.empty()) return ParsedCookies{};
    // JSON is parsed from the trimmed text, but Netscape text is passed untrimmed so that leading
    // blank lines still count in its line numbers.
    if (text.front() == '[' || text.front() == '{') return parseJsonCookies(text);
    return parseNetscapeCookies(raw);
}

json::object CookieImport::toJson() const {
    json::array list;
    for (const auto& r : rejected) {
        json::object entry{{"line", r.line}, {"reason", r.reason}};
        if (r.domain) entry["domain"] = *r.domain;
        if (r.name) entry["name"] = *r.name;
        list.push_back(std::move(entry));
    }
    return {{"importedCount", importedCount},
            {"rejectedCount", rejected.size()},
            {"rejected", std::move(list)},
            {"redactedPreview", redactedPreview}};
}

common::Result<CookieImport> CookieJar::importIsolated(std::string_view raw,
                                                       const std::vector<std::string>& allowedDomains) {
    auto parsed = parseCookieText(raw);
    if (!parsed) return parsed.error();
    CookieImport result;
    result.rejected = std::move(parsed->rejected);
    for (size_t i = 0; i < parsed->cookies.size(); ++i) {
        Cookie& c = parsed->cookies[i];
        const size_t line = parsed->lines[i];
        if (trimSpace(c.domain).empty() || c.name.empty()) {
            result.rejected.push_back(rejection(line, bridge_texts::kMissingDomainOrName));
            continue;
        }
        if (!cookieDomainAllowed(c.domain, allowedDomains)) {
            auto refused = rejection(line, bridge_texts::kDomainNotAllowed);
            refused.domain = c.domain;
            refused.name = c.name;
            result.rejected.push_back(std::move(refused));
            continue;
        }
        result.redactedPreview.push_back(redactedCookie(c));
        ++result.importedCount;
        // A repeated key overwrites the stored cookie in place, keeping its first position;
        // importedCount and the preview still count each accepted duplicate.
        auto [it, fresh] = index_.try_emplace(cookieKey(c), cookies_.size());
        if (fresh)
            cookies_.push_back(std::move(c));
        else
            cookies_[it->second] = std::move(c);
    }
    // Rejections are reported in text order, whichever step found them.
    std::stable_sort(result.rejected.begin(), result.rejected.end(),
                     [](const CookieRejection& a, const CookieRejection& b) { return a.line < b.line; });
    return result;
}

std::vector<Cookie> CookieJar::cookiesForSites(const std::vector<std::string>& sites) const {
    std::set<std::string> hosts;
    for (const auto& site : sites)
        if (auto host = siteHost(site); !host.empty()) hosts.insert(std::move(host));
    std::vector<Cookie> out;
    if (hosts.empty()) return out;
    for (const auto& c : cookies_) {
        const std::string domain = normalizeCookieDomain(c.domain);
        const bool belongs = std::any_of(hosts.begin(), hosts.end(), [&](const std::string& host) {
            return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                                      host[host.size() - domain.size() - 1] == '.');
        });
        if (belongs) out.push_back(c);
    }
    return out;
}

json::array CookieJar::redactedSummary() const {
    json::array out;
    for (const auto& c : cookies_) out.push_back(redactedCookie(c));
    return out;
}

std::vector<std::string> CookieJar::domains() const {
    std::set<std::string> distinct;
    // The set removes duplicates and sorts, so ".A.com" and "a.com" appear once as a.com.
    for (const auto& c : cookies_) distinct.insert(normalizeCookieDomain(c.domain));
    return {distinct.begin(), distinct.end()};
}

void CookieJar::clear() {
    cookies_.clear();
    index_.clear();
}

}  // namespace velkarin::node_core
