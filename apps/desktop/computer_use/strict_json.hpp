#pragma once
// Reading request bodies whose members may be written under two names: a member given twice, also
// once under each of its names, makes the body invalid (a plain JSON reader keeps one of the two
// without a word).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "velkarin/common/json.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::desktop {

//! Another name a member is accepted under: {alias, name}.
using MemberAlias = std::pair<std::string_view, std::string_view>;

//! `text` read as one JSON value (white space may surround it; anything else after it is an
//! error). When the value is an object, its own members (not those of nested objects) must not
//! repeat a name, counting each alias as its main name. The error describes the problem in the
//! reader's words ("duplicate field `x`", or the parser's message).
common::Result<common::json::value> read_json_unrepeated(std::string_view text,
                                                         std::span<const MemberAlias> aliases = {});

//! The optional member `name` (or `alias`): absent or null leaves `out` empty; a text is taken;
//! anything else is an error naming the member.
common::Status read_optional_text(const common::json::object& object, std::string_view name,
                                  std::string_view alias, std::optional<std::string>& out);

//! The same for a JSON integer in the signed 32-bit range (no fraction or exponent, not quoted).
common::Status read_optional_i32(const common::json::object& object, std::string_view name,
                                 std::string_view alias, std::optional<int32_t>& out);

//! The member under `name` or else under `alias` (an empty alias: none), or nullptr.
const common::json::value* member_or_alias(const common::json::object& object, std::string_view name,
                                           std::string_view alias = {});

}  // namespace velkarin::desktop
