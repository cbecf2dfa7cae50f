/*
 * Exercises the wire validators end to end: panel messages, device actions, mirror, key and
 * terminal calls, reusable forms, and node messages. Each validator returns a result whose ok()
 * reports success. expectValid hands back the normalised value, and expectProblem checks the
 * dotted path and exact message of the first problem. As the tests show, panel validation
 * dispatches on "t", fills in defaults such as level, hardFloor, params and label, drops members
 * of the wrong type, and moves large mirror strings through without copying them. Limits are
 * probed at the boundary and one past it, so each number in an expected message pins a constant.
 */
#include "velkarin/protocol/messages.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "velkarin/protocol/device_actions.hpp"
#include "velkarin/protocol/forms.hpp"
#include "velkarin/protocol/key_calls.hpp"
#include "velkarin/protocol/mirror_calls.hpp"
#include "velkarin/protocol/terminal_messages.hpp"
#include "wire_test_helpers.hpp"

namespace velkarin::protocol {
namespace {

using test::expectProblem;
using test::expectValid;
using test::parse;

// panel validates a panel message and returns its normalised value; through expectValid, any
// reported problem fails the test.
json::value panel(std::string_view text) {
    return expectValid(validatePanelMessage(parse(text)));
}

TEST(PanelMessages, WelcomeAndConfigNormaliseLevelFloorAndDeviceId) {
    struct Case {
        const char* message;
        const char* level;
        bool hardFloor;
        const char* deviceId;  // nullptr for config
    };
    // deviceId is normalised to text. A string stays as is and numbers print in JSON form, so 1e3
    // becomes "1000" and 4.5 becomes "4.5". true becomes "true", an object is serialised, and a
    // missing or null deviceId gives an empty string. Level and floor follow levelFromMessage with
    // Read as the default and hardFloorFromMessage.
    const Case cases[] = {
        {R"({"t":"welcome","deviceId":"d-1"})", "read", true, "d-1"},
        {R"({"t":"welcome","deviceId":42,"level":"auto","hardFloor":false})", "auto", false, "42"},
        {R"({"t":"welcome","deviceId":4.5,"level":"approve","hardFloor":true})", "approve", true, "4.5"},
        {R"({"t":"welcome","deviceId":1e3})", "read", true, "1000"},
        {R"({"t":"welcome"})", "read", true, ""},
        {R"({"t":"welcome","deviceId":null})", "read", true, ""},
        {R"({"t":"welcome","deviceId":true})", "read", true, "true"},
        {R"({"t":"welcome","deviceId":{"a":1}})", "read", true, R"({"a":1})"},
        // Only a plain false switches the floor off; an unknown level grants the least.
        {R"({"t":"welcome","deviceId":"d","hardFloor":"false"})", "read", true, "d"},
        {R"({"t":"welcome","deviceId":"d","hardFloor":0})", "read", true, "d"},
        {R"({"t":"welcome","deviceId":"d","hardFloor":null})", "read", true, "d"},
        {R"({"t":"welcome","deviceId":"d","level":"admin"})", "read", true, "d"},
        {R"({"t":"welcome","deviceId":"d","level":"AUTO"})", "read", true, "d"},
        {R"({"t":"welcome","deviceId":"d","level":3})", "read", true, "d"},
        {R"({"t":"config","level":"auto","hardFloor":false})", "auto", false, nullptr},
        {R"({"t":"config"})", "read", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto v = panel(c.message);
        EXPECT_EQ(v.at("level"), c.level);
        EXPECT_EQ(v.at("hardFloor"), c.hardFloor);
        // Config rows carry nullptr because only welcome messages are checked for a deviceId.
        if (c.deviceId) {
            EXPECT_EQ(v.at("deviceId"), c.deviceId);
        }
    }
}

TEST(PanelMessages, UnknownOrMissingTypeIsAProblemAtT) {
    // A missing, non-string or unknown "t" is reported at path "t", whatever else the message
    // holds.
    for (const char* m : {R"({"t":"shutdown"})", R"({"t":5})", R"({})"}) {
        auto c = validatePanelMessage(parse(m));
        ASSERT_FALSE(c.ok()) << m;
        EXPECT_EQ(c.problem().path, "t");
    }
    // A message that is not an object is reported at the empty root path instead of at "t". The
    // ping row shows that extra members on a known type are accepted.
    expectProblem(validatePanelMessage(parse("[1]")), "", "nesne olmalı");
    expectProblem(validatePanelMessage(parse(R"("ping")")), "", "nesne olmalı");
    expectValid(validatePanelMessage(parse(R"({"t":"ping","extra":1})")));
}

TEST(PanelMessages, SimpleRequestsNeedTheirIds) {
    // Each request type names its own identifier member. run_cancel uses "id" while bot_cancel
    // uses "runId", so an "id" on bot_cancel leaves runId missing. A run message with only its id
    // is refused at "body".
    expectValid(validatePanelMessage(parse(R"({"t":"run_cancel","id":"r1"})")));
    expectProblem(validatePanelMessage(parse(R"({"t":"run_cancel"})")), "id", "gerekli");
    expectProblem(validatePanelMessage(parse(R"({"t":"run_cancel","id":5})")), "id", "metin olmalı");
    expectValid(validatePanelMessage(parse(R"({"t":"bot_cancel","runId":"b1"})")));
    expectProblem(validatePanelMessage(parse(R"({"t":"bot_cancel","id":"b1"})")), "runId", "gerekli");
    expectProblem(validatePanelMessage(parse(R"({"t":"run","id":"r1"})")), "body", "gerekli");
    // 65 characters is one past the 64-character id limit on call messages.
    json::object longId{{"t", "call"}, {"id", std::string(65, 'i')}, {"action", "screenshot"}};
    expectProblem(validatePanelMessage(longId), "id", "en çok 64 karakter olmalı");
    // The verification members have their own validator; the envelope keeps them.
    auto v = panel(R"({"t":"verify","id":"v1","agentId":"atlas","steps":[]})");
    EXPECT_EQ(v.at("steps"), json::array());
    expectProblem(validatePanelMessage(parse(R"({"t":"verify"})")), "id", "gerekli");
}

TEST(PanelMessages, CallWithoutParamsCountsAsEmptyParams) {
    // A missing params member is validated as an empty object, and members the action does not
    // define are dropped, so browser_read's "junk" leaves params empty. A missing params is still
    // checked against the action, which is why read_file without params fails at params.path.
    auto v = panel(R"({"t":"call","id":"c1","action":"screenshot"})");
    EXPECT_EQ(v.at("params"), json::object());
    v = panel(R"({"t":"call","id":"c1","action":"browser_read","params":{"junk":1}})");
    EXPECT_EQ(v.at("params"), json::object());
    // Absent params still have to satisfy the action.
    expectProblem(validatePanelMessage(parse(R"({"t":"call","id":"c1","action":"read_file"})")),
                  "params.path", "gerekli");
}

TEST(PanelMessages, CallKeepsOnlyATextApproval) {
    // approvalId survives only as a string. A numeric approvalId is removed rather than refused,
    // so the call still validates without it.
    auto v = panel(R"({"t":"call","id":"c1","action":"screenshot","approvalId":"apr-1"})");
    EXPECT_EQ(v.at("approvalId"), "apr-1");
    v = panel(R"({"t":"call","id":"c1","action":"screenshot","approvalId":17})");
    EXPECT_FALSE(v.get_object().contains("approvalId"));
}

TEST(DeviceActions, ValidActionsPass) {
    // Every row sits on or inside a limit. maxBytes 1048576 is the largest allowed, and timeoutSec
    // 120, x 16384, deltaY -2000 and tabId -3 are all accepted, as are empty content and index 0.
    for (
        const char* call : {
            R"({"action":"read_file","params":{"path":"~/a.txt","maxBytes":1048576}})",
            R"({"action":"list_dir","params":{"path":"/"}})",
            R"({"action":"write_file","params":{"path":"a","content":"","overwrite":true}})",
            R"({"action":"run_command","params":{"command":"ls -la","cwd":"/tmp","timeoutSec":120}})",
            R"({"action":"open_url","params":{"url":"https://example.com/a?b=c"}})",
            R"({"action":"open_url","params":{"url":"http://localhost:3000"}})",
            R"({"action":"browser_act","params":{"type":"click","index":0}})",
            R"({"action":"browser_act","params":{"type":"scroll","direction":"down","ms":10000,"tabId":-3}})",
            R"({"action":"desktop_act","params":{"type":"click","x":16384,"y":0,"label":"Tamam"}})",
            R"({"action":"desktop_act","params":{"type":"scroll","deltaY":-2000}})",
        }) {
        SCOPED_TRACE(call);
        expectValid(validateDeviceAction(parse(call)));
    }
}

TEST(DeviceActions, BadParamsAreRefusedWithTheirPath) {
    // Each row gives the call, the dotted path of its first problem and the exact message. Enum
    // messages list every allowed value in order, so adding a value changes the expected text. The
    // open_url rows show that only http and https URLs pass; a bare host without a scheme is
    // refused. One row uses the j delimiter because its URL contains a closing parenthesis
    // followed by a quote, which would end a plain raw string.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {R"({"action":"format_disk"})", "action",
         "şunlardan biri olmalı: read_file, list_dir, screenshot, browser_read, write_file, run_command, "
         "open_url, "
         "browser_act, desktop_act"},
        {R"({"params":{}})", "action", "gerekli"},
        {R"({"action":"read_file","params":{"path":""}})", "params.path", "en az 1 karakter olmalı"},
        {R"({"action":"read_file","params":{"path":"a","maxBytes":0}})", "params.maxBytes", "en az 1 olmalı"},
        {R"({"action":"read_file","params":{"path":"a","maxBytes":1048577}})", "params.maxBytes",
         "en çok 1048576 olmalı"},
        {R"({"action":"read_file","params":{"path":"a","maxBytes":"10"}})", "params.maxBytes",
         "tam sayı olmalı"},
        {R"({"action":"read_file","params":"a"})", "params", "nesne olmalı"},
        {R"({"action":"list_dir","params":{"path":7}})", "params.path", "metin olmalı"},
        {R"({"action":"write_file","params":{"path":"a"}})", "params.content", "gerekli"},
        {R"({"action":"write_file","params":{"path":"a","content":"x","overwrite":"yes"}})",
         "params.overwrite", "true ya da false olmalı"},
        {R"({"action":"run_command","params":{"command":""}})", "params.command", "en az 1 karakter olmalı"},
        {R"({"action":"run_command","params":{"command":"ls","timeoutSec":121}})", "params.timeoutSec",
         "en çok 120 olmalı"},
        {R"({"action":"run_command","params":{"command":"ls","timeoutSec":1.5}})", "params.timeoutSec",
         "tam sayı olmalı"},
        {R"({"action":"open_url","params":{"url":"file:///etc/passwd"}})", "params.url",
         "http ya da https adresi olmalı"},
        {R"j({"action":"open_url","params":{"url":"javascript:alert(1)"}})j", "params.url",
         "http ya da https adresi olmalı"},
        {R"({"action":"open_url","params":{"url":"example.com"}})", "params.url",
         "http ya da https adresi olmalı"},
        {R"({"action":"browser_act","params":{"type":"hover"}})", "params.type",
         "şunlardan biri olmalı: navigate, back, forward, reload, click, type, scroll, select, key, wait, "
         "new_tab, "
         "switch_tab, close_tab"},
        {R"({"action":"browser_act","params":{"type":"click","index":-1}})", "params.index",
         "en az 0 olmalı"},
        {R"({"action":"browser_act","params":{"type":"wait","ms":0}})", "params.ms", "en az 1 olmalı"},
        {R"({"action":"browser_act","params":{"type":"scroll","direction":"left"}})", "params.direction",
         "şunlardan biri olmalı: up, down"},
        {R"({"action":"desktop_act","params":{"type":"click","x":16385}})", "params.x",
         "en çok 16384 olmalı"},
        {R"({"action":"desktop_act","params":{"type":"click","y":-1}})", "params.y", "en az 0 olmalı"},
        {R"({"action":"desktop_act","params":{"type":"scroll","deltaY":2001}})", "params.deltaY",
         "en çok 2000 olmalı"},
        {R"({"action":"desktop_act","params":{"type":"drag"}})", "params.type",
         "şunlardan biri olmalı: move, click, double_click, right_click, type, key, scroll, cursor_show, "
         "cursor_hide"},
    };
    // Structured bindings split each tuple, and SCOPED_TRACE attaches the call text to any failure
    // inside expectProblem.
    for (const auto& [call, path, message] : cases) {
        SCOPED_TRACE(call);
        expectProblem(validateDeviceAction(parse(call)), path, message);
    }
    // Length limits of the texts.
    const std::tuple<const char*, const char*, size_t, const char*> lengths[] = {
        {"write_file", "content", 1048577, "en çok 1048576 karakter olmalı"},
        {"run_command", "command", 4001, "en çok 4000 karakter olmalı"},
        {"browser_act", "url", 2049, "en çok 2048 karakter olmalı"},
        {"browser_act", "text", 4001, "en çok 4000 karakter olmalı"},
        {"browser_act", "key", 41, "en çok 40 karakter olmalı"},
        {"desktop_act", "text", 2001, "en çok 2000 karakter olmalı"},
        {"desktop_act", "label", 81, "en çok 80 karakter olmalı"},
        {"desktop_act", "agentId", 65, "en çok 64 karakter olmalı"},
        {"read_file", "path", 1025, "en çok 1024 karakter olmalı"},
    };
    // Each row starts from params that meet every action's required members: a path, an empty
    // content, a command, and a type valid for both browser_act and desktop_act. It then
    // overwrites one member with a string one character over its limit, so that length is the only
    // problem left.
    for (const auto& [action, member, size, message] : lengths) {
        SCOPED_TRACE(std::string(action) + "." + member);
        json::object params{{"path", "a"}, {"content", ""}, {"command", "ls"}, {"type", "type"}};
        params[member] = std::string(size, 'x');
        json::object call{{"action", action}, {"params", params}};
        expectProblem(validateDeviceAction(call), std::string("params.") + member, message);
    }
}

TEST(MirrorCalls, OperationsAndTheirLimits) {
    // A panel mirror message carries "t" and "id", but validateMirrorCall strips them, so the
    // validated call holds only the operation's own members. Calls without them validate as well.
    for (const char* call : {
             R"({"t":"mirror","id":"m1","op":"mirror_vaults"})",
             R"({"op":"mirror_list","root":"/v","attachments":true})",
             R"({"op":"mirror_read","root":"/v","paths":["a.md"]})",
             R"({"op":"mirror_write","root":"/v","files":[{"path":"a.md","content":""}]})",
             R"({"op":"mirror_delete","root":"/v","paths":["a.md","img/a.png"]})",
             R"({"op":"mirror_read_bin","root":"/v","paths":["a.png"]})",
             R"({"op":"mirror_write_bin","root":"/v","files":[{"path":"a.png","base64":"iVBORw0KGgo="}]})",
         }) {
        SCOPED_TRACE(call);
        auto v = expectValid(validateMirrorCall(parse(call)));
        EXPECT_FALSE(v.get_object().contains("t"));
        EXPECT_FALSE(v.get_object().contains("id"));
    }
    // Paths into arrays use the element index as a segment, as in "paths.0" and "files.0.content".
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {R"({"op":"mirror_sync"})", "op",
         "şunlardan biri olmalı: mirror_vaults, mirror_list, mirror_read, mirror_write, mirror_delete, "
         "mirror_read_bin, mirror_write_bin"},
        {R"({"op":"mirror_list"})", "root", "gerekli"},
        {R"({"op":"mirror_list","root":""})", "root", "en az 1 karakter olmalı"},
        {R"({"op":"mirror_read","root":"/v","paths":[]})", "paths", "en az 1 öğe olmalı"},
        {R"({"op":"mirror_read","root":"/v","paths":[""]})", "paths.0", "en az 1 karakter olmalı"},
        {R"({"op":"mirror_write","root":"/v","files":[{"path":"a.md"}]})", "files.0.content", "gerekli"},
        {R"({"op":"mirror_write_bin","root":"/v","files":[{"path":"a.png","base64":"not base64!"}]})",
         "files.0.base64", "base64 olmalı"},
    };
    for (const auto& [call, path, message] : cases) {
        SCOPED_TRACE(call);
        expectProblem(validateMirrorCall(parse(call)), path, message);
    }
    // The path-count limit depends on the operation: mirror_read_bin allows 10 and mirror_delete
    // 50, and each is probed one over.
    json::object many{{"op", "mirror_read_bin"}, {"root", "/v"}, {"paths", json::array(11, "a.png")}};
    expectProblem(validateMirrorCall(many), "paths", "en çok 10 öğe olmalı");
    many = {{"op", "mirror_delete"}, {"root", "/v"}, {"paths", json::array(51, "a.md")}};
    expectProblem(validateMirrorCall(many), "paths", "en çok 50 öğe olmalı");
    // 524289 is one past the 524288-character limit on a text file's content.
    json::object big{
        {"op", "mirror_write"},
        {"root", "/v"},
        {"files", json::array{json::object{{"path", "a.md"}, {"content", std::string(524289, 'x')}}}}};
    expectProblem(validateMirrorCall(big), "files.0.content", "en çok 524288 karakter olmalı");
}

