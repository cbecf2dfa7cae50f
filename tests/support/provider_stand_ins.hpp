#pragma once
// Stand-ins for API turn tests: scripted providers of both request families behind their real host
// names (streams cut at awkward places), and an office tool server speaking MCP over HTTP.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "http_fixture.hpp"
#include "stand_in_hosts.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::testing {

namespace json = common::json;

struct ScriptedCall {
    std::string id;
    std::string name;
    std::string arguments;  //!< JSON text
};

//! Cuts `text` into pieces of `size` bytes: with CR LF line ends and multi-byte characters in the
//! text, the cuts fall inside characters, inside `data:` lines and between CR and LF.
std::vector<std::string> awkwardPieces(const std::string& text, size_t size = 5);

//! An Anthropic Messages event stream (CR LF line ends) saying `text`, then calling `calls`.
std::string anthropicStream(const std::string& text, const std::vector<ScriptedCall>& calls = {},
                            const std::string& id = "msg_stand_in", int input = 11, int output = 7);
//! A chat-completions event stream saying `text`, then calling `calls`.
std::string openAiStream(const std::string& text, const std::vector<ScriptedCall>& calls = {},
                         const std::string& id = "chatcmpl-stand-in", int input = 11, int output = 7);

//! A streamed reply (event stream, chunked in awkward pieces).
FixtureResponse streamed(const std::string& body);

//! Providers on their real host names; each model request takes the next scripted answer (500 when
//! the script has run out). GET requests (key checks) get an empty model list.
class ScriptedProviders {
  public:
    ScriptedProviders();
    void then(FixtureResponse answer);
    std::vector<FixtureRequest> requests() const;
    //! The variables a child process needs to reach the stand-ins.
    std::map<std::string, std::optional<std::string>> environment() const { return hosts_.environment(); }
    //! The JSON bodies of the requests so far.
    std::vector<json::object> bodies() const;

  private:
    StandInHosts hosts_;
    mutable std::mutex mutex_;
    std::deque<FixtureResponse> script_;
};

//! An office tool server: initialize (naming a session id), tools/list (answered as an event
//! stream) and tools/call (answered as JSON) of two tools, `not_defteri` and `takvim`.
class OfficeStandIn {
  public:
    explicit OfficeStandIn(std::string token = "ofis-jetonu");
    std::string url() const { return server_.origin() + "/mcp"; }
    //! The `tools/call` requests received, as {name, arguments}.
    std::vector<json::object> calls() const;
    std::vector<FixtureRequest> requests() const { return server_.requests(); }

  private:
    std::string token_;
    HttpFixture server_;
};

}  // namespace velkarin::testing
