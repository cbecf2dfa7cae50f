#include "velkarin/common/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace velkarin::common {

Result<json::value> parseJson(std::string_view text) {
    boost::system::error_code ec;
    json::value v = json::parse(text, ec);
    if (ec) return fail(ec.message());
    return v;
}

namespace {

// Doubles are written the way a browser's JSON writer does: integral values without a fraction or
// exponent, others in the shortest form that reads back to the same number.
void appendDouble(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    char buf[64];
    std::to_chars_result r;
    if (d == std::trunc(d) && std::fabs(d) < 1e21) {
        r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 0);
    } else {
        r = std::to_chars(buf, buf + sizeof buf, d);
    }
    out.append(buf, r.ptr);
}

template <typename Int>
void appendInteger(std::string& out, Int n) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, r.ptr);
}

// Whether any byte of the 8 in `w` is a control character, '"' or '\\' (bytes of 0x80 and above,
// the rest of a UTF-8 character, never are). May say yes wrongly, never no wrongly.
bool mayNeedEscape(uint64_t w) {
    constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    const uint64_t control = (w - ones * 0x20) & ~w & highs;
    const uint64_t q = w ^ (ones * '"'), quote = (q - ones) & ~q & highs;
    const uint64_t b = w ^ (ones * '\\'), backslash = (b - ones) & ~b & highs;
    return (control | quote | backslash) != 0;
}

// Strings are written with the fewest escapes; stretches that need none (most output text) are
// found 8 bytes at a time and copied in one piece.
void appendString(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    // A little slack for what usually follows (closing brackets), so a message whose text is
    // most of it does not end in a doubled buffer.
    if (const size_t need = out.size() + s.size() + 64; need > out.capacity())
        out.reserve(std::max(need, out.capacity() * 2));  // keep growth geometric
    out += '"';
    const size_t n = s.size();
    size_t i = 0, run = 0;
    while (i < n) {
        uint64_t word;
        while (i + 8 <= n && (std::memcpy(&word, s.data() + i, 8), !mayNeedEscape(word))) i += 8;
        if (i >= n) break;
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        out.append(s.data() + run, i - run);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
        }
        run = ++i;
    }
    out.append(s.data() + run, n - run);
    out += '"';
}

// One writer for both forms: compact when `indent` is false, else two spaces per level.
void appendValue(std::string& out, const json::value& v, bool indent, int depth) {
    auto newline = [&](int d) {
        if (!indent) return;
        out += '\n';
        out.append(static_cast<size_t>(d) * 2, ' ');
    };
    switch (v.kind()) {
        case json::kind::null:
            out += "null";
            return;
        case json::kind::bool_:
            out += v.get_bool() ? "true" : "false";
            return;
        case json::kind::int64:
            appendInteger(out, v.get_int64());
            return;
        case json::kind::uint64:
            appendInteger(out, v.get_uint64());
            return;
        case json::kind::double_:
            appendDouble(out, v.get_double());
            return;
        case json::kind::string:
            appendString(out, v.get_string());
            return;
        case json::kind::array: {
            const auto& arr = v.get_array();
            out += '[';
            bool first = true;
            for (const auto& item : arr) {
                if (!first) out += ',';
                first = false;
                newline(depth + 1);
                appendValue(out, item, indent, depth + 1);
            }
            if (!arr.empty()) newline(depth);
            out += ']';
            return;
        }
        case json::kind::object: {
            const auto& obj = v.get_object();
            out += '{';
            bool first = true;
            for (const auto& kv : obj) {
                if (!first) out += ',';
                first = false;
                newline(depth + 1);
                appendString(out, kv.key());
                out += indent ? ": " : ":";
                appendValue(out, kv.value(), indent, depth + 1);
            }
            if (!obj.empty()) newline(depth);
            out += '}';
            return;
        }
    }
}

}  // namespace

std::string stringifyJson(const json::value& value) {
    std::string out;
    appendValue(out, value, false, 0);
    return out;
}

std::string stringifyJsonPretty(const json::value& value) {
    std::string out;
    appendValue(out, value, true, 0);
    return out;
}

std::optional<std::string_view> stringMember(const json::object& obj, std::string_view key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->value().is_string()) return std::nullopt;
    return std::string_view(it->value().get_string());
}

std::optional<bool> boolMember(const json::object& obj, std::string_view key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->value().is_bool()) return std::nullopt;
    return it->value().get_bool();
}

std::optional<double> asNumber(const json::value& value) {
    switch (value.kind()) {
        case json::kind::int64:
            return static_cast<double>(value.get_int64());
        case json::kind::uint64:
            return static_cast<double>(value.get_uint64());
        case json::kind::double_:
            return value.get_double();
        default:
            return std::nullopt;
    }
}

std::optional<double> numberMember(const json::object& obj, std::string_view key) {
    auto it = obj.find(key);
    if (it == obj.end()) return std::nullopt;
    return asNumber(it->value());
}

}  // namespace velkarin::common
