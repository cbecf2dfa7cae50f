/*
 * Finds vault folders from the note app's obsidian.json files. obsidianConfigPaths lists where
 * such a file may live on each platform. vaultsFromObsidianConfig turns one file's "vaults" object
 * into entries with a path, a display name and an open flag. findMirrorVaults reads each listed
 * file in turn and drops repeated or missing folders. An unreadable file or malformed JSON gives
 * no vaults rather than a failure.
 */
#include "mirror_vaults.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

#include "mirror_collation.hpp"
#include "velkarin/common/atomic_file.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::node_core {

namespace fs = std::filesystem;
namespace json = common::json;

namespace {

// A missing key and an empty value both give the empty string, so callers treat them alike.
std::string envOr(const common::EnvMap& env, const std::string& key) {
    auto it = env.find(key);
    return it == env.end() ? std::string() : it->second;
}

// Absolute on any of the systems the file may come from: "/x", "C:\x" or "C:/x", "\\server\x".
bool isAbsoluteAnywhere(std::string_view path) {
    // The file may come from another system, so this is tested by hand; on Linux std::filesystem
    // would judge "C:\x" relative.
    if (path.starts_with('/') || path.starts_with("\\\\")) return true;
    return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
           (path[2] == '\\' || path[2] == '/');
}

std::string lastComponent(std::string_view path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
    const size_t cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace

std::vector<std::string> obsidianConfigPaths(std::string_view platform, const std::string& home,
                                             const common::EnvMap& env) {
    if (platform == "darwin") return {home + "/Library/Application Support/obsidian/obsidian.json"};
    if (platform == "win32") {
        std::string appData = envOr(env, "APPDATA");
        if (appData.empty()) appData = home + "\\AppData\\Roaming";
        return {appData + "\\obsidian\\obsidian.json"};
    }
    std::string config = envOr(env, "XDG_CONFIG_HOME");
    if (!config.starts_with('/')) config = home + "/.config";  // a relative value is not honoured
    // On Linux the three candidates are read in this order, so a folder listed in the first file
    // wins the duplicate check in findMirrorVaults.
    return {config + "/obsidian/obsidian.json",
            home + "/.var/app/md.obsidian.Obsidian/config/obsidian/obsidian.json",
            home + "/snap/obsidian/current/.config/obsidian/obsidian.json"};
}

std::vector<MirrorVault> vaultsFromObsidianConfig(std::string_view text) {
    auto parsed = common::parseJson(text);
    if (!parsed || !parsed->is_object()) return {};
    const auto* vaults = parsed->get_object().if_contains("vaults");
    if (!vaults || !vaults->is_object()) return {};
    std::vector<MirrorVault> out;
    for (const auto& [key, value] : vaults->get_object()) {
        if (!value.is_object()) continue;
        const auto path = common::stringMember(value.get_object(), "path");
        if (!path || !isAbsoluteAnywhere(*path)) continue;
        out.push_back({std::string(*path), lastComponent(*path),
                       common::boolMember(value.get_object(), "open").value_or(false)});
    }
    std::stable_sort(out.begin(), out.end(), [](const MirrorVault& a, const MirrorVault& b) {
        // Open vaults come first, then names in collation order.
        if (a.open != b.open) return a.open;
        return mirrorCollatesBefore(a.name, b.name);
    });
    return out;
}

std::vector<MirrorVault> findMirrorVaults(const std::vector<std::string>& configPaths) {
    std::vector<MirrorVault> out;
    std::set<std::string> taken;
    for (const auto& file : configPaths) {
        auto text = common::readWholeFile(file);
        if (!text) continue;
        for (auto& vault : vaultsFromObsidianConfig(*text)) {
            // The same folder written with a trailing slash or a "./" is the same vault.
            std::string key = fs::path(vault.path).lexically_normal().string();
            // lexically_normal keeps a trailing separator, so it is removed here; the size check
            // leaves "/" itself whole.
            if (key.size() > 1 && key.back() == '/') key.pop_back();
            std::error_code ec;
            // A vault whose folder is missing or is not a folder is dropped, and a repeated folder
            // keeps its first entry.
            if (taken.count(key) || !fs::is_directory(vault.path, ec)) continue;
            taken.insert(std::move(key));
            out.push_back(std::move(vault));
        }
    }
    return out;
}

}  // namespace velkarin::node_core
