#pragma once
// The office tool client of an API turn: MCP over HTTP with JSON-RPC 2.0, against the turn's office
// tool server.
//
// Every request is a POST to the office address with the bearer token, "accept: application/json,
// text/event-stream" and, once the server named one, its "mcp-session-id". Requests carry ids
// counting from 1; notifications carry none and their answers are not read beyond the session id.
// An answer is read as it arrives: an event stream line by line (only the line being read is kept,
// and the reading ends as soon as the answer to the request has come), any other body whole. The
// first payload that is JSON with the request's id decides. Each request may take OFFICE_REQUEST_LIMIT,
// and the abort signal ends it at once.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "velkarin/common/abort_signal.hpp"
#include "velkarin/common/asio.hpp"
#include "velkarin/common/json.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::node::harness {

//! Longest time one office request may take.
inline constexpr std::chrono::milliseconds OFFICE_REQUEST_LIMIT{180000};
//! Longest answer payload (a JSON body, or one event-stream line) the client reads.
inline constexpr size_t OFFICE_MAX_PAYLOAD = 32u << 20;

class OfficeMcp {
  public:
    OfficeMcp(std::string url, std::string token,
              std::chrono::milliseconds requestLimit = OFFICE_REQUEST_LIMIT);

    //! Initializes the session (initialize, then notifications/initialized) and lists the tools:
    //! the `tools` of the tools/list result, empty when it has none.
    asio::awaitable<common::Result<boost::json::array>> tools(common::AbortSignal& signal);

    //! Calls a tool: the result's content parts joined with line breaks (text parts as their text,
    //! others as "[<type>]"), after "HATA: " when the result says isError.
    asio::awaitable<common::Result<std::string>> call(std::string name, boost::json::object args,
                                                      common::AbortSignal& signal);

  private:
    //! A request's result; the error is "ruze MCP <status>", the answer's error message ("ruze MCP
    //! hatası" without one), "ruze MCP yanıtı okunamadı", or the transport's reason.
    asio::awaitable<common::Result<boost::json::value>> request(std::string method,
                                                                std::optional<boost::json::object> params,
                                                                common::AbortSignal& signal);
    //! Sends a notification; only a cancellation fails it.
    asio::awaitable<common::Status> notify(std::string method, common::AbortSignal& signal);

    std::string url_;
    std::string token_;
    std::chrono::milliseconds requestLimit_;
    std::optional<std::string> sessionId_;
    int64_t nextId_ = 1;
};

}  // namespace velkarin::node::harness
