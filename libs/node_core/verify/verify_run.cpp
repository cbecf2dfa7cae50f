/*
 * runVerify rejects the whole call when any step's command is classified as a hard floor, then
 * resolves the folder and runs the steps in order through runStep, turning each outcome into a
 * step result. runStep spawns the shell, arms a deadline timer and an abort callback that both
 * kill the process group, and reads both output streams concurrently into one windowed string. A
 * Stop record shared with those callbacks makes them inert once the step has ended. After the
 * first step that does not pass, or after cancellation, the remaining steps are recorded as
 * skipped.
 */
#include "verify_run.hpp"

#include "diagnostics.hpp"
#include "sweep/process_sweep.hpp"
#include "velkarin/common/process.hpp"
#include "velkarin/common/utf8.hpp"
#include "velkarin/protocol/command_classify.hpp"

namespace velkarin::node_core {

namespace fs = std::filesystem;
using namespace asio::experimental::awaitable_operators;
using protocol::VerifyStatus;

namespace {

int64_t msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

std::string trimEnd(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

// Keeps the last kOutputKeep bytes once the text grew past the window, starting at a character.
void window(std::string& text) {
    if (text.size() <= kOutputWindow) return;
    // Cutting back to half the window means the erase runs about once per 4×tail bytes appended,
    // not on every chunk; the loop then skips UTF-8 continuation bytes (10xxxxxx) so the kept text
    // starts on a character.
    size_t from = text.size() - kOutputKeep;
    while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
    text.erase(0, from);
}

// Appends one stream of the child to `into` (both streams share it, in arrival order).
asio::awaitable<void> collect(common::Child& child, bool fromStdout, std::string& into) {
    common::Utf8StreamDecoder decoder;
    for (;;) {
        std::string chunk = co_await child.read(fromStdout);
        // An empty chunk ends the loop; the decoder's remaining output is appended once, after end
        // of stream.
        if (chunk.empty()) break;
        into += decoder.feed(std::move(chunk));
        window(into);
    }
    into += decoder.finish();
}

}  // namespace

common::Result<fs::path> verifyRoot(const fs::path& workRoot, const std::string& agentId,
                                    const std::string& rel) {
    // The agent folder is made absolute and canonical once, and rel is joined lexically, e.g. base
    // /w/a1 with rel "../a2" or "/etc" gives a relative path starting with "..", which is refused.
    const fs::path base = fs::weakly_canonical(fs::absolute(workRoot / agentId));
    const std::string shown = rel.empty() ? "." : rel;
    const fs::path folder = (base / (rel.empty() ? "." : rel)).lexically_normal();
    const fs::path inside = folder.lexically_relative(base);
    if (inside.empty() || inside.is_absolute() || *inside.begin() == "..")
        return common::fail("klasör ajan çalışma klasörünün dışında: " + shown);
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return common::fail("klasör yok: " + shown + " (ajan klasörü " + base.string() + ")");
    return folder;
}

std::string tailBytes(std::string_view text, size_t max) {
    if (text.size() <= max) return std::string(text);
    // The tail can be shorter than max, e.g. "abcéf" (6 bytes) with max 2 starts on é's second
    // byte, moves past it, and gives "…f".
    size_t from = text.size() - max;
    while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
    return "…" + std::string(text.substr(from));
}

asio::awaitable<common::Result<StepOutcome>> runStep(const std::string& command, const fs::path& cwd,
                                                     int timeoutSec, const common::AbortSignal& signal,
                                                     const common::EnvMap& env) {
    const auto executor = co_await asio::this_coro::executor;
    common::EnvMap stepEnv = env;
    stepEnv["CI"] = "1";
    stepEnv["FORCE_COLOR"] = "0";
    // An empty or missing SHELL falls back to /bin/sh; the whole command is one -c argument, so
    // the shell does the parsing.
    const auto shell =
        stepEnv.count("SHELL") && !stepEnv.at("SHELL").empty() ? stepEnv.at("SHELL") : "/bin/sh";
    common::SpawnOptions spawn;
    spawn.cwd = cwd;
    spawn.env = stepEnv;
    spawn.stdinMode = common::Stdio::Null;
    auto started = common::spawnCommand(executor, shell, {"-c", command}, spawn);
    if (!started) co_return common::fail("komut başlatılamadı: " + started.message());
    common::Child child = std::move(started).value();
    // Taken now because the kill callbacks below act on the group id and may fire while the child
    // is being waited on.
    const pid_t group = child.processGroup();

    // Shared with the deadline's handler, which may still run after this frame has ended (when the
    // time ran out just as the step finished); once `ended` is set it touches nothing.
    struct Stop {
        bool timedOut = false;
        bool aborted = false;
        bool ended = false;
    };
    auto stop = std::make_shared<Stop>();
    // Its handle is kept so the callback is removed once the step has ended.
    const size_t onAbort = signal.onAbort([stop, group] {
        if (stop->ended) return;
        stop->aborted = true;
        killMembers(group, Membership::Group);
    });
    asio::steady_timer deadline(executor, std::chrono::seconds(timeoutSec));
    deadline.async_wait([stop, group](const boost::system::error_code& ec) {
        // A cancelled timer arrives with an error code and does nothing, so deadline.cancel()
        // below is enough to disarm it.
        if (ec || stop->ended) return;
        stop->timedOut = true;
        killMembers(group, Membership::Group);
    });
    // When the shell ends, what it left in its group is ended too: it would hold the output open.
    StepOutcome outcome;
    auto exited = [&]() -> asio::awaitable<common::ExitStatus> {
        auto status = co_await child.wait();
        co_await sweepMembers(group, Membership::Group);
        co_return status;
    };
    // The && operator runs all three concurrently and completes only when every one has; the two
    // readers return nothing, so the value is exited()'s status.
    const auto status =
        co_await (exited() && collect(child, true, outcome.output) && collect(child, false, outcome.output));
    // Set before cancelling the timer, so a deadline handler already queued finds ended and kills
    // nothing.
    stop->ended = true;
    deadline.cancel();
    signal.remove(onAbort);
    outcome.exitCode = status.code;
    outcome.timedOut = stop->timedOut;
    outcome.aborted = stop->aborted;
    co_return outcome;
}

asio::awaitable<common::Result<protocol::VerifyResult>> runVerify(const protocol::VerifyCall& call,
                                                                  VerifyOptions options) {
    // Every step is classified before any runs, so a hard-floor step late in the recipe keeps even
    // the first step from running.
    for (const auto& step : call.steps) {
        auto cls = protocol::classifyCommand(step.run);
        if (cls.kind == protocol::ActionKind::Floor)
            co_return common::fail("\"" + step.label + "\" adımı sert sınıra takılıyor (" +
                                   cls.reason.value_or("") + "); koşulmadı");
    }
    auto root = verifyRoot(options.workRoot, call.agentId, call.path.value_or(""));
    if (!root) co_return root.error();

    protocol::VerifyResult result;
    const auto start = std::chrono::steady_clock::now();
    bool broken = false;
    for (const auto& step : call.steps) {
        protocol::VerifyStepResult r;
        r.id = step.id;
        r.label = step.label;
        r.kind = step.kind;
        // A step after a break or a cancellation still appears in the result, as skipped, with no
        // duration, exit code or output.
        if (broken || options.signal.aborted()) {
            r.status = VerifyStatus::Skipped;
            result.steps.push_back(std::move(r));
            continue;
        }
        const auto stepStart = std::chrono::steady_clock::now();
        auto fail = [&](const std::string& message) {
            r.status = VerifyStatus::Error;
            r.durationMs = msSince(stepStart);
            r.tail = tailBytes(message, protocol::VERIFY_TAIL_BYTES);
            broken = true;
        };
        fs::path folder = *root;
        if (step.cwd) {
            // A step's cwd is relative to the call's path, and the joined path is checked against
            // the agent folder again, so a cwd with ".." cannot leave it.
            const std::string rel = (fs::path(call.path.value_or(".")) / *step.cwd).string();
            auto f = verifyRoot(options.workRoot, call.agentId, rel);
            if (!f) {
                fail(f.message());
                result.steps.push_back(std::move(r));
                continue;
            }
            folder = *f;
        }
        auto ran =
            co_await runStep(step.run, folder, step.timeoutSec.value_or(protocol::VERIFY_STEP_DEFAULT_SEC),
                             options.signal, options.env);
        if (!ran) {
            fail(ran.message());
            result.steps.push_back(std::move(r));
            continue;
        }
        r.durationMs = msSince(stepStart);
        r.exitCode = ran->exitCode;
        if (ran->timedOut) {
            r.status = VerifyStatus::Timeout;
            // A timed-out or aborted step reports no exit code, as the process ended through the
            // kill.
            r.exitCode.reset();
        } else if (ran->aborted) {
            r.status = VerifyStatus::Skipped;
            r.exitCode.reset();
        } else {
            r.status = ran->exitCode == 0 ? VerifyStatus::Passed : VerifyStatus::Failed;
        }
        std::string text = trimEnd(std::move(ran->output));
        // Only a plain failure gets the diagnostics summary; timed-out and skipped steps keep
        // their raw output.
        if (r.status == VerifyStatus::Failed) {
            const std::string summary = formatDiagnosticsSummary(parseDiagnostics(text));
            if (!summary.empty()) text = text.empty() ? summary : text + "\n\n" + summary;
        }
        // The summary sits after the output, so when the tail is cut from the front it is the part
        // that survives.
        r.tail = tailBytes(text, protocol::VERIFY_TAIL_BYTES);
        if (r.status != VerifyStatus::Passed) broken = true;
        result.steps.push_back(std::move(r));
    }
    result.durationMs = msSince(start);
    result.ok = !broken;
    // Also demands that every recorded step passed, so a step skipped for cancellation, which does
    // not set broken, still makes ok false; with no steps ok stays true.
    for (const auto& s : result.steps) result.ok = result.ok && s.status == VerifyStatus::Passed;
    co_return result;
}

}  // namespace velkarin::node_core
