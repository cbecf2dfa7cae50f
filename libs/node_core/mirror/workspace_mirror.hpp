#pragma once
// WorkspaceMirror: the mirror capability of the connection client. Each `mirror` request gets one
// `result`: refused while paused or for an invalid call (in that order), else executeMirror's
// answer on the node's worker pool. Writes and deletes that succeed report an activity line.
// Running calls are not cancelled: each finishes its batch and answers on the link it came on.
#include <memory>
#include <string>

#include "capability/capability.hpp"
#include "execute_mirror.hpp"
#include "velkarin/common/worker_pool.hpp"

namespace velkarin::node_core {

//! Characters a mirror call's failure text is cut to.
inline constexpr size_t kMirrorErrorCut = 2000;

class WorkspaceMirror : public Capability, public std::enable_shared_from_this<WorkspaceMirror> {
  public:
    //! `pool` does the file work; it must outlive every call (the node joins it after its loop).
    WorkspaceMirror(std::shared_ptr<HubContext> hub, std::shared_ptr<common::WorkerPool> pool,
                    MirrorHost host);

    bool serves(std::string_view type) const override { return type == "mirror"; }
    void receive(const std::shared_ptr<PanelLink>& link, std::string_view type, json::value message) override;
    void refuseUnreadable(const std::shared_ptr<PanelLink>& link, std::string_view type,
                          const std::string& id, const std::string& problem) override;

  private:
    std::shared_ptr<HubContext> hub_;
    std::shared_ptr<common::WorkerPool> pool_;
    MirrorHost host_;
};

}  // namespace velkarin::node_core
