#pragma once
// The line editor of the pipe backend: without a terminal the shell sees whole lines only, so
// typing is edited and echoed here. CR or LF echoes CR LF and sends the line plus LF; DEL or
// backspace removes the last character (echo backspace, space, backspace); Ctrl-C drops the line
// (echo "^C" CR LF) without interrupting the shell; other characters from space up are appended
// and echoed; other control characters are dropped. A character is a whole UTF-8 sequence.
#include <string>
#include <string_view>

namespace velkarin::node_core {

class LineEditor {
  public:
    struct Effect {
        std::string echo;     //!< to show in the terminal
        std::string toShell;  //!< finished lines for the shell's input
    };

    Effect feed(std::string_view keys);

  private:
    std::string line_;
};

//! Turns every line end of shell output (LF or CR LF) into CR LF, across chunks.
class CrlfWriter {
  public:
    std::string convert(std::string_view text);

  private:
    bool lastWasCr_ = false;
};

}  // namespace velkarin::node_core
