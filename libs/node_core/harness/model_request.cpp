/*
 * Builds one model request, in either the Anthropic messages shape or the chat-completions shape,
 * and reads its reply. requestModel merges the turn's abort and a step timer into one step signal
 * and hands the request to the fetch function. ReplyReader routes body chunks as they arrive:
 * error bodies are kept up to a detail cap, event streams go to the family's incremental parser,
 * and other bodies are held whole for one JSON parse. A client that never reports a head has its
 * finished response fed through the same reader afterwards.
 */
#include "model_request.hpp"

#include <algorithm>
#include <cctype>

#include "api_payload.hpp"
#include "api_providers.hpp"
#include "api_turn_texts.hpp"
#include "velkarin/common/utf8.hpp"

namespace velkarin::node::harness {

namespace {

//! A successful non-streamed reply larger than this is refused rather than held.
constexpr size_t kReplyMaxBytes = 64u << 20;
//! Bytes of an error reply read for its detail (enough for 500 characters of any script).
constexpr size_t kDetailBytes = ERROR_DETAIL_MAX * 4;

// Matches case-insensitively anywhere in the header, so "Text/Event-Stream; charset=utf-8" counts.
// A missing header is not a stream.
bool eventStream(std::optional<std::string_view> contentType) {
    if (!contentType) return false;
    std::string lower(*contentType);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return lower.find("text/event-stream") != std::string::npos;
}

// 429 and 401/403 get fixed wording; any other status reads like "status 502".
std::string errorKind(unsigned status) {
    if (status == 429) return "status 429 Too Many Requests";
    if (status == 401 || status == 403) return "Invalid API key";
    return "status " + std::to_string(status);
}

// How the body is being read, once the head has told.
struct ReplyReader {
    // The reader stays Undecided until start() sees the head, and chunks that arrive before then
    // are dropped.
    enum class Mode { Undecided, Error, Anthropic, OpenAi, Whole } mode = Mode::Undecided;
    common::HttpResponse head;
    AnthropicSseParser anthropic;
    OpenAiSseParser openAi;
    std::string body;  //!< the error detail or the whole JSON reply
    bool tooLong = false;

    // The mode is chosen once. Any unsuccessful status reads the body as error detail, a
    // successful event stream goes to the family's parser, and anything else is held whole.
    void start(const common::HttpResponse& h, bool anthropicFamily) {
        head = h;
        if (!h.success())
            mode = Mode::Error;
        else if (eventStream(h.header("content-type")))
            mode = anthropicFamily ? Mode::Anthropic : Mode::OpenAi;
        else
            mode = Mode::Whole;
    }

