#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quorvan::shell::gtk_backend {

// Downloads of the context's pages ask the user where to save: the system's
// save dialog opens in the user's download folder with the suggested name,
// and cancelling it cancels the download; nothing is written before the user
// has chosen. Each chosen download then gets a row in `area` (a vertical box
// below the page) with its name, its progress and a "Annulla" button; at the
// end the row says it is complete (with "Apri" and "Apri cartella") or why it
// failed, until the user closes it.
void handle_downloads(WebKitWebContext* context, GtkWindow* window, GtkBox* area);

} // namespace quorvan::shell::gtk_backend
