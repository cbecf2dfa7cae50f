/*
 * Validates a typed panel address into an https origin, then pairs with one POST of the code and
 * device facts, turning the panel's answer or any failure into a Result whose error is a single
 * user-facing text.
 */
#include "pairing.hpp"

#include <algorithm>

#include "velkarin/common/asio.hpp"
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
bool isDnsLabel(std::string_view label) {
    // Accepts 1 to 63 lowercase letters, digits or hyphens with no hyphen at either end; uppercase
    // letters fail here.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    return std::all_of(label.begin(), label.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

//! A host a panel can have: localhost, an IP literal, or a name of two or more DNS labels whose
//! last one is not all digits. Anything else is refused before any network work, so that a typo
//! reads as a bad address rather than as a failed name lookup.
bool plausiblePanelHost(const common::ParsedUrl& url) {
    const std::string host = url.bareHost();
    boost::system::error_code ec;
    asio::ip::make_address(host, ec);
    // An address literal or localhost needs no label checks.
    if (!ec || host == "localhost") return true;
    size_t labels = 0;
    std::string_view rest = host, last;
    // Walks the dot-separated labels; an empty label from a leading, trailing or doubled dot fails
    // isDnsLabel. For "panel.example.com" it counts 3 labels and ends with last = "com".
    while (true) {
        const size_t dot = rest.find('.');
        last = rest.substr(0, dot);
        if (!isDnsLabel(last)) return false;
        ++labels;
        if (dot == std::string_view::npos) break;
        rest = rest.substr(dot + 1);
    }
    const bool numericTop =
        std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Rejects single names such as "panel", and dotted numbers that are not a valid address such
    // as "10.0.0", whose last label "0" is all digits.
    return labels >= 2 && !numericTop;
}

std::string nonEmptyString(const json::object& obj, std::string_view key) {
    auto v = common::stringMember(obj, key);
    return v ? std::string(*v) : std::string();
}
}  // namespace

common::Result<std::string> normalizePanelUrl(std::string_view text) {
    std::string typed(text);
    if (typed.find("://") == std::string::npos) typed = "https://" + typed;
    auto url = common::parseUrl(typed);
    if (!url || !plausiblePanelHost(*url)) return fail(std::string(texts::kInvalidUrl));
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
    // Only a failed exchange lands here; an HTTP error status still reaches the checks below.
    if (!response) return fail(std::string(texts::kUnreachable) + response.message());

    // An answer that is not a JSON object counts as an empty one.
    json::object answer;
    if (auto parsed = response->jsonBody(); parsed && parsed->is_object())
        answer = std::move(parsed->get_object());

    PairingResult result;
    result.panelUrl = *origin;
    result.token = nonEmptyString(answer, "token");
    result.deviceId = nonEmptyString(answer, "deviceId");
    // A success status alone is not enough: both token and deviceId must be present, and a
    // non-empty error member from the panel is preferred over the bare status text.
    if (!response->success() || result.token.empty() || result.deviceId.empty()) {
        if (auto err = common::stringMember(answer, "error"); err && !err->empty())
            return fail(std::string(*err));
        return fail(texts::pairingFailed(response->status));
    }
    // A missing level falls back to Approve, and a missing hardFloor falls back to true.
    result.level = protocol::levelName(protocol::levelFromMessage(answer, protocol::DeviceLevel::Approve));
    result.hardFloor = common::boolMember(answer, "hardFloor").value_or(true);
    return result;
}

}  // namespace velkarin::node_core
