#pragma once
// The shared state behind a Child handle. It outlives the handle while a pending kill still needs
// it (see kill_tree.cpp), so everything that touches the process goes through here.
#include <sys/types.h>

#include <optional>
#include <string>

#include "velkarin/common/asio.hpp"
#include "velkarin/common/process.hpp"

namespace velkarin::common::detail {

struct ChildState {
    explicit ChildState(const asio::any_io_executor& ex)
        : executor(ex), pidfd(ex), in(ex), out(ex), err(ex) {}
    ~ChildState();

    asio::any_io_executor executor;
    pid_t pid = -1;
    pid_t pgid = -1;
    bool leadsGroup = true;
    asio::posix::stream_descriptor pidfd;  //!< readable once the child has ended
    asio::posix::stream_descriptor in, out, err;
    std::optional<ExitStatus> status;  //!< set once the child has been reaped

    //! Reaps the child if it has ended, without blocking; true when it has ended.
    bool reap();
    //! Waits for the end of the child and reaps it.
    asio::awaitable<ExitStatus> waitExit();
    //! Signals the child alone; safe after it was reaped (the pidfd never names another process).
    bool signalChild(int sig);
    //! Signals the group the child leads while any member is left, and the child while it has not
    //! been reaped; whether any process was signalled.
    bool signalTree(int sig);
    //! Whether any process is left in the group the child leads.
    bool groupAlive() const;
    void closePipes();
};

}  // namespace velkarin::common::detail
