#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quorvan::shell::gtk_backend {

// Downloads of the context's pages ask the user where to save, one at a
// time: the system's save dialog opens in the user's download folder with the
// suggested name cleaned (shell/download_name.hpp), and cancelling it cancels
// the download; nothing is written before the user has chosen. Up to eight
// more wait for the dialog in turn; beyond them a download is cancelled and
// counted on a "Download rifiutato" row. Each chosen download then gets a row
// in `area` (a vertical box below the page, see download_row.hpp). Once the
// area is destroyed (the page closed itself) nothing is added to it: waiting
// downloads are cancelled, and so is the one the open dialog is answered for.
void handle_downloads(WebKitWebContext* context, GtkWindow* window, GtkBox* area);

} // namespace quorvan::shell::gtk_backend
