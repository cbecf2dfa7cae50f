// The screen read from the X server in this process: the root window's pixels through Xlib (a
// connection of the capture's own, so it never shares state with the UI thread's), written as PNG
// by gdk-pixbuf.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <bit>
#include <memory>
#include <vector>

#include "computer_use/platform_driver/x11_backend.hpp"

// Xlib defines macros (Status, Bool, None) that clash with ordinary names: it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace velkarin::desktop::platform_driver {

namespace {

// The component of `pixel` selected by `mask`, scaled to 8 bits.
unsigned char component(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const unsigned long width = std::popcount(mask);
    const unsigned long value = (pixel & mask) >> shift;
    return static_cast<unsigned char>(width >= 8 ? value >> (width - 8) : value * 255 / ((1ul << width) - 1));
}

// Pixels as 8-bit RGB rows. The common 32-bit layout with 8-bit masks is copied byte by byte; any
// other visual goes through XGetPixel.
std::vector<unsigned char> rgb_rows(XImage* image, int width, int height) {
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
    const bool fast = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 &&
                      image->green_mask == 0xff00 && image->blue_mask == 0xff &&
                      image->byte_order == LSBFirst;
    for (int y = 0; y < height; ++y) {
        unsigned char* out = rgb.data() + static_cast<size_t>(y) * width * 3;
        if (fast) {
            const auto* in = reinterpret_cast<const unsigned char*>(image->data) +
                             static_cast<size_t>(y) * image->bytes_per_line;
            for (int x = 0; x < width; ++x, in += 4, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
        } else {
            for (int x = 0; x < width; ++x, out += 3) {
                const unsigned long pixel = XGetPixel(image, x, y);
                out[0] = component(pixel, image->red_mask);
                out[1] = component(pixel, image->green_mask);
                out[2] = component(pixel, image->blue_mask);
            }
        }
    }
    return rgb;
}

}  // namespace

common::Status capture_x11_root(const std::string& display_name, const std::filesystem::path& path) {
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(display_name.c_str()), XCloseDisplay);
    if (!display) return common::fail("the display " + display_name + " cannot be opened");
    const Window root = DefaultRootWindow(display.get());
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display.get(), root, &attributes))
        return common::fail("the screen's size is unknown");
    const int width = attributes.width, height = attributes.height;
    const auto destroy = [](XImage* image) { XDestroyImage(image); };
    std::unique_ptr<XImage, decltype(destroy)> image(
        XGetImage(display.get(), root, 0, 0, width, height, AllPlanes, ZPixmap), destroy);
    if (!image) return common::fail("the screen's pixels cannot be read");
    std::vector<unsigned char> rgb = rgb_rows(image.get(), width, height);
    image.reset();

    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, width, height,
                                                 width * 3, nullptr, nullptr);
    GError* error = nullptr;
    // The fastest compression: a screen is mostly flat areas, and the capture is waited for.
    const gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, "compression", "1", nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        std::string reason = error ? error->message : "the image cannot be written";
        if (error) g_error_free(error);
        return common::fail(reason);
    }
    return common::Ok{};
}

}  // namespace velkarin::desktop::platform_driver
