#pragma once
// Finding a program on the search path of a given environment, the way the platform's own
// command launcher would.
#include <optional>
#include <string>
#include <string_view>

#include "velkarin/common/child_env.hpp"

namespace velkarin::common {

//! The full path of the program `name` on the search path of `env`, or nothing.
//!
//! The path is `PATH` (else `Path`), split at ":" (";" on "win32"); empty parts are dropped and one
//! pair of surrounding double quotes is stripped from each folder. Folders are tried in order. On
//! "win32" each extension of `PATHEXT` (default ".COM;.EXE;.BAT;.CMD"), lower-cased, is appended to
//! the name and the first candidate that exists is taken; elsewhere the first "<folder>/<name>" that
//! this user may execute. A folder never counts as a program.
std::optional<std::string> findOnPath(std::string_view name, const EnvMap& env, std::string_view platform);

}  // namespace velkarin::common
