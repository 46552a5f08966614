#include "shell/linux/downloads.hpp"

#include "shell/download_name.hpp"
#include "shell/linux/download_row.hpp"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace quorvan::shell::gtk_backend {
namespace {

// Downloads that may wait behind the one being asked about. Beyond them a
// page's downloads are refused, or it could keep the user answering dialogs
// for as long as it liked.
constexpr std::size_t max_waiting = 8;

std::string download_folder() {
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return folder ? folder : g_get_home_dir();
}

// The downloads of one window's pages, asked about one at a time. It holds
// the window and the area only until they are destroyed; what it is given
// after that, or is answered about, is cancelled. Shared by the web context's
// handler and the open dialog, so it lives as long as either.
class DownloadQueue : public std::enable_shared_from_this<DownloadQueue> {
  public:
    DownloadQueue(GtkWindow* window, GtkBox* area);
    DownloadQueue(const DownloadQueue&) = delete;
    DownloadQueue& operator=(const DownloadQueue&) = delete;
    ~DownloadQueue();

    void offer(WebKitDownload* download, const char* suggested);

  private:
    struct Pending {
        WebKitDownload* download; // a reference of the queue's
        std::string name;
    };

    static void on_response(GtkNativeDialog*, gint response, gpointer queue);
    void ask_next();
    void answered(gint response);
    void release(Pending& pending, bool cancel);
    void failed_before_answer(WebKitDownload* download);
    void area_destroyed();
    void window_destroyed();
    void close_dialog();

    GtkWindow* window_;
    GtkBox* area_;
    std::deque<Pending> waiting_;
    std::optional<Pending> asking_;
    GtkFileChooserNative* dialog_ = nullptr;
    RefusedRow refused_;
};

DownloadQueue::DownloadQueue(GtkWindow* window, GtkBox* area)
    : window_(GTK_WINDOW(g_object_ref(window))), area_(GTK_BOX(g_object_ref(area))) {
    g_signal_connect_swapped(window_, "destroy",
                             G_CALLBACK(+[](DownloadQueue* q) { q->window_destroyed(); }), this);
    g_signal_connect_swapped(area_, "destroy",
                             G_CALLBACK(+[](DownloadQueue* q) { q->area_destroyed(); }), this);
}

// Only once no dialog is open: an open one holds the queue.
DownloadQueue::~DownloadQueue() {
    for (GtkWidget* widget : {GTK_WIDGET(window_), GTK_WIDGET(area_)}) {
        if (widget) {
            g_signal_handlers_disconnect_by_data(widget, this);
            g_object_unref(widget);
        }
    }
    for (auto& pending : waiting_)
        release(pending, true);
}

void DownloadQueue::offer(WebKitDownload* download, const char* suggested) {
    std::string name = clean_download_name(suggested ? suggested : "");
    if (!area_ || !window_) {
        webkit_download_cancel(download);
        return;
    }
    if (asking_ && waiting_.size() >= max_waiting) {
        webkit_download_cancel(download);
        refused_.count(area_);
        return;
    }
    g_object_ref(download);
    g_signal_connect_swapped(
        download, "failed",
        G_CALLBACK(+[](DownloadQueue* q, WebKitDownload* d) { q->failed_before_answer(d); }), this);
    waiting_.push_back({download, std::move(name)});
    ask_next();
}

void DownloadQueue::ask_next() {
    if (asking_ || waiting_.empty() || !window_ || !area_)
        return;
    asking_ = std::move(waiting_.front());
    waiting_.pop_front();

    dialog_ = gtk_file_chooser_native_new("Salva file", window_, GTK_FILE_CHOOSER_ACTION_SAVE,
                                          "_Salva", "_Annulla");
    GtkFileChooser* files = GTK_FILE_CHOOSER(dialog_);
    gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
    gtk_file_chooser_set_current_folder(files, download_folder().c_str());
    gtk_file_chooser_set_current_name(files, asking_->name.c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog_), TRUE);
    g_signal_connect_data(
        dialog_, "response", G_CALLBACK(on_response),
        new std::shared_ptr<DownloadQueue>(shared_from_this()),
        [](gpointer q, GClosure*) { delete static_cast<std::shared_ptr<DownloadQueue>*>(q); },
        GConnectFlags{});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog_));
}

void DownloadQueue::on_response(GtkNativeDialog*, gint response, gpointer queue) {
    (*static_cast<std::shared_ptr<DownloadQueue>*>(queue))->answered(response);
}