TEST(MirrorCalls, LargestAttachmentBatchPassesWithoutCopies) {
    // Ten attachments of the largest size: about 70 MB of base64, checked in place.
    json::array files;
    // Each string is 6990507 'A's plus '=', 6990508 characters in all, below the 6990511 limit
    // that the over-limit case reports. Ten of them make the largest batch the test expects to
    // pass.
    for (int i = 0; i < 10; ++i) {
        files.push_back(json::object{{"path", "a" + std::to_string(i) + ".png"},
                                     {"base64", std::string(6990508 - 1, 'A') + "="}});
    }
    json::object msg{
        {"t", "mirror"}, {"id", "m1"}, {"op", "mirror_write_bin"}, {"root", "/v"}, {"files", files}};
    json::value value(std::move(msg));
    // The address of the first string's characters is taken before validation. Comparing it
    // afterwards shows validatePanelMessage moved the value through rather than copying about 70
    // MB of base64.
    const char* first = value.at("files").at(0).at("base64").get_string().data();
    auto v = expectValid(validatePanelMessage(std::move(value)));
    EXPECT_EQ(v.at("files").at(0).at("base64").get_string().data(), first);
    // files was copied into msg, not moved, so it is still usable here. Replacing its first string
    // with one of MIRROR_BIN_BASE64 + 1 characters must be refused at that file's base64 path.
    files[0].get_object()["base64"] = json::string(MIRROR_BIN_BASE64 + 1, 'A');
    json::object over{{"op", "mirror_write_bin"}, {"root", "/v"}, {"files", files}};
    expectProblem(validateMirrorCall(over), "files.0.base64", "en çok 6990511 karakter olmalı");
}

