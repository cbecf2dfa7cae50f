/*
 * Builds the environment used to find agent CLIs, and resolvers that look a CLI up on its PATH.
 * Outside win32, cliSearchEnv appends common per-user and package-manager install folders after
 * the inherited PATH and drops empty parts. On win32 the environment passes through unchanged.
 * searchResolver fixes an environment and platform once and answers lookups for known CLI names
 * other than "api". pathResolver rebuilds both from the current process on every call.
 */
#include <algorithm>

#include "cli_detect.hpp"
#include "velkarin/common/find_on_path.hpp"
#include "velkarin/common/platform.hpp"

namespace velkarin::node_core {

namespace fs = std::filesystem;

common::EnvMap cliSearchEnv(const common::EnvMap& env, const fs::path& home, std::string_view platform) {
    if (platform == "win32") return env;
    const std::string h = home.string();
    const auto inherited = env.find("PATH");
    // The inherited entries come first, so they win. With PATH "/usr/bin::" and home /h the result
    // is "/usr/bin:/h/.local/bin:/usr/local/bin:/opt/homebrew/bin:/h/.npm-global/bin:/h/.bun/bin".
    const std::string parts[] = {
        inherited != env.end() ? inherited->second : std::string(),
        h + "/.local/bin",
        "/usr/local/bin",
        "/opt/homebrew/bin",
        h + "/.npm-global/bin",
        h + "/.bun/bin",
    };
    std::string path;
    for (const auto& part : parts) {
        // The inherited PATH may itself hold empty parts ("a::b", a trailing ":"); an empty part
        // means the current folder to a shell, which is never a place to look for a CLI.
        size_t start = 0;
        // `<=` lets the text after the last colon be handled. When no colon follows, find returns
        // npos and min clamps it to the size.
        while (start <= part.size()) {
            const size_t end = std::min(part.find(':', start), part.size());
            if (end > start) {
                if (!path.empty()) path += ':';
                path.append(part, start, end - start);
            }
            start = end + 1;
        }
    }
    common::EnvMap out = env;
    out["PATH"] = path;
    return out;
}

common::EnvMap cliSearchEnv() {
    return cliSearchEnv(common::currentEnvironment(), common::homeDir(), common::platformName());
}

CliResolver searchResolver(common::EnvMap env, std::string platform) {
    return [env = std::move(env),
            platform = std::move(platform)](std::string_view cli) -> std::optional<ResolvedCli> {
        // Names that cliLabel does not know, and "api", never resolve.
        if (cli == "api" || !cliLabel(cli)) return std::nullopt;
        auto found = common::findOnPath(cli, env, platform);
        if (!found) return std::nullopt;
        // A CLI found on PATH has no leading arguments.
        return ResolvedCli{std::move(*found), {}};
    };
}

std::optional<ResolvedCli> pathResolver(std::string_view cli) {
    return searchResolver(cliSearchEnv(), common::platformName())(cli);
}

}  // namespace velkarin::node_core
