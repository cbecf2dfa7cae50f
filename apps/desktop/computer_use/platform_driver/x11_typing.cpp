/*
 * Types UTF-8 text on an X display by sending fake key events through XTEST, over a connection
 * opened afresh for each call. Each character becomes a key symbol. The call first looks on a
 * snapshot of the server's keyboard map for a key that carries that symbol, and otherwise binds
 * the symbol to a spare key code. Bindings live in `bound_` across calls, guarded by the mutex.
 * When no spare codes are left, the least recently used binding is moved. The destructor clears
 * every bound code on the server.
 */
#include "computer_use/platform_driver/x11_typing.hpp"

#include <glib.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>

// Xlib defines macros (Status, Bool, None) that clash with ordinary names: it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace velkarin::desktop::platform_driver {

namespace {

using DisplayPtr = std::unique_ptr<Display, int (*)(Display*)>;

// The key symbol a character is typed as.
KeySym keysym_of(gunichar c) {
    // Both newline and carriage return type Return; any other code point goes through xkbcommon,
    // and a NoSymbol result makes `type` skip the character.
    if (c == '\n' || c == '\r') return XK_Return;
    return xkb_utf32_to_keysym(c);
}

// The keyboard map as the server has it now.
class KeyboardMap {
  public:
    // The mapping is a flat array of `per_` symbols for each code from `min_` to `max_`.
    explicit KeyboardMap(Display* display) {
        XDisplayKeycodes(display, &min_, &max_);
        syms_ = XGetKeyboardMapping(display, static_cast<KeyCode>(min_), max_ - min_ + 1, &per_);
    }
    ~KeyboardMap() {
        if (syms_) XFree(syms_);
    }
    KeyboardMap(const KeyboardMap&) = delete;
    KeyboardMap& operator=(const KeyboardMap&) = delete;

    // Example: with min 8 and 4 symbols per code, code 10 level 1 reads entry (10-8)*4+1 = 9; a
    // missing array or a level past `per_` gives NoSymbol.
    KeySym at(int code, int index) const {
        return syms_ && index < per_ ? syms_[(code - min_) * per_ + index] : NoSymbol;
    }
    // A code with no symbol at any level is a spare that a binding may take.
    bool empty_key(int code) const {
        for (int i = 0; i < per_; ++i)
            if (at(code, i) != NoSymbol) return false;
        return true;
    }
    int min() const { return min_; }
    int max() const { return max_; }

  private:
    // These defaults keep `at` returning NoSymbol if the mapping could not be fetched.
    int min_ = 8, max_ = 7, per_ = 0;
    KeySym* syms_ = nullptr;
};

struct Stroke {
    KeyCode code;
    bool shift;
};

// Shift wraps the press and release; XSync makes the events reach the server before the caller's
// pause.
void send(Display* display, KeyCode shift_code, Stroke stroke) {
    if (stroke.shift) XTestFakeKeyEvent(display, shift_code, True, CurrentTime);
    XTestFakeKeyEvent(display, stroke.code, True, CurrentTime);
    XTestFakeKeyEvent(display, stroke.code, False, CurrentTime);
    if (stroke.shift) XTestFakeKeyEvent(display, shift_code, False, CurrentTime);
    XSync(display, False);
}

}  // namespace

X11Typist::X11Typist(std::string display, std::chrono::milliseconds rebind_after)
    : display_(std::move(display)), rebind_after_(rebind_after) {}

// `type` keeps no connection, so a new one is opened here; if it cannot be opened the bindings
// stay on the server.
X11Typist::~X11Typist() {
    if (bound_.empty()) return;
    DisplayPtr display(XOpenDisplay(display_.c_str()), XCloseDisplay);
    if (!display) return;
    KeySym none = NoSymbol;
    // Each bound code gets a single NoSymbol, emptying the key again.
    for (const auto& binding : bound_) XChangeKeyboardMapping(display.get(), binding.code, 1, &none, 1);
    XSync(display.get(), False);
}

