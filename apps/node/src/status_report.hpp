#pragma once
// The `status` report. Facts that come from other parts of the node (installed agent CLIs, the
// bot browser, its policy files) are gathered by the caller and handed in.
#include <optional>
#include <string>
#include <vector>

#include "settings.hpp"

namespace velkarin::node {

struct CliLine {
    std::string name;
    std::string version;
    bool signedIn = true;
};

struct ChromiumFact {
    std::string path;
    std::string match = "exact";  //!< "exact", "fallback" or "system"
};

struct BotRuntimeFact {
    std::string root;
    std::string place;  //!< "executable" or "prefix"
};

struct StatusFacts {
    std::vector<CliLine> clis;
    std::optional<ChromiumFact> chromium;
    std::vector<std::string> botPolicyFiles;
    std::optional<BotRuntimeFact> botRuntime;  //!< nothing when no complete bot runtime was found
};

//! "name version", with " (giriş yok)" when the CLI is not signed in.
std::string cliLine(const CliLine& cli);

//! The report's lines, in order, for the settings file at `file` (nothing when not paired).
std::vector<std::string> statusLines(const std::string& file, const std::optional<NodeSettings>& settings,
                                     const std::string& home, const std::string& platform,
                                     const StatusFacts& facts);

}  // namespace velkarin::node
