#pragma once
// Helpers of the computer-use tests: a recording platform backend and overlay, a bridge on its own
// thread pools, and a plain blocking TCP client that sends exactly the bytes a test gives it.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "computer_use/bridge_server.hpp"
#include "computer_use/computer_use.hpp"

namespace velkarin::desktop::testing {

//! A backend that records what it was asked and answers as told.
class RecordingBackend final : public platform_driver::Backend {
  public:
    [[nodiscard]] common::Status pointer(platform_driver::Pointer op, int32_t x, int32_t y) override;
    [[nodiscard]] common::Status keystrokes(platform_driver::Keystrokes kind,
                                            const std::string& text) override;
    [[nodiscard]] common::Status open_link(const std::string& url) override;
    [[nodiscard]] common::Status capture_to(const std::filesystem::path& path) override;

    std::vector<std::string> calls();  //!< "click 1 2", "type <text>", "open <url>", "capture"
    void refuse_with(std::optional<std::string> message);
    void capture_writes(std::string bytes);
    std::optional<std::filesystem::path> last_capture_path();

  private:
    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::optional<std::string> refusal_;
    std::string capture_bytes_ = std::string("\x89PNG\r\n\x1a\n", 8);
    std::optional<std::filesystem::path> capture_path_;
};

//! An overlay window that records the steps asked of it.
class RecordingOverlay final : public OverlayWindow {
  public:
    [[nodiscard]] common::Status ensure_created() override;
    bool exists() override;
    void ignore_mouse() override;
    void move_to(OverlayPosition position) override;
    void show() override;
    void hide() override;
    void send_update(const common::json::value& payload) override;

    std::vector<std::string> steps();  //!< "create", "ignore", "move 14 16", "show", "hide", "send <json>"
    int creations();
    std::optional<std::string> refuse_creation;

  private:
    std::mutex mutex_;
    std::vector<std::string> steps_;
    bool exists_ = false;
    int creations_ = 0;
};

//! The desktop's state for an unpaired device with `cu` as its computer-use side, its settings
//! files in `dir`, its runtime on `runtime`.
std::shared_ptr<AppState> unpaired_state(const std::filesystem::path& dir, asio::any_io_executor runtime,
                                         std::shared_ptr<ComputerUse> cu);

//! A bridge started on thread pools of its own, with recording tools.
struct BridgeFixture {
    explicit BridgeFixture(BridgeOptions options = {});
    ~BridgeFixture();

    std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
    std::shared_ptr<RecordingOverlay> overlay = std::make_shared<RecordingOverlay>();
    asio::thread_pool runtime{2};
    asio::thread_pool blocking{2};
    BridgeInfo info;
    unsigned short port = 0;

    //! "Authorization: Bearer <token>\r\n".
    std::string auth() const { return "Authorization: Bearer " + info.token + "\r\n"; }
};

//! A raw answer: everything the server sent until it closed, or nothing before `limit`.
struct RawAnswer {
    std::string bytes;
    bool closed = false;  //!< the server closed the connection within the limit
    std::chrono::milliseconds took{0};

    unsigned status() const;
    std::string reason() const;
    std::string body() const;
    std::string head() const;
};

//! Connects to 127.0.0.1:`port`, sends each part in turn (pausing `gap` between parts), then reads
//! until the server closes or `limit` passes.
RawAnswer talk(unsigned short port, const std::vector<std::string>& parts,
               std::chrono::milliseconds gap = std::chrono::milliseconds(0),
               std::chrono::milliseconds limit = std::chrono::seconds(20));

//! Connects, sends `bytes` and closes without reading.
void send_and_close(unsigned short port, const std::string& bytes);

//! The whole exchange for one request sent at once.
inline RawAnswer talk(unsigned short port, const std::string& request) {
    return talk(port, std::vector<std::string>{request});
}

}  // namespace velkarin::desktop::testing
