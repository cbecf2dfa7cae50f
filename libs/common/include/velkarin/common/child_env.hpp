#pragma once
// Environments handed to child processes, as name → value maps.
#include <map>
#include <string>

namespace velkarin::common {

//! A whole process environment: variable name → value.
using EnvMap = std::map<std::string, std::string>;

//! This process's own environment. Entries without "=" are skipped.
EnvMap currentEnvironment();

//! A copy of `env` without the variables that make a child load code it did not ask for
//! (LD_PRELOAD, LD_LIBRARY_PATH, DYLD_INSERT_LIBRARIES, DYLD_LIBRARY_PATH, BASH_ENV). Commands
//! run on an agent's behalf get this environment.
EnvMap scrubChildEnv(const EnvMap& env);

}  // namespace velkarin::common
