/*
 * Exercises the builders for messages the node sends to the panel. checked() passes each built
 * message through validateNodeMessage, so every test shows both that the output is accepted and
 * how the builder cuts text, caps arrays and clamps numbers to fit. Lengths are compared in
 * Unicode code points with chars(), and multi-byte inputs such as ş, ğ and emoji show that cuts
 * fall on character boundaries. The text-only run event writer and the terminal output splitter
 * are compared against the ordinary builders, for identical text and for lossless splitting.
 */
#include "velkarin/protocol/builders.hpp"

#include <gtest/gtest.h>

#include "velkarin/common/json.hpp"
#include "velkarin/common/utf8.hpp"
#include "velkarin/protocol/messages.hpp"
#include "wire_test_helpers.hpp"

namespace velkarin::protocol {
namespace {

using test::expectValid;
using test::parse;

// Builds n copies of a possibly multi-byte unit, so repeat("ş", 80) is 80 code points but 160
// bytes.
std::string repeat(std::string_view unit, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += unit;
    return s;
}

// A built message must pass the panel's checks.
json::value checked(json::value message) {
    return expectValid(validateNodeMessage(std::move(message)));
}

// Counts code points rather than bytes, the unit every length in these tests is compared in.
size_t chars(const json::value& v) {
    return common::codePointCount(v.get_string());
}

TEST(Builders, HelloIsKeptWithinItsLimits) {
    HelloInfo info;
    info.name = repeat("ş", 100);
    info.platform = "darwin";
    info.arch = repeat("a", 30);
    info.version = repeat("9", 50);
    HelloInfo::Runner runner;
    for (int i = 0; i < 10; ++i) {
        // Each CLI gets 70 valid model names, and then an invalid one is put first, making 71
        // entries.
        HelloCli cli{"claude", repeat("1", 45), true, std::vector<std::string>{}};
        for (int m = 0; m < 70; ++m) cli.models->push_back("model-" + std::to_string(m));
        cli.models->insert(cli.models->begin(), "Not-A-Model");
        runner.clis.push_back(cli);
    }
    // Clearing the second CLI's optional model list checks that an absent list is left out of the
    // message rather than sent empty.
    runner.clis[1].models.reset();
    runner.workRoot = "/w";
    info.runner = runner;
    info.bots = HelloInfo::Bots{true, 20};
    info.terminal = HelloInfo::Terminal{true, false};

    // Expected cuts: name 100 to 80, arch 30 to 20, version 50 to 40, CLIs 10 to 8, models 71 to
    // 70 once the invalid name is dropped and then capped at 64, and bots.max 20 to 8. verify is
    // added because a runner is present.
    auto v = checked(makeHello(info));
    EXPECT_EQ(chars(v.at("name")), 80u);
    EXPECT_EQ(v.at("name").get_string(), repeat("ş", 80));
    EXPECT_EQ(chars(v.at("arch")), 20u);
    EXPECT_EQ(chars(v.at("version")), 40u);
    const auto& clis = v.at("runner").at("clis").get_array();
    ASSERT_EQ(clis.size(), 8u);
    EXPECT_EQ(chars(clis[0].at("version")), 40u);
    const auto& models = clis[0].at("models").get_array();
    ASSERT_EQ(models.size(), 64u);
    EXPECT_EQ(models[0], "model-0");  // the invalid name is left out
    EXPECT_FALSE(clis[1].get_object().contains("models"));
    EXPECT_EQ(v.at("bots").at("max"), 8);
    EXPECT_EQ(v.at("terminal").at("allowed"), true);
    EXPECT_EQ(v.at("verify"), true);
}

TEST(Builders, HelloWithoutRunnerHasNeitherRunnerNorVerify) {
    // An empty name is replaced by a default device name. With runner, bots and terminal all
    // absent, the message holds only t and the four basic members.
    HelloInfo info{"", "linux", "x64", "0.1.0", std::nullopt, std::nullopt, std::nullopt};
    auto v = checked(makeHello(info));
    EXPECT_EQ(v, parse(R"({"t":"hello","name":"cihaz","platform":"linux","arch":"x64","version":"0.1.0"})"));
}

TEST(Builders, ResultsCutIdAndError) {
    auto ok = checked(makeResult("c-1", parse(R"({"path":"/a","size":3})")));
    EXPECT_EQ(ok, parse(R"({"t":"result","id":"c-1","ok":true,"data":{"path":"/a","size":3}})"));
    // The 100-character id is cut to 64, and the error of 5000 two-byte characters is cut to 4000.
    auto err = checked(makeResultError(std::string(100, 'i'), repeat("ğ", 5000)));
    EXPECT_EQ(chars(err.at("id")), 64u);
    EXPECT_EQ(err.at("error").get_string(), repeat("ğ", 4000));
    EXPECT_EQ(err.at("ok"), false);
}

TEST(Builders, RunEventsCutErrorsAndCapSpecialists) {
    EXPECT_EQ(checked(makeRunEvent("r", turnStdout("çıktı"))),
              parse(R"({"t":"run_event","id":"r","event":{"type":"stdout","text":"çıktı"}})"));
    checked(makeRunEvent("r", turnStderr("x")));
    checked(makeRunEvent("r", turnHeartbeat()));
    EXPECT_EQ(checked(makeRunEvent("r", turnExit(137))).at("event").at("exitCode"), 137);
    // 4001 four-byte emoji cut to exactly 4000 shows error messages are cut by code point, never
    // in the middle of a character.
    auto e = checked(makeRunEvent("r", turnError(repeat("😀", 4001))));
    EXPECT_EQ(e.at("event").at("message").get_string(), repeat("😀", 4000));
    // An event built elsewhere is cut on its way out too.
    auto raw =
        checked(makeRunEvent("r", json::object{{"type", "error"}, {"message", std::string(5000, 'x')}}));
    EXPECT_EQ(chars(raw.at("event").at("message")), 4000u);
    // A specialists list of 250 items is capped at 200. The raw event below, with 201 default
    // items, shows the cap also applies to events not made by turnSpecialists.
    auto s = checked(makeRunEvent("r", turnSpecialists(json::array(250, json::object{{"id", "x"}}))));
    EXPECT_EQ(s.at("event").at("items").get_array().size(), 200u);
    auto rawSpecialists =
        checked(makeRunEvent("r", json::object{{"type", "specialists"}, {"items", json::array(201)}}));
    EXPECT_EQ(rawSpecialists.at("event").at("items").get_array().size(), 200u);
}

TEST(Builders, OutputEventsWrittenStraightFromTheTextAreTheSameMessage) {
    const std::string longId = repeat("ı", 300);  // cut like any other id
    // runEventOutputText must produce byte-for-byte the same text as stringifying makeRunEvent.
    // This is checked across an id needing escapes, an id long enough to be cut, empty text, a
    // quote, a backslash, a control character, a tab, an emoji and about 120000 characters of
    // output, on both streams.
    for (const std::string& id : {std::string("r"), std::string("a\"b"), longId}) {
        for (const std::string& text :
             {std::string(), std::string("çıktı\n"), std::string("\"\\\x01\t😀"), repeat("satır\n", 20000)}) {
            for (bool stderrStream : {false, true}) {
                const auto expected = makeRunEvent(id, stderrStream ? turnStderr(text) : turnStdout(text));
                const std::string wire = runEventOutputText(id, stderrStream, text);
                EXPECT_EQ(wire, common::stringifyJson(expected));
                // Parsing and validating the hand-written text confirms it is also a well-formed
                // message.
                checked(parse(wire));
            }
        }
    }
}

TEST(Builders, BotEventsCarryTheRunIdBesideTheEventMembers) {
    // Event members sit beside t and runId at the top level, unlike run_event, which nests them
    // under event.
    EXPECT_EQ(checked(makeBotEvent("b1", botLog("warn", "engellendi: x"))),
              parse(R"({"t":"bot_event","runId":"b1","type":"log","level":"warn","text":"engellendi: x"})"));
    EXPECT_EQ(chars(checked(makeBotEvent("b1", botLog("info", repeat("ı", 4500)))).at("text")), 4000u);
    EXPECT_EQ(chars(checked(makeBotEvent("b1", botError(std::string(4500, 'e')))).at("message")), 4000u);
    EXPECT_EQ(checked(makeBotEvent("b1", botResult(parse(R"({"a":[1,2]})")))).at("output"),
              parse(R"({"a":[1,2]})"));
    // A negative duration of -5 is clamped to 0.
    auto exit = checked(makeBotEvent("b1", botExit("cancelled", -5)));
    EXPECT_EQ(exit.at("status"), "cancelled");
    EXPECT_EQ(exit.at("durationMs"), 0);
    // An event cannot overwrite the envelope.
    auto v = checked(
        makeBotEvent("b1", json::object{{"type", "error"}, {"message", "m"}, {"t", "x"}, {"runId", "y"}}));
    EXPECT_EQ(v.at("t"), "bot_event");
    EXPECT_EQ(v.at("runId"), "b1");
}

TEST(Builders, QuotaReportsAreCappedAndClamped) {
    json::array reports;
    for (int i = 0; i < 6; ++i) {
        json::array windows;
        for (int w = 0; w < 15; ++w) {
            windows.push_back(json::object{{"id", "w" + std::to_string(w)},
                                           {"label", repeat("ö", 90)},
                                           {"usedPercent", 104},
                                           {"resetsAt", nullptr},
                                           {"windowMinutes", 300}});
        }
        reports.push_back(json::object{{"cli", "claude"},
                                       {"status", "ok"},
                                       {"plan", std::string(50, 'p')},
                                       {"windows", windows},
                                       {"detail", std::string(400, 'd')}});
    }
    // Six reports are capped to 4 and 15 windows to 12; usedPercent 104 is clamped to 100; label
    // goes from 90 to 80, plan from 50 to 40 and detail from 400 to 300 characters.
    auto v = checked(makeCliQuota(reports));
    const auto& items = v.at("items").get_array();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].at("windows").get_array().size(), 12u);
    EXPECT_EQ(items[0].at("windows").at(0).at("usedPercent").to_number<double>(), 100.0);
    EXPECT_EQ(chars(items[0].at("windows").at(0).at("label")), 80u);
    EXPECT_EQ(chars(items[0].at("plan")), 40u);
    EXPECT_EQ(chars(items[0].at("detail")), 300u);
}

