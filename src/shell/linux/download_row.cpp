/*
 * Builds the rows that show accepted downloads and the one that counts refused ones.
 * add_download_row allocates a state object and ties it to the download's signals and to its
 * widget's "destroy"; from then on signals drive it, with data redrawing the bar and failure or
 * finish changing the title and buttons. Destroying the widget is what frees the state, so nothing
 * may use it afterwards. RefusedRow is not owned by its widget and clears its pointers when the
 * widget goes.
 */
#include "shell/linux/download_row.hpp"

#include "shell/linux/runnable_file.hpp"

namespace quorvan::shell::gtk_backend {
namespace {

// One download after its destination was chosen, owned by its row.
struct DownloadRow {
    WebKitDownload* download; // a reference held for the row's life
    std::string name;
    GtkWidget* row = nullptr;
    GtkWidget* title = nullptr;
    GtkWidget* progress = nullptr;
    GtkWidget* buttons = nullptr;
    // Tells on_finished to leave the error text alone, since WebKit sends "finished" after
    // "failed" too.
    bool failed = false;
    // Decides whether destroying the row still has to cancel the download.
    bool ended = false;
};

// Copies GLib's allocated text and frees it. Units go by thousands, so 1500000 bytes reads as
// about 1.5 MB.
std::string format_size(guint64 bytes) {
    char* text = g_format_size(bytes);
    std::string out = text;
    g_free(text);
    return out;
}

// Connected swapped, so `clicked` receives the DownloadRow as its first argument rather than the
// button. The button is shown here because most are added after the row itself was shown.
GtkWidget* row_button(DownloadRow* row, const char* label, GCallback clicked) {
    GtkWidget* button = gtk_button_new_with_label(label);
    g_signal_connect_swapped(button, "clicked", clicked, row);
    gtk_box_pack_start(GTK_BOX(row->buttons), button, FALSE, FALSE, 0);
    gtk_widget_show(button);
    return button;
}

// The list is a separate copy, so destroying a button, which takes it out of the box, does not
// disturb the walk. Only the list's own cells are freed at the end.
void clear_buttons(GtkWidget* buttons) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(buttons));
    for (GList* c = children; c; c = c->next)
        gtk_widget_destroy(GTK_WIDGET(c->data));
    g_list_free(children);
}

// Being swapped, the click calls gtk_widget_destroy on the row, and the row's own "destroy"
// handler does the cleanup. That lets download rows and the refused row share it.
void add_close_button(GtkWidget* buttons, GtkWidget* row) {
    GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
    gtk_widget_set_tooltip_text(close, "Chiudi");
    gtk_button_set_relief(GTK_BUTTON(close), GTK_RELIEF_NONE);
    g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_widget_destroy), row);
    gtk_box_pack_start(GTK_BOX(buttons), close, FALSE, FALSE, 0);
    gtk_widget_show(close);
}

// A row's frame: a title above a detail, buttons on the right.
GtkWidget* new_row(GtkWidget* title, GtkWidget* detail, GtkWidget* buttons) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_widget_set_name(row, "download");
    gtk_container_set_border_width(GTK_CONTAINER(row), 8);
    GtkWidget* text = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_label_set_xalign(GTK_LABEL(title), 0);
    // The end of a long name, its extension, stays in sight.
    gtk_label_set_ellipsize(GTK_LABEL(title), PANGO_ELLIPSIZE_MIDDLE);
    gtk_box_pack_start(GTK_BOX(text), title, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(text), detail, FALSE, FALSE, 0);
    gtk_widget_set_valign(buttons, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(row), text, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(row), buttons, FALSE, FALSE, 0);
    return row;
}

// `from` may be any widget in the window; its toplevel becomes the parent for whatever the system
// shows. A failure is only logged.
void launch(const char* uri, GtkWidget* from) {
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(GTK_WINDOW(gtk_widget_get_toplevel(from)), uri, GDK_CURRENT_TIME,
                                &error)) {
        g_warning("cannot open %s: %s", uri, error->message);
        g_clear_error(&error);
    }
}

void update_progress(DownloadRow* row) {
    guint64 received = webkit_download_get_received_data_length(row->download);
    WebKitURIResponse* response = webkit_download_get_response(row->download);
    // Zero stands both for no response yet and for a length the server did not give. The bar then
    // pulses and shows the received size alone; with 3000000 of 12000000 bytes it shows a fraction
    // and about "3.0 MB di 12.0 MB".
    guint64 total = response ? webkit_uri_response_get_content_length(response) : 0;
    std::string text = format_size(received);
    if (total > 0) {
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(row->progress),
                                      webkit_download_get_estimated_progress(row->download));
        text += " di " + format_size(total);
    } else {
        gtk_progress_bar_pulse(GTK_PROGRESS_BAR(row->progress));
    }
    gtk_progress_bar_set_text(GTK_PROGRESS_BAR(row->progress), text.c_str());
}

