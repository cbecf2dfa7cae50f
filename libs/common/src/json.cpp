#include "velkarin/common/json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "byte_scan.hpp"

namespace velkarin::common {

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

// The escape of every byte a JSON string must escape (control characters, '"' and '\\'), made
// once: appending it from here is faster than writing it into a small buffer first.
struct Escape {
    char text[6];
    unsigned char size;
};

constexpr std::array<Escape, '\\' + 1> kEscapes = [] {
    constexpr char hex[] = "0123456789abcdef";
    std::array<Escape, '\\' + 1> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = {{'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]}, 6};
    const auto shortForm = [&](char c, char letter) {
        table[static_cast<unsigned char>(c)] = {{'\\', letter}, 2};
    };
    shortForm('"', '"');
    shortForm('\\', '\\');
    shortForm('\n', 'n');
    shortForm('\r', 'r');
    shortForm('\t', 't');
    shortForm('\b', 'b');
    shortForm('\f', 'f');
    return table;
}();

}  // namespace

// Strings are written with the fewest escapes. The stretch before the next byte to escape (most
// output text) is found a block at a time and appended in one piece.
void appendJsonString(std::string& out, std::string_view s) {
    const size_t n = s.size();
    // Room for the text, its quotes, some escapes and what usually follows (closing brackets), so
    // a message whose text is most of it does not end in a doubled buffer; growth stays geometric.
    if (const size_t want = out.size() + n + n / 16 + 64; want > out.capacity())
        out.reserve(std::max(want, out.capacity() * 2));
    out += '"';
    size_t i = 0;
    while (i < n) {
        const size_t stop = i + detail::jsonPlainPrefix(s.data() + i, n - i);
        out.append(s.data() + i, stop - i);
        if (stop == n) break;
        const Escape& escape = kEscapes[static_cast<unsigned char>(s[stop])];
        out.append(escape.text, escape.size);
        i = stop + 1;
    }
    out += '"';
}

namespace {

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
            appendJsonString(out, v.get_string());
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
                appendJsonString(out, kv.key());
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
