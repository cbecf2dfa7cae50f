#pragma once
// The pure rules of a bot: its package (a map from relative path to file text), and the masking
// of its credential values in everything a run sends back.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "velkarin/common/json.hpp"

namespace velkarin::node_core {

namespace json = common::json;

inline constexpr size_t BOT_PACKAGE_MAX_BYTES = 524288;
inline constexpr size_t BOT_PACKAGE_MAX_FILES = 100;
inline constexpr size_t BOT_SECRET_MASK_MIN = 4;
inline constexpr std::string_view BOT_SECRET_MASK = "••••";

//! The outcome of validateBotPackage: every problem found, or the parsed manifest (defaults
//! applied) and the entry module's name.
struct BotPackageCheck {
    std::vector<std::string> messages;
    json::value manifest;
    std::string entry;  //!< "bot.ts" or "bot.js"

    bool ok() const { return messages.empty(); }
};

//! A path a package may hold: 1 to 200 characters; at most 8 segments separated by "/", each 1 to
//! 100 of letters, digits, ".", "_", "-" and none of ".", ".." or "node_modules"; and not
//! "package.json" in any letter case (the run writes that file itself, and a case-insensitive
//! file system would let another spelling replace it).
bool isSafeBotPath(std::string_view path);

//! Checks a package and collects its problems. The shape (a map, at most 100 files, safe paths,
//! text values, no two paths differing only in letter case) is checked first, every file; when it
//! fails nothing else is. Then size (UTF-8 bytes of all paths and texts, at most 512 KiB), exactly
//! one entry module (bot.ts or bot.js) and a valid manifest bot.json (its first problem, as
//! "bot.json · <field path>: <message>", or "bot.json: <message>" at the top level).
BotPackageCheck validateBotPackage(const json::value& files);

//! The credential values to mask: every field value of at least 4 characters, without repeats,
//! longest first. `secrets` maps credential names to maps of field names to texts; other values
//! are skipped.
std::vector<std::string> botSecretValues(const json::value& secrets);

//! `text` with every occurrence of each value (in the given order) replaced by the mask.
std::string maskBotSecrets(std::string_view text, const std::vector<std::string>& values);

//! `value` masked as JSON: its JSON text has each value replaced in its JSON-escaped form (its JSON
//! string without the quotes), and is parsed back. When a value matched outside a string so that
//! the text no longer parses (a number holding a credential's digits), the masked JSON text is
//! handed back as one JSON string instead, so that the credential still does not get out.
json::value maskBotValue(const json::value& value, const std::vector<std::string>& values);

}  // namespace velkarin::node_core