TEST(KeyCalls, OperationsAndTheirLimits) {
    // keys_add without a label gets an empty label in the validated value.
    auto v = expectValid(
        validateKeyCall(parse(R"({"op":"keys_add","provider":"openai","fields":{"apiKey":"sk"}})")));
    EXPECT_EQ(v.at("label"), "");
    // The stored key travels as keyId; the request id is not a key id.
    v = expectValid(
        validatePanelMessage(parse(R"({"t":"keys","id":"k-7","op":"keys_remove","keyId":"k-1"})")));
    EXPECT_EQ(v.at("keyId"), "k-1");
    EXPECT_EQ(v.at("id"), "k-7");
    expectProblem(validatePanelMessage(parse(R"({"t":"keys","id":"k-1","op":"keys_remove"})")), "keyId",
                  "gerekli");
    expectValid(validateKeyCall(parse(R"({"op":"keys_check"})")));
    expectValid(validateKeyCall(parse(R"({"op":"keys_list"})")));

    json::object fields;
    // Eleven fields is one past the ten a key may carry.
    for (int i = 0; i < 11; ++i) fields["f" + std::to_string(i)] = "v";
    json::object add{{"op", "keys_add"}, {"provider", "openai"}, {"fields", fields}};
    expectProblem(validateKeyCall(add), "fields", "en çok 10 alan");

    // Field names must match a format that refuses a leading digit and a hyphen, and field values
    // must be strings. keys_check and keys_remove refuse an empty keyId, and keys_check also
    // validates without one. Backup passphrases need at least 8 characters, while restore only
    // needs a non-empty one.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {R"({"op":"keys_add","provider":"acme","fields":{}})", "provider",
         "şunlardan biri olmalı: openai, anthropic, google, deepseek, xai, ollama, openrouter, groq, "
         "mistral, "
         "moonshot, zai, cerebras, custom"},
        {R"({"op":"keys_add","provider":"openai","fields":{"1key":"x"}})", "fields.1key", "biçimi geçersiz"},
        {R"({"op":"keys_add","provider":"openai","fields":{"api-key":"x"}})", "fields.api-key",
         "biçimi geçersiz"},
        {R"({"op":"keys_add","provider":"openai","fields":{"k":5}})", "fields.k", "metin olmalı"},
        {R"({"op":"keys_add","provider":"openai"})", "fields", "gerekli"},
        {R"({"op":"keys_remove","keyId":""})", "keyId", "en az 1 karakter olmalı"},
        {R"({"op":"keys_check","keyId":""})", "keyId", "en az 1 karakter olmalı"},
        {R"({"op":"keys_backup","passphrase":"short"})", "passphrase", "en az 8 karakter olmalı"},
        {R"({"op":"keys_restore","blob":"","passphrase":"x"})", "blob", "en az 1 karakter olmalı"},
        {R"({"op":"keys_restore","blob":"b","passphrase":""})", "passphrase", "en az 1 karakter olmalı"},
        {R"({"op":"keys_delete"})", "op",
         "şunlardan biri olmalı: keys_list, keys_add, keys_remove, keys_check, keys_backup, keys_restore"},
    };
    for (const auto& [call, path, message] : cases) {
        SCOPED_TRACE(call);
        expectProblem(validateKeyCall(parse(call)), path, message);
    }
    // Each of these probes one over a length limit: field values 4000, labels 80, backup
    // passphrases 200 and restore blobs 200000.
    json::object longValue{
        {"op", "keys_add"}, {"provider", "custom"}, {"fields", {{"baseUrl", std::string(4001, 'u')}}}};
    expectProblem(validateKeyCall(longValue), "fields.baseUrl", "en çok 4000 karakter olmalı");
    json::object longLabel{{"op", "keys_add"},
                           {"provider", "custom"},
                           {"label", std::string(81, 'l')},
                           {"fields", json::object()}};
    expectProblem(validateKeyCall(longLabel), "label", "en çok 80 karakter olmalı");
    json::object longPass{{"op", "keys_backup"}, {"passphrase", std::string(201, 'p')}};
    expectProblem(validateKeyCall(longPass), "passphrase", "en çok 200 karakter olmalı");
    json::object longBlob{{"op", "keys_restore"}, {"blob", std::string(200001, 'b')}, {"passphrase", "p"}};
    expectProblem(validateKeyCall(longBlob), "blob", "en çok 200000 karakter olmalı");
}

