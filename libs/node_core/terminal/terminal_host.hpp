#pragma once
// TerminalHost: the office terminal capability of the connection client. It opens shells on the
// panel's `term_open` only while the user permits the terminal, the node is not paused and the
// level is not "read" (refusals in that order, each answered with `term_exit`), keeps at most 8,
// relays keystrokes, output and sizes, closes a shell after 30 minutes without input, on
// `term_close`, when a refusal comes to hold (`enforce`, run on every level change), when the
// connection drops and when the node stops, and answers `term_dirs` with folder suggestions.
//
// Every shell ends exactly once with one `term_exit`, and no process of it is left behind: the
// whole session (pty) or process group (pipes) is killed.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "capability/capability.hpp"
#include "shell_process.hpp"
#include "velkarin/common/child_env.hpp"
#include "velkarin/common/worker_pool.hpp"

namespace velkarin::node_core {

inline constexpr int TERMINAL_IDLE_MS = 1800000;
inline constexpr int TERMINAL_MAX_SESSIONS = 8;
//! Characters a close reason is cut to in the activity line.
inline constexpr size_t kCloseReasonActivityCut = 60;
//! Characters a folder suggestion failure is cut to.
inline constexpr size_t kTerminalErrorCut = 500;

struct TerminalOptions {
    std::function<bool()> allowed = [] { return false; };  //!< the user permitted the terminal
    std::optional<std::string> workRoot;
    std::string home;
    bool pty = false;  //!< real pseudo-terminals (else pipes with the line editor)
    std::chrono::milliseconds idle{TERMINAL_IDLE_MS};
    common::EnvMap env;  //!< the node's environment, given to shells (adjusted)
    //! Walks the folders of `term_dirs` off the event loop; required.
    std::shared_ptr<common::WorkerPool> workers;
};

class TerminalHost : public Capability, public std::enable_shared_from_this<TerminalHost> {
  public:
    TerminalHost(std::shared_ptr<HubContext> hub, TerminalOptions options);

    bool serves(std::string_view type) const override { return type.starts_with("term_"); }
    void receive(const std::shared_ptr<PanelLink>& link, std::string_view type, json::value message) override;
    asio::awaitable<void> announce(protocol::HelloInfo& hello) override;
    void levelChanged() override { enforce(); }
    void endAll(EndCause cause) override;
    asio::awaitable<void> settled() override;

    //! The refusal that holds now, if any.
    std::optional<std::string> refusal() const;
    //! Closes every shell with the refusal when one holds.
    void enforce();
    void close(const std::string& id, std::string reason);
    //! Answers `term_dirs` once the folders have been walked on the worker pool.
    void listFolders(const std::shared_ptr<PanelLink>& link, const std::string& id,
                     std::optional<std::string> repo);
    void closeAll(const std::string& reason);
    size_t count() const { return shells_.size(); }
    bool pty() const { return options_.pty; }
    bool allowed() const { return options_.allowed(); }

  private:
    struct Shell {
        std::shared_ptr<ShellProcess> process;
        std::shared_ptr<PanelLink> link;
        std::unique_ptr<asio::steady_timer> idle;
        //! The last input; the idle timer, when it fires, waits on from here instead of being
        //! re-armed by every keystroke.
        std::chrono::steady_clock::time_point lastInput;
        bool closed = false;
    };

    void open(const std::shared_ptr<PanelLink>& link, const std::string& id, const json::object& message);
    void input(const std::string& id, std::string data);
    void resize(const std::string& id, int cols, int rows);
    //! Closes the shell once `idle` has passed since its last input.
    void armIdle(const std::string& id, Shell& shell);
    //! Ends the shell's record once: removes it and sends `term_exit`.
    void finish(const std::string& id, std::optional<int> code, std::optional<std::string> reason);

    std::shared_ptr<HubContext> hub_;
    TerminalOptions options_;
    std::map<std::string, std::shared_ptr<Shell>> shells_;
    std::vector<std::shared_ptr<ShellProcess>> ending_;  //!< killed, until none of their processes is left
};

}  // namespace velkarin::node_core
