#include "terminal_host.hpp"

#include "terminal_paths.hpp"
#include "terminal_texts.hpp"
#include "velkarin/protocol/messages.hpp"
#include "velkarin/protocol/terminal_messages.hpp"

namespace velkarin::node_core {

using protocol::cutText;

TerminalHost::TerminalHost(std::shared_ptr<HubContext> hub, TerminalOptions options)
    : hub_(std::move(hub)), options_(std::move(options)) {
    if (!options_.allowed) options_.allowed = [] { return false; };
}

std::optional<std::string> TerminalHost::refusal() const {
    if (!options_.allowed()) return std::string(texts::kTerminalNotAllowed);
    if (hub_->paused()) return std::string(texts::kTerminalPaused);
    if (hub_->level == protocol::DeviceLevel::Read) return std::string(texts::kTerminalReadOnly);
    return std::nullopt;
}

void TerminalHost::receive(const std::shared_ptr<PanelLink>& link, std::string_view type,
                           json::value message) {
    auto checked = protocol::validateTerminalMessage(std::move(message));
    if (!checked) return;  // invalid terminal messages get no answer
    const auto& m = checked.value().get_object();
    const std::string id(common::stringMember(m, "id").value_or(""));
    if (type == "term_open") return open(link, id, m);
    if (type == "term_in") return input(id, std::string(common::stringMember(m, "data").value_or("")));
    if (type == "term_resize")
        return resize(id, static_cast<int>(m.at("cols").to_number<int64_t>()),
                      static_cast<int>(m.at("rows").to_number<int64_t>()));
    if (type == "term_close") return close(id, {});
    if (type == "term_dirs") {
        std::optional<std::string> repo;
        if (auto r = common::stringMember(m, "repo")) repo = std::string(*r);
        listFolders(link, id, std::move(repo));
    }
}

void TerminalHost::listFolders(const std::shared_ptr<PanelLink>& link, const std::string& id,
                               std::optional<std::string> repo) {
    auto walk = [repo = std::move(repo), home = options_.home, root = options_.workRoot] {
        return terminalFolders(repo, home, root);
    };
    auto run = [link, id, pool = options_.workers,
                walk = std::move(walk)]() mutable -> asio::awaitable<void> {
        try {
            json::array folders = co_await pool->run(std::move(walk));
            link->send(protocol::makeResult(id, std::move(folders)));
        } catch (const std::exception& e) {
            link->send(protocol::makeResultError(id, cutText(e.what(), kTerminalErrorCut)));
        }
    };
    asio::co_spawn(hub_->executor, std::move(run), asio::detached);  // the frame owns the captures
}

asio::awaitable<void> TerminalHost::announce(protocol::HelloInfo& hello) {
    hello.terminal = protocol::HelloInfo::Terminal{options_.allowed(), options_.pty};
    co_return;
}

void TerminalHost::open(const std::shared_ptr<PanelLink>& link, const std::string& id,
                        const json::object& m) {
    auto refuse = [&](const std::string& reason) {
        link->send(protocol::makeTermExit(id, std::nullopt, reason));
    };
    if (auto r = refusal()) return refuse(*r);
    if (shells_.count(id)) return refuse(std::string(texts::kShellIdTaken));
    if (shells_.size() >= TERMINAL_MAX_SESSIONS) return refuse(texts::shellLimit(TERMINAL_MAX_SESSIONS));
    const std::string requested(common::stringMember(m, "cwd").value_or(""));
    const auto folder = resolveShellFolder(requested, options_.home, options_.workRoot);
    if (!folder) return refuse(texts::folderMissing(requested));

    ShellSpec launch = chooseShell(options_.env, options_.pty);
    launch.cwd = *folder;
    launch.env = shellEnvironment(options_.env);
    launch.cols = static_cast<int>(m.at("cols").to_number<int64_t>());
    launch.rows = static_cast<int>(m.at("rows").to_number<int64_t>());

    auto shell = std::make_shared<Shell>();
    std::weak_ptr<TerminalHost> weak = weak_from_this();
    std::weak_ptr<Shell> weakShell = shell;
    ShellEvents events;
    events.data = [weakShell, id](std::string text) {
        auto s = weakShell.lock();
        if (!s || s->closed) return;
        for (auto& message : protocol::makeTermOut(id, text)) s->link->send(message);
    };
    events.exit = [weak, weakShell, id](std::optional<int> code) {
        auto self = weak.lock();
        auto s = weakShell.lock();
        if (self && s && !s->closed) self->finish(id, code, std::nullopt);
    };
    events.writable = [link] { return link->writable(); };
    auto started = options_.pty ? startPtyShell(hub_->executor, launch, std::move(events))
                                : startPipeShell(hub_->executor, launch, std::move(events));
    if (!started) return refuse(cutText(texts::shellStartFailed(started.message()), kTerminalErrorCut));

    shell->process = std::move(started).value();
    shell->link = link;
    shell->idle = std::make_unique<asio::steady_timer>(hub_->executor);
    shells_[id] = shell;
    shell->lastInput = std::chrono::steady_clock::now();
    armIdle(id, *shell);
    hub_->activity(texts::terminalOpened(*folder));
    const std::string program = std::filesystem::path(launch.program).filename().string();
    link->send(protocol::makeTermOpened(id, *folder, program, options_.pty));
}

void TerminalHost::armIdle(const std::string& id, Shell& shell) {
    shell.idle->expires_at(shell.lastInput + options_.idle);
    shell.idle->async_wait([weak = weak_from_this(), id](const boost::system::error_code& ec) {
        auto self = weak.lock();
        if (ec || !self) return;
        auto it = self->shells_.find(id);
        if (it == self->shells_.end() || it->second->closed) return;
        if (std::chrono::steady_clock::now() < it->second->lastInput + self->options_.idle)
            return self->armIdle(id, *it->second);
        self->close(id, std::string(texts::kShellIdle));
    });
}

void TerminalHost::input(const std::string& id, std::string data) {
    auto it = shells_.find(id);
    if (it == shells_.end() || it->second->closed) return;
    if (auto r = refusal()) return close(id, *r);
    it->second->lastInput = std::chrono::steady_clock::now();
    it->second->process->write(std::move(data));
}

void TerminalHost::resize(const std::string& id, int cols, int rows) {
    auto it = shells_.find(id);
    if (it == shells_.end() || it->second->closed) return;
    it->second->process->resize(cols, rows);
}

void TerminalHost::finish(const std::string& id, std::optional<int> code, std::optional<std::string> reason) {
    auto it = shells_.find(id);
    if (it == shells_.end() || it->second->closed) return;
    auto shell = it->second;
    shell->closed = true;
    shell->idle->cancel();
    shells_.erase(it);
    std::string line(texts::kTerminalClosed);
    if (reason) line += " · " + cutText(*reason, kCloseReasonActivityCut);
    hub_->activity(line);
    shell->link->send(protocol::makeTermExit(id, code, reason));
    // The shell's processes are ended even when the shell itself exited (background jobs).
    shell->process->kill();
    ending_.push_back(shell->process);
    asio::co_spawn(
        hub_->executor,
        [self = shared_from_this(), process = shell->process]() -> asio::awaitable<void> {
            co_await process->gone();
            std::erase(self->ending_, process);
        },
        asio::detached);
}

void TerminalHost::close(const std::string& id, std::string reason) {
    finish(id, std::nullopt, reason.empty() ? std::nullopt : std::optional<std::string>(std::move(reason)));
}

void TerminalHost::closeAll(const std::string& reason) {
    std::vector<std::string> ids;
    for (const auto& [id, shell] : shells_) ids.push_back(id);
    for (const auto& id : ids) close(id, reason);
}

void TerminalHost::enforce() {
    if (auto r = refusal()) closeAll(*r);
}

void TerminalHost::endAll(EndCause cause) {
    closeAll(std::string(cause == EndCause::NodeStopping ? texts::kTerminalNodeClosed
                                                         : texts::kTerminalConnectionLost));
}

asio::awaitable<void> TerminalHost::settled() {
    auto self = shared_from_this();
    auto pending = ending_;
    for (auto& process : pending) co_await process->gone();
}

}  // namespace velkarin::node_core
