#pragma once
// Facts about the machine the node runs on, named the way the panel expects them.
#include <string>

namespace velkarin::common {

//! "darwin" and "win32" as they are; every other system reports "linux".
std::string platformName();
//! The processor architecture as the panel knows it: "x64", "arm64", "ia32", "arm", or the machine name.
std::string archName();
//! The machine's host name (empty when it cannot be read).
std::string hostName();
//! The user's home folder: HOME, else the password database entry, else "/".
std::string homeDir();

}  // namespace velkarin::common