    void chunk(std::string_view bytes) {
        switch (mode) {
            case Mode::Anthropic:
                return anthropic.feed(bytes);
            case Mode::OpenAi:
                return openAi.feed(bytes);
            case Mode::Error:
                // Appends only what still fits under kDetailBytes. With 1990 bytes held and a
                // 50-byte chunk, 10 bytes are added; once the cap is reached, the rest is dropped.
                body.append(bytes.substr(0, kDetailBytes - std::min(kDetailBytes, body.size())));
                return;
            case Mode::Whole:
                // A chunk that would pass kReplyMaxBytes is not appended and marks the reply too
                // long, which later fails the call instead of parsing it.
                if (body.size() + bytes.size() > kReplyMaxBytes)
                    tooLong = true;
                else
                    body.append(bytes);
                return;
            case Mode::Undecided:
                return;
        }
    }
};

}  // namespace

common::HttpRequest modelHttpRequest(const ModelCall& call) {
    common::HttpRequest req;
    req.method = "POST";
    req.headers.emplace_back("content-type", "application/json");
    json::object body;
    // The system text moves to the top level only when the converted payload has one. This shape
    // always asks for streaming.
    if (anthropicFamily(call.provider)) {
        req.url = call.base + "/messages";
        req.headers.emplace_back("anthropic-version", "2023-06-01");
        if (!call.apiKey.empty()) req.headers.emplace_back("x-api-key", call.apiKey);
        json::object payload = buildAnthropicPayload(*call.conversation);
        body["model"] = call.model;
        body["max_tokens"] = ANTHROPIC_MAX_TOKENS;
        body["stream"] = true;
        if (auto* system = payload.if_contains("system")) body["system"] = std::move(*system);
        body["messages"] = std::move(payload["messages"]);
        if (call.tools && !call.tools->empty()) body["tools"] = anthropicTools(*call.tools);
    } else {
        req.url = call.base + "/chat/completions";
        if (!call.apiKey.empty()) req.headers.emplace_back("authorization", "Bearer " + call.apiKey);
        if (call.provider == "openrouter") req.headers.emplace_back("x-title", "velkarin");
        body["model"] = call.model;
        // The conversation is sent unchanged, and tool_choice is added only with a non-empty tool
        // list.
        body["messages"] = *call.conversation;
        if (call.tools && !call.tools->empty()) {
            body["tools"] = *call.tools;
            body["tool_choice"] = "auto";
        }
    }
    req.body = common::stringifyJson(body);
    return req;
}

asio::awaitable<common::Result<ModelReply>> requestModel(const ModelCall& call, common::AbortSignal turnAbort,
                                                         const ApiFetch& fetch) {
    // The step signal: the turn's abort or the step's own time limit, whichever comes first.
    auto step = std::make_shared<common::AbortController>();
    // The handler id lets Cleanup remove the forwarding, so a later turn abort no longer touches
    // this step.
    const size_t turnHandler = turnAbort.onAbort([step] { step->abort(); });
    // This flag is shared with the timer handler, which can still run after the coroutine returns,
    // because a cancelled wait completes later with an error code.
    auto stepTimedOut = std::make_shared<bool>(false);
    asio::steady_timer limit(co_await asio::this_coro::executor);
    limit.expires_after(call.limit);
    limit.async_wait([stepTimedOut, step](const boost::system::error_code& ec) {
        // A cancelled wait, or a step the turn already aborted, is not counted as a timeout.
        if (ec || step->signal().aborted()) return;
        *stepTimedOut = true;
        step->abort();
    });
    // Runs on every co_return, so neither the turn listener nor the timer outlives the call.
    struct Cleanup {
        common::AbortSignal& turn;
        size_t handler;
        asio::steady_timer& timer;
        ~Cleanup() {
            turn.remove(handler);
            timer.cancel();
        }
    } cleanup{turnAbort, turnHandler, limit};

    ReplyReader reader;
    const bool anthropic = anthropicFamily(call.provider);
    common::HttpRequest req = modelHttpRequest(call);
    // The step signal ends the exchange; the client's own limit only backs it up.
    req.timeout = call.limit + std::chrono::seconds(5);
    req.extraCaFile = common::extraCaFromEnvironment();
    req.abort = step->signal();
    req.onHead = [&reader, anthropic](const common::HttpResponse& head) { reader.start(head, anthropic); };
    req.onBodyChunk = [&reader](std::string_view bytes) { reader.chunk(bytes); };
    auto response = co_await fetch(std::move(req));
    // Checked before the fetch result, so a step that ran out of time reports the limit even
    // though the fetch then fails.
    if (*stepTimedOut) co_return common::fail(texts::stepTimedOut(call.limit));
    if (!response)
        co_return common::fail(step->signal().aborted() ? std::string(texts::kRequestInterrupted)
                                                        : response.message());
    if (reader.mode == ReplyReader::Mode::Undecided) {
        // A client that does not stream hands over the whole reply at once.
        reader.start(*response, anthropic);
        reader.chunk(response->body);
    }

    switch (reader.mode) {
        case ReplyReader::Mode::Error: {
            ProviderError e{errorKind(reader.head.status), {}, {}};
            if (auto seconds =
                    retryAfterSeconds(reader.head.header("retry-after"), std::chrono::system_clock::now()))
                e.suffix = " retry-after: " + std::to_string(*seconds) + "s";
            // The byte cap can end inside a character, so the detail is made valid UTF-8 first and
            // then cut to ERROR_DETAIL_MAX code points.
            const std::string text = common::toValidUtf8(reader.body);
            e.detail = std::string(common::cutToCodePoints(text, ERROR_DETAIL_MAX));
            co_return ModelReply{std::move(e)};
        }
        case ReplyReader::Mode::Anthropic:
            co_return ModelReply{reader.anthropic.finish()};
        case ReplyReader::Mode::OpenAi:
            co_return ModelReply{reader.openAi.finish()};
        default:
            break;
    }
    // Only the whole-body mode reaches this point. A reply that is JSON but not an object fails
    // with "not an object".
    if (reader.tooLong) co_return common::fail(std::string(texts::kReplyTooLong));
    auto parsed = common::parseJson(reader.body);
    if (!parsed || !parsed->is_object())
        co_return common::fail(texts::replyNotJson(parsed ? "not an object" : parsed.message()));
    co_return ModelReply{anthropic ? readAnthropicReply(parsed->as_object())
                                   : readOpenAiReply(parsed->as_object())};
}

}  // namespace velkarin::node::harness
