/*
 * Finds, reads and writes the node's settings file. currentPathInputs snapshots the environment;
 * configDir and configFile turn that snapshot into the platform's usual config path, or an
 * explicit override. readSettings yields either NodeSettings or the reason an existing file holds
 * none. loadSettings keeps only the settings, and saveSettings replaces the file atomically with
 * owner-only modes.
 */
#include "settings.hpp"

#include <cstdlib>

#include "texts.hpp"
#include "velkarin/common/atomic_file.hpp"
#include "velkarin/common/platform.hpp"

namespace velkarin::node {

namespace fs = std::filesystem;
namespace json = common::json;

namespace {
// An unset variable and an empty one both give "", and configDir and configFile treat both as not
// set.
std::string envOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string requiredText(const json::object& obj, std::string_view key) {
    auto v = common::stringMember(obj, key);
    return v ? std::string(*v) : std::string();
}
}  // namespace

PathInputs currentPathInputs() {
    return PathInputs{common::platformName(), common::homeDir(), envOrEmpty("APPDATA"),
                      envOrEmpty("XDG_CONFIG_HOME"), envOrEmpty("VELKARIN_NODE_CONFIG")};
}

fs::path configDir(const PathInputs& in) {
    const fs::path home = in.home;
    fs::path base;
    if (in.platform == "win32") {
        base = in.appData.empty() ? home / "AppData" / "Roaming" : fs::path(in.appData);
    } else if (in.platform == "darwin") {
        base = home / "Library" / "Application Support";
    } else {
        base = in.xdgConfigHome.empty() ? home / ".config" : fs::path(in.xdgConfigHome);
    }
    return base / "velkarin";
}

fs::path configFile(const PathInputs& in) {
    // The override is used as given, even when relative; install makes it absolute before handing
    // it to the service.
    if (!in.configOverride.empty()) return in.configOverride;
    return configDir(in) / "node.json";
}

fs::path defaultWorkRoot(const std::string& home) {
    return fs::path(home) / "velkarin" / "work";
}

SettingsRead readSettings(const fs::path& file) {
    std::error_code ec;
    // symlink_status checks the link itself, so a dangling link counts as present and then fails
    // to read, with a message. A missing file, or an error while checking, returns neither
    // settings nor a problem.
    if (!fs::exists(fs::symlink_status(file, ec))) return {};
    auto text = common::readWholeFile(file);
    if (!text) return {std::nullopt, text.message()};
    if (text->empty()) return {std::nullopt, std::string(texts::kSettingsEmpty)};
    auto parsed = common::parseJson(*text);
    if (!parsed) return {std::nullopt, std::string(texts::kSettingsNotJson) + parsed.message()};
    if (!parsed->is_object()) return {std::nullopt, std::string(texts::kSettingsNotObject)};
    NodeSettings s;
    // raw keeps every key, so optional fields such as workRoot, maxTurns and allowTerminal stay
    // available to the status report.
    s.raw = std::move(parsed->get_object());
    // Any key that stringMember does not return becomes "", which the loop below reports as
    // missing.
    s.panelUrl = requiredText(s.raw, "panelUrl");
    s.deviceId = requiredText(s.raw, "deviceId");
    s.token = requiredText(s.raw, "token");
    std::string missing;
    // Collects the empty fields in fixed order. For example, a file holding only panelUrl gives
    // "eksik alan: deviceId, token".
    for (const auto& [key, value] :
         {std::pair{"panelUrl", &s.panelUrl}, {"deviceId", &s.deviceId}, {"token", &s.token}}) {
        if (!value->empty()) continue;
        missing += missing.empty() ? "" : ", ";
        missing += key;
    }
    if (!missing.empty()) return {std::nullopt, std::string(texts::kSettingsMissing) + missing};
    return {std::move(s), std::nullopt};
}

std::optional<NodeSettings> loadSettings(const fs::path& file) {
    return readSettings(file).settings;
}

common::Status saveSettings(const fs::path& file, const json::object& settings) {
    // The temporary file is created new and never through a link: a link planted under its name
    // cannot redirect the token elsewhere.
    common::AtomicWriteOptions options;
    // File mode 0600 and folder mode 0700 keep the token readable only by its owner.
    options.mode = 0600;
    options.dirMode = 0700;
    return common::atomicWriteFile(file, common::stringifyJsonPretty(settings) + "\n", options);
}

}  // namespace velkarin::node