TEST(Builders, KeyViewsAreCappedAndCut) {
    json::array views;
    for (int i = 0; i < 60; ++i) {
        views.push_back(json::object{
            {"id", "k" + std::to_string(i)},
            {"provider", "openai"},
            {"label", repeat("é", 100)},
            {"hint", "…abcdefghijklmnop"},
            {"createdAt", 1700000000000},
            {"check", json::object{{"at", 1},
                                   {"status", "error"},
                                   {"message", std::string(600, 'm')},
                                   {"spend", json::object{{"amount", 2}, {"currency", "USDOLLARS"}}}}}});
    }
    // 60 keys are capped at 50. label goes from 100 to 80, the hint from 17 to 12 code points
    // counting its leading ellipsis, the check message from 600 to 500, and the currency from 9 to
    // 8 characters.
    auto v = checked(makeApiKeys(views));
    const auto& items = v.at("items").get_array();
    ASSERT_EQ(items.size(), 50u);
    EXPECT_EQ(chars(items[0].at("label")), 80u);
    EXPECT_EQ(items[0].at("hint"), "…abcdefghijk");
    EXPECT_EQ(chars(items[0].at("check").at("message")), 500u);
    EXPECT_EQ(items[0].at("check").at("spend").at("currency"), "USDOLLAR");
}

