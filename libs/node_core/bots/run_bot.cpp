/*
 * Runs one bot: the package is checked and written to a run folder, the runtime is spawned and fed
 * its job in two parts around the browser launch, and the runner's output streams are turned into
 * node events before everything is torn down. BotProcess is the state shared by the deadline
 * timer, the abort handler, the stdout reader and the run body; any of them may call halt, which
 * kills the tree and fires the `halted` timer that ends the output race early. BotForwarder
 * applies masking and the caps to every event, and it lets only the first exit call through, so
 * later calls are harmless. Clean-up runs in a fixed order after the body: stop the timer and
 * handler, end the tree, close the browser, then remove the folder.
 */
#include "run_bot.hpp"

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "bot_package.hpp"
#include "bot_texts.hpp"
#include "velkarin/common/base64.hpp"
#include "velkarin/common/kill_tree.hpp"
#include "velkarin/common/process.hpp"
#include "velkarin/common/text.hpp"
#include "velkarin/common/utf8.hpp"
#include "velkarin/protocol/bot_manifest.hpp"
#include "velkarin/protocol/builders.hpp"

namespace velkarin::node_core {

namespace {

namespace fs = std::filesystem;
using namespace asio::experimental::awaitable_operators;
using protocol::cutText;

// At most this many package validation messages are joined into the error; the rest are dropped.
constexpr size_t kPackageMessagesShown = 5;
// The type of a skipped invalid event is shown cut to this many code points.
constexpr size_t kInvalidTypeShown = 20;
// Error texts are cut by cutText to this length after masking.
constexpr size_t kErrorChars = 4000;
//! How long the clean-up waits for a killed tree's last members before it goes on.
constexpr auto kTreeGoneLimit = common::KILL_TREE_GRACE_MS + std::chrono::seconds(2);
// Interval at which endTree checks whether the killed tree still has members.
constexpr auto kTreeGonePoll = std::chrono::milliseconds(50);

// What the time limit and the cancellation handler share with the running bot.
struct BotProcess {
    using Timer = asio::steady_timer;
    // `halted` starts at the far future, so a wait on it blocks until halt moves it.
    explicit BotProcess(const asio::any_io_executor& executor) : halted(executor, Timer::time_point::max()) {}

    // Empty until the spawn succeeds; halt before that only fires the timer, so the body must halt
    // again once a child exists.
    std::optional<common::Child> child;
    bool cancelled = false;
    bool timedOut = false;
    //! Set to the distant past once the tree is killed: a survivor may hold the pipes open, so the
    //! run stops waiting for its output.
    Timer halted;

    bool stopped() const { return cancelled || timedOut; }
    // Cancellation outranks the time limit; "failed" is the status when neither happened.
    std::string finalStatus() const { return cancelled ? "cancelled" : timedOut ? "timeout" : "failed"; }
    // Called from the deadline handler, the abort handler, the overlong-line path and the body,
    // possibly more than once. Moving the expiry cancels a pending wait, and a later wait sees a
    // past time, so untilHalted completes in both cases.
    void halt() {
        if (child) common::killTree(*child);
        halted.expires_at(Timer::time_point::min());
    }
};

// The node's forwarding rules for one run: masking, the log cap, the runner's events and the one
// `exit`, after which nothing is sent.
class BotForwarder {
  public:
    // Every text, error and result is masked against these secret values before it leaves.
    BotForwarder(BotEmit emit, std::vector<std::string> secrets)
        : emit_(std::move(emit)), secrets_(std::move(secrets)) {}

    bool exited() const { return exited_; }
    bool hasResult() const { return hasResult_; }
    bool rejected() const { return rejected_; }

    // The budget counts the bytes of masked, cut lines. Example: with 65,000 bytes used, a
    // 600-byte line would reach 65,600 > 65,536, so a single cap warning is sent instead (not
    // counted) and every later log is dropped. Blocked-request lines and event warnings also go
    // through here and share the cap.
    void log(std::string_view level, std::string_view text) {
        if (exited_ || logCapped_) return;
        std::string line = cutText(maskBotSecrets(text, secrets_), protocol::BOT_LOG_LINE_MAX);
        if (logBytes_ + line.size() > BOT_LOG_MAX_BYTES) {
            logCapped_ = true;
            return send(protocol::botLog("warn", texts::logCapReached(BOT_LOG_MAX_BYTES / 1024)));
        }
        logBytes_ += line.size();
        send(protocol::botLog(level, line));
    }

