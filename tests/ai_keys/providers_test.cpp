#include "velkarin/ai_keys/providers.hpp"

#include <gtest/gtest.h>

#include "velkarin/protocol/key_calls.hpp"

namespace velkarin::ai_keys {
namespace {

TEST(Providers, TheTableFollowsTheWireListInOrder) {
    std::vector<std::string> ids;
    for (const auto& p : PROVIDERS()) ids.push_back(p.id);
    EXPECT_EQ(ids, protocol::keyProviders());
    for (const auto& p : PROVIDERS()) {
        EXPECT_FALSE(p.name.empty()) << p.id;
        EXPECT_EQ(p.color.size(), 7u) << p.id;
        EXPECT_FALSE(p.note.empty()) << p.id;
        EXPECT_FALSE(p.fields.empty()) << p.id;
        for (const auto& f : p.fields)
            EXPECT_TRUE(f.type == "secret" || f.type == "text" || f.type == "url" || f.type == "boolean" ||
                        f.type == "select")
                << p.id << "." << f.key;
    }
}

TEST(Providers, LookupAndSecretFields) {
    auto openai = getProvider("openai");
    ASSERT_TRUE(openai.ok());
    EXPECT_EQ((*openai)->name, "OpenAI");
    EXPECT_EQ(getProvider("nope").message(), "Bilinmeyen provider: nope");
    EXPECT_EQ(secretKeys("openai"), (std::vector<std::string>{"apiKey", "adminKey"}));
    EXPECT_EQ(secretKeys("xai"), (std::vector<std::string>{"apiKey", "managementKey"}));
    EXPECT_EQ(secretKeys("ollama"), (std::vector<std::string>{"apiKey"}));
    EXPECT_TRUE(secretKeys("nope").empty());
    const auto& google = **getProvider("google");
    EXPECT_EQ(google.fields[1].key, "probe");
    EXPECT_EQ(google.fields[1].defaultValue, "false");
    const auto& moonshot = **getProvider("moonshot");
    ASSERT_EQ(moonshot.fields[1].options.size(), 2u);
    EXPECT_EQ(moonshot.fields[1].options[1].value, "cn");
    // The spend checks say how far they read.
    EXPECT_NE((*openai)->note.find(std::to_string(kMaxCostPages)), std::string::npos);
}

}  // namespace
}  // namespace velkarin::ai_keys
