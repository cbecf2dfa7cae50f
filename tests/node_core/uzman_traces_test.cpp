/*
 * Tests that turn agy sub-agent records and transcripts into specialist traces, and traces into
 * one wire event. traceFromTranscript takes the JSON lines of one transcript. It counts model
 * steps, estimates tokens from a running character total, takes start and end times, and lists
 * tool calls with a short detail. specialistsEvent wraps the traces into a single event. The
 * BrainFolder fixture writes records and transcripts under a temporary .gemini home with chosen
 * modification times, so collectSpecialists can be checked for what it reports, how it orders and
 * caps results, and when it fails.
 */
#include "specialists/uzman_traces.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "test_support.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::node_core {
namespace {

namespace fs = std::filesystem;
namespace json = common::json;
using Clock = std::chrono::system_clock;
using velkarin::testing::TempDir;

using velkarin::testing::repeat;

// One transcript line to build. The defaults make a counted model step with no content, no tool
// calls and no time.
struct Step {
    std::string source = "MODEL";
    std::string type = "PLANNER_RESPONSE";
    std::optional<std::string> content = std::nullopt;
    std::optional<json::value> toolCalls = std::nullopt;
    std::optional<std::string> createdAt = std::nullopt;
};

// Serialises a Step as one transcript line and leaves out each field that is unset. A missing
// content or tool_calls field is how the tests reach the fallbacks.
std::string line(const Step& s) {
    json::object o{{"source", s.source}, {"type", s.type}};
    if (s.content) o["content"] = *s.content;
    if (s.toolCalls) o["tool_calls"] = *s.toolCalls;
    if (s.createdAt) o["created_at"] = *s.createdAt;
    return json::serialize(o);
}

// Parses JSON the tests wrote themselves. A parse failure is reported as a test failure and yields
// a null value instead of aborting the test.
json::value parse(std::string_view text) {
    auto v = common::parseJson(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? *v : json::value();
}

// Tokens are cumulative: each model step is charged for the whole context so far, rounded up. That
// gives 400/4, 800/4 and 1200/4.
TEST(TraceFromTranscript, ThreeModelStepsOf400Characters) {
    // 398 characters of content and "[]" for the missing tool calls make 400 each.
    const Step s{.content = repeat("a", 398)};
    const auto trace = traceFromTranscript(std::vector<std::string>{line(s), line(s), line(s)});
    EXPECT_EQ(trace.steps, 3u);
    // The running totals are 100, 200 and 300, and the expected value is their sum.
    EXPECT_EQ(trace.tokens, 100u + 200u + 300u);
    EXPECT_TRUE(trace.hasSteps);
}

// Each case is one transcript. For example, "rounded up" is 3 characters of content plus "[]",
// which is 5 characters, and (5+3)/4 gives 2.
TEST(TraceFromTranscript, TokenEstimates) {
    const std::string calls = R"([{"name":"run_command","args":{"CommandLine":"ls"}}])";
    struct Case {
        std::string name;
        std::vector<std::string> lines;
        uint64_t steps, tokens;
    };
    // In "steps of other sources", the user step adds 100 plus 2 characters and the model step
    // adds 400. In "another type", the checkpoint's 400 characters still raise the total to 800,
    // giving 200, although that step is not counted.
    const Case cases[] = {
        {"rounded up", {line({.content = "abc"})}, 1, 2},
        {"characters, not bytes", {line({.content = repeat("ş", 398)})}, 1, 100},
        {"steps of other sources add to the context only",
         {line({.source = "USER_EXPLICIT", .type = "USER_INPUT", .content = repeat("u", 100)}),
          line({.content = repeat("a", 398)})},
         1,
         (102 + 400 + 3) / 4},
        {"model steps of another type are not counted",
         {line({.type = "CHECKPOINT", .content = repeat("c", 398)}), line({.content = repeat("a", 398)})},
         1,
         200},
        {"tool calls add their JSON text",
         {line({.content = "x", .toolCalls = parse(calls)})},
         1,
         (1 + calls.size() + 3) / 4},
        {"null tool calls count as an empty list",
         {line({.content = repeat("a", 2), .toolCalls = json::value(nullptr)})},
         1,
         1},
        {"no content", {line({})}, 1, 1},
        {"no steps", {}, 0, 0},
    };
    // The case name is streamed into every assertion so a failure shows which case it came from.
    for (const auto& c : cases) {
        const auto trace = traceFromTranscript(c.lines);
        EXPECT_EQ(trace.steps, c.steps) << c.name;
        EXPECT_EQ(trace.tokens, c.tokens) << c.name;
    }
}

// Blank lines, lines that are not JSON, JSON that is not an object, cut-off objects and invalid
// UTF-8 are all dropped without error. Only the two whole good lines count.
TEST(TraceFromTranscript, GarbageAndPartialLinesAreSkipped) {
    const Step s{.content = repeat("a", 398), .createdAt = "2025-03-01T10:00:00Z"};
    const std::string good = line(s);
    const auto trace = traceFromTranscript(std::vector<std::string>{
        "", "   \t", "bu bir adım değil", good, "[1,2,3]", "42", "null", "\"metin\"", "{\"content\":\"yarım",
        good, "\xFF\xFE{}", good.substr(0, good.size() / 2)});
    EXPECT_EQ(trace.steps, 2u);
    EXPECT_EQ(trace.tokens, 100u + 200u);
    // The end time comes from the last line that parsed, not from the broken line after it.
    EXPECT_EQ(trace.endedAt, "2025-03-01T10:00:00Z");
}

// The start time is taken from the first step whatever its source. The end time is taken from the
// last step.
TEST(TraceFromTranscript, StartAndEndComeFromTheFirstAndLastStep) {
    auto trace = traceFromTranscript(std::vector<std::string>{
        line({.source = "USER", .type = "USER_INPUT", .createdAt = "2025-03-01T10:00:00Z"}),
        line({.createdAt = "2025-03-01T10:00:05Z"}), line({.createdAt = "2025-03-01T10:01:00Z"})});
    EXPECT_EQ(trace.startedAt, "2025-03-01T10:00:00Z");
    EXPECT_EQ(trace.endedAt, "2025-03-01T10:01:00Z");

    // The last step has no created_at. The end time is then left empty instead of falling back to
    // an earlier step.
    trace =
        traceFromTranscript(std::vector<std::string>{line({.createdAt = "2025-03-01T10:00:05Z"}), line({})});
    EXPECT_EQ(trace.startedAt, "2025-03-01T10:00:05Z");
    EXPECT_EQ(trace.endedAt, std::nullopt);

    // A transcript with no parseable step reports no steps and no times.
    trace = traceFromTranscript(std::vector<std::string>{"çöp"});
    EXPECT_FALSE(trace.hasSteps);
    EXPECT_EQ(trace.startedAt, std::nullopt);
    EXPECT_EQ(trace.endedAt, std::nullopt);
}

// The detail comes from the call's arguments. For call_mcp_tool only ToolName is used. Otherwise
// CommandLine wins over the path keys, empty strings and non-string values are passed over, and
// arguments given as a JSON string or under "arguments" are read too. The text is cut to 120
// characters, not bytes.
TEST(TraceFromTranscript, ToolDetails) {
    struct Case {
        std::string name;
        std::string call;
        std::optional<std::string> detail;
    };
    const Case cases[] = {
        {"office tool", R"({"name":"call_mcp_tool","args":{"ServerName":"office","ToolName":"gorev_ekle"}})",
         "gorev_ekle"},
        {"office tool without a tool name", R"({"name":"call_mcp_tool","args":{"CommandLine":"ls"}})",
         std::nullopt},
        {"command", R"({"name":"run_command","args":{"CommandLine":"npm test","Cwd":"/w"}})", "npm test"},
        {"file", R"({"name":"view_file","args":{"AbsolutePath":"/w/a.ts"}})", "/w/a.ts"},
        {"folder", R"({"name":"list_dir","args":{"DirectoryPath":"/w/src"}})", "/w/src"},
        {"target", R"({"name":"write_to_file","args":{"TargetFile":"/w/b.ts","CodeContent":"x"}})",
         "/w/b.ts"},
        {"command line first",
         R"({"name":"x","args":{"TargetFile":"/t","AbsolutePath":"/a","CommandLine":"c"}})", "c"},
        {"empty texts are passed over", R"({"name":"x","args":{"CommandLine":"","AbsolutePath":"/a"}})",
         "/a"},
        {"non-text values are passed over", R"({"name":"x","args":{"CommandLine":5,"DirectoryPath":"/d"}})",
         "/d"},
        {"no arguments", R"({"name":"finish"})", std::nullopt},
        {"arguments without a known key", R"({"name":"grep_search","args":{"Query":"TODO"}})", std::nullopt},
        {"arguments as JSON text", R"({"name":"run_command","args":"{\"CommandLine\":\"make\"}"})", "make"},
        {"arguments as broken JSON text", R"({"name":"run_command","args":"{\"CommandLine\":"})",
         std::nullopt},
        {"arguments under their long name", R"({"name":"run_command","arguments":{"CommandLine":"ls -la"}})",
         "ls -la"},
        {"cut to 120 characters",
         R"({"name":"run_command","args":{"CommandLine":")" + repeat("ş", 130) + R"("}})", repeat("ş", 120)},
    };
    for (const auto& c : cases) {
        // Each call is wrapped as a one-element list on a timed model step, so the tool's time
        // should equal the step's created_at.
        const auto trace = traceFromTranscript(std::vector<std::string>{
            line({.toolCalls = parse("[" + c.call + "]"), .createdAt = "2025-03-01T10:00:00Z"})});
        ASSERT_EQ(trace.tools.size(), 1u) << c.name;
        EXPECT_EQ(trace.tools[0].detail, c.detail) << c.name;
        EXPECT_EQ(trace.tools[0].at, "2025-03-01T10:00:00Z") << c.name;
    }
}

// Only calls that are objects with a non-empty string name are listed. Calls on a SYSTEM step are
// ignored, and so is a tool_calls value that is not a list, although that step still counts. Tool
// times are empty because no step has a created_at.
TEST(TraceFromTranscript, OnlyNamedCallsOfModelStepsAreListed) {
    const auto calls =
        parse(R"([{"name":"view_file"},{"args":{}},{"name":""},"run_command",{"name":"finish"}])");
    const auto trace = traceFromTranscript(std::vector<std::string>{
        line({.source = "SYSTEM", .type = "PLANNER_RESPONSE", .toolCalls = calls}),
        line({.toolCalls = calls}),
        line({.toolCalls = parse(R"({"name":"not_a_list"})")}),
    });
    ASSERT_EQ(trace.tools.size(), 2u);
    EXPECT_EQ(trace.tools[0].name, "view_file");
    EXPECT_EQ(trace.tools[0].at, std::nullopt);
    EXPECT_EQ(trace.tools[1].name, "finish");
    EXPECT_EQ(trace.steps, 2u);
}

// A finished trace with two tools, one of which has no detail or time, used as the reference item
// on the wire.
SpecialistTrace sampleTrace() {
    SpecialistTrace t;
    t.card = "kod-inceleme";
    t.role = "İnceleyici";
    t.conversationId = "c-1";
    t.transcript.startedAt = "2025-03-01T10:00:00Z";
    t.transcript.endedAt = "2025-03-01T10:02:00Z";
    t.transcript.hasSteps = true;
    t.transcript.steps = 2;
    t.transcript.tools = {{"run_command", "npm test", "2025-03-01T10:01:00Z"},
                          {"finish", std::nullopt, std::nullopt}};
    t.transcript.tokens = 321;
    return t;
}

// The expected string fixes key order and null output for empty optionals. A trace without steps
// is shown with role "", null times and state "unknown". Every item carries cli "agy" and
// tokensEstimated true.
TEST(SpecialistsEvent, ItemsInTheirWireForm) {
    SpecialistTrace unknown;
    unknown.card = "bilinmiyor";
    unknown.conversationId = "c-2";
    const auto event = specialistsEvent(std::vector<SpecialistTrace>{sampleTrace(), unknown});
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(
        json::serialize(*event),
        R"({"type":"specialists","items":[)"
        R"({"card":"kod-inceleme","role":"İnceleyici","cli":"agy","conversationId":"c-1",)"
        R"("startedAt":"2025-03-01T10:00:00Z","endedAt":"2025-03-01T10:02:00Z","state":"done","steps":2,)"
        R"("tools":[{"name":"run_command","detail":"npm test","at":"2025-03-01T10:01:00Z"},)"
        R"({"name":"finish","detail":null,"at":null}],"tokens":321,"tokensEstimated":true},)"
        R"({"card":"bilinmiyor","role":"","cli":"agy","conversationId":"c-2","startedAt":null,"endedAt":null,)"
        R"("state":"unknown","steps":0,"tools":[],"tokens":0,"tokensEstimated":true}]})");
}

// No traces give no event at all. The list is cut to its first 200 items.
TEST(SpecialistsEvent, NothingWhenNoSpecialistRanAndAtMost200Items) {
    EXPECT_EQ(specialistsEvent(std::vector<SpecialistTrace>{}), std::nullopt);
    std::vector<SpecialistTrace> many(250, sampleTrace());
    const auto event = specialistsEvent(many);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->at("items").as_array().size(), 200u);
}