TEST(TerminalMessages, ValidAndInvalid) {
    // Every valid terminal message is checked both by its own validator and through the panel
    // dispatcher, so the two must agree on these inputs.
    for (const char* m : {
             R"({"t":"term_open","id":"sh-1","cols":80,"rows":24})",
             R"({"t":"term_open","id":"sh-1","cwd":"~/src","cols":2,"rows":1})",
             R"({"t":"term_in","id":"sh-1","data":"ls\r"})",
             R"({"t":"term_resize","id":"sh-1","cols":1000,"rows":500})",
             R"({"t":"term_close","id":"sh-1"})",
             R"({"t":"term_dirs","id":"d1"})",
             R"({"t":"term_dirs","id":"d1","repo":"owner/name.js"})",
         }) {
        SCOPED_TRACE(m);
        expectValid(validateTerminalMessage(parse(m)));
        expectValid(validatePanelMessage(parse(m)));
    }
    // A terminal id containing a space fails its format. term_open needs cols of at least 2 and
    // rows of at most 500, while term_resize allows cols up to 1000 and rows down to 1. repo must
    // be exactly one owner/name pair without spaces.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {R"({"t":"term_open","id":"a b","cols":80,"rows":24})", "id", "biçimi geçersiz"},
        {R"({"t":"term_open","id":"s","cwd":"","cols":80,"rows":24})", "cwd", "en az 1 karakter olmalı"},
        {R"({"t":"term_open","id":"s","cols":1,"rows":24})", "cols", "en az 2 olmalı"},
        {R"({"t":"term_open","id":"s","cols":80,"rows":501})", "rows", "en çok 500 olmalı"},
        {R"({"t":"term_open","id":"s","cols":80.5,"rows":24})", "cols", "tam sayı olmalı"},
        {R"({"t":"term_open","id":"s","cols":"80","rows":24})", "cols", "tam sayı olmalı"},
        {R"({"t":"term_resize","id":"s","cols":1001,"rows":1})", "cols", "en çok 1000 olmalı"},
        {R"({"t":"term_resize","id":"s","cols":80,"rows":0})", "rows", "en az 1 olmalı"},
        {R"({"t":"term_in","id":"s"})", "data", "gerekli"},
        {R"({"t":"term_close"})", "id", "gerekli"},
        {R"({"t":"term_dirs","id":"d","repo":"justname"})", "repo", "biçimi geçersiz"},
        {R"({"t":"term_dirs","id":"d","repo":"a/b/c"})", "repo", "biçimi geçersiz"},
        {R"({"t":"term_dirs","id":"d","repo":"a b/c"})", "repo", "biçimi geçersiz"},
    };
    for (const auto& [m, path, message] : cases) {
        SCOPED_TRACE(m);
        expectProblem(validateTerminalMessage(parse(m)), path, message);
    }
    // One character past TERMINAL_MAX_CHUNK must fail with the 262144 limit in the message.
    json::object in{{"t", "term_in"}, {"id", "s"}, {"data", std::string(TERMINAL_MAX_CHUNK + 1, 'k')}};
    expectProblem(validateTerminalMessage(in), "data", "en çok 262144 karakter olmalı");
    // A 65-character terminal id fails as a format problem, not a length one, so the id's length
    // limit is part of its pattern.
    json::object id65{{"t", "term_close"}, {"id", std::string(65, 'i')}};
    expectProblem(validateTerminalMessage(id65), "id", "biçimi geçersiz");
    // 100 + 1 + 100 = 201 characters, one past the 200 limit on repo, in an otherwise valid
    // owner/name shape.
    json::object repo{
        {"t", "term_dirs"}, {"id", "d"}, {"repo", std::string(100, 'o') + "/" + std::string(100, 'n')}};
    expectProblem(validateTerminalMessage(repo), "repo", "en çok 200 karakter olmalı");
}

