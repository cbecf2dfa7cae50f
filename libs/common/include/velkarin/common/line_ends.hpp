#pragma once
// Text files written on any system read the same: "\r\n" and a lone "\r" become "\n".
#include <string>
#include <string_view>

namespace velkarin::common {

std::string normalizeLineEnds(std::string_view text);

}  // namespace velkarin::common
