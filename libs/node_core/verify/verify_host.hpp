#pragma once
// VerifyHost: the verification capability of the connection client. It answers each `verify`
// with one `result`: refused while paused, at level "read" or for an invalid call (in that order),
// else the run's result. Running verifications are cancelled under their request id when the
// connection closes or the node stops; they are not awaited at shutdown.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "capability/capability.hpp"
#include "velkarin/common/child_env.hpp"

namespace velkarin::node_core {

//! Characters a verification's failure text is cut to.
inline constexpr size_t kVerifyErrorCut = 500;

struct VerifyHostOptions {
    std::string workRoot;  //!< the agents' working folders are its subfolders
    common::EnvMap env;    //!< the node's environment, given to the steps
};

class VerifyHost : public Capability, public std::enable_shared_from_this<VerifyHost> {
  public:
    VerifyHost(std::shared_ptr<HubContext> hub, VerifyHostOptions options);

    bool serves(std::string_view type) const override { return type == "verify"; }
    void receive(const std::shared_ptr<PanelLink>& link, std::string_view type, json::value message) override;
    void refuseUnreadable(const std::shared_ptr<PanelLink>& link, std::string_view type,
                          const std::string& id, const std::string& problem) override;
    void endAll(EndCause cause) override;

    size_t running() const { return running_.size(); }

  private:
    //! The refusal that comes before validation (pause, then level "read"), if any.
    std::optional<std::string> refusalBeforeValidation() const;

    std::shared_ptr<HubContext> hub_;
    VerifyHostOptions options_;
    std::multimap<std::string, std::shared_ptr<common::AbortController>> running_;  //!< by request id
};

}  // namespace velkarin::node_core
