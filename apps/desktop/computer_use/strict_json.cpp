/*
 * Parses a request body and rejects it when its top-level object names a member twice, with an
 * alias counted as its main name. The DOM parse comes first, so the parser's own error message is
 * what reports bad JSON. Then a second, event-driven pass over the same text runs `RepeatFinder`,
 * which records the first repeated name and stops. The optional-member readers look a member up
 * under its name or alias through `member_or_alias`, leave the output untouched when it is absent
 * or null, and otherwise require its exact type.
 */
#include "computer_use/strict_json.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include <limits>
#include <set>
#include <string>

namespace velkarin::desktop {

namespace {

namespace json = common::json;
using boost::system::error_code;

// Collects the member names of the outermost object and stops at the first repeat.
struct RepeatFinder {
    // `basic_parser` reads these limits from the handler; the largest size_t leaves each size
    // unlimited.
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    explicit RepeatFinder(std::span<const MemberAlias> names) : aliases(names) {}

    std::span<const MemberAlias> aliases;
    // Objects and arrays both raise the depth, so only keys seen at depth 1 belong to the
    // outermost object; an object inside a top-level array sits at depth 2.
    size_t depth = 0;
    std::string key;
    std::set<std::string, std::less<>> seen;
    std::string repeated;

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_object_begin(error_code&) { return ++depth, true; }
    bool on_object_end(std::size_t, error_code&) { return --depth, true; }
    bool on_array_begin(error_code&) { return ++depth, true; }
    bool on_array_end(std::size_t, error_code&) { return --depth, true; }
    // A long or escaped key can arrive in parts, which are gathered until `on_key` delivers the
    // last one.
    bool on_key_part(std::string_view part, std::size_t, error_code&) {
        if (depth == 1) key.append(part);
        return true;
    }
    bool on_key(std::string_view part, std::size_t, error_code& ec) {
        if (depth != 1) return true;
        key.append(part);
        std::string name = std::move(key);
        key.clear();
        // Example: with the pair {"k", "key"}, the body {"key": 1, "k": 2} records "key" twice and
        // reports "key".
        for (const auto& [alias, main] : aliases)
            if (name == alias) name = std::string(main);
        if (!seen.insert(name).second) {
            repeated = std::move(name);
            // Any error code ends the parse; the error itself is ignored by the caller, which only
            // checks `repeated`.
            ec = json::error::syntax;  // stops the parse; the caller reports the repeat
            return false;
        }
        return true;
    }
    bool on_string_part(std::string_view, std::size_t, error_code&) { return true; }
    bool on_string(std::string_view, std::size_t, error_code&) { return true; }
    bool on_number_part(std::string_view, error_code&) { return true; }
    bool on_int64(int64_t, std::string_view, error_code&) { return true; }
    bool on_uint64(uint64_t, std::string_view, error_code&) { return true; }
    bool on_double(double, std::string_view, error_code&) { return true; }
    bool on_bool(bool, error_code&) { return true; }
    bool on_null(error_code&) { return true; }
    bool on_comment_part(std::string_view, error_code&) { return true; }
    bool on_comment(std::string_view, error_code&) { return true; }
};

}  // namespace

common::Result<json::value> read_json_unrepeated(std::string_view text,
                                                 std::span<const MemberAlias> aliases) {
    auto value = common::parseJson(text);
    // Parse errors and non-object values return as they are; only objects need the repeat scan.
    if (!value) return value;
    if (!value->is_object()) return value;
    json::basic_parser<RepeatFinder> finder(json::parse_options{}, aliases);
    error_code ec;
    // Passing false as the "more" flag parses the whole text in one call. The text already parsed
    // once, so the only early stop expected here is a repeat.
    finder.write_some(false, text.data(), text.size(), ec);
    if (!finder.handler().repeated.empty())
        return common::fail("duplicate field `" + finder.handler().repeated + "`");
    return value;
}

common::Status read_optional_text(const json::object& object, std::string_view name, std::string_view alias,
                                  std::optional<std::string>& out) {
    const json::value* v = member_or_alias(object, name, alias);
    if (!v || v->is_null()) return common::Ok{};
    // Anything present other than null or a string, such as a number, is an error naming the main
    // name, even when the member was found under its alias.
    if (!v->is_string())
        return common::fail("invalid type for field `" + std::string(name) + "`: expected a string");
    out = std::string(v->get_string());
    return common::Ok{};
}

common::Status read_optional_i32(const json::object& object, std::string_view name, std::string_view alias,
                                 std::optional<int32_t>& out) {
    const json::value* v = member_or_alias(object, name, alias);
    if (!v || v->is_null()) return common::Ok{};
    // Only values held as int64 pass. A double such as 3.0 fails, as does anything outside the
    // signed 32-bit range, for example 2147483648.
    if (v->is_int64() && v->get_int64() >= std::numeric_limits<int32_t>::min() &&
        v->get_int64() <= std::numeric_limits<int32_t>::max()) {
        out = static_cast<int32_t>(v->get_int64());
        return common::Ok{};
    }
    return common::fail("invalid value for field `" + std::string(name) + "`: expected i32, found " +
                        common::stringifyJson(*v));
}

const json::value* member_or_alias(const json::object& object, std::string_view name,
                                   std::string_view alias) {
    // The main name wins; when both names appear, `read_json_unrepeated` would already have
    // rejected the body.
    if (const auto* found = object.if_contains(name)) return found;
    if (!alias.empty()) return object.if_contains(alias);
    return nullptr;
}

}  // namespace velkarin::desktop
