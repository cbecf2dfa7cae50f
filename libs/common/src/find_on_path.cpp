/*
 * Finds the full path of a program by name, searching the folders of PATH (or Path) from a given
 * environment map rather than the process's own. On win32 each folder is tried with every PATHEXT
 * extension, lower-cased and in order. Elsewhere the bare name must be executable. The first
 * existing non-directory wins.
 */
#include "velkarin/common/find_on_path.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

namespace velkarin::common {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kDefaultPathExt = ".COM;.EXE;.BAT;.CMD";

std::vector<std::string> splitNonEmpty(std::string_view text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Running while start <= size collects the last piece. Empty pieces are dropped: "a::b" gives
    // "a" at 0..1, skips the empty piece at 2, and gives "b" at 3..4.
    while (start <= text.size()) {
        const size_t end = std::min(text.find(sep, start), text.size());
        if (end > start) parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string stripQuotes(std::string folder) {
    // A folder written as "x" in quotes becomes x; a lone quote character is kept.
    if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
        return folder.substr(1, folder.size() - 2);
    return folder;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

const std::string* lookup(const EnvMap& env, const char* name) {
    const auto it = env.find(name);
    return it == env.end() ? nullptr : &it->second;
}

bool isNonFolder(const fs::path& candidate) {
    std::error_code ec;
    return fs::exists(candidate, ec) && !fs::is_directory(candidate, ec);
}
}  // namespace

std::optional<std::string> findOnPath(std::string_view name, const EnvMap& env, std::string_view platform) {
    const bool windows = platform == "win32";
    const std::string* path = lookup(env, "PATH");
    // Windows environments may spell the name Path; PATH is preferred when both exist.
    if (!path) path = lookup(env, "Path");
    if (!path || name.empty()) return std::nullopt;

    std::vector<std::string> extensions;
    if (windows) {
        const std::string* pathExt = lookup(env, "PATHEXT");
        for (auto& ext : splitNonEmpty(pathExt ? *pathExt : std::string(kDefaultPathExt), ';'))
            extensions.push_back(lower(std::move(ext)));
    }

    for (auto& part : splitNonEmpty(*path, windows ? ';' : ':')) {
        const std::string folder = stripQuotes(std::move(part));
        if (folder.empty()) continue;  // a bare "" would otherwise search the current folder
        if (windows) {
            for (const auto& ext : extensions) {
                const fs::path candidate = fs::path(folder) / (std::string(name) + ext);
                if (isNonFolder(candidate)) return candidate.string();
            }
        } else {
            const fs::path candidate = fs::path(folder) / std::string(name);
            // access with X_OK checks execute permission, which directories also pass, so
            // isNonFolder then rules them out.
            if (::access(candidate.c_str(), X_OK) == 0 && isNonFolder(candidate)) return candidate.string();
        }
    }
    return std::nullopt;
}

}  // namespace velkarin::common
