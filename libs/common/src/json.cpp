#include "velkarin/common/json.hpp"

#include <charconv>
#include <cmath>

namespace velkarin::common {

Result<json::value> parseJson(std::string_view text) {
    boost::system::error_code ec;
    json::value v = json::parse(text, ec);
    if (ec) return fail(ec.message());
    return v;
}

std::string stringifyJson(const json::value& value) {
    return json::serialize(value);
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

void appendPretty(std::string& out, const json::value& v, int depth) {
    auto newline = [&](int d) {
        out += '\n';
        out.append(static_cast<size_t>(d) * 2, ' ');
    };
    switch (v.kind()) {
        case json::kind::object: {
            const auto& obj = v.get_object();
            if (obj.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            bool first = true;
            for (const auto& kv : obj) {
                if (!first) out += ',';
                first = false;
                newline(depth + 1);
                out += json::serialize(json::string(kv.key()));
                out += ": ";
                appendPretty(out, kv.value(), depth + 1);
            }
            newline(depth);
            out += '}';
            return;
        }
        case json::kind::array: {
            const auto& arr = v.get_array();
            if (arr.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (const auto& item : arr) {
                if (!first) out += ',';
                first = false;
                newline(depth + 1);
                appendPretty(out, item, depth + 1);
            }
            newline(depth);
            out += ']';
            return;
        }
        case json::kind::double_:
            appendDouble(out, v.get_double());
            return;
        default:
            out += json::serialize(v);
    }
}

}  // namespace

std::string stringifyJsonPretty(const json::value& value) {
    std::string out;
    appendPretty(out, value, 0);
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
