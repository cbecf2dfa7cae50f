#include "velkarin/protocol/quota_report.hpp"

namespace velkarin::protocol {

Schema quotaReportSchema() {
    static const Schema schema = [] {
        const auto window = object({
            {"id", text().pattern("[a-z0-9_]{1,60}")},
            {"label", text().max(80)},
            {"usedPercent", number().min(0).max(100)},
            {"resetsAt", text().max(40).nullable()},
            {"windowMinutes", integer().min(1).max(50000).nullable()},
        });
        return object({
            {"cli", oneOf({"claude", "codex"})},
            {"status", oneOf({"ok", "no_token", "expired", "rate_limited", "error"})},
            {"plan", text().max(40).nullable()},
            {"windows", arrayOf(window).max(12)},
            {"detail", text().max(300).optional()},
        });
    }();
    return schema;
}

}  // namespace velkarin::protocol
