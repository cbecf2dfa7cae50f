/*
 * Scans tool output with four independent regex passes over the same split lines, each appending
 * Diagnostic records to one shared vector, then keeps the first of each group of equal records.
 * One line matched by two formats yields two records, and only the first survives when file, line,
 * column and message agree. formatDiagnosticsSummary only reads the finished vector.
 */
#include "diagnostics.hpp"

#include <charconv>

#include "velkarin/common/regex.hpp"

namespace velkarin::node_core {

namespace {

using Groups = std::vector<std::optional<std::string_view>>;

std::string_view trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n\f\v") - b + 1);
}

// Yields 0 when the group is absent or unparsable; a number beyond int range also leaves 0,
// because from_chars does not write its output on failure.
int number(const std::optional<std::string_view>& text) {
    int n = 0;
    if (text) std::from_chars(text->data(), text->data() + text->size(), n);
    return n;
}

std::string str(const std::optional<std::string_view>& text) {
    return text ? std::string(*text) : std::string();
}

// Splits on '\n' only, so a trailing '\r' stays in the line until trim removes it; empty text
// gives one empty entry, and text ending in '\n' gives a final empty entry.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

void parenthesised(const std::vector<std::string_view>& all, std::vector<Diagnostic>& out) {
    static const auto re =
        common::Regex::trusted(R"(^(.*?)\((\d+),(\d+)\):\s+(error|warning)\s+([A-Za-z0-9]+):\s+(.*)$)");
    for (auto line : all) {
        auto g = re.captures(trim(line));
        if (!g) continue;
        out.push_back({str((*g)[1]), number((*g)[2]), number((*g)[3]), (*g)[4] == "error",
                       str((*g)[5]) + ": " + str((*g)[6])});
    }
}

// Entries are taken only while a file is known; a blank line forgets the file, so entries after it
// are ignored until a new file line appears.
void stylish(const std::vector<std::string_view>& all, std::vector<Diagnostic>& out) {
    static const auto fileLine = common::Regex::trusted(R"(^[^0-9].*\.[A-Za-z0-9]+$)");
    static const auto entry =
        common::Regex::trusted(R"(^\s*(\d+):(\d+)\s+(error|warning)\s+(.+?)(?:\s{2,}(\S+))?\s*$)");
    std::optional<std::string> file;
    for (auto line : all) {
        const auto t = trim(line);
        if (t.empty()) {
            file.reset();
            continue;
        }
        if (file) {
            if (auto g = entry.captures(line)) {
                std::string message = str((*g)[4]);
                // The optional rule after two or more spaces goes into parentheses, e.g. "  3:7
                // error  Bad thing  no-x" gives "Bad thing (no-x)", since the single space inside
                // the text cannot end it.
                if ((*g)[5]) message += " (" + str((*g)[5]) + ")";
                out.push_back({*file, number((*g)[1]), number((*g)[2]), (*g)[3] == "error", message});
                continue;
            }
        }
        // Checked even while a file is set, so a new file line replaces the old one without a
        // blank line between; the file must not start with a digit and must end in an extension.
        if (t.find(' ') == std::string_view::npos && fileLine.test(t)) file = std::string(t);
    }
}

void colon(const std::vector<std::string_view>& all, std::vector<Diagnostic>& out) {
    static const auto re = common::Regex::trusted(R"(^(.*?):(\d+):(?:(\d+):)?\s+(error|warning):\s+(.*)$)");
    for (auto line : all) {
        auto g = re.captures(trim(line));
        if (!g) continue;
        std::optional<int> column;
        if ((*g)[3]) column = number((*g)[3]);
        out.push_back({str((*g)[1]), number((*g)[2]), column, (*g)[4] == "error", str((*g)[5])});
    }
}

void headerArrow(const std::vector<std::string_view>& all, std::vector<Diagnostic>& out) {
    static const auto header = common::Regex::trusted(R"(^(error|warning)(?:\[([A-Z0-9]+)\])?:\s+(.*)$)");
    static const auto arrow = common::Regex::trusted(R"(^-->\s+(.*?):(\d+):(\d+)$)");
    // Stops one line short of the end, because a header counts only when the very next line is its
    // arrow.
    for (size_t i = 0; i + 1 < all.size(); ++i) {
        auto h = header.captures(trim(all[i]));
        if (!h) continue;
        auto a = arrow.captures(trim(all[i + 1]));
        if (!a) continue;
        std::string message = (*h)[2] ? str((*h)[2]) + ": " + str((*h)[3]) : str((*h)[3]);
        out.push_back({str((*a)[1]), number((*a)[2]), number((*a)[3]), (*h)[1] == "error", message});
    }
}

}  // namespace

std::vector<Diagnostic> parseDiagnostics(std::string_view output) {
    const auto all = lines(output);
    std::vector<Diagnostic> found;
    parenthesised(all, found);
    stylish(all, found);
    colon(all, found);
    headerArrow(all, found);
    std::vector<Diagnostic> unique;
    // Quadratic scan that keeps order; the error flag is not compared, so an error and a warning
    // with equal location and message collapse to whichever came first.
    for (auto& d : found) {
        bool seen = false;
        for (const auto& u : unique)
            seen = seen ||
                   (u.file == d.file && u.line == d.line && u.column == d.column && u.message == d.message);
        if (!seen) unique.push_back(std::move(d));
    }
    return unique;
}

std::string formatDiagnosticsSummary(const std::vector<Diagnostic>& diagnostics) {
    if (diagnostics.empty()) return {};
    size_t errors = 0;
    // Every record that is not an error counts as a warning, e.g. 7 records with 4 errors give 4
    // and 3, list the first five, then count the remaining 2.
    for (const auto& d : diagnostics) errors += d.error ? 1 : 0;
    std::string out = "Kod tanıları: " + std::to_string(errors) + " hata, " +
                      std::to_string(diagnostics.size() - errors) + " uyarı";
    for (size_t i = 0; i < diagnostics.size() && i < kDiagnosticsShown; ++i) {
        const auto& d = diagnostics[i];
        out += "\n- [" + std::string(d.error ? "ERROR" : "WARNING") + "] " + d.file + ":" +
               std::to_string(d.line);
        if (d.column) out += ":" + std::to_string(*d.column);
        out += " — " + d.message;
    }
    if (diagnostics.size() > kDiagnosticsShown)
        out += "\n... ve " + std::to_string(diagnostics.size() - kDiagnosticsShown) + " diğer tanı.";
    return out;
}

}  // namespace velkarin::node_core
