#pragma once

#include "config/app_config.hpp"

#include <gtk/gtk.h>

namespace quorvan::shell::gtk_backend {

// The top-level window of a WindowSettings record, not yet shown: title,
// size, minimum size, centring, dark theme, background colour and icon.
GtkWidget* create_main_window_widget(const WindowSettings& settings,
                                     std::span<const std::uint8_t, window_icon_bytes> icon_rgba);

} // namespace quorvan::shell::gtk_backend
