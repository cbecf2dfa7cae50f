#pragma once
// Small text helpers: trimming and filling message templates (character counts, cuts and valid UTF-8 come
// from velkarin/common/utf8.hpp).
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace velkarin::common {

//! `text` without leading and trailing ASCII white space.
std::string_view trimSpace(std::string_view text);

//! `text` with the ASCII letters A-Z in lower case; every other byte as it is.
std::string lowerAscii(std::string_view text);

//! `tmpl` with every "{name}" replaced by its value.
std::string fillText(std::string_view tmpl,
                     std::initializer_list<std::pair<std::string_view, std::string_view>> values);

//! The items with `sep` between them.
std::string joinTexts(std::span<const std::string> items, std::string_view sep);
std::string joinTexts(std::span<const std::string_view> items, std::string_view sep);

}  // namespace velkarin::common
