/*
 * Records in memory what a WindowShell is asked to do, keyed by window label, so tests can check
 * it and play the user. Every method takes the one mutex, and callbacks (posted work, the
 * page-call receiver, close handlers) are copied or moved out under it and run after it is
 * released, because they call back into the shell. Posted work runs only when the test calls
 * drain. page_call blocks the test's thread until the receiver answers.
 */
#include "shell/fake_shell.hpp"

#include <chrono>
#include <future>
#include <stdexcept>

#include "app/urls.hpp"

namespace velkarin::desktop {

FakeShell::FakeShell(std::vector<std::string> labels) {
    // A repeated label keeps its first entry, because emplace leaves an existing key alone.
    for (auto& label : labels) windows_.emplace(std::move(label), Window{});
}

bool FakeShell::window_exists(std::string_view label) {
    std::lock_guard<std::mutex> hold(mutex_);
    return windows_.find(label) != windows_.end();
}

common::Status FakeShell::navigate(std::string_view label, const std::string& url) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = windows_.find(label);
    // An unknown label fails before the address is checked, and a failed call records nothing.
    if (it == windows_.end()) return common::fail("no window " + std::string(label));
    if (!parses_as_url(url)) return common::fail("not an address: " + url);
    it->second.url = url;
    // navigations keeps every accepted address in order, while url holds only the latest; set_url
    // changes url without adding here.
    it->second.navigations.push_back(url);
    return common::Ok{};
}

std::optional<std::string> FakeShell::current_url(std::string_view label) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return it->second.url;
}

std::optional<bool> FakeShell::is_visible(std::string_view label) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return it->second.visible;
}

void FakeShell::show(std::string_view label) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (auto it = windows_.find(label); it != windows_.end()) it->second.visible = true;
}

void FakeShell::hide(std::string_view label) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (auto it = windows_.find(label); it != windows_.end()) it->second.visible = false;
}

void FakeShell::focus(std::string_view label) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (auto it = windows_.find(label); it != windows_.end()) it->second.focused = true;
}

void FakeShell::on_close_requested(std::string_view label, std::function<bool()> handler) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (auto it = windows_.find(label); it != windows_.end()) it->second.close_handler = std::move(handler);
}

void FakeShell::exit(int code) {
    std::lock_guard<std::mutex> hold(mutex_);
    exit_code_ = code;
}

void FakeShell::post(std::function<void()> work) {
    std::lock_guard<std::mutex> hold(mutex_);
    posted_.push_back(std::move(work));
}

void FakeShell::on_page_call(std::function<void(PageCall, Respond)> receiver) {
    std::lock_guard<std::mutex> hold(mutex_);
    receiver_ = std::move(receiver);
}

CommandReply FakeShell::page_call(Caller caller, std::string command, std::string args) {
    std::function<void(PageCall, Respond)> receiver;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        receiver = receiver_;
    }
    if (!receiver) return CommandReply::rejected("no receiver");
    // The promise is shared with the Respond callback, so a late answer that arrives after the
    // wait below has given up still finds a live promise to fill.
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto reply = promise->get_future();
    // The receiver runs without the lock, since it may call back into the shell or answer from
    // another thread.
    receiver(PageCall{std::move(caller), std::move(command), std::move(args)},
             [promise](CommandReply answer) { promise->set_value(std::move(answer)); });
    // Example: a receiver that stores Respond and never calls it makes this return rejected after
    // 30 seconds.
    if (reply.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        return CommandReply::rejected("no reply");
    return reply.get();
}

void FakeShell::request_close(std::string_view label) {
    std::function<bool()> handler;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        auto it = windows_.find(label);
        if (it == windows_.end()) return;
        handler = it->second.close_handler;
    }
    // The handler runs without the fake's lock: it calls back into the shell (hide).
    if (handler && handler()) return;
    std::lock_guard<std::mutex> hold(mutex_);
    // erase takes the map's key type here, hence the copy into a string.
    windows_.erase(std::string(label));
}

void FakeShell::set_url(std::string_view label, std::optional<std::string> url) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (auto it = windows_.find(label); it != windows_.end()) it->second.url = std::move(url);
}

FakeShell::Window FakeShell::window(std::string_view label) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) throw std::out_of_range("no window " + std::string(label));
    return it->second;
}

size_t FakeShell::drain() {
    size_t ran = 0;
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (posted_.empty()) return ran;
            // Items are taken one at a time and run unlocked, so work may post more, and that work
            // runs in the same drain. Example: one posted item that posts another gives 2.
            work = std::move(posted_.front());
            posted_.pop_front();
        }
        work();
        ++ran;
    }
}

std::optional<int> FakeShell::exit_code() {
    std::lock_guard<std::mutex> hold(mutex_);
    return exit_code_;
}

}  // namespace velkarin::desktop
