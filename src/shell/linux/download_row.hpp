#pragma once

#include <gtk/gtk.h>
#include <string>
#include <webkit2/webkit2.h>

namespace quorvan::shell::gtk_backend {

// Adds to `area` the row of a download whose destination was chosen: its
// name, its progress and "Annulla"; at the end "Download completato" with
// "Apri cartella", and "Apri" for a file that cannot run, or why it failed,
// until the user closes it. The row holds the download; a row taken away with
// its download still running (the page closed, say) cancels it, since
// nothing would show it or stop it any more.
void add_download_row(GtkBox* area, WebKitDownload* download, const std::string& name);

// The row that counts downloads refused since it appeared, shown in the area
// with the first one and gone when the user closes it or the area goes.
class RefusedRow {
  public:
    RefusedRow() = default;
    RefusedRow(const RefusedRow&) = delete;
    RefusedRow& operator=(const RefusedRow&) = delete;
    ~RefusedRow();

    // One more refused download.
    void count(GtkBox* area);

  private:
    void forget();

    GtkWidget* row_ = nullptr;
    GtkWidget* detail_ = nullptr;
    int refused_ = 0;
};

} // namespace quorvan::shell::gtk_backend
