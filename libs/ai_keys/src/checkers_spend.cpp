// OpenAI and Anthropic: the key's validity from the model list, the month's spend from the
// organisation's cost report read page by page.
#include <cctype>

#include "check_http.hpp"
#include "check_texts.hpp"
#include "checkers.hpp"
#include "velkarin/ai_keys/hosts.hpp"
#include "velkarin/ai_keys/providers.hpp"
#include "velkarin/common/log.hpp"

namespace velkarin::ai_keys::detail {

namespace {

struct CostReport {
    std::function<std::string(const std::optional<std::string>& page, bool grouped)> url;
    common::HttpHeaders headers;
    //! Adds one page's results to the sum.
    std::function<void(const json::object& page)> add;
};

// Reads every page (at most kMaxCostPages). A 400 on the very first grouped request is repeated
// once without grouping. Gives the failure of a failed page, or nothing; `cut` tells whether the
// provider offered more pages than were read.
asio::awaitable<std::optional<Reply>> readCostPages(const CostReport& report, bool& cut) {
    bool grouped = true;
    bool first = true;
    std::optional<std::string> page;
    for (int pages = 0;;) {
        Reply reply = co_await send(get(report.url(page, grouped), report.headers));
        if (!reply.ok()) {
            if (first && grouped && reply.status == 400) {
                grouped = false;
                first = false;
                continue;
            }
            co_return reply;
        }
        first = false;
        report.add(reply.object());
        ++pages;
        const auto& o = reply.object();
        const auto* more = member(o, "has_more");
        auto next = textOf(member(o, "next_page"));
        if (!(more && more->is_bool() && more->get_bool() && next)) co_return std::nullopt;
        if (pages >= kMaxCostPages) {
            cut = true;
            co_return std::nullopt;
        }
        page = std::move(next);
    }
}

std::string cutNote() {
    std::string text(texts::kCostPagesCut);
    text.replace(text.find("{pages}"), 7, std::to_string(kMaxCostPages));
    return text;
}

}  // namespace

asio::awaitable<CheckResult> checkOpenAi(const CheckInput& in) {
    const std::string apiKey = field(in.fields, "apiKey"), adminKey = field(in.fields, "adminKey");
    if (apiKey.empty() && adminKey.empty()) co_return errorResult(std::string(texts::kApiOrAdminNeeded));
    const std::string base(hosts::kOpenAi);
    if (!apiKey.empty()) {
        Reply reply = co_await send(get(base + "/v1/models", bearer(apiKey)));
        if (!reply.ok()) co_return failedReply(reply, texts::kApiKeyLabel);
    }
    CheckResult result = okResult();
    if (adminKey.empty()) co_return result;

    const auto start =
        std::chrono::duration_cast<std::chrono::seconds>(monthStart(in.now).time_since_epoch());
    double sum = 0;
    std::string currency = "USD";
    CostReport report;
    report.url = [&](const std::optional<std::string>& page, bool grouped) {
        std::string url = base + "/v1/organization/costs?start_time=" + std::to_string(start.count()) +
                          "&bucket_width=1d&limit=31";
        if (grouped) url += "&group_by=line_item";
        if (page) url += "&page=" + encodeComponent(*page);
        return url;
    };
    report.headers = bearer(adminKey);
    report.add = [&](const json::object& page) {
        for (const auto& bucket : arrayOf(member(page, "data"))) {
            for (const auto& item : arrayOf(member(objectOf(&bucket), "results"))) {
                const auto& amount = objectOf(member(objectOf(&item), "amount"));
                if (auto value = numberOf(member(amount, "value"))) sum += *value;
                if (auto c = textOf(member(amount, "currency"))) {
                    currency = *c;
                    for (auto& ch : currency)
                        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                }
            }
        }
    };
    bool cut = false;
    auto failure = co_await readCostPages(report, cut);
    if (failure) co_return failedReply(*failure, texts::kAdminKeyLabel);
    result.spend = Money{sum, currency};
    if (cut) result.message = cutNote();
    co_return result;
}

asio::awaitable<CheckResult> checkAnthropic(const CheckInput& in) {
    const std::string apiKey = field(in.fields, "apiKey"), adminKey = field(in.fields, "adminKey");
    if (apiKey.empty() && adminKey.empty()) co_return errorResult(std::string(texts::kApiOrAdminNeeded));
    const std::string base(hosts::kAnthropic);
    auto headers = [](const std::string& key) {
        return common::HttpHeaders{{"x-api-key", key}, {"anthropic-version", "2023-06-01"}};
    };
    if (!apiKey.empty()) {
        Reply reply = co_await send(get(base + "/v1/models?limit=100", headers(apiKey)));
        if (!reply.ok()) co_return failedReply(reply, texts::kApiKeyLabel);
    }
    CheckResult result = okResult();
    if (adminKey.empty()) co_return result;

    const std::string startingAt = common::isoTimestamp(monthStart(in.now));
    double cents = 0;
    CostReport report;
    report.url = [&](const std::optional<std::string>& page, bool grouped) {
        std::string url = base + "/v1/organizations/cost_report?starting_at=" + encodeComponent(startingAt) +
                          "&bucket_width=1d&limit=31";
        if (grouped) url += "&" + encodeComponent("group_by[]") + "=description";
        if (page) url += "&page=" + encodeComponent(*page);
        return url;
    };
    report.headers = headers(adminKey);
    report.add = [&](const json::object& page) {
        for (const auto& bucket : arrayOf(member(page, "data")))
            for (const auto& item : arrayOf(member(objectOf(&bucket), "results")))
                if (auto amount = numberOf(member(objectOf(&item), "amount"))) cents += *amount;
    };
    bool cut = false;
    auto failure = co_await readCostPages(report, cut);
    if (failure) co_return failedReply(*failure, texts::kAdminKeyLabel);
    result.spend = Money{cents / 100, "USD"};
    if (cut) result.message = cutNote();
    co_return result;
}

}  // namespace velkarin::ai_keys::detail
