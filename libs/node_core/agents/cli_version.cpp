/*
 * Finds out an agent CLI's version by running it with --version and reducing what it prints to a
 * short version text. cliVersion runs the probe with stderr included and a byte cap.
 * parseCliVersion then picks out the first dotted version number, falls back to the trimmed
 * output, and uses "?" when nothing usable is left.
 */
#include "cli_detect.hpp"
#include "cli_probe.hpp"
#include "velkarin/common/regex.hpp"
#include "velkarin/common/text.hpp"
#include "velkarin/common/utf8.hpp"

namespace velkarin::node_core {

namespace {

//! A version probe prints a line or two; anything past this is not read into memory.
constexpr size_t kVersionOutputMaxBytes = 64 * 1024;

}  // namespace

std::string parseCliVersion(std::string_view output) {
    static const common::Regex version = common::Regex::trusted(R"(\d+\.\d+(\.\d+)?([-+][\w.]+)?)");
    const std::string text = common::toValidUtf8(output);
    std::string_view found;
    // For "agy 1.4.0-beta.2 (linux)" the match is "1.4.0-beta.2". When no number is found, the
    // whole trimmed output is kept instead.
    if (auto match = version.find(text); match.ok() && *match) {
        found = std::string_view(text).substr((*match)->begin, (*match)->end - (*match)->begin);
    } else {
        found = common::trimSpace(text);
    }
    const std::string cut(common::trimSpace(common::cutToCodePoints(found, CLI_VERSION_MAX_CHARS)));
    return cut.empty() ? "?" : cut;
}

asio::awaitable<std::string> cliVersion(const ResolvedCli& cli, const common::EnvMap& env,
                                        std::chrono::milliseconds timeout) {
    const std::vector<std::string> args{"--version"};
    detail::ProbeOptions options;
    options.env = &env;
    options.withStderr = true;
    options.timeout = timeout;
    options.maxBytes = kVersionOutputMaxBytes;
    const auto probe = co_await detail::runProbe(cli, args, options);
    // A CLI that could not be started reports "?" rather than failing, the same result as empty
    // output.
    if (!probe.started) co_return "?";
    co_return parseCliVersion(probe.output);
}

}  // namespace velkarin::node_core
