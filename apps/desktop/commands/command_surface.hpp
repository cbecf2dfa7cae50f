#pragma once
// The command handler: every call of a page passes here. It refuses what the caller's grant does
// not cover, names that are not commands, arguments that are too large, missing or of the wrong
// type — each with the window shell's refusal, before anything runs — and then runs the command:
// UI commands at once on the calling (UI) thread, async ones on the asynchronous runtime.
#include <memory>

#include "app/app_state.hpp"
#include "shell/page_call.hpp"
#include "shell/window_shell.hpp"

namespace velkarin::desktop {

class CommandSurface {
  public:
    //! Largest argument object accepted, as JSON text (bytes).
    static constexpr size_t kMaxArgsBytes = 64 * 1024;

    CommandSurface(std::shared_ptr<AppState> state, std::shared_ptr<WindowShell> shell);

    //! Answers `call` through `respond`, exactly once.
    void invoke(const PageCall& call, Respond respond);

  private:
    std::shared_ptr<AppState> state_;
    std::shared_ptr<WindowShell> shell_;
};

}  // namespace velkarin::desktop