TEST(Forms, RelativeFolders) {
    // Empty paths and names that merely contain dots pass. Absolute paths, drive letters and any
    // segment that is exactly ".." fail, whether segments are split by a forward slash or a
    // backslash.
    const Schema form = object({{"path", relativeFolderForm()}});
    for (const char* ok : {"", "src", "src/app", "a/b/c", "./x", "a..b", "..a/b", "x/...", "dir\\sub"}) {
        SCOPED_TRACE(ok);
        expectValid(form.validate(json::object{{"path", ok}}));
    }
    for (const char* bad :
         {"/abs", "\\abs", "C:/x", "c:\\x", "z:", "..", "../x", "a/../b", "a/..", "a\\..\\b", "..\\x"}) {
        SCOPED_TRACE(bad);
        expectProblem(form.validate(json::object{{"path", bad}}), "path",
                      "yol göreli olmalı ve klasörün dışına çıkmamalı");
    }
    // 513 characters is one past the 512 limit on a relative folder.
    expectProblem(form.validate(json::object{{"path", std::string(513, 'a')}}), "path",
                  "en çok 512 karakter olmalı");
}

TEST(Forms, IdsAndLevels) {
    // Each id form has its own alphabet. Run ids refuse a dot, agent ids need at least two
    // characters and refuse uppercase, and terminal ids refuse a slash. levelForm accepts only the
    // level names.
    const std::tuple<Schema, const char*, bool> cases[] = {
        {runIdForm(), "run_1-A", true},    {runIdForm(), "", false},         {runIdForm(), "a.b", false},
        {agentIdForm(), "atlas_2", true},  {agentIdForm(), "a", false},      {agentIdForm(), "Atlas", false},
        {terminalIdForm(), "T-1_x", true}, {terminalIdForm(), "t/1", false}, {levelForm(), "approve", true},
        {levelForm(), "write", false},
    };
    for (const auto& [schema, value, ok] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(schema.validate(json::value(value)).ok(), ok);
    }
    // Run ids allow up to 64 characters, and agent ids up to 32 counting the leading "a".
    EXPECT_TRUE(runIdForm().validate(json::value(std::string(64, 'a'))).ok());
    EXPECT_FALSE(runIdForm().validate(json::value(std::string(65, 'a'))).ok());
    EXPECT_TRUE(agentIdForm().validate(json::value("a" + std::string(31, 'b'))).ok());
    EXPECT_FALSE(agentIdForm().validate(json::value("a" + std::string(32, 'b'))).ok());
}

