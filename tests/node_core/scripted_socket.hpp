#pragma once
// A WebSocket stand-in for connection client tests, and the options of a client that uses it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connection/device_client.hpp"
#include "connection/ws_connection.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::node_core {

namespace json = common::json;

// A socket the test drives by hand: it records what the client sends and lets the test deliver
// the events a real connection would.
class ScriptedSocket : public WsConnection {
  public:
    explicit ScriptedSocket(Handlers h) : handlers(std::move(h)) {}
    void send(std::string text) override {
        if (open) sent.push_back(common::parseJson(text)->as_object());
    }
    void close(int code, std::string) override {
        closedWith = code;
        open = false;
    }
    bool isOpen() const override { return open; }
    size_t bufferedAmount() const override { return 0; }
    void notifyWhenDrained(size_t) override {}

    void opened() {
        open = true;
        handlers.onOpen();
    }
    void receive(const std::string& text) { handlers.onMessage(text); }
    void closed(int code) {
        open = false;
        handlers.onClose(code, "");
    }

    Handlers handlers;
    bool open = false;
    std::optional<int> closedWith;
    std::vector<json::object> sent;
};

// What a client test records (the sockets the client opened, its activity lines) and the pause
// switch it sets.
struct ScriptedClient {
    std::vector<std::shared_ptr<ScriptedSocket>> sockets;
    std::vector<std::string> activities;
    bool paused = false;

    //! Options of a client whose connections are ScriptedSockets recorded here.
    DeviceClientOptions options() {
        DeviceClientOptions o;
        o.panelUrl = "http://127.0.0.1:3000";
        o.token = "tok";
        o.hello = {"kutu", "linux", "x64", "0.1.0"};
        o.socket = [this](const std::string&, const common::HttpHeaders&, WsConnection::Handlers h) {
            sockets.push_back(std::make_shared<ScriptedSocket>(std::move(h)));
            return sockets.back();
        };
        o.paused = [this] { return paused; };
        o.onActivity = [this](const std::string& line) { activities.push_back(line); };
        return o;
    }
};

}  // namespace velkarin::node_core
