/*
 * Builds the JSON messages the node sends to the panel: hello, pong, results, turn and bot events,
 * quota and key reports, and terminal messages. Text members are cut to character limits by code
 * point, so a cut never splits a UTF-8 character, and lists are capped to item limits. The turn
 * and bot event helpers build an inner event object, and makeRunEvent and makeBotEvent cut its
 * error, log and specialists members again before wrapping it. Events built elsewhere are
 * therefore bounded as well.
 */
#include "velkarin/protocol/builders.hpp"

#include <algorithm>

#include "velkarin/common/json.hpp"
#include "velkarin/common/regex.hpp"
#include "velkarin/common/utf8.hpp"
#include "velkarin/protocol/terminal_messages.hpp"
#include "wire_texts.hpp"

namespace velkarin::protocol {

namespace {

// Limits of the node's messages, in characters or items.
constexpr size_t kIdMax = 64;
constexpr size_t kErrorMax = 4000;
constexpr size_t kHelloNameMax = 80;
constexpr size_t kArchMax = 20;
constexpr size_t kVersionMax = 40;
constexpr size_t kWorkRootMax = 1024;
constexpr size_t kClisMax = 8;
constexpr size_t kModelsMax = 64;
constexpr size_t kSpecialistsMax = 200;
constexpr size_t kBotTextMax = 4000;
constexpr size_t kQuotaReportsMax = 4;
constexpr size_t kQuotaWindowsMax = 12;
constexpr size_t kKeyViewsMax = 50;
constexpr size_t kTermCwdMax = 1024;
constexpr size_t kTermShellMax = 200;
constexpr size_t kTermReasonMax = 500;

json::string cutString(std::string_view text, size_t maxChars) {
    return json::string(common::cutToCodePoints(text, maxChars));
}

// Cuts the text member `key` of `obj` in place, when present.
void cutMember(json::object& obj, std::string_view key, size_t maxChars) {
    if (auto* v = obj.if_contains(key); v && v->is_string()) {
        const std::string_view s = v->get_string();
        const size_t end = common::codePointBoundary(s, maxChars);
        if (end < s.size()) v->get_string().resize(end);
    }
}

// Keeps the first max items and drops the rest.
void capArray(json::object& obj, std::string_view key, size_t max) {
    if (auto* v = obj.if_contains(key); v && v->is_array() && v->get_array().size() > max)
        v->get_array().resize(max);
}

// A model name starts with a lowercase letter or digit and is at most 80 characters long.
// makeHello drops names that fail this check instead of cutting them.
bool isModelName(std::string_view model) {
    static const auto re = common::Regex::trusted(R"(\A[a-z0-9][a-z0-9._-]{0,79}\z)");
    return re.test(model);
}

json::value event(std::string_view type) {
    json::object o;
    o["type"] = type;
    return o;
}

// This is shared by run and bot events. Only "error", "log" and "specialists" events are touched;
// any other type passes through unchanged.
void cutEventTexts(json::object& e) {
    const auto* type = e.if_contains("type");
    if (!type || !type->is_string()) return;
    if (type->get_string() == "error") cutMember(e, "message", kErrorMax);
    if (type->get_string() == "log") cutMember(e, "text", kBotTextMax);
    if (type->get_string() == "specialists") capArray(e, "items", kSpecialistsMax);
}

}  // namespace

std::string cutText(std::string_view text, size_t maxChars) {
    return std::string(common::cutToCodePoints(text, maxChars));
}

// An empty name becomes the default device name. At most 8 CLIs are listed, each with up to 64
// valid model names. bots.max is clamped to 1..8, so 0 becomes 1 and 12 becomes 8. "verify" is
// advertised only when runner information is given.
json::value makeHello(const HelloInfo& info) {
    json::object o;
    o["t"] = "hello";
    o["name"] = info.name.empty() ? json::string(texts::kUnnamedDevice) : cutString(info.name, kHelloNameMax);
    o["platform"] = info.platform;
    o["arch"] = cutString(info.arch, kArchMax);
    o["version"] = cutString(info.version, kVersionMax);
    if (info.runner) {
        json::array clis;
        for (const auto& cli : info.runner->clis) {
            if (clis.size() == kClisMax) break;
            json::object c;
            c["name"] = cli.name;
            c["version"] = cutString(cli.version, kVersionMax);
            c["signedIn"] = cli.signedIn;
            if (cli.models) {
                json::array models;
                for (const auto& m : *cli.models) {
                    if (models.size() == kModelsMax) break;
                    if (isModelName(m)) models.emplace_back(m);
                }
                c["models"] = std::move(models);
            }
            clis.emplace_back(std::move(c));
        }
        json::object runner;
        runner["clis"] = std::move(clis);
        runner["workRoot"] = cutString(info.runner->workRoot, kWorkRootMax);
        o["runner"] = std::move(runner);
    }
    if (info.bots) {
        json::object bots;
        bots["chromium"] = info.bots->chromium;
        bots["max"] = std::clamp(info.bots->max, 1, 8);
        o["bots"] = std::move(bots);
    }
    if (info.terminal) {
        json::object terminal;
        terminal["allowed"] = info.terminal->allowed;
        terminal["pty"] = info.terminal->pty;
        o["terminal"] = std::move(terminal);
    }
    if (info.runner) o["verify"] = true;
    return o;
}

json::value makePong() {
    return json::object{{"t", "pong"}};
}

json::value makeResult(std::string_view id, json::value data) {
    json::object o;
    o["t"] = "result";
    // The id is cut to 64 characters, the same as in the other wrappers that carry an id.
    o["id"] = cutString(id, kIdMax);
    o["ok"] = true;
    o["data"] = std::move(data);
    return o;
}

json::value makeResultError(std::string_view id, std::string_view message) {
    json::object o;
    o["t"] = "result";
    o["id"] = cutString(id, kIdMax);
    o["ok"] = false;
    o["error"] = cutString(message, kErrorMax);
    return o;
}

json::value turnStdout(std::string_view text) {
    auto e = event("stdout");
    e.get_object()["text"] = text;
    return e;
}

json::value turnStderr(std::string_view text) {
    auto e = event("stderr");
    e.get_object()["text"] = text;
    return e;
}

json::value turnHeartbeat() {
    return event("heartbeat");
}

json::value turnExit(std::int64_t exitCode) {
    auto e = event("exit");
    e.get_object()["exitCode"] = exitCode;
    return e;
}

json::value turnError(std::string_view message) {
    auto e = event("error");
    e.get_object()["message"] = cutString(message, kErrorMax);
    return e;
}

json::value turnSpecialists(json::array items) {
    // Keeps only the first 200 specialist items.
    if (items.size() > kSpecialistsMax) items.resize(kSpecialistsMax);
    auto e = event("specialists");
    e.get_object()["items"] = std::move(items);
    return e;
}

json::value makeRunEvent(std::string_view id, json::value ev) {
    if (auto* e = ev.if_object()) cutEventTexts(*e);
    json::object o;
    o["t"] = "run_event";
    o["id"] = cutString(id, kIdMax);
    o["event"] = std::move(ev);
    return o;
}

// Produces the same run_event stdout or stderr message as makeRunEvent, but writes it straight to
// text without building a JSON tree. The id is cut to 64 characters, and the output text is
// appended in full.
std::string runEventOutputText(std::string_view id, bool stderrStream, std::string_view text) {
    std::string out = R"({"t":"run_event","id":)";
    common::appendJsonString(out, common::cutToCodePoints(id, kIdMax));
    out += stderrStream ? R"(,"event":{"type":"stderr","text":)" : R"(,"event":{"type":"stdout","text":)";
    common::appendJsonString(out, text);
    out += "}}";
    return out;
}

json::value botLog(std::string_view level, std::string_view text) {
    auto e = event("log");
    e.get_object()["level"] = level;
    e.get_object()["text"] = cutString(text, kBotTextMax);
    return e;
}

json::value botError(std::string_view message) {
    auto e = event("error");
    e.get_object()["message"] = cutString(message, kErrorMax);
    return e;
}

json::value botResult(json::value output) {
    auto e = event("result");
    e.get_object()["output"] = std::move(output);
    return e;
}

json::value botExit(std::string_view status, std::int64_t durationMs) {
    auto e = event("exit");
    e.get_object()["status"] = status;
    // A negative duration is reported as 0.
    e.get_object()["durationMs"] = std::max<std::int64_t>(durationMs, 0);
    return e;
}

// Flattens the event into the message: its members sit beside "t" and "runId". For example,
// {"type":"log","text":"x"} becomes {"t":"bot_event","runId":…,"type":"log","text":"x"}. Event
// members named "t" or "runId" are skipped, so they cannot overwrite the envelope. A non-object
// event adds nothing.
json::value makeBotEvent(std::string_view runId, json::value ev) {
    json::object o;
    o["t"] = "bot_event";
    o["runId"] = cutString(runId, kIdMax);
    if (auto* e = ev.if_object()) {
        cutEventTexts(*e);
        for (auto& kv : *e) {
            if (kv.key() != "t" && kv.key() != "runId") o[kv.key()] = std::move(kv.value());
        }
    }
    return o;
}

json::value makeCliQuota(json::array reports) {
    // Keeps at most 4 reports with 12 windows each. A numeric usedPercent is clamped to 0..100 and
    // stored as a double, so 130 becomes 100.0. Items that are not objects pass through unchanged.
    if (reports.size() > kQuotaReportsMax) reports.resize(kQuotaReportsMax);
    for (auto& r : reports) {
        auto* report = r.if_object();
        if (!report) continue;
        cutMember(*report, "plan", 40);
        cutMember(*report, "detail", 300);
        capArray(*report, "windows", kQuotaWindowsMax);
        if (auto* windows = report->if_contains("windows"); windows && windows->is_array()) {
            for (auto& w : windows->get_array()) {
                auto* window = w.if_object();
                if (!window) continue;
                cutMember(*window, "label", 80);
                cutMember(*window, "resetsAt", 40);
                if (auto* p = window->if_contains("usedPercent"); p && p->is_number()) {
                    *p = std::clamp(p->to_number<double>(), 0.0, 100.0);
                }
            }
        }
    }
    json::object o;
    o["t"] = "cli_quota";
    o["items"] = std::move(reports);
    return o;
}

json::value makeApiKeys(json::array views) {
    // Keeps at most 50 key views. It cuts the id, label, hint (12 characters), check message (500
    // characters) and each money currency (8 characters).
    if (views.size() > kKeyViewsMax) views.resize(kKeyViewsMax);
    for (auto& v : views) {
        auto* view = v.if_object();
        if (!view) continue;
        cutMember(*view, "id", kIdMax);
        cutMember(*view, "label", 80);
        cutMember(*view, "hint", 12);
        if (auto* check = view->if_contains("check"); check && check->is_object()) {
            cutMember(check->get_object(), "message", 500);
            for (const char* money : {"balance", "spend"}) {
                if (auto* m = check->get_object().if_contains(money); m && m->is_object()) {
                    cutMember(m->get_object(), "currency", 8);
                }
            }
        }
    }
    json::object o;
    o["t"] = "api_keys";
    o["items"] = std::move(views);
    return o;
}

std::vector<json::value> makeTermOut(std::string_view id, std::string_view data) {
    std::vector<json::value> out;
    // The do-while always emits at least one message, so empty data still gives one term_out with
    // empty "data". Each chunk holds at most TERMINAL_MAX_OUTPUT code points; for a limit of N,
    // 2N+1 characters give three messages.
    do {
        const size_t end = common::codePointBoundary(data, TERMINAL_MAX_OUTPUT);
        json::object o;
        o["t"] = "term_out";
        o["id"] = id;
        o["data"] = data.substr(0, end);
        out.emplace_back(std::move(o));
        data.remove_prefix(end);
    } while (!data.empty());
    return out;
}

json::value makeTermOpened(std::string_view id, std::string_view cwd, std::string_view shell, bool pty) {
    json::object o;
    o["t"] = "term_opened";
    o["id"] = id;
    o["cwd"] = cutString(cwd, kTermCwdMax);
    o["shell"] = cutString(shell, kTermShellMax);
    o["pty"] = pty;
    return o;
}

json::value makeTermExit(std::string_view id, std::optional<std::int64_t> code,
                         std::optional<std::string_view> reason) {
    json::object o;
    o["t"] = "term_exit";
    o["id"] = id;
    // A missing exit code is sent as null, while a missing reason leaves the member out entirely.
    o["code"] = code ? json::value(*code) : json::value(nullptr);
    if (reason) o["reason"] = cutString(*reason, kTermReasonMax);
    return o;
}

json::value makeTermCaps(bool allowed, bool pty) {
    json::object o;
    o["t"] = "term_caps";
    o["allowed"] = allowed;
    o["pty"] = pty;
    return o;
}

}  // namespace velkarin::protocol
