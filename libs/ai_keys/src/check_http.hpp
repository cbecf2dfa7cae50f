#pragma once
// How the checkers talk to providers: requests, replies, error messages and status mapping.
#include <optional>
#include <string>
#include <string_view>

#include "velkarin/ai_keys/check.hpp"
#include "velkarin/common/http_client.hpp"

namespace velkarin::ai_keys::detail {

//! Thrown by `send` when no reply came; checkAccount turns it into `unreachable`.
struct NetworkFailure {
    std::string message;
};

struct Reply {
    unsigned status = 0;
    std::string text;
    std::optional<json::value> body;  //!< the text as JSON, when it is JSON
    bool ok() const { return status >= 200 && status < 300; }
    //! The body's object, or an empty one.
    const json::object& object() const;
};

//! A request with the check defaults (time limit, extra CA).
common::HttpRequest request(std::string method, std::string url, common::HttpHeaders headers = {},
                            std::string body = {});
inline common::HttpRequest get(std::string url, common::HttpHeaders headers = {}) {
    return request("GET", std::move(url), std::move(headers));
}
common::HttpHeaders bearer(std::string_view key, common::HttpHeaders more = {});

//! Performs one request; throws NetworkFailure when there is no reply. (A reference: a temporary
//! given by value to a coroutine is destroyed twice by g++ 12.)
asio::awaitable<Reply> send(const common::HttpRequest& req);

//! `error.message` / `error.msg` (object), `error` (text), `message`, `detail`, the first 200
//! characters of the text, or "HTTP <status>".
std::string replyMessage(const Reply& reply);
//! 401 invalid, 402 quota_exceeded, 403 blocked, 429 quota_exceeded, else error.
std::string statusForHttp(unsigned status);
//! The check result of a failed reply, its message prefixed with "<label>: " when a label is given.
CheckResult failedReply(const Reply& reply, std::string_view label = {});

CheckResult errorResult(std::string message);
inline CheckResult okResult() {
    return {"ok", ""};
}

//! The field's value, or empty.
std::string field(const KeyFields& fields, const std::string& key);
//! A finite number, or a non-empty text that reads as one.
std::optional<double> numberOf(const json::value* v);
const json::value* member(const json::object& o, std::string_view key);
const json::object& objectOf(const json::value* v);
const json::array& arrayOf(const json::value* v);
std::optional<std::string> textOf(const json::value* v);

//! `text` without trailing slashes.
std::string trimTrailingSlashes(std::string text);
//! Percent-encodes everything but unreserved characters, for one path segment or query value.
std::string encodeComponent(std::string_view text);

//! The first day of `now`'s calendar month, 00:00 UTC.
std::chrono::system_clock::time_point monthStart(std::chrono::system_clock::time_point now);

}  // namespace velkarin::ai_keys::detail
