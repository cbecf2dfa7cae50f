#pragma once
// Rule files kept in an agent's working folder: ".velkarin/hookify/<name>.md" and
// ".claude/hookify.<name>.local.md". A file is a front-matter block of "key: value" lines between
// two lines "---", followed by the rule's message:
//
//     ---
//     name: Üretim veritabanına dokunma
//     event: bash
//     action: block
//     conditions:
//       - field: command
//         operator: contains
//         pattern: prod-db
//     ---
//     Üretim veritabanına komut gönderme; önce onay iste.
//
// A file that does not make a valid rule (no message, an unsafe pattern, a bad id) gives no rule;
// it never fails the turn.
#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hook_rule.hpp"

namespace velkarin::node_core {

//! The rule of a rule file's text, or nothing. `fallbackId` (the file's name without its suffixes)
//! gives the id and name when the header has none. Keys read: id, name, description, enabled (only
//! "false" disables), event (default bash), action (only "block" blocks), profile or minProfile,
//! conditions (a list of items with field, operator and pattern), and the shorthand pattern with
//! optional field (default by event) and operator (default regex_match). The rule must satisfy the
//! rule model, including the safe-regex check; its source is "file".
[[nodiscard]] std::optional<HookRule> parseHookRuleMarkdown(std::string_view text,
                                                            std::string_view fallbackId);

//! Loads the rule files of working folders and keeps their rules while the files stay the same
//! (same device, inode, modification time and size). Files are taken in path order. Only files that
//! really lie inside the working folder count: a symbolic link (of the file, or of a folder on the
//! way) that leads to the working folder itself or outside it is skipped, as is anything but a
//! regular file and a file that changes while it is read. Not thread-safe: one event loop uses it.
class NodeFileRuleLoader {
  public:
    //! Called after a file's text has been read and before its identity is checked again; tests
    //! change the file there.
    using ReadObserver = std::function<void(const std::filesystem::path&)>;

    NodeFileRuleLoader() = default;
    explicit NodeFileRuleLoader(ReadObserver afterRead) : afterRead_(std::move(afterRead)) {}

    //! The rules of the rule files of `cwd`; none when `cwd` cannot be resolved.
    [[nodiscard]] std::vector<HookRule> load(const std::filesystem::path& cwd);

    //! Forgets every cached file.
    void clear() { cache_.clear(); }

    //! Largest rule file read, in bytes; a larger file gives no rule.
    static constexpr off_t kMaxFileBytes = 256 * 1024;

  private:
    struct Identity {
        dev_t dev = 0;
        ino_t ino = 0;
        timespec mtime{};
        off_t size = 0;
        bool operator==(const Identity& o) const {
            return dev == o.dev && ino == o.ino && mtime.tv_sec == o.mtime.tv_sec &&
                   mtime.tv_nsec == o.mtime.tv_nsec && size == o.size;
        }
    };
    struct Entry {
        Identity identity;
        std::optional<HookRule> rule;
    };

    std::optional<HookRule> loadFile(const std::filesystem::path& candidate,
                                     const std::filesystem::path& root);

    ReadObserver afterRead_;
    std::map<std::filesystem::path, Entry> cache_;  //!< by candidate path
};

//! The loader shared by the whole node process.
[[nodiscard]] NodeFileRuleLoader& sharedFileRuleLoader();

}  // namespace velkarin::node_core
