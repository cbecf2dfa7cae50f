// The office tool client: JSON-RPC requests over HTTP, answers as JSON or as an event stream.
#include "office_mcp.hpp"

#include "harness_texts.hpp"
#include "velkarin/common/http_client.hpp"
#include "velkarin/common/text.hpp"

namespace velkarin::node::harness {

namespace json = common::json;
using common::fail;
using common::Result;

namespace {

// The answer to one request, read from the body as it arrives.
class AnswerReader {
  public:
    explicit AnswerReader(int64_t id) : id_(id) {}

    void head(const common::HttpResponse& response) {
        const auto type = response.header("content-type");
        // Only an event-stream content type switches to line reading; any other type, or none,
        // reads the body whole.
        eventStream_ = type && type->find("event-stream") != std::string_view::npos;
    }

    //! Takes the next piece of the body; true once the answer is known (or the body is unreadable).
    bool feed(std::string_view bytes) {
        if (finished()) return true;
        // A whole body is decided only in end(), so here finished() can turn true only through
        // overflow.
        if (!eventStream_) {
            whole_.append(bytes);
            if (whole_.size() > OFFICE_MAX_PAYLOAD) overflow_ = true;
            return finished();
        }
        // Text after the last newline stays in line_ across chunks, so "data: {"id":1" followed by
        // "}\n" forms one line. Reading stops at the deciding line, and only the current line is
        // ever held.
        while (!bytes.empty() && !finished()) {
            const size_t end = bytes.find('\n');
            line_.append(bytes.substr(0, end));
            if (end == std::string_view::npos) {
                // An unterminated line longer than OFFICE_MAX_PAYLOAD ends the reading with no
                // answer.
                if (line_.size() > OFFICE_MAX_PAYLOAD) overflow_ = true;
                return finished();
            }
            bytes.remove_prefix(end + 1);
            dataLine(line_);
            line_.clear();
        }
        return finished();
    }

    //! The body has ended.
    void end() {
        // The last line of a stream may lack a newline, so the remainder of line_ gets one more
        // look. A plain body is parsed only now, when it is complete.
        if (finished()) return;
        if (eventStream_) {
            dataLine(line_);
        } else {
            consider(whole_);
        }
    }

    // Overflow also counts as finished, which stops reading but leaves answer() empty.
    bool finished() const { return answer_.has_value() || overflow_; }
    //! The deciding payload, when one came.
    const std::optional<json::object>& answer() const { return answer_; }

  private:
    void dataLine(std::string_view line) {
        line = common::trimSpace(line);
        if (!line.starts_with("data:")) return;
        consider(common::trimSpace(line.substr(5)));
    }

    void consider(std::string_view payload) {
        auto parsed = common::parseJson(payload);
        if (!parsed || !parsed->is_object()) return;
        auto& object = parsed->as_object();
        const auto* id = object.if_contains("id");
        // Payloads that are not objects, or that carry another id (such as other messages on the
        // same stream), are passed over.
        if (!id || common::asNumber(*id) != static_cast<double>(id_)) return;
        answer_ = std::move(object);
    }

