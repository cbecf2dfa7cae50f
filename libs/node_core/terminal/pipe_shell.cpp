// The pipe backend: the shell reads whole lines from a pipe, so typing goes through the line
// editor, and its output gets CR LF line ends for the terminal in the browser.
#include <deque>

#include "line_editor.hpp"
#include "shell_process.hpp"
#include "shell_reaper.hpp"
#include "sweep/process_sweep.hpp"
#include "velkarin/common/process.hpp"
#include "velkarin/common/utf8.hpp"

namespace velkarin::node_core {

namespace {

class PipeShell : public ShellProcess, public std::enable_shared_from_this<PipeShell> {
  public:
    PipeShell(const asio::any_io_executor& executor, common::Child child, ShellEvents events)
        : child_(std::move(child)), events_(std::move(events)), gone_(executor), executor_(executor) {}

    pid_t pid() const override { return child_.pid(); }

    void write(std::string data) override {
        if (killed_) return;
        auto effect = editor_.feed(data);
        if (!effect.echo.empty()) events_.data(std::move(effect.echo));
        if (effect.toShell.empty()) return;
        pending_.push_back(std::move(effect.toShell));
        if (pending_.size() == 1) asio::co_spawn(executor_, writeAll(shared_from_this()), asio::detached);
    }

    void resize(int, int) override {}

    void kill() override {
        if (killed_) return;
        killed_ = true;
        killMembers(child_.processGroup(), Membership::Group);
    }

    asio::awaitable<void> gone() override { co_await gone_.wait(); }

    void begin() { asio::co_spawn(executor_, run(shared_from_this()), asio::detached); }

  private:
    static asio::awaitable<void> writeAll(std::shared_ptr<PipeShell> self) {
        while (!self->pending_.empty() && !self->killed_) {
            auto written = co_await self->child_.writeStdin(self->pending_.front());
            if (!written) break;
            self->pending_.pop_front();
        }
        self->pending_.clear();
    }

    static asio::awaitable<void> pump(std::shared_ptr<PipeShell> self, bool fromStdout) {
        common::Utf8StreamDecoder decoder;
        CrlfWriter& crlf = fromStdout ? self->outCrlf_ : self->errCrlf_;
        for (;;) {
            if (self->events_.writable && !self->killed_) co_await self->events_.writable();
            std::string chunk = co_await self->child_.read(fromStdout);
            if (chunk.empty()) break;
            std::string text = crlf.convert(decoder.feed(std::move(chunk)));
            if (!text.empty() && !self->killed_) self->events_.data(std::move(text));
        }
        std::string rest = decoder.finish();
        if (!rest.empty() && !self->killed_) self->events_.data(crlf.convert(rest));
    }

    static asio::awaitable<void> run(std::shared_ptr<PipeShell> self) {
        using namespace asio::experimental::awaitable_operators;
        // Background jobs left by the shell would hold its pipes open: they are swept as soon as
        // the shell has ended, so the output reaches its end.
        auto exitAndSweep = [self]() -> asio::awaitable<common::ExitStatus> {
            auto status = co_await self->child_.wait();
            co_await sweepMembers(self->child_.processGroup(), Membership::Group);
            self->gone_.set();
            co_return status;
        };
        const auto status = co_await (exitAndSweep() && pump(self, true) && pump(self, false));
        if (!self->killed_) {
            self->killed_ = true;
            self->events_.exit(status.code);
        }
    }

    common::Child child_;
    ShellEvents events_;
    Latch gone_;
    asio::any_io_executor executor_;
    LineEditor editor_;
    CrlfWriter outCrlf_, errCrlf_;
    std::deque<std::string> pending_;
    bool killed_ = false;
};

}  // namespace

common::Result<std::shared_ptr<ShellProcess>> startPipeShell(const asio::any_io_executor& executor,
                                                             const ShellSpec& launch, ShellEvents events) {
    common::SpawnOptions options;
    options.cwd = launch.cwd;
    options.env = launch.env;
    options.newProcessGroup = true;  // so that everything it starts can be ended with it
    auto child = common::spawnCommand(executor, launch.program, launch.args, options);
    if (!child) return child.error();
    auto shell = std::make_shared<PipeShell>(executor, std::move(child).value(), std::move(events));
    shell->begin();
    return std::shared_ptr<ShellProcess>(shell);
}

}  // namespace velkarin::node_core
