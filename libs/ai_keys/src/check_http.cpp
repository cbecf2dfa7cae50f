/*
 * Helpers shared by the key checkers. They build a request with the check defaults, send it, and
 * parse the reply as JSON when it is JSON. They turn a failed reply into a status and a message.
 * They also read values out of arbitrary JSON without throwing: each reader returns a static empty
 * object or array, or nullopt, for anything that is missing or of the wrong type, so checkers can
 * chain lookups without testing each step.
 */
#include "check_http.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "velkarin/protocol/builders.hpp"

namespace velkarin::ai_keys::detail {

const json::object& Reply::object() const {
    // A body that did not parse as JSON reads as the empty object.
    return objectOf(body ? &*body : nullptr);
}

common::HttpRequest request(std::string method, std::string url, common::HttpHeaders headers,
                            std::string body) {
    common::HttpRequest req;
    req.method = std::move(method);
    req.url = std::move(url);
    req.headers = std::move(headers);
    req.body = std::move(body);
    req.timeout = kCheckTimeout;
    req.extraCaFile = common::extraCaFromEnvironment();
    // Reply bodies are capped at 8 MiB.
    req.maxBodyBytes = 8u << 20;
    return req;
}

common::HttpHeaders bearer(std::string_view key, common::HttpHeaders more) {
    // Appended after the caller's headers, which are kept as given.
    more.emplace_back("authorization", "Bearer " + std::string(key));
    return more;
}

asio::awaitable<Reply> send(const common::HttpRequest& req) {
    // A local copy is moved into httpFetch, so the caller's request stays intact.
    common::HttpRequest copy = req;
    auto res = co_await common::httpFetch(std::move(copy));
    // Only a request with no reply throws; any HTTP status, even 500, comes back as a Reply for
    // the checker to judge.
    if (!res) throw NetworkFailure{res.message()};
    Reply reply{res->status, std::move(res->body), std::nullopt};
    // body stays empty when the text is not JSON; text keeps the raw bytes in either case.
    if (auto parsed = common::parseJson(reply.text)) reply.body = std::move(parsed).value();
    co_return reply;
}

std::string replyMessage(const Reply& reply) {
    // The first non-empty string found wins, checked in this order: error.message, error.msg,
    // error as a string, then top-level message, then detail; {"error":{"msg":"bad key"}} gives
    // "bad key".
    const auto& o = reply.object();
    if (const auto* error = member(o, "error")) {
        if (error->is_object()) {
            for (auto key : {"message", "msg"})
                if (auto t = textOf(member(error->get_object(), key))) return *t;
        }
        if (auto t = textOf(error)) return *t;
    }
    for (auto key : {"message", "detail"})
        if (auto t = textOf(member(o, key))) return *t;
    // With none of those, up to 200 bytes of the raw text are used, and an empty body gives just
    // the status, such as "HTTP 503".
    if (!reply.text.empty()) return protocol::cutText(reply.text, 200);
    return "HTTP " + std::to_string(reply.status);
}

std::string statusForHttp(unsigned status) {
    switch (status) {
        case 401:
            return "invalid";
        case 402:
        case 429:
            return "quota_exceeded";
        case 403:
            return "blocked";
        default:
            return "error";
    }
}

CheckResult failedReply(const Reply& reply, std::string_view label) {
    std::string message = replyMessage(reply);
    // A label of "balance" with a 401 reply saying "bad key" gives invalid "balance: bad key".
    if (!label.empty()) message = std::string(label) + ": " + message;
    return {statusForHttp(reply.status), std::move(message)};
}

CheckResult errorResult(std::string message) {
    return {"error", std::move(message)};
}

std::string field(const KeyFields& fields, const std::string& key) {
    auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
}

const json::value* member(const json::object& o, std::string_view key) {
    return o.if_contains(key);
}

const json::object& objectOf(const json::value* v) {
    static const json::object empty;
    // A reference to a function-local static stays valid after the call, so the caller can hold
    // the result whatever the input was.
    return v && v->is_object() ? v->get_object() : empty;
}

const json::array& arrayOf(const json::value* v) {
    static const json::array empty;
    return v && v->is_array() ? v->get_array() : empty;
}

std::optional<std::string> textOf(const json::value* v) {
    // An empty string counts as absent.
    if (v && v->is_string() && !v->get_string().empty()) return std::string(v->get_string());
    return std::nullopt;
}

std::optional<double> numberOf(const json::value* v) {
    if (!v) return std::nullopt;
    if (v->is_number()) {
        const double d = v->to_number<double>();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    if (!v->is_string()) return std::nullopt;
    const std::string text(v->get_string());
    // A blank string is absent rather than zero, since strtod followed by the whitespace skip
    // below would accept it as 0.
    if (text.find_first_not_of(" \t\n\r") == std::string::npos) return std::nullopt;
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    while (end && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')) ++end;
    if (!end || *end || !std::isfinite(d)) return std::nullopt;
    return d;
}

std::string trimTrailingSlashes(std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

std::string encodeComponent(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Unreserved characters pass through; every other byte, including each byte of a UTF-8
        // sequence, becomes %XX in upper-case hex, so a space gives %20 and "ı" gives %C4%B1.
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::chrono::system_clock::time_point monthStart(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const year_month_day day{floor<days>(now)};
    // Midnight UTC on day 1 of now's month, so the 17th at 14:00 gives the 1st at 00:00 of the
    // same month.
    return sys_days{day.year() / day.month() / 1};
}

}  // namespace velkarin::ai_keys::detail
