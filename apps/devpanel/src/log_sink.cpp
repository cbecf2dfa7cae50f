/*
 * Writes log lines: events go through the common log writer, raw lines straight to the stream.
 */
#include "log_sink.hpp"

#include "velkarin/common/log.hpp"

namespace velkarin::devpanel {

void LogSink::write(std::string_view msg, const common::json::object& extra) {
    common::writeLog(out_, msg, extra);
}

void LogSink::writeRaw(std::string_view line) {
    out_ << line << '\n';
    out_.flush();
}

}  // namespace velkarin::devpanel