    // Errors ignore the log budget; they stop only after exit.
    void error(std::string_view message) {
        if (exited_) return;
        send(protocol::botError(cutText(maskBotSecrets(message, secrets_), kErrorChars)));
    }

    // The first call wins and reports the time since `started`; later calls send nothing.
    void exit(std::string_view status, std::chrono::steady_clock::time_point started) {
        if (exited_) return;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        send(protocol::botExit(status, ms.count()));
        exited_ = true;
    }

    //! A request the sandbox refused: logged once per distinct text, for at most 50 texts.
    void blocked(const std::string& what) {
        // A duplicate text fails the insert and is dropped; once 50 texts are stored, new ones are
        // dropped too.
        if (blocked_.size() >= BOT_BLOCKED_LINES_MAX || !blocked_.insert(what).second) return;
        log("warn", std::string(texts::kBlocked) + what);
    }

    //! One complete line of the runner's standard output.
    void runnerLine(std::string_view line) {
        // Anything that is not a JSON object with a string `type`, such as plain console output,
        // is forwarded as an info log.
        auto parsed = common::parseJson(line);
        if (!parsed || !parsed->is_object() || !parsed->get_object().contains("type") ||
            !parsed->get_object().at("type").is_string())
            return log("info", line);
        event(std::move(parsed).value());
    }

  private:
    void send(json::value event) { emit_(std::move(event)); }

    void event(json::value value) {
        const std::string type(value.get_object().at("type").get_string());
        // Checked before validation, so a runner's exit never reaches the node.
        if (type == "exit") return;  // the node alone ends a run
        auto checked = protocol::validateBotEvent(std::move(value));
        if (!checked) {
            const std::string& problem = checked.problem().message;
            // An invalid result still counts as the one result, so a valid result sent later is
            // treated as a second one. It also marks the run rejected, so it fails even on exit
            // code 0.
            if (type == "result") {
                resultSeen_ = true;
                rejected_ = true;
                return error(std::string(texts::kResultRejected) + problem);
            }
            return log("warn",
                       texts::invalidEventSkipped(common::cutToCodePoints(type, kInvalidTypeShown), problem));
        }
        // Refers into `checked`, which is not used again after a field is moved out of it.
        auto& e = checked.value().get_object();
        if (type == "log") return log(e.at("level").get_string(), e.at("text").get_string());
        if (type == "error") return error(e.at("message").get_string());
        // The whole validated event is kept, so it can be forwarded unchanged once accepted.
        if (type == "artifact") return artifact(std::move(checked).value());
        if (type == "result") return result(std::move(e.at("output")));
    }

    // The data is decoded completely only to prove it holds exactly the declared byte count; the
    // decoded bytes are then discarded.
    void artifact(json::value value) {
        const auto& e = value.get_object();
        const std::string name(e.at("name").get_string());
        const std::string_view data = e.at("data").get_string();
        const auto size = static_cast<size_t>(e.at("size").to_number<int64_t>());
        const auto decoded = common::base64DecodedSize(data);
        // Zero-sized when the decoded size can't be computed; the check below then fails before
        // any decoding.
        std::string bytes(decoded.value_or(0), '\0');
        if (!decoded || *decoded != size || !common::base64DecodeInto(data, bytes.data(), bytes.size()))
            return error(texts::artifactSizeMismatch(name));
        // Only accepted artifacts are counted. Example: with 20 MiB used, a 6 MiB artifact would
        // make 26 MiB and is refused, but a later 4 MiB one still fits.
        if (artifactBytes_ + size > BOT_RUN_ARTIFACTS_MAX_BYTES)
            return error(texts::artifactsOverRun(name, BOT_RUN_ARTIFACTS_MAX_BYTES / (1024 * 1024)));
        artifactBytes_ += size;
        if (!exited_) send(std::move(value));
    }