void on_failed(WebKitDownload*, GError* error, DownloadRow* row) {
    // Set before the row can be destroyed below, or on_row_destroyed would cancel a download that
    // is already over.
    row->failed = row->ended = true;
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
        // This also deletes `row`, so the function must return at once. The "finished" that
        // follows no longer reaches it, as its handlers are disconnected by then.
        gtk_widget_destroy(row->row);
        return;
    }
    std::string title = "Download non riuscito: " + row->name;
    gtk_label_set_text(GTK_LABEL(row->title), title.c_str());
    const char* reason =
        g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION)
            ? "Impossibile scrivere il file nella cartella scelta."
            : "La connessione si è interrotta.";
    gtk_progress_bar_set_text(GTK_PROGRESS_BAR(row->progress), reason);
    gtk_style_context_add_class(gtk_widget_get_style_context(row->row), "error");
    clear_buttons(row->buttons);
    add_close_button(row->buttons, row->row);
}

void open_file(DownloadRow* row) {
    // Looked at again: the file may have changed since the row offered it.
    const char* uri = webkit_download_get_destination(row->download);
    if (!may_run(uri))
        launch(uri, row->row);
}

// The destination is a URI, so GFile works out the parent folder; both objects and the string
// belong to this function and are released here.
void open_folder(DownloadRow* row) {
    GFile* file = g_file_new_for_uri(webkit_download_get_destination(row->download));
    GFile* folder = g_file_get_parent(file);
    char* uri = g_file_get_uri(folder);
    launch(uri, row->row);
    g_free(uri);
    g_object_unref(folder);
    g_object_unref(file);
}

// Runs after a failure as well, where it only marks the end. On success it swaps the cancel button
// for the opening and closing ones.
void on_finished(WebKitDownload*, DownloadRow* row) {
    row->ended = true;
    if (row->failed)
        return;
    std::string title = "Download completato: " + row->name;
    gtk_label_set_text(GTK_LABEL(row->title), title.c_str());
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(row->progress), 1.0);
    std::string size = format_size(webkit_download_get_received_data_length(row->download));
    gtk_progress_bar_set_text(GTK_PROGRESS_BAR(row->progress), size.c_str());
    clear_buttons(row->buttons);
    if (!may_run(webkit_download_get_destination(row->download)))
        row_button(row, "Apri", G_CALLBACK(open_file));
    row_button(row, "Apri cartella", G_CALLBACK(open_folder));
    add_close_button(row->buttons, row->row);
}

void on_row_destroyed(DownloadRow* row) {
    // Comes before the cancel, which makes the download emit "failed": that handler would
    // otherwise work on a row being torn down.
    g_signal_handlers_disconnect_by_data(row->download, row);
    if (!row->ended)
        webkit_download_cancel(row->download);
    // The row's own reference, taken in add_download_row, kept the download valid for the calls
    // above.
    g_object_unref(row->download);
    delete row;
}

} // namespace

// The state deletes itself through the "destroy" handler, so the caller keeps no pointer to it.
// The buttons box has to exist before row_button packs into it.
void add_download_row(GtkBox* area, WebKitDownload* download, const std::string& name) {
    auto* row = new DownloadRow{WEBKIT_DOWNLOAD(g_object_ref(download)), name};
    std::string title = "Download di " + row->name;
    row->title = gtk_label_new(title.c_str());
    row->progress = gtk_progress_bar_new();
    gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(row->progress), TRUE);
    row->buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    row->row = new_row(row->title, row->progress, row->buttons);
    // Only asks WebKit to cancel; the row goes when on_failed receives the cancelled-by-user
    // error.
    row_button(row, "Annulla",
               G_CALLBACK(+[](DownloadRow* r) { webkit_download_cancel(r->download); }));

    g_signal_connect_swapped(download, "received-data", G_CALLBACK(update_progress), row);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), row);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), row);
    g_signal_connect_swapped(row->row, "destroy", G_CALLBACK(on_row_destroyed), row);
    gtk_box_pack_end(area, row->row, FALSE, FALSE, 0);
    gtk_widget_show_all(row->row);
    // Gives the bar its text before the first data arrives.
    update_progress(row);
}

// The widget belongs to the area and may outlive this object, so its "destroy" handler must not
// call back into it.
RefusedRow::~RefusedRow() {
    if (row_)
        g_signal_handlers_disconnect_by_data(row_, this);
}

// Runs when the widget is destroyed; with the pointers null, the next refusal builds a new row and
// counts from 1 again.
void RefusedRow::forget() {
    row_ = detail_ = nullptr;
    refused_ = 0;
}

// Three refusals in a row build one widget and leave it reading "3 download non salvati"; if the
// user closes it, the next one shows "1 download non salvato".
void RefusedRow::count(GtkBox* area) {
    if (!row_) {
        GtkWidget* title = gtk_label_new("Download rifiutato: troppi download in attesa");
        detail_ = gtk_label_new(nullptr);
        gtk_label_set_xalign(GTK_LABEL(detail_), 0);
        GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        row_ = new_row(title, detail_, buttons);
        gtk_style_context_add_class(gtk_widget_get_style_context(row_), "error");
        add_close_button(buttons, row_);
        g_signal_connect_swapped(row_, "destroy",
                                 G_CALLBACK(+[](RefusedRow* self) { self->forget(); }), this);
        gtk_box_pack_end(area, row_, FALSE, FALSE, 0);
        gtk_widget_show_all(row_);
    }
    ++refused_;
    const std::string detail = refused_ == 1 ? "1 download non salvato"
                                             : std::to_string(refused_) + " download non salvati";
    gtk_label_set_text(GTK_LABEL(detail_), detail.c_str());
}

} // namespace quorvan::shell::gtk_backend
