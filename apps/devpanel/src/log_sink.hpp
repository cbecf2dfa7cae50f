#pragma once
// The devpanel's log: one JSON line per event on the stream given at start (standard output in
// the program). Lines never carry tokens or message bodies, only their type, id and size.
#include <ostream>
#include <string_view>

#include "velkarin/common/json.hpp"

namespace velkarin::devpanel {

class LogSink {
  public:
    explicit LogSink(std::ostream& out) : out_(out) {}

    //! Writes {"at":…,"msg":…,…extra} and a line break, flushed at once.
    void write(std::string_view msg, const common::json::object& extra = {});

    //! Writes a line exactly as given, followed by a line break, flushed at once.
    void writeRaw(std::string_view line);

  private:
    std::ostream& out_;
};

}  // namespace velkarin::devpanel
