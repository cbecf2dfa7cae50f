// A test window for the desktop tests under Xvfb: a plain coloured GTK window at a given place that
// prints, one JSON object per line on standard output, what it receives:
//   {"ready":true}                                  once it is mapped where it was asked to be
//   {"button":1,"kind":"press","x":…,"y":…}        a pointer press (kind "double" for a double click),
//                                                   at root coordinates
//   {"key":"ğ"}                                     a key press as its character (or its key name;
//                                                   modifier keys are left out)
// Usage: velkarin-test-window <title> <x> <y> <width> <height> <#rrggbb>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

GdkRGBA colour;

void print_json_string(const char* text) {
    std::putchar('"');
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\')
            std::printf("\\%c", c);
        else if (c < 0x20)
            std::printf("\\u%04x", c);
        else
            std::putchar(c);
    }
    std::putchar('"');
}

gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer) {
    gdk_cairo_set_source_rgba(cr, &colour);
    cairo_paint(cr);
    return TRUE;
}

gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer) {
    const char* kind = event->type == GDK_2BUTTON_PRESS   ? "double"
                       : event->type == GDK_3BUTTON_PRESS ? "triple"
                                                          : "press";
    std::printf("{\"button\":%u,\"kind\":\"%s\",\"x\":%d,\"y\":%d}\n", event->button, kind,
                static_cast<int>(event->x_root), static_cast<int>(event->y_root));
    std::fflush(stdout);
    return TRUE;
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer) {
    // Shift and the like arrive as keys of their own; only what they produce is of interest.
    if (event->is_modifier) return TRUE;
    const gunichar c = gdk_keyval_to_unicode(event->keyval);
    std::printf("{\"key\":");
    if (c != 0) {
        char utf8[8] = {};
        g_unichar_to_utf8(c, utf8);
        print_json_string(utf8);
    } else {
        const char* name = gdk_keyval_name(event->keyval);
        print_json_string(name ? name : "?");
    }
    std::printf("}\n");
    std::fflush(stdout);
    return TRUE;
}

gboolean on_map(GtkWidget* window, GdkEvent*, gpointer) {
    gdk_window_focus(gtk_widget_get_window(window), GDK_CURRENT_TIME);
    std::printf("{\"ready\":true}\n");
    std::fflush(stdout);
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv) || argc != 7) {
        std::fprintf(stderr, "usage: velkarin-test-window <title> <x> <y> <width> <height> <#rrggbb>\n");
        return 2;
    }
    gdk_rgba_parse(&colour, argv[6]);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), argv[1]);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), std::atoi(argv[4]), std::atoi(argv[5]));
    gtk_window_move(GTK_WINDOW(window), std::atoi(argv[2]), std::atoi(argv[3]));
    gtk_widget_set_app_paintable(window, TRUE);
    gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK);
    g_signal_connect(window, "draw", G_CALLBACK(on_draw), nullptr);
    g_signal_connect(window, "button-press-event", G_CALLBACK(on_button), nullptr);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
