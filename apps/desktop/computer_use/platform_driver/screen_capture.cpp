#include "computer_use/platform_driver/screen_capture.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "velkarin/common/atomic_file.hpp"
#include "velkarin/common/base64.hpp"

namespace velkarin::desktop::platform_driver {

namespace {

// A folder of the capture's own under the system's temporary directory, removed with its content.
class CaptureFolder {
  public:
    static common::Result<CaptureFolder> make() {
        std::error_code ec;
        const auto base = std::filesystem::temp_directory_path(ec);
        if (ec) return common::fail(ec.message());
        std::string pattern = (base / "velkarin-shot-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return common::fail(std::strerror(errno));
        return CaptureFolder(pattern);
    }
    CaptureFolder(CaptureFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    CaptureFolder& operator=(CaptureFolder&&) = delete;
    ~CaptureFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    //! "velkarin-shot-<process id>.png" inside the folder.
    std::filesystem::path image() const {
        return path_ / ("velkarin-shot-" + std::to_string(::getpid()) + ".png");
    }

  private:
    explicit CaptureFolder(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

uint32_t big_endian_32(std::string_view bytes) {
    uint32_t v = 0;
    for (unsigned char c : bytes.substr(0, 4)) v = (v << 8) | c;
    return v;
}

}  // namespace

common::json::value to_json(const ScreenshotPayload& p) {
    common::json::object o;
    o["mimeType"] = p.mime_type;
    o["width"] = p.width;
    o["height"] = p.height;
    o["dataBase64"] = p.data_base64;
    return o;
}

std::string encode_base64(std::string_view bytes) {
    return common::base64Encode(bytes);
}

std::pair<uint32_t, uint32_t> png_size(std::string_view png) {
    static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
    // Signature, then the IHDR chunk: length (4), "IHDR", width (4), height (4).
    if (png.size() < 24 || !png.starts_with(kSignature) || png.substr(12, 4) != "IHDR") return {0, 0};
    return {big_endian_32(png.substr(16)), big_endian_32(png.substr(20))};
}

common::Result<ScreenshotPayload> capture_screenshot(Backend& backend) {
    auto folder = CaptureFolder::make();
    if (!folder) return folder.error();
    const auto image = folder->image();
    if (auto captured = backend.capture_to(image); !captured) return captured.error();
    auto bytes = common::readWholeFile(image);
    if (!bytes) return bytes.error();
    ScreenshotPayload payload;
    std::tie(payload.width, payload.height) = png_size(*bytes);
    payload.data_base64 = encode_base64(*bytes);
    return payload;
}

}  // namespace velkarin::desktop::platform_driver
