#include "velkarin/common/json.hpp"

#include <gtest/gtest.h>

namespace velkarin::common {
namespace {

TEST(Json, PrettyPrintsLikeABrowserWithTwoSpaces) {
    auto v = parseJson(R"({"a":1,"b":[],"c":{},"d":[true,null,"x"],"e":{"f":2.5,"g":3.0}})");
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(
        stringifyJsonPretty(*v),
        "{\n  \"a\": 1,\n  \"b\": [],\n  \"c\": {},\n  \"d\": [\n    true,\n    null,\n    \"x\"\n  ],\n"
        "  \"e\": {\n    \"f\": 2.5,\n    \"g\": 3\n  }\n}");
}

TEST(Json, ParseErrorsAreValues) {
    for (const char* bad : {"", "{", "nul", "{\"a\":}", "[1,]"}) {
        EXPECT_FALSE(parseJson(bad).ok()) << bad;
    }
}

TEST(Json, MembersOfTheRightKindOnly) {
    auto v = parseJson(R"({"s":"x","b":true,"n":2,"d":2.5,"wrong":"2"})");
    ASSERT_TRUE(v.ok());
    const auto& o = v->get_object();
    EXPECT_EQ(stringMember(o, "s"), "x");
    EXPECT_EQ(stringMember(o, "b"), std::nullopt);
    EXPECT_EQ(boolMember(o, "b"), true);
    EXPECT_EQ(numberMember(o, "n"), 2.0);
    EXPECT_EQ(numberMember(o, "d"), 2.5);
    EXPECT_EQ(numberMember(o, "wrong"), std::nullopt);
    EXPECT_EQ(numberMember(o, "missing"), std::nullopt);
}

}  // namespace
}  // namespace velkarin::common
