#include "device_connection.hpp"

#include "spawn.hpp"

namespace velkarin::devpanel {

namespace {
// A flat buffer that grew for a large message gives its memory back above this size.
constexpr size_t kKeptBufferBytes = 1 << 20;
}  // namespace

DeviceConnection::DeviceConnection(WebSocket ws, uint64_t number, LogSink& log)
    : ws_(std::move(ws)), number_(number), log_(log) {
    ws_.read_message_max(kMaxDeviceMessageBytes);
    // Whole messages in one frame: the largest ones are tens of megabytes.
    ws_.auto_fragment(false);
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = std::chrono::seconds(5);  // also bounds the closing handshake
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
}

asio::awaitable<ConnectionEnd> DeviceConnection::run(OnMessage onMessage) {
    beast::flat_buffer buffer;
    ConnectionEnd end;
    for (;;) {
        auto [ec, n] = co_await ws_.async_read(buffer, asio::as_tuple(asio::use_awaitable));
        if (ec) {
            // The reason is set only when a close frame came in, whichever side began the close.
            if (ws_.reason().code != websocket::close_code::none) {
                end.code = ws_.reason().code;
                end.reason = std::string(ws_.reason().reason.c_str());
            }
            break;
        }
        const auto data = buffer.cdata();
        onMessage(std::string_view(static_cast<const char*>(data.data()), data.size()));
        buffer.consume(buffer.size());
        if (buffer.capacity() > kKeptBufferBytes) buffer.shrink_to_fit();
    }
    open_ = false;
    outbox_.clear();
    co_return end;
}

void DeviceConnection::send(std::shared_ptr<const std::string> text, bool binary) {
    enqueue(Text{std::move(text), binary});
}

void DeviceConnection::close(uint16_t code, std::string reason) {
    websocket::close_reason closeReason(code);
    closeReason.reason.assign(reason.data(), std::min(reason.size(), closeReason.reason.max_size()));
    enqueue(Close{closeReason});
    open_ = false;
}

void DeviceConnection::drop() {
    open_ = false;
    outbox_.clear();
    beast::get_lowest_layer(ws_).close();
}

void DeviceConnection::enqueue(Outgoing item) {
    if (!open_) return;
    outbox_.push_back(std::move(item));
    if (writing_) return;
    writing_ = true;
    spawnLogged(
        ws_.get_executor(), [self = shared_from_this()]() { return self->drain(); }, log_);
}

asio::awaitable<void> DeviceConnection::drain() {
    while (!outbox_.empty()) {
        Outgoing item = std::move(outbox_.front());
        outbox_.pop_front();
        boost::system::error_code ec;
        if (auto* text = std::get_if<Text>(&item)) {
            ws_.binary(text->binary);
            std::tie(ec, std::ignore) =
                co_await ws_.async_write(asio::buffer(*text->bytes), asio::as_tuple(asio::use_awaitable));
        } else {
            std::tie(ec) =
                co_await ws_.async_close(std::get<Close>(item).reason, asio::as_tuple(asio::use_awaitable));
            outbox_.clear();
        }
        if (ec) {
            // The read side notices the same failure and ends the connection.
            outbox_.clear();
        }
    }
    writing_ = false;
}

}  // namespace velkarin::devpanel
