#pragma once
// Helpers shared by all test areas: temporary folders and running real programs.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velkarin::testing {

//! A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    //! Writes `content` to `name` (folders created), returns the full path.
    std::filesystem::path write(const std::string& name, const std::string& content, int mode = 0644) const;

  private:
    std::filesystem::path path_;
};

//! Full path of a program built by this project (in the build's bin folder).
std::string builtProgram(const std::string& name);

struct ProcessResult {
    int exitCode = -1;  //!< exit status, or 128 + signal number when killed by a signal
    std::string out;
    std::string err;
    bool timedOut = false;
};

struct ProcessOptions {
    //! Variables set (or, with a nullopt value, removed) on top of the test's own environment.
    std::map<std::string, std::optional<std::string>> env{};
    std::string input{};  //!< written to standard input, which is then closed
    std::optional<std::filesystem::path> cwd{};
    std::chrono::milliseconds timeout{30000};
};

//! The argument and environment arrays for execve: this process's environment with `changes`
//! applied (a nullopt value removes the variable).
struct ExecStrings {
    ExecStrings(const std::vector<std::string>& args,
                const std::map<std::string, std::optional<std::string>>& changes);
    std::vector<std::string> argStrings, envStrings;
    std::vector<char*> argv, envp;
};

//! Runs `argv` to completion and collects both output streams.
ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

//! The whole content of `path`; a failure to read it fails the test (and gives "").
std::string readFile(const std::filesystem::path& path);

//! The whole content of `path`, or `fallback` when it cannot be read.
std::string readFileOr(const std::filesystem::path& path, std::string_view fallback = "");

//! `unit` written `n` times.
std::string repeat(std::string_view unit, size_t n);

//! File mode bits (permissions only) of `path`.
int fileMode(const std::filesystem::path& path);

}  // namespace velkarin::testing
