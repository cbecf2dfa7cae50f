#pragma once
// Child processes on the node's event loop.
//
// A program is started directly with an argument list (never through a shell), by default as the
// leader of a new process group so that its whole tree can be signalled. Its pipes are read by
// PULL: each read returns the next chunk the child wrote, and nothing is read ahead. A caller that
// stops reading makes the child block on a full pipe, which is how a slow consumer slows the child
// down; this layer never buffers output on its own.
//
// Exit is observed through a pidfd (Linux 5.3 or later) that becomes readable when the child ends,
// so no SIGCHLD handler is installed and no other child of the process is reaped by accident.
// Starting the first child sets SIGPIPE to ignored when it is still at its default, so that a write
// to a child that has gone away fails with an error instead of ending the node.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velkarin/common/asio.hpp"
#include "velkarin/common/child_env.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::common {

namespace detail {
struct ChildState;
}
class Child;

//! What a standard stream of the child is connected to.
enum class Stdio {
    Pipe,        //!< a pipe to this process
    Null,        //!< /dev/null: reads see end of file, writes are discarded
    Inherit,     //!< the same stream of this process
    Descriptor,  //!< the caller's descriptor in SpawnOptions (stdout and stderr only)
};

struct SpawnOptions {
    std::optional<std::filesystem::path> cwd;  //!< working folder; this process's own when absent
    std::optional<EnvMap> env;                 //!< the child's whole environment; this process's when absent
    Stdio stdinMode = Stdio::Pipe;
    Stdio stdoutMode = Stdio::Pipe;
    Stdio stderrMode = Stdio::Pipe;
    bool newProcessGroup = true;  //!< lead a new process group (else stay in this process's group)
    int stdoutFd = -1;  //!< with Stdio::Descriptor: the child's standard output (the caller keeps it)
    int stderrFd = -1;  //!< with Stdio::Descriptor: the child's standard error (the caller keeps it)
};

//! How a child ended: exactly one of the two is set, or neither when the status was taken by other
//! code that reaped the child first.
struct ExitStatus {
    std::optional<int> code;    //!< exit code of a child that exited
    std::optional<int> signal;  //!< number of the signal that ended it
};

//! Starts `command` with `args` (argv[0] is `command` as given). A command without "/" is looked up
//! on the search path of the child's environment. All of this process's descriptors are closed in
//! the child except its three standard streams; its signal mask is emptied and every signal
//! disposition is reset to the default. A failure to start (program missing or not executable, bad
//! working folder) is an error naming the step and the system's reason, e.g.
//! "spawn /x/y: No such file or directory" or "chdir /x: Not a directory". A command, argument or
//! environment entry holding a NUL byte is refused before anything starts ("spawn <command>: an
//! argument holds a NUL byte", "... an environment entry holds a NUL byte"): the system would cut
//! it short at the NUL.
//!
//! The call blocks only until the child has executed the program or failed to.
[[nodiscard]] Result<Child> spawnCommand(const asio::any_io_executor& executor, const std::string& command,
                                         const std::vector<std::string>& args,
                                         const SpawnOptions& options = {});

//! A started child. Reads, writes and waits are awaited on the executor given to spawnCommand; at
//! most one read per stream and one write may be pending at a time. Cancelling any of them (for
//! example as the losing side of `||`) throws `operation_aborted`, as Asio's own operations do.
//!
//! Destroying the handle closes this side of the pipes. A child that still runs is not stopped:
//! wait for it, or killTree it (which reaps it), so that no zombie is left. Processes the child
//! started in its group may outlive it: killTree (kill_tree.hpp) reaches them after the child's end.
class Child {
  public:
    Child(Child&&) noexcept;
    Child& operator=(Child&&) noexcept;
    ~Child();

    pid_t pid() const;
    //! The child's process group: its own pid when it leads a group, else this process's group.
    pid_t processGroup() const;
    bool leadsGroup() const;

    //! Whether the child has ended; reaps it without blocking when it has.
    bool ended();
    //! How the child ended, once ended() or wait() has seen the end; nothing before.
    std::optional<ExitStatus> exitStatus() const;

    //! Sends `sig` to the child alone (not its group). Once the child has been reaped this does
    //! nothing and returns false: the signal can never reach a process that reused the pid.
    bool signal(int sig);

    //! The next chunk the child wrote to standard output (at most 64 KiB, sized to what is in the
    //! pipe); empty at end of stream, on a read failure, or when the stream is not a pipe.
    asio::awaitable<std::string> readStdout();
    //! The same for standard error.
    asio::awaitable<std::string> readStderr();
    //! readStdout() or readStderr(), chosen by `fromStdout` (a plain call: g++ 12 miscompiles
    //! co_await inside a conditional expression).
    asio::awaitable<std::string> read(bool fromStdout);

    //! Writes all of `data` to the child's standard input; fails when the child closed it.
    asio::awaitable<Status> writeStdin(std::string data);
    //! Closes this side of standard input, so the child reads end of file.
    void closeStdin();

    //! Waits until the child ends and reaps it; later calls return the same status at once.
    asio::awaitable<ExitStatus> wait();

  private:
    friend Result<Child> spawnCommand(const asio::any_io_executor&, const std::string&,
                                      const std::vector<std::string>&, const SpawnOptions&);
    friend void killTree(Child& child);
    friend bool signalTree(Child& child, int sig);
    explicit Child(std::shared_ptr<detail::ChildState> state);

    std::shared_ptr<detail::ChildState> state_;
};

}  // namespace velkarin::common
