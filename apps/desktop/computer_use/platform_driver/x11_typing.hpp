#pragma once
// Typing on an X display as a keyboard would, through the XTEST extension.
//
// A character on the keyboard map's first group is typed with its key (with Shift for the second
// level). Any other character is bound to a spare key code (one with no symbols), its lower- and
// upper-case forms on the one key, and typed there. Such bindings stay while the typist lives and
// are reused: a client reads the map when it handles a key, possibly long after the key was sent,
// so a map changed back at once could turn a late key into another character. When the spare codes
// run out the least recently used binding is moved, never sooner than `rebind_after` after its last
// key. The destructor gives the spare codes back.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "velkarin/common/result.hpp"

namespace velkarin::desktop::platform_driver {

class X11Typist {
  public:
    //! The pause after each character.
    static constexpr std::chrono::milliseconds kKeyPause{8};

    //! `display` is the X display name (DISPLAY's value); `rebind_after` the least time between a
    //! bound key's last use and moving its binding to another character.
    explicit X11Typist(std::string display,
                       std::chrono::milliseconds rebind_after = std::chrono::milliseconds(300));
    ~X11Typist();
    X11Typist(const X11Typist&) = delete;
    X11Typist& operator=(const X11Typist&) = delete;

    //! Types `utf8` into the window that has the keyboard focus. "\n" is Return, "\t" is Tab.
    //! Fails with the reason when the display cannot be opened or has no XTEST extension.
    [[nodiscard]] common::Status type(std::string_view utf8);

  private:
    struct Binding {
        uint8_t code;
        unsigned long lower;  //!< the key symbols bound (KeySym)
        unsigned long upper;
        std::chrono::steady_clock::time_point last_use;
    };

    std::string display_;
    std::chrono::milliseconds rebind_after_;
    std::mutex mutex_;
    std::vector<Binding> bound_;
};

}  // namespace velkarin::desktop::platform_driver