common::Status X11Typist::type(std::string_view utf8) {
    // Validation comes before taking the lock or opening the display, so bad text costs no
    // connection.
    if (!g_utf8_validate(utf8.data(), static_cast<gssize>(utf8.size()), nullptr))
        return common::fail("the text is not valid UTF-8");
    // Serializes callers, since `bound_` and the server's map are changed below.
    std::lock_guard lock(mutex_);
    DisplayPtr display(XOpenDisplay(display_.c_str()), XCloseDisplay);
    if (!display) return common::fail("the display " + display_ + " cannot be opened");
    Display* d = display.get();
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d, &event_base, &error_base, &major, &minor))
        return common::fail("the display " + display_ + " has no XTEST extension");
    // Is 0 when no key carries Shift_L; strokes that need Shift then fall back or fail below.
    const KeyCode shift_code = XKeysymToKeycode(d, XK_Shift_L);

    // The snapshot is taken once per call, so codes bound during this call are not in it; `ours`
    // checks `bound_` to keep them out of both searches.
    const KeyboardMap map(d);
    const auto ours = [&](int code) {
        return std::any_of(bound_.begin(), bound_.end(), [&](const Binding& b) { return b.code == code; });
    };
    // A key of the map's own (not one of ours) that types `sym`.
    const auto on_the_map = [&](KeySym sym) -> std::optional<Stroke> {
        // Level 0 is searched over every code before level 1, so a key that types the symbol
        // without Shift is preferred.
        for (int level = 0; level < 2; ++level)
            for (int code = map.min(); code <= map.max(); ++code)
                if (map.at(code, level) == sym && !ours(code))
                    return Stroke{static_cast<KeyCode>(code), level == 1};
        return std::nullopt;
    };
    // A key of ours that types `sym`, bound now if need be.
    const auto bound_key = [&](KeySym sym) -> std::optional<Stroke> {
        for (auto& b : bound_)
            if (b.lower == sym || b.upper == sym) {
                b.last_use = std::chrono::steady_clock::now();
                return Stroke{b.code, b.upper == sym && b.lower != sym};
            }
        Binding* slot = nullptr;
        // First choice is a code that is empty in the snapshot and not already bound by us.
        for (int code = map.min(); code <= map.max() && !slot; ++code)
            if (map.empty_key(code) && !ours(code))
                slot = &bound_.emplace_back(Binding{static_cast<uint8_t>(code), NoSymbol, NoSymbol, {}});
        // With no spare code left, the least recently used binding is taken after waiting out
        // `rebind_after_`. Example: last used 100 ms ago with 300 ms configured sleeps about 200
        // ms.
        if (!slot && !bound_.empty()) {
            slot = &*std::min_element(bound_.begin(), bound_.end(), [](const Binding& a, const Binding& b) {
                return a.last_use < b.last_use;
            });
            std::this_thread::sleep_until(slot->last_use + rebind_after_);
        }
        // Reached only when the map has no spare code and nothing was ever bound.
        if (!slot) return std::nullopt;
        KeySym lower = NoSymbol, upper = NoSymbol;
        // Both case forms go on the one key, lower at level 0 and upper at level 1, so the other
        // case of the same letter later reuses this binding.
        XConvertCase(sym, &lower, &upper);
        KeySym pair[2] = {lower, upper};
        XChangeKeyboardMapping(d, slot->code, 2, pair, 1);
        // The new mapping must be on the server before the key events that use it.
        XSync(d, False);
        slot->lower = lower;
        slot->upper = upper;
        slot->last_use = std::chrono::steady_clock::now();
        return Stroke{slot->code, upper == sym && lower != sym};
    };

    for (const char* p = utf8.data(); p < utf8.data() + utf8.size(); p = g_utf8_next_char(p)) {
        const KeySym sym = keysym_of(g_utf8_get_char(p));
        if (sym == NoSymbol) continue;
        auto stroke = on_the_map(sym);
        // A shifted key is useless without a Shift key, so a binding is tried instead; if the
        // symbol also lands at level 1 there, the check below fails.
        if (stroke && stroke->shift && shift_code == 0) stroke.reset();
        if (!stroke) stroke = bound_key(sym);
        if (!stroke) return common::fail("the keyboard map has no spare key for a character");
        if (stroke->shift && shift_code == 0) return common::fail("the keyboard map has no Shift key");
        send(d, shift_code, *stroke);
        // `kKeyPause` (8 ms) separates characters.
        std::this_thread::sleep_for(kKeyPause);
    }
    return common::Ok{};
}

}  // namespace velkarin::desktop::platform_driver
