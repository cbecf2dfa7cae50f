/*
 * Starts a private Xvfb server, finds the windows it shows, and runs a recording test window whose
 * output lines become events. Xvfb's constructor learns the display number from the server's own
 * output, and env, windows_titled and RecordingWindow all take the display from there.
 * windows_titled opens its own Xlib connection for each call and closes it before returning.
 * RecordingWindow starts velkarin-test-window on that display and waits for its ready line; every
 * later query reparses all of its standard output, so events() grows as the window reports input.
 */
#include "x11_support.hpp"

#include <sstream>
#include <stdexcept>

#include "velkarin/common/find_on_path.hpp"

// Xlib defines macros (Status, Bool, None) that clash with ordinary names: it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace velkarin::desktop::testing {

using velkarin::testing::BackgroundProcess;

Xvfb::Xvfb(const std::string& size) {
    // -displayfd: the server picks a free display and prints its number when it is ready.
    server_ = std::make_unique<BackgroundProcess>(std::vector<std::string>{
        common::findOnPath("Xvfb", common::currentEnvironment(), "linux").value_or("Xvfb"), "-displayfd", "1",
        "-screen", "0", size, "-nolisten", "tcp"});
    // Throws rather than failing softly, because nothing in a test can run without the display.
    if (!server_->waitForOutput("\n", std::chrono::seconds(30)))
        throw std::runtime_error("Xvfb did not start: " + server_->err());
    std::string number = server_->out();
    // Drops the trailing newline, so "99\n" gives display ":99".
    number.erase(number.find_last_not_of("\n ") + 1);
    display_ = ":" + number;
}

std::vector<ShownWindow> windows_titled(const Xvfb& x, pid_t pid, const std::string& title) {
    std::vector<ShownWindow> found;
    // Failing to connect gives an empty list. Only direct children of the root are examined, not
    // their descendants.
    Display* display = XOpenDisplay(x.display().c_str());
    if (!display) return found;
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    const Atom name_atom = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Window root = DefaultRootWindow(display);
    Window root_return, parent, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, root, &root_return, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            Atom type;
            int format;
            unsigned long items, after;
            unsigned char* data = nullptr;
            // Xlib returns 32-bit CARDINAL data as an array of longs, so the pid is read as an
            // unsigned long and then narrowed.
            const bool same_pid = XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL,
                                                     &type, &format, &items, &after, &data) == Success &&
                                  data && items == 1 &&
                                  static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
            if (data) XFree(data);
            // Reset so that the name lookup gets its own buffer, and the single XFree below covers
            // either path.
            data = nullptr;
            // Reads at most 256 four-byte units of the UTF-8 name. items counts bytes for 8-bit
            // data, so the whole title must match exactly.
            if (same_pid &&
                XGetWindowProperty(display, children[i], name_atom, 0, 256, False, utf8, &type, &format,
                                   &items, &after, &data) == Success &&
                data && title == std::string(reinterpret_cast<const char*>(data), items)) {
                XWindowAttributes a{};
                XGetWindowAttributes(display, children[i], &a);
                int left = 0, top = 0;
                Window child;
                // Gives the window's top-left corner in root coordinates.
                XTranslateCoordinates(display, children[i], root, 0, 0, &left, &top, &child);
                // viewable holds only for IsViewable, which means the window and all of its
                // ancestors are mapped.
                found.push_back({left, top, a.width, a.height, a.map_state == IsViewable});
            }
            if (data) XFree(data);
        }
    }
    if (children) XFree(children);
    XCloseDisplay(display);
    return found;
}

common::EnvMap Xvfb::env() const {
    auto env = common::currentEnvironment();
    env["DISPLAY"] = display_;
    // Removing WAYLAND_DISPLAY leaves X as the only display a toolkit started with this
    // environment can find.
    env.erase("WAYLAND_DISPLAY");
    return env;
}

RecordingWindow::RecordingWindow(const Xvfb& x, const std::string& title, int x_pos, int y_pos, int width,
                                 int height, const std::string& colour) {
    process_ = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{velkarin::testing::builtProgram("velkarin-test-window"), title,
                                 std::to_string(x_pos), std::to_string(y_pos), std::to_string(width),
                                 std::to_string(height), colour},
        velkarin::testing::ProcessOptions{.env = {{"DISPLAY", x.display()},
                                                  {"WAYLAND_DISPLAY", std::nullopt},
                                                  {"NO_AT_BRIDGE", "1"},
                                                  {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}}});
    // The window prints {"ready":true} once it is shown; on a timeout its error output goes into
    // the exception.
    if (!process_->waitForOutput("{\"ready\":true}\n", std::chrono::seconds(30)))
        throw std::runtime_error("the test window did not appear: " + process_->err());
}

std::vector<common::json::object> RecordingWindow::events() const {
    std::vector<common::json::object> out;
    std::istringstream lines(process_->out());
    // Output is reread from the start on every call. Lines that are not JSON, values that are not
    // objects, and the ready line are all skipped.
    for (std::string line; std::getline(lines, line);) {
        auto value = common::parseJson(line);
        if (!value || !value->is_object() || value->get_object().contains("ready")) continue;
        out.push_back(value->get_object());
    }
    return out;
}

bool RecordingWindow::wait_events(size_t count, std::chrono::milliseconds limit) const {
    // Polls events() until at least count of them have arrived or the limit passes.
    return BackgroundProcess::waitUntil([&] { return events().size() >= count; }, limit);
}

std::string RecordingWindow::typed() const {
    std::string text;
    for (const auto& e : events())
        if (const auto* key = e.if_contains("key")) {
            const std::string_view k = key->as_string();
            // "Return" and "\r" both become a newline; any other key value is appended exactly as
            // reported.
            text += (k == "Return" || k == "\r") ? std::string_view("\n") : k;
        }
    return text;
}

}  // namespace velkarin::desktop::testing
