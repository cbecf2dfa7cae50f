// Property checks over thousands of random messages: validation never crashes, a problem's path
// starts at a member that exists, and validating a validated message again changes nothing.
#include <gtest/gtest.h>

#include <random>

#include "velkarin/protocol/bot_manifest.hpp"
#include "velkarin/protocol/device_actions.hpp"
#include "velkarin/protocol/key_calls.hpp"
#include "velkarin/protocol/messages.hpp"
#include "velkarin/protocol/mirror_calls.hpp"
#include "velkarin/protocol/terminal_messages.hpp"
#include "velkarin/protocol/turn_body.hpp"
#include "wire_test_helpers.hpp"

namespace velkarin::protocol {
namespace {

using test::parse;

const char* const kTypes[] = {
    "welcome",    "config",    "ping",     "run",         "run_cancel", "bot_run",   "bot_cancel",
    "call",       "mirror",    "keys",     "verify",      "term_open",  "term_in",   "term_resize",
    "term_close", "term_dirs", "hello",    "pong",        "result",     "run_event", "bot_event",
    "cli_quota",  "api_keys",  "term_out", "term_opened", "term_exit",  "term_caps", "nope"};

const char* const kNames[] = {
    "t",        "id",          "body",    "action",     "params",   "op",       "root",
    "files",    "paths",       "runId",   "botId",      "manifest", "level",    "hardFloor",
    "deviceId", "cols",        "rows",    "data",       "type",     "event",    "items",
    "path",     "content",     "base64",  "keyId",      "fields",   "provider", "hooks",
    "rules",    "conditions",  "pattern", "operator",   "name",     "version",  "sites",
    "schedule", "credentials", "secrets", "timeoutSec", "agentId",  "prompt",   "model",
    "url",      "x",           "text",    "message",    "status",   "code",     "repo"};

const char* const kTexts[] = {
    "",       "a",      "read",   "auto",      "regex_match",  "(a+)+",     "https://x.com",
    "1.0.0",  "@daily", "../x",   "C:\\x",     "mirror_write", "keys_add",  "read_file",
    "stdout", "ş😀",     "openai", "term_open", "fiyat-takip",  "* * * * *", "bash"};

class RandomJson {
  public:
    // One seed fixes the whole sequence of values and mutations, so any failing input can be
    // produced again.
    explicit RandomJson(uint32_t seed) : rng_(seed) {}

    // Returns a uniform value in [0, n-1]. Every caller passes a constant or the size of a
    // container it has already checked is non-empty.
    size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

    // When depth is 0 or less, only the six scalar cases (0..5) can be drawn, so the recursion
    // through object() and arrays always ends. For example, value(0) never returns a container.
    json::value value(int depth) {
        switch (below(depth > 0 ? 9 : 6)) {
            case 0:
                return nullptr;
            case 1:
                return below(2) == 1;
            case 2:
                // Integers fall in [-100, 4899], so some are negative and some are zero.
                return static_cast<std::int64_t>(below(5000)) - 100;
            case 3:
                return std::uniform_real_distribution<double>(-1e6, 1e6)(rng_);
            case 4:
                return kTexts[below(std::size(kTexts))];
            case 5:
                // A run of 0..69 copies of one random lowercase letter, which produces both empty
                // and long strings.
                return json::string(below(70), static_cast<char>('a' + below(26)));
            case 6:
            // Cases 6 and 7 both build an object, so when depth > 0 an object is twice as likely
            // as an array.
            case 7:
                // Nested objects are built with message=false, so they carry a "t" member only one
                // time in three.
                return object(depth - 1, false);
            default: {
                json::array a;
                // Builds 0..4 items, each one level shallower.
                for (size_t i = below(5); i > 0; --i) a.push_back(value(depth - 1));
                return a;
            }
        }
    }