void DownloadQueue::answered(gint response) {
    // The closure holding this queue goes with the dialog; keep it to the end.
    auto keep = shared_from_this();
    char* uri = response == GTK_RESPONSE_ACCEPT
                    ? gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog_))
                    : nullptr;
    // Already hidden; it goes a moment after its answer has been given out:
    // GTK's file chooser still has work queued on the loop that expects its
    // widgets alive.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 1000, +[](gpointer) -> gboolean { return G_SOURCE_REMOVE; },
        std::exchange(dialog_, nullptr), g_object_unref);
    Pending answered = std::move(*asking_);
    asking_.reset();
    if (uri && area_) {
        // The dialog has asked before replacing a file.
        webkit_download_set_allow_overwrite(answered.download, TRUE);
        webkit_download_set_destination(answered.download, uri);
        GFile* file = g_file_new_for_uri(uri);
        char* base = g_file_get_basename(file);
        char* shown = g_filename_display_name(base);
        add_download_row(area_, answered.download, clean_download_name(shown));
        g_free(shown);
        g_free(base);
        g_object_unref(file);
        release(answered, false);
    } else {
        release(answered, true);
    }
    g_free(uri);
    // The next dialog once GTK has finished with this one: its file chooser
    // still has work queued on the loop, which a dialog made at once can
    // meet half torn down.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        +[](gpointer queue) -> gboolean {
            (*static_cast<std::shared_ptr<DownloadQueue>*>(queue))->ask_next();
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<DownloadQueue>(std::move(keep)),
        [](gpointer queue) { delete static_cast<std::shared_ptr<DownloadQueue>*>(queue); });
}

void DownloadQueue::release(Pending& pending, bool cancel) {
    g_signal_handlers_disconnect_by_data(pending.download, this);
    if (cancel)
        webkit_download_cancel(pending.download);
    g_object_unref(pending.download);
}

void DownloadQueue::failed_before_answer(WebKitDownload* download) {
    auto keep = shared_from_this();
    if (asking_ && asking_->download == download) {
        close_dialog();
        release(*asking_, false);
        asking_.reset();
        ask_next();
        return;
    }
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (it->download == download) {
            release(*it, false);
            waiting_.erase(it);
            return;
        }
    }
}

// Takes an unanswered dialog off the screen. Its closure may hold the last
// reference to this queue: callers keep one of their own.
void DownloadQueue::close_dialog() {
    if (!dialog_)
        return;
    GtkFileChooserNative* dialog = std::exchange(dialog_, nullptr);
    g_signal_handlers_disconnect_matched(dialog, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(on_response), nullptr);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
    g_object_unref(dialog);
}

// The page closed itself, say: what waits is cancelled, and the open dialog
// stays for the user to answer, which then cancels its download too.
void DownloadQueue::area_destroyed() {
    if (area_) {
        g_signal_handlers_disconnect_by_data(area_, this);
        g_object_unref(std::exchange(area_, nullptr));
    }
    auto waiting = std::exchange(waiting_, {});
    for (auto& pending : waiting)
        release(pending, true);
}

// Nothing is left to answer in.
void DownloadQueue::window_destroyed() {
    if (!window_)
        return;
    auto keep = shared_from_this();
    g_signal_handlers_disconnect_by_data(window_, this);
    g_object_unref(std::exchange(window_, nullptr));
    close_dialog();
    if (asking_) {
        release(*asking_, true);
        asking_.reset();
    }
    area_destroyed();
}

gboolean decide_destination(WebKitDownload* download, const char* suggested, gpointer data) {
    // Whatever happens, WebKit is not left to pick a place of its own.
    if (auto queue = static_cast<std::weak_ptr<DownloadQueue>*>(data)->lock())
        queue->offer(download, suggested);
    else
        webkit_download_cancel(download);
    return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto& queue = *static_cast<std::shared_ptr<DownloadQueue>*>(data);
    g_signal_connect_data(
        download, "decide-destination", G_CALLBACK(decide_destination),
        new std::weak_ptr<DownloadQueue>(queue),
        [](gpointer p, GClosure*) { delete static_cast<std::weak_ptr<DownloadQueue>*>(p); },
        GConnectFlags{});
}

} // namespace

void handle_downloads(WebKitWebContext* context, GtkWindow* window, GtkBox* area) {
    g_signal_connect_data(
        context, "download-started", G_CALLBACK(on_download_started),
        new std::shared_ptr<DownloadQueue>(std::make_shared<DownloadQueue>(window, area)),
        [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<DownloadQueue>*>(p); },
        GConnectFlags{});
}

} // namespace quorvan::shell::gtk_backend