    // Only the first result is considered. Size is measured on the serialized masked value, and an
    // oversized result uses up the one result and rejects the run.
    void result(json::value output) {
        if (resultSeen_) return log("warn", texts::kSecondResult);
        resultSeen_ = true;
        json::value masked = maskBotValue(output, secrets_);
        if (json::serialize(masked).size() > protocol::BOT_OUTPUT_MAX_BYTES) {
            rejected_ = true;
            return error(texts::resultTooLarge(protocol::BOT_OUTPUT_MAX_BYTES / 1024));
        }
        hasResult_ = true;
        if (!exited_) send(protocol::botResult(std::move(masked)));
    }

    BotEmit emit_;
    std::vector<std::string> secrets_;
    bool exited_ = false;
    bool logCapped_ = false;
    size_t logBytes_ = 0;
    // Blocked texts already logged, used to drop duplicates and to count toward the 50-line limit.
    std::set<std::string> blocked_;
    bool resultSeen_ = false;
    // A result was accepted and sent; runBot needs this for an "ok" exit.
    bool hasResult_ = false;
    // A result was refused as invalid or too large; the run then fails whatever the exit code.
    bool rejected_ = false;
    size_t artifactBytes_ = 0;
};

// Splits text that arrives in pieces into lines (a trailing carriage return removed, empty lines
// skipped), holding at most `maxChars` characters of an unfinished line. Each piece is scanned
// once, so a long line costs no more than its length.
class BotLineSplitter {
  public:
    explicit BotLineSplitter(size_t maxChars) : maxChars_(maxChars) {}

    //! Hands every line completed by `text` to `onLine`. Returns false when the unfinished rest has
    //! grown beyond the limit; the caller then takes or drops it (takeRest).
    template <typename OnLine>
    bool feed(std::string_view text, OnLine&& onLine) {
        // Each newline ends a line. When nothing is pending, the line is passed as a view of the
        // input with no copy.
        for (size_t nl; (nl = text.find('\n')) != std::string_view::npos; text.remove_prefix(nl + 1)) {
            if (rest_.empty()) {
                deliver(text.substr(0, nl), onLine);
            } else {
                rest_.append(text.substr(0, nl));
                deliver(rest_, onLine);
                rest_.clear();
                restChars_ = 0;
            }
        }
        // The tail after the last newline is stored even past the limit. Example: limit 10,
        // feeding "abc\ndefghijklmno" delivers "abc" and keeps 12 code points, so it returns
        // false.
        rest_.append(text);
        restChars_ += common::codePointCount(text);
        return restChars_ <= maxChars_;
    }

    //! The unfinished rest, which is forgotten.
    std::string takeRest() {
        restChars_ = 0;
        return std::exchange(rest_, {});
    }

  private:
    template <typename OnLine>
    static void deliver(std::string_view line, OnLine& onLine) {
        // Only one carriage return is removed, so "a\r" gives "a", and a line holding only "\r" is
        // skipped.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) onLine(line);
    }

    size_t maxChars_;
    std::string rest_;
    size_t restChars_ = 0;
};

// Reads stdout chunk by chunk until an empty read, turning lines into events through the
// forwarder.
asio::awaitable<void> forwardStdout(common::Child& child, BotForwarder& out, BotProcess& process,
                                    const std::function<asio::awaitable<void>()>& writable) {
    common::Utf8StreamDecoder decoder;
    BotLineSplitter lines(BOT_RUNNER_LINE_MAX);
    auto onLine = [&out](std::string_view line) { out.runnerLine(line); };
    bool overlong = false;
    for (;;) {
        // Waiting for the connection before each read means a slow client stops the reads, so the
        // runner's pipe fills and it blocks.
        if (writable) co_await writable();
        std::string chunk = co_await child.readStdout();
        if (chunk.empty()) break;
        if (overlong) continue;  // the tree is being killed; what it still wrote is not read
        // On the first overlong line, the pending text is discarded, an error is sent and the tree
        // is killed. Reading continues until the end, but everything after is ignored.
        if (!lines.feed(decoder.feed(std::move(chunk)), onLine)) {
            overlong = true;
            lines.takeRest();
            out.error(texts::kOverlongLine);
            process.halt();
        }
    }
    if (overlong) co_return;
    // The last line may end without a line break.
    if (lines.feed(decoder.finish() + "\n", onLine)) co_return;
    lines.takeRest();
}

// Every stderr line becomes a warning log. An overlong line is not fatal: its pending part is
// logged on its own, which splits the line.
asio::awaitable<void> forwardStderr(common::Child& child, BotForwarder& out) {
    common::Utf8StreamDecoder decoder;
    BotLineSplitter lines(protocol::BOT_LOG_LINE_MAX);
    auto onLine = [&out](std::string_view line) { out.log("warn", line); };
    for (;;) {
        std::string chunk = co_await child.readStderr();
        if (chunk.empty()) break;
        if (!lines.feed(decoder.feed(std::move(chunk)), onLine)) out.log("warn", lines.takeRest());
    }
    // The last piece may lack a line break, so any rest left over is logged as it is.
    lines.feed(decoder.finish(), onLine);
    if (std::string rest = lines.takeRest(); !rest.empty()) out.log("warn", rest);
}

// Writes the rest of the job and ends the runner's input.
asio::awaitable<void> feedJob(common::Child& child, std::string rest) {
    (void)co_await child.writeStdin(std::move(rest));  // a runner that ended early fails on its own
    child.closeStdin();
}

// Completes either when halt moves the expiry or when it cancels the wait; the error is ignored on
// purpose.
asio::awaitable<void> untilHalted(BotProcess::Timer& halted) {
    (void)co_await halted.async_wait(asio::as_tuple(asio::use_awaitable));
}

// A file URL of an absolute path, encoded as the runtime encodes the addresses of its modules.
std::string fileUrl(const fs::path& path, bool folder = false) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path.string()) {
        const bool plain =
            c > 0x20 && c < 0x7F &&
            std::string_view("\"#%<>?\\^`{|}").find(static_cast<char>(c)) == std::string_view::npos;
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 0xF];
        }
    }
    if (folder && !url.ends_with('/')) url += '/';
    return url;
}

