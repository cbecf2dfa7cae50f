/*
 * Builds and applies the schemas for whole messages in both directions. panelMessageSchema covers
 * what the panel sends: a union on "t" that folds in device calls, mirror calls and key calls with
 * their envelopes, plus the terminal variants. nodeMessageSchema covers what a node sends back.
 * The refinement helpers here normalise values instead of rejecting them, and never return an
 * error. Both schemas are built once in a static, and messageType reads "t" without validating.
 */
#include "velkarin/protocol/messages.hpp"

#include <charconv>
#include <cmath>

#include "message_variants.hpp"
#include "velkarin/protocol/bot_manifest.hpp"
#include "velkarin/protocol/forms.hpp"
#include "velkarin/protocol/key_calls.hpp"
#include "velkarin/protocol/quota_report.hpp"
#include "velkarin/protocol/terminal_messages.hpp"
#include "velkarin/protocol/turn_body.hpp"

namespace velkarin::protocol {

namespace {

// A device id of any JSON kind as text: numbers as their decimal text, nothing as empty.
std::optional<std::string> deviceIdAsText(json::value& v) {
    // Every branch rewrites the value or leaves it as it is and returns nullopt, so a device id
    // never fails validation.
    switch (v.kind()) {
        case json::kind::string:
            return std::nullopt;
        case json::kind::null:
            // Because welcome gives deviceId a default of null, a missing device id also ends up
            // as "".
            v = "";
            return std::nullopt;
        case json::kind::bool_:
            v = v.get_bool() ? "true" : "false";
            return std::nullopt;
        case json::kind::int64:
            v = json::string(std::to_string(v.get_int64()));
            return std::nullopt;
        case json::kind::uint64:
            v = json::string(std::to_string(v.get_uint64()));
            return std::nullopt;
        case json::kind::double_: {
            const double d = v.get_double();
            char buf[64];
            // Traces: 42.0 becomes "42" and 2.5 becomes "2.5". 1e21 is not below the bound, so it
            // takes the shortest general form.
            auto r = (d == std::trunc(d) && std::fabs(d) < 1e21)
                         ? std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 0)
                         : std::to_chars(buf, buf + sizeof buf, d);
            v = json::string(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
            return std::nullopt;
        }
        // Arrays and objects become their serialized JSON text.
        default:
            v = json::string(json::serialize(v));
            return std::nullopt;
    }
}

// An unknown or missing level grants the least: "read".
std::optional<std::string> levelOrRead(json::value& v) {
    // Only the exact lowercase names survive, so "Auto" or 2 becomes "read".
    if (!v.is_string() ||
        (v.get_string() != "read" && v.get_string() != "approve" && v.get_string() != "auto")) {
        v = "read";
    }
    return std::nullopt;
}

// The hard floor stays on unless the message switches it off with a plain false.
std::optional<std::string> floorUnlessFalse(json::value& v) {
    // Only a real false keeps the floor off; "false", 0 and null all become true.
    v = !(v.is_bool() && !v.get_bool());
    return std::nullopt;
}

// Runs on the whole call object and removes a non-text approvalId, so such a call looks as if it
// had none.
std::optional<std::string> keepTextApproval(json::value& v) {
    auto& obj = v.get_object();
    if (auto it = obj.find("approvalId"); it != obj.end() && !it->value().is_string()) obj.erase(it);
    return std::nullopt;
}

// The envelope's "t" must equal exactly the given tag.
Member tag(std::string_view t) {
    return {"t", oneOf({t})};
}

// Both members accept any JSON and are then normalised, so config and welcome always end up with a
// valid level and a boolean floor.
std::vector<Member> levelMembers() {
    return {{"level", anyJson().withDefault("read").refine(levelOrRead)},
            {"hardFloor", anyJson().withDefault(true).refine(floorUnlessFalse)}};
}

Schema panelMessageSchema() {
    static const Schema schema = [] {
        std::vector<Member> welcome = levelMembers();
        // deviceId is put in front of the level members; only welcome carries it.
        welcome.insert(welcome.begin(),
                       Member{"deviceId", anyJson().withDefault(nullptr).refine(deviceIdAsText)});

        // Each device action gains t "call", a request id and an optional approvalId. These
        // variants are then joined on "action" inside the "call" variant.
        auto calls =
            withEnvelope(deviceActionVariants(),
                         {tag("call"), {"id", requestIdForm()}, {"approvalId", anyJson().optional()}});
        for (auto& c : calls) c.schema = c.schema.refine(keepTextApproval);

        std::vector<Variant> variants = {
            {"welcome", object(welcome)},
            {"config", object(levelMembers())},
            {"ping", object({})},
            {"run", object({{"id", requestIdForm()}, {"body", turnBodySchema()}})},
            {"run_cancel", object({{"id", requestIdForm()}})},
            {"bot_run", botRunSchema()},
            {"bot_cancel", object({{"runId", text().min(1).max(64)}})},
            {"call", unionOn("action", std::move(calls))},
            {"mirror",
             unionOn("op", withEnvelope(mirrorCallVariants(), {tag("mirror"), {"id", requestIdForm()}}))},
            {"keys", unionOn("op", withEnvelope(keyCallVariants(), {tag("keys"), {"id", requestIdForm()}}))},
            {"verify", object({{"id", requestIdForm()}}).passthrough()},
        };
        // The terminal variants are appended after the fixed list and joined into the same union
        // on "t".
        for (auto& v : terminalMessageVariants()) variants.push_back(std::move(v));
        return unionOn("t", std::move(variants));
    }();
    return schema;
}

// Describes the node in its greeting. runner, bots, terminal and verify are optional, and each
// model name must match the lowercase pattern.
Schema helloSchema() {
    const auto cli = object({
        {"name", oneOf({"agy", "claude", "codex", "api", "pi"})},
        {"version", text().max(40)},
        {"signedIn", boolean()},
        {"models", arrayOf(text().pattern("[a-z0-9][a-z0-9._-]{0,79}")).max(64).optional()},
    });
    return object({
        {"name", text().min(1).max(80)},
        {"platform", oneOf({"win32", "darwin", "linux"})},
        {"arch", text().max(20)},
        {"version", text().max(40)},
        {"runner", object({{"clis", arrayOf(cli).max(8)}, {"workRoot", text().max(1024)}}).optional()},
        {"bots", object({{"chromium", boolean()}, {"max", integer().min(1).max(8)}}).optional()},
        {"terminal", object({{"allowed", boolean()}, {"pty", boolean()}}).optional()},
        {"verify", boolean().optional()},
    });
}

Schema nodeMessageSchema() {
    static const Schema schema = [] {
        // A single id form shared by the result and run_event variants.
        const auto id64 = text().min(1).max(64);
        return unionOn(
            "t", {
                     {"hello", helloSchema()},
                     {"pong", object({})},
                     {"result", object({{"id", id64},
                                        {"ok", boolean()},
                                        {"data", anyJson().optional()},
                                        {"error", text().max(4000).optional()}})},
                     {"run_event", object({{"id", id64}, {"event", turnEventSchema()}})},
                     {"bot_event", unionOn("type", withEnvelope(botEventVariants(),
                                                                {tag("bot_event"), {"runId", runIdForm()}}))},
                     {"cli_quota", object({{"items", arrayOf(quotaReportSchema()).max(4)}})},
                     {"api_keys", object({{"items", arrayOf(keyViewSchema()).max(50)}})},
                     {"term_out", object({{"id", terminalIdForm()},
                                          {"data", text().max(static_cast<double>(TERMINAL_MAX_OUTPUT))}})},
                     {"term_opened", object({{"id", terminalIdForm()},
                                             {"cwd", text().max(1024)},
                                             {"shell", text().max(200)},
                                             {"pty", boolean()}})},
                     {"term_exit", object({{"id", terminalIdForm()},
                                           {"code", integer().nullable()},
                                           {"reason", text().max(500).optional()}})},
                     {"term_caps", object({{"allowed", boolean()}, {"pty", boolean()}})},
                 });
    }();
    return schema;
}

}  // namespace

Checked validatePanelMessage(json::value message) {
    return panelMessageSchema().validate(std::move(message));
}

Checked validateNodeMessage(json::value message) {
    return nodeMessageSchema().validate(std::move(message));
}

// Returns an empty view when the message is not an object or "t" is missing or not text. Otherwise
// the view points into the message and is valid only while the message lives.
std::string_view messageType(const json::value& message) {
    const auto* obj = message.if_object();
    if (!obj) return {};
    const auto* t = obj->if_contains("t");
    return t && t->is_string() ? std::string_view(t->get_string()) : std::string_view();
}

}  // namespace velkarin::protocol
