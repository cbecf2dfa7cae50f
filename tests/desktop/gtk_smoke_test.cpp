// The real velkarin-desktop under a private Xvfb server: the main window opens on the pairing
// page, and closing it hides the window while the process keeps running.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <thread>

#include "background_process.hpp"
#include "gtk_session.hpp"

// Xlib defines macros (Status, Bool, None) that clash with ordinary names: it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace velkarin::desktop {
namespace {

using velkarin::testing::BackgroundProcess;
using velkarin::testing::TempDir;

// The top-level window of process `pid` titled `title`, or 0.
Window find_window(Display* display, pid_t pid, const std::string& title) {
    // Only the root's direct children, the top-level windows, are searched; each must carry a
    // _NET_WM_PID of exactly one CARDINAL equal to `pid` and a WM_NAME equal to `title`, and the
    // loop stops at the first match.
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    Window root_return, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        // Xlib hands back 32-bit-format properties as an array of long, so the one item is read
        // through unsigned long* whatever the platform's width of long.
        if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                               &items, &after, &data) == Success &&
            data && items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) {
            XTextProperty name{};
            if (XGetWMName(display, children[i], &name) && name.value &&
                title == reinterpret_cast<const char*>(name.value))
                found = children[i];
            // Each buffer Xlib allocated (the name, the property data, the child list) is released
            // with XFree whether or not it matched.
            if (name.value) XFree(name.value);
        }
        if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
}

bool viewable(Display* display, Window window) {
    XWindowAttributes attributes{};
    // IsViewable needs the window and all of its ancestors mapped, so a hidden window reads as not
    // viewable even though it still exists.
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// What a window manager sends when the user clicks the close button.
void request_close(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // The client message carries the WM_DELETE_WINDOW atom in its first slot and a timestamp in
    // its second; it is sent straight to the window with no event mask.
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

TEST(GtkShell, OpensOnThePairingPageAndHidesOnClose) {
    testing::Xvfb x;
    const std::string display_name = x.display();

    TempDir home;
    BackgroundProcess desktop({velkarin::testing::builtProgram("velkarin-desktop")},
                              {.env = testing::desktop_env(home.path(), display_name, std::nullopt)});
    const auto err = [&] { return desktop.err(); };
    const std::string titled =
        R"("msg":"page title","window":"main","url":"velkarin://localhost/pair.html","title":"Velkarin — bilgisayarı bağla")";
    // The desktop logs JSON lines on standard error; err() re-reads them on each poll, and the
    // page-title line shows the pairing page finished loading.
    ASSERT_TRUE(BackgroundProcess::waitUntil([&] { return err().find(titled) != std::string::npos; },
                                             std::chrono::seconds(60)))
        << err();
    EXPECT_NE(err().find(R"("msg":"window shown")"), std::string::npos);

    Display* display = XOpenDisplay(display_name.c_str());
    ASSERT_NE(display, nullptr);
    Window window = 0;
    ASSERT_TRUE(BackgroundProcess::waitUntil(
        [&] { return (window = find_window(display, desktop.pid(), "Velkarin")) != 0; },
        std::chrono::seconds(30)));
    EXPECT_TRUE(viewable(display, window));

    request_close(display, window);
    EXPECT_TRUE(
        BackgroundProcess::waitUntil([&] { return !viewable(display, window); }, std::chrono::seconds(30)));
    EXPECT_TRUE(BackgroundProcess::waitUntil(
        [&] { return err().find(R"("msg":"window hidden")") != std::string::npos; },
        std::chrono::seconds(30)));
    // Still running a while later, and its window still exists (hidden, not destroyed).
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Signal 0 only checks that the pid exists, and waitpid with WNOHANG returning 0 shows the
    // child has not exited; the same window id then shows the window was hidden rather than
    // destroyed and recreated.
    EXPECT_EQ(::kill(desktop.pid(), 0), 0);
    EXPECT_EQ(::waitpid(desktop.pid(), nullptr, WNOHANG), 0);
    EXPECT_EQ(find_window(display, desktop.pid(), "Velkarin"), window);
    XCloseDisplay(display);
}

}  // namespace
}  // namespace velkarin::desktop
