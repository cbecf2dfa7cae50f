#pragma once
// Stopping a child together with everything it started.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "velkarin/common/process.hpp"

namespace velkarin::common {

//! Time a process tree gets to end after SIGTERM before it is sent SIGKILL.
constexpr std::chrono::milliseconds KILL_TREE_GRACE_MS{3000};

//! Sends SIGTERM to the child's process group (to the child alone when it leads no group or the
//! group cannot be signalled), then SIGKILL the same way after KILL_TREE_GRACE_MS unless the tree
//! has ended by then, and reaps the child. The pending SIGKILL is dropped as soon as the child has
//! ended and no other process is left in its group; a group member that outlives the child (for
//! example one that ignores SIGTERM) still gets SIGKILL when the grace ends. After that nothing of
//! the kill keeps the event loop busy. Does nothing when the child has already ended.
void killTree(Child& child);

//! The command that stops a process tree on Windows: "taskkill /pid <pid> /T /F". When it cannot
//! be started, the caller kills the child alone.
std::vector<std::string> windowsKillTreeCommand(pid_t pid);

}  // namespace velkarin::common
