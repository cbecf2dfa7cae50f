#pragma once
// Where a shell opens, which shell it is, and the folders offered for opening one.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell_process.hpp"
#include "velkarin/common/child_env.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::node_core {

inline constexpr int kRepoSearchDepth = 4;
inline constexpr int kRepoSearchBudget = 4000;
inline constexpr size_t kRepoSearchResults = 5;
inline constexpr size_t kAgentFoldersListed = 50;

//! The folder a shell opens in: empty means `home`; "~" alone or followed by a slash or backslash
//! is `home`; the rest is made absolute against `workRoot` (else `home`). Nothing when it is not
//! an existing folder.
std::optional<std::string> resolveShellFolder(const std::string& requested, const std::string& home,
                                              const std::optional<std::string>& workRoot);

//! The shell: the first of SHELL, /bin/bash, /bin/sh that is a regular file, with "-l" (pty) or
//! "-s" (pipes); /bin/sh without arguments when none is.
ShellSpec chooseShell(const common::EnvMap& env, bool pty);

//! The shell's environment: `env` with TERM and COLORTERM set and the Electron switches removed.
common::EnvMap shellEnvironment(common::EnvMap env);

//! Local clones of `ownerName` ("owner/name", compared in lower case) under `roots`: breadth first
//! to depth 4, at most 4000 folders visited and 5 clones; a folder holding ".git" is never entered.
std::vector<std::string> findRepoClones(const std::string& ownerName, const std::vector<std::string>& roots);

//! The folder suggestions of `term_dirs`: clones of `repo`, the home folder, the work root and
//! its first 50 agent folders, as `path`, `label`, `kind` records.
common::json::array terminalFolders(const std::optional<std::string>& repo, const std::string& home,
                                    const std::optional<std::string>& workRoot);

}  // namespace velkarin::node_core
