// What an API turn sends: model identifiers, providers' base addresses, the key it picks, the
// Anthropic payload with its cache boundary, and the request of each family.
#include <gtest/gtest.h>

#include "harness/api_payload.hpp"
#include "harness/api_providers.hpp"
#include "harness/model_request.hpp"

namespace velkarin::node::harness {
namespace {

// Parsing failures are recorded as non-fatal with the offending text, and a default json value is
// returned instead of dereferencing the error, so the test goes on and fails at the comparison
// rather than crashing.
json::value parse(std::string_view text) {
    auto v = common::parseJson(text);
    EXPECT_TRUE(v.ok()) << text;
    return v ? *v : json::value();
}

// Model strings are "provider/name", split at the first slash ("openrouter/a/b" gives provider
// "openrouter", name "a/b"). A provider is reported only for a listed lowercase provider whose
// name is 1 to 150 characters of accepted characters. Letters, digits, dots, colons, dashes,
// underscores, "@" and "+" pass; spaces, ";" and non-ASCII do not. The name is still returned when
// the model is rejected.
TEST(ApiModels, ProviderAndModelName) {
    struct Case {
        std::string model;
        std::optional<std::string> provider;
        std::string name;
    } cases[] = {
        {"anthropic/claude-sonnet-4-5", "anthropic", "claude-sonnet-4-5"},
        {"openrouter/a/b", "openrouter", "a/b"},
        {"ollama/llama3.2:3b", "ollama", "llama3.2:3b"},
        {"custom/my_model@v1+x", "custom", "my_model@v1+x"},
        {"openai/" + std::string(150, 'm'), "openai", std::string(150, 'm')},
        {"openai/" + std::string(151, 'm'), std::nullopt, std::string(151, 'm')},
        {"openai/", std::nullopt, ""},
        {"openai", std::nullopt, ""},
        {"unknown/model", std::nullopt, "model"},
        {"OpenAI/gpt", std::nullopt, "gpt"},
        {"openai/gpt 4", std::nullopt, "gpt 4"},
        {"openai/gpt;rm", std::nullopt, "gpt;rm"},
        {"openai/gpt-ş", std::nullopt, "gpt-ş"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(apiProviderOf(c.model), c.provider) << c.model;
        // API_MODEL_ID must agree with apiProviderOf in every case: it is true exactly when a
        // provider was found.
        EXPECT_EQ(API_MODEL_ID(c.model), c.provider.has_value()) << c.model;
        EXPECT_EQ(apiModelName(c.model), c.name) << c.model;
    }
    // The provider list holds 13 entries, with "openai" first and "custom" last.
    EXPECT_EQ(API_PROVIDERS().size(), 13u);
    EXPECT_EQ(API_PROVIDERS().front(), "openai");
    EXPECT_EQ(API_PROVIDERS().back(), "custom");
}

TEST(ApiModels, BaseAddresses) {
    using F = ai_keys::KeyFields;
    struct Case {
        std::string provider;
        F fields;
        std::optional<std::string> base;
    } cases[] = {
        {"anthropic", {}, "https://api.anthropic.com/v1"},
        {"openai", {}, "https://api.openai.com/v1"},
        {"google", {}, "https://generativelanguage.googleapis.com/v1beta/openai"},
        {"deepseek", {}, "https://api.deepseek.com/v1"},
        {"xai", {}, "https://api.x.ai/v1"},
        {"ollama", {}, "https://ollama.com/v1"},
        {"ollama", {{"baseUrl", "http://127.0.0.1:11434//"}}, "http://127.0.0.1:11434/v1"},
        {"openrouter", {}, "https://openrouter.ai/api/v1"},
        {"groq", {}, "https://api.groq.com/openai/v1"},
        {"mistral", {}, "https://api.mistral.ai/v1"},
        {"moonshot", {}, "https://api.moonshot.ai/v1"},
        {"moonshot", {{"region", "cn"}}, "https://api.moonshot.cn/v1"},
        {"moonshot", {{"region", "global"}}, "https://api.moonshot.ai/v1"},
        {"zai", {}, "https://api.z.ai/api/paas/v4"},
        {"zai", {{"endpoint", "coding"}}, "https://api.z.ai/api/coding/paas/v4"},
        {"cerebras", {}, "https://api.cerebras.ai/v1"},
        {"custom",
         {{"baseUrl", "https://llm.example.test/openai/v1/"}},
         "https://llm.example.test/openai/v1"},
        {"custom", {}, std::nullopt},
        {"custom", {{"baseUrl", "///"}}, std::nullopt},
        {"nobody", {}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(apiBaseUrl(c.provider, c.fields), c.base) << c.provider;
}

// Builds a stored key record whose apiKey is "sk-" plus the id. The "check" object with a status
// is added only when a status is given, so a missing status models a key that was never checked.
json::object key(const std::string& id, const std::string& provider, std::optional<std::string> status) {
    json::object k{{"id", id}, {"provider", provider}, {"fields", json::object{{"apiKey", "sk-" + id}}}};
    if (status) k["check"] = json::object{{"at", 1}, {"status", *status}};
    return k;
}

// pickKey looks only at keys of the requested provider. The first "ok" key wins, even over an
// earlier unchecked one. Failing that, it takes the first key in stored order that is not
// "invalid"; "error" and "blocked" keys still qualify. If only invalid keys remain, nothing is
// picked.
TEST(ApiKeys, PickKey) {
    struct Case {
        std::string name;
        json::array keys;
        std::optional<std::string> picked;
    } cases[] = {
        {"none stored", {}, std::nullopt},
        {"other providers only", {key("a", "openai", "ok")}, std::nullopt},
        {"the first ok wins over an earlier unchecked one",
         {key("a", "anthropic", std::nullopt), key("b", "anthropic", "ok"), key("c", "anthropic", "ok")},
         "b"},
        {"without ok, the first unchecked",
         {key("a", "anthropic", "invalid"), key("b", "anthropic", std::nullopt)},
         "b"},
        {"without ok, a blocked or erring key still serves",
         {key("a", "anthropic", "invalid"), key("b", "anthropic", "error"), key("c", "anthropic", "blocked")},
         "b"},
        {"only invalid keys", {key("a", "anthropic", "invalid")}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The picked key is turned back into its id so that "nothing picked" and a wrong key both
        // show up in one comparison.
        auto picked = pickKey(c.keys, "anthropic");
        EXPECT_EQ(
            picked ? std::optional<std::string>(std::string(picked->at("id").as_string())) : std::nullopt,
            c.picked)
            << c.name;
    }
}

// Only the first marker splits the prompt. The prefix and tail are trimmed of surrounding
// whitespace ("  static \n" becomes "static"). Later markers stay inside the tail. Without a
// marker, the whole prompt is the tail and split is false. A marker at either end still counts as
// a split, leaving an empty prefix or tail.
TEST(CacheBoundary, SplitsAtTheFirstMarker) {
    const std::string m(CONTEXT_CACHE_BOUNDARY);
    struct Case {
        std::string prompt;
        std::string prefix, tail;
        bool split;
    } cases[] = {
        {"no marker", "", "no marker", false},
        {"  static \n" + m + "\n dynamic " + m + " more", "static", "dynamic " + m + " more", true},
        {m + "only tail", "", "only tail", true},
        {"only prefix " + m, "only prefix", "", true},
    };
    for (const auto& c : cases) {
        const PromptParts p = splitPromptCachePrefix(c.prompt);
        EXPECT_EQ(p.staticPrefix, c.prefix) << c.prompt;
        EXPECT_EQ(p.dynamicTail, c.tail) << c.prompt;
        EXPECT_EQ(p.split, c.split) << c.prompt;
    }
}

// System messages and the prefix before a user message's marker become system text blocks, in
// order. The whitespace-only system message is dropped, and the repeated "KURALLAR" prefix appears
// once. Only the last system block, "düz", gets cache_control. That last user message, whose tail
// is empty, keeps its full original text as content.
TEST(AnthropicPayload, ConvertsTheConversation) {
    const std::string m(CONTEXT_CACHE_BOUNDARY);
    json::array conversation = parse(R"([
        {"role":"system","content":"sen bir ajansın"},
        {"role":"system","content":"   "},
        {"role":"user","content":"KURALLAR )" +
                                     m + R"( ilk soru"},
        {"role":"assistant","content":"bakıyorum","tool_calls":[
            {"id":"c1","type":"function","function":{"name":"read_file","arguments":"{\"path\":\"a\"}"}},
            {"id":"c2","type":"function","function":{"name":"grep","arguments":"[1,2]"}}]},
        {"role":"tool","tool_call_id":"c1","content":"A"},
        {"role":"tool","tool_call_id":"c2","content":"B"},
        {"role":"assistant","content":null},
        {"role":"assistant","content":"bitti"},
        {"role":"user","content":"KURALLAR )" +
                                     m + R"( ikinci soru"},
        {"role":"user","content":"düz )" +
                                     m + R"("}
    ])")
                                   .as_array();
    // Tool call arguments are parsed into "input", and a non-object such as "[1,2]" becomes {}.
    // Consecutive tool messages merge into one user message of tool_result blocks. The assistant
    // message with null content and no tool calls disappears. Assistant text becomes a text block
    // array, while user text stays a plain string.
    const json::value expected = parse(R"({
        "system":[{"type":"text","text":"sen bir ajansın"},{"type":"text","text":"KURALLAR"},
                  {"type":"text","text":"düz","cache_control":{"type":"ephemeral"}}],
        "messages":[
            {"role":"user","content":"ilk soru"},
            {"role":"assistant","content":[{"type":"text","text":"bakıyorum"},
                {"type":"tool_use","id":"c1","name":"read_file","input":{"path":"a"}},
                {"type":"tool_use","id":"c2","name":"grep","input":{}}]},
            {"role":"user","content":[{"type":"tool_result","tool_use_id":"c1","content":"A"},
                                      {"type":"tool_result","tool_use_id":"c2","content":"B"}]},
            {"role":"assistant","content":[{"type":"text","text":"bitti"}]},
            {"role":"user","content":"ikinci soru"},
            {"role":"user","content":"düz )" +
                                       m + R"("}
        ]})");
    // On mismatch the actual payload is printed as JSON so the difference can be read directly.
    EXPECT_EQ(json::value(buildAnthropicPayload(conversation)), expected)
        << common::stringifyJson(buildAnthropicPayload(conversation));
}

// With no system message and no marker, the payload has no "system" key at all, and a plain user
// message passes through unchanged.
TEST(AnthropicPayload, NoSystemWithoutSystemTexts) {
    json::array conversation = parse(R"([{"role":"user","content":"merhaba"}])").as_array();
    const json::object payload = buildAnthropicPayload(conversation);
    EXPECT_FALSE(payload.contains("system"));
    EXPECT_EQ(payload.at("messages"), parse(R"([{"role":"user","content":"merhaba"}])"));
}

// ModelCall holds the conversation and tools by pointer, so both arrays must outlive each request
// built from it.
TEST(ModelRequests, EachFamily) {
    const std::string m(CONTEXT_CACHE_BOUNDARY);
    json::array conversation{json::object{{"role", "user"}, {"content", "önek " + m + " soru"}}};
    json::array tools = parse(R"([
        {"type":"function","function":{"name":"mcp_tool","description":"d","parameters":{"type":"object"}}},
        {"type":"function","function":{"name":"read_file","description":"r","parameters":{"type":"object","properties":{"path":{"type":"string"}}}}}
    ])")
                            .as_array();
    json::array none;

    ModelCall anthropic{"anthropic", "https://api.anthropic.com/v1", "claude-x", "sk-ant", &conversation,
                        &tools};
    // The Anthropic family posts to base plus "/messages" and sends the key in "x-api-key". Its
    // body always carries max_tokens 8192 and stream true. The marker prefix "önek" becomes the
    // cached system block, and each tool's "parameters" is renamed "input_schema". Only the last
    // tool gets cache_control.
    const auto a = modelHttpRequest(anthropic);
    EXPECT_EQ(a.url, "https://api.anthropic.com/v1/messages");
    EXPECT_EQ(a.headers, (common::HttpHeaders{{"content-type", "application/json"},
                                              {"anthropic-version", "2023-06-01"},
                                              {"x-api-key", "sk-ant"}}));
    EXPECT_EQ(parse(a.body), parse(R"({"model":"claude-x","max_tokens":8192,"stream":true,
        "system":[{"type":"text","text":"önek","cache_control":{"type":"ephemeral"}}],
        "messages":[{"role":"user","content":"soru"}],
        "tools":[{"name":"mcp_tool","description":"d","input_schema":{"type":"object"}},
                 {"name":"read_file","description":"r","input_schema":{"type":"object","properties":{"path":{"type":"string"}}},
                  "cache_control":{"type":"ephemeral"}}]})"));

    ModelCall openRouter{"openrouter", "https://openrouter.ai/api/v1", "a/b", "sk-or", &conversation, &tools};
    // The OpenAI-style family posts to base plus "/chat/completions" with a Bearer authorization
    // header and an "x-title" header. The conversation and tools go through unconverted, and
    // "tool_choice" is "auto" when tools exist.
    const auto o = modelHttpRequest(openRouter);
    EXPECT_EQ(o.url, "https://openrouter.ai/api/v1/chat/completions");
    EXPECT_EQ(o.headers, (common::HttpHeaders{{"content-type", "application/json"},
                                              {"authorization", "Bearer sk-or"},
                                              {"x-title", "velkarin"}}));
    json::object body{
        {"model", "a/b"}, {"messages", conversation}, {"tools", tools}, {"tool_choice", "auto"}};
    EXPECT_EQ(parse(o.body), json::value(body));  // the marker stays in the text

    // An empty key produces no authorization header. With an empty tool array, neither "tools" nor
    // "tool_choice" appears, and the given local base is used instead of the ollama default.
    ModelCall keyless{"ollama", "http://127.0.0.1:11434/v1", "llama", "", &conversation, &none};
    const auto k = modelHttpRequest(keyless);
    EXPECT_EQ(k.headers, (common::HttpHeaders{{"content-type", "application/json"}}));
    EXPECT_EQ(parse(k.body),
              parse(R"({"model":"llama","messages":[{"role":"user","content":"önek )" + m + R"( soru"}]})"));

    // The Anthropic body likewise omits "tools" when the tool array is empty.
    ModelCall bare{"anthropic", "https://api.anthropic.com/v1", "c", "", &conversation, &none};
    const json::value bareBody = parse(modelHttpRequest(bare).body);
    EXPECT_FALSE(bareBody.as_object().contains("tools"));
}

}  // namespace
}  // namespace velkarin::node::harness
