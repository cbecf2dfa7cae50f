#pragma once
// Device permission levels: how far agents may act on this computer, as granted by the panel.
//
// The node starts at "read" with the hard floor on and takes both from every `welcome` and
// `config`. Reading a level never widens what agents may do by accident: a missing member gives
// the caller's default, and any value that is not one of the three levels counts as "read".
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include <boost/json/fwd.hpp>

namespace velkarin::protocol {

enum class DeviceLevel {
    Read,     //!< agents may only read; nothing on the device changes
    Approve,  //!< every acting device action needs the user's approval
    Auto,     //!< acting actions run without approval, except floor and protected ones
};

struct DeviceLevelLabel {
    DeviceLevel level;
    std::string_view name;   //!< the wire form
    std::string_view label;  //!< shown to the user (log lines)
};

inline constexpr std::array<DeviceLevelLabel, 3> DEVICE_LEVEL_LABELS{{
    {DeviceLevel::Read, "read", "Yalnız oku"},
    {DeviceLevel::Approve, "approve", "Onay kapısı"},
    {DeviceLevel::Auto, "auto", "Tam otomatik"},
}};

//! Most bytes `read_file` returns of a file.
inline constexpr std::size_t DEVICE_READ_MAX_BYTES = 1048576;
//! Most bytes kept of each of `run_command`'s output streams.
inline constexpr std::size_t DEVICE_OUTPUT_MAX_BYTES = 65536;
//! Longest run of `run_command`, in seconds.
inline constexpr int DEVICE_COMMAND_MAX_SEC = 120;

//! The device actions that only read; every other action acts.
inline constexpr std::array<std::string_view, 4> DEVICE_READ_ACTIONS{"read_file", "list_dir", "screenshot",
                                                                     "browser_read"};

[[nodiscard]] bool isReadAction(std::string_view action);

//! "read", "approve" or "auto".
[[nodiscard]] std::string_view levelName(DeviceLevel level);
//! "Yalnız oku", "Onay kapısı" or "Tam otomatik".
[[nodiscard]] std::string_view levelLabel(DeviceLevel level);
//! The level named exactly by `text`, or nothing.
[[nodiscard]] std::optional<DeviceLevel> parseDeviceLevel(std::string_view text);

//! The `level` member of a panel message: `absent` when it is missing or null, the named level
//! when it is one of the three, else "read".
[[nodiscard]] DeviceLevel levelFromMessage(const boost::json::object& message,
                                           DeviceLevel absent = DeviceLevel::Read);
//! The `hardFloor` member of a panel message: only an explicit boolean false switches it off.
[[nodiscard]] bool hardFloorFromMessage(const boost::json::object& message);

}  // namespace velkarin::protocol
