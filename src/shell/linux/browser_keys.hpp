#pragma once

#include "shell/linux/find_bar.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quorvan::shell::gtk_backend {

// A browser's keys for the window, given to the page first: only a key the
// page did not cancel does its browser job (history keys excepted, which
// would otherwise scroll). F5 and Ctrl+R reload,
// Ctrl+Shift+R and Ctrl+F5 reload bypassing the cache, Ctrl+F opens the find
// bar, F3 and Ctrl+G (with Shift: backwards) find again, Esc closes the find
// bar, Ctrl+P prints through the system's print dialog, Alt+Left and
// Alt+Right (and the back and forward keys and mouse buttons) go back and
// forward. Developer tools have no key.
void install_browser_keys(GtkWindow* window, WebKitWebView* view, FindBar* find_bar);

} // namespace quorvan::shell::gtk_backend
