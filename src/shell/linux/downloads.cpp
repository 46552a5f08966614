#include "shell/linux/downloads.hpp"

#include <string>

namespace quorvan::shell::gtk_backend {
namespace {

struct DownloadArea {
    GtkWindow* window;
    GtkBox* area;
};

// One download after its destination was chosen, owned by its row.
struct DownloadRow {
    WebKitDownload* download; // a reference held for the row's life
    std::string name;
    GtkWidget* row = nullptr;
    GtkWidget* title = nullptr;
    GtkWidget* progress = nullptr;
    GtkWidget* buttons = nullptr;
    bool failed = false;
};

std::string format_size(guint64 bytes) {
    char* text = g_format_size(bytes);
    std::string out = text;
    g_free(text);
    return out;
}

GtkWidget* row_button(DownloadRow* row, const char* label, GCallback clicked) {
    GtkWidget* button = gtk_button_new_with_label(label);
    g_signal_connect_swapped(button, "clicked", clicked, row);
    gtk_box_pack_start(GTK_BOX(row->buttons), button, FALSE, FALSE, 0);
    gtk_widget_show(button);
    return button;
}

void clear_buttons(DownloadRow* row) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(row->buttons));
    for (GList* c = children; c; c = c->next)
        gtk_widget_destroy(GTK_WIDGET(c->data));
    g_list_free(children);
}

void add_close_button(DownloadRow* row) {
    GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
    gtk_widget_set_tooltip_text(close, "Chiudi");
    gtk_button_set_relief(GTK_BUTTON(close), GTK_RELIEF_NONE);
    g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_widget_destroy), row->row);
    gtk_box_pack_start(GTK_BOX(row->buttons), close, FALSE, FALSE, 0);
    gtk_widget_show(close);
}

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
    row->failed = true;
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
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
    clear_buttons(row);
    add_close_button(row);
}

void on_finished(WebKitDownload*, DownloadRow* row) {
    if (row->failed)
        return;
    std::string title = "Download completato: " + row->name;
    gtk_label_set_text(GTK_LABEL(row->title), title.c_str());
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(row->progress), 1.0);
    std::string size = format_size(webkit_download_get_received_data_length(row->download));
    gtk_progress_bar_set_text(GTK_PROGRESS_BAR(row->progress), size.c_str());
    clear_buttons(row);
    row_button(row, "Apri", G_CALLBACK(+[](DownloadRow* r) {
                   launch(webkit_download_get_destination(r->download), r->row);
               }));
    row_button(row, "Apri cartella", G_CALLBACK(+[](DownloadRow* r) {
                   GFile* file = g_file_new_for_uri(webkit_download_get_destination(r->download));
                   GFile* folder = g_file_get_parent(file);
                   char* uri = g_file_get_uri(folder);
                   launch(uri, r->row);
                   g_free(uri);
                   g_object_unref(folder);
                   g_object_unref(file);
               }));
    add_close_button(row);
}

void add_row(GtkBox* area, WebKitDownload* download, std::string name) {
    auto* row = new DownloadRow{download, std::move(name)};
    g_object_ref(download);

    row->row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_widget_set_name(row->row, "download");
    gtk_container_set_border_width(GTK_CONTAINER(row->row), 8);
    GtkWidget* text = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    std::string title = "Download di " + row->name;
    row->title = gtk_label_new(title.c_str());
    gtk_label_set_xalign(GTK_LABEL(row->title), 0);
    gtk_label_set_ellipsize(GTK_LABEL(row->title), PANGO_ELLIPSIZE_MIDDLE);
    row->progress = gtk_progress_bar_new();
    gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(row->progress), TRUE);
    gtk_box_pack_start(GTK_BOX(text), row->title, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(text), row->progress, FALSE, FALSE, 0);
    row->buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_valign(row->buttons, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(row->row), text, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(row->row), row->buttons, FALSE, FALSE, 0);
    row_button(row, "Annulla",
               G_CALLBACK(+[](DownloadRow* r) { webkit_download_cancel(r->download); }));

    g_signal_connect_swapped(download, "received-data", G_CALLBACK(update_progress), row);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), row);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), row);
    g_signal_connect_swapped(row->row, "destroy", G_CALLBACK(+[](DownloadRow* r) {
                                 g_signal_handlers_disconnect_by_data(r->download, r);
                                 g_object_unref(r->download);
                                 delete r;
                             }),
                             row);
    gtk_box_pack_end(area, row->row, FALSE, FALSE, 0);
    gtk_widget_show_all(row->row);
    update_progress(row);
}

std::string download_folder() {
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return folder ? folder : g_get_home_dir();
}

gboolean choose_destination(WebKitDownload* download, const char* suggested, gpointer data) {
    auto* where = static_cast<DownloadArea*>(data);
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        "Salva file", where->window, GTK_FILE_CHOOSER_ACTION_SAVE, "_Salva", "_Annulla");
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
    gtk_file_chooser_set_current_folder(files, download_folder().c_str());
    gtk_file_chooser_set_current_name(files, suggested && *suggested ? suggested : "download");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);

    struct Choice {
        WebKitDownload* download;
        GtkBox* area;
    };
    g_object_ref(download);
    g_signal_connect_data(
        chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, Choice* c) {
            char* uri = response == GTK_RESPONSE_ACCEPT
                            ? gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog))
                            : nullptr;
            if (uri) {
                // The dialog has asked before replacing a file.
                webkit_download_set_allow_overwrite(c->download, TRUE);
                webkit_download_set_destination(c->download, uri);
                GFile* file = g_file_new_for_uri(uri);
                char* base = g_file_get_basename(file);
                char* name = g_filename_display_name(base);
                add_row(c->area, c->download, name);
                g_free(name);
                g_free(base);
                g_object_unref(file);
                g_free(uri);
            } else {
                webkit_download_cancel(c->download);
            }
            g_object_unref(dialog);
        }),
        new Choice{download, where->area},
        [](gpointer p, GClosure*) {
            auto* c = static_cast<Choice*>(p);
            g_object_unref(c->download);
            delete c;
        },
        GConnectFlags{});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(choose_destination), data);
}

} // namespace

void handle_downloads(WebKitWebContext* context, GtkWindow* window, GtkBox* area) {
    auto* where = new DownloadArea{window, area};
    g_signal_connect_data(
        context, "download-started", G_CALLBACK(on_download_started), where,
        [](gpointer p, GClosure*) { delete static_cast<DownloadArea*>(p); }, GConnectFlags{});
}

} // namespace quorvan::shell::gtk_backend