// Sets both the access and the modification time of the file, splitting nanoseconds since the
// epoch into seconds and a remainder. Flag 0 follows symlinks, which the linked-home test relies
// on.
void setModified(const fs::path& path, Clock::time_point at) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    const timespec times[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// An overlay home whose brain folder holds conversations with sub-agent records, as agy leaves them.
class BrainFolder : public ::testing::Test {
  protected:
    // Root of agy's conversation folders inside the temporary home.
    fs::path brain() const { return dir / ".gemini/antigravity-cli/brain"; }

    // Writes a file into a conversation's sub-agents folder. By default it is dated one second
    // after the turn began, so the collection counts it as part of the turn.
    fs::path record(const std::string& conversation, const std::string& file, const std::string& text,
                    std::optional<Clock::time_point> modified = std::nullopt) {
        const fs::path path = dir.write(
            ".gemini/antigravity-cli/brain/" + conversation + "/.system_generated/subagents/" + file, text);
        setModified(path, modified.value_or(since + std::chrono::seconds(1)));
        return path;
    }

    // Writes a well-formed sub-agent record. Its role is "Rol " plus the type, so tests can tell
    // role apart from card.
    void subagent(const std::string& conversation, const std::string& id, const std::string& type,
                  std::optional<Clock::time_point> modified = std::nullopt) {
        record(conversation, id + ".json",
               json::serialize(
                   json::object{{"conversationId", id},
                                {"subagentDescriptor", {{"typeName", type}, {"role", "Rol " + type}}}}),
               modified);
    }

    // A transcript lives under the sub-agent's own id as a conversation, not under the parent
    // conversation that holds the record.
    void transcript(const std::string& id, const std::vector<std::string>& lines) {
        // No line feed after the last line, as in a transcript that agy is still writing.
        std::string text;
        for (const auto& l : lines) text += (text.empty() ? "" : "\n") + l;
        dir.write(".gemini/antigravity-cli/brain/" + id + "/.system_generated/logs/transcript_full.jsonl",
                  text);
    }

    // Runs the collection and returns only the conversation ids in their reported order, so tests
    // can compare filtering and sorting at once.
    std::vector<std::string> collectedIds() {
        auto traces = collectSpecialists(dir / ".gemini", since);
        EXPECT_TRUE(traces.ok()) << traces.message();
        std::vector<std::string> ids;
        if (traces.ok()) {
            for (const auto& t : *traces) ids.push_back(t.conversationId);
        }
        return ids;
    }

    TempDir dir;
    // Two seconds back, so the default record time of since plus one second is still in the past.
    Clock::time_point since = Clock::now() - std::chrono::seconds(2);
};

// One record in the parent conversation "ana" and its transcript. The trailing half line is
// ignored.
TEST_F(BrainFolder, TracesOfTheTurnsSubagents) {
    subagent("ana", "alt-1", "kod-inceleme");
    transcript("alt-1",
               {line({.source = "USER",
                      .type = "USER_INPUT",
                      .content = "incele",
                      .createdAt = "2025-03-01T10:00:00Z"}),
                line({.content = repeat("a", 398),
                      .toolCalls = parse(R"([{"name":"run_command","args":{"CommandLine":"npm test"}}])"),
                      .createdAt = "2025-03-01T10:00:03Z"}),
                "{\"yarım"});
    auto traces = collectSpecialists(dir / ".gemini", since);
    ASSERT_TRUE(traces.ok()) << traces.message();
    ASSERT_EQ(traces->size(), 1u);
    const auto& t = (*traces)[0];
    EXPECT_EQ(t.card, "kod-inceleme");
    EXPECT_EQ(t.role, "Rol kod-inceleme");
    EXPECT_EQ(t.conversationId, "alt-1");
    EXPECT_EQ(t.transcript.startedAt, "2025-03-01T10:00:00Z");
    EXPECT_EQ(t.transcript.endedAt, "2025-03-01T10:00:03Z");
    EXPECT_EQ(t.transcript.steps, 1u);
    ASSERT_EQ(t.transcript.tools.size(), 1u);
    EXPECT_EQ(t.transcript.tools[0].detail, "npm test");
    const size_t callsLength =
        std::string(R"([{"name":"run_command","args":{"CommandLine":"npm test"}}])").size();
    // The user step adds 6 plus 2 characters to the context. The one model step adds 398 plus the
    // calls' JSON text, and is charged for the total rounded up.
    EXPECT_EQ(t.transcript.tokens, (6 + 2 + 398 + callsLength + 3) / 4);
}

// The transcript file is read in chunks smaller than the first line, which must still be parsed as
// one line.
TEST_F(BrainFolder, LinesLongerThanOneReadAreWhole) {
    subagent("ana", "uzun", "kart");
    const std::string longContent = repeat("ç", 150000);  // 300000 bytes, several reads
    transcript("uzun", {line({.content = longContent}), line({.content = repeat("a", 398)})});
    auto traces = collectSpecialists(dir / ".gemini", since);
    ASSERT_TRUE(traces.ok()) << traces.message();
    ASSERT_EQ(traces->size(), 1u);
    EXPECT_EQ((*traces)[0].transcript.steps, 2u);
    // Both steps are model steps. The second is charged for the first's 150002 characters plus its
    // own 400.
    EXPECT_EQ((*traces)[0].transcript.tokens, (150002u + 3) / 4 + (150002u + 400 + 3) / 4);
}

// The time limit is inclusive: a record dated exactly at the turn's start is kept, and one ten
// seconds earlier is not.
TEST_F(BrainFolder, RecordsOlderThanTheTurnAreNotReported) {
    subagent("ana", "eski", "a", since - std::chrono::seconds(10));
    subagent("ana", "tam-sinirda", "b", since);
    subagent("ana", "yeni", "c");
    EXPECT_EQ(collectedIds(), (std::vector<std::string>{"tam-sinirda", "yeni"}));
}

// A missing or empty conversationId falls back to the record's file name without ".json". A
// missing typeName gives card "bilinmiyor", and a role that is not a string gives "".
TEST_F(BrainFolder, RecordFieldsFallBack) {
    record("ana", "dosya-adi.json", R"({"subagentDescriptor":{"role":5}})");
    record("ana", "bos-kimlik.json", R"({"conversationId":"","subagentDescriptor":"metin"})");
    auto traces = collectSpecialists(dir / ".gemini", since);
    ASSERT_TRUE(traces.ok()) << traces.message();
    ASSERT_EQ(traces->size(), 2u);
    EXPECT_EQ((*traces)[0].conversationId, "bos-kimlik");
    EXPECT_EQ((*traces)[1].conversationId, "dosya-adi");
    for (const auto& t : *traces) {
        EXPECT_EQ(t.card, "bilinmiyor");
        EXPECT_EQ(t.role, "");
        EXPECT_FALSE(t.transcript.hasSteps);  // no transcript at all
    }
}

// Each bad record is skipped on its own and does not fail the collection. This covers broken or
// non-object JSON, other extensions, ids that are ".." or hold a path, a folder named like a
// record, and a record larger than MAX_SUBAGENT_RECORD_BYTES.
TEST_F(BrainFolder, UnreadableRecordsAreSkipped) {
    subagent("ana", "iyi", "a");
    record("ana", "bozuk.json", "{\"conversationId\":");
    record("ana", "dizi.json", "[1,2]");
    record("ana", "notlar.txt", R"({"conversationId":"notlar"})");
    record("ana", "kacak.json", R"({"conversationId":".."})");
    record("ana", "kacak2.json", R"({"conversationId":"../../baska"})");
    fs::create_directories(brain() / "ana/.system_generated/subagents/klasor.json");
    record("ana", "iri.json",
           "{\"conversationId\":\"iri\",\"x\":\"" + repeat("x", MAX_SUBAGENT_RECORD_BYTES) + "\"}");
    // A transcript that is a FIFO must neither hang the collection nor be reported.
    subagent("ana", "boru", "b");
    fs::create_directories(brain() / "boru/.system_generated/logs");
    ASSERT_EQ(::mkfifo((brain() / "boru/.system_generated/logs/transcript_full.jsonl").c_str(), 0644), 0);
    // A conversation without a sub-agents folder, and a brain entry that is a plain file.
    fs::create_directories(brain() / "yalniz/.system_generated");
    dir.write(".gemini/antigravity-cli/brain/dosya", "x");

    EXPECT_EQ(collectedIds(), (std::vector<std::string>{"iyi"}));
}

// Traces without a start come first, then traces ordered by start time ascending, across different
// parent conversations.
TEST_F(BrainFolder, SortedByStartWithMissingStartsFirst) {
    subagent("ana", "ikinci", "a");
    subagent("ana", "birinci", "b");
    subagent("diger", "baslamamis", "c");
    transcript("ikinci", {line({.createdAt = "2025-03-01T10:00:02Z"})});
    transcript("birinci", {line({.createdAt = "2025-03-01T10:00:01Z"})});
    EXPECT_EQ(collectedIds(), (std::vector<std::string>{"baslamamis", "birinci", "ikinci"}));
}

// There are 205 records, and record i starts 204 minus i seconds after 10:00. After sorting by
// start, the cap keeps alt-204 down to alt-005.
TEST_F(BrainFolder, KeepsTheFirst200) {
    for (int i = 0; i < 205; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "alt-%03d", i);
        subagent("ana", id, "kart");
        char at[32];
        // Minutes and seconds of the offset. For example, i = 0 gives 204 seconds, which is
        // 10:03:24, and i = 204 gives 10:00:00.
        std::snprintf(at, sizeof at, "2025-03-01T10:%02d:%02dZ", (204 - i) / 60, (204 - i) % 60);
        transcript(id, {line({.createdAt = at})});
    }
    const auto ids = collectedIds();
    ASSERT_EQ(ids.size(), 200u);
    EXPECT_EQ(ids.front(), "alt-204");  // the earliest start
    EXPECT_EQ(ids.back(), "alt-005");
}

