/*
 * Judges whether each agent CLI has credentials, from environment variables and file metadata
 * only. isSignedIn checks per CLI: non-empty key or token variables come first, then known
 * credential files in the home folder or in a folder that a variable overrides. File contents are
 * never read; only existence, type and size are tested. A CLI name not handled here is never
 * signed in.
 */
#include <sys/stat.h>

#include <algorithm>

#include "cli_detect.hpp"

namespace velkarin::node_core {

namespace fs = std::filesystem;

namespace {

bool hasVariable(const common::EnvMap& env, const char* name) {
    const auto it = env.find(name);
    // A variable set to an empty value counts as unset.
    return it != env.end() && !it->second.empty();
}

bool anyVariable(const common::EnvMap& env, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* name) { return hasVariable(env, name); });
}

// The folder named by `variable`, else `fallback`.
fs::path configFolder(const common::EnvMap& env, const char* variable, const fs::path& fallback) {
    const auto it = env.find(variable);
    // An empty value also falls back to the default folder.
    return it != env.end() && !it->second.empty() ? fs::path(it->second) : fallback;
}

// A credential file counts when it is a folder or a file larger than `minBytes`.
bool present(const fs::path& path, off_t minBytes = 0) {
    struct stat st {};
    // stat follows links, so a link counts by its target. A missing entry is not present.
    if (::stat(path.c_str(), &st) != 0) return false;
    // A folder counts only when no minimum size is asked for. With minBytes 2, a 2-byte file fails
    // and a 3-byte file passes.
    if (S_ISDIR(st.st_mode)) return minBytes == 0;
    return st.st_size > minBytes;
}

}  // namespace

bool isSignedIn(std::string_view cli, const SignedInContext& context) {
    const fs::path& home = context.home;
    const common::EnvMap& env = context.env;
    if (cli == "agy") {
        const fs::path gemini = home / ".gemini";
        return present(gemini / "antigravity-cli" / "antigravity-oauth-token") ||
               present(gemini / "jetski-standalone-oauth-token");
    }
    if (cli == "claude") {
        if (anyVariable(env, {"ANTHROPIC_API_KEY", "CLAUDE_CODE_OAUTH_TOKEN"})) return true;
        if (present(configFolder(env, "CLAUDE_CONFIG_DIR", home / ".claude") / ".credentials.json"))
            return true;
        // ~/.claude.json counts only on darwin.
        return context.platform == "darwin" && present(home / ".claude.json");
    }
    if (cli == "codex") {
        if (hasVariable(env, "OPENAI_API_KEY")) return true;
        return present(configFolder(env, "CODEX_HOME", home / ".codex") / "auth.json");
    }
    if (cli == "pi") {
        if (anyVariable(env, {"ANTHROPIC_API_KEY", "OPENAI_API_KEY", "GEMINI_API_KEY", "OPENROUTER_API_KEY"}))
            return true;
        const fs::path agent = configFolder(env, "PI_CODING_AGENT_DIR", home / ".pi" / "agent");
        // auth.json must be larger than two bytes, while models.json only has to be non-empty, or
        // be a folder.
        return present(agent / "auth.json", 2) || present(agent / "models.json");
    }
    return false;
}

}  // namespace velkarin::node_core
