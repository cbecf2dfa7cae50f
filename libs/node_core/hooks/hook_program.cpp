// Recognising a hook file, dispatching on its kind, and the deny hook. This path runs before and
// after every tool call of an agent, so it touches nothing but the file, standard input and the
// output streams: no event loop, no TLS, no settings.
#include "hook_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>

#include "hook_builders.hpp"
#include "hook_program_parts.hpp"
#include "hook_texts.hpp"
#include "velkarin/common/unique_fd.hpp"

namespace velkarin::node_core {

namespace fs = std::filesystem;
namespace json = common::json;

namespace {

// A hook file holds at most 120 panel rules plus the built-in ones; anything far larger is no file
// the node wrote.
constexpr off_t kMaxHookFileBytes = 16 * 1024 * 1024;
// Bytes asked of read() at a time where the size is not known.
constexpr size_t kReadChunk = 64 * 1024;

// Reads up to `want` bytes into `out` (appending); false on a read error.
bool readUpTo(int fd, std::string& out, size_t want) {
    const size_t start = out.size();
    out.resize(start + want);
    size_t got = 0;
    while (got < want) {
        const ssize_t n = ::read(fd, out.data() + start + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // An input left non-blocking by the parent: wait for data instead of giving up.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, -1) < 0 && errno != EINTR) return false;
            continue;
        }
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    out.resize(start + got);
    return true;
}

int runDenyHook(int stdinFd, std::ostream& out) {
    const auto deadline = std::chrono::steady_clock::now() + DENY_HOOK_WATCHDOG;
    if (!detail::readToEndBefore(stdinFd, deadline)) return 1;
    out << json::serialize(json::object{{"decision", "deny"}, {"reason", texts::kDenyReason}});
    out.flush();
    return 0;
}

int reportUnreadable(const HookFile& file, std::string_view why, std::ostream& err) {
    err << texts::kBlockHeading << "\n- " << texts::hookFileUnreadable(file.path.native(), why) << "\n";
    return 2;
}

}  // namespace

namespace detail {

std::string readToEnd(int fd) {
    std::string data;
    for (;;) {
        const size_t before = data.size();
        if (!readUpTo(fd, data, kReadChunk) || data.size() - before < kReadChunk) return data;
    }
}

std::optional<std::string> readToEndBefore(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string data;
    char buf[16 * 1024];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return data;
        if (ready == 0) continue;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return data;  // end of input, or input closed under us
        data.append(buf, static_cast<size_t>(n));
    }
}

}  // namespace detail

std::optional<HookFile> readHookFile(const fs::path& path) {
    // O_NONBLOCK: a command word that happens to name a FIFO must not hang the command line.
    common::UniqueFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxHookFileBytes)
        return std::nullopt;
    HookFile hook{path, {}};
    hook.content.reserve(static_cast<size_t>(st.st_size));
    if (!readUpTo(file.fd, hook.content, HOOK_FILE_MARKER.size()) || hook.content != HOOK_FILE_MARKER) {
        return std::nullopt;
    }
    // Read what the status announced, then on to the end in case the file grew meanwhile.
    size_t want = static_cast<size_t>(st.st_size) > hook.content.size()
                      ? static_cast<size_t>(st.st_size) - hook.content.size() + 1
                      : 1;
    for (;;) {
        const size_t before = hook.content.size();
        if (!readUpTo(file.fd, hook.content, want)) return std::nullopt;
        if (hook.content.size() - before < want) return hook;
        if (hook.content.size() > static_cast<size_t>(kMaxHookFileBytes)) return std::nullopt;
        want = kReadChunk;
    }
}

int runHookProgram(const HookFile& file, std::span<const std::string> args, int stdinFd, std::ostream& out,
                   std::ostream& err) {
    boost::system::error_code ec;
    json::monotonic_resource arena;
    const json::value config = json::parse(file.content, ec, &arena);
    if (ec || !config.is_object())
        return reportUnreadable(file, ec ? ec.message() : texts::kHookFileNotObject, err);
    const auto* kind = config.as_object().if_contains("velkarinHook");
    if (kind && kind->is_string() && kind->get_string() == DENY_HOOK_KIND) return runDenyHook(stdinFd, out);
    if (kind && kind->is_string() && kind->get_string() == HOOKIFY_HOOK_KIND) {
        auto status = detail::runHookifyProgram(config.as_object(), args, stdinFd, err);
        return status ? *status : reportUnreadable(file, status.message(), err);
    }
    return reportUnreadable(file, texts::kHookFileUnknownKind, err);
}

}  // namespace velkarin::node_core
