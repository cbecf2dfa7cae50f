// Finding and reading the rule files of a working folder, with a cache by file identity. Files are
// reached through their real path and opened without following links, and their identity is taken
// again after reading, so that a file swapped or rewritten meanwhile is skipped rather than half read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "hookify_files.hpp"
#include "velkarin/common/unique_fd.hpp"

namespace velkarin::node_core {

namespace fs = std::filesystem;

namespace {

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithIgnoringCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), s.begin(),
                      [](char a, char b) { return lowerAscii(a) == lowerAscii(b); });
}

bool endsWithIgnoringCase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && startsWithIgnoringCase(s.substr(s.size() - suffix.size()), suffix);
}

// ".claude/hookify.<something>.local.md", ignoring case.
bool isClaudeRuleFile(std::string_view name) {
    constexpr std::string_view prefix = "hookify.";
    constexpr std::string_view suffix = ".local.md";
    return name.size() > prefix.size() + suffix.size() && startsWithIgnoringCase(name, prefix) &&
           endsWithIgnoringCase(name, suffix);
}

// The file name without ".local.md" or ".md" and without a leading "hookify.", ignoring case.
std::string fallbackIdOf(std::string_view name) {
    if (endsWithIgnoringCase(name, ".local.md")) {
        name.remove_suffix(9);
    } else if (endsWithIgnoringCase(name, ".md")) {
        name.remove_suffix(3);
    }
    if (startsWithIgnoringCase(name, "hookify.")) name.remove_prefix(8);
    return std::string(name);
}

void listInto(std::vector<fs::path>& out, const fs::path& dir, bool (*accept)(std::string_view)) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (accept(it->path().filename().native())) out.push_back(it->path());
    }
}

bool isMarkdownName(std::string_view name) {
    return name.ends_with(".md");
}

// Whether `path` lies strictly inside `root` (both real paths).
bool strictlyInside(const fs::path& path, const fs::path& root) {
    const std::string& p = path.native();
    std::string prefix = root.native();
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    return p.size() > prefix.size() && p.starts_with(prefix);
}

}  // namespace

std::optional<HookRule> NodeFileRuleLoader::loadFile(const fs::path& candidate, const fs::path& root) {
    auto forget = [&]() -> std::optional<HookRule> {
        cache_.erase(candidate);
        return std::nullopt;
    };
    // A link (of the file or of a folder on the way) counts only when it stays inside the folder.
    std::error_code ec;
    const fs::path real = fs::canonical(candidate, ec);
    if (ec || !strictlyInside(real, root)) return forget();
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return forget();
    const Identity before{st.st_dev, st.st_ino, st.st_mtim, st.st_size};

    if (const auto hit = cache_.find(candidate); hit != cache_.end() && hit->second.identity == before) {
        return hit->second.rule;
    }
    if (before.size > kMaxFileBytes) {
        cache_[candidate] = Entry{before, std::nullopt};
        return std::nullopt;
    }

    // O_NONBLOCK: a file replaced by a FIFO between the check and the open must not stall the loop.
    common::UniqueFd file{::open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) return forget();
    std::string text(static_cast<size_t>(before.size), '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(file.fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (afterRead_) afterRead_(candidate);
    struct stat opened {};
    struct stat again {};
    if (::fstat(file.fd, &opened) != 0 || ::stat(real.c_str(), &again) != 0) return forget();
    const Identity openedId{opened.st_dev, opened.st_ino, opened.st_mtim, opened.st_size};
    const Identity afterId{again.st_dev, again.st_ino, again.st_mtim, again.st_size};
    if (got != text.size() || !(openedId == before) || !(afterId == before)) return forget();

    auto rule = parseHookRuleMarkdown(text, fallbackIdOf(candidate.filename().native()));
    cache_[candidate] = Entry{before, rule};
    return rule;
}

std::vector<HookRule> NodeFileRuleLoader::load(const fs::path& cwd) {
    std::error_code ec;
    const fs::path root = fs::canonical(cwd, ec);
    if (ec) return {};
    const fs::path velkarinDir = root / ".velkarin" / "hookify";
    const fs::path claudeDir = root / ".claude";
    std::vector<fs::path> candidates;
    listInto(candidates, velkarinDir, isMarkdownName);
    listInto(candidates, claudeDir, isClaudeRuleFile);
    std::sort(candidates.begin(), candidates.end());

    // Files that left the folder leave the cache too, so it holds only what the folders hold.
    const std::set<fs::path> present(candidates.begin(), candidates.end());
    std::erase_if(cache_, [&](const auto& entry) {
        const fs::path parent = entry.first.parent_path();
        return (parent == velkarinDir || parent == claudeDir) && !present.contains(entry.first);
    });

    std::vector<HookRule> rules;
    for (const auto& candidate : candidates) {
        if (auto rule = loadFile(candidate, root)) rules.push_back(std::move(*rule));
    }
    return rules;
}

NodeFileRuleLoader& sharedFileRuleLoader() {
    static NodeFileRuleLoader loader;
    return loader;
}

}  // namespace velkarin::node_core
