#include "velkarin/node_core/turn_events.hpp"

#include "velkarin/protocol/builders.hpp"

namespace velkarin::node_core {

TurnEventSink TurnEventSink::fromEvents(std::function<void(common::json::value event)> event) {
    TurnEventSink sink;
    sink.output = [event](OutputStream stream, std::string text) {
        event(stream == OutputStream::Stderr ? protocol::turnStderr(text) : protocol::turnStdout(text));
    };
    sink.event = std::move(event);
    return sink;
}

}  // namespace velkarin::node_core
