#pragma once
// A real program running in the background of a test, its output collected into files that the
// test can read at any time (for example to wait for a log line).
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace velkarin::testing {

class BackgroundProcess {
  public:
    BackgroundProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});
    ~BackgroundProcess();  // kills the process (and its group) if it still runs
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    pid_t pid() const { return pid_; }
    std::string out() const;
    std::string err() const;

    //! Waits until `out()` holds `text`; false when `timeout` passed first.
    bool waitForOutput(const std::string& text,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    //! Waits until `predicate()` holds, polling every 20 ms.
    static bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);

    void signal(int signo) const;
    //! Waits for the exit; the status (128 + signal when killed), or nothing after `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(15));
    //! Number of open file descriptors of the process (from /proc).
    size_t openFileCount() const;

  private:
    TempDir dir_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace velkarin::testing
