#include "velkarin/common/url.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <algorithm>
#include <cctype>

namespace velkarin::common {

namespace {
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}
std::string defaultPort(const std::string& scheme) {
    if (scheme == "http" || scheme == "ws") return "80";
    if (scheme == "https" || scheme == "wss") return "443";
    return "";
}
}  // namespace

std::string ParsedUrl::effectivePort() const {
    return port.empty() ? defaultPort(scheme) : port;
}

std::string ParsedUrl::bareHost() const {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

std::string ParsedUrl::origin() const {
    std::string out = scheme + "://" + host;
    if (!port.empty() && port != defaultPort(scheme)) out += ":" + port;
    return out;
}

Result<ParsedUrl> parseUrl(std::string_view text) {
    auto r = boost::urls::parse_uri(text);
    if (!r) return fail(r.error().message());
    const boost::urls::url_view& u = *r;
    ParsedUrl p;
    p.scheme = lower(u.scheme());
    p.host = lower(u.encoded_host());  // IP literals keep their brackets here
    if (p.host.empty()) return fail("address has no host");
    if (u.has_port()) {
        p.port = std::string(u.port());
        if (p.port.empty()) return fail("address has an empty port");
        // Leading zeros are not part of the port's value.
        p.port.erase(0, std::min(p.port.find_first_not_of('0'), p.port.size() - 1));
        if (p.port.size() > 5 || std::stoul(p.port) > 65535) return fail("port out of range");
    }
    p.hasUserInfo = u.has_userinfo();
    p.target = std::string(u.encoded_path());
    // After an authority the path is empty or starts with "/". The parser of Boost 1.81 reads
    // "http://127.0.0.1.evil.test/" as the host 127.0.0.1 followed by the path ".evil.test/".
    if (!p.target.empty() && p.target.front() != '/') return fail("address has an invalid host");
    if (p.target.empty()) p.target = "/";
    if (u.has_query()) p.target += "?" + std::string(u.encoded_query());
    return p;
}

bool isLoopbackHost(std::string_view host) {
    return host == "localhost" || host == "127.0.0.1" || host == "[::1]" || host == "::1";
}

}  // namespace velkarin::common
