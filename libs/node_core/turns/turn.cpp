#include "turn.hpp"

#include <system_error>

#include "agents/cli_detect.hpp"
#include "turn_texts.hpp"
#include "velkarin/common/kill_tree.hpp"
#include "velkarin/common/platform.hpp"
#include "velkarin/common/process.hpp"
#include "velkarin/common/utf8.hpp"
#include "velkarin/protocol/builders.hpp"

namespace velkarin::node_core {

namespace fs = std::filesystem;
using namespace asio::experimental::awaitable_operators;

namespace {

// What the cancellation handler and the timers share with the running turn.
struct TurnRun {
    using Timer = asio::steady_timer;
    explicit TurnRun(const asio::any_io_executor& executor) : halted(executor, Timer::time_point::max()) {}

    std::optional<common::Child> child;
    bool cancelled = false;
    bool timedOut = false;
    bool finished = false;
    //! Set to the distant past on cancellation or time-out: that ends a pending wait for it and
    //! every later one at once.
    Timer halted;

    //! No more heartbeats once the turn is ending.
    bool ending() const { return finished || cancelled || timedOut; }

    //! Kills what is left of the CLI's process tree, also members that outlived the CLI itself.
    void kill() {
        if (child) common::killTree(*child);
    }
    //! Kills the tree and stops waiting for its output: a survivor may hold the pipes open.
    void halt() {
        kill();
        halted.expires_at(Timer::time_point::min());
    }
};

void removeAll(const std::vector<fs::path>& paths) {
    for (const auto& p : paths) {
        std::error_code ignored;
        fs::remove_all(p, ignored);
    }
}

// Forwards one output stream of the CLI, chunk by chunk.
asio::awaitable<void> pump(common::Child& child, OutputStream stream,
                           const std::function<void(OutputStream, std::string)>& output,
                           const std::function<asio::awaitable<void>()>& writable) {
    common::Utf8StreamDecoder decoder;
    for (;;) {
        if (writable) co_await writable();
        std::string chunk = co_await child.read(stream == OutputStream::Stdout);
        if (chunk.empty()) break;
        std::string text = decoder.feed(std::move(chunk));
        if (!text.empty()) output(stream, std::move(text));
    }
    if (std::string rest = decoder.finish(); !rest.empty()) output(stream, std::move(rest));
}

asio::awaitable<void> untilHalted(TurnRun::Timer& halted) {
    (void)co_await halted.async_wait(asio::as_tuple(asio::use_awaitable));
}

asio::awaitable<void> feedInput(common::Child& child, std::string text) {
    if (!text.empty()) (void)co_await child.writeStdin(std::move(text));  // a CLI may ignore its input
    child.closeStdin();
}

// Emits `heartbeat` every `every` until the turn has finished (the emitter is only called then).
asio::awaitable<void> heartbeat(std::shared_ptr<asio::steady_timer> timer, std::chrono::milliseconds every,
                                std::shared_ptr<TurnRun> run, std::function<void(json::value)> emit) {
    for (;;) {
        timer->expires_after(every);
        auto [ec] = co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
        if (ec || run->ending()) co_return;
        emit(protocol::turnHeartbeat());
    }
}

}  // namespace

asio::awaitable<void> runTurn(json::object body, TurnEventSink sink, common::AbortSignal signal,
                              TurnOptions options) {
    const auto executor = co_await asio::this_coro::executor;
    const std::string cli(common::stringMember(body, "cli").value_or("agy"));

    // Only the first terminal event gets through; nothing follows it.
    bool ended = false;
    auto event = [&](json::value e) {
        if (!ended) sink.event(std::move(e));
    };
    const std::function<void(OutputStream, std::string)> output = [&](OutputStream stream, std::string text) {
        if (!ended) sink.output(stream, std::move(text));
    };
    auto terminal = [&](json::value e) {
        if (ended) return;
        sink.event(std::move(e));
        ended = true;
    };
    auto fail = [&](std::string_view message) { terminal(protocol::turnError(message)); };

    const int64_t timeoutSec = turnTimeoutSec(body);
    if (cli == "api") {
        // The node's own agent loop needs the key store.
        if (!options.hasKeyStore) co_return fail(texts::kNoKeyStoreTurn);
        if (auto e = checkTurnLimits(body)) co_return fail(e->message);
        if (!options.api.keys) co_return fail(texts::kNoKeyStoreTurn);
        node::harness::ApiTurnOptions api = std::move(options.api);
        api.workRoot = options.workRoot;
        api.level = options.level;
        api.heartbeat = options.heartbeat;
        api.platform = common::platformName();
        api.env = options.env;
        co_return co_await node::harness::runApiTurn(std::move(body), sink.event, std::move(signal),
                                                     std::move(api));
    }

    // Specialist records written from shortly before the start on belong to this turn.
    const auto startedAt = std::chrono::system_clock::now() - std::chrono::seconds(2);
    auto run = std::make_shared<TurnRun>(executor);
    const size_t handler = signal.onAbort([run] {
        run->cancelled = true;
        run->halt();
    });
    std::vector<fs::path> tempPaths;
    asio::steady_timer deadline(executor);
    auto beat = std::make_shared<asio::steady_timer>(executor);

    auto body_ = [&]() -> asio::awaitable<void> {
        if (run->cancelled) co_return fail(texts::kTurnCancelled);
        if (auto e = checkTurnLimits(body)) co_return fail(e->message);

        std::optional<ResolvedCli> resolved;
        resolved =
            options.resolve ? options.resolve(cli) : searchResolver(options.env, common::platformName())(cli);
        if (!resolved) {
            event(protocol::turnStderr(texts::cliMissing(cli)));
            co_return terminal(protocol::turnExit(1));
        }

        const fs::path workDir =
            options.workRoot / std::string(common::stringMember(body, "agentId").value_or(""));
        std::error_code ec;
        fs::create_directories(workDir, ec);
        if (ec) co_return fail(texts::turnStartFailed(ec.message()));

        PreparedCli command;
        if (options.prepare) {
            auto prepared = options.prepare(body, *resolved, workDir);
            if (!prepared) {
                const auto& e = prepared.error();
                co_return fail(e.setupError ? e.message : texts::turnStartFailed(e.message));
            }
            command = std::move(prepared).value();
        } else {
            command.program = resolved->command;
            command.args = resolved->leadingArgs;
            command.stdinText = std::string(common::stringMember(body, "prompt").value_or(""));
            command.env = options.env;
            command.cwd = workDir;
        }
        tempPaths = command.removeAfter;
        if (run->cancelled) co_return fail(texts::kTurnCancelled);

        common::SpawnOptions spawn;
        spawn.cwd = command.cwd;
        spawn.env = command.env;
        auto child = common::spawnCommand(executor, command.program, command.args, spawn);
        if (!child) co_return fail(texts::turnStartFailed(child.message()));
        run->child.emplace(std::move(child).value());

        deadline.expires_after(std::chrono::seconds(timeoutSec));
        deadline.async_wait([run](const beast::error_code& e) {
            if (e || run->finished) return;
            run->timedOut = true;
            run->halt();
        });
        asio::co_spawn(executor, heartbeat(beat, options.heartbeat, run, event), asio::detached);

        common::Child& proc = *run->child;
        // The CLI is reaped only after its output has ended, so that until then its pid keeps the
        // group's id reserved for the kill.
        co_await ((feedInput(proc, command.stdinText.value_or("")) &&
                   pump(proc, OutputStream::Stdout, output, options.writable) &&
                   pump(proc, OutputStream::Stderr, output, options.writable)) ||
                  untilHalted(run->halted));
        const auto status = co_await proc.wait();
        run->finished = true;
        deadline.cancel();
        beat->cancel();

        if (run->cancelled) co_return fail(texts::kTurnCancelled);
        if (run->timedOut) event(protocol::turnStderr(texts::turnTimedOut(timeoutSec)));
        if (command.afterTurn) {
            if (auto specialists = command.afterTurn(startedAt)) event(std::move(*specialists));
        }
        terminal(protocol::turnExit(status.code ? *status.code : 137));
    };

    try {
        co_await body_();
    } catch (const std::exception& e) {
        fail(texts::turnStartFailed(e.what()));
    }
    run->finished = true;
    signal.remove(handler);
    deadline.cancel();
    beat->cancel();
    run->kill();
    removeAll(tempPaths);
}

}  // namespace velkarin::node_core
