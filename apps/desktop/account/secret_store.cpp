/*
 * Reads and stores the device token through the platform's credential tool, run by run_tool, with
 * a file in the settings directory as fallback. A KeychainTool holds the program, the read and
 * store arguments, and a function that turns the token into the store command's standard input. On
 * macOS that input is one quoted security command; on Linux it is the bare token. Reading prefers
 * the tool's trimmed output and falls back to the file. Storing tries the tool, then always writes
 * the file.
 */
#include "account/secret_store.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "account/tool_run.hpp"
#include "settings/settings_file.hpp"
#include "velkarin/common/atomic_file.hpp"
#include "velkarin/common/dirs.hpp"
#include "velkarin/common/utf8.hpp"

namespace velkarin::desktop {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBlanks = " \t\n\r\f\v";

// Empty or all-blank text gives nothing, so a tool that prints only a newline counts as having no
// token.
std::optional<std::string> trimmed_token(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return std::nullopt;
    const auto last = text.find_last_not_of(kBlanks);
    return std::string(text.substr(first, last - first + 1));
}

// `security -i` splits its command lines like a shell: inside double quotes a backslash escapes
// the next character.
std::string security_store_command(std::string_view token) {
    // Each quote and backslash gets a backslash before it: a"b\c becomes "a\"b\\c".
    std::string quoted = "\"";
    for (char c : token) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // The closing newline ends the one command line that `security -i` reads.
    return "add-generic-password -U -a " + std::string(kTokenAccount) + " -s " + std::string(kTokenService) +
           " -w " + quoted + "\n";
}

// secret-tool takes the secret itself on standard input, so the token passes unchanged.
std::string token_as_is(std::string_view token) {
    return std::string(token);
}

}  // namespace

KeychainTool macos_keychain_tool() {
    return {
        "security",
        {"find-generic-password", "-a", std::string(kTokenAccount), "-s", std::string(kTokenService), "-w"},
        {"-i"},
        &security_store_command};
}

KeychainTool linux_secret_tool() {
    return {"secret-tool",
            {"lookup", "service", std::string(kTokenService), "account", std::string(kTokenAccount)},
            {"store", "--label=Velkarin device token", "service", std::string(kTokenService), "account",
             std::string(kTokenAccount)},
            &token_as_is};
}

KeychainTool platform_keychain_tool() {
#ifdef __APPLE__
    return macos_keychain_tool();
#else
    return linux_secret_tool();
#endif
}

SecretStore::SecretStore(KeychainTool tool, std::chrono::milliseconds limit)
    : tool_(std::move(tool)), limit_(limit) {}

std::optional<std::string> SecretStore::read_token(const fs::path& dir) const {
    const ToolRun run = run_tool(tool_.program, tool_.read_args, "", limit_);
    // Output is used only on exit status 0. A nonzero exit, a tool killed at the limit (no exit
    // status) or blank output falls through to the file.
    if (run.exit_code == 0) {
        if (auto token = trimmed_token(common::toValidUtf8(run.output))) return token;
    }
    auto file = common::readWholeFile(dir / std::string(kTokenFileName));
    // A missing or unreadable file gives nothing.
    if (!file) return std::nullopt;
    return trimmed_token(*file);
}

common::Status SecretStore::store_token(const fs::path& dir, std::string_view token) const {
    // A folder that cannot be made ends the call before the tool runs.
    if (auto made = common::makeDirectories(dir, 0700); !made) return made;
    // The credential store may be missing or locked; the fallback file still keeps the token.
    (void)run_tool(tool_.program, tool_.store_args, tool_.store_input(token), limit_);
    // The result reflects only the file write.
    return common::atomicWriteFile(dir / std::string(kTokenFileName), token, settings_file_options(0600));
}

}  // namespace velkarin::desktop
