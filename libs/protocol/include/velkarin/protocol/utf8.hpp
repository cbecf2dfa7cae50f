#pragma once
// Character counts and cuts on UTF-8 text. Limits on the wire count characters as Unicode code
// points; a cut never splits a character.
#include <cstddef>
#include <string>
#include <string_view>

namespace velkarin::protocol {

//! Number of code points in `text` (every byte that is not a continuation byte starts one).
size_t codePointCount(std::string_view text);

//! The first `maxChars` code points of `text` (all of it when shorter).
std::string_view cutToCodePoints(std::string_view text, size_t maxChars);

//! Byte offset just past the first `maxChars` code points of `text`.
size_t codePointBoundary(std::string_view text, size_t maxChars);

}  // namespace velkarin::protocol
