/*
 * Checks unpacked browser extension folders, turns them into ExtensionSlot records and keeps them
 * in a registry keyed by id. validateExtensionSlot normalizes the folder, reads and parses its
 * manifest.json, requires manifest version 2 or 3, and refuses any permission or host permission
 * on the denied list. ExtensionSlotRegistry stores checked slots, reports them as JSON, and joins
 * their folders into the comma-separated Chromium flags that load these extensions and no others.
 */
#include "extension_slots.hpp"

#include <algorithm>
#include <system_error>

#include "bridge_texts.hpp"
#include "velkarin/common/atomic_file.hpp"
#include "velkarin/common/text.hpp"

namespace velkarin::node_core {

namespace {

namespace fs = std::filesystem;

// A missing, non-string or blank member gives the fallback: a name of "  " becomes the slot id.
std::string trimmedText(const json::object& obj, std::string_view key, std::string fallback) {
    const std::string_view text = common::trimSpace(common::stringMember(obj, key).value_or(""));
    return text.empty() ? fallback : std::string(text);
}

// Non-string entries are skipped, and a missing or non-array member adds nothing. It appends, so
// permissions and host_permissions end up in one list.
void appendTexts(const json::object& manifest, std::string_view key, std::vector<std::string>& out) {
    const auto* list = manifest.if_contains(key);
    if (!list || !list->is_array()) return;
    for (const auto& entry : list->get_array())
        if (entry.is_string()) out.emplace_back(entry.get_string());
}

// How a manifest_version value reads in the refusal.
std::string shownValue(const json::value* v) {
    // A missing member reads as undefined, a string without quotes, anything else as its JSON
    // text, such as 4 or null.
    if (!v) return "undefined";
    if (v->is_string()) return std::string(v->get_string());
    return common::stringifyJson(*v);
}

}  // namespace

json::object ExtensionSlot::toJson() const {
    json::array perms;
    for (const auto& p : permissions) perms.emplace_back(p);
    return {{"id", id},
            {"dir", dir},
            {"name", name},
            {"version", version},
            {"manifestVersion", manifestVersion},
            {"permissions", std::move(perms)}};
}

// The default denied list holds three entries: all-URL host access, the debugger permission and
// native messaging.
std::vector<std::string> defaultDeniedPermissions() {
    return {"<all_urls>", "debugger", "nativeMessaging"};
}

common::Result<ExtensionSlot> validateExtensionSlot(std::string id, const fs::path& dir,
                                                    const std::vector<std::string>& denied) {
    std::error_code ec;
    // absolute and lexically_normal resolve . and .. as text only, without touching the file
    // system, so symbolic links stay as given.
    const fs::path folder = fs::absolute(dir, ec).lexically_normal();
    if (ec) return common::fail(ec.message());
    std::string folderText = folder.string();
    // A trailing slash is dropped, except when the whole path is "/".
    if (folderText.size() > 1 && folderText.ends_with('/')) folderText.pop_back();
    // Commas are refused because chromiumArgs joins folders with commas; a folder named a,b would
    // read as two folders.
    if (folderText.find(',') != std::string::npos)
        return common::fail(bridge_texts::commaInFolder(folderText));
    // When is_directory reports no error but the path is not a directory, the not_a_directory
    // message is shown instead.
    if (!fs::is_directory(folder, ec))
        return common::fail(folderText + ": " +
                            (ec ? ec.message() : std::make_error_code(std::errc::not_a_directory).message()));

    const fs::path manifestPath = folder / "manifest.json";
    auto text = common::readWholeFile(manifestPath);
    if (!text) return common::fail(manifestPath.string() + ": " + text.message());
    auto parsed = common::parseJson(*text);
    if (!parsed) return common::fail(manifestPath.string() + ": " + parsed.message());
    const json::object empty;
    // A manifest that is valid JSON but not an object is read as an empty object and then fails
    // the version check.
    const json::object& manifest = parsed->is_object() ? parsed->get_object() : empty;

    const json::value* version = manifest.if_contains("manifest_version");
    const auto number = version ? common::asNumber(*version) : std::nullopt;
    // Comparing the optional with 2.0 and 3.0 also refuses a missing or non-numeric version; 3
    // passes, 2.5 does not.
    if (number != 2.0 && number != 3.0)
        return common::fail(bridge_texts::unsupportedManifest(shownValue(version), manifestPath.string()));

    ExtensionSlot slot;
    // The name falls back to the id, so it is read before the id is moved into the slot.
    slot.name = trimmedText(manifest, "name", id);
    slot.version = trimmedText(manifest, "version", "0.0.0");
    slot.id = std::move(id);
    slot.dir = std::move(folderText);
    slot.manifestVersion = static_cast<int>(*number);
    appendTexts(manifest, "permissions", slot.permissions);
    appendTexts(manifest, "host_permissions", slot.permissions);
    // The first denied entry fails the whole slot, e.g. host_permissions ["<all_urls>"] with the
    // default list.
    for (const auto& permission : slot.permissions)
        if (std::find(denied.begin(), denied.end(), permission) != denied.end())
            return common::fail(bridge_texts::permissionDenied(slot.id, permission));
    return slot;
}

void ExtensionSlotRegistry::registerSlot(ExtensionSlot slot) {
    auto it =
        std::find_if(slots_.begin(), slots_.end(), [&](const ExtensionSlot& s) { return s.id == slot.id; });
    // A repeated id replaces the earlier slot in place, keeping its position and so its order in
    // chromiumArgs.
    if (it != slots_.end())
        *it = std::move(slot);
    else
        slots_.push_back(std::move(slot));
}

json::array ExtensionSlotRegistry::slotsJson() const {
    json::array out;
    for (const auto& s : slots_) out.push_back(s.toJson());
    return out;
}

std::vector<std::string> ExtensionSlotRegistry::chromiumArgs() const {
    // With no slots no flags are returned at all, rather than flags with an empty folder list.
    if (slots_.empty()) return {};
    std::string folders;
    for (const auto& s : slots_) {
        if (!folders.empty()) folders += ',';
        folders += s.dir;
    }
    // Both flags get the same list, e.g. --load-extension=/a,/b for two slots.
    return {"--disable-extensions-except=" + folders, "--load-extension=" + folders};
}

}  // namespace velkarin::node_core
