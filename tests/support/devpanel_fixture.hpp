#pragma once
// Runs the real velkarin-devpanel for end-to-end tests and drives it through its control surface
// with plain synchronous HTTP. The process listens on a free loopback port, writes its output to a
// file in a temporary folder, and is killed when the fixture goes away.
//
// Helpers throw std::runtime_error (with the devpanel's answer) when the devpanel does not answer
// as expected; GoogleTest reports that as a failure of the test.
#include <sys/types.h>

#include <boost/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test_support.hpp"

namespace velkarin::testing {

//! A message a device sent, as the devpanel recorded it.
struct DevpanelMessage {
    uint64_t seq = 0;  //!< the device's message number; pass it as `after` to wait for later ones
    std::string at;    //!< time of arrival (ISO 8601)
    boost::json::value message;
};

struct DevpanelAnswer {
    int status = 0;
    std::map<std::string, std::string> headers;  //!< by lowercase name
    std::string body;
    //! The body parsed as JSON (null when it is not JSON).
    boost::json::value json() const;
};

class DevpanelFixture {
  public:
    //! Starts the devpanel with `--port 0` and the extra arguments (e.g. {"--level", "none"}) and
    //! waits for its ready line.
    explicit DevpanelFixture(std::vector<std::string> extraArgs = {});
    ~DevpanelFixture();
    DevpanelFixture(const DevpanelFixture&) = delete;
    DevpanelFixture& operator=(const DevpanelFixture&) = delete;

    const std::string& url() const { return url_; }  //!< "http://127.0.0.1:PORT"
    uint16_t port() const { return port_; }
    const std::string& code() const { return code_; }  //!< the pairing code
    const std::string& controlToken() const { return controlToken_; }
    const boost::json::object& readyLine() const { return ready_; }

    //! Lets `token` open the device `deviceId` without pairing.
    void registerDevice(const std::string& token, const std::string& deviceId);
    //! Sends a message on the device's current connection (a string value is sent as it is).
    void send(const std::string& deviceId, const boost::json::value& message);
    //! Waits up to `timeout` for messages of type `type` (and with `id` or `runId` equal to `id`
    //! when not empty) that the device sent after message number `after`; returns all that arrived
    //! by then, or none when the time ran out. To wait only for what comes from now on, pass
    //! `device(deviceId).at("lastSeq")` as `after`.
    std::vector<DevpanelMessage> waitFor(const std::string& deviceId, const std::string& type,
                                         const std::string& id = "",
                                         std::chrono::milliseconds timeout = std::chrono::seconds(10),
                                         uint64_t after = 0);
    //! Sets the level for future welcomes and sends it as `config` when connected (nothing: the
    //! member is left out).
    void setLevel(const std::string& deviceId, std::optional<std::string> level,
                  std::optional<bool> hardFloor);
    //! Closes the device's current connection with a close frame, or drops it without one.
    void close(const std::string& deviceId, int code = 1000, const std::string& reason = "",
               bool drop = false);
    //! Answers the next `count` WebSocket upgrades with `status`.
    void refuse(int status, int count = 1);
    //! The devices as the control surface lists them.
    boost::json::array devices();
    //! One device of `devices()`; throws when unknown.
    boost::json::object device(const std::string& deviceId);

    //! A raw request to the devpanel, with the control token header unless `withToken` is false,
    //! then the extra `headers`.
    DevpanelAnswer request(const std::string& method, const std::string& target, const std::string& body = "",
                           bool withToken = true,
                           const std::vector<std::pair<std::string, std::string>>& headers = {});

    //! Sends SIGTERM and waits for the exit; returns the exit status (128 + signal when killed).
    int stop(std::chrono::milliseconds timeout = std::chrono::seconds(15));

    //! Everything the devpanel has written to standard output and standard error so far.
    std::string output() const;

  private:
    DevpanelAnswer requestOk(const std::string& method, const std::string& target,
                             const boost::json::value& body);

    TempDir dir_;
    pid_t pid_ = -1;
    std::string url_;
    uint16_t port_ = 0;
    std::string code_;
    std::string controlToken_;
    boost::json::object ready_;
};

}  // namespace velkarin::testing
