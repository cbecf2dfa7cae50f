#pragma once
// A running shell of the office terminal, behind one interface for its two backends: a real
// pseudo-terminal (the shell leads its own session, with the terminal as its controlling one) and
// plain pipes with a small line editor, for systems where no pseudo-terminal can be had.
//
// Output is read by pull: before each read the shell awaits `writable`, so a panel that reads
// slowly stops the reading, the kernel's buffer fills and the shell's programs block; nothing is
// dropped and the order is kept. Output text is valid UTF-8 and a character split across reads is
// sent whole.
//
// A shell ends exactly once: either it exits by itself (`exit` reports its code, or nothing when
// it was killed by a signal) after all its output has been delivered, or its owner calls kill(),
// after which nothing more is reported. Either way every process of the shell's session (pty) or
// process group (pipes) is killed, including background jobs that outlive the shell, and the
// shell is reaped; `gone()` completes when /proc shows none of them.
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velkarin/common/asio.hpp"
#include "velkarin/common/child_env.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::node_core {

//! Terminal name given to the pseudo-terminal and in TERM.
inline constexpr const char* kTerminalType = "xterm-256color";

struct ShellSpec {
    std::string program{};
    std::vector<std::string> args{};
    std::string cwd{};
    common::EnvMap env{};
    int cols = 80;
    int rows = 24;
};

struct ShellEvents {
    std::function<void(std::string text)> data;
    std::function<void(std::optional<int> code)> exit;
    //! Completes when the consumer can take more output.
    std::function<asio::awaitable<void>()> writable;
};

class ShellProcess {
  public:
    virtual ~ShellProcess() = default;
    virtual pid_t pid() const = 0;
    //! Keystrokes for the shell (through the line editor with pipes). Queued; never blocks.
    virtual void write(std::string data) = 0;
    //! New terminal size; ignored by the pipe backend.
    virtual void resize(int cols, int rows) = 0;
    //! Kills every process of the shell; no event is reported after this.
    virtual void kill() = 0;
    //! Completes once the shell has ended and none of its processes is left.
    virtual asio::awaitable<void> gone() = 0;
};

//! Whether this system can give out pseudo-terminals (opens and closes one).
bool ptyAvailable();

//! Starts `launch` on a new pseudo-terminal of `launch.cols` × `launch.rows`.
common::Result<std::shared_ptr<ShellProcess>> startPtyShell(const asio::any_io_executor& executor,
                                                            const ShellSpec& launch, ShellEvents events);

//! Starts `launch` with pipes as its standard streams, in a process group of its own.
common::Result<std::shared_ptr<ShellProcess>> startPipeShell(const asio::any_io_executor& executor,
                                                             const ShellSpec& launch, ShellEvents events);

}  // namespace velkarin::node_core
