/*
 * Runs one agent turn against a model provider's HTTP API. It resolves the model's provider, key
 * and base URL, then gathers office tools from the turn's tool server and the local tools of the
 * device level. After that it loops: ask the model, echo the reply as a stdout line, run each
 * requested tool and feed its output back into the conversation. ApiTurn holds what the loop
 * shares with the clock: a turn-wide abort controller fired by the caller's signal or the deadline
 * timer, a heartbeat coroutine, and shared flags that the timer callbacks hold their own copies
 * of. run must call startClock before loop and stopClock after it, and terminal lets through only
 * the first terminal event.
 */
#include "api_turn.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "api_payload.hpp"
#include "api_providers.hpp"
#include "api_turn_texts.hpp"
#include "harness_texts.hpp"
#include "hooks/hook_rule.hpp"
#include "keys/key_record.hpp"
#include "local_tools.hpp"
#include "office_mcp.hpp"
#include "session_file.hpp"
#include "velkarin/common/random.hpp"
#include "velkarin/common/utf8.hpp"
#include "velkarin/protocol/builders.hpp"

namespace velkarin::node::harness {

namespace fs = std::filesystem;

namespace {

//! Ends the turn with `error` "API turu düştü: <message>".
struct TurnDropped : std::runtime_error {
    using std::runtime_error::runtime_error;
};

//! A text cut to `max` characters.
std::string cut(std::string_view text, size_t max) {
    return std::string(common::cutToCodePoints(text, max));
}

// Running sums of every step's usage, reported once in the final result line, while each assistant
// line carries only its own step's counts.
struct Totals {
    int64_t freshInput = 0, output = 0, cached = 0, cacheCreation = 0;
    void add(const StepUsage& u) {
        freshInput += u.freshInput;
        output += u.output;
        cached += u.cached;
        cacheCreation += u.cacheCreation;
    }
};

// One API turn: what the heartbeat, the time limit and the cancellation share with the loop.
class ApiTurn {
  public:
    // abort_ and beat_ are shared pointers so the deadline callback, the cancel handler and the
    // detached heartbeat coroutine can keep them alive on their own.
    ApiTurn(json::object body, std::function<void(json::value)> emit, common::AbortSignal signal,
            ApiTurnOptions opts, const asio::any_io_executor& executor)
        : body_(std::move(body)),
          emit_(std::move(emit)),
          signal_(std::move(signal)),
          opts_(std::move(opts)),
          abort_(std::make_shared<common::AbortController>()),
          deadlineTimer_(executor),
          beat_(std::make_shared<asio::steady_timer>(executor)) {}

    asio::awaitable<void> run();

  private:
    asio::awaitable<void> loop();
    asio::awaitable<std::string> callTool(const ToolCall& call, const ToolRun& tools);
    void startClock();
    void stopClock();

    // Once a terminal event has gone out, every later event is dropped, so a late heartbeat or
    // tool stderr can never follow the exit or error.
    void event(json::value e) {
        if (!ended_) emit_(std::move(e));
    }
    // Only the first call emits; it also sets finished_, so the heartbeat and the deadline
    // callback stop acting even before stopClock runs.
    void terminal(json::value e) {
        if (ended_) return;
        emit_(std::move(e));
        ended_ = true;
        *finished_ = true;
    }
    void stdoutLine(const json::object& line) {
        event(protocol::turnStdout(common::stringifyJson(line) + "\n"));
    }
    void stderrText(std::string_view text) { event(protocol::turnStderr(text)); }
    void endLine(bool isError, std::string_view result);

