#pragma once
// The baseline of the terminal benchmarks: a pseudo-terminal used directly, without the node. The
// master side is read and written on the caller's event loop; the slave side either stays open in
// this process (a bare pair, whose line discipline echoes what is typed) or is the controlling
// terminal of a command started on it.
#include <sys/types.h>

#include <string>
#include <vector>

#include "velkarin/common/asio.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::bench {

class RawPty {
  public:
    //! A bare pair in the kernel's default mode (canonical, echo, CR to NL, NL to CR NL).
    [[nodiscard]] static common::Result<RawPty> openPair(const asio::any_io_executor& executor);
    //! `argv` (a full program path first) started as a session leader on a fresh pair, 80x24.
    [[nodiscard]] static common::Result<RawPty> spawn(const asio::any_io_executor& executor,
                                                      const std::vector<std::string>& argv);

    RawPty(RawPty&& other) noexcept;
    RawPty& operator=(RawPty&&) = delete;
    //! Kills a command still running (its whole session) and reaps it.
    ~RawPty();

    asio::posix::stream_descriptor& master() { return master_; }
    //! Drops what a bare pair's slave side has received and nobody read (its line buffer is finite).
    void discardInput();
    //! Waits for the command's end (a blocking wait: call it once the output has ended); its exit code.
    int wait();

  private:
    RawPty(asio::posix::stream_descriptor master, int slave, pid_t pid);
    asio::posix::stream_descriptor master_;
    int slave_ = -1;  //!< kept open for a bare pair
    pid_t pid_ = -1;  //!< the command, or -1
};

}  // namespace velkarin::bench