TEST(NodeMessages, ValidMessagesOfEveryType) {
    // There is one row per node message type, with a second hello that carries every optional
    // block. Nulls are accepted where a member is nullable, such as a quota window's plan, an api
    // key's check and term_exit's code.
    for (
        const char* m : {
            R"({"t":"hello","name":"mac","platform":"darwin","arch":"arm64","version":"0.1.0"})",
            R"({"t":"hello","name":"mac","platform":"linux","arch":"x64","version":"1","verify":true,
                 "runner":{"clis":[{"name":"claude","version":"2.0","signedIn":true,"models":["opus-4.1"]},
                                   {"name":"api","version":"1","signedIn":false,"models":[]}],"workRoot":"/w"},
                 "bots":{"chromium":false,"max":2},"terminal":{"allowed":true,"pty":true}})",
            R"({"t":"pong"})",
            R"({"t":"result","id":"c1","ok":true,"data":{"x":[1]}})",
            R"({"t":"result","id":"c1","ok":false,"error":"yok"})",
            R"({"t":"run_event","id":"r1","event":{"type":"heartbeat"}})",
            R"({"t":"bot_event","runId":"b1","type":"exit","status":"failed","durationMs":0})",
            R"({"t":"bot_event","runId":"b1","type":"log","level":"warn","text":"engellendi: x"})",
            R"({"t":"cli_quota","items":[{"cli":"claude","status":"ok","plan":"Max 20x","windows":[
                 {"id":"five_hour","label":"5 saatlik","usedPercent":12.5,"resetsAt":"2025-01-01T00:00:00.000Z",
                  "windowMinutes":300}]},{"cli":"codex","status":"no_token","plan":null,"windows":[],"detail":"yok"}]})",
            R"({"t":"api_keys","items":[{"id":"u","provider":"openai","label":"openai","hint":"…abcd","createdAt":1,
                 "check":{"at":2,"status":"ok","balance":{"amount":1.5,"currency":"USD"},"models":3}},
                 {"id":"v","provider":"custom","label":"x","hint":"","createdAt":1,"check":null}]})",
            R"({"t":"term_out","id":"s","data":"\u001b[0m$ "})",
            R"({"t":"term_opened","id":"s","cwd":"/home/u","shell":"bash","pty":false})",
            R"({"t":"term_exit","id":"s","code":null,"reason":"düğüm kapandı"})",
            R"({"t":"term_exit","id":"s","code":0})",
            R"({"t":"term_caps","allowed":false,"pty":true})",
        }) {
        SCOPED_TRACE(m);
        expectValid(validateNodeMessage(parse(m)));
    }
}

