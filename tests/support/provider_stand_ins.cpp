#include "provider_stand_ins.hpp"

#include "velkarin/common/utf8.hpp"

namespace velkarin::testing {

std::vector<std::string> awkwardPieces(const std::string& text, size_t size) {
    std::vector<std::string> pieces;
    // The last piece holds whatever is left, so "abcdefghijkl" with size 5 gives "abcde", "fghij",
    // "kl"; an empty text gives no pieces.
    for (size_t at = 0; at < text.size(); at += size) pieces.push_back(text.substr(at, size));
    return pieces;
}

namespace {

std::string sseEvent(const std::string& name, const json::object& data) {
    // Each event ends with a blank line, and every line ends with CR LF.
    return "event: " + name + "\r\ndata: " + common::stringifyJson(data) + "\r\n\r\n";
}

//! The byte offset of the middle character: a text is sent in two pieces, each valid UTF-8.
size_t halfway(const std::string& text) {
    // Counts code points, not bytes: "aé" with a two-byte é has two code points, so the split
    // lands at byte 1 after "a" and neither half cuts the é.
    return common::codePointBoundary(text, common::codePointCount(text) / 2);
}

std::string dataLine(const json::object& data) {
    return "data: " + common::stringifyJson(data) + "\r\n\r\n";
}

}  // namespace

std::string anthropicStream(const std::string& text, const std::vector<ScriptedCall>& calls,
                            const std::string& id, int input, int output) {
    // The opening usage carries the input count and an output count of 1; the given output count
    // only arrives at the end, in message_delta.
    std::string out =
        sseEvent("message_start",
                 {{"type", "message_start"},
                  {"message", {{"id", id}, {"usage", {{"input_tokens", input}, {"output_tokens", 1}}}}}});
    int index = 0;
    // A text block is sent only when there is text, so a reply with only calls starts its tool
    // blocks at index 0.
    if (!text.empty()) {
        out += sseEvent("content_block_start", {{"type", "content_block_start"},
                                                {"index", index},
                                                {"content_block", {{"type", "text"}, {"text", ""}}}});
        const size_t half = halfway(text);
        // The text goes out as two deltas split at the middle character, so a client has to join
        // the deltas to get the whole text.
        for (const std::string& part : {text.substr(0, half), text.substr(half)})
            out += sseEvent("content_block_delta", {{"type", "content_block_delta"},
                                                    {"index", index},
                                                    {"delta", {{"type", "text_delta"}, {"text", part}}}});
        out += sseEvent("content_block_stop", {{"type", "content_block_stop"}, {"index", index}});
        ++index;
    }
    for (const auto& c : calls) {
        // Each tool block starts with an empty input object; its arguments then arrive whole in a
        // single partial_json delta.
        out +=
            sseEvent("content_block_start",
                     {{"type", "content_block_start"},
                      {"index", index},
                      {"content_block",
                       {{"type", "tool_use"}, {"id", c.id}, {"name", c.name}, {"input", json::object()}}}});
        out += sseEvent("content_block_delta",
                        {{"type", "content_block_delta"},
                         {"index", index},
                         {"delta", {{"type", "input_json_delta"}, {"partial_json", c.arguments}}}});
        ++index;
    }
    out += sseEvent("message_delta", {{"type", "message_delta"},
                                      {"delta", {{"stop_reason", calls.empty() ? "end_turn" : "tool_use"}}},
                                      {"usage", {{"output_tokens", output}}}});
    out += sseEvent("message_stop", {{"type", "message_stop"}});
    return out;
}

std::string openAiStream(const std::string& text, const std::vector<ScriptedCall>& calls,
                         const std::string& id, int input, int output) {
    std::string out;
    const size_t half = halfway(text);
    // Unlike the other stream, the text is always sent as two deltas, so an empty text still
    // yields two empty content deltas.
    for (const std::string& part : {text.substr(0, half), text.substr(half)})
        out +=
            dataLine({{"id", id}, {"choices", json::array{{{"index", 0}, {"delta", {{"content", part}}}}}}});
    int index = 0;
    for (const auto& c : calls) {
        // Arguments are split by bytes at the middle: a 7-byte text gives 3 bytes, then 4. Only
        // the first fragment carries id, type and name; the second is tied to it by index alone.
        const size_t mid = c.arguments.size() / 2;
        json::object first{{"index", index},
                           {"id", c.id},
                           {"type", "function"},
                           {"function", {{"name", c.name}, {"arguments", c.arguments.substr(0, mid)}}}};
        json::object second{{"index", index}, {"function", {{"arguments", c.arguments.substr(mid)}}}};
        for (auto& delta : {first, second})
            out += dataLine(
                {{"id", id},
                 {"choices", json::array{{{"index", 0}, {"delta", {{"tool_calls", json::array{delta}}}}}}}});
        ++index;
    }
    // Usage comes in a last chunk with an empty choices list, and the [DONE] line ends the stream.
    out += dataLine({{"id", id},
                     {"choices", json::array()},
                     {"usage", {{"prompt_tokens", input}, {"completion_tokens", output}}}});
    out += "data: [DONE]\r\n\r\n";
    return out;
}

FixtureResponse streamed(const std::string& body) {
    FixtureResponse r;
    r.headers = {{"content-type", "text/event-stream; charset=utf-8"}};
    // The default 5-byte cut splits CR LF pairs and multi-byte characters across chunks.
    r.chunks = awkwardPieces(body);
    return r;
}

ScriptedProviders::ScriptedProviders() : hosts_({"api.anthropic.com", "api.openai.com", "openrouter.ai"}) {
    hosts_.answer([this](const FixtureRequest& r) {
        // Key checks read the model list; they take nothing from the script.
        if (r.method == "GET") return FixtureResponse{200, R"({"object":"list","data":[]})"};
        std::lock_guard lock(mutex_);
        // An exhausted script answers 500 instead of waiting, so a test that sends more requests
        // than it scripted fails visibly.
        if (script_.empty()) return FixtureResponse{500, R"({"error":"script ran out"})"};
        // Taken under the mutex because this handler runs on the server's thread while the test
        // thread may be calling then().
        FixtureResponse next = std::move(script_.front());
        script_.pop_front();
        return next;
    });
}

void ScriptedProviders::then(FixtureResponse answer) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(answer));
}

