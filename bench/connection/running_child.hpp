#pragma once
// A child program under measurement: started with an argument list and an exact environment in a
// process group of its own, its output kept (the last 16 KiB of each stream) for error reports.
// Stopping it stops the whole group (SIGTERM, then SIGKILL after the grace of killTree), so that no
// helper the program started keeps its output pipes open; a child still running when its handle
// goes away (a benchmark that failed half-way) is stopped the same way.
#include <memory>
#include <string>
#include <vector>

#include "velkarin/common/asio.hpp"
#include "velkarin/common/child_env.hpp"
#include "velkarin/common/process.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::bench {

class RunningChild {
  public:
    //! Starts `program` with `args` on `executor`; its output is drained on the same executor.
    [[nodiscard]] static common::Result<RunningChild> start(const asio::any_io_executor& executor,
                                                            const std::string& program,
                                                            const std::vector<std::string>& args,
                                                            common::EnvMap env);

    RunningChild(RunningChild&&) noexcept = default;
    RunningChild& operator=(RunningChild&&) = delete;
    ~RunningChild();

    pid_t pid() const;
    //! Whether the child still runs (a child that ended is reaped here).
    bool running();
    //! What the child wrote so far, standard output then standard error.
    std::string output() const;

    //! Waits for the child's end.
    asio::awaitable<common::ExitStatus> wait();
    //! Stops the child's process group and waits for the child's end.
    asio::awaitable<common::ExitStatus> stop();

  private:
    struct State;
    explicit RunningChild(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;  //!< shared with the drain coroutines, which may outlive a stop
};

//! A fresh 0700 folder under the system's temporary folder, removed with everything in it when
//! the object goes away.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace velkarin::bench
