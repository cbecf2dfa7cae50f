/*
 * Implements the admission, registry and clean-up of bot runs. receive routes each message by its
 * run id: bot_run goes through start, and anything else cancels the matching run. start checks the
 * request, registers a RunningWork under the run id and spawns a coroutine on the hub executor.
 * Each run's events pass through one emit function whose shared flag drops all output after the
 * first exit. The coroutine always ends in this order: it emits exit, removes its registry entry,
 * then marks the work settled. endAll only cancels, and settled waits on the runs registered when
 * it is called.
 */
#include "bot_host.hpp"

#include "bot_texts.hpp"
#include "velkarin/common/text.hpp"
#include "velkarin/protocol/bot_manifest.hpp"

namespace velkarin::node_core {

using protocol::cutText;

namespace {

// A refusal is always the pair error then exit "failed", both tagged with the run id so the panel
// can close that run.
void refuseRun(const std::shared_ptr<PanelLink>& link, const std::string& runId, std::string_view text) {
    link->send(protocol::makeBotEvent(runId, protocol::botError(cutText(text, kBotErrorCut))));
    link->send(protocol::makeBotEvent(runId, protocol::botExit("failed", 0)));
}

// "geçersiz bot çalışması: {path} {problem}", without the path's space when the message itself is at fault.
std::string invalidRunText(const std::string& path, const std::string& problem) {
    const std::string text = std::string(texts::kInvalidBotRun) + (path.empty() ? "" : path + " ") + problem;
    return std::string(common::trimSpace(text));
}

}  // namespace

BotHost::BotHost(std::shared_ptr<HubContext> hub, BotHostOptions options)
    : hub_(std::move(hub)), options_(std::move(options)) {
    // The default runner keeps its own copy of the run options and fills in writable for each run,
    // so each run waits on its own connection.
    if (!options_.runner) {
        options_.runner = [run = options_.run](json::value msg, BotEmit emit, common::AbortSignal signal,
                                               BotWritable writable) {
            RunBotOptions options = run;
            options.writable = std::move(writable);
            return runBot(std::move(msg), std::move(emit), std::move(signal), std::move(options));
        };
    }
}

void BotHost::receive(const std::shared_ptr<PanelLink>& link, std::string_view type, json::value message) {
    auto runId = common::stringMember(message.get_object(), "runId");
    if (!runId) return;
    if (type == "bot_run") return start(link, std::string(*runId), std::move(message));
    // Any message other than bot_run is taken as a cancel. An unknown or already finished run id
    // is ignored.
    if (auto it = runs_.find(std::string(*runId)); it != runs_.end()) it->second->cancel();
}

void BotHost::refuseUnreadable(const std::shared_ptr<PanelLink>& link, std::string_view type,
                               const std::string& runId, const std::string& problem) {
    // Only an unreadable bot_run gets an answer; a cancel that cannot be read has no run to close.
    if (type == "bot_run") refuseRun(link, runId, invalidRunText("", problem));
}

asio::awaitable<void> BotHost::announce(protocol::HelloInfo& hello) {
    bool chromium = false;
    try {
        chromium = options_.chromium && options_.chromium();
    } catch (const std::exception&) {
        chromium = false;  // a failed check counts as no browser
    }
    hello.bots = protocol::HelloInfo::Bots{chromium, options_.max};
    co_return;
}

void BotHost::start(const std::shared_ptr<PanelLink>& link, const std::string& runId, json::value message) {
    auto checked = protocol::validateBotRun(std::move(message));
    if (!checked)
        return refuseRun(link, runId, invalidRunText(checked.problem().path, checked.problem().message));
    if (hub_->paused()) return refuseRun(link, runId, texts::kPausedBot);
    const auto& msg = checked.value().get_object();
    const auto& manifest = msg.at("manifest").get_object();
    // This runs after validation, so manifest and sideEffects are known to exist here.
    if (manifest.at("sideEffects").as_bool() && hub_->level == protocol::DeviceLevel::Read)
        return refuseRun(link, runId, texts::kReadOnlyBot);
    if (runs_.count(runId)) return refuseRun(link, runId, texts::kBotRunning);
    if (static_cast<int>(runs_.size()) >= options_.max) return refuseRun(link, runId, texts::kBotBusy);

    hub_->activity(texts::botActivity(manifest.at("name").get_string(), msg.at("botId").get_string()));
    auto run = std::make_shared<RunningWork>();
    // The run is registered before the task is spawned. A second bot_run with the same id, or one
    // over the limit, is therefore refused even before this run has started.
    runs_[runId] = run;

    // The gate: nothing after the first `exit`.
    auto exited = std::make_shared<bool>(false);
    // All copies of emit share one flag, so the runner's own exit and the closing exit below
    // cannot both reach the panel.
    BotEmit emit = [link, runId, exited](json::value event) {
        if (*exited) return;
        const auto* type = event.get_object().if_contains("type");
        if (type && type->is_string() && type->get_string() == "exit") *exited = true;
        link->send(protocol::makeBotEvent(runId, std::move(event)));
    };
    auto task = [self = shared_from_this(), runId, run, emit, link,
                 msg = std::move(checked).value()]() mutable -> asio::awaitable<void> {
        // Named first: g++ 12 destroys a lambda written inside co_await twice.
        BotWritable writable = [link]() { return link->writable(); };
        try {
            co_await self->options_.runner(std::move(msg), emit, run->signal(), std::move(writable));
        } catch (const std::exception& e) {
            emit(protocol::botError(cutText(e.what(), kBotErrorCut)));
        }
        // When the runner already sent exit, the gate drops this one. Otherwise it reports
        // "cancelled" if the run's signal was aborted, else "failed".
        emit(protocol::botExit(run->signal().aborted() ? "cancelled" : "failed", 0));
        // The entry is removed only while it still points at this run. Removal comes before
        // markSettled, so waiters in settled find the registry already cleared.
        if (auto it = self->runs_.find(runId); it != self->runs_.end() && it->second == run)
            self->runs_.erase(it);
        run->markSettled();
    };
    asio::co_spawn(hub_->executor, std::move(task), asio::detached);  // the frame owns the captures
}

void BotHost::endAll(EndCause) {
    // Runs leave the registry themselves once their processes have ended and their folders are gone.
    for (auto& [runId, run] : runs_) run->cancel();
}

asio::awaitable<void> BotHost::settled() {
    std::vector<std::shared_ptr<RunningWork>> pending;
    // Takes a snapshot of the runs registered now; runs admitted during the wait are not waited
    // on.
    for (auto& [runId, run] : runs_) pending.push_back(run);
    co_await allSettled(std::move(pending));
}

}  // namespace velkarin::node_core
