#pragma once
// One model request of an API turn, in the provider's request family, with the reply read as it
// arrives (event streams parsed incrementally) and a step signal that ends it at once.
#include <chrono>
#include <functional>
#include <string>
#include <variant>

#include "api_replies.hpp"
#include "velkarin/common/abort_signal.hpp"
#include "velkarin/common/asio.hpp"
#include "velkarin/common/http_client.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::node::harness {

//! The HTTP client a turn uses (replaceable for tests).
using ApiFetch = std::function<asio::awaitable<common::Result<common::HttpResponse>>(common::HttpRequest)>;

inline constexpr int64_t ANTHROPIC_MAX_TOKENS = 8192;
//! Characters of an error reply kept as its detail.
inline constexpr size_t ERROR_DETAIL_MAX = 500;

struct ModelCall {
    std::string provider;
    std::string base;                           //!< the provider's base address
    std::string model;                          //!< the name sent to the provider
    std::string apiKey;                         //!< empty when the key has none
    const json::array* conversation = nullptr;  //!< chat-completions shape
    const json::array* tools = nullptr;         //!< chat-completions shape; may be empty
    std::chrono::milliseconds limit{300000};    //!< the step time limit
};

//! A reply with an error status: "<kind><suffix>" is the turn's result, the detail goes to stderr.
struct ProviderError {
    std::string kind;    //!< "status 429 Too Many Requests", "Invalid API key" or "status <code>"
    std::string suffix;  //!< " retry-after: <seconds>s" or empty
    std::string detail;  //!< the first 500 characters of the reply
};

using ModelReply = std::variant<ParsedStep, ProviderError>;

//! The request (address, headers and body) for one call.
common::HttpRequest modelHttpRequest(const ModelCall& call);

//! Sends the call and reads its reply. `turnAbort` and the call's time limit end the request at
//! once; that, a network failure or a reply that cannot be read is a failure.
asio::awaitable<common::Result<ModelReply>> requestModel(const ModelCall& call, common::AbortSignal turnAbort,
                                                         const ApiFetch& fetch);

}  // namespace velkarin::node::harness