    int64_t id_;
    bool eventStream_ = false;
    bool overflow_ = false;
    std::string whole_;
    std::string line_;
    std::optional<json::object> answer_;
};

// Forwards a caller's abort to the request's own controller for as long as the request runs.
struct AbortForward {
    common::AbortSignal& from;
    size_t id;
    // Declared after the controller it feeds, so it is destroyed first and the listener is removed
    // before the controller goes away.
    ~AbortForward() { from.remove(id); }
};

// A non-object part, or one with no type, gives "[]"; {"type":"image"} gives "[image]".
std::string partText(const json::value& part) {
    const auto* object = part.if_object();
    if (!object) return "[]";
    const auto type = common::stringMember(*object, "type").value_or("");
    if (type == "text") return std::string(common::stringMember(*object, "text").value_or(""));
    return "[" + std::string(type) + "]";
}

}  // namespace

OfficeMcp::OfficeMcp(std::string url, std::string token, std::chrono::milliseconds requestLimit)
    : url_(std::move(url)), token_(std::move(token)), requestLimit_(requestLimit) {}

asio::awaitable<Result<json::value>> OfficeMcp::request(std::string method,
                                                        std::optional<json::object> params,
                                                        common::AbortSignal& signal) {
    if (signal.aborted()) co_return fail(std::string(tool_texts::kOfficeCancelled));
    const bool isRequest = !method.starts_with("notifications/");
    json::object body{{"jsonrpc", "2.0"}, {"method", method}};
    if (params) body["params"] = std::move(*params);
    // Only requests take an id and advance nextId_, so notifications in between leave the ids
    // consecutive.
    const int64_t id = isRequest ? nextId_++ : 0;
    if (isRequest) body["id"] = id;

    common::HttpRequest http;
    http.method = "POST";
    http.url = url_;
    http.headers = {{"authorization", "Bearer " + token_},
                    {"content-type", "application/json"},
                    {"accept", "application/json, text/event-stream"}};
    // The session id from any earlier head goes on every later request.
    if (sessionId_) http.headers.emplace_back("mcp-session-id", *sessionId_);
    http.body = common::stringifyJson(body);
    http.timeout = requestLimit_;
    http.extraCaFile = common::extraCaFromEnvironment();

    // The request's own controller: the caller's abort fires it, and so does the answer's arrival,
    // which ends the reading of an event stream the server keeps open.
    common::AbortController stop;
    AbortForward forward{signal, signal.onAbort([&stop] { stop.abort(); })};
    http.abort = stop.signal();
    AnswerReader reader(id);
    unsigned status = 0;
    http.onHead = [&](const common::HttpResponse& head) {
        status = head.status;
        if (auto session = head.header("mcp-session-id")) sessionId_ = std::string(*session);
        reader.head(head);
        // A notification's answer, and one that failed, are not read any further.
        if (!isRequest || !head.success()) stop.abort();
    };
    http.onBodyChunk = [&](std::string_view bytes) {
        // Once the reader decides, the connection is cut, so fetched may then hold an abort error
        // that is no real failure.
        if (reader.feed(bytes)) stop.abort();
    };

    auto fetched = co_await common::httpFetch(std::move(http));
    // Checked first, so a caller's cancellation wins over any status or transport error.
    if (signal.aborted()) co_return fail(std::string(tool_texts::kOfficeCancelled));
    // A non-2xx head fails with its status even though its body was cut off on purpose. status
    // stays 0 when no head arrived.
    if (status != 0 && (status < 200 || status >= 300)) co_return fail(tool_texts::officeStatus(status));
    if (!isRequest) {
        // A notification fails only when the transport failed before any head; the self-abort
        // after a head is ignored.
        if (status == 0 && !fetched) co_return fetched.error();
        co_return json::value(nullptr);
    }
    // A finished reader means the stop came from here, so the fetch error is ignored. Otherwise a
    // transport failure is returned, or the complete body gets its final look.
    if (!reader.finished()) {
        if (!fetched) co_return fetched.error();
        reader.end();
    }
    const auto& answer = reader.answer();
    if (!answer) co_return fail(std::string(tool_texts::kOfficeUnreadable));
    // A null error member counts as absent. An error without a string message falls back to the
    // generic text.
    if (const auto* error = answer->if_contains("error"); error && !error->is_null()) {
        const auto* object = error->if_object();
        const auto message = object ? common::stringMember(*object, "message") : std::nullopt;
        co_return fail(message ? std::string(*message) : std::string(tool_texts::kOfficeError));
    }
    const auto* result = answer->if_contains("result");
    co_return result ? *result : json::value(nullptr);
}

asio::awaitable<common::Status> OfficeMcp::notify(std::string method, common::AbortSignal& signal) {
    auto sent = co_await request(std::move(method), std::nullopt, signal);
    // Status and transport failures of a notification are swallowed; only a fired signal passes
    // its error on.
    if (!sent && signal.aborted()) co_return sent.error();
    co_return common::Ok{};
}

// The three steps run in order and stop at the first failure. A session id supplied by any head is
// carried by the steps after it.
asio::awaitable<Result<json::array>> OfficeMcp::tools(common::AbortSignal& signal) {
    json::object init{{"protocolVersion", "2025-06-18"},
                      {"capabilities", json::object{}},
                      {"clientInfo", json::object{{"name", "velkarin-api"}, {"version", "1"}}}};
    auto initialized = co_await request("initialize", std::move(init), signal);
    if (!initialized) co_return initialized.error();
    if (auto notified = co_await notify("notifications/initialized", signal); !notified)
        co_return notified.error();
    auto listed = co_await request("tools/list", json::object{}, signal);
    if (!listed) co_return listed.error();
    json::array tools;
    // A result that is not an object, or that lacks a tools array, gives an empty list rather than
    // a failure.
    if (const auto* object = listed->if_object()) {
        if (const auto* list = object->if_contains("tools"); list && list->is_array())
            tools = list->as_array();
    }
    co_return tools;
}

asio::awaitable<Result<std::string>> OfficeMcp::call(std::string name, json::object args,
                                                     common::AbortSignal& signal) {
    // Arguments named before the co_await: g++ 12 cannot initialize a string from a literal there.
    std::string method = "tools/call";
    json::object params{{"name", std::move(name)}, {"arguments", std::move(args)}};
    auto answered = co_await request(std::move(method), std::move(params), signal);
    if (!answered) co_return answered.error();
    std::string out;
    const auto* result = answered->if_object();
    if (result) {
        if (const auto* content = result->if_contains("content"); content && content->is_array()) {
            // A line break goes between parts only; a result that is not an object gives an empty
            // string.
            bool first = true;
            for (const auto& part : content->as_array()) {
                if (!first) out += '\n';
                first = false;
                out += partText(part);
            }
        }
        // Only an isError of exactly true adds the failure prefix.
        if (common::boolMember(*result, "isError") == true)
            out = std::string(tool_texts::kToolFailedPrefix) + out;
    }
    co_return out;
}

}  // namespace velkarin::node::harness
