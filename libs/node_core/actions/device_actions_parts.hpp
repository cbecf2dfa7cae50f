#pragma once
// The pieces of the device action executor, one file each: path resolution and the file actions
// (device_actions_files.cpp), the write protection (device_actions_protect.cpp), commands
// (device_actions_command.cpp) and their output capture (device_actions_output.cpp), the node's
// own secret files (device_actions_secrets.cpp).
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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

//! Whether the open file or folder `fd` is one of `secrets` or lies inside one of them: its real
//! path (what the descriptor names, links resolved) is a secret's real path or under it, or it is
//! the same file as a secret (a hard link).
[[nodiscard]] bool isSecret(int fd, const std::vector<std::filesystem::path>& secrets);

[[nodiscard]] common::Result<json::value> readFile(const std::filesystem::path& path, size_t maxBytes,
                                                   const std::vector<std::filesystem::path>& secrets);
[[nodiscard]] common::Result<json::value> listDir(const std::filesystem::path& path,
                                                  const std::vector<std::filesystem::path>& secrets);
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

//! The room the two output streams of a command share: a chunk is taken only while the bytes
//! both have taken stay below `cap`.
struct OutputBudget {
    size_t cap;
    size_t used = 0;
};

//! Collects one output stream of a command as UTF-8 text: decodes chunks as they come (a
//! character split across chunks stays whole, invalid bytes become U+FFFD) and takes each whole
//! while the shared budget has room; once it is spent, later chunks are dropped. It keeps at most
//! the first `budget.cap` bytes (+1) and counts the rest it took, so memory stays bounded however
//! much the command prints.
class OutputCapture {
  public:
    explicit OutputCapture(OutputBudget& budget) : budget_(budget) {}
    void append(std::string_view chunk);
    //! The text; when what was taken is longer than the cap, its first bytes up to the cap (never
    //! splitting a character) followed by the cut note naming the taken bytes left out.
    std::string finish();

  private:
    void keep(std::string_view decoded);

    OutputBudget& budget_;
    common::Utf8StreamDecoder decoder_;
    std::string kept_;     //!< at most cap + 1 bytes: enough to find where to cut
    size_t taken_ = 0;     //!< decoded bytes of the chunks taken
    bool closed_ = false;  //!< a chunk was dropped: nothing more is taken
};

}  // namespace velkarin::node_core::device_actions