TEST(Builders, TerminalOutputIsSplitNotCut) {
    const std::string data = repeat("ü", 1048576 + 10);
    // Data of 1048576 + 10 two-byte characters becomes two term_out messages, the first holding
    // exactly 1048576 code points, and joining the parts restores the input, so nothing is
    // dropped.
    auto parts = makeTermOut("s1", data);
    ASSERT_EQ(parts.size(), 2u);
    std::string joined;
    for (auto& p : parts) {
        auto v = checked(p);
        joined += std::string(v.at("data").get_string());
    }
    EXPECT_EQ(joined, data);
    EXPECT_EQ(chars(parts[0].at("data")), 1048576u);

    // Empty data still yields exactly one message, with an empty data member rather than an empty
    // list of parts.
    auto one = makeTermOut("s1", "");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(checked(one[0]), parse(R"({"t":"term_out","id":"s1","data":""})"));
}

TEST(Builders, TerminalLifecycleMessages) {
    // The 2001-character cwd is cut to 1024 and the 300-character shell to 200.
    auto opened = checked(makeTermOpened("s1", "/" + std::string(2000, 'c'), std::string(300, 's'), true));
    EXPECT_EQ(chars(opened.at("cwd")), 1024u);
    EXPECT_EQ(chars(opened.at("shell")), 200u);
    // A missing exit code is sent as null next to the reason. With code 0 and no reason, the
    // reason member is absent altogether.
    EXPECT_EQ(
        checked(makeTermExit("s1", std::nullopt, "bu düğüm terminal açmıyor (sürüm eski)")),
        parse(
            R"j({"t":"term_exit","id":"s1","code":null,"reason":"bu düğüm terminal açmıyor (sürüm eski)"})j"));
    EXPECT_EQ(checked(makeTermExit("s1", 0)), parse(R"({"t":"term_exit","id":"s1","code":0})"));
    // A reason of 600 characters is cut to 500.
    EXPECT_EQ(chars(checked(makeTermExit("s1", 1, repeat("ş", 600))).at("reason")), 500u);
    EXPECT_EQ(checked(makeTermCaps(true, false)), parse(R"({"t":"term_caps","allowed":true,"pty":false})"));
    EXPECT_EQ(checked(makePong()), parse(R"({"t":"pong"})"));
}

TEST(Builders, CutTextNeverSplitsACharacter) {
    // The limit counts code points: with 3, the four-byte emoji is kept whole after a and the
    // two-byte ş. A limit above the length returns the text unchanged.
    EXPECT_EQ(cutText("aş😀b", 3), "aş😀");
    EXPECT_EQ(cutText("aş😀b", 2), "aş");
    EXPECT_EQ(cutText("abc", 5), "abc");
}

}  // namespace
}  // namespace velkarin::protocol