    // With message=true the "t" member is always set first. Then 0..6 members follow with names
    // drawn from kNames. A repeated name overwrites the earlier value, and drawing "t" can replace
    // the type tag with a non-string.
    json::value object(int depth, bool message) {
        json::object o;
        if (message || below(3) == 0) o["t"] = kTypes[below(std::size(kTypes))];
        for (size_t i = below(7); i > 0; --i) o[kNames[below(std::size(kNames))]] = value(depth);
        return o;
    }

    // Replaces, removes or adds a member somewhere inside `v`.
    void mutate(json::value& v, int depth) {
        if (auto* o = v.if_object(); o && !o->empty()) {
            // Selects a random member by its position.
            auto it = o->begin() + static_cast<std::ptrdiff_t>(below(o->size()));
            switch (below(4)) {
                case 0:
                    // Replaces the member's value with a fresh value of depth 2.
                    it->value() = value(2);
                    return;
                case 1:
                    o->erase(it);
                    return;
                // Assigning through a random name adds a member, or it replaces that member's
                // value when the name is already present.
                case 2:
                    (*o)[kNames[below(std::size(kNames))]] = value(2);
                    return;
                default:
                    // When depth reaches 0 this branch changes nothing, so a mutation can leave
                    // the message as it was.
                    if (depth > 0) mutate(it->value(), depth - 1);
                    return;
            }
        }
        // This branch runs only for a non-empty array, because a non-empty object has already
        // returned. Scalars and empty containers are left unchanged.
        if (auto* a = v.if_array(); a && !a->empty()) {
            auto& item = (*a)[below(a->size())];
            // Half the time the item is replaced outright. Otherwise the mutation goes into the
            // item.
            if (below(2) == 0) {
                item = value(2);
            } else if (depth > 0) {
                mutate(item, depth - 1);
            }
        }
    }

  private:
    // The generator is the only state. Every method advances it, so the order of calls decides
    // every output.
    std::mt19937 rng_;
};

// Real messages the mutations start from.
std::vector<json::value> templates() {
    // Each template is a complete message from one of the two directions.
    // UnmutatedTemplatesAreValid checks that each is accepted by the panel or the node validator.
    return {
        parse(R"({"t":"welcome","deviceId":"d","level":"auto","hardFloor":false})"),
        parse(
            R"({"t":"run","id":"r1","body":{"runId":"r1","agentId":"atlas","prompt":"p","model":"m","timeoutSec":60,
            "hooks":{"profile":"strict","rules":[{"id":"r-1","name":"Kural","event":"bash","message":"Dikkat",
            "conditions":[{"field":"command","operator":"regex_match","pattern":"rm\\s+-rf"}]}]}}})"),
        parse(R"({"t":"bot_run","runId":"b1","botId":"x","manifest":{"name":"a","version":"1.0.0",
            "sites":["https://a.com"],"credentials":[{"name":"c","fields":["u","p"]}],"schedule":"0 9 * * 1-5"},
            "files":{"bot.ts":"x"},"secrets":{"c":{"u":"x"}},"timeoutSec":30})"),
        parse(R"({"t":"call","id":"c1","action":"desktop_act","params":{"type":"click","x":1,"y":2}})"),
        parse(
            R"({"t":"mirror","id":"m1","op":"mirror_write","root":"/v","files":[{"path":"a.md","content":"x"}]})"),
        parse(R"({"t":"keys","id":"k1","op":"keys_add","provider":"openai","fields":{"apiKey":"sk"}})"),
        parse(R"({"t":"term_open","id":"s","cols":80,"rows":24})"),
        parse(R"({"t":"hello","name":"n","platform":"linux","arch":"x","version":"1",
            "runner":{"clis":[{"name":"api","version":"1","signedIn":true,"models":["openai"]}],"workRoot":"/w"}})"),
        parse(R"({"t":"bot_event","runId":"b","type":"artifact","name":"a.png","size":3,"data":"AAAA"})"),
        parse(R"({"t":"cli_quota","items":[{"cli":"codex","status":"ok","plan":null,"windows":[{"id":"weekly",
            "label":"Haftalık","usedPercent":5,"resetsAt":null,"windowMinutes":10080}]}]})"),
    };
}

