/*
 * Turns specialist cards into the two forms the coding agents take: profile files in agy's agents
 * folder and one JSON text for claude's --agents option. writeAgySpecialists works in a fixed
 * order: it makes sure the agents folder is a real folder, deletes the stale ".md" profiles, and
 * only then loads each card and writes its profile atomically, with cardProfileText building the
 * text. claudeAgentsJson loads the same cards but keeps a running byte count of the serialized
 * object, so each card is checked against MAX_AGENTS_JSON_BYTES before it is added. Both skip any
 * card that loadCard cannot load.
 */
#include "uzman_profiles.hpp"
#include "velkarin/common/utf8.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "uzman_texts.hpp"
#include "velkarin/common/atomic_file.hpp"
#include "velkarin/common/json.hpp"
#include "velkarin/common/text.hpp"

namespace velkarin::node_core {

namespace fs = std::filesystem;
namespace json = common::json;
using common::fail;

namespace {

//! The turn's own agent profiles, written by the agy driver, live beside the specialists.
constexpr std::array<std::string_view, 3> kAgentProfileFiles{"karar.md", "is.md", "is_uzman.md"};
// Profiles are readable by everyone but writable only by the owner; folders this code creates are
// open to the owner alone.
constexpr mode_t kProfileMode = 0644;
constexpr mode_t kFolderMode = 0700;

// The limit is SPECIALIST_DESCRIPTION_MAX_CHARS characters, as the header defines it, not bytes.
std::string cutDescription(std::string text) {
    return std::string(common::cutToCodePoints(text, SPECIALIST_DESCRIPTION_MAX_CHARS));
}

std::string errorText(const fs::path& path, const std::error_code& ec) {
    return path.string() + ": " + ec.message();
}

// Creates `dir` and its missing parents with mode 0700; an existing folder is left as it is.
common::Status makeFolders(const fs::path& dir) {
    std::error_code ec;
    // Recursion stops at an existing folder or at an empty parent, which is what parent_path gives
    // for a bare relative name. An error from is_directory is ignored and simply treated as "not a
    // folder".
    if (dir.empty() || fs::is_directory(dir, ec)) return common::Ok{};
    if (auto st = makeFolders(dir.parent_path()); !st) return st;
    // EEXIST is accepted, so a folder that appears between the check and mkdir does not fail the
    // call.
    if (::mkdir(dir.c_str(), kFolderMode) != 0 && errno != EEXIST) {
        return fail(dir.string() + ": " + std::strerror(errno));
    }
    return common::Ok{};
}

// The agents folder must be a real folder: cleaning a symbolic link to elsewhere would delete
// the ".md" files of whatever folder it points to.
common::Status prepareAgentsFolder(const fs::path& agents) {
    std::error_code ec;
    // symlink_status does not follow a link, so a link to a folder counts as "not a directory",
    // and remove deletes the link itself, never its target.
    const auto status = fs::symlink_status(agents, ec);
    if (fs::exists(status) && !fs::is_directory(status)) {
        // remove returns false without setting ec when nothing was there, so only a set ec is a
        // failure.
        if (!fs::remove(agents, ec) && ec) return fail(errorText(agents, ec));
    }
    return makeFolders(agents);
}

common::Status removeEarlierSpecialists(const fs::path& agents) {
    std::error_code ec;
    std::vector<fs::path> stale;
    // The loop stops at the first listing error, and that error is reported once iteration ends.
    for (fs::directory_iterator it(agents, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.ends_with(".md")) continue;
        if (std::find(kAgentProfileFiles.begin(), kAgentProfileFiles.end(), name) != kAgentProfileFiles.end())
            continue;
        std::error_code typeEc;
        // symlink_status keeps a link to a folder from being skipped as a folder, so such a link
        // is removed like a file.
        if (fs::is_directory(it->symlink_status(typeEc))) continue;  // folders are never profiles
        stale.push_back(it->path());
    }
    if (ec) return fail(errorText(agents, ec));
    // All stale names are gathered first and removed only afterwards, so the folder is not changed
    // while it is being listed.
    for (const auto& path : stale) {
        if (!fs::remove(path, ec) && ec) return fail(errorText(path, ec));
    }
    return common::Ok{};
}

// A JSON string literal escapes quotes and line feeds, so a description stays on its single
// front-matter line.
std::string jsonString(std::string_view text) {
    return json::serialize(json::string(text));
}

}  // namespace

std::string cardProfileText(const Card& card, const fs::path& cwd) {
    const CardDefinition& d = card.definition;
    std::string description = d.name;
    // The original name is added only when it differs, for example "Tasarımcı (Designer) —
    // description".
    if (d.original && *d.original != d.name) description += " (" + *d.original + ")";
    if (!d.description.empty()) description += " — " + d.description;

    std::vector<std::string> lines{"---", "name: " + d.id,
                                   "description: " + jsonString(cutDescription(description)), "tools:"};
    for (const auto tool : SPECIALIST_TOOLS) lines.push_back("  - " + std::string(tool));
    lines.insert(lines.end(),
                 {"inheritMcp: true", "mainAgent: false", "subagent: true", "---", card.body, "",
                  std::string(texts::kProfileRulesHeading), std::string(texts::kProfileRuleScope),
                  common::fillText(texts::kProfileRuleWorkspace, {{"cwd", cwd.string()}}),
                  std::string(texts::kProfileRuleOutside), std::string(texts::kProfileRuleData), ""});
    std::string text;
    // Lines are joined with '\n'. The trailing empty line in the list gives the text its final
    // line feed.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

common::Result<std::vector<std::string>> writeAgySpecialists(const fs::path& gemini,
                                                             const std::optional<fs::path>& cardsDir,
                                                             std::span<const std::string> paths,
                                                             const fs::path& cwd) {
    const fs::path agents = gemini / "config" / "agents";
    // Stale profiles are removed before any card is checked, so they go even when no cards folder
    // is given.
    if (auto st = prepareAgentsFolder(agents); !st) return st.error();
    if (auto st = removeEarlierSpecialists(agents); !st) return st.error();
    std::vector<std::string> written;
    if (!cardsDir) return written;
    for (const auto& path : paths) {
        auto card = loadCard(*cardsDir, path);
        // A card that does not load is left out without an error.
        if (!card) continue;
        const std::string& id = card->definition.id;
        common::AtomicWriteOptions options;
        options.mode = kProfileMode;
        options.dirMode = kFolderMode;
        // A failed write stops the install, and files written for earlier cards stay in place.
        if (auto st = common::atomicWriteFile(agents / (id + ".md"), cardProfileText(*card, cwd), options);
            !st) {
            return st.error();
        }
        // Two cards with the same id write the same file, the later one wins, and the id is listed
        // twice.
        written.push_back(id);
    }
    return written;
}

std::optional<std::string> claudeAgentsJson(const std::optional<fs::path>& cardsDir,
                                            std::span<const std::string> paths) {
    if (!cardsDir || paths.empty()) return std::nullopt;
    json::object agents;
    // Text length of each entry ("<id>":{…}); the whole text adds the braces and a comma between entries.
    std::map<std::string, size_t> entryBytes;
    size_t entriesTotal = 0;
    // For example, two entries of 30 and 40 bytes give 2 + 70 + 1 = 73: both braces, both entries
    // and one comma.
    const auto textBytes = [&](size_t total, size_t count) {
        return 2 + total + (count > 0 ? count - 1 : 0);
    };
    for (const auto& path : paths) {
        auto card = loadCard(*cardsDir, path);
        if (!card) continue;
        const CardDefinition& d = card->definition;
        std::string description = d.name;
        if (!d.description.empty()) description += " — " + d.description;
        json::object entry{{"description", cutDescription(std::move(description))},
                           {"prompt", card->body + "\n\n" + std::string(texts::OFFICE_RULE) + "\n"}};
        // An entry's length is its quoted id, one colon and its serialized object.
        const size_t bytes = jsonString(d.id).size() + 1 + json::serialize(entry).size();
        const auto previous = entryBytes.find(d.id);
        // A repeated id replaces its earlier entry. If entriesTotal is 100 and the earlier entry
        // took 40, the others take 60, and the count drops by one.
        const size_t othersTotal = entriesTotal - (previous != entryBytes.end() ? previous->second : 0);
        const size_t othersCount = entryBytes.size() - (previous != entryBytes.end() ? 1 : 0);
        // A card that would overflow is skipped. For a repeated id, the earlier entry then stays.
        if (textBytes(othersTotal + bytes, othersCount + 1) > MAX_AGENTS_JSON_BYTES) continue;
        // A later card with the same id replaces the earlier one in place, as for agy's files.
        agents[d.id] = std::move(entry);
        entryBytes[d.id] = bytes;
        entriesTotal = othersTotal + bytes;
    }
    if (agents.empty()) return std::nullopt;
    return json::serialize(agents);
}

}  // namespace velkarin::node_core
