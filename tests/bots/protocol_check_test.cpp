// The relay's rules on their own: which calls a bot may make, which addresses it may send the
// browser to, which browser reports trip the relay, and the refusal's reply.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "bots/protocol_check.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::node_core {
namespace {

// Parses the text and runs the bot-side check on it. A text that fails to parse yields nullopt,
// the same value a passing call gives. The EXPECT_TRUE is what keeps a typo in a case from reading
// as an accepted call.
std::optional<std::string> check(std::string_view text) {
    auto parsed = common::parseJson(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? checkProtocolMessage(*parsed) : std::nullopt;
}

// Builds a call with id 7 on guid page@1, splicing params in raw, so params must itself be valid
// JSON. For example, call("goto", "{}") gives
// {"id":7,"guid":"page@1","method":"goto","params":{}}.
std::string call(std::string_view method, std::string_view params) {
    return R"({"id":7,"guid":"page@1","method":")" + std::string(method) + R"(","params":)" +
           std::string(params) + "}";
}

// Each refusal text is the method name, a colon and a space, then the reason. Denial depends on
// the method name alone, so id, guid and params play no part.
TEST(ProtocolCheck, RefusesEveryDeniedMethodWithItsReason) {
    // Kept in the same order as DENIED_METHODS. The position-by-position comparison below fails
    // when the order drifts, not only when the contents do.
    const std::pair<const char*, const char*> expected[] = {
        {"newRequest", "ayrı istek bağlamı vekilden geçmez"},
        {"fetch", "page.request / context.request kapalı; istekleri sayfa üzerinden yap"},
        {"newCDPSession", "CDP oturumu kapalı"},
        {"newBrowserCDPSession", "CDP oturumu kapalı"},
        {"connect", "başka sunucuya bağlanma kapalı"},
        {"connectOverCDP", "başka tarayıcıya bağlanma kapalı"},
        {"connectToWorker", "başka tarayıcıya bağlanma kapalı"},
        {"launch", "tarayıcı başlatma kapalı"},
        {"launchPersistentContext", "tarayıcı başlatma kapalı"},
        {"launchBrowser", "tarayıcı başlatma kapalı"},
        {"startServer", "sunucu açma kapalı"},
        {"stopServer", "sunucu açma kapalı"},
        {"saveAs", "düğüm diskine yazma kapalı"},
        {"zip", "düğüm diskine yazma kapalı"},
        {"createTempFiles", "düğüm diskine yazma kapalı"},
        {"pathAfterFinished", "düğüm yolları gizli"},
        {"harOpen", "HAR kapalı"},
        {"harLookup", "HAR kapalı"},
        {"harClose", "HAR kapalı"},
        {"harUnzip", "HAR kapalı"},
        {"harStart", "HAR kapalı"},
        {"harExport", "HAR kapalı"},
        {"startTracing", "tarayıcı izi kapalı"},
        {"stopTracing", "tarayıcı izi kapalı"},
        {"startRecording", "kayıt aracı kapalı"},
        {"stopRecording", "kayıt aracı kapalı"},
        {"showRecorder", "kayıt aracı kapalı"},
        {"pause", "hata ayıklayıcı kapalı"},
        {"killForTests", "kapalı"},
        {"devices", "Android kapalı"},
        {"installApk", "Android kapalı"},
        {"shell", "Android kapalı"},
        {"open", "Android kapalı"},
        {"push", "Android kapalı"},
        {"connectToWebView", "Android kapalı"},
    };
    for (const auto& [method, reason] : expected) {
        EXPECT_EQ(check(call(method, "{}")), std::string(method) + ": " + reason) << method;
        // Without parameters, and without an id, the method is refused all the same.
        EXPECT_EQ(check(R"({"method":")" + std::string(method) + R"("})"),
                  std::string(method) + ": " + reason);
    }
    // The exported table holds exactly these methods with these reasons.
    ASSERT_EQ(DENIED_METHODS.size(), std::size(expected));
    // Compared by index, so a method added to the table must be added here at the same place.
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(DENIED_METHODS[i].method, expected[i].first);
        EXPECT_EQ(DENIED_METHODS[i].reason, expected[i].second);
    }
}

// One message and its expected outcome. An empty refusal means the check lets the message through.
struct CheckCase {
    std::string text;
    std::optional<std::string> refusal;
};

// Reports the message text with each mismatch, since many cases share one expected value.
void expectCases(const std::vector<CheckCase>& cases) {
    for (const auto& c : cases) EXPECT_EQ(check(c.text), c.refusal) << c.text;
}

// Anything that is not a JSON object with a string method counts as malformed. That covers arrays,
// bare strings, numbers, null, an empty object, a call without a method, and method values that
// are numbers, null or arrays. Each of them gets the one fixed malformed text rather than a
// method-specific refusal.
TEST(ProtocolCheck, MessagesThatAreNotCallsAreMalformed) {
    const std::optional<std::string> malformed = "bozuk ileti";
    expectCases({
        {"[]", malformed},
        {R"("goto")", malformed},
        {"42", malformed},
        {"null", malformed},
        {"{}", malformed},
        {R"({"id":1,"guid":"page@1","params":{}})", malformed},
        {R"({"id":1,"method":5})", malformed},
        {R"({"id":1,"method":null})", malformed},
        {R"({"id":1,"method":["goto"]})", malformed},
    });
}

// Only newContext, newContextForReuse and newPage are judged by these parameters. A proxy key
// refuses, and so does a recordVideo or recordHar key. Presence alone counts: an empty proxy
// object refuses too. The proxy is checked before the recordings regardless of key order; in the
// combined case recordHar comes first in the JSON yet the proxy reason is returned.
TEST(ProtocolCheck, ContextCreatingMethodsRefuseProxiesAndRecordings) {
    const std::string proxy = R"({"proxy":{"server":"http://10.0.0.1:3128"}})";
    expectCases({
        {call("newContext", proxy), "newContext: bağlam başına vekil kapalı"},
        {call("newContextForReuse", proxy), "newContextForReuse: bağlam başına vekil kapalı"},
        {call("newPage", proxy), "newPage: bağlam başına vekil kapalı"},
        {call("newContext", R"({"recordVideo":{"dir":"/tmp"}})"), "newContext: düğüm diskine kayıt kapalı"},
        {call("newPage", R"({"recordHar":{"path":"/tmp/x.har"}})"), "newPage: düğüm diskine kayıt kapalı"},
        {call("newContextForReuse", R"({"recordVideo":{"dir":"/tmp"}})"),
         "newContextForReuse: düğüm diskine kayıt kapalı"},
        // The proxy is named first when both are asked for.
        {call("newContext", R"({"recordHar":{},"proxy":{}})"), "newContext: bağlam başına vekil kapalı"},
        // The same calls without those parameters pass.
        {call("newContext", R"({"viewport":{"width":800,"height":600},"serviceWorkers":"block"})"),
         std::nullopt},
        {call("newContextForReuse", "{}"), std::nullopt},
        {call("newPage", "{}"), std::nullopt},
        {R"({"id":3,"guid":"browser","method":"newContext"})", std::nullopt},
        // Only the context-creating methods are judged by these parameters.
        {call("evaluateExpression", R"({"expression":"1","proxy":1,"recordVideo":1})"), std::nullopt},
    });
}

// Any localPaths or localDirectory key refuses setInputFiles, even an empty localPaths array
// sitting beside payloads. Only a call that carries its files as payloads passes.
TEST(ProtocolCheck, FileUploadsMustCarryContent) {
    const std::optional<std::string> refused = "setInputFiles: düğümdeki dosya yolları kapalı; içerik ver";
    expectCases({
        {call("setInputFiles", R"({"localPaths":["/etc/passwd"]})"), refused},
        {call("setInputFiles", R"({"localDirectory":"/home"})"), refused},
        {call("setInputFiles", R"({"selector":"input","localPaths":[],"payloads":[]})"), refused},
        {call("setInputFiles", R"({"selector":"input","payloads":[{"name":"a.txt","buffer":"aGk="}]})"),
         std::nullopt},
    });
}

// There are two refusal texts. goto uses the navigation wording, which also admits about:blank and
// data:. continue, redirectNavigationRequest, addScriptTag and addStyleTag use the stricter
// network wording. A url that is not a string refuses like a forbidden scheme. A call with no url
// key passes, as do continue with only headers and addScriptTag with only content.
TEST(ProtocolCheck, AddressCarryingMethodsTakeOnlyWebAddresses) {
    const std::string navigate =
        ": yalnız http(s) adresleri (ve about:blank); file:// ve tarayıcı iç sayfaları kapalı";
    const std::string network = ": yalnız http(s) adresleri; file:// ve tarayıcı iç sayfaları kapalı";
    expectCases({
        {call("goto", R"({"url":"https://example.com/ara?q=çay"})"), std::nullopt},
        {call("goto", R"({"url":"about:blank"})"), std::nullopt},
        {call("goto", R"({"url":"data:text/html,<h1>merhaba</h1>"})"), std::nullopt},
        {call("goto", R"({"url":"file:///etc/passwd"})"), "goto" + navigate},
        {call("goto", R"({"url":"chrome://settings"})"), "goto" + navigate},
        {call("goto", R"({"url":"chrome-extension://abc/popup.html"})"), "goto" + navigate},
        {call("goto", R"({"url":"view-source:https://example.com"})"), "goto" + navigate},
        {call("goto", R"j({"url":"javascript:alert(1)"})j"), "goto" + navigate},
        {call("goto", R"({"url":42})"), "goto" + navigate},
        {call("goto", R"({"url":null})"), "goto" + navigate},
        {call("goto", R"({"url":["https://example.com"]})"), "goto" + navigate},
        {call("goto", R"({"timeout":1000})"), std::nullopt},
        {call("continue", R"({"url":"https://example.com/other"})"), std::nullopt},
        {call("continue", R"({"url":"data:text/plain,hi"})"), "continue" + network},
        {call("continue", R"({"url":"about:blank"})"), "continue" + network},
        {call("continue", R"({"headers":[]})"), std::nullopt},
        {call("redirectNavigationRequest", R"({"url":"file:///tmp/x"})"),
         "redirectNavigationRequest" + network},
        {call("addScriptTag", R"({"url":"chrome://resources/x.js"})"), "addScriptTag" + network},
        {call("addScriptTag", R"({"content":"window.x = 1"})"), std::nullopt},
        {call("addStyleTag", R"({"url":"filesystem:https://example.com/temporary/a.css"})"),
         "addStyleTag" + network},
        {call("addStyleTag", R"({"url":"http://127.0.0.1:8080/a.css"})"), std::nullopt},
    });
}

TEST(ProtocolCheck, AllowedAddressesByKind) {
    struct Case {
        const char* url;
        bool navigate;
        bool network;
    };
    const Case cases[] = {
        {"http://example.com", true, true},
        {"https://example.com:8443/a?b#c", true, true},
        {"  HTTPS://Example.com/  ", true, true},
        {"\thttp://example.com\n", true, true},
        {"https://user:pw@example.com/", true, true},
        {"http://[::1]:8080/", true, true},
        {"https://example.com/yol boşluklu", true, true},
        {"about:blank", true, false},
        {"ABOUT:BLANK", true, false},
        {"about:blank#top", true, false},
        {"about:srcdoc", false, false},
        {"about:version", false, false},
        {"data:text/html,<p>x</p>", true, false},
        {"data:", true, false},
        {"file:///etc/passwd", false, false},
        {"FILE:///etc/passwd", false, false},
        {"fi\tle:///etc/passwd", false, false},
        {"chrome://version", false, false},
        {"chrome-untrusted://terminal/", false, false},
        {"devtools://devtools/bundled/inspector.html", false, false},
        {"blob:https://example.com/uuid", false, false},
        {"ws://example.com", false, false},
        {"http://", false, false},
        {"https:///", false, false},
        {"http://example.com:99999/", false, false},
        {"http://[::1/", false, false},
        {"", false, false},
        {"example.com", false, false},
        {"//example.com", false, false},
        {":", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isAllowedBotNavigation(c.url, BotAddressKind::Navigate), c.navigate) << c.url;
        EXPECT_EQ(isAllowedBotNavigation(c.url, BotAddressKind::Network), c.network) << c.url;
    }
}

TEST(ProtocolCheck, ServerReportsOfInternalPagesTrip) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {R"({"guid":"frame@1","method":"navigated","params":{"url":"file:///etc/passwd","name":""}})",
         "file:"},
        {R"({"guid":"frame@1","method":"navigated","params":{"url":"chrome://version/"}})", "chrome:"},
        {R"({"guid":"frame@1","method":"navigated","params":{"url":"FILE:///x"}})", "file:"},
        {R"({"guid":"frame@1","method":"navigated","params":{"url":"view-source:https://a.test/"}})",
         "view-source:"},
        {R"({"guid":"page@1","method":"__create__","params":{"type":"Frame","guid":"frame@2",)"
         R"("initializer":{"url":"chrome-extension://abcdef/popup.html","name":""}}})",
         "chrome-extension:"},
        {R"({"guid":"page@1","method":"__create__","params":{"type":"Frame","guid":"frame@2",)"
         R"("initializer":{"url":"devtools://devtools/inspector.html"}}})",
         "devtools:"},
        // Mentions that are not navigations pass.
        {R"({"guid":"frame@1","method":"navigated","params":{"url":"https://a.test/?next=file:///x"}})",
         std::nullopt},
        {R"({"id":4,"result":{"value":{"s":"file:///etc/passwd"}}})", std::nullopt},
        {R"({"guid":"page@1","method":"__create__","params":{"type":"Frame","guid":"frame@2",)"
         R"("initializer":{"url":"about:blank","name":"chrome:"}}})",
         std::nullopt},
        {R"({"guid":"page@1","method":"__create__","params":{"type":"Request","guid":"request@2",)"
         R"("initializer":{"url":"chrome-extension://abc/x.js"}}})",
         std::nullopt},
        {R"({"guid":"frame@1","method":"navigated","params":{"url":42,"x":"file:"}})", std::nullopt},
        {"not json but file:///etc/passwd", std::nullopt},
        {R"({"guid":"frame@1","method":"navigated","params":{"url":"https://a.test/"}})", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, scheme] : cases) EXPECT_EQ(checkServerMessage(text), scheme) << text;
}

// The id comes back with its JSON type intact, number or string. The reason sits under
// error.error.message after a fixed prefix, with name Error. Comparing parsed values keeps key
// order out of the test.
TEST(ProtocolCheck, RefusalReplyKeepsTheIdAsItCame) {
    for (const json::value& id : {json::value(12), json::value("kimlik-3")}) {
        const auto reply = common::parseJson(refusalReply(id, "pause: hata ayıklayıcı kapalı"));
        ASSERT_TRUE(reply);
        const json::value expected = {
            {"id", id},
            {"error",
             {{"error",
               {{"message", "Bot korumalı alanı: pause: hata ayıklayıcı kapalı"}, {"name", "Error"}}}}}};
        EXPECT_EQ(*reply, expected);
    }
}

}  // namespace
}  // namespace velkarin::node_core
