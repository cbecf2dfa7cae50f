/*
 * Validates the verification call an agent sends and shapes the result sent back. A call names an
 * agent, an optional folder and a list of steps, and each step is a shell command with a kind and
 * an optional timeout. The folder must stay inside the workspace, and a command that
 * classifyCommand rates as a floor is refused. parseVerifyCall validates the call and then copies
 * it into a VerifyCall, while verifyResultToJson writes a VerifyResult in the shape of
 * verifyNodeResultSchema.
 */
#include "velkarin/protocol/verification_schema.hpp"

#include <algorithm>
#include <string>

#include "velkarin/protocol/command_classify.hpp"

namespace velkarin::protocol {

namespace {

// Backslashes count as slashes. Absolute paths, drive-letter paths and any ".." segment are
// refused, even when the path comes back inside, as in "a/../b". The empty path is accepted.
bool isRelativeInside(std::string_view path) {
    std::string p(path);
    for (char& c : p) {
        if (c == '\\') c = '/';
    }
    if (!p.empty() && p.front() == '/') return false;
    const bool driveLetter =
        p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
    if (driveLetter) return false;
    size_t start = 0;
    // `<=` lets the segment after the last slash be checked too. For "a/..", the final segment
    // ".." is tested when start is 2.
    while (start <= p.size()) {
        const size_t slash = std::min(p.find('/', start), p.size());
        if (std::string_view(p).substr(start, slash - start) == "..") return false;
        start = slash + 1;
    }
    return true;
}

// Refinements report a problem text on failure and nothing on success.
std::optional<std::string> relativeInside(json::value& v) {
    const auto& s = v.get_string();
    if (isRelativeInside(std::string_view(s.data(), s.size()))) return std::nullopt;
    return std::string(verify_text::kRelativePath);
}

std::optional<std::string> notAFloorCommand(json::value& v) {
    const auto& s = v.get_string();
    if (classifyCommand(std::string_view(s.data(), s.size())).kind == ActionKind::Floor) {
        return std::string(verify_text::kHardFloor);
    }
    return std::nullopt;
}

// Turns a fixed name table into a oneOf schema over its entries.
template <size_t N>
Schema oneOfTable(const std::array<std::string_view, N>& names) {
    return oneOf(std::vector<std::string>(names.begin(), names.end()));
}

std::string stringOf(const json::value& v) {
    const auto& s = v.get_string();
    return std::string(s.data(), s.size());
}

// Returns nothing when the key is absent. It is only used on members the schema has already typed
// as strings.
std::optional<std::string> optionalString(const json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    return v ? std::optional<std::string>(stringOf(*v)) : std::nullopt;
}

}  // namespace

const Schema& verifyRelPathSchema() {
    static const Schema schema = text().max(512).refine(relativeInside);
    return schema;
}

const Schema& verifyStepSchema() {
    static const Schema schema = object({
        {"id", text().pattern("[a-z0-9][a-z0-9_-]{0,31}", std::string(verify_text::kStepId))},
        {"label", text().trim().min(1).max(80)},
        {"run", text().trim().min(1).max(1000).refine(notAFloorCommand)},
        {"cwd", verifyRelPathSchema().optional()},
        {"timeoutSec", integer().min(1).max(VERIFY_STEP_MAX_SEC).optional()},
        {"kind", oneOfTable(VERIFY_STEP_KINDS)},
    });
    return schema;
}

const Schema& verifyCallSchema() {
    static const Schema schema = object({
        {"agentId", text().pattern("[a-z][a-z0-9_]{1,31}")},
        {"path", verifyRelPathSchema().optional()},
        {"steps", arrayOf(verifyStepSchema()).min(1).max(VERIFY_MAX_STEPS)},
    });
    return schema;
}

const Schema& verifyNodeResultSchema() {
    static const Schema stepResult = object({
        {"id", text().min(1).max(32)},
        {"label", text().min(1).max(80)},
        {"kind", oneOfTable(VERIFY_STEP_KINDS)},
        {"status", oneOfTable(VERIFY_STATUSES)},
        {"exitCode", integer().nullable()},
        {"durationMs", integer().min(0)},
        {"tail", text().max(VERIFY_TAIL_MAX_CHARS)},
        {"regression", oneOf({"regression", "preexisting"}).optional()},
    });
    static const Schema schema = object({
        {"ok", boolean()},
        {"durationMs", integer().min(0)},
        {"steps", arrayOf(stepResult).max(VERIFY_MAX_STEPS)},
    });
    return schema;
}

// All members are read only after validation succeeds, so the at() and get_* calls find the types
// the schema promised.
common::Result<VerifyCall> parseVerifyCall(json::value members) {
    Checked checked = verifyCallSchema().validate(std::move(members));
    if (!checked) return common::fail(checked.problem().message);
    const auto& o = checked.value().get_object();
    VerifyCall call;
    call.agentId = stringOf(o.at("agentId"));
    call.path = optionalString(o, "path");
    for (const auto& item : o.at("steps").get_array()) {
        const auto& s = item.get_object();
        VerifyStep step;
        step.id = stringOf(s.at("id"));
        step.label = stringOf(s.at("label"));
        step.run = stringOf(s.at("run"));
        step.cwd = optionalString(s, "cwd");
        if (const auto* t = s.if_contains("timeoutSec")) step.timeoutSec = static_cast<int>(t->get_int64());
        step.kind = stringOf(s.at("kind"));
        call.steps.push_back(std::move(step));
    }
    return call;
}

std::string_view verifyStatusName(VerifyStatus status) {
    // Relies on VerifyStatus enumerators having the same order as the VERIFY_STATUSES table.
    return VERIFY_STATUSES[static_cast<size_t>(status)];
}

json::value verifyResultToJson(const VerifyResult& result) {
    json::array steps;
    for (const auto& s : result.steps) {
        json::object step;
        step["id"] = s.id;
        step["label"] = s.label;
        step["kind"] = s.kind;
        step["status"] = verifyStatusName(s.status);
        // A missing exit code is written as JSON null, which the result schema allows.
        step["exitCode"] = s.exitCode ? json::value(*s.exitCode) : json::value(nullptr);
        step["durationMs"] = s.durationMs;
        step["tail"] = s.tail;
        steps.push_back(std::move(step));
    }
    json::object out;
    out["ok"] = result.ok;
    out["durationMs"] = result.durationMs;
    out["steps"] = std::move(steps);
    return out;
}

}  // namespace velkarin::protocol
