/*
 * Checks scrubChildEnv, which returns a copy of an environment map without the loader and shell
 * variables listed in the test, and currentEnvironment, which reads this process's environment
 * into an EnvMap.
 */
#include "velkarin/common/child_env.hpp"

#include <stdlib.h>

#include <gtest/gtest.h>

namespace velkarin::common {
namespace {

// Names match exactly: a longer name and a lower-case spelling are both kept.
TEST(ChildEnv, ScrubRemovesOnlyTheInjectingVariables) {
    const EnvMap env = {
        {"LD_PRELOAD", "/evil.so"},
        {"LD_LIBRARY_PATH", "/evil"},
        {"DYLD_INSERT_LIBRARIES", "/evil.dylib"},
        {"DYLD_LIBRARY_PATH", "/evil"},
        {"BASH_ENV", "/evil.sh"},
        {"PATH", "/usr/bin"},
        {"HOME", "/home/u"},
        {"LD_PRELOAD_X", "kept"},
        {"ld_preload", "kept"},
    };
    const EnvMap scrubbed = scrubChildEnv(env);
    EXPECT_EQ(
        scrubbed,
        (EnvMap{
            {"PATH", "/usr/bin"}, {"HOME", "/home/u"}, {"LD_PRELOAD_X", "kept"}, {"ld_preload", "kept"}}));
    EXPECT_EQ(env.size(), 9u);  // the input is left as it was
}

TEST(ChildEnv, CurrentEnvironmentReadsThisProcess) {
    // The value holds an "=" and a space, to show that NAME=VALUE is split at the first "=".
    ASSERT_EQ(::setenv("VELKARIN_CHILD_ENV_TEST", "a=b c", 1), 0);
    const EnvMap env = currentEnvironment();
    ::unsetenv("VELKARIN_CHILD_ENV_TEST");
    // The variable is unset before these assertions, so a failure cannot leak it into later tests.
    ASSERT_TRUE(env.contains("VELKARIN_CHILD_ENV_TEST"));
    EXPECT_EQ(env.at("VELKARIN_CHILD_ENV_TEST"), "a=b c");  // only the first "=" separates
    // A second call no longer sees the variable, so the environment is read again on each call.
    EXPECT_FALSE(currentEnvironment().contains("VELKARIN_CHILD_ENV_TEST"));
}

}  // namespace
}  // namespace velkarin::common
