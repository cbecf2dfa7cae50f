/*
 * Provides shared field forms for the protocol schemas: small builders that return text, integer
 * or choice schemas with fixed limits and patterns. It also supplies refinements that check
 * relative folders, absolute URLs, http and https URLs, and base64 text. Each refinement looks at
 * the string value and returns either an error message or nothing.
 */
#include "velkarin/protocol/forms.hpp"

#include <boost/url/parse.hpp>

#include <array>

#include "wire_texts.hpp"

namespace velkarin::protocol {

namespace {

// Reports kRelativeFolder whenever isRelativeFolder refuses the text.
std::optional<std::string> relativeFolderCheck(json::value& v) {
    if (!isRelativeFolder(v.get_string())) return std::string(texts::kRelativeFolder);
    return std::nullopt;
}

// Accepts the standard base64 alphabet, with or without trailing padding.
bool isBase64(std::string_view s) {
    static const auto alphabet = [] {
        std::array<bool, 256> table{};
        for (unsigned char c :
             std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")) {
            table[c] = true;
        }
        return table;
    }();
    // Padding: at most two '=' and only at the end of a text whose length is a multiple of four.
    size_t end = s.size();
    // Traces: "QQ==" strips to end 2 with length 4, so it is valid. "QQ=" fails because length 3
    // is not a multiple of four. "Q" fails because end % 4 is 1. Unpadded "QQ" passes.
    for (int pad = 0; pad < 2 && end > 0 && s[end - 1] == '='; ++pad) --end;
    if (end < s.size() && s.size() % 4 != 0) return false;
    bool ok = true;
    // An '=' anywhere before the stripped end is outside the alphabet, so it fails.
    for (size_t i = 0; i < end; ++i) ok &= alphabet[static_cast<unsigned char>(s[i])];
    return ok && end % 4 != 1;
}

}  // namespace

// Refuses absolute forms, meaning a leading slash or backslash or a drive prefix such as "C:x". It
// also refuses any segment that is exactly "..", with either separator counting.
bool isRelativeFolder(std::string_view path) {
    if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return false;
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        return false;
    }
    size_t start = 0;
    // The <= test lets the segment after the last separator be checked too, so "a\.." is refused
    // while "a..b" is accepted.
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

Schema levelForm() {
    return oneOf({"read", "approve", "auto"});
}
Schema runIdForm() {
    return text().pattern("[A-Za-z0-9_-]{1,64}");
}
Schema agentIdForm() {
    return text().pattern("[a-z][a-z0-9_]{1,31}");
}
Schema terminalIdForm() {
    return text().pattern("[A-Za-z0-9_-]{1,64}");
}
Schema requestIdForm() {
    return text().min(1).max(64);
}
Schema devicePathForm() {
    return text().min(1).max(1024);
}
Schema mirrorPathForm() {
    return text().min(1).max(1024);
}
Schema relativeFolderForm() {
    return text().max(512).refine(relativeFolderCheck);
}
Schema columnsForm() {
    return integer().min(2).max(1000);
}
Schema rowsForm() {
    return integer().min(1).max(500);
}

// Requires an absolute URI with a scheme, so a relative reference such as "/x" fails.
Schema urlForm() {
    return text().refine([](json::value& v) -> std::optional<std::string> {
        if (!boost::urls::parse_absolute_uri(std::string_view(v.get_string())))
            return std::string(texts::kNotUrl);
        return std::nullopt;
    });
}

Schema httpUrlForm() {
    return text().refine([](json::value& v) -> std::optional<std::string> {
        auto u = boost::urls::parse_absolute_uri(std::string_view(v.get_string()));
        if (!u ||
            (u->scheme_id() != boost::urls::scheme::http && u->scheme_id() != boost::urls::scheme::https) ||
            !u->has_authority() || u->encoded_host().empty()) {
            return std::string(texts::kNotHttpUrl);
        }
        return std::nullopt;
    });
}

// The caller sets the length cap in characters; the refinement then checks the alphabet and
// padding.
Schema base64Form(double maxChars) {
    return text().max(maxChars).refine([](json::value& v) -> std::optional<std::string> {
        if (!isBase64(v.get_string())) return std::string(texts::kNotBase64);
        return std::nullopt;
    });
}

}  // namespace velkarin::protocol
