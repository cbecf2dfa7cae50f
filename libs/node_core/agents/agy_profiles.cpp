/*
 * Builds the agy-specific pieces of a turn: which of agy's tools stay denied, the text of the
 * named agent profiles, and the per-agent home folder under the work root. A built-in group ties a
 * requested id such as "web" to two tool lists: the tools it takes off the base deny list and the
 * tools it adds to a working profile. agyDeniedTools and agentProfileText read the same level
 * lists from agyLevelDeny, so a tool taken away at a device level is both denied and left out of a
 * profile's tool list. Every table is a constexpr array, and no function keeps state between
 * calls.
 */
#include <algorithm>

#include "agy_home.hpp"
#include "cli_texts.hpp"

namespace velkarin::node_core {

using protocol::DeviceLevel;

namespace {

constexpr std::array<std::string_view, 2> kWebTools{"read_url_content", "search_web"};
constexpr std::array<std::string_view, 2> kWebProfileTools{"search_web", "read_url_content"};
constexpr std::array<std::string_view, 1> kImageTools{"generate_image"};
constexpr std::array<std::string_view, 3> kBrowserTools{"open_browser_url", "browser_.*",
                                                        "execute_browser_javascript"};

// The browser group has an empty profile list, so naming it takes its tools off the deny list but
// adds nothing to a profile's tools.
constexpr std::array<BuiltinGroup, 3> kBuiltinGroups{{
    {"web", kWebTools, kWebProfileTools},
    {"image", kImageTools, kImageTools},
    {"browser", kBrowserTools, {}},
}};

// Read takes away every file-writing tool and run_command, Approve only run_command, and Auto
// nothing (see agyLevelDeny).
constexpr std::array<std::string_view, 4> kReadDeny{"write_to_file", "replace_file_content",
                                                    "multi_replace_file_content", "run_command"};
constexpr std::array<std::string_view, 1> kApproveDeny{"run_command"};

// finish is kept last here and in kChiefTools, so agentProfileText can insert group tools just
// ahead of it.
constexpr std::array<std::string_view, 9> kWorkTools{"view_file",
                                                     "list_dir",
                                                     "find_by_name",
                                                     "grep_search",
                                                     "replace_file_content",
                                                     "multi_replace_file_content",
                                                     "write_to_file",
                                                     "run_command",
                                                     "finish"};
// kWorkTools plus invoke_subagent, which also sits before finish.
constexpr std::array<std::string_view, 10> kChiefTools{"view_file",
                                                       "list_dir",
                                                       "find_by_name",
                                                       "grep_search",
                                                       "replace_file_content",
                                                       "multi_replace_file_content",
                                                       "write_to_file",
                                                       "run_command",
                                                       "invoke_subagent",
                                                       "finish"};

//! An agy agent profile (`AGENT_PROFILES`).
struct AgentProfile {
    std::string_view name;
    std::string_view description;
    bool work;  //!< works with tools and the office server (inherits MCP)
    // Empty for a profile that lists no tools, which agentProfileText writes as "tools: []".
    std::span<const std::string_view> tools;
    std::string_view instructions;
};

// Matched by exact name in agentProfileText; karar is the only profile without work, so it gets
// neither group tools nor "inheritMcp: true".
constexpr std::array<AgentProfile, 3> kAgentProfiles{{
    {"karar", cli_texts::kKararDescription, false, {}, cli_texts::kKararInstructions},
    {"is", cli_texts::kIsDescription, true, kWorkTools, cli_texts::kIsInstructions},
    {"is_uzman", cli_texts::kIsUzmanDescription, true, kChiefTools, cli_texts::kIsUzmanInstructions},
}};

// Linear search by exact id; nullptr for an unknown id, which both callers skip without error.
const BuiltinGroup* findGroup(std::string_view id) {
    for (const auto& group : kBuiltinGroups) {
        if (group.id == id) return &group;
    }
    return nullptr;
}

bool contains(std::span<const std::string_view> list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

std::span<const BuiltinGroup> builtinGroups() {
    return kBuiltinGroups;
}

// Read leaves the switch and returns kReadDeny, as does any level not matched above.
std::span<const std::string_view> agyLevelDeny(DeviceLevel level) {
    switch (level) {
        case DeviceLevel::Auto:
            return {};
        case DeviceLevel::Approve:
            return kApproveDeny;
        case DeviceLevel::Read:
            break;
    }
    return kReadDeny;
}

// Keeps each base-denied tool unless some requested group undenies it or, with specialists, it is
// invoke_subagent, then appends the level's denials. Example: builtins {"web", "xyz"} at Approve:
// "xyz" matches no group and is ignored, any base entry read_url_content or search_web is dropped,
// and run_command is appended last.
std::vector<std::string> agyDeniedTools(std::span<const std::string> builtins, bool withSpecialists,
                                        DeviceLevel level) {
    std::vector<std::string> denied;
    for (const auto tool : AGY_BASE_DENIED_TOOLS) {
        const bool opened = std::any_of(builtins.begin(), builtins.end(), [&](const std::string& id) {
            const BuiltinGroup* group = findGroup(id);
            return group && contains(group->undenied, tool);
        });
        if (opened || (withSpecialists && tool == "invoke_subagent")) continue;
        denied.emplace_back(tool);
    }
    for (const auto tool : agyLevelDeny(level)) denied.emplace_back(tool);
    return denied;
}

// Returns nothing for an unknown profile name. Example: "is" at Read with builtins {"web"} starts
// from 9 tools, gains search_web and read_url_content ahead of finish, then loses the 4 Read
// denials, leaving 7 tools with finish last.
std::optional<std::string> agentProfileText(std::string_view name, const std::filesystem::path& cwd,
                                            std::span<const std::string> builtins, DeviceLevel level) {
    const auto profile = std::find_if(kAgentProfiles.begin(), kAgentProfiles.end(),
                                      [&](const AgentProfile& p) { return p.name == name; });
    if (profile == kAgentProfiles.end()) return std::nullopt;

    std::vector<std::string_view> tools(profile->tools.begin(), profile->tools.end());
    if (profile->work) {
        // Group tools go in just before finish; if the list had no finish this is end() and they
        // are appended.
        auto finish = std::find(tools.begin(), tools.end(), "finish");
        for (const auto& id : builtins) {
            const BuiltinGroup* group = findGroup(id);
            if (!group) continue;
            for (const auto tool : group->profileTools) {
                if (std::find(tools.begin(), tools.end(), tool) != tools.end())
                    continue;  // group named twice
                // insert invalidates iterators into the vector, so finish is rebuilt from the
                // returned position; the next tool lands after this one and still before finish.
                finish = std::next(tools.insert(finish, tool));
            }
        }
    }
    const auto denied = agyLevelDeny(level);
    std::erase_if(tools, [&](std::string_view tool) { return contains(denied, tool); });

    // The header is a block between "---" lines: name, description, the tool list, inheritMcp for
    // working profiles, then mainAgent and subagent.
    std::string text = "---\nname: " + std::string(profile->name) +
                       "\ndescription: " + std::string(profile->description) + "\n";
    if (tools.empty()) {
        text += "tools: []\n";
    } else {
        text += "tools:\n";
        for (const auto tool : tools) text += "  - " + std::string(tool) + "\n";
    }
    if (profile->work) text += "inheritMcp: true\n";
    text += "mainAgent: true\nsubagent: false\n---\n";

    std::string instructions(profile->instructions);
    // Only the first "/workspace" in the instructions is replaced by cwd; instructions without it
    // are kept unchanged.
    if (const size_t at = instructions.find("/workspace"); at != std::string::npos) {
        instructions.replace(at, std::string_view("/workspace").size(), cwd.string());
    }
    text += instructions + "\n";
    return text;
}

// Only builds the path <workRoot>/.velkarin/agy-home/<agentId>; nothing is created on disk.
std::filesystem::path agyOverlayHome(const std::filesystem::path& workRoot, std::string_view agentId) {
    return workRoot / ".velkarin" / "agy-home" / std::string(agentId);
}

}  // namespace velkarin::node_core
