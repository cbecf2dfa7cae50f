#pragma once
// Helpers of the protocol tests: JSON from text and checks of validation outcomes.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "velkarin/common/json.hpp"
#include "velkarin/protocol/schema.hpp"

namespace velkarin::protocol::test {

inline json::value parse(std::string_view text) {
    auto v = common::parseJson(text);
    if (!v) throw std::runtime_error("bad test JSON: " + std::string(text));
    return std::move(v).value();
}

//! Expects `c` to be the problem `path` / `message`.
inline void expectProblem(const Checked& c, std::string_view path, std::string_view message) {
    ASSERT_FALSE(c.ok()) << "accepted: " << common::stringifyJson(c.value());
    EXPECT_EQ(c.problem().path, path);
    EXPECT_EQ(c.problem().message, message);
}

//! Expects `c` to be valid and returns its value.
inline json::value expectValid(Checked c) {
    EXPECT_TRUE(c.ok()) << c.problem().path << ": " << c.problem().message;
    return c.ok() ? std::move(c).value() : json::value();
}

}  // namespace velkarin::protocol::test
