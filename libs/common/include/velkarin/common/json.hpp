#pragma once
// JSON helpers over Boost.JSON. Objects keep insertion order, which the log format and the
// settings file rely on.
#include <boost/json.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "velkarin/common/result.hpp"

namespace velkarin::common {

namespace json = boost::json;

//! Deepest nesting of arrays and objects parseJson reads. Far deeper than any schema, manifest or
//! input a panel sends, and shallow enough that reading, writing and destroying a value (all
//! recursive) stay well within a thread's stack.
inline constexpr size_t kJsonMaxDepth = 1000;

//! Why parseJson refused a text.
enum class JsonRefusal {
    Syntax,      //!< not JSON
    TooDeep,     //!< nested deeper than kJsonMaxDepth
    OverBudget,  //!< more values than its size allows (see parseJson)
};

//! Parses text as JSON; the error message is the parser's wording. Text from a peer is read the
//! way a browser reads it, within bounds:
//! - an escape of half a UTF-16 surrogate pair standing alone ("\ud800") reads as U+FFFD;
//! - nesting deeper than kJsonMaxDepth is refused;
//! - a text is refused before it is parsed when it holds more than one value per 16 bytes plus
//!   512 Ki values (a value costs up to some 100 bytes once parsed, so no text takes more than a
//!   few times its own size, plus some 50 MiB). Keys count as values.
//! `refusal`, when given, is set to the reason of a failure.
Result<json::value> parseJson(std::string_view text, JsonRefusal* refusal = nullptr);

//! The members `keys` of the top level of the JSON object `text` whose values are strings, read
//! without building the rest; for answering a message that parseJson refused for its depth or
//! size. Whatever cannot be read (a text that is not an object, a member cut short) is left out.
json::object topLevelStrings(std::string_view text, std::initializer_list<std::string_view> keys);

//! Compact JSON text, as sent on the wire and written to the log.
std::string stringifyJson(const json::value& value);

//! Appends `text` to `out` as a JSON string, quoted and escaped as stringifyJson writes it; for
//! messages written piece by piece around a large text.
void appendJsonString(std::string& out, std::string_view text);

//! JSON text with two-space indentation (no trailing newline), as written to files.
std::string stringifyJsonPretty(const json::value& value);

//! The member `key` of `obj` when it is a string, else nothing.
std::optional<std::string_view> stringMember(const json::object& obj, std::string_view key);
//! The member `key` of `obj` when it is a boolean, else nothing.
std::optional<bool> boolMember(const json::object& obj, std::string_view key);
//! The member `key` of `obj` as a double when it is any JSON number, else nothing.
std::optional<double> numberMember(const json::object& obj, std::string_view key);

//! A JSON number read as double (int64, uint64 or double), or nothing for other kinds.
std::optional<double> asNumber(const json::value& value);

}  // namespace velkarin::common
