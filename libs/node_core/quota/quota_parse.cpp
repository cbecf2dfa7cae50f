// The windows of the usage replies, and the numbers and times in them.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "cli_quota.hpp"
#include "velkarin/common/log.hpp"

namespace velkarin::node_core::quota {

namespace {

using Clock = std::chrono::system_clock;

const json::object& objectOf(const json::value* v) {
    static const json::object empty;
    return v && v->is_object() ? v->get_object() : empty;
}
const json::value* member(const json::object& o, std::string_view key) {
    return o.if_contains(key);
}

std::optional<double> numberOf(const json::value* v) {
    if (!v) return std::nullopt;
    if (v->is_number()) {
        const double d = v->to_number<double>();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    if (!v->is_string() || v->get_string().empty()) return std::nullopt;
    const std::string text(v->get_string());
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end || !std::isfinite(d)) return std::nullopt;
    return d;
}

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "YYYY-MM-DD[T| ]HH:MM[:SS[.fraction]][Z|±HH[:]MM]"; a date without time is midnight UTC.
std::optional<Clock::time_point> parseDate(const std::string& text) {
    int y, mo, d, h = 0, mi = 0, consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &consumed) != 3) return std::nullopt;
    size_t i = static_cast<size_t>(consumed);
    double sec = 0;
    if (i < text.size() && (text[i] == 'T' || text[i] == ' ')) {
        int n = 0;
        if (std::sscanf(text.c_str() + i + 1, "%2d:%2d%n", &h, &mi, &n) != 2) return std::nullopt;
        i += 1 + n;
        if (i < text.size() && text[i] == ':') {
            char* end = nullptr;
            sec = std::strtod(text.c_str() + i + 1, &end);
            if (end == text.c_str() + i + 1) return std::nullopt;
            i = static_cast<size_t>(end - text.c_str());
        }
    }
    int offsetMin = 0;
    if (i < text.size()) {
        if (text[i] == 'Z' || text[i] == 'z') {
            ++i;
        } else if (text[i] == '+' || text[i] == '-') {
            int oh = 0, om = 0, n = 0;
            if (std::sscanf(text.c_str() + i + 1, "%2d:%2d%n", &oh, &om, &n) != 2 &&
                std::sscanf(text.c_str() + i + 1, "%2d%2d%n", &oh, &om, &n) != 2)
                return std::nullopt;
            offsetMin = (text[i] == '-' ? -1 : 1) * (oh * 60 + om);
            i += 1 + n;
        }
    }
    if (i != text.size()) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(mo), std::chrono::day(d)};
    if (!ymd.ok() || h > 23 || mi > 59 || sec < 0 || sec >= 61) return std::nullopt;
    auto at = std::chrono::sys_days(ymd) + std::chrono::hours(h) + std::chrono::minutes(mi - offsetMin) +
              std::chrono::milliseconds(static_cast<int64_t>(std::llround(sec * 1000)));
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(at.time_since_epoch()));
}

double clampPercent(double v) {
    return std::clamp(v, 0.0, 100.0);
}

std::optional<int64_t> minutesOrNull(double minutes) {
    const auto m = std::llround(minutes);
    if (m < 1 || m > 50000) return std::nullopt;
    return m;
}

std::string windowIdOf(const std::string& model) {
    std::string id = "weekly_";
    bool inRun = false;
    for (const char ch : model) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) && c < 128) {
            id += static_cast<char>(std::tolower(c));
            inRun = false;
        } else if (!inRun) {
            id += '_';
            inRun = true;
        }
    }
    return id.substr(0, 60);
}

}  // namespace

std::optional<std::string> quotaTime(const json::value* value) {
    if (!value) return std::nullopt;
    if (value->is_string() && !allDigits(value->get_string())) {
        auto at = parseDate(std::string(value->get_string()));
        if (!at) return std::nullopt;
        return common::isoTimestamp(*at);
    }
    auto n = numberOf(value);
    if (!n || *n <= 0 || *n > 1e15) return std::nullopt;
    const auto ms = static_cast<int64_t>(*n < 1e12 ? *n * 1000 : *n);
    return common::isoTimestamp(Clock::time_point(std::chrono::milliseconds(ms)));
}

