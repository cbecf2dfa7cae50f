#pragma once
// Text helpers for cards and traces. Lengths and cuts count Unicode code points ("characters" to a
// reader), never bytes, and a cut never splits a character.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace velkarin::node_core::detail {

//! Number of code points in valid UTF-8 text (each stray byte of invalid text counts as one).
size_t charCount(std::string_view text);

//! The first `maxChars` code points of `text` (all of it when shorter).
std::string_view cutChars(std::string_view text, size_t maxChars);

//! `text` with every invalid UTF-8 byte replaced by U+FFFD, so that what leaves the node as JSON
//! or goes into a profile file is always valid UTF-8.
std::string toValidUtf8(std::string_view text);

//! `text` without leading and trailing ASCII white space.
std::string_view trimSpace(std::string_view text);

//! `tmpl` with every "{name}" replaced by its value.
std::string fillText(std::string_view tmpl,
                     std::initializer_list<std::pair<std::string_view, std::string_view>> values);

}  // namespace velkarin::node_core::detail
