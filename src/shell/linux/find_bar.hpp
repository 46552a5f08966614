#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quorvan::shell::gtk_backend {

// The find bar above the page: a search entry that searches as the user
// types (case-insensitive, wrapping), previous and next buttons, the number
// of matches, and a close button. Enter and Ctrl+G go to the next match,
// Shift+Enter and Ctrl+Shift+G to the previous one, Esc closes the bar.
class FindBar {
  public:
    // The bar's widget owns the returned object.
    static FindBar* create(WebKitWebView* view);

    GtkWidget* widget() const { return bar_; }

    // Shows the bar and puts the keyboard in its entry, text selected.
    void open();
    // Hides the bar, clears the highlight and gives the page the keyboard.
    void close();
    bool is_open() const;
    void next();
    void previous();

  private:
    explicit FindBar(WebKitWebView* view);
    void search();
    void show_count(guint matches);

    WebKitWebView* view_;
    WebKitFindController* finder_;
    GtkWidget* bar_;
    GtkWidget* entry_;
    GtkWidget* count_;
};

} // namespace quorvan::shell::gtk_backend
