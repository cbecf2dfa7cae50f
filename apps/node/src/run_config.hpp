#pragma once
// What `run` works with, fixed for the life of the process: each value comes from its option,
// else the settings file, else the default.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "options.hpp"
#include "settings.hpp"

namespace velkarin::node {

inline constexpr int DEFAULT_MAX_TURNS = 2;
inline constexpr int kMaxTurnsLimit = 16;

struct RunConfig {
    std::filesystem::path workRoot;  //!< absolute
    int maxTurns = DEFAULT_MAX_TURNS;
    std::optional<std::filesystem::path> cardsDir;
    bool allowTerminal = false;
    //! The settings file in use; the node's other files live beside it.
    std::filesystem::path settingsFile;
};

struct RunConfigError {
    int exitCode;
    std::string message;
};

//! Resolves the run configuration; a concurrency that is not an integer from 1 to 16 (option or
//! setting, read as a number the way the settings file's writers do) is a usage error (status 2).
std::variant<RunConfig, RunConfigError> resolveRunConfig(const ParsedOptions& options,
                                                         const NodeSettings& settings,
                                                         const std::filesystem::path& cwd,
                                                         const std::string& home);

//! Reads text as a number: surrounding blanks ignored, empty text is 0, anything else that is not
//! a whole decimal number literal is not a number.
std::optional<double> textAsNumber(std::string_view text);

}  // namespace velkarin::node
