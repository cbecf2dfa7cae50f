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

//! Sends `sig` to whatever is left of the child's process tree: to the group the child leads
//! whenever any member of it is left, also after the child itself has ended and been reaped (a
//! background process it started keeps the group, and so the group's id, alive: the id cannot name
//! any other process while a member is left), and to the child itself while it has not been
//! reaped. Returns whether any process was signalled; false once nothing of the tree is left.
bool signalTree(Child& child, int sig);

//! Sends SIGTERM to what is left of the child's tree (see signalTree), then SIGKILL the same way
//! after KILL_TREE_GRACE_MS unless the tree has ended by then, and reaps the child. The pending
//! SIGKILL is dropped as soon as the child has ended and no other process is left in its group; a
//! group member that outlives the child (for example one that ignores SIGTERM) still gets SIGKILL
//! when the grace ends. After that nothing of the kill keeps the event loop busy. Works the same
//! after the child has ended and been reaped, as long as a member of its group is left; does
//! nothing when nothing of the tree is left.
void killTree(Child& child);

//! The command that stops a process tree on Windows: "taskkill /pid <pid> /T /F". When it cannot
//! be started, the caller kills the child alone.
std::vector<std::string> windowsKillTreeCommand(pid_t pid);

}  // namespace velkarin::common
