/*
 * Builds the GTK window from a settings record and returns it without showing it, so size,
 * position, hints and state are in place before it first appears. The dark theme comes first
 * because it is a setting of the whole process and not of this window. Colour and icon go on last,
 * through two helpers that each hand an object to GTK and then drop their own reference.
 */
#include "shell/linux/main_window.hpp"

#include <cstdio>

namespace quorvan::shell::gtk_backend {
namespace {

// Alpha is left out: red 18, green 52, blue 86 gives #123456. The finished rule takes 37
// characters and a terminator, so the 64 bytes suffice.
void paint_background(GtkWidget* window, Rgba color) {
    char css[64];
    std::snprintf(css, sizeof css, "window { background-color: #%02x%02x%02x; }", color.red,
                  color.green, color.blue);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                   GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

// The pixbuf points at the caller's pixels without copying them, with four bytes to a pixel and no
// padding between rows.
void set_icon(GtkWidget* window, std::span<const std::uint8_t, window_icon_bytes> rgba) {
    constexpr int side = static_cast<int>(window_icon_size);
    // The configuration keeps the pixels for the life of the process.
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, side, side,
                                               side * 4, nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);
}

} // namespace

GtkWidget* create_main_window_widget(const WindowSettings& settings,
                                     std::span<const std::uint8_t, window_icon_bytes> icon_rgba) {
    if (settings.theme == WindowTheme::dark) {
        // Also what WebKit reads for the pages' prefers-color-scheme.
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE,
                     nullptr);
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(window);
    gtk_window_set_title(w, settings.title.c_str());
    gtk_window_set_default_size(w, static_cast<int>(settings.width),
                                static_cast<int>(settings.height));

    GdkGeometry hints{};
    hints.min_width = static_cast<int>(settings.min_width);
    hints.min_height = static_cast<int>(settings.min_height);
    int mask = GDK_HINT_MIN_SIZE;
    // GDK has one flag for both maximums, so setting one side means filling in the other: a
    // max_width of 1200 alone gives 1200 by 32767.
    if (settings.max_width || settings.max_height) {
        hints.max_width = static_cast<int>(settings.max_width.value_or(G_MAXINT16));
        hints.max_height = static_cast<int>(settings.max_height.value_or(G_MAXINT16));
        mask |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(w, nullptr, &hints, static_cast<GdkWindowHints>(mask));

    // Centring wins over a position, and a position counts only when both x and y are given.
    if (settings.center)
        gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    else if (settings.x && settings.y)
        gtk_window_move(w, static_cast<int>(*settings.x), static_cast<int>(*settings.y));

    gtk_window_set_resizable(w, settings.resizable);
    gtk_window_set_decorated(w, settings.decorations);
    gtk_window_set_deletable(w, settings.closable);
    gtk_window_set_keep_above(w, settings.always_on_top);
    gtk_window_set_keep_below(w, settings.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(w, settings.skip_taskbar);
    gtk_window_set_accept_focus(w, settings.focusable);
    if (settings.maximized)
        gtk_window_maximize(w);
    if (settings.fullscreen)
        gtk_window_fullscreen(w);

    paint_background(window, settings.background_color);
    set_icon(window, icon_rgba);
    return window;
}

} // namespace quorvan::shell::gtk_backend
