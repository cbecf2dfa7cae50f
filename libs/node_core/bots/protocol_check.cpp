/*
 * Checks the automation protocol traffic that passes through a relay. Client messages go to
 * checkProtocolMessage, which refuses listed methods, context options that set a proxy or record
 * to disk, uploads from local paths, and addresses the bot may not use. Server messages go to
 * checkServerMessage, which uses a cheap byte scan to find internal schemes and parses the JSON
 * only when the scan hits. It then reports a frame that navigated to, or was created at, such an
 * address. A refusal reason is turned into an error reply for the original request id by
 * refusalReply.
 */
#include "protocol_check.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "relay_texts.hpp"

namespace velkarin::node_core {

namespace {

// For these methods, a request whose params contain proxy, recordVideo or recordHar is refused;
// any other params pass.
constexpr std::array<std::string_view, 3> kContextCreating = {"newContext", "newContextForReuse", "newPage"};

struct AddressCarrying {
    std::string_view method;
    BotAddressKind kind;
};
// The kind decides which schemes are allowed. Navigate also admits data: and about:blank, while
// Network admits only http: and https: with a host.
constexpr std::array kAddressCarrying = {
    AddressCarrying{"goto", BotAddressKind::Navigate},
    AddressCarrying{"continue", BotAddressKind::Network},
    AddressCarrying{"redirectNavigationRequest", BotAddressKind::Network},
    AddressCarrying{"addScriptTag", BotAddressKind::Network},
    AddressCarrying{"addStyleTag", BotAddressKind::Network},
};

// Schemes of local files and the browser's own pages; a frame that reaches one trips the relay.
constexpr std::array<std::string_view, 7> kInternalSchemes = {
    "file:", "chrome:", "chrome-untrusted:", "chrome-extension:", "devtools:", "view-source:", "filesystem:",
};

// Lowers ASCII letters only and does not depend on the locale, so every other byte is returned
// unchanged.
char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isSchemeChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

// An address as a browser reads it: C0 controls and spaces trimmed from both ends, tabs and line
// breaks inside removed.
std::string browserTrimmed(std::string_view url) {
    // The unsigned cast keeps bytes 0x80 and above, which are negative as a plain char, from
    // counting as trimmable.
    auto isTrimmed = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!url.empty() && isTrimmed(url.front())) url.remove_prefix(1);
    while (!url.empty() && isTrimmed(url.back())) url.remove_suffix(1);
    std::string out;
    out.reserve(url.size());
    for (char c : url)
        if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
    return out;
}

// The lower-case scheme of an address, or nothing when it does not start with one.
std::optional<std::string> schemeOf(std::string_view url) {
    const size_t colon = url.find(':');
    // A colon at position 0, as in ":x", means there is no scheme.
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view scheme = url.substr(0, colon);
    // The scheme must start with a letter and use only scheme characters, so "1http:" and "ht tp:"
    // give nothing.
    const char first = asciiLower(scheme.front());
    if (first < 'a' || first > 'z' || !std::all_of(scheme.begin(), scheme.end(), isSchemeChar))
        return std::nullopt;
    std::string lowered(scheme);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), asciiLower);
    return lowered;
}

// Whether the part of an http(s) address after "<scheme>:" names a host, with a valid port if any.
bool hasHttpHost(std::string_view rest) {
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
    // Everything up to the last "@" is dropped, so "a@b@host:81" leaves "host:81".
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(0, close + 1);
        const std::string_view after = authority.substr(close + 1);
        // After the closing bracket only a port is allowed, so "[::1]x" is rejected.
        if (!after.empty() && after.front() != ':') return false;
        if (!after.empty()) port = after.substr(1);
    } else if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty() || host == "[]") return false;
    // Allowing at most five digits keeps stoul from overflowing before the range test. "99999"
    // fails the test, while "08080" passes as 8080.
    if (port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    return port.empty() || std::stoul(std::string(port)) <= 65535;
}

bool isAboutBlank(std::string_view afterScheme) {
    // The query and fragment are ignored, so "BLANK?x" passes but "//blank" or "blank/" does not.
    const std::string_view path = afterScheme.substr(0, afterScheme.find_first_of("?#"));
    return path.size() == 5 &&
           std::equal(path.begin(), path.end(), "blank", [](char a, char b) { return asciiLower(a) == b; });
}

// The internal scheme an address starts with, if any.
std::optional<std::string> internalSchemeOf(std::string_view url) {
    const auto scheme = schemeOf(browserTrimmed(url));
    if (!scheme) return std::nullopt;
    const std::string withColon = *scheme + ":";
    for (std::string_view s : kInternalSchemes)
        if (s == withColon) return withColon;
    return std::nullopt;
}

