#pragma once
// Running the harness's coroutines to their end in tests, and a working folder with its tool run.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "harness/local_tools.hpp"
#include "process_support.hpp"
#include "test_support.hpp"
#include "velkarin/common/asio.hpp"
#include "velkarin/common/worker_pool.hpp"

namespace velkarin::node::harness {

namespace fs = std::filesystem;
namespace json = common::json;

inline asio::awaitable<void> callInto(std::string* out, std::string name, json::object args,
                                      const ToolRun* run) {
    *out = co_await runLocalToolCall(std::move(name), std::move(args), *run);
}

//! A working folder "work" inside a temporary folder (whose other entries are outside it), with a
//! tool run on a real worker pool that records what the tools write to stderr.
struct ToolBench {
    testing::TempDir root;
    fs::path work = root.path() / "work";
    asio::io_context io;
    std::shared_ptr<common::WorkerPool> pool = std::make_shared<common::WorkerPool>(2);
    std::vector<std::string> stderrTexts;
    ToolRun run;

    ToolBench() {
        fs::create_directories(work);
        run.workDir = work;
        run.workers = pool;
        run.stderrText = [this](std::string text) { stderrTexts.push_back(std::move(text)); };
    }
    ~ToolBench() { pool->join(); }

    std::string call(const std::string& name, json::object args) {
        std::string out;
        testing::runUntilIdle(io, [&] { return callInto(&out, name, std::move(args), &run); });
        return out;
    }
    //! Writes a file inside the working folder.
    fs::path put(const std::string& relative, const std::string& content) const {
        return root.write("work/" + relative, content);
    }
};

}  // namespace velkarin::node::harness
