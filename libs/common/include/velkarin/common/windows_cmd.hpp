#pragma once
// Running Windows batch files (.cmd, .bat). They cannot be started directly: they run through the
// command interpreter, whose own parser sees the whole line, so every argument is escaped twice:
// once for the C runtime's argument splitting, and with carets for the interpreter's meta
// characters. These are pure functions so the quoting can be checked on any platform.
#include <string>
#include <string_view>
#include <vector>

#include "velkarin/common/child_env.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::common {

//! Whether `command` names a batch file (".cmd" or ".bat", any case).
bool isWindowsBatchFile(std::string_view command);

//! The program path for the interpreter's line: every meta character prefixed with a caret.
std::string escapeWindowsCmdCommand(std::string_view command);

//! One argument for the interpreter's line: backslashes before a double quote are doubled and the
//! quote is backslash-escaped, trailing backslashes are doubled, the whole is wrapped in double
//! quotes, and then every meta character gets a caret, twice (the line is parsed twice).
std::string escapeWindowsCmdArgument(std::string_view argument);

//! How to start a batch file: `program` with `args`, which go to it verbatim (joined by spaces,
//! with no further quoting).
struct WindowsCommand {
    std::string program;
    std::vector<std::string> args;
};

//! `ComSpec` (else "cmd.exe") with "/d", "/s", "/c" and one double-quoted line: the escaped
//! program path followed by the escaped arguments. An argument holding a carriage return, a line
//! feed or a NUL cannot be carried safely and is refused.
[[nodiscard]] Result<WindowsCommand> windowsBatchCommand(std::string_view command,
                                                         const std::vector<std::string>& args,
                                                         const EnvMap& env);

}  // namespace velkarin::common
