#pragma once

#include <deque>
#include <gtk/gtk.h>
#include <string>
#include <webkit2/webkit2.h>

namespace quorvan::shell::gtk_backend {

// The find bar above the page: a search entry that searches as the user
// types (case-insensitive, wrapping), previous and next buttons, where the
// current match stands among all of them ("2 di 5"), and a close button.
// Every match is highlighted and the current one stands out. Enter and Ctrl+G
// go to the next match, Shift+Enter and Ctrl+Shift+G to the previous one, Esc
// closes the bar.
class FindBar {
  public:
    // The bar's widget owns the returned object.
    static FindBar* create(WebKitWebView* view);
    ~FindBar();
    FindBar(const FindBar&) = delete;
    FindBar& operator=(const FindBar&) = delete;

    GtkWidget* widget() const { return bar_; }

    // Shows the bar and puts the keyboard in its entry, text selected.
    void open();
    // Hides the bar, clears the highlight and gives the page the keyboard.
    void close();
    bool is_open() const;
    void next();
    void previous();

  private:
    // What a request to WebKit does to the current match's number once its
    // answer comes: a new search starts at the first match.
    enum class Step { first, forward, backward };

    explicit FindBar(WebKitWebView* view);
    void search();
    void start_search(const std::string& text);
    void request(Step step);
    void found(guint matches);
    void not_found();
    void mark_current_match(bool found);

    WebKitWebView* view_;
    WebKitFindController* finder_;
    GtkWidget* bar_;
    GtkWidget* entry_;
    GtkWidget* count_;
    // Ends page calls still on their way when the bar goes.
    GCancellable* pending_ = g_cancellable_new();
    // WebKit answers its find requests in order, one answer each.
    std::deque<Step> unanswered_;
    // The current match's number among all that the last new search counted.
    guint current_ = 0;
    guint total_ = 0;
};

} // namespace quorvan::shell::gtk_backend
