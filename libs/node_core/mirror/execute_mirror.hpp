#pragma once
// The workspace mirror: the panel keeps the office's notes in sync with a folder on this machine
// (typically a note vault). It lists a folder with content hashes, reads, writes and deletes notes
// and attachments in batches, strictly inside the folder the call names and only for notes and
// the attachment types of mirror_paths.hpp.
//
// All file work runs on the worker pool, never on the event loop: a listing hashes on several
// pool threads at once; other operations run one file after the other in one pool job. Several
// calls may run at once; each answers on its own. A refused path fails the call with its message;
// files of the batch handled before it stay written or deleted.
#include <string>

#include "velkarin/common/asio.hpp"
#include "velkarin/common/child_env.hpp"
#include "velkarin/common/json.hpp"
#include "velkarin/common/result.hpp"
#include "velkarin/common/worker_pool.hpp"

namespace velkarin::node_core {

namespace json = common::json;

//! What vault discovery looks at.
struct MirrorHost {
    std::string home;      //!< the user's home folder
    common::EnvMap env;    //!< XDG_CONFIG_HOME and APPDATA are read from it
    std::string platform;  //!< "darwin", "win32" or "linux"
};

//! Carries out one validated mirror call (`op` and its members) and answers its result data.
//! `pool` must outlive the coroutine.
asio::awaitable<common::Result<json::value>> executeMirror(json::value call, common::WorkerPool& pool,
                                                           MirrorHost host);

}  // namespace velkarin::node_core