void writeTextFile(const fs::path& path, std::string_view text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    // Checked after close, so a failed write or flush is caught; inside the run the throw becomes
    // a start failure.
    if (!file) throw std::runtime_error("yazılamadı: " + path.string());
}

// Writes the package under `pkg`, creating its sub-folders.
void writePackage(const fs::path& runDir, const json::object& files) {
    std::error_code ignored;
    fs::remove_all(runDir, ignored);  // left over by a node that ended abruptly
    fs::create_directories(runDir / "pkg");
    fs::create_directories(runDir / "tmp");
    for (const auto& [relative, text] : files) {
        const fs::path target = runDir / "pkg" / std::string_view(relative);
        fs::create_directories(target.parent_path());
        writeTextFile(target, text.get_string());
    }
    writeTextFile(runDir / "pkg" / "package.json", "{ \"type\": \"module\" }\n");
}

// The child gets only PATH. A Windows-style "Path" is passed on under the name PATH; PATH is
// looked up first and wins. With neither, the environment is empty.
common::EnvMap runtimeEnv(const common::EnvMap& env) {
    for (const char* name : {"PATH", "Path"})
        if (auto it = env.find(name); it != env.end()) return {{"PATH", it->second}};
    return {};
}

// Runs `job` on the pool when there is one, else here.
template <typename F>
asio::awaitable<std::invoke_result_t<F&>> offLoop(const std::shared_ptr<common::WorkerPool>& workers, F job) {
    if (!workers) co_return job();
    co_return co_await workers->run(std::move(job));
}

// Removes the run folder, retrying a few times (a process that has just ended may still hold it).
asio::awaitable<void> removeRunFolder(const fs::path& runDir, const RunBotOptions& options) {
    asio::steady_timer pause(co_await asio::this_coro::executor);
    for (int attempt = 0;; ++attempt) {
        auto remove = [runDir] {
            std::error_code ec;
            fs::remove_all(runDir, ec);
            return !ec;
        };
        const bool removed = co_await offLoop(options.workers, std::move(remove));
        if (removed || attempt >= options.removeRetries) co_return;
        pause.expires_after(options.removeRetryDelay);
        (void)co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
    }
}

// Kills what is left of the tree and waits (bounded) until its last member is gone.
asio::awaitable<void> endTree(common::Child& child) {
    common::killTree(child);
    asio::steady_timer poll(co_await asio::this_coro::executor);
    const auto until = std::chrono::steady_clock::now() + kTreeGoneLimit;
    while (common::signalTree(child, 0) && std::chrono::steady_clock::now() < until) {
        poll.expires_after(kTreeGonePoll);
        (void)co_await poll.async_wait(asio::as_tuple(asio::use_awaitable));
    }
}

}  // namespace

