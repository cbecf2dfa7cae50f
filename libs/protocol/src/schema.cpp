#include "velkarin/protocol/schema.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "velkarin/common/regex.hpp"
#include "velkarin/common/utf8.hpp"
#include "wire_texts.hpp"

namespace velkarin::protocol {

enum class Kind { Text, Integer, Number, Boolean, Any, Enum, Object, Array, Map, Union };
enum class Extra { Strip, Strict, Keep };

struct SchemaNode {
    Kind kind;
    bool optional = false;
    std::optional<json::value> defaultValue;
    bool nullable = false;
    std::string kindMessage;
    std::vector<Refinement> refinements;

    std::optional<double> min, max;
    std::string minMessage, maxMessage;

    bool trim = false;
    std::optional<common::Regex> pattern;
    std::string patternMessage;

    std::vector<std::string> choices;

    std::vector<Member> members;
    Extra extra = Extra::Strip;

    std::optional<Schema> item;  // array items, map values
    std::optional<Schema> key;   // map keys

    std::string discriminator;
    std::vector<Variant> variants;

    explicit SchemaNode(Kind k) : kind(k) {}
};

namespace {

// The path of the value being checked, as a chain of frames on the call stack: nothing is
// allocated unless a problem has to be reported.
struct PathFrame {
    const PathFrame* parent = nullptr;
    std::string_view key;
    size_t index = 0;
    bool isIndex = false;
};

void renderPath(const PathFrame* frame, std::string& out) {
    if (!frame) return;
    renderPath(frame->parent, out);
    if (!out.empty()) out += '.';
    if (frame->isIndex) {
        out += std::to_string(frame->index);
    } else {
        out.append(frame->key);
    }
}

Problem problemAt(const PathFrame* frame, std::string_view message) {
    Problem p;
    renderPath(frame, p.path);
    p.message = std::string(message);
    return p;
}

std::string formatNumber(double n) {
    char buf[64];
    std::to_chars_result r;
    if (n == std::trunc(n) && std::fabs(n) < 1e18) {
        r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(n));
    } else {
        r = std::to_chars(buf, buf + sizeof buf, n);
    }
    return std::string(buf, r.ptr);
}

std::string joinChoices(const std::vector<std::string>& choices) {
    std::string out;
    for (const auto& c : choices) {
        if (!out.empty()) out += ", ";
        out += c;
    }
    return out;
}

std::string messageOr(const std::string& given, std::string fallback) {
    return given.empty() ? std::move(fallback) : given;
}

// Decodes the code point starting at `i` (the text is valid UTF-8: the JSON parser checked it).
char32_t decodeAt(std::string_view s, size_t i, size_t& len) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        len = 1;
        return b;
    }
    len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    if (i + len > s.size()) {
        len = 1;
        return 0xFFFD;
    }
    char32_t cp = b & (0x3F >> (len - 1));
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return cp;
}

