#include "pairing.hpp"

#include "velkarin/common/url.hpp"
#include "velkarin/protocol/levels.hpp"

namespace velkarin::node_core {

namespace json = common::json;
using common::fail;

namespace texts {
constexpr std::string_view kInvalidUrl = "Panel adresi geçersiz.";
constexpr std::string_view kHttpsRequired =
    "Panel adresi https olmalı (yerel kurulumda http://localhost olabilir).";
constexpr std::string_view kUnreachable = "Panele ulaşılamadı: ";
inline std::string pairingFailed(unsigned status) {
    return "Eşleşme başarısız (" + std::to_string(status) + ").";
}
}  // namespace texts

namespace {
std::string nonEmptyString(const json::object& obj, std::string_view key) {
    auto v = common::stringMember(obj, key);
    return v ? std::string(*v) : std::string();
}
}  // namespace

common::Result<std::string> normalizePanelUrl(std::string_view text) {
    std::string typed(text);
    if (typed.find("://") == std::string::npos) typed = "https://" + typed;
    auto url = common::parseUrl(typed);
    if (!url) return fail(std::string(texts::kInvalidUrl));
    const bool ok = url->scheme == "https" || (url->scheme == "http" && common::isLoopbackHost(url->host));
    if (!ok) return fail(std::string(texts::kHttpsRequired));
    return url->origin();
}

common::Result<PairingResult> pairWithPanel(const PairingInput& input, const common::HttpFetchFn& fetch) {
    auto origin = normalizePanelUrl(input.panelUrl);
    if (!origin) return origin.error();

    json::object body;
    body["code"] = input.code;
    body["name"] = input.name;
    body["platform"] = input.platform;
    body["arch"] = input.arch;
    auto request = common::jsonPost(*origin + std::string(kPairPath), body);
    request.timeout = std::chrono::milliseconds(kPairTimeoutMs);

    auto response = fetch(std::move(request));
    if (!response) return fail(std::string(texts::kUnreachable) + response.message());

    // An answer that is not a JSON object counts as an empty one.
    json::object answer;
    if (auto parsed = response->jsonBody(); parsed && parsed->is_object())
        answer = std::move(parsed->get_object());

    PairingResult result;
    result.panelUrl = *origin;
    result.token = nonEmptyString(answer, "token");
    result.deviceId = nonEmptyString(answer, "deviceId");
    if (!response->success() || result.token.empty() || result.deviceId.empty()) {
        if (auto err = common::stringMember(answer, "error"); err && !err->empty())
            return fail(std::string(*err));
        return fail(texts::pairingFailed(response->status));
    }
    result.level = protocol::levelName(protocol::levelFromMessage(answer, protocol::DeviceLevel::Approve));
    result.hardFloor = common::boolMember(answer, "hardFloor").value_or(true);
    return result;
}

}  // namespace velkarin::node_core
