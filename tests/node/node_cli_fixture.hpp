/*
 * Test base that runs the built velkarin-node program as a child process, with HOME and the
 * working folder set to a fresh temporary folder and VELKARIN_NODE_CONFIG pointing at
 * conf/node.json inside it. Tests write settings with writeConfig before calling node, then check
 * the result or parse the file back with readConfig.
 */
#pragma once
// Runs the real velkarin-node binary with a private home folder and settings file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::node {

class NodeCli : public ::testing::Test {
  public:
    static std::string readFile(const std::filesystem::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

  protected:
    testing::ProcessResult node(std::vector<std::string> args,
                                std::map<std::string, std::optional<std::string>> env = {}) {
        args.insert(args.begin(), testing::builtProgram("velkarin-node"));
        // emplace leaves keys the caller already passed untouched, so entries in env override
        // these three.
        env.emplace("HOME", home_.path().string());
        env.emplace("XDG_CONFIG_HOME", std::nullopt);
        env.emplace("VELKARIN_NODE_CONFIG", config_.string());
        return testing::runProcess(args, {.env = env, .cwd = home_.path()});
    }
    void writeConfig(const std::string& text) { home_.write("conf/node.json", text, 0600); }
    common::json::object readConfig() { return common::parseJson(readFile(config_))->as_object(); }

    testing::TempDir home_;
    // Declared after home_, so home_ is already built when this path is computed; reversing the
    // two members would read an unconstructed folder.
    std::filesystem::path config_ = home_.path() / "conf" / "node.json";
};

}  // namespace velkarin::node