// The first segment of a problem's path names a member of the message (or is empty).
void expectPathInMessage(const json::value& message, const Checked& c) {
    // Valid results have no problem to check. A problem with an empty path concerns the whole
    // message and names no member.
    if (c.ok() || c.problem().path.empty()) return;
    const std::string& path = c.problem().path;
    // Takes the path up to the first dot. When there is no dot, find returns npos and substr keeps
    // the whole path. For example, "body.hooks.rules.0.id" gives "body".
    const std::string first = path.substr(0, path.find('.'));
    const auto* o = message.if_object();
    // ASSERT in a void helper returns only from this helper. The test loop goes on.
    ASSERT_NE(o, nullptr);
    // A missing required member (also one inside a default) is reported at a name the message lacks.
    EXPECT_TRUE(o->contains(first) || c.problem().message == "gerekli")
        << path << ": " << c.problem().message;
}

// A valid result validated a second time must again be accepted and must come back equal. Any
// normalisation (defaults filled in, members dropped, text trimmed) must therefore already be
// complete after the first pass.
void expectIdempotent(Checked c, Checked (*validate)(json::value)) {
    if (!c.ok()) return;
    // Copied because validate takes its argument by value. This keeps `once` intact for the
    // comparison at the end.
    const json::value once = c.value();
    Checked again = validate(once);
    ASSERT_TRUE(again.ok()) << again.problem().path << ": " << again.problem().message << " in "
                            << common::stringifyJson(once);
    EXPECT_EQ(again.value(), once);
}

TEST(RandomMessages, ValidationIsTotalAndIdempotent) {
    // A fixed seed means every run checks the same 4000 inputs.
    RandomJson random(20240611);
    const auto bases = templates();
    // Every validator has the same signature, Checked(json::value), so one loop can drive all
    // nine.
    Checked (*const validators[])(json::value) = {
        validatePanelMessage, validateNodeMessage, validateTurnBody, validateBotRun,         validateBotEvent,
        validateDeviceAction, validateMirrorCall,  validateKeyCall,  validateTerminalMessage};
    // The count covers all nine validators, so one input can add up to nine.
    size_t accepted = 0;
    // Even iterations build a fully random message. Odd iterations copy a template and apply 1 to
    // 3 mutations, each going at most 4 levels deep.
    for (int i = 0; i < 4000; ++i) {
        json::value message;
        if (i % 2 == 0) {
            message = random.object(4, true);
        } else {
            // Copied from the templates, so later mutations never change bases.
            message = bases[random.below(bases.size())];
            for (size_t m = 1 + random.below(3); m > 0; --m) random.mutate(message, 4);
        }
        for (auto validate : validators) {
            // The message is copied into the by-value parameter, so each validator sees the same
            // unmutated input.
            Checked c = validate(message);
            accepted += c.ok();
            // Only the two top-level message validators are held to the rule that a problem path
            // begins at a member of the message.
            if (validate == validatePanelMessage || validate == validateNodeMessage)
                expectPathInMessage(message, c);
            // c is moved only after the path check has finished with it.
            expectIdempotent(std::move(c), validate);
        }
    }
    // The mutations keep enough messages valid for the idempotence check to mean something.
    EXPECT_GT(accepted, 500u);
}

// Each real template must be accepted as either a panel message or a node message.
TEST(RandomMessages, UnmutatedTemplatesAreValid) {
    for (const auto& t : templates()) {
        const bool panel = validatePanelMessage(t).ok();
        const bool node = validateNodeMessage(t).ok();
        EXPECT_TRUE(panel || node) << common::stringifyJson(t);
    }
}

}  // namespace
}  // namespace velkarin::protocol
