// Saving and loading the conversation of an API turn.
#include "session_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "velkarin/common/atomic_file.hpp"
#include "velkarin/common/utf8.hpp"

namespace velkarin::node::harness {

namespace fs = std::filesystem;
namespace json = common::json;

namespace {

// Only ASCII letters, digits and '-' reach the file name, which keeps separators and dots out of
// it.
bool isIdCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool isToolMessage(const json::value& message) {
    const auto* object = message.if_object();
    return object && common::stringMember(*object, "role") == "tool";
}

// The session's file descriptor opened without following a link, or -1.
int openSessionFile(const fs::path& file) {
    // O_NOFOLLOW refuses a link as the last component, and O_NONBLOCK keeps a FIFO from blocking
    // the open; loadSession then accepts only a regular file.
    return ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
}

}  // namespace

// Other characters are dropped rather than refused: "ab/../c" becomes abc.json under .api-oturum.
// An id with nothing left gives an empty path, which both callers treat as no session.
fs::path sessionFile(const fs::path& workRoot, std::string_view sessionId) {
    std::string id;
    for (const char c : sessionId) {
        if (isIdCharacter(c)) id += c;
    }
    if (id.empty()) return {};
    return workRoot / ".api-oturum" / (id + ".json");
}

void saveSession(const fs::path& workRoot, std::string_view sessionId, const json::array& conversation) {
    const fs::path file = sessionFile(workRoot, sessionId);
    if (file.empty()) return;
    // Keeps the last SESSION_KEEP messages, then skips any tool results at the front, so the saved
    // history never begins with a tool answer whose call was dropped.
    size_t first = conversation.size() > SESSION_KEEP ? conversation.size() - SESSION_KEEP : 0;
    while (first < conversation.size() && isToolMessage(conversation[first])) ++first;
    json::array kept;
    kept.reserve(conversation.size() - first);
    for (size_t i = first; i < conversation.size(); ++i) {
        json::value message = conversation[i];
        // Tool outputs longer than SESSION_TOOL_CONTENT code points are cut and end in "…"; other
        // messages are copied unchanged.
        if (isToolMessage(message)) {
            auto& object = message.as_object();
            if (auto content = common::stringMember(object, "content");
                content && common::codePointCount(*content) > SESSION_TOOL_CONTENT) {
                object["content"] =
                    std::string(common::cutToCodePoints(*content, SESSION_TOOL_CONTENT)) + "…";
            }
        }
        kept.push_back(std::move(message));
    }
    common::AtomicWriteOptions options;
    options.mode = 0600;
    options.dirMode = 0700;
    (void)common::atomicWriteFile(file, common::stringifyJson(kept), options);
}

json::array loadSession(const fs::path& workRoot, std::string_view sessionId) {
    const fs::path file = sessionFile(workRoot, sessionId);
    if (file.empty()) return {};
    const int fd = openSessionFile(file);
    if (fd < 0) return {};
    struct stat st {};
    std::string text;
    // The size is checked against SESSION_MAX_BYTES before reading and again while reading, since
    // the file can grow after fstat.
    bool readable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    static_cast<std::uintmax_t>(st.st_size) <= SESSION_MAX_BYTES;
    if (readable) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            // An interrupted read is retried; any other error or end of file ends the loop, and
            // only end of file keeps the text.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                readable = n == 0;
                break;
            }
            text.append(buffer, static_cast<size_t>(n));
            if (text.size() > SESSION_MAX_BYTES) {
                readable = false;
                break;
            }
        }
    }
    ::close(fd);
    // Any failure, including a read error or a body that is not a JSON array, gives an empty
    // conversation.
    if (!readable) return {};
    auto parsed = common::parseJson(text);
    if (!parsed || !parsed->is_array()) return {};
    return std::move(parsed->as_array());
}

}  // namespace velkarin::node::harness
