/*
 * Pairs this machine with a panel: it reads the url, code and optional name options (the name
 * defaults to the host name), asks the panel for a device id and token over synchronous HTTP, and
 * merges them into the settings file while keeping any other settings already there. Failures go
 * to err as one JSON record with the failure text; success logs the device, panel, level and
 * settings path to out.
 */
#include <cstdlib>
#include <ostream>

#include "commands.hpp"
#include "connection/pairing.hpp"
#include "options.hpp"
#include "settings.hpp"
#include "texts.hpp"
#include "velkarin/common/http_client.hpp"
#include "velkarin/common/log.hpp"
#include "velkarin/common/platform.hpp"
#include "velkarin/protocol/levels.hpp"

namespace velkarin::node {

namespace json = common::json;

namespace {
void reportFailure(std::ostream& err, const std::string& message) {
    json::object rec;
    rec["msg"] = texts::kPairFailed;
    rec["error"] = message;
    err << common::stringifyJson(rec) << '\n';
}
}  // namespace

int pairCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    auto options = parseOptions(args, {{"url"}, {"code"}, {"name"}});
    if (!options) {
        err << options.message() << '\n';
        return 1;
    }
    const std::string url = options->value("url").value_or("");
    const std::string code = options->value("code").value_or("");
    if (url.empty() || code.empty()) {
        err << texts::kUsage;
        // Missing url or code is a usage error with status 2, unlike malformed options, which give
        // status 1.
        return 2;
    }
    std::string name = options->value("name").value_or("");
    if (name.empty()) name = common::hostName();

    const auto extraCa = common::extraCaFromEnvironment();
    auto fetch = [&extraCa](common::HttpRequest req) {
        req.extraCaFile = extraCa;
        return common::httpFetchSync(std::move(req));
    };
    auto paired =
        node_core::pairWithPanel({url, code, name, common::platformName(), common::archName()}, fetch);
    if (!paired) {
        reportFailure(err, paired.message());
        return 1;
    }

    const auto file = configFile(currentPathInputs());
    json::object settings;
    std::optional<NodeSettings> previous = loadSettings(file);
    if (previous) settings = previous->raw;
    settings["panelUrl"] = paired->panelUrl;
    settings["deviceId"] = paired->deviceId;
    settings["token"] = paired->token;
    if (auto saved = saveSettings(file, settings); !saved) {
        reportFailure(err, saved.message());
        return 1;
    }

    // The warning is written only after a successful save, and only when the new pairing points at
    // a different device or panel.
    if (previous && (previous->deviceId != paired->deviceId || previous->panelUrl != paired->panelUrl))
        err << texts::pairReplaces(previous->panelUrl, previous->deviceId) << '\n';

    json::object extra;
    extra["deviceId"] = paired->deviceId;
    extra["panelUrl"] = paired->panelUrl;
    // A level from the panel that does not parse is logged as Approve.
    extra["level"] = protocol::levelLabel(
        protocol::parseDeviceLevel(paired->level).value_or(protocol::DeviceLevel::Approve));
    extra["config"] = file.string();
    common::writeLog(out, texts::kPaired, extra);
    return 0;
}

}  // namespace velkarin::node
