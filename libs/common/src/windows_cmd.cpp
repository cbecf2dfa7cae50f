#include "velkarin/common/windows_cmd.hpp"

#include <algorithm>
#include <cctype>

namespace velkarin::common {

namespace {
// User-visible texts of this module.
constexpr std::string_view kLineBreakInArgument = "Windows .cmd kabuğuna satır sonu içeren argüman verilemez";

// Characters the interpreter gives a meaning to, even inside double quotes.
constexpr std::string_view kMetaCharacters = "()[]%!^\"`<>&|;, *?";

std::string caretEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (const char c : text) {
        if (kMetaCharacters.find(c) != std::string_view::npos) out += '^';
        out += c;
    }
    return out;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    return std::equal(
        suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
        [](char lowerSuffix, char c) { return std::tolower(static_cast<unsigned char>(c)) == lowerSuffix; });
}
}  // namespace

bool isWindowsBatchFile(std::string_view command) {
    return endsWithIgnoringCase(command, ".cmd") || endsWithIgnoringCase(command, ".bat");
}

std::string escapeWindowsCmdCommand(std::string_view command) {
    return caretEscape(command);
}

std::string escapeWindowsCmdArgument(std::string_view argument) {
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes only escape when a double quote follows them: then they are doubled.
        quoted.append(c == '"' ? backslashes * 2 : backslashes, '\\');
        backslashes = 0;
        if (c == '"') quoted += '\\';
        quoted += c;
    }
    // Trailing backslashes would escape the closing quote: doubled.
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return caretEscape(caretEscape(quoted));
}

Result<WindowsCommand> windowsBatchCommand(std::string_view command, const std::vector<std::string>& args,
                                           const EnvMap& env) {
    std::string line = escapeWindowsCmdCommand(command);
    for (const auto& arg : args) {
        if (arg.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            return fail(std::string(kLineBreakInArgument));
        line += ' ';
        line += escapeWindowsCmdArgument(arg);
    }
    const auto comSpec = env.find("ComSpec");
    WindowsCommand out;
    out.program = comSpec != env.end() && !comSpec->second.empty() ? comSpec->second : "cmd.exe";
    out.args = {"/d", "/s", "/c", "\"" + line + "\""};
    return out;
}

}  // namespace velkarin::common
