#pragma once
// Screenshots: the backend writes a PNG of the screen to a temporary file, which is read back,
// removed, and sent base64-encoded. Every capture has a private folder of its own (created 0700), so
// captures running at the same time never read or remove each other's image, and no other user
// can plant a file or link where the tool writes.
#include <cstdint>
#include <string>
#include <string_view>

#include "computer_use/platform_driver/backend.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::desktop::platform_driver {

struct ScreenshotPayload {
    std::string mime_type = "image/png";
    uint32_t width = 0;   //!< pixels, from the image's header (0 when it cannot be read)
    uint32_t height = 0;  //!< pixels, likewise
    std::string data_base64;
};

//! {"mimeType","width","height","dataBase64"} in this order.
common::json::value to_json(const ScreenshotPayload& payload);

//! Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string encode_base64(std::string_view bytes);

//! The width and height in a PNG's header; {0, 0} when `png` does not start like one.
std::pair<uint32_t, uint32_t> png_size(std::string_view png);

//! Blocking: captures the screen through `backend`. The error is the backend's message, or the
//! system's text when the image cannot be read.
[[nodiscard]] common::Result<ScreenshotPayload> capture_screenshot(Backend& backend);

}  // namespace velkarin::desktop::platform_driver
