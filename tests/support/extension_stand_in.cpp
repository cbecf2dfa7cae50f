/*
 * Runs a WebSocket client on its own thread and io_context, sharing one Impl between the object
 * and that thread. The run coroutine connects and upgrades, sets the state to Open or Failed, then
 * reads frames until the connection ends, recording each JSON object and passing each message of
 * type "req" to the handler, whose reply is queued. Writes go through outbox so that only one
 * async_write is in flight at a time. The public methods lock mutex and wait on changed for the
 * state or the number of messages, while send and the destructor post their work onto the loop
 * thread.
 */
#include "extension_stand_in.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "velkarin/common/asio.hpp"

namespace velkarin::testing {

namespace json = boost::json;

struct ExtensionStandIn::Impl {
    asio::io_context io;
    websocket::stream<beast::tcp_stream> ws{io};
    Handler handler;
    std::thread thread;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    // Opening moves once to Open or Failed, and Open moves to Closed when reading ends.
    enum class State { Opening, Open, Failed, Closed } state = State::Opening;
    int closeCode = 0;
    std::string reason;
    // Status of a refused upgrade; it stays 0 when the connect failed or no response was read.
    unsigned refused = 0;
    std::vector<json::object> seen;
    // outbox and writing are used only on the loop thread, from run or from posted work, so they
    // take no lock.
    std::deque<std::string> outbox;
    bool writing = false;

    void set(State s) {
        std::lock_guard lock(mutex);
        state = s;
        changed.notify_all();
    }

    void queue(std::string text) {
        outbox.push_back(std::move(text));
        // A running writeLoop also sends what is pushed now; a second loop would put two writes on
        // the stream at once.
        if (writing) return;
        writing = true;
        asio::co_spawn(io, writeLoop(), asio::detached);
    }

    asio::awaitable<void> writeLoop() {
        while (!outbox.empty()) {
            std::string text = std::move(outbox.front());
            outbox.pop_front();
            ws.text(true);
            auto [ec, n] = co_await ws.async_write(asio::buffer(text), asio::as_tuple(asio::use_awaitable));
            // After a failed write the queued texts are dropped, so the loop ends and a later
            // queue starts a new one.
            if (ec) outbox.clear();
        }
        writing = false;
    }

    asio::awaitable<void> run(unsigned short port, std::string target, std::string origin) {
        auto& stream = beast::get_lowest_layer(ws);
        auto [ec] = co_await stream.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port),
                                                  asio::as_tuple(asio::use_awaitable));
        if (!ec) {
            // The decorator adds Origin to the upgrade request only when origin is not empty.
            ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type& req) {
                if (!origin.empty()) req.set(http::field::origin, origin);
            }));
            websocket::response_type response;
            std::tie(ec) = co_await ws.async_handshake(response, "127.0.0.1:" + std::to_string(port), target,
                                                       asio::as_tuple(asio::use_awaitable));
            if (ec) {
                std::lock_guard lock(mutex);
                refused = response.result_int();
            }
        }
        // set returns void, so co_return set(...) records Failed and ends the coroutine in one
        // step.
        if (ec) co_return set(State::Failed);
        set(State::Open);
        beast::flat_buffer buffer;
        for (;;) {
            auto [readError, n] = co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
            if (readError) break;
            auto parsed = json::parse(beast::buffers_to_string(buffer.data()));
            // The buffer is emptied after each message so the next read holds only the next
            // message.
            buffer.consume(buffer.size());
            if (!parsed.is_object()) continue;
            {
                std::lock_guard lock(mutex);
                seen.push_back(parsed.as_object());
                changed.notify_all();
            }
            // Only messages of type "req" reach the handler, and an empty optional sends nothing.
            if (parsed.as_object().if_contains("type") && parsed.at("type") == "req") {
                if (auto reply = handler(parsed.as_object())) queue(json::serialize(*reply));
            }
        }
        {
            std::lock_guard lock(mutex);
            // Code and reason of the bridge's close frame; both keep their defaults when the
            // connection ended without one.
            closeCode = ws.reason().code;
            reason = std::string(ws.reason().reason.c_str());
        }
        set(State::Closed);
    }
};

ExtensionStandIn::ExtensionStandIn(unsigned short port, std::string target, Handler handler,
                                   std::string origin)
    : impl_(std::make_shared<Impl>()) {
    impl_->handler = std::move(handler);
    asio::co_spawn(impl_->io, impl_->run(port, std::move(target), std::move(origin)), asio::detached);
    // The thread holds its own shared pointer, so the Impl stays alive while the loop runs.
    impl_->thread = std::thread([impl = impl_] { impl->io.run(); });
}

ExtensionStandIn::~ExtensionStandIn() {
    // Plain pointers in posted work: when the loop has already run out of work, the handler stays
    // queued in the loop that the Impl owns, and a shared pointer there would keep it alive forever.
    asio::post(impl_->io, [impl = impl_.get()] {
        boost::system::error_code ec;
        // Closing the socket makes the pending read fail, so run finishes, io.run returns and join
        // can complete.
        beast::get_lowest_layer(impl->ws).socket().close(ec);
    });
    impl_->thread.join();
}

bool ExtensionStandIn::waitOpen(std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    // False both on timeout and after a failed upgrade.
    impl_->changed.wait_for(lock, timeout, [&] { return impl_->state != Impl::State::Opening; });
    return impl_->state == Impl::State::Open;
}

std::optional<int> ExtensionStandIn::waitClosed(std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    const bool ended = impl_->changed.wait_for(lock, timeout, [&] {
        return impl_->state == Impl::State::Closed || impl_->state == Impl::State::Failed;
    });
    // The code is 0 after a failed upgrade or a close without a frame.
    if (!ended) return std::nullopt;
    return impl_->closeCode;
}

std::string ExtensionStandIn::closeReason() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->reason;
}

unsigned ExtensionStandIn::refusedStatus() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->refused;
}

void ExtensionStandIn::send(const std::string& text) {
    // queue must run on the loop thread, so a copy of the text goes into posted work.
    asio::post(impl_->io, [impl = impl_.get(), text] { impl->queue(text); });
}

std::vector<json::object> ExtensionStandIn::received() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->seen;
}

bool ExtensionStandIn::waitReceived(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->seen.size() >= count; });
}

json::value ExtensionStandIn::answer(const json::object& request, json::value data) {
    return json::object{{"type", "res"}, {"id", request.at("id")}, {"ok", true}, {"data", std::move(data)}};
}

}  // namespace velkarin::testing
