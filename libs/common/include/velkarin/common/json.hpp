#pragma once
// JSON helpers over Boost.JSON. Objects keep insertion order, which the log format and the
// settings file rely on.
#include <boost/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "velkarin/common/result.hpp"

namespace velkarin::common {

namespace json = boost::json;

//! Parses text as JSON; the error message is the parser's wording.
Result<json::value> parseJson(std::string_view text);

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