// Whether `text` holds one of the internal schemes anywhere (case-insensitively). Colons are rare
// in the bulk of large messages (base64 bodies, page text), so this walks colon to colon.
bool mentionsInternalScheme(std::string_view text) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    while (p < end) {
        const void* hit = std::memchr(p, ':', static_cast<size_t>(end - p));
        if (!hit) return false;
        const char* colon = static_cast<const char*>(hit);
        // before counts the characters up to and including this colon, so a scheme longer than
        // that cannot end here and is skipped.
        const size_t before = static_cast<size_t>(colon - begin) + 1;  // up to and with the colon
        for (std::string_view s : kInternalSchemes) {
            if (s.size() > before) continue;
            const char* start = colon + 1 - s.size();
            if (std::equal(s.begin(), s.end(), start, [](char a, char b) { return a == asciiLower(b); }))
                return true;
        }
        p = colon + 1;
    }
    return false;
}

std::optional<std::string> internalUrlMember(const json::object* obj) {
    // A missing object or a url that is not a string counts as no internal address.
    if (!obj) return std::nullopt;
    const auto url = common::stringMember(*obj, "url");
    if (!url) return std::nullopt;
    return internalSchemeOf(*url);
}

}  // namespace

bool isAllowedBotNavigation(std::string_view url, BotAddressKind kind) {
    const std::string trimmed = browserTrimmed(url);
    const auto scheme = schemeOf(trimmed);
    if (!scheme) return false;
    const std::string_view rest = std::string_view(trimmed).substr(scheme->size() + 1);
    // http: and https: need a host with a valid port, whatever the kind. Any other scheme, such as
    // "javascript:", passes only for Navigate, and only data: or about:blank.
    if (*scheme == "http" || *scheme == "https") return hasHttpHost(rest);
    if (kind != BotAddressKind::Navigate) return false;
    return *scheme == "data" || (*scheme == "about" && isAboutBlank(rest));
}

std::optional<std::string> checkProtocolMessage(const json::value& msg) {
    const json::object* obj = msg.if_object();
    const auto method = obj ? common::stringMember(*obj, "method") : std::nullopt;
    // A message that is not an object, or has no string method, is refused as malformed.
    if (!method) return std::string(relay_texts::kMalformed);

    // Denied methods are refused before params are looked at, so no params can make them pass.
    for (const auto& denied : DENIED_METHODS)
        if (denied.method == *method) return relay_texts::methodReason(*method, denied.reason);

    const json::value* paramsValue = obj->if_contains("params");
    const json::object* params = paramsValue ? paramsValue->if_object() : nullptr;
    // Without a params object, none of the checks below apply and the message passes.
    if (!params) return std::nullopt;

    if (std::find(kContextCreating.begin(), kContextCreating.end(), *method) != kContextCreating.end()) {
        if (params->contains("proxy"))
            return relay_texts::methodReason(*method, relay_texts::kPerContextProxy);
        if (params->contains("recordVideo") || params->contains("recordHar"))
            return relay_texts::methodReason(*method, relay_texts::kRecordingToDisk);
        return std::nullopt;
    }
    if (*method == "setInputFiles") {
        if (params->contains("localPaths") || params->contains("localDirectory"))
            return std::string(relay_texts::kLocalUploadPaths);
        return std::nullopt;
    }
    for (const auto& carrying : kAddressCarrying) {
        if (carrying.method != *method) continue;
        const json::value* url = params->if_contains("url");
        // A missing url passes, but a url that is present and not a string is refused.
        if (!url) return std::nullopt;
        if (url->is_string() && isAllowedBotNavigation(url->get_string(), carrying.kind)) return std::nullopt;
        std::string reason = relay_texts::methodReason(*method, relay_texts::kHttpOnly);
        // The reason is assembled from pieces: the http-only text, then the about:blank note for
        // navigations only, then the local-pages note.
        if (carrying.kind == BotAddressKind::Navigate) reason += relay_texts::kAboutBlankToo;
        reason += relay_texts::kNoLocalPages;
        return reason;
    }
    return std::nullopt;
}

std::optional<std::string> checkServerMessage(std::string_view text) {
    // Most messages have no internal scheme, so they skip JSON parsing entirely. A message that
    // does not parse, or is not an object, passes.
    if (!mentionsInternalScheme(text)) return std::nullopt;
    auto parsed = common::parseJson(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const json::object& message = parsed->get_object();
    const auto method = common::stringMember(message, "method");
    const json::value* paramsValue = message.if_contains("params");
    const json::object* params = paramsValue ? paramsValue->if_object() : nullptr;
    if (!method || !params) return std::nullopt;
    if (*method == "navigated") return internalUrlMember(params);
    // A missing type compares unequal to "Frame", so other created objects are not checked.
    if (*method == "__create__" && common::stringMember(*params, "type") == "Frame") {
        const json::value* initializer = params->if_contains("initializer");
        return internalUrlMember(initializer ? initializer->if_object() : nullptr);
    }
    return std::nullopt;
}

std::string refusalReply(const json::value& id, std::string_view reason) {
    std::string message(relay_texts::kReplyPrefix);
    message += reason;
    json::object error{{"message", message}, {"name", "Error"}};
    // The reply has the form {"id": id, "error": {"error": {"message": prefix + reason, "name":
    // "Error"}}}, answering the refused request by its own id.
    json::object reply{{"id", id}, {"error", json::object{{"error", std::move(error)}}}};
    return common::stringifyJson(reply);
}

}  // namespace velkarin::node_core