TEST(NodeMessages, LimitsThePanelChecks) {
    // These rows probe the enums, formats and numeric bounds that node reports must meet. Nested
    // problems report their full dotted path, such as "items.0.windows.0.usedPercent". A nullable
    // member is still required, as term_exit without code shows.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {R"({"t":"hello","name":"","platform":"darwin","arch":"a","version":"1"})", "name",
         "en az 1 karakter olmalı"},
        {R"({"t":"hello","name":"n","platform":"freebsd","arch":"a","version":"1"})", "platform",
         "şunlardan biri olmalı: win32, darwin, linux"},
        {R"({"t":"hello","name":"n","platform":"linux","arch":"a","version":"1","bots":{"chromium":true,"max":9}})",
         "bots.max", "en çok 8 olmalı"},
        {R"({"t":"hello","name":"n","platform":"linux","arch":"a","version":"1",
             "runner":{"clis":[{"name":"gemini","version":"1","signedIn":true}],"workRoot":"/w"}})",
         "runner.clis.0.name", "şunlardan biri olmalı: agy, claude, codex, api, pi"},
        {R"({"t":"hello","name":"n","platform":"linux","arch":"a","version":"1",
             "runner":{"clis":[{"name":"pi","version":"1","signedIn":true,"models":["GPT-4"]}],"workRoot":"/w"}})",
         "runner.clis.0.models.0", "biçimi geçersiz"},
        {R"({"t":"result","id":"","ok":true})", "id", "en az 1 karakter olmalı"},
        {R"({"t":"result","id":"c","ok":"true"})", "ok", "true ya da false olmalı"},
        {R"({"t":"run_event","id":"r","event":{"type":"progress"}})", "event.type",
         "şunlardan biri olmalı: stdout, stderr, heartbeat, exit, error, specialists"},
        {R"({"t":"bot_event","runId":"b","type":"exit","status":"ok"})", "durationMs", "gerekli"},
        {R"({"t":"bot_event","runId":"b 1","type":"error","message":"x"})", "runId", "biçimi geçersiz"},
        {R"({"t":"cli_quota","items":[{"cli":"claude","status":"ok","plan":null,"windows":[{"id":"Five",
             "label":"x","usedPercent":1,"resetsAt":null,"windowMinutes":null}]}]})",
         "items.0.windows.0.id", "biçimi geçersiz"},
        {R"({"t":"cli_quota","items":[{"cli":"claude","status":"ok","plan":null,"windows":[{"id":"w",
             "label":"x","usedPercent":101,"resetsAt":null,"windowMinutes":null}]}]})",
         "items.0.windows.0.usedPercent", "en çok 100 olmalı"},
        {R"({"t":"cli_quota","items":[{"cli":"claude","status":"ok","plan":null,"windows":[{"id":"w",
             "label":"x","usedPercent":1,"resetsAt":null,"windowMinutes":50001}]}]})",
         "items.0.windows.0.windowMinutes", "en çok 50000 olmalı"},
        {R"({"t":"cli_quota","items":[{"cli":"pi","status":"ok","plan":null,"windows":[]}]})", "items.0.cli",
         "şunlardan biri olmalı: claude, codex"},
        {R"({"t":"api_keys","items":[{"id":"u","provider":"openai","label":"l","hint":"…abcd","createdAt":1,
             "check":{"at":1,"status":"fine"}}]})",
         "items.0.check.status",
         "şunlardan biri olmalı: ok, invalid, blocked, quota_exceeded, unreachable, error"},
        {R"({"t":"api_keys","items":[{"id":"u","provider":"openai","label":"l","hint":"0123456789abc","createdAt":1,
             "check":null}]})",
         "items.0.hint", "en çok 12 karakter olmalı"},
        {R"({"t":"term_exit","id":"s","code":1.5})", "code", "tam sayı olmalı"},
        {R"({"t":"term_exit","id":"s"})", "code", "gerekli"},
        {R"({"t":"term_caps","allowed":true})", "pty", "gerekli"},
    };
    for (const auto& [m, path, message] : cases) {
        SCOPED_TRACE(m);
        expectProblem(validateNodeMessage(parse(m)), path, message);
    }
    // The expected problem is at "items", not inside the empty objects, so an oversized list is
    // reported by its count: 5 against a limit of 4 for quotas, and 51 against 50 for keys.
    json::object quota{{"t", "cli_quota"}, {"items", json::array(5, json::object())}};
    expectProblem(validateNodeMessage(quota), "items", "en çok 4 öğe olmalı");
    json::object keys{{"t", "api_keys"}, {"items", json::array(51, json::object())}};
    expectProblem(validateNodeMessage(keys), "items", "en çok 50 öğe olmalı");
    // The result error text is capped at 4000 characters and terminal output at 1048576, each
    // probed one over.
    json::object result{{"t", "result"}, {"id", "c"}, {"ok", false}, {"error", std::string(4001, 'e')}};
    expectProblem(validateNodeMessage(result), "error", "en çok 4000 karakter olmalı");
    json::object out{{"t", "term_out"}, {"id", "s"}, {"data", std::string(1048577, 'o')}};
    expectProblem(validateNodeMessage(out), "data", "en çok 1048576 karakter olmalı");
}

TEST(Messages, FuzzSeedCorpusHoldsValidMessages) {
    // Every file in the corpus directory under the source root must parse and then validate as
    // either a panel or a node message.
    const std::filesystem::path dir = std::filesystem::path(VELKARIN_SOURCE_DIR) / "fuzz/corpus/wire_message";
    size_t seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        SCOPED_TRACE(entry.path().filename().string());
        const auto message = parse(text.str());
        EXPECT_TRUE(validatePanelMessage(message).ok() || validateNodeMessage(message).ok());
        ++seen;
    }
    // At least 12 files must be seen, so an empty or misplaced corpus directory fails instead of
    // passing with no checks.
    EXPECT_GE(seen, 12u);
}

TEST(Messages, TypeOfAMessage) {
    // messageType returns the "t" string, or empty when "t" is not a string or the message is not
    // an object.
    EXPECT_EQ(messageType(parse(R"({"t":"ping"})")), "ping");
    EXPECT_EQ(messageType(parse(R"({"t":1})")), "");
    EXPECT_EQ(messageType(parse(R"([])")), "");
}

}  // namespace
}  // namespace velkarin::protocol