// The home's antigravity-cli entry is a symlink into another home. Records are written through the
// link and must be found through it.
TEST_F(BrainFolder, FollowsTheLinkIntoTheUsersOwnAgyHome) {
    TempDir user;
    const fs::path realBrain = user / ".gemini/antigravity-cli/brain";
    fs::create_directories(realBrain);
    fs::create_directories(dir / ".gemini");
    fs::create_symlink(user / ".gemini/antigravity-cli", dir / ".gemini/antigravity-cli");
    subagent("ana", "alt", "kart");
    EXPECT_TRUE(fs::exists(realBrain / "ana/.system_generated/subagents/alt.json"));
    EXPECT_EQ(collectedIds(), (std::vector<std::string>{"alt"}));
}

// A home with no brain folder at all is not an error.
TEST_F(BrainFolder, NoBrainFolderMeansNoTraces) {
    auto traces = collectSpecialists(dir / ".gemini", since);
    ASSERT_TRUE(traces.ok()) << traces.message();
    EXPECT_TRUE(traces->empty());
}

// A brain path that exists but cannot be listed as a folder fails the whole collection.
TEST_F(BrainFolder, ABrainThatCannotBeListedFailsTheCollection) {
    dir.write(".gemini/antigravity-cli/brain", "bir dosya");
    EXPECT_FALSE(collectSpecialists(dir / ".gemini", since).ok());
}

}  // namespace
}  // namespace velkarin::node_core
