/*
 * Reports the build platform, the machine's architecture under short names such as "x64" or
 * "ia32", the host name and the home directory.
 */
#include "velkarin/common/platform.hpp"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace velkarin::common {

std::string platformName() {
#if defined(__APPLE__)
    return "darwin";
#elif defined(_WIN32)
    return "win32";
#else
    return "linux";
#endif
}

std::string archName() {
    utsname u{};
    if (uname(&u) != 0) return "unknown";
    const std::string_view m = u.machine;
    if (m == "x86_64" || m == "amd64") return "x64";
    if (m == "aarch64" || m == "arm64") return "arm64";
    if (m == "i386" || m == "i486" || m == "i586" || m == "i686") return "ia32";
    if (m.starts_with("arm")) return "arm";
    return std::string(m);
}

std::string hostName() {
    char buf[256] = {};
    // One byte is held back and the buffer starts zeroed, so a truncated name still ends in a NUL.
    if (gethostname(buf, sizeof buf - 1) != 0) return "";
    return buf;
}

std::string homeDir() {
    // An empty HOME counts as unset and falls through to the password entry, then to "/".
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

}  // namespace velkarin::common
