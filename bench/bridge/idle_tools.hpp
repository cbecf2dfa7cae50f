#pragma once
// Tools for the bridge benchmarks that do nothing: the routes measured never need a pointer, and
// no overlay window is shown.
#include <filesystem>
#include <string>

#include "computer_use/computer_use.hpp"

namespace velkarin::desktop::bench_tools {

struct IdleBackend final : platform_driver::Backend {
    common::Status pointer(platform_driver::Pointer, int32_t, int32_t) override { return common::Ok{}; }
    common::Status keystrokes(platform_driver::Keystrokes, const std::string&) override {
        return common::Ok{};
    }
    common::Status open_link(const std::string&) override { return common::Ok{}; }
    common::Status capture_to(const std::filesystem::path&) override { return common::fail("no screen"); }
};

struct IdleOverlay final : OverlayWindow {
    common::Status ensure_created() override { return common::Ok{}; }
    bool exists() override { return false; }
    void ignore_mouse() override {}
    void move_to(OverlayPosition) override {}
    void show() override {}
    void hide() override {}
    void send_update(const common::json::value&) override {}
};

}  // namespace velkarin::desktop::bench_tools
