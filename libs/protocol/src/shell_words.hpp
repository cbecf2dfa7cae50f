#pragma once
// A shell command line read the way a POSIX shell splits it, as far as the trust rules need: its
// simple commands and their words, each word as written and as the shell reads it.
//
// Simple commands end at ; & | ( ) ` $( and line breaks (outside quotes). A word reads with its
// quotes removed ('…', "…", $'…') and its backslash escapes resolved. Redirections (<, >, >>, 2>&1
// and the like) and their targets are not words of the command. Expansions ($x, globs) are left as
// they stand: the rules look at what a command says, not at what it may turn into.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velkarin::protocol {

struct ShellWord {
    size_t begin = 0;  //!< offset of the word in the command line
    size_t end = 0;    //!< offset just past it
    std::string text;  //!< the word as the shell reads it
};

using SimpleCommand = std::vector<ShellWord>;

//! The simple commands of `line`, in order; empty ones are left out.
[[nodiscard]] std::vector<SimpleCommand> splitShellCommands(std::string_view line);

}  // namespace velkarin::protocol
