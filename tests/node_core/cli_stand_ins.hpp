#pragma once
// Stand-ins for the agent CLIs: small shell scripts written into a test's bin folder. The recording
// stand-in keeps what it was started with (arguments, standard input, environment, working folder)
// in files beside it, so tests can check exact command lines.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "velkarin/common/asio.hpp"
#include "velkarin/common/atomic_file.hpp"

namespace velkarin::testing {

//! Writes an executable "/bin/sh" script `name` with `body` into `dir`; returns its path.
inline std::filesystem::path writeScript(const std::filesystem::path& dir, const std::string& name,
                                         const std::string& body) {
    std::filesystem::create_directories(dir);
    const auto path = dir / name;
    auto st = common::writeFileWithMode(path, "#!/bin/sh\n" + body, 0755);
    if (!st.ok()) throw std::runtime_error(st.message());
    return path;
}

//! A script that records its run into "<dir>/<name>.args" (arguments, each ended by NUL),
//! "<name>.stdin", "<name>.env" (NUL-separated NAME=value) and "<name>.cwd", then exits 0.
inline std::filesystem::path writeRecordingCli(const std::filesystem::path& dir, const std::string& name) {
    const std::string out = (dir / name).string();
    return writeScript(dir, name,
                       ": > '" + out +
                           ".args'\n"
                           "for a in \"$@\"; do printf '%s\\0' \"$a\" >> '" +
                           out +
                           ".args'; done\n"
                           "/bin/cat > '" +
                           out +
                           ".stdin'\n"
                           "/usr/bin/env -0 > '" +
                           out +
                           ".env'\n"
                           "pwd > '" +
                           out + ".cwd'\n");
}

//! The NUL-separated items of a file written by a recording stand-in.
inline std::vector<std::string> readNulList(const std::filesystem::path& path) {
    auto text = common::readWholeFile(path);
    if (!text.ok()) throw std::runtime_error(text.message());
    std::vector<std::string> items;
    size_t start = 0;
    for (size_t end; (end = text->find('\0', start)) != std::string::npos; start = end + 1) {
        items.push_back(text->substr(start, end - start));
    }
    return items;
}

//! The environment recorded by a recording stand-in.
inline std::map<std::string, std::string> readRecordedEnv(const std::filesystem::path& path) {
    std::map<std::string, std::string> env;
    for (const auto& item : readNulList(path)) {
        const size_t eq = item.find('=');
        if (eq != std::string::npos) env[item.substr(0, eq)] = item.substr(eq + 1);
    }
    return env;
}

//! Runs the coroutine that `make` returns on a fresh event loop until the loop has no more work,
//! and returns its result.
template <typename T, typename Make>
T runOnLoop(Make&& make) {
    asio::io_context io;
    std::optional<T> result;
    std::exception_ptr error;
    asio::co_spawn(io, make(), [&](std::exception_ptr e, T value) {
        error = e;
        if (!e) result = std::move(value);
    });
    io.run();
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

}  // namespace velkarin::testing
