#pragma once
// The extension bridge's isolated cookie jar: cookies a user imports for the node's own browsers
// (bot runs), kept in memory only, restricted to the domains the import allows. Values leave the
// jar unmasked only through `cookiesForSites`, for the node's own use; everything shown over HTTP
// is the redacted form.
//
// Pure code (no event loop, no sockets), so the fuzz build compiles it on its own.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velkarin/common/json.hpp"

namespace velkarin::node_core {

namespace json = common::json;

struct Cookie {
    std::string domain;  //!< as imported; the jar keys and matches on its normalized form
    std::string name;
    std::string value;
    std::string path = "/";
    bool secure = false;
    bool httpOnly = false;
    std::string sameSite = "Lax";  //!< "Strict", "Lax" or "None"
    std::optional<double> expiresAt;
};

//! Trimmed, ASCII lower case, one leading dot removed.
std::string normalizeCookieDomain(std::string_view domain);

//! Whether `domain` is allowed: the allowlist is not empty and the normalized domain equals a
//! normalized entry or ends with "." followed by one.
bool cookieDomainAllowed(std::string_view domain, const std::vector<std::string>& allowedDomains);

//! "****" for values of at most 4 characters, else the first two, "***" and the last two.
std::string redactCookieValue(std::string_view value);

//! {domain, name, path, secure, httpOnly, redactedValue}: the only form cookies take over HTTP.
json::object redactedCookie(const Cookie& cookie);

struct CookieRejection {
    size_t line = 0;  //!< line number (Netscape text) or position in the list (JSON), from 1
    std::string reason;
    std::optional<std::string> domain;  //!< with the name, for domains outside the allowlist
    std::optional<std::string> name;
};

//! Cookies read from an import text, before the allowlist is applied.
struct ParsedCookies {
    std::vector<Cookie> cookies;
    std::vector<size_t> lines;  //!< the line (or position) of each cookie
    std::vector<CookieRejection> rejected;
};

//! Reads cookie text: JSON (an array of cookie objects or one object) when it starts with "[" or
//! "{" after trimming, else the Netscape cookie file format (LF or CR LF lines, "#HttpOnly_"
//! prefix, 7 tab-separated columns). Text that looks like JSON but does not parse is an error
//! with the parser's wording; blank text gives nothing.
common::Result<ParsedCookies> parseCookieText(std::string_view raw);

struct CookieImport {
    size_t importedCount = 0;
    std::vector<CookieRejection> rejected;
    json::array redactedPreview;  //!< the imported cookies, redacted, in import order

    //! {importedCount, rejectedCount, rejected, redactedPreview} (without `ok`).
    json::object toJson() const;
};

class CookieJar {
  public:
    //! Parses `raw`, rejects cookies without a domain or name and those outside `allowedDomains`,
    //! and stores the others, each replacing an earlier cookie with the same key (normalized
    //! domain, path and name).
    common::Result<CookieImport> importIsolated(std::string_view raw,
                                                const std::vector<std::string>& allowedDomains);

    //! The jar's cookies that belong to `sites` (URLs, or bare host names read with "https://"
    //! in front): those whose normalized domain is a site's host or a parent domain of it.
    //! Values unmasked, for the node's own browsers.
    std::vector<Cookie> cookiesForSites(const std::vector<std::string>& sites) const;

    //! Every cookie, redacted, in the order first stored.
    json::array redactedSummary() const;
    //! The distinct normalized domains, sorted by character code.
    std::vector<std::string> domains() const;
    size_t size() const { return cookies_.size(); }
    void clear();

  private:
    std::vector<Cookie> cookies_;
    std::map<std::string, size_t> index_;  //!< key → position in cookies_
};

}  // namespace velkarin::node_core
