#pragma once
// The file tools of the API agent harness, confined to the agent's working folder. These calls
// block (they read, walk and write files): the tool runner sends them to the worker pool.
//
// A path argument is resolved against the working folder and refused when its relative path begins
// with ".." or is absolute ("çalışma klasörünün dışı: <path>"). Beyond that text check, a path
// whose existing part leads out of the working folder through a symbolic link is refused with the
// same text, for every tool; a walk (grep) never follows a symbolic link at all, and a listing
// shows links as plain entries without looking behind them. write_file and edit_file run the write
// protection check between the two, so that a link to a protected file is refused as such wherever
// it points. The checks see the folder as it is at the time of the call; the harness runs one tool
// call at a time, so nothing of the turn's own can change it in between.
//
// Failures (including the refusals above) are errors whose message the model gets after "HATA: ".
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "velkarin/common/json.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::node::harness {

//! Longest tool output kept in the conversation; also the output cap of run_command (characters).
inline constexpr size_t OUTPUT_MAX = 65536;
//! Longest file content read_file returns (bytes).
inline constexpr size_t READ_MAX = 262144;
//! Entries list_dir shows.
inline constexpr size_t LIST_MAX = 500;
//! grep: results kept, folder levels descended below the start, size a file must stay under to
//! be read, and characters of a line shown.
inline constexpr size_t GREP_MAX_RESULTS = 200;
inline constexpr int GREP_MAX_DEPTH = 8;
inline constexpr std::uintmax_t GREP_MAX_FILE_BYTES = 1000000;
inline constexpr size_t GREP_LINE_CHARS = 300;

//! A path argument resolved inside the working folder.
struct ToolPath {
    std::filesystem::path full;  //!< absolute, lexically normal
    std::string relative;        //!< from the working folder, with slashes; "." for the folder itself
    std::string shown;           //!< the argument as the model wrote it
};

//! Resolves `given` against the canonical `workDir` by its text alone: "yol gerekli" for an empty
//! text unless `emptyIsWorkDir`, "çalışma klasörünün dışı: <given>" when it leaves the folder.
[[nodiscard]] common::Result<ToolPath> lexicalToolPath(const std::filesystem::path& workDir,
                                                       std::string_view given, bool emptyIsWorkDir = false);

//! "çalışma klasörünün dışı: <shown>" when the existing part of the path leads out of the canonical
//! `workDir` through a symbolic link.
[[nodiscard]] common::Status checkLinksStayInside(const std::filesystem::path& workDir, const ToolPath& path);

//! Resolves `given` against the canonical `workDir`: "yol gerekli" for an empty text unless
//! `emptyIsWorkDir`, "çalışma klasörünün dışı: <given>" when it leaves the folder by its text or
//! through a symbolic link.
[[nodiscard]] common::Result<ToolPath> resolveToolPath(const std::filesystem::path& workDir,
                                                       std::string_view given, bool emptyIsWorkDir = false);

//! The write protection check before write_file and edit_file: protected configuration paths
//! always, existing protected tool settings, unresolvable links and links to protected files.
[[nodiscard]] common::Status assertMutableLocalFile(const std::filesystem::path& workDir,
                                                    const ToolPath& path);

// The tools. Each takes the canonical working folder and the call's arguments and returns the
// tool's output, or an error whose message the model gets after "HATA: ".
[[nodiscard]] common::Result<std::string> readFileTool(const std::filesystem::path& workDir,
                                                       const common::json::object& args);
[[nodiscard]] common::Result<std::string> listDirTool(const std::filesystem::path& workDir,
                                                      const common::json::object& args);
//! `stop` ends the walk early (the turn was cancelled); the results so far are returned.
[[nodiscard]] common::Result<std::string> grepTool(const std::filesystem::path& workDir,
                                                   const common::json::object& args,
                                                   const std::atomic<bool>& stop);
[[nodiscard]] common::Result<std::string> writeFileTool(const std::filesystem::path& workDir,
                                                        const common::json::object& args);
[[nodiscard]] common::Result<std::string> editFileTool(const std::filesystem::path& workDir,
                                                       const common::json::object& args);

}  // namespace velkarin::node::harness
