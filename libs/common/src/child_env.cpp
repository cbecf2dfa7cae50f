/*
 * Reads the process environment into a map, and copies such a map without the variables that would
 * load libraries or startup scripts into a child process.
 */
#include "velkarin/common/child_env.hpp"

#include <array>
#include <string_view>

extern char** environ;

namespace velkarin::common {

namespace {
// Variables that inject libraries or startup scripts into whatever the child runs.
constexpr std::array<std::string_view, 5> kInjectingVariables = {
    "LD_PRELOAD", "LD_LIBRARY_PATH", "DYLD_INSERT_LIBRARIES", "DYLD_LIBRARY_PATH", "BASH_ENV",
};
}  // namespace

EnvMap currentEnvironment() {
    EnvMap env;
    // The loop stops at the null entry that ends environ and also copes with environ itself being
    // null; entries without '=' are skipped.
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view kv = *entry;
        const auto eq = kv.find('=');
        if (eq == std::string_view::npos) continue;
        env.emplace(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
    }
    return env;
}

EnvMap scrubChildEnv(const EnvMap& env) {
    EnvMap out = env;
    for (const auto name : kInjectingVariables) out.erase(std::string(name));
    return out;
}

}  // namespace velkarin::common