    json::object body_;
    std::function<void(json::value)> emit_;
    common::AbortSignal signal_;
    ApiTurnOptions opts_;
    //! The turn-wide abort: the turn's signal, or the end of its time.
    std::shared_ptr<common::AbortController> abort_;
    asio::steady_timer deadlineTimer_;
    std::shared_ptr<asio::steady_timer> beat_;
    // Shared so the deadline callback and heartbeat coroutine read the same flag through their own
    // copies.
    std::shared_ptr<bool> finished_ = std::make_shared<bool>(false);
    std::shared_ptr<bool> timedOut_ = std::make_shared<bool>(false);
    // The handler registered on the caller's signal, removed in stopClock so a later abort of that
    // signal no longer reaches this turn's controller.
    std::optional<size_t> cancelHandler_;
    bool ended_ = false;

    int64_t timeoutSec_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    std::string sessionId_;
    std::string provider_;
    Totals totals_;
    std::optional<OfficeMcp> office_;
    std::set<std::string> officeNames_;
    std::set<std::string> localNames_;
    json::array tools_;
    json::array conversation_;
};

// Waits `every`, then beats, until the timer is cancelled (ec set) or the turn is finished; with a
// 20000 ms period, a 50 s turn gets beats at about 20 s and 40 s.
asio::awaitable<void> heartbeat(std::shared_ptr<asio::steady_timer> timer, std::chrono::milliseconds every,
                                std::shared_ptr<bool> finished, std::function<void()> beat) {
    for (;;) {
        timer->expires_after(every);
        auto [ec] = co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
        if (ec || *finished) co_return;
        beat();
    }
}

void ApiTurn::startClock() {
    // A body without timeoutSec gets a one-second turn.
    timeoutSec_ = static_cast<int64_t>(common::numberMember(body_, "timeoutSec").value_or(1));
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSec_);
    // Forwards the caller's cancellation into the turn-wide controller, so cancellation and
    // timeout reach everything through one signal.
    cancelHandler_ = signal_.onAbort([abort = abort_] { abort->abort(); });
    deadlineTimer_.expires_at(deadline_);
    // If the deadline passes before the turn finished, the turn is marked timed out and aborted;
    // cancel in stopClock delivers an error code and does nothing.
    deadlineTimer_.async_wait(
        [abort = abort_, timedOut = timedOut_, finished = finished_](const boost::system::error_code& ec) {
            if (ec || *finished) return;
            *timedOut = true;
            abort->abort();
        });
    // Checks finished again because the timer may fire just after the terminal event.
    auto beatOnce = [this, finished = finished_] {
        if (!*finished) event(protocol::turnHeartbeat());
    };
    asio::co_spawn(beat_->get_executor(), heartbeat(beat_, opts_.heartbeat, finished_, beatOnce),
                   asio::detached);
}

// finished_ is set before cancelling so any callback still running afterwards sees the turn as
// over.
void ApiTurn::stopClock() {
    *finished_ = true;
    if (cancelHandler_) signal_.remove(*cancelHandler_);
    deadlineTimer_.cancel();
    beat_->cancel();
}

void ApiTurn::endLine(bool isError, std::string_view result) {
    json::object usage{{"input_tokens", totals_.freshInput},
                       {"output_tokens", totals_.output},
                       {"cache_read_input_tokens", totals_.cached}};
    // The cache-creation count appears only when positive.
    if (totals_.cacheCreation > 0) usage["cache_creation_input_tokens"] = totals_.cacheCreation;
    stdoutLine(json::object{{"type", "result"},
                            {"subtype", isError ? "error" : "success"},
                            {"is_error", isError},
                            {"result", result},
                            {"session_id", sessionId_},
                            {"usage", std::move(usage)}});
}

// Any exception from the loop becomes one error event: the cancellation text when the caller's
// signal fired, otherwise the message prefixed and cut to 4000 characters; terminal ignores it if
// the loop already ended the turn.
asio::awaitable<void> ApiTurn::run() {
    startClock();
    try {
        co_await loop();
    } catch (const std::exception& e) {
        if (signal_.aborted())
            terminal(protocol::turnError(texts::kTurnCancelled));
        else
            terminal(protocol::turnError(cut(std::string(texts::kTurnDroppedPrefix) + e.what(), 4000)));
    }
    stopClock();
}

asio::awaitable<void> ApiTurn::loop() {
    const std::string model(common::stringMember(body_, "model").value_or(""));
    const auto conversationId = common::stringMember(body_, "conversationId");
    // A fresh UUID when no conversation id is given, so the turn's lines and saved session still
    // carry an id.
    sessionId_ =
        conversationId && !conversationId->empty() ? std::string(*conversationId) : common::randomUuid();
    // Decision turns get no office or local tools and only one step.
    const bool decision = common::stringMember(body_, "kind") == "decision";

    auto provider = apiProviderOf(model);
    // An unknown model, missing key or missing base URL ends with stderr text and exit code 1, not
    // an error event.
    if (!provider) {
        stderrText(texts::invalidModel(model));
        co_return terminal(protocol::turnExit(1));
    }
    provider_ = *provider;

    // Failure to read the key store, by contrast, drops the turn with an error event.
    if (!opts_.keys) throw TurnDropped("no key store");
    auto stored = co_await opts_.keys();
    if (!stored) throw TurnDropped(stored.message());
    const auto key = pickKey(*stored, provider_);
    if (!key) {
        stderrText(texts::noKey(provider_));
        co_return terminal(protocol::turnExit(1));
    }
    const ai_keys::KeyFields fields = node_core::keys::keyFields(*key);
    const auto base = apiBaseUrl(provider_, fields);
    if (!base) {
        stderrText(texts::noBase(provider_));
        co_return terminal(protocol::turnExit(1));
    }

    // One work directory per agentId under workRoot (workRoot itself when the id is empty),
    // created, then canonicalized; tools and the init line get the canonical path.
    const fs::path workDir =
        opts_.workRoot / std::string(common::stringMember(body_, "agentId").value_or(""));
    fs::create_directories(workDir);
    const fs::path canonicalWorkDir = fs::canonical(workDir);

    common::AbortSignal turnAbort = abort_->signal();
    const auto mcpUrl = common::stringMember(body_, "mcpUrl");
    const auto mcpToken = common::stringMember(body_, "mcpToken");
    json::array officeTools;
    // Office tools need both url and token. A failed listing drops the turn only when the turn was
    // aborted; otherwise it is reported and the turn continues without office tools.
    if (!decision && mcpUrl && mcpToken) {
        office_.emplace(std::string(*mcpUrl), std::string(*mcpToken));
        auto listed = co_await office_->tools(turnAbort);
        if (listed) {
            officeTools = std::move(*listed);
        } else {
            if (turnAbort.aborted()) throw TurnDropped(listed.message());
            stderrText(texts::officeToolsUnavailable(listed.message()));
            office_.reset();
        }
    }

    // Office tools first, then the local tools of the level in their fixed order.
    json::array toolNames;
    // Entries that are not objects or lack a name are skipped; a missing or non-object inputSchema
    // becomes an empty object schema. The model sees plain names, while the init line lists them
    // prefixed mcp__office__.
    for (const auto& t : officeTools) {
        if (!t.is_object()) continue;
        const auto& tool = t.get_object();
        const std::string name(common::stringMember(tool, "name").value_or(""));
        if (name.empty()) continue;
        const auto* schema = tool.if_contains("inputSchema");
        json::object function{
            {"name", name},
            {"description",
             cut(common::stringMember(tool, "description").value_or(""), OFFICE_DESCRIPTION_MAX)},
            {"parameters",
             schema && schema->is_object()
                 ? *schema
                 : json::value(json::object{{"type", "object"}, {"properties", json::object()}})}};
        tools_.push_back(json::object{{"type", "function"}, {"function", std::move(function)}});
        officeNames_.insert(name);
        toolNames.emplace_back("mcp__office__" + name);
    }
    const std::string_view level = protocol::levelName(opts_.level);
    if (!decision) {
        for (auto& t : localToolDefinitions(level)) {
            const std::string name(t.at("function").at("name").as_string());
            localNames_.insert(name);
            toolNames.emplace_back(name);
            tools_.push_back(std::move(t));
        }
    }

    stdoutLine(json::object{{"type", "system"},
                            {"subtype", "init"},
                            {"session_id", sessionId_},
                            {"cwd", canonicalWorkDir.string()},
                            {"tools", std::move(toolNames)},
                            {"permissionMode", level}});

    // Earlier messages are loaded only for a non-empty conversation id; the new prompt is then
    // appended as the user message.
    if (conversationId && !conversationId->empty())
        conversation_ = loadSession(opts_.workRoot, *conversationId);
    conversation_.push_back(
        json::object{{"role", "user"}, {"content", common::stringMember(body_, "prompt").value_or("")}});

    ToolRun toolRun;
    toolRun.workDir = canonicalWorkDir;
    if (const auto* hooks = body_.if_contains("hooks"); hooks && !hooks->is_null()) {
        if (auto settings = node_core::hookSettingsFromJson(*hooks)) toolRun.hooks = std::move(*settings);
    }
    toolRun.signal = &turnAbort;
    toolRun.stderrText = [this](std::string text) { stderrText(text); };
    toolRun.workers = opts_.workers;
    toolRun.env = opts_.env;

    const ApiFetch fetch = opts_.fetch ? opts_.fetch : ApiFetch(common::httpFetch);
    // One step for decision turns, otherwise opts_.maxSteps when above 0, else API_MAX_STEPS.
    const int maxSteps = decision ? 1 : (opts_.maxSteps > 0 ? opts_.maxSteps : API_MAX_STEPS);
    ModelCall call{provider_,           *base,
                   apiModelName(model), fields.count("apiKey") ? fields.at("apiKey") : std::string(),
                   &conversation_,      &tools_};
    std::string finalText;
    for (int step = 1; step <= maxSteps && !turnAbort.aborted(); ++step) {
        // Each request's limit is the turn's time left, clamped: with bounds 10 s and 300 s, 45 s
        // left gives 45 s, while 3 s (or a negative amount) gives 10 s; the deadline's abort then
        // ends the request.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline_ - std::chrono::steady_clock::now());
        call.limit = std::max(opts_.stepLimitMin, std::min(opts_.stepLimitMax, left));
        auto reply = co_await requestModel(call, turnAbort, fetch);
        if (!reply) throw TurnDropped(reply.message());
        // A provider error is reported on stderr, closed with an error result line and exit code
        // 1; the conversation is not saved.
        if (auto* error = std::get_if<ProviderError>(&*reply)) {
            const std::string what = provider_ + " " + error->kind + error->suffix;
            stderrText(what + ": " + error->detail + "\n");
            endLine(true, what);
            co_return terminal(protocol::turnExit(1));
        }
        ParsedStep& parsed = std::get<ParsedStep>(*reply);
        totals_.add(parsed.usage);

        // The echoed content uses the CLI form with office names prefixed, while toolCalls, kept
        // in the conversation, carry the plain name and the raw argument text.
        json::array content;
        if (!parsed.thinking.empty())
            content.push_back(json::object{{"type", "thinking"}, {"thinking", parsed.thinking}});
        if (!parsed.text.empty()) content.push_back(json::object{{"type", "text"}, {"text", parsed.text}});
        json::array toolCalls;
        for (const auto& c : parsed.calls) {
            const std::string shown = officeNames_.count(c.name) ? "mcp__office__" + c.name : c.name;
            content.push_back(json::object{
                {"type", "tool_use"}, {"id", c.id}, {"name", shown}, {"input", safeJson(c.argumentsText)}});
            toolCalls.push_back(
                json::object{{"id", c.id},
                             {"type", "function"},
                             {"function", json::object{{"name", c.name}, {"arguments", c.argumentsText}}}});
        }
        json::object usage{{"input_tokens", parsed.usage.freshInput},
                           {"cache_read_input_tokens", parsed.usage.cached}};
        if (parsed.usage.cacheCreation > 0) usage["cache_creation_input_tokens"] = parsed.usage.cacheCreation;
        usage["output_tokens"] = parsed.usage.output;
        // Without a provider id, step 3 gets an id like "api-3-" followed by a fresh UUID.
        const std::string id = parsed.id.value_or("api-" + std::to_string(step) + "-" + common::randomUuid());
        stdoutLine(json::object{
            {"type", "assistant"},
            {"message",
             json::object{{"id", id}, {"content", std::move(content)}, {"usage", std::move(usage)}}}});

        // An empty text is stored as null content in the chat-completions message.
        json::object assistant{
            {"role", "assistant"},
            {"content", parsed.text.empty() ? json::value(nullptr) : json::value(parsed.text)}};
        if (!toolCalls.empty()) assistant["tool_calls"] = std::move(toolCalls);
        conversation_.push_back(std::move(assistant));

        // A reply without calls is the final answer and ends the loop.
        if (parsed.calls.empty()) {
            finalText = parsed.text;
            break;
        }
        // Calls run one after another in the model's order; the conversation keeps up to
        // OUTPUT_MAX characters with a truncation marker, the stdout line only TOOL_RESULT_ECHO.
        for (const auto& c : parsed.calls) {
            const std::string output = co_await callTool(c, toolRun);
            std::string kept = cut(output, OUTPUT_MAX);
            if (kept.size() < output.size()) kept += tool_texts::kTruncated;
            conversation_.push_back(
                json::object{{"role", "tool"}, {"tool_call_id", c.id}, {"content", std::move(kept)}});
            stdoutLine(json::object{
                {"type", "user"},
                {"message", json::object{{"content", json::array{json::object{
                                                         {"type", "tool_result"},
                                                         {"tool_use_id", c.id},
                                                         {"content", cut(output, TOOL_RESULT_ECHO)}}}}}}});
        }
        // At the last step with calls still answered, the reply's text, or the step-limit text
        // when empty, becomes the result.
        if (step == maxSteps)
            finalText = parsed.text.empty() ? std::string(texts::kStepLimitReached) : parsed.text;
    }

    // Caller cancellation ends with an error and no save; a timeout instead saves, notes the
    // time-out on stderr and exits 0.
    if (signal_.aborted()) co_return terminal(protocol::turnError(texts::kTurnCancelled));
    if (*timedOut_) stderrText(texts::turnTimeUp(timeoutSec_));
    saveSession(opts_.workRoot, sessionId_, conversation_);
    endLine(false, finalText);
    terminal(protocol::turnExit(0));
}

asio::awaitable<std::string> ApiTurn::callTool(const ToolCall& call, const ToolRun& tools) {
    // Office calls use the plain name, and their failures come back as prefixed text; an unknown
    // name also returns text, so the model sees it instead of the turn failing.
    json::object args = safeJson(call.argumentsText);
    if (officeNames_.count(call.name)) {
        common::AbortSignal signal = abort_->signal();
        auto out = co_await office_->call(call.name, std::move(args), signal);
        co_return out ? std::move(*out) : std::string(tool_texts::kToolFailedPrefix) + out.message();
    }
    if (!localNames_.count(call.name)) co_return tool_texts::unknownTool(call.name);
    co_return co_await runLocalToolCall(call.name, std::move(args), tools);
}

}  // namespace

// The turn object lives in this coroutine frame until run completes, on the calling coroutine's
// executor.
asio::awaitable<void> runApiTurn(json::object body, std::function<void(json::value)> emit,
                                 common::AbortSignal signal, ApiTurnOptions opts) {
    ApiTurn turn(std::move(body), std::move(emit), std::move(signal), std::move(opts),
                 co_await asio::this_coro::executor);
    co_await turn.run();
}

}  // namespace velkarin::node::harness
