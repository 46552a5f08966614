#include "shell/linux/find_bar.hpp"

#include <string>

namespace quorvan::shell::gtk_backend {
namespace {

constexpr guint max_counted_matches = 1000;
constexpr auto find_options =
    static_cast<guint32>(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND);

GtkWidget* icon_button(const char* icon, const char* tooltip) {
    GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
    gtk_widget_set_tooltip_text(button, tooltip);
    gtk_widget_set_can_focus(button, FALSE);
    return button;
}

} // namespace

FindBar* FindBar::create(WebKitWebView* view) {
    auto* bar = new FindBar(view);
    g_object_set_data_full(G_OBJECT(bar->bar_), "quorvan-find-bar", bar,
                           [](gpointer p) { delete static_cast<FindBar*>(p); });
    return bar;
}

FindBar::FindBar(WebKitWebView* view)
    : view_(view), finder_(webkit_web_view_get_find_controller(view)) {
    bar_ = gtk_search_bar_new();
    gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(bar_), TRUE);

    entry_ = gtk_search_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), "Trova nella pagina");
    gtk_entry_set_width_chars(GTK_ENTRY(entry_), 32);
    GtkWidget* previous_button = icon_button("go-up-symbolic", "Risultato precedente");
    GtkWidget* next_button = icon_button("go-down-symbolic", "Risultato successivo");
    count_ = gtk_label_new("");
    gtk_widget_set_margin_start(count_, 8);

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    GtkWidget* linked = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(linked), "linked");
    gtk_box_pack_start(GTK_BOX(linked), entry_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(linked), previous_button, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(linked), next_button, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), linked, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), count_, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(bar_), row);
    gtk_search_bar_connect_entry(GTK_SEARCH_BAR(bar_), GTK_ENTRY(entry_));

    g_signal_connect_swapped(entry_, "search-changed",
                             G_CALLBACK(+[](FindBar* self) { self->search(); }), this);
    g_signal_connect_swapped(entry_, "activate", G_CALLBACK(+[](FindBar* self) { self->next(); }),
                             this);
    // GtkEntry does not activate on Shift+Enter; that goes back, as in a browser.
    g_signal_connect(entry_, "key-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventKey* key, FindBar* self) -> gboolean {
                         auto state = key->state & gtk_accelerator_get_default_mod_mask();
                         if ((key->keyval != GDK_KEY_Return && key->keyval != GDK_KEY_KP_Enter) ||
                             state != GDK_SHIFT_MASK)
                             return FALSE;
                         self->previous();
                         return TRUE;
                     }),
                     this);
    g_signal_connect_swapped(entry_, "next-match", G_CALLBACK(+[](FindBar* self) { self->next(); }),
                             this);
    g_signal_connect_swapped(entry_, "previous-match",
                             G_CALLBACK(+[](FindBar* self) { self->previous(); }), this);
    g_signal_connect_swapped(entry_, "stop-search",
                             G_CALLBACK(+[](FindBar* self) { self->close(); }), this);
    g_signal_connect_swapped(next_button, "clicked",
                             G_CALLBACK(+[](FindBar* self) { self->next(); }), this);
    g_signal_connect_swapped(previous_button, "clicked",
                             G_CALLBACK(+[](FindBar* self) { self->previous(); }), this);
    // The close button (and anything else that hides the bar) ends the search.
    g_signal_connect_swapped(bar_, "notify::search-mode-enabled", G_CALLBACK(+[](FindBar* self) {
                                 if (!self->is_open())
                                     self->close();
                             }),
                             this);

    g_signal_connect_swapped(
        finder_, "counted-matches",
        G_CALLBACK(+[](FindBar* self, guint matches) { self->show_count(matches); }), this);
    g_signal_connect_swapped(finder_, "failed-to-find-text",
                             G_CALLBACK(+[](FindBar* self) { self->show_count(0); }), this);
}

bool FindBar::is_open() const {
    return gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar_));
}

void FindBar::open() {
    gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_), TRUE);
    gtk_widget_grab_focus(entry_);
    gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
}

void FindBar::close() {
    if (is_open())
        gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_), FALSE);
    webkit_find_controller_search_finish(finder_);
    gtk_label_set_text(GTK_LABEL(count_), "");
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void FindBar::search() {
    const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
    if (!text || !*text) {
        webkit_find_controller_search_finish(finder_);
        gtk_label_set_text(GTK_LABEL(count_), "");
        return;
    }
    webkit_find_controller_search(finder_, text, find_options, max_counted_matches);
    webkit_find_controller_count_matches(finder_, text, find_options, max_counted_matches);
}

void FindBar::next() {
    if (!is_open()) {
        open();
        return;
    }
    if (*gtk_entry_get_text(GTK_ENTRY(entry_)))
        webkit_find_controller_search_next(finder_);
}

void FindBar::previous() {
    if (!is_open()) {
        open();
        return;
    }
    if (*gtk_entry_get_text(GTK_ENTRY(entry_)))
        webkit_find_controller_search_previous(finder_);
}

void FindBar::show_count(guint matches) {
    std::string text;
    if (matches == 0)
        text = "Nessun risultato";
    else if (matches == 1)
        text = "1 risultato";
    else if (matches > max_counted_matches)
        text = "Più di " + std::to_string(max_counted_matches) + " risultati";
    else
        text = std::to_string(matches) + " risultati";
    gtk_label_set_text(GTK_LABEL(count_), text.c_str());
}

} // namespace quorvan::shell::gtk_backend
