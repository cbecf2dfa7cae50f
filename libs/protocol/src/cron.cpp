/*
 * Validates a cron schedule text and reports the first problem found as a failed status.
 * checkCronExpression splits the text on spaces and tabs, accepts a lone @ shortcut, and otherwise
 * passes each of exactly five fields to checkField together with the matching kFields entry.
 * checkField splits a field into items on commas, steps on slashes and ranges on hyphens, parses
 * each bound with parseValue, and marks every selected value in a bitset for that field. Those
 * bitsets then feed a final check that the chosen day of month can occur in some chosen month.
 */
#include "velkarin/protocol/cron.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "wire_texts.hpp"

namespace velkarin::protocol {

namespace {

// The allowed value range of one cron field, plus the three-letter names that month and day of
// week also accept.
struct Field {
    std::string_view name;
    int min;
    int max;
    const std::array<std::string_view, 12>* names;  // names[i] is the value min + i
    // Added to a name's index to get its value: 1 for months, so "jan" is 1, and 0 for days, so
    // "sun" is 0.
    int nameBase;
};

constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};
// Only seven names are given, so the last five slots stay empty and parseValue skips them. As a
// result no name yields 7, even though the field's numeric range admits it.
constexpr std::array<std::string_view, 12> kDays = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

const Field kFields[5] = {
    {texts::kCronMinute, 0, 59, nullptr, 0},     {texts::kCronHour, 0, 23, nullptr, 0},
    {texts::kCronDayOfMonth, 1, 31, nullptr, 0}, {texts::kCronMonth, 1, 12, &kMonths, 1},
    {texts::kCronDayOfWeek, 0, 7, &kDays, 0},
};

// Longest day of each month (February in a leap year).
constexpr int kMonthDays[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool isSpace(char c) {
    return c == ' ' || c == '\t';
}

// Splits at every sep and keeps empty pieces. For example, "1,,2" gives "1", "" and "2", and an
// empty input gives a single empty piece, which checkField rejects.
std::vector<std::string_view> splitOn(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (true) {
        const size_t at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

// Accepts one to four characters, all of which from_chars must consume. A stray sign can only
// arrive through a step, because ranges are split on '-' first, and the step check refuses
// anything below 1.
std::optional<int> parseNumber(std::string_view s) {
    if (s.empty() || s.size() > 4) return std::nullopt;
    int v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// A number is tried first. Otherwise a three-letter name is matched without regard to case, and
// only for fields that have names, so "MAR" gives 3.
std::optional<int> parseValue(const Field& f, std::string_view s) {
    if (auto n = parseNumber(s)) return n;
    if (!f.names || s.size() != 3) return std::nullopt;
    std::string low(s);
    for (auto& c : low) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (size_t i = 0; i < f.names->size(); ++i) {
        if (!(*f.names)[i].empty() && (*f.names)[i] == low) return f.nameBase + static_cast<int>(i);
    }
    return std::nullopt;
}

// Checks one field and marks the values it selects.
common::Status checkField(const Field& f, std::string_view field, std::bitset<64>& selected) {
    // Items are checked one by one, and the first bad item ends the whole check.
    for (std::string_view item : splitOn(field, ',')) {
        const auto parts = splitOn(item, '/');
        // Rejects an empty item such as the middle of "1,,2", and one with two slashes such as
        // "1/2/3".
        if (item.empty() || parts.size() > 2) return common::fail(texts::cronBadItem(f.name, item));
        const std::string_view base = parts[0];
        int from = f.min;
        int to = f.max;
        if (base != "*") {
            const auto bounds = splitOn(base, '-');
            if (bounds.size() > 2) return common::fail(texts::cronBadItem(f.name, item));
            auto a = parseValue(f, bounds[0]);
            auto b = bounds.size() == 2 ? parseValue(f, bounds[1]) : a;
            if (!a || !b) return common::fail(texts::cronBadItem(f.name, item));
            if (*a < f.min || *a > f.max || *b < f.min || *b > f.max) {
                return common::fail(texts::cronOutOfRange(f.name, f.min, f.max, item));
            }
            if (*a > *b) return common::fail(texts::cronReversedRange(f.name, item));
            // Worked examples for minute: "10-20/5" selects 10, 15 and 20, while "5/15" runs to 59
            // and selects 5, 20, 35 and 50.
            from = *a;
            // A single value with a step runs to the field's end.
            to = (bounds.size() == 1 && parts.size() == 2) ? f.max : *b;
        }
        int step = 1;
        if (parts.size() == 2) {
            auto s = parseNumber(parts[1]);
            // A step may be as large as the number of values in the field: 60 for minute, 8 for
            // day of week.
            const int width = f.max - f.min + 1;
            if (!s) return common::fail(texts::cronBadItem(f.name, item));
            if (*s < 1 || *s > width) return common::fail(texts::cronBadStep(f.name, width, item));
            step = *s;
        }
        // Every marked index is at most 59, so it fits the 64-bit set.
        for (int v = from; v <= to; v += step) selected.set(static_cast<size_t>(v));
    }
    return common::Ok{};
}

std::optional<std::string_view> shortcut(std::string_view s) {
    static constexpr std::string_view kShortcuts[] = {"@yearly", "@annually", "@monthly", "@weekly",
                                                      "@daily",  "@midnight", "@hourly"};
    // Shortcuts are compared after lowering case, so "@Daily" is accepted.
    std::string low(s);
    for (auto& c : low) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (auto known : kShortcuts) {
        if (known == low) return known;
    }
    return std::nullopt;
}

}  // namespace

common::Status checkCronExpression(std::string_view expression) {
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < expression.size()) {
        while (i < expression.size() && isSpace(expression[i])) ++i;
        const size_t start = i;
        while (i < expression.size() && !isSpace(expression[i])) ++i;
        if (i > start) fields.push_back(expression.substr(start, i - start));
    }
    if (fields.empty()) return common::fail(std::string(texts::kCronEmpty));
    // A word starting with '@' must stand alone and be a known shortcut, so "@daily 5" fails.
    if (fields[0].starts_with('@')) {
        if (fields.size() == 1 && shortcut(fields[0])) return common::Ok{};
        return common::fail(texts::cronUnknownShortcut(fields[0]));
    }
    // Anything other than a shortcut needs exactly five fields; the count found goes into the
    // message.
    if (fields.size() != 5) return common::fail(texts::cronFieldCount(fields.size()));

    // One bitset per field, indexed by the value itself, so bit 3 of the month set means March.
    std::bitset<64> selected[5];
    for (size_t f = 0; f < 5; ++f) {
        if (auto s = checkField(kFields[f], fields[f], selected[f]); !s) return s;
    }
    // With day-of-week unrestricted, the day of month alone decides: it must exist in a chosen month.
    if (fields[4] == "*") {
        // The longest length among the chosen months, taken from kMonthDays, where February counts
        // as 29.
        int longest = 0;
        for (int m = 1; m <= 12; ++m) {
            if (selected[3].test(static_cast<size_t>(m))) longest = std::max(longest, kMonthDays[m]);
        }
        // Scanning downward leaves firstDay at the smallest chosen day, or at 32 if none is
        // marked.
        int firstDay = 32;
        for (int d = 31; d >= 1; --d) {
            if (selected[2].test(static_cast<size_t>(d))) firstDay = d;
        }
        // Traces: "0 0 30 2 *" gives longest 29 and firstDay 30, so it fails. "0 0 31 1,2 *"
        // passes because January allows 31.
        if (firstDay > longest) return common::fail(std::string(texts::kCronImpossibleDay));
    }
    return common::Ok{};
}

}  // namespace velkarin::protocol
