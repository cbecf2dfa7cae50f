#pragma once
// A WebSocket stand-in for connection client tests.
#include <optional>
#include <string>
#include <vector>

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

}  // namespace velkarin::node_core
