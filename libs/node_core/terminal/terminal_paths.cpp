/*
 * Decides where a shell starts and which program runs it, builds the shell's environment, and
 * gathers the folder suggestions that `term_dirs` answers with. terminalFolders calls
 * findRepoClones, which walks the given roots breadth first and checks each clone's ".git/config"
 * through configNames. The folder records get their labels from the terminal texts. The directory
 * walks take error codes, so an unreadable or vanished folder is skipped instead of throwing.
 */
#include "terminal_paths.hpp"

#include <algorithm>
#include <deque>
#include <fstream>
#include <set>

#include "terminal_texts.hpp"

namespace velkarin::node_core {

namespace fs = std::filesystem;
namespace json = common::json;

namespace {

// Names that findRepoClones never enters, at any depth. They are compared exactly and
// case-sensitively, and the set is built once, on the first call.
const std::set<std::string>& skippedFolders() {
    static const std::set<std::string> skip{
        "node_modules", "AppData", "Library", "Application Data", "Program Files", "Program Files (x86)",
        "Windows",      "snap",    "go",      "vendor",           "target",        "dist",
        "build"};
    return skip;
}

// Lowers the text byte by byte through std::tolower. The cast to unsigned char keeps bytes above
// 127 valid as arguments.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Strips spaces, tabs, CR and LF from both ends. A text that is all blank gives an empty string.
std::string trimmed(std::string_view text) {
    const auto b = text.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    const auto e = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(b, e - b + 1));
}

// Whether a ".git/config" names `wanted` (lower case owner/name) as the url of a remote.
bool configNames(const fs::path& config, const std::string& wanted) {
    std::ifstream in(config);
    std::string line;
    while (std::getline(in, line)) {
        const std::string t = trimmed(line);
        if (!t.starts_with("url")) continue;
        const auto eq = t.find('=');
        // Only keys spelled exactly "url" count: "url = x" passes, but "urlrewrite = x" fails
        // because the text between "url" and "=" must be blank. The section the line sits in is
        // not checked.
        if (eq == std::string::npos || !trimmed(t.substr(3, eq - 3)).empty()) continue;
        std::string url = lower(trimmed(t.substr(eq + 1)));
        if (url.ends_with(".git")) url.resize(url.size() - 4);
        while (url.ends_with('/')) url.pop_back();
        if (url.size() <= wanted.size() || !url.ends_with(wanted)) continue;
        const char before = url[url.size() - wanted.size() - 1];
        if (before == '/' || before == ':') return true;
    }
    return false;
}

// Any error is swallowed, so a missing or unreadable path counts as not a folder.
bool isDirectory(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

json::object folder(std::string path, std::string label, std::string_view kind) {
    return {{"path", std::move(path)}, {"label", std::move(label)}, {"kind", kind}};
}

}  // namespace

std::optional<std::string> resolveShellFolder(const std::string& requested, const std::string& home,
                                              const std::optional<std::string>& workRoot) {
    std::string path = requested;
    if (path.empty()) path = home;
    if (path == "~")
        path = home;
    else if (path.starts_with("~/") || path.starts_with("~\\"))
        path = home + "/" + path.substr(2);
    fs::path p(path);
    // A relative "proj" is joined to workRoot when one is set, else to home.
    if (p.is_relative()) p = fs::path(workRoot.value_or(home)) / p;
    // Collapses "." and ".." without touching the disk, so symlinks stay unresolved.
    p = p.lexically_normal();
    if (!isDirectory(p)) return std::nullopt;
    std::string out = p.string();
    // "/home/u/" becomes "/home/u", but a lone "/" is kept.
    if (out.size() > 1 && out.ends_with('/')) out.pop_back();
    return out;
}

ShellSpec chooseShell(const common::EnvMap& env, bool pty) {
    std::vector<std::string> candidates;
    if (auto it = env.find("SHELL"); it != env.end() && !it->second.empty()) candidates.push_back(it->second);
    candidates.push_back("/bin/bash");
    candidates.push_back("/bin/sh");
    for (const auto& c : candidates) {
        std::error_code ec;
        // A relative SHELL is passed over in favour of /bin/bash. is_regular_file follows
        // symlinks.
        if (fs::path(c).is_absolute() && fs::is_regular_file(c, ec))
            return ShellSpec{.program = c, .args = {pty ? "-l" : "-s"}};
    }
    // Reached when no candidate is a regular file; /bin/sh is returned anyway, with no arguments.
    return ShellSpec{.program = "/bin/sh"};
}

common::EnvMap shellEnvironment(common::EnvMap env) {
    // TERM and COLORTERM are overwritten even when `env` already sets them.
    env["TERM"] = kTerminalType;
    env["COLORTERM"] = "truecolor";
    env.erase("ELECTRON_RUN_AS_NODE");
    env.erase("ELECTRON_NO_ATTACH_CONSOLE");
    return env;
}

std::vector<std::string> findRepoClones(const std::string& ownerName, const std::vector<std::string>& roots) {
    const std::string wanted = lower(ownerName);
    std::vector<std::string> found;
    std::set<std::string> seen;
    std::deque<std::pair<fs::path, int>> queue;
    // Roots are made absolute and normalised, so a folder reached twice has one key in `seen`.
    for (const auto& r : roots) queue.emplace_back(fs::absolute(r).lexically_normal(), 0);
    int visited = 0;
    // The walk stops at 5 clones found or 4000 folders visited, whichever comes first.
    while (!queue.empty() && found.size() < kRepoSearchResults && visited < kRepoSearchBudget) {
        auto [dir, depth] = queue.front();
        queue.pop_front();
        // A root listed twice, such as a work root equal to home, is walked once.
        if (!seen.insert(dir.string()).second) continue;
        ++visited;
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        // An unopenable folder still uses up one unit of the visit budget.
        if (ec) continue;
        std::error_code probe;
        // A folder holding ".git" is a leaf, so clones nested inside another clone are not found.
        if (fs::exists(dir / ".git", probe)) {
            if (configNames(dir / ".git" / "config", wanted)) found.push_back(dir.string());
            continue;
        }
        // Roots are depth 0, so folders at depth 4 are checked but their children are never
        // queued.
        if (depth >= kRepoSearchDepth) continue;
        for (fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            const std::string name = it->path().filename().string();
            if (name.starts_with('.') || skippedFolders().count(name)) continue;
            std::error_code typeEc;
            // Symlinked folders are not followed, which also keeps link cycles out of the walk.
            if (it->is_directory(typeEc) && !it->is_symlink(typeEc))
                queue.emplace_back(it->path(), depth + 1);
        }
    }
    return found;
}

json::array terminalFolders(const std::optional<std::string>& repo, const std::string& home,
                            const std::optional<std::string>& workRoot) {
    json::array out;
    if (repo) {
        std::vector<std::string> roots;
        if (workRoot) roots.push_back(*workRoot);
        roots.push_back(home);
        for (auto& clone : findRepoClones(*repo, roots))
            out.push_back(folder(clone, *repo + " · " + clone, "repo"));
    }
    // Home is always listed, whether or not it exists.
    out.push_back(folder(home, texts::homeLabel(home), "home"));
    if (workRoot && isDirectory(*workRoot)) {
        out.push_back(folder(*workRoot, texts::workRootLabel(*workRoot), "work"));
        std::error_code ec;
        size_t listed = 0;
        // Directory order is unspecified, so which 50 folders are listed depends on the
        // filesystem.
        for (fs::directory_iterator it(*workRoot, ec), end; !ec && it != end && listed < kAgentFoldersListed;
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            std::error_code typeEc;
            // Hidden entries and non-folders are skipped without counting toward the 50.
            if (name.starts_with('.') || !it->is_directory(typeEc)) continue;
            out.push_back(folder(it->path().string(), texts::agentLabel(name), "agent"));
            ++listed;
        }
    }
    return out;
}

}  // namespace velkarin::node_core