asio::awaitable<void> runBot(json::value msgValue, BotEmit emit, common::AbortSignal signal,
                             RunBotOptions options) {
    const auto executor = co_await asio::this_coro::executor;
    const auto started = std::chrono::steady_clock::now();
    const json::object& msg = msgValue.get_object();
    const std::string runId(msg.at("runId").get_string());
    const json::object& manifest = msg.at("manifest").get_object();
    const int64_t timeoutSec = msg.at("timeoutSec").to_number<int64_t>();
    // Held by a shared pointer so the launcher's blocked callback can hold it weakly and outlive
    // the run without a dangling reference.
    auto out = std::make_shared<BotForwarder>(std::move(emit), botSecretValues(msg.at("secrets")));
    const fs::path runDir = fs::path(options.workRoot) / ".bots" / runId;

    auto process = std::make_shared<BotProcess>(executor);
    asio::steady_timer deadline(executor);
    // The limit covers the whole run, including package writing and the browser launch, not just
    // the runtime.
    deadline.expires_after(std::chrono::seconds(timeoutSec));
    deadline.async_wait([process](const boost::system::error_code& ec) {
        if (ec) return;
        process->timedOut = true;
        process->halt();
    });
    // The id is kept so the handler can be removed during clean-up, after which an abort no longer
    // touches the process.
    const size_t handler = signal.onAbort([process] {
        process->cancelled = true;
        process->halt();
    });

    std::optional<BotBrowser> browser;
    bool folderMade = false;
    // Every return path of the body sends its own exit; a throw is turned into one by the catch
    // below.
    auto body = [&]() -> asio::awaitable<void> {
        if (process->stopped()) co_return out->exit(process->finalStatus(), started);

        auto package = validateBotPackage(msg.at("files"));
        if (!package.ok()) {
            std::vector<std::string> shown(
                package.messages.begin(),
                package.messages.begin() +
                    static_cast<std::ptrdiff_t>(std::min(package.messages.size(), kPackageMessagesShown)));
            out->error(std::string(texts::kPackageInvalid) + common::joinTexts(shown, "; "));
            co_return out->exit("failed", started);
        }

        // Set before writing, so a partly written folder is still removed.
        folderMade = true;
        // The files are copied into the job because it may run on a worker thread.
        auto write = [runDir, files = msg.at("files").get_object()] {
            writePackage(runDir, files);
            return true;
        };
        co_await offLoop(options.workers, std::move(write));

        if (!options.launch) throw std::runtime_error(std::string(texts::kNoLauncher));
        if (options.execPath.empty()) throw std::runtime_error(std::string(texts::kNoRuntime));
        // canonical throws if a path is missing. It also resolves links, so the permission flags
        // name the real paths the runtime will see.
        const fs::path runner = fs::canonical(options.runnerPath);
        const fs::path library = fs::canonical(options.playwrightDir);
        const fs::path sitesModule = fs::canonical(options.sitesModulePath);
        const fs::path pkg = fs::canonical(runDir / "pkg");
        const fs::path tmp = fs::canonical(runDir / "tmp");

        // The runtime starts up, and loads what the first part of its job names, while the browser
        // launches; the rest of the job, with the browser's address, follows once it is there.
        const std::vector<std::string> args = {
            "--permission",
            "--allow-fs-read=" + pkg.string(),
            "--allow-fs-read=" + runner.string(),
            "--allow-fs-read=" + sitesModule.string(),
            "--allow-fs-read=" + library.string(),
            "--allow-fs-read=" + tmp.string(),
            "--allow-fs-write=" + tmp.string(),
            "--experimental-strip-types",
            "--disable-warning=ExperimentalWarning",
            "--max-old-space-size=" + std::to_string(options.maxOldSpaceMb),
            runner.string(),
        };
        common::SpawnOptions spawn;
        spawn.cwd = tmp;
        spawn.env = runtimeEnv(options.env.empty() ? common::currentEnvironment() : options.env);
        auto child = common::spawnCommand(executor, options.execPath, args, spawn);
        if (!child) throw std::runtime_error(child.message());
        process->child.emplace(std::move(child).value());
        // A stop during package writing found no child to kill, so halting again now kills the
        // freshly spawned tree.
        if (process->stopped()) {
            process->halt();
            co_return out->exit(process->finalStatus(), started);
        }
        const json::object jobStart{
            {"playwright", fileUrl(library / "index.mjs")},
            {"sitesModule", fileUrl(sitesModule)},
            {"entry", fileUrl(pkg / package.entry)},
            {"pkgDir", fileUrl(pkg, true)},
            {"trusted", json::array{json::value(fileUrl(runner)), json::value(fileUrl(library, true)),
                                    json::value(fileUrl(sitesModule))}},
        };
        // Far below a pipe's capacity, so the write completes whether or not the runner reads yet.
        (void)co_await process->child->writeStdin(json::serialize(jobStart) + "\n");

        BotLaunchRequest request;
        for (const auto& site : manifest.at("sites").get_array())
            request.sites.emplace_back(site.get_string());
        request.headless = manifest.at("headless").as_bool();
        request.executablePath = options.executablePath;
        request.blocked = [weak = std::weak_ptr<BotForwarder>(out)](const std::string& what) {
            if (auto forwarder = weak.lock()) forwarder->blocked(what);
        };
        request.signal = signal;
        // The launcher receives the run's signal, so it can stop a launch that is cancelled.
        auto launched = co_await options.launch(std::move(request));
        if (!launched) throw std::runtime_error(launched.message());
        browser = std::move(launched).value();
        // The browser is already stored, so clean-up closes it even on this early exit.
        if (process->stopped()) co_return out->exit(process->finalStatus(), started);

        json::object limits{{"output", protocol::BOT_OUTPUT_MAX_BYTES},
                            {"artifact", protocol::BOT_ARTIFACT_MAX_BYTES},
                            {"artifacts", BOT_RUN_ARTIFACTS_MAX_BYTES},
                            {"logLine", protocol::BOT_LOG_LINE_MAX},
                            {"maskMin", BOT_SECRET_MASK_MIN}};
        json::object jobRest{
            {"endpoint", browser->endpoint}, {"sites", manifest.at("sites")}, {"input", msg.at("input")},
            {"secrets", msg.at("secrets")},  {"limits", std::move(limits)},
        };

        common::Child& proc = *process->child;
        // The left side completes when the job is fed and both streams reach their end; the right
        // side completes on halt. When halt wins, the || operator cancels the unfinished readers
        // and the writer.
        co_await ((feedJob(proc, json::serialize(jobRest)) &&
                   forwardStdout(proc, *out, *process, options.writable) && forwardStderr(proc, *out)) ||
                  untilHalted(process->halted));
        const auto status = co_await proc.wait();
        // A status with no exit code is counted as 137 and so as a failure.
        const int code = status.code.value_or(137);

        // A stop decides the status whatever the exit code; the time-limit message is sent only
        // when the run was not also cancelled.
        if (process->stopped()) {
            if (process->timedOut && !process->cancelled) out->error(texts::botTimedOut(timeoutSec));
            co_return out->exit(process->finalStatus(), started);
        }
        // "ok" needs exit code 0, an accepted result and no rejection. Code 0 without a result
        // adds the no-output error, and a non-zero code fails with no extra message.
        if (code == 0 && out->hasResult() && !out->rejected()) co_return out->exit("ok", started);
        if (code == 0 && !out->hasResult() && !out->rejected()) out->error(texts::kNoOutput);
        out->exit("failed", started);
    };

    try {
        co_await body();
    } catch (const std::exception& e) {
        out->error(std::string(texts::kStartFailed) + e.what());
        // A throw after a cancellation or time-out still reports that status instead of "failed".
        out->exit(process->stopped() ? process->finalStatus() : "failed", started);
    }

    // Stopped first, so neither the timer nor the abort handler can halt while clean-up runs.
    deadline.cancel();
    signal.remove(handler);
    // The tree is ended before the browser is closed and the folder removed, because live
    // processes may still hold files in it.
    if (process->child) co_await endTree(*process->child);
    if (browser && browser->close) {
        try {
            co_await browser->close();
        } catch (const std::exception&) {
            // closing what is already gone is not the run's failure
        }
    }
    if (folderMade) co_await removeRunFolder(runDir, options);
    // Has no effect when the body or the catch already sent an exit.
    out->exit(process->finalStatus(), started);
}

}  // namespace velkarin::node_core
