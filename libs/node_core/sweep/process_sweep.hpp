#pragma once
// Ending every process of a process group or a session, including members whose leader has
// already been reaped, and knowing when none is left: members are found through /proc, so a
// grandchild that outlived its parent (a background job, a daemon that kept its group) is found
// too. A zombie no longer runs and does not count as a member.
#include <sys/types.h>

#include <chrono>
#include <vector>

#include "velkarin/common/asio.hpp"

namespace velkarin::node_core {

enum class Membership {
    Group,    //!< processes whose process group id is the given id
    Session,  //!< processes whose session id is the given id (all the groups of a terminal)
};

//! The running (non-zombie) processes that belong to `id` by `by`.
std::vector<pid_t> livingMembers(pid_t id, Membership by);

//! Sends SIGKILL to every living member of `id` (to the whole group at once for Group).
void killMembers(pid_t id, Membership by);

//! Kills the members of `id` again and again until /proc shows none, or `limit` has passed.
//! Returns whether none is left.
asio::awaitable<bool> sweepMembers(pid_t id, Membership by,
                                   std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace velkarin::node_core
