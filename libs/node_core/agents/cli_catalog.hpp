#pragma once
// The agent CLIs the node knows: their identifiers, the order in which they are reported, their
// labels, and how a CLI that was found on this computer is started.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkarin::node_core {

//! Every CLI identifier, in the order the node reports them (`CLIS`). "api" is the node's own API
//! harness, never a program on the path.
inline constexpr std::array<std::string_view, 5> CLIS{"agy", "claude", "codex", "api", "pi"};

//! The CLI a turn runs when its body names none.
inline constexpr std::string_view DEFAULT_CLI = "agy";

struct CliLabel {
    std::string_view cli;
    std::string_view label;  //!< shown to the user
};

//! Display labels, in `CLIS` order (`CLI_LABELS`).
inline constexpr std::array<CliLabel, 5> CLI_LABELS{{
    {"agy", "Antigravity (agy)"},
    {"claude", "Claude Code"},
    {"codex", "Codex"},
    {"api", "API (kendi koşumumuz)"},
    {"pi", "pi"},
}};

//! The label of `cli`, or nothing for an unknown identifier.
[[nodiscard]] std::optional<std::string_view> cliLabel(std::string_view cli);

//! A CLI found on this computer: the program to start and the arguments that go before the
//! CLI's own (empty for a program found on the path).
struct ResolvedCli {
    std::string command;
    std::vector<std::string> leadingArgs;
};

//! Finds a CLI's program, or nothing when it is not installed.
using CliResolver = std::function<std::optional<ResolvedCli>(std::string_view cli)>;

}  // namespace velkarin::node_core
