#pragma once
// The check of cron expressions (a bot's `schedule`). The dialect is classic five-field cron:
//
//   minute (0-59)  hour (0-23)  day-of-month (1-31)  month (1-12 or JAN-DEC)  day-of-week (0-7 or SUN-SAT)
//
// Fields are separated by spaces or tabs (leading and trailing white space is ignored). Each field
// is a comma-separated list of items; an item is `*`, a value `a`, a range `a-b` (a <= b), each
// optionally followed by a step `/n` (n >= 1, at most the width of the field); `a/n` means from a
// to the field's maximum. Month and day names are three letters, case-insensitive, and may appear
// in ranges (MON-FRI); both 0 and 7 mean Sunday. Instead of the five fields one of the shortcuts
// @yearly, @annually, @monthly, @weekly, @daily, @midnight, @hourly (case-insensitive) may stand
// alone. Everything else is refused: seconds fields, `?`, `L`, `W`, `#`, wrapping ranges, and
// day-of-month values that none of the chosen months has (when day-of-week is `*`), since such a
// schedule would never fire.
#include <string_view>

#include "velkarin/common/result.hpp"

namespace velkarin::protocol {

//! Ok, or a description of the first fault (Turkish, naming the field).
[[nodiscard]] common::Status checkCronExpression(std::string_view expression);

}  // namespace velkarin::protocol
