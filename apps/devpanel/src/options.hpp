#pragma once
// The devpanel's command line. Only loopback addresses may be listened on: the control surface
// drives devices, and the pairing endpoint hands out device tokens.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "velkarin/common/asio.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::devpanel {

struct Options {
    std::string urlHost = "127.0.0.1";  //!< host as written in the printed addresses ("[::1]" for IPv6)
    asio::ip::address address = asio::ip::address_v4::loopback();  //!< where to listen
    uint16_t port = 0;                                             //!< 0: the system picks a free port
    std::optional<std::string> code;                               //!< pairing code; random when absent
    std::optional<std::string> level = "approve";  //!< level granted to devices; none: not sent at all
    bool hardFloor = true;  //!< granted with the level; without a level neither is sent
    std::optional<std::filesystem::path> tokenFile;  //!< where known devices survive a restart
    bool help = false;                               //!< print the usage and end
};

//! Reads the arguments after the program name. Each option takes a value, as "--port 0" or
//! "--port=0"; the error is one line for the user.
[[nodiscard]] common::Result<Options> parseOptions(const std::vector<std::string>& args);

}  // namespace velkarin::devpanel