std::vector<QuotaWindow> parseClaudeUsage(const json::value& body) {
    std::vector<QuotaWindow> windows;
    const auto& o = objectOf(&body);
    struct Fixed {
        const char* key;
        const char* label;
        int64_t minutes;
    };
    for (const Fixed& f : {Fixed{"five_hour", "5 saatlik", 300}, Fixed{"seven_day", "Haftalık", 10080},
                           Fixed{"seven_day_opus", "Haftalık · Opus", 10080},
                           Fixed{"seven_day_sonnet", "Haftalık · Sonnet", 10080}}) {
        const auto* w = member(o, f.key);
        if (!w || !w->is_object()) continue;
        auto used = numberOf(member(w->get_object(), "utilization"));
        if (!used) continue;
        windows.push_back({f.key, f.label, clampPercent(*used),
                           quotaTime(member(w->get_object(), "resets_at")), f.minutes});
    }
    const auto* limits = member(o, "limits");
    if (limits && limits->is_array()) {
        for (const auto& entry : limits->get_array()) {
            const auto& e = objectOf(&entry);
            const auto* kind = member(e, "kind");
            if (!kind || !kind->is_string() || kind->get_string() != "weekly_scoped") continue;
            auto percent = numberOf(member(e, "percent"));
            const auto* name =
                member(objectOf(member(objectOf(member(e, "scope")), "model")), "display_name");
            if (!percent || !name || !name->is_string() || name->get_string().empty()) continue;
            const std::string model(name->get_string());
            const std::string label = protocol::cutText("Haftalık · " + model, 80);
            if (std::any_of(windows.begin(), windows.end(),
                            [&](const QuotaWindow& w) { return w.label == label; }))
                continue;
            windows.push_back(
                {windowIdOf(model), label, clampPercent(*percent), quotaTime(member(e, "resets_at")), 10080});
        }
    }
    return windows;
}

std::vector<QuotaWindow> parseCodexUsage(const json::value& body, Clock::time_point now) {
    std::vector<QuotaWindow> windows;
    const auto& limits = objectOf(member(objectOf(&body), "rate_limit"));
    for (const auto& [key, secondary] :
         {std::pair{"primary_window", false}, std::pair{"secondary_window", true}}) {
        const auto* w = member(limits, key);
        if (!w || !w->is_object()) continue;
        const auto& o = w->get_object();
        auto used = numberOf(member(o, "used_percent"));
        if (!used) continue;
        bool weekly = secondary;
        double minutes = secondary ? 10080 : 300;
        if (auto seconds = numberOf(member(o, "limit_window_seconds"))) {
            weekly = *seconds >= 86400;
            minutes = *seconds / 60;
        }
        QuotaWindow window;
        window.usedPercent = clampPercent(*used);
        window.windowMinutes = minutesOrNull(minutes);
        if (weekly) {
            window.id = "weekly";
            window.label = "Haftalık";
        } else {
            window.id = "session";
            window.label = std::to_string(std::llround(minutes / 60)) + " saatlik";
        }
        window.resetsAt = quotaTime(member(o, "reset_at"));
        if (!window.resetsAt) {
            if (auto after = numberOf(member(o, "reset_after_seconds"));
                after && *after >= 0 && *after < 1e10)
                window.resetsAt =
                    common::isoTimestamp(now + std::chrono::milliseconds(std::llround(*after * 1000)));
        }
        windows.push_back(std::move(window));
    }
    std::stable_sort(windows.begin(), windows.end(), [](const QuotaWindow& a, const QuotaWindow& b) {
        return a.windowMinutes.value_or(0) < b.windowMinutes.value_or(0);
    });
    return windows;
}

std::optional<std::string> claudePlan(const std::string& tier, const std::string& subscription) {
    for (size_t at = tier.find("max_"); at != std::string::npos; at = tier.find("max_", at + 1)) {
        size_t end = at + 4;
        while (end < tier.size() && std::isdigit(static_cast<unsigned char>(tier[end]))) ++end;
        if (end > at + 4 && end < tier.size() && tier[end] == 'x')
            return "Max " + tier.substr(at + 4, end - at - 4) + "x";
    }
    if (subscription.empty()) return std::nullopt;
    std::string plan = subscription;
    for (size_t i = 0; i < plan.size(); ++i) {
        const auto c = static_cast<unsigned char>(plan[i]);
        if (c < 128) plan[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
    }
    return protocol::cutText(plan, 40);
}

json::object quotaItem(const std::string& cli, const QuotaReport& report) {
    json::array windows;
    for (const auto& w : report.windows) {
        if (windows.size() >= 12) break;
        windows.push_back(json::object{
            {"id", w.id},
            {"label", protocol::cutText(w.label, 80)},
            {"usedPercent", w.usedPercent},
            {"resetsAt", w.resetsAt ? json::value(protocol::cutText(*w.resetsAt, 40)) : json::value(nullptr)},
            {"windowMinutes", w.windowMinutes ? json::value(*w.windowMinutes) : json::value(nullptr)}});
    }
    json::object item{
        {"cli", cli},
        {"status", report.status},
        {"plan", report.plan ? json::value(protocol::cutText(*report.plan, 40)) : json::value(nullptr)},
        {"windows", std::move(windows)}};
    if (report.detail) item["detail"] = protocol::cutText(*report.detail, 300);
    return item;
}

}  // namespace velkarin::node_core::quota