std::vector<FixtureRequest> ScriptedProviders::requests() const {
    std::vector<FixtureRequest> out;
    // Dropping the GETs lines these requests up one to one with the scripted answers they
    // consumed.
    for (auto& r : hosts_.requests())
        if (r.method != "GET") out.push_back(std::move(r));
    return out;
}

std::vector<json::object> ScriptedProviders::bodies() const {
    std::vector<json::object> out;
    for (const auto& r : requests()) {
        auto parsed = common::parseJson(r.body);
        // A body that is not a JSON object becomes an empty object, so positions still match
        // requests().
        out.push_back(parsed && parsed->is_object() ? parsed->as_object() : json::object());
    }
    return out;
}

OfficeStandIn::OfficeStandIn(std::string token)
    : token_(std::move(token)), server_([this](const FixtureRequest& r) -> FixtureResponse {
          // The token is checked before the body is parsed, so a wrong or missing header gets 401
          // whatever the body holds.
          if (r.header("authorization") != "Bearer " + token_) return {401, R"({"error":"token"})"};
          auto parsed = common::parseJson(r.body);
          if (!parsed || !parsed->is_object()) return {400, "{}"};
          const auto& rpc = parsed->as_object();
          const std::string method(rpc.at("method").as_string());
          // The initialized notification gets an empty 202 with no JSON-RPC reply.
          if (method == "notifications/initialized") return {202, ""};
          json::object answer{{"jsonrpc", "2.0"}, {"id", rpc.at("id")}};
          if (method == "initialize") {
              answer["result"] = {{"protocolVersion", "2025-06-18"}, {"capabilities", json::object()}};
              FixtureResponse res{200, common::stringifyJson(answer)};
              // Only initialize hands out the session id; every later method is refused with 400
              // unless the request echoes it.
              res.headers.emplace_back("mcp-session-id", "oturum-1");
              return res;
          }
          if (r.header("mcp-session-id") != "oturum-1") return {400, R"({"error":"no session"})"};
          if (method == "tools/list") {
              answer["result"] = {
                  {"tools",
                   json::array{{{"name", "not_defteri"},
                                {"description", "Ofisin not defterine yazar."},
                                {"inputSchema",
                                 {{"type", "object"}, {"properties", {{"not", {{"type", "string"}}}}}}}},
                               {{"name", "takvim"}}}}};
              // The list is sent as an event stream that opens with a comment line and uses LF
              // line ends, so the client must skip the comment.
              FixtureResponse res{200, ": hazır\n\ndata: " + common::stringifyJson(answer) + "\n\n"};
              res.headers = {{"content-type", "text/event-stream"}};
              return res;
          }
          if (method == "tools/call") {
              const auto& params = rpc.at("params").as_object();
              // A call without the "not" argument is answered with an empty note rather than an
              // error.
              const std::string note(params.at("arguments").as_object().contains("not")
                                         ? params.at("arguments").at("not").as_string()
                                         : "");
              // An image part sits beside the text, so one result holds mixed content.
              answer["result"] = {{"content", json::array{{{"type", "text"}, {"text", "not alındı: " + note}},
                                                          {{"type", "image"}, {"data", "AAAA"}}}}};
              return {200, common::stringifyJson(answer)};
          }
          // Any other method gets a JSON-RPC method-not-found error inside a 200 reply.
          answer["error"] = {{"code", -32601}, {"message", "yok"}};
          return {200, common::stringifyJson(answer)};
      }) {}

std::vector<json::object> OfficeStandIn::calls() const {
    std::vector<json::object> out;
    for (const auto& r : server_.requests()) {
        auto parsed = common::parseJson(r.body);
        // Skips bodies that are not JSON objects and every method except tools/call, so only tool
        // invocations are listed, in arrival order.
        if (!parsed || !parsed->is_object() || parsed->at("method") != "tools/call") continue;
        out.push_back(parsed->at("params").as_object());
    }
    return out;
}

}  // namespace velkarin::testing
