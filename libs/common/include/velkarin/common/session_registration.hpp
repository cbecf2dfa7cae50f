#pragma once
// Keeps an HTTP server's open sessions findable (so that closing the server can close them) for
// exactly as long as each session's coroutine runs: the registration adds the session's stream
// under its number and removes it when it goes out of scope, however the coroutine ends.
#include <cstdint>
#include <map>

#include "velkarin/common/asio.hpp"

namespace velkarin::common {

using SessionMap = std::map<uint64_t, beast::tcp_stream*>;

class SessionRegistration {
  public:
    SessionRegistration(SessionMap& sessions, uint64_t id, beast::tcp_stream& stream)
        : sessions_(&sessions), id_(id) {
        sessions.emplace(id, &stream);
    }
    ~SessionRegistration() { release(); }
    SessionRegistration(const SessionRegistration&) = delete;
    SessionRegistration& operator=(const SessionRegistration&) = delete;
    //! Removes the session now (the stream is about to be handed elsewhere or closed).
    void release() {
        if (sessions_) sessions_->erase(id_);
        sessions_ = nullptr;
    }

  private:
    SessionMap* sessions_;
    uint64_t id_;
};

}  // namespace velkarin::common
