#include "shell/linux/find_bar.hpp"

#include "text/json_string.hpp"

#include <memory>
#include <string>

namespace quorvan::shell::gtk_backend {
namespace {

constexpr guint max_counted_matches = 1000;
constexpr auto find_options =
    static_cast<guint32>(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND);

// The bar's page calls run in a world of their own, out of the page's reach.
constexpr const char* find_world = "quorvan-find";

// WebKit paints every match yellow, or orange while the page has the focus,
// but the current one is only the page's selection, which is not drawn while
// the keyboard is in the bar. Highlights of our own, painted over WebKit's,
// show the current match in green and the others in amber. WebKit keeps the
// page's own text colour inside a highlight, so both are of a middle
// lightness where light and dark text stay readable (on WebKit's yellow the
// light text of a dark page all but disappears).
constexpr const char* find_match_style =
    "::highlight(quorvan-find-current) { background-color: #218838; color: #FFFFFF; }"
    "::highlight(quorvan-find-other) { background-color: #A07000; }";
// One highlight object is kept and its range replaced: WebKit repaints what a
// highlight loses only when the highlight itself changes, not when the
// registry drops or replaces it.
constexpr const char* mark_selection_script =
    "if (typeof Highlight === 'function' && window.CSS && CSS.highlights) {"
    "  let h = CSS.highlights.get('quorvan-find-current');"
    "  if (!h) CSS.highlights.set('quorvan-find-current', h = new Highlight());"
    "  h.priority = 1;"
    "  h.clear();"
    "  const s = getSelection();"
    "  if (s.rangeCount && !s.isCollapsed) h.add(s.getRangeAt(0).cloneRange());"
    "}";
constexpr const char* unmark_all_script =
    "if (window.CSS && CSS.highlights) {"
    "  for (const name of ['quorvan-find-current', 'quorvan-find-other'])"
    "    if (CSS.highlights.has(name)) {"
    "      CSS.highlights.get(name).clear();"
    "      CSS.highlights.delete(name);"
    "    }"
    "}";

// Marks the matches that WebKit will paint, given `needle` (lower case) and
// `limit`: only those inside one text node and found by plain lower-casing,
// which WebKit's own matching finds too, so nothing is marked that the bar
// does not count.
constexpr const char* mark_other_matches_script = R"(
if (typeof Highlight === 'function' && window.CSS && CSS.highlights) {
  let h = CSS.highlights.get('quorvan-find-other');
  if (!h) CSS.highlights.set('quorvan-find-other', h = new Highlight());
  h.clear();
  const root = document.body || document.documentElement;
  const walker = root && document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = walker && walker.nextNode(); n && h.size < limit; n = walker.nextNode()) {
    const data = n.data.toLowerCase();
    if (data.length !== n.data.length) continue;
    for (let at = data.indexOf(needle); at >= 0 && h.size < limit;
         at = data.indexOf(needle, at + needle.length)) {
      const r = new Range();
      r.setStart(n, at);
      r.setEnd(n, at + needle.length);
      h.add(r);
    }
  }
  if (!h.size) CSS.highlights.delete('quorvan-find-other');
})";

// Starts a new search. A search in WebKit starts at the page's selection;
// without one it starts at the top, so the first match found is the first of
// all and can be counted.
std::string start_search_script(const std::string& text) {
    return "getSelection().removeAllRanges();"
           "{ const needle = " +
           quote_json_string(text) +
           ".toLowerCase(), limit = " + std::to_string(max_counted_matches) + ";" +
           mark_other_matches_script + "}";
}

GtkWidget* icon_button(const char* icon, const char* tooltip) {
    GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
    gtk_widget_set_tooltip_text(button, tooltip);
    gtk_widget_set_can_focus(button, FALSE);
    return button;
}

// The page call's outcome; false when the bar went away meanwhile.
bool finished(GObject* view, GAsyncResult* result) {
    GError* error = nullptr;
    if (JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
        g_object_unref(value);
    bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_clear_error(&error);
    return !cancelled;
}

void run_in_find_world(WebKitWebView* view, const char* script, GCancellable* cancellable,
                       GAsyncReadyCallback done = nullptr, gpointer data = nullptr) {
    if (!done)
        done = [](GObject* view, GAsyncResult* result, gpointer) { finished(view, result); };
    webkit_web_view_evaluate_javascript(view, script, -1, find_world, nullptr, cancellable, done,
                                        data);
}

} // namespace

