#pragma once
// Where the node reaches the desktop's loopback bridge.
#include <string>

namespace velkarin::desktop {

struct BridgeInfo {
    std::string url;    //!< "http://127.0.0.1:<port>"
    std::string token;  //!< 64 lowercase hexadecimal digits
};

}  // namespace velkarin::desktop
