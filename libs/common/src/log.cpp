/*
 * Turns a time into a UTC ISO-8601 string with milliseconds and builds single-line JSON log
 * records. Each record starts with "at" and "msg" and then copies the caller's fields; writeLog
 * prints one record per line and flushes it.
 */
#include "velkarin/common/log.hpp"

#include <ctime>
#include <ostream>

namespace velkarin::common {

std::string isoTimestamp(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(at.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    // Division truncates toward zero, so times before the epoch step back one second. For -1500
    // ms, secs goes from -1 to -2, and the milliseconds come out as 500, giving 23:59:58.500.
    if (ms % 1000 < 0) --secs;
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[64];  // room for any int the format could print, so nothing is ever cut
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(((ms % 1000) + 1000) % 1000));
    return buf;
}

std::string logRecord(std::string_view msg, const json::object& extra,
                      std::chrono::system_clock::time_point at) {
    json::object rec;
    rec.reserve(extra.size() + 2);
    rec["at"] = isoTimestamp(at);
    rec["msg"] = msg;
    for (const auto& kv : extra) {
        // These two keys are skipped, so the caller's fields cannot replace the timestamp or the
        // message.
        if (kv.key() == "at" || kv.key() == "msg") continue;
        rec[kv.key()] = kv.value();
    }
    return stringifyJson(rec);
}

void writeLog(std::ostream& out, std::string_view msg, const json::object& extra) {
    out << logRecord(msg, extra) << '\n';
    out.flush();
}

}  // namespace velkarin::common