FindBar* FindBar::create(WebKitWebView* view) {
    auto* bar = new FindBar(view);
    g_object_set_data_full(G_OBJECT(bar->bar_), "quorvan-find-bar", bar,
                           [](gpointer p) { delete static_cast<FindBar*>(p); });
    return bar;
}

FindBar::~FindBar() {
    g_cancellable_cancel(pending_);
    g_object_unref(pending_);
}

FindBar::FindBar(WebKitWebView* view)
    : view_(view), finder_(webkit_web_view_get_find_controller(view)) {
    WebKitUserStyleSheet* style =
        webkit_user_style_sheet_new(find_match_style, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(view),
                                                style);
    webkit_user_style_sheet_unref(style);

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
        finder_, "found-text",
        G_CALLBACK(+[](FindBar* self, guint matches) { self->found(matches); }), this);
    g_signal_connect_swapped(finder_, "failed-to-find-text",
                             G_CALLBACK(+[](FindBar* self) { self->not_found(); }), this);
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
    run_in_find_world(view_, unmark_all_script, pending_);
    unanswered_.clear();
    current_ = total_ = 0;
    gtk_label_set_text(GTK_LABEL(count_), "");
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void FindBar::search() {
    const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
    if (!text || !*text) {
        webkit_find_controller_search_finish(finder_);
        run_in_find_world(view_, unmark_all_script, pending_);
        unanswered_.clear();
        current_ = total_ = 0;
        gtk_label_set_text(GTK_LABEL(count_), "");
        return;
    }
    struct Search {
        FindBar* bar;
        std::string text;
    };
    run_in_find_world(
        view_, start_search_script(text).c_str(), pending_,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Search> search(static_cast<Search*>(data));
            if (!finished(view, result))
                return;
            // A later keystroke has its own search on the way.
            if (search->text == gtk_entry_get_text(GTK_ENTRY(search->bar->entry_)))
                search->bar->start_search(search->text);
        },
        new Search{this, text});
}

void FindBar::start_search(const std::string& text) {
    request(Step::first);
    webkit_find_controller_search(finder_, text.c_str(), find_options, max_counted_matches);
}

void FindBar::next() {
    if (!is_open()) {
        open();
        return;
    }
    if (*gtk_entry_get_text(GTK_ENTRY(entry_)) && webkit_find_controller_get_search_text(finder_)) {
        request(Step::forward);
        webkit_find_controller_search_next(finder_);
    }
}

void FindBar::previous() {
    if (!is_open()) {
        open();
        return;
    }
    if (*gtk_entry_get_text(GTK_ENTRY(entry_)) && webkit_find_controller_get_search_text(finder_)) {
        request(Step::backward);
        webkit_find_controller_search_previous(finder_);
    }
}

void FindBar::request(Step step) {
    unanswered_.push_back(step);
}

void FindBar::found(guint matches) {
    if (unanswered_.empty())
        return; // an answer to a search this bar has since finished
    Step step = unanswered_.front();
    unanswered_.pop_front();
    // Only a new search counts the matches; WebKit answers a step with one.
    if (step == Step::first) {
        total_ = matches;
        current_ = 1;
    } else if (total_ > 0 && total_ <= max_counted_matches) {
        current_ =
            step == Step::forward ? current_ % total_ + 1 : (current_ + total_ - 2) % total_ + 1;
    }
    std::string text = total_ > max_counted_matches
                           ? "Più di " + std::to_string(max_counted_matches) + " risultati"
                           : std::to_string(current_) + " di " + std::to_string(total_);
    gtk_label_set_text(GTK_LABEL(count_), text.c_str());
    mark_current_match(true);
}

void FindBar::not_found() {
    if (unanswered_.empty())
        return;
    unanswered_.pop_front();
    current_ = total_ = 0;
    gtk_label_set_text(GTK_LABEL(count_), "Nessun risultato");
    mark_current_match(false);
}

void FindBar::mark_current_match(bool found) {
    // Where WebKit found nothing, nothing stays marked, whatever the page's
    // text holds that WebKit does not search (hidden text, say).
    run_in_find_world(view_, found ? mark_selection_script : unmark_all_script, pending_);
}

} // namespace quorvan::shell::gtk_backend
