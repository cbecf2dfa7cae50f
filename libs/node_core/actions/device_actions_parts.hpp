#pragma once
// The pieces of the device action executor, one file each: path resolution and the file actions
// (device_actions_files.cpp), the write protection (device_actions_protect.cpp), commands
// (device_actions_command.cpp) and their output capture (device_actions_output.cpp).
#include <filesystem>
#include <string>
#include <string_view>

#include "device_actions.hpp"
#include "velkarin/common/abort_signal.hpp"
#include "velkarin/common/asio.hpp"
#include "velkarin/common/json.hpp"
#include "velkarin/common/result.hpp"
#include "velkarin/common/utf8.hpp"

namespace velkarin::node_core::device_actions {

namespace json = common::json;

//! `path` as the executor uses it: "~" is `home`, "~/rest" (or "~\rest") is rest under `home`, any
//! other relative path is relative to `home`; the result is lexically normal and absolute.
std::filesystem::path resolveDevicePath(const std::filesystem::path& home, std::string_view path);

//! Length of an incomplete but so far valid UTF-8 character at the end of `bytes` (0 when none):
//! the bytes a cut or a chunk boundary has split off from the rest of their character.
size_t incompleteTail(std::string_view bytes);

//! "<op> <path>: <system reason for err>", the file system's own failure.
std::string systemFailure(std::string_view op, const std::filesystem::path& path, int err);

[[nodiscard]] common::Result<json::value> readFile(const std::filesystem::path& path, size_t maxBytes);
[[nodiscard]] common::Result<json::value> listDir(const std::filesystem::path& path);
[[nodiscard]] common::Result<json::value> writeFile(const std::filesystem::path& path,
                                                    std::string_view content, bool overwrite);

//! What the protection check found out about an existing path that may be written.
struct WriteTarget {
    bool exists = false;
    //! The file that receives the content: the path itself, or the real target of a link.
    std::filesystem::path file;
};
//! Refuses to overwrite an existing protected linter configuration, directly or through a symbolic
//! link; a new file is always allowed.
[[nodiscard]] common::Result<WriteTarget> checkWriteTarget(const std::filesystem::path& path);

struct CommandRequest {
    std::string command;
    std::filesystem::path cwd;
    int timeoutSec = DEVICE_COMMAND_DEFAULT_SEC;
    std::string shell;
    common::EnvMap env;  //!< already scrubbed
};
[[nodiscard]] asio::awaitable<common::Result<json::value>> runCommand(CommandRequest request,
                                                                      common::AbortSignal cancel);

//! Collects one output stream of a command as UTF-8 text: decodes chunks as they come (a
//! character split across chunks stays whole, invalid bytes become U+FFFD), keeps the first
//! `cap` bytes and counts the rest, so memory stays bounded however much the command prints.
class OutputCapture {
  public:
    explicit OutputCapture(size_t cap) : cap_(cap) {}
    void append(std::string_view chunk);
    //! The text; when longer than the cap, its first bytes up to the cap (never splitting a
    //! character) followed by the cut note naming the bytes left out.
    std::string finish();

  private:
    void keep(std::string_view decoded);

    size_t cap_;
    common::Utf8StreamDecoder decoder_;
    std::string kept_;  //!< at most cap_ + 1 bytes: enough to find where to cut
    size_t total_ = 0;  //!< decoded bytes seen
};

}  // namespace velkarin::node_core::device_actions
