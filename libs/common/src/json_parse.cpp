// Reading JSON from peers: bounded in depth and in memory, and as lenient as a browser about lone
// surrogate escapes.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "byte_scan.hpp"
#include "velkarin/common/json.hpp"
#include "velkarin/common/large_memory.hpp"

namespace velkarin::common {

namespace {

//! Values a text may hold whatever its size, and bytes of text that allow one more.
constexpr size_t kFreeValues = size_t{1} << 19;
constexpr size_t kBytesPerValue = 16;

//! Index just past the string whose opening quote is at `open`, or the text's size when it is
//! not closed. Escapes are skipped whole; a lone control character is stepped over (the parser
//! refuses it later).
size_t skipString(std::string_view s, size_t open) {
    size_t i = open + 1;
    const size_t n = s.size();
    while (i < n) {
        i += detail::jsonPlainPrefix(s.data() + i, n - i);
        if (i >= n) break;
        if (s[i] == '"') return i + 1;
        i += s[i] == '\\' ? 2 : 1;
    }
    return n;
}

// Counts what the parse would build (values, keys) and how deep it nests, without building it, so
// that a text can be refused before it costs anything. Text inside strings is skipped a block at a
// time; the rest is structure and numbers, which a refused text is mostly made of.
std::optional<JsonRefusal> checkShape(std::string_view s) {
    const size_t maxValues = kFreeValues + s.size() / kBytesPerValue;
    size_t values = 1;
    size_t depth = 0;
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        switch (s[i]) {
            case '"':
                i = skipString(s, i);
                continue;
            case '[':
            case '{':
                ++values;  // the first item is not preceded by a comma
                if (++depth > kJsonMaxDepth) return JsonRefusal::TooDeep;
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            case ',':
            case ':':
                ++values;
                break;
            default:
                break;
        }
        if (values > maxValues) return JsonRefusal::OverBudget;
        ++i;
    }
    return std::nullopt;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

//! The code unit of the escape "\uXXXX" starting at `i`, or -1 when there is none.
long escapedUnit(std::string_view s, size_t i) {
    if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
    long unit = 0;
    for (size_t k = 2; k < 6; ++k) {
        const int h = hexValue(s[i + k]);
        if (h < 0) return -1;
        unit = unit * 16 + h;
    }
    return unit;
}

// Where the text has an escape of half a surrogate pair without its other half: the offsets of
// their backslashes.
std::vector<size_t> loneSurrogateEscapes(std::string_view s) {
    std::vector<size_t> lone;
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        if (s[i] != '"') {
            ++i;
            continue;
        }
        ++i;  // inside a string up to its closing quote
        while (i < n) {
            i += detail::jsonPlainPrefix(s.data() + i, n - i);
            if (i >= n) break;
            if (s[i] == '"') {
                ++i;
                break;
            }
            if (s[i] != '\\') {
                ++i;
                continue;
            }
            const long unit = escapedUnit(s, i);
            if (unit < 0xd800 || unit > 0xdfff) {
                i += 2;
                continue;
            }
            const long next = escapedUnit(s, i + 6);
            if (unit <= 0xdbff && next >= 0xdc00 && next <= 0xdfff) {
                i += 12;  // a whole pair
                continue;
            }
            lone.push_back(i);
            i += 6;
        }
    }
    return lone;
}

Result<json::value> parseBounded(std::string_view text, JsonRefusal* refusal,
                                 const json::storage_ptr& storage) {
    json::parse_options options;
    options.max_depth = kJsonMaxDepth;
    boost::system::error_code ec;
    json::value v = json::parse(text, ec, storage, options);
    if (!ec) return v;
    if (refusal) *refusal = ec == json::error::too_deep ? JsonRefusal::TooDeep : JsonRefusal::Syntax;
    return fail(ec.message());
}

Result<json::value> parseInto(std::string_view text, JsonRefusal* refusal, const json::storage_ptr& storage) {
    if (auto refused = checkShape(text)) {
        if (refusal) *refusal = *refused;
        return fail(*refused == JsonRefusal::TooDeep ? "JSON nested too deep" : "JSON holds too many values");
    }
    auto parsed = parseBounded(text, refusal, storage);
    if (parsed) return parsed;
    // Browsers write half a pair when a string is cut inside an emoji; the parser refuses that, so
    // such escapes are replaced by the replacement character's (of the same length) and read again.
    const auto lone = loneSurrogateEscapes(text);
    if (lone.empty()) return parsed;
    std::string repaired(text);
    for (size_t at : lone) std::memcpy(repaired.data() + at, "\\ufffd", 6);
    return parseBounded(repaired, refusal, storage);
}

}  // namespace

Result<json::value> parseJson(std::string_view text, JsonRefusal* refusal) {
    return parseInto(text, refusal, json::storage_ptr());
}

Result<json::value> parseLargeJson(std::string_view text, JsonRefusal* refusal) {
    return parseInto(text, refusal, largeValueStorage());
}

namespace {

bool isJsonBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Steps over one value starting at `i` (after blanks) and returns the index past it, or the text's
// size when it is cut short. Nesting is counted, not followed, so any depth costs no stack.
size_t skipValue(std::string_view s, size_t i) {
    const size_t n = s.size();
    if (i >= n) return n;
    if (s[i] == '"') return skipString(s, i);
    if (s[i] != '[' && s[i] != '{') {
        while (i < n && s[i] != ',' && s[i] != '}' && s[i] != ']' && !isJsonBlank(s[i])) ++i;
        return i;
    }
    size_t depth = 0;
    while (i < n) {
        const char c = s[i];
        if (c == '"') {
            i = skipString(s, i);
            continue;
        }
        ++i;
        if (c == '[' || c == '{') ++depth;
        if ((c == ']' || c == '}') && --depth == 0) return i;
    }
    return n;
}

size_t skipBlanks(std::string_view s, size_t i) {
    while (i < s.size() && isJsonBlank(s[i])) ++i;
    return i;
}

//! The string token `token` (quotes included) as text, or nothing when it does not read as one.
std::optional<std::string> stringToken(std::string_view token) {
    if (token.size() < 2 || token.front() != '"' || token.back() != '"') return std::nullopt;
    if (token.find('\\') == std::string_view::npos) return std::string(token.substr(1, token.size() - 2));
    auto v = parseJson(token);
    if (!v || !v->is_string()) return std::nullopt;
    return std::string(v->get_string());
}

}  // namespace

json::object topLevelStrings(std::string_view text, std::initializer_list<std::string_view> keys) {
    json::object found;
    size_t i = skipBlanks(text, 0);
    if (i >= text.size() || text[i] != '{') return found;
    i = skipBlanks(text, i + 1);
    while (i < text.size() && text[i] == '"') {
        const size_t keyEnd = skipString(text, i);
        const auto key = stringToken(text.substr(i, keyEnd - i));
        i = skipBlanks(text, keyEnd);
        if (!key || i >= text.size() || text[i] != ':') break;
        const size_t valueStart = skipBlanks(text, i + 1);
        const size_t valueEnd = skipValue(text, valueStart);
        if (std::find(keys.begin(), keys.end(), *key) != keys.end()) {
            if (auto value = stringToken(text.substr(valueStart, valueEnd - valueStart)))
                found[*key] = *value;
            else
                found.erase(*key);  // a later member of the same name that is no text wins
        }
        i = skipBlanks(text, valueEnd);
        if (i >= text.size() || text[i] != ',') break;
        i = skipBlanks(text, i + 1);
    }
    return found;
}

}  // namespace velkarin::common