// White space as a browser's String.prototype.trim knows it.
bool isSpace(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
        case 0xFEFF:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trimmed(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        size_t len = 0;
        if (!isSpace(decodeAt(s, begin, len))) break;
        begin += len;
    }
    size_t end = s.size();
    while (end > begin) {
        size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        size_t len = 0;
        if (!isSpace(decodeAt(s, start, len))) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

// Character count of `s` compared with a limit without counting more than needed: a text of n
// bytes holds between n/4 and n code points.
bool longerThan(std::string_view s, double maxChars) {
    if (static_cast<double>(s.size()) <= maxChars) return false;
    if (static_cast<double>(s.size()) > 4 * maxChars + 3) return true;
    return static_cast<double>(common::codePointCount(s)) > maxChars;
}
bool shorterThan(std::string_view s, double minChars) {
    if (static_cast<double>(s.size()) < minChars) return true;
    if (static_cast<double>(s.size()) >= 4 * minChars) return false;
    return static_cast<double>(common::codePointCount(s)) < minChars;
}

class Validator {
  public:
    std::optional<Problem> check(const SchemaNode& n, json::value& v, const PathFrame* at) {
        if (v.is_null() && n.nullable) return std::nullopt;
        if (auto p = checkKind(n, v, at)) return p;
        for (const auto& refine : n.refinements) {
            if (auto message = refine(v)) return problemAt(at, *message);
        }
        return std::nullopt;
    }

  private:
    std::optional<Problem> kindProblem(const SchemaNode& n, const PathFrame* at, std::string_view fallback) {
        return problemAt(at, n.kindMessage.empty() ? fallback : std::string_view(n.kindMessage));
    }

    std::optional<Problem> checkKind(const SchemaNode& n, json::value& v, const PathFrame* at) {
        switch (n.kind) {
            case Kind::Any:
                return std::nullopt;
            case Kind::Boolean:
                if (!v.is_bool()) return kindProblem(n, at, texts::kNotBoolean);
                return std::nullopt;
            case Kind::Text:
                return checkText(n, v, at);
            case Kind::Integer:
            case Kind::Number:
                return checkNumber(n, v, at);
            case Kind::Enum:
                return checkEnum(n, v, at);
            case Kind::Object:
                return checkObject(n, v, at);
            case Kind::Array:
                return checkArray(n, v, at);
            case Kind::Map:
                return checkMap(n, v, at);
            case Kind::Union:
                return checkUnion(n, v, at);
        }
        return std::nullopt;
    }

    std::optional<Problem> checkText(const SchemaNode& n, json::value& v, const PathFrame* at) {
        if (!v.is_string()) return kindProblem(n, at, texts::kNotText);
        if (n.trim) {
            const std::string_view s = v.get_string();
            const std::string_view t = trimmed(s);
            if (t.size() != s.size()) v = json::string(t, v.storage());
        }
        const std::string_view s = v.get_string();
        if (n.min && shorterThan(s, *n.min)) {
            return problemAt(at, messageOr(n.minMessage, texts::atLeastChars(formatNumber(*n.min))));
        }
        if (n.max && longerThan(s, *n.max)) {
            return problemAt(at, messageOr(n.maxMessage, texts::atMostChars(formatNumber(*n.max))));
        }
        if (n.pattern && !n.pattern->test(s)) {
            return problemAt(at, messageOr(n.patternMessage, std::string(texts::kBadFormat)));
        }
        return std::nullopt;
    }

    std::optional<Problem> checkNumber(const SchemaNode& n, json::value& v, const PathFrame* at) {
        double d = 0;
        if (v.is_int64()) {
            d = static_cast<double>(v.get_int64());
        } else if (v.is_uint64()) {
            d = static_cast<double>(v.get_uint64());
        } else if (v.is_double() && std::isfinite(v.get_double())) {
            d = v.get_double();
        } else {
            return kindProblem(n, at, n.kind == Kind::Integer ? texts::kNotInteger : texts::kNotNumber);
        }
        if (n.kind == Kind::Integer && v.is_double()) {
            // An integral double (3.0, 1e3) is an integer written another way; hand back an int64.
            constexpr double kInt64Bound = 9223372036854775808.0;
            if (d != std::trunc(d) || d >= kInt64Bound || d < -kInt64Bound) {
                return kindProblem(n, at, texts::kNotInteger);
            }
            v = static_cast<std::int64_t>(d);
        }
        if (n.min && d < *n.min)
            return problemAt(at, messageOr(n.minMessage, texts::atLeast(formatNumber(*n.min))));
        if (n.max && d > *n.max)
            return problemAt(at, messageOr(n.maxMessage, texts::atMost(formatNumber(*n.max))));
        return std::nullopt;
    }

    std::optional<Problem> checkEnum(const SchemaNode& n, const json::value& v, const PathFrame* at) {
        if (v.is_string()) {
            const std::string_view s = v.get_string();
            for (const auto& c : n.choices) {
                if (c == s) return std::nullopt;
            }
        }
        return kindProblem(n, at, texts::oneOf(joinChoices(n.choices)));
    }

    std::optional<Problem> checkCount(const SchemaNode& n, size_t count, const PathFrame* at, bool entries) {
        const double c = static_cast<double>(count);
        if (n.min && c < *n.min) {
            const auto text = formatNumber(*n.min);
            return problemAt(at, messageOr(n.minMessage, entries ? texts::atLeastEntries(text)
                                                                 : texts::atLeastItems(text)));
        }
        if (n.max && c > *n.max) {
            const auto text = formatNumber(*n.max);
            return problemAt(
                at, messageOr(n.maxMessage, entries ? texts::atMostEntries(text) : texts::atMostItems(text)));
        }
        return std::nullopt;
    }

    static const Member* findMember(const SchemaNode& n, std::string_view name) {
        for (const auto& m : n.members) {
            if (m.name == name) return &m;
        }
        return nullptr;
    }

    std::optional<Problem> checkObject(const SchemaNode& n, json::value& v, const PathFrame* at) {
        if (!v.is_object()) return kindProblem(n, at, texts::kNotObject);
        json::object& obj = v.get_object();
        size_t present = 0;  // known members in the object after defaults
        for (const auto& m : n.members) {
            PathFrame frame{at, m.name};
            auto it = obj.find(m.name);
            if (it == obj.end()) {
                const SchemaNode& mn = m.schema.node();
                if (mn.defaultValue) {
                    // The default goes through the member's own checks, like a given value.
                    auto inserted = obj.emplace(m.name, *mn.defaultValue).first;
                    ++present;
                    if (auto p = check(mn, inserted->value(), &frame)) return p;
                } else if (!mn.optional) {
                    return problemAt(&frame, texts::kRequired);
                }
                continue;
            }
            ++present;
            if (auto p = check(m.schema.node(), it->value(), &frame)) return p;
        }
        if (n.extra == Extra::Keep || obj.size() == present) return std::nullopt;
        if (n.extra == Extra::Strict) {
            for (const auto& kv : obj) {
                if (!findMember(n, kv.key())) {
                    PathFrame frame{at, kv.key()};
                    return problemAt(&frame, texts::kUnknownMember);
                }
            }
            return std::nullopt;
        }
        // Rebuild instead of erasing one by one: erasing keeps order and is linear per key.
        json::object kept(obj.storage());
        kept.reserve(present);
        for (auto& kv : obj) {
            if (findMember(n, kv.key())) kept.emplace(kv.key(), std::move(kv.value()));
        }
        obj = std::move(kept);
        return std::nullopt;
    }

    std::optional<Problem> checkArray(const SchemaNode& n, json::value& v, const PathFrame* at) {
        if (!v.is_array()) return kindProblem(n, at, texts::kNotArray);
        json::array& arr = v.get_array();
        if (auto p = checkCount(n, arr.size(), at, false)) return p;
        const SchemaNode& item = n.item->node();
        for (size_t i = 0; i < arr.size(); ++i) {
            PathFrame frame{at, {}, i, true};
            if (auto p = check(item, arr[i], &frame)) return p;
        }
        return std::nullopt;
    }

    std::optional<Problem> checkMap(const SchemaNode& n, json::value& v, const PathFrame* at) {
        if (!v.is_object()) return kindProblem(n, at, texts::kNotObject);
        json::object& obj = v.get_object();
        if (auto p = checkCount(n, obj.size(), at, true)) return p;
        const SchemaNode& key = n.key->node();
        const SchemaNode& value = n.item->node();
        for (auto& kv : obj) {
            PathFrame frame{at, kv.key()};
            json::value k(kv.key(), obj.storage());
            if (auto p = check(key, k, &frame)) return p;
            if (auto p = check(value, kv.value(), &frame)) return p;
        }
        return std::nullopt;
    }

    std::optional<Problem> checkUnion(const SchemaNode& n, json::value& v, const PathFrame* at) {
        if (!v.is_object()) return kindProblem(n, at, texts::kNotObject);
        PathFrame frame{at, n.discriminator};
        const json::value* tag = v.get_object().if_contains(n.discriminator);
        if (!tag) return problemAt(&frame, texts::kRequired);
        if (tag->is_string()) {
            const std::string_view t = tag->get_string();
            for (const auto& variant : n.variants) {
                if (variant.tag == t) return check(variant.schema.node(), v, at);
            }
        }
        std::vector<std::string> tags;
        for (const auto& variant : n.variants) tags.push_back(variant.tag);
        return problemAt(&frame, texts::oneOf(joinChoices(tags)));
    }
};

[[noreturn]] void misuse(const char* what) {
    throw std::logic_error(std::string("schema misuse: ") + what);
}

Schema make(Kind kind) {
    return Schema(std::make_shared<SchemaNode>(kind));
}

}  // namespace

std::shared_ptr<SchemaNode> Schema::edit() const {
    return std::make_shared<SchemaNode>(*node_);
}

Checked Schema::validate(json::value value) const {
    Validator validator;
    if (auto p = validator.check(*node_, value, nullptr)) return std::move(*p);
    return value;
}

Schema Schema::min(double n, std::string message) const {
    auto e = edit();
    if (e->kind != Kind::Text && e->kind != Kind::Integer && e->kind != Kind::Number &&
        e->kind != Kind::Array && e->kind != Kind::Map) {
        misuse("min");
    }
    e->min = n;
    e->minMessage = std::move(message);
    return Schema(std::move(e));
}

Schema Schema::max(double n, std::string message) const {
    auto e = edit();
    if (e->kind != Kind::Text && e->kind != Kind::Integer && e->kind != Kind::Number &&
        e->kind != Kind::Array && e->kind != Kind::Map) {
        misuse("max");
    }
    e->max = n;
    e->maxMessage = std::move(message);
    return Schema(std::move(e));
}

Schema Schema::pattern(std::string_view regex, std::string message) const {
    auto e = edit();
    if (e->kind != Kind::Text) misuse("pattern");
    e->pattern = common::Regex::trusted("\\A(?:" + std::string(regex) + ")\\z");
    e->patternMessage = std::move(message);
    return Schema(std::move(e));
}

Schema Schema::trim() const {
    auto e = edit();
    if (e->kind != Kind::Text) misuse("trim");
    e->trim = true;
    return Schema(std::move(e));
}

Schema Schema::strict() const {
    auto e = edit();
    if (e->kind != Kind::Object) misuse("strict");
    e->extra = Extra::Strict;
    return Schema(std::move(e));
}

Schema Schema::passthrough() const {
    auto e = edit();
    if (e->kind != Kind::Object) misuse("passthrough");
    e->extra = Extra::Keep;
    return Schema(std::move(e));
}

Schema Schema::extend(std::vector<Member> members) const {
    auto e = edit();
    if (e->kind != Kind::Object) misuse("extend");
    for (auto& m : members) {
        bool replaced = false;
        for (auto& existing : e->members) {
            if (existing.name == m.name) {
                existing.schema = m.schema;
                replaced = true;
            }
        }
        if (!replaced) e->members.push_back(std::move(m));
    }
    return Schema(std::move(e));
}

Schema Schema::optional() const {
    auto e = edit();
    e->optional = true;
    return Schema(std::move(e));
}

Schema Schema::withDefault(json::value value) const {
    auto e = edit();
    e->defaultValue = std::move(value);
    return Schema(std::move(e));
}

Schema Schema::nullable() const {
    auto e = edit();
    e->nullable = true;
    return Schema(std::move(e));
}

Schema Schema::refine(Refinement refinement) const {
    auto e = edit();
    e->refinements.push_back(std::move(refinement));
    return Schema(std::move(e));
}

Schema Schema::kindMessage(std::string message) const {
    auto e = edit();
    e->kindMessage = std::move(message);
    return Schema(std::move(e));
}

Schema text() {
    return make(Kind::Text);
}
Schema integer() {
    return make(Kind::Integer);
}
Schema number() {
    return make(Kind::Number);
}
Schema boolean() {
    return make(Kind::Boolean);
}
Schema anyJson() {
    return make(Kind::Any);
}

Schema oneOf(std::initializer_list<std::string_view> choices) {
    std::vector<std::string> list;
    for (auto c : choices) list.emplace_back(c);
    return oneOf(list);
}

Schema oneOf(const std::vector<std::string>& choices) {
    auto n = std::make_shared<SchemaNode>(Kind::Enum);
    n->choices = choices;
    return Schema(std::move(n));
}

Schema object(std::vector<Member> members) {
    auto n = std::make_shared<SchemaNode>(Kind::Object);
    n->members = std::move(members);
    return Schema(std::move(n));
}

Schema arrayOf(Schema item) {
    auto n = std::make_shared<SchemaNode>(Kind::Array);
    n->item = std::move(item);
    return Schema(std::move(n));
}

Schema mapOf(Schema key, Schema value) {
    if (key.node().kind != Kind::Text && key.node().kind != Kind::Enum) misuse("map key");
    auto n = std::make_shared<SchemaNode>(Kind::Map);
    n->key = std::move(key);
    n->item = std::move(value);
    return Schema(std::move(n));
}

Schema unionOn(std::string discriminator, std::vector<Variant> variants) {
    auto n = std::make_shared<SchemaNode>(Kind::Union);
    for (auto& v : variants) {
        const SchemaNode& vn = v.schema.node();
        if (vn.kind != Kind::Object) continue;
        bool declared = false;
        for (const auto& m : vn.members) declared = declared || m.name == discriminator;
        if (declared) continue;
        auto e = std::make_shared<SchemaNode>(vn);
        e->members.insert(e->members.begin(), Member{discriminator, oneOf({v.tag})});
        v.schema = Schema(std::move(e));
    }
    n->discriminator = std::move(discriminator);
    n->variants = std::move(variants);
    return Schema(std::move(n));
}

}  // namespace velkarin::protocol
