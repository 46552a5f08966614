/*
 * Starts the program's services and GTK, builds the main window around the web view, and serves
 * calls about it from other threads. open() must succeed before create_main_window(), which wires
 * the signal handlers and loads the start page. Those handlers keep the window pointers, used on
 * the main thread, and the atomic flags, readable anywhere, in step with what GTK reports. Scripts
 * pass through the queue to run_script(), and a restart first has the main loop hide the window.
 */
#include "shell/linux/shell_app.hpp"

#include "platform/launch_args.hpp"
#include "platform/platform.hpp"
#include "shell/linux/browser_keys.hpp"
#include "shell/linux/downloads.hpp"
#include "shell/linux/find_bar.hpp"
#include "shell/linux/load_failure.hpp"
#include "shell/linux/local_scheme.hpp"
#include "shell/linux/main_window.hpp"
#include "shell/linux/permission_prompt.hpp"
#include "shell/linux/web_context.hpp"
#include "shell/linux/web_view.hpp"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unistd.h>

namespace quorvan::shell::gtk_backend {
namespace {

// The one label that names a window here; queries for another label answer false and its scripts
// are dropped.
constexpr std::string_view main_label = "main";

// Tests who owns the default main context at this moment, which is the thread running the main
// loop, rather than comparing thread identities.
bool on_main_thread() {
    return g_main_context_is_owner(g_main_context_default());
}

// Pages of the local origin are the program's own; anything else (the web app
// above all) is a live session.
bool is_local_page(std::string_view uri) {
    // The character after the origin must be a slash or the end: the origin plus "/index.html" is
    // local, the origin plus ".example" is not.
    const std::string_view origin = local_origin;
    return uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/');
}

void drop_result(GObject* view, GAsyncResult* result, gpointer) {
    // Nobody waits for the script's outcome, so its value is released and its error cleared
    // without a report.
    GError* error = nullptr;
    if (JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
        g_object_unref(value);
    g_clear_error(&error);
}

// GTK tries a Wayland display first when one is named, then X11.
std::string cannot_open_display() {
    std::string tried;
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        const char* value = std::getenv(name);
        if (!value || !*value)
            continue;
        // With WAYLAND_DISPLAY=wayland-0 and DISPLAY=:0 the text ends in "wayland-0 or :0"; a
        // variable set to nothing counts as unset.
        tried += tried.empty() ? "" : " or ";
        tried += value;
    }
    if (tried.empty())
        tried = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    return "cannot open display: " + tried;
}

} // namespace

ShellApp::ShellApp(AppConfig config, std::vector<std::unique_ptr<Service>> services)
    : config_(std::move(config)), services_(std::move(services)),
      scripts_([this](const std::string& label, const std::string& script) {
          run_script(label, script);
      }) {
    // Collected once, in service order, for create_main_window() to hand to the web view.
    for (const auto& service : services_)
        for (auto& script : service->page_scripts())
            page_scripts_.push_back(std::move(script));
}

ShellApp::~ShellApp() = default;

std::expected<std::shared_ptr<ShellApp>, std::string>
ShellApp::open(AppConfig config, std::vector<std::unique_ptr<Service>> services) {
    // The first service that fails ends the start: those after it are not initialised and no
    // display is opened.
    for (const auto& service : services)
        if (auto ready = service->initialise(config); !ready)
            return std::unexpected(ready.error());
    // The desktop names the program by it, in its notifications above all;
    // GLib takes it once per process.
    static std::once_flag named;
    std::call_once(named, [&] { g_set_application_name(config.product_name.c_str()); });
    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected(cannot_open_display());
    // It has to be owned by a shared_ptr, because cleanup_before_exit() calls shared_from_this().
    return std::make_shared<ShellApp>(std::move(config), std::move(services));
}

void ShellApp::create_main_window() {
    const WindowSettings& settings = config_.main_window();
    auto data = platform::local_app_data_folder();
    // Made before the context and the view, which are both given the raw pointer; the app stays
    // the owner. Without a data folder the store gets an empty path.
    permissions_ = std::make_unique<PermissionStore>(
        data ? *data / config_.identifier / "permissions" : std::filesystem::path());
    WebKitWebContext* context = create_web_context(config_);
    load_notification_permissions(context, permissions_.get());
    GtkWidget* window = create_main_window_widget(settings, config_.default_window_icon);
    WebKitWebView* view = create_web_view(context, config_, page_scripts_);

    // The find bar above the page, the downloads below it.
    GtkWidget* layout = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    FindBar* find_bar = FindBar::create(view);
    GtkWidget* downloads = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(layout), find_bar->widget(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(layout), GTK_WIDGET(view), TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(layout), downloads, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), layout);

    install_browser_keys(GTK_WINDOW(window), view, find_bar);
    show_own_page_on_load_failure(view, config_.web_app_url);
    answer_permission_requests(view, permissions_.get());
    handle_downloads(context, GTK_WINDOW(window), GTK_BOX(downloads));
    // The view keeps its own reference to the context, so the one from create_web_context() can
    // go.
    g_object_unref(context);

    window_ = GTK_WINDOW(window);
    view_ = view;
    window_open_ = true;
    // The plus sign turns the lambda into a plain function pointer, which G_CALLBACK can cast.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* app = static_cast<ShellApp*>(self);
                         app->window_open_ = false;
                         app->window_ = nullptr;
                         app->view_ = nullptr;
                     }),
                     this);
    // The view can go before the window, when the page closes itself. Scripts are then dropped,
    // while has_window() still answers true.
    g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         static_cast<ShellApp*>(self)->view_ = nullptr;
                     }),
                     this);

    // Noted as soon as a load starts, so an update found while the web app is
    // still loading is not installed over it either.
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
                         // Both flags are only ever set, never cleared. An outside address counts
                         // at any load event, a local one only once its load has finished.
                         const gchar* uri = webkit_web_view_get_uri(view);
                         if (uri && !is_local_page(uri))
                             static_cast<ShellApp*>(self)->left_start_page_ = true;
                         else if (uri && event == WEBKIT_LOAD_FINISHED)
                             static_cast<ShellApp*>(self)->loaded_start_page_ = true;
                     }),
                     this);

    // The load comes after the handlers are connected, so they see its first event. A configured
    // url of "index.html" becomes the local origin followed by "/index.html".
    std::string start = std::string(local_origin) + "/" + settings.url;
    webkit_web_view_load_uri(view, start.c_str());
    if (settings.visible)
        gtk_widget_show_all(window);
    if (settings.focus)
        gtk_widget_grab_focus(GTK_WIDGET(view));
}

// Reads the atomic flag and not window_, which belongs to the main thread.
bool ShellApp::has_window(std::string_view label) const {
    return label == main_label && window_open_.load();
}

bool ShellApp::has_left_start_page(std::string_view label) const {
    return label == main_label && left_start_page_.load();
}

bool ShellApp::has_loaded_start_page(std::string_view label) const {
    return label == main_label && loaded_start_page_.load();
}

// Returns before the script has run. The label is copied because the caller's view of it may be
// gone by then, and whether the page still exists is checked only in run_script().
void ShellApp::eval_script(std::string_view label, std::string script) {
    scripts_.post(std::string(label), std::move(script));
}

void ShellApp::run_script(const std::string& label, const std::string& script) {
    if (label != main_label || !view_)
        return;
    // The null world name selects the page's own script world, so the script shares its globals
    // with the page.
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, drop_result, nullptr);
}

std::vector<std::string> ShellApp::launch_args() const {
    const auto& captured = platform::launch_args();
    if (!captured.empty())
        return captured;
    // Falls back to the executable's path and then to a bare name, so the list has at least the
    // program in it.
    auto self = platform::current_executable_path();
    return {self ? self->string() : std::string("quorvan")};
}

void ShellApp::cleanup_on_main() {
    // The process is about to be replaced or ended by the updater: take the
    // window off the screen now rather than leave a frozen splash behind.
    if (window_)
        gtk_widget_hide(GTK_WIDGET(window_));
    // Buffered output would be lost if the process is replaced or ended without the normal exit
    // steps.
    std::fflush(stdout);
    std::fflush(stderr);
}

void ShellApp::cleanup_before_exit() {
    if (on_main_thread()) {
        cleanup_on_main();
        return;
    }
    // Shared between the waiting caller and the idle job: if the caller gives up first, the late
    // job still has a live mutex and flag to write to.
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    auto self = shared_from_this();
    struct Job {
        std::shared_ptr<ShellApp> app;
        std::shared_ptr<Done> done;
    };
    g_idle_add(
        +[](gpointer data) -> gboolean {
            auto* job = static_cast<Job*>(data);
            job->app->cleanup_on_main();
            {
                std::lock_guard lock(job->done->mutex);
                job->done->done = true;
            }
            job->done->cv.notify_all();
            delete job;
            return G_SOURCE_REMOVE;
        },
        new Job{self, done});
    // A main loop that has stopped must not hold the caller forever.
    std::unique_lock lock(done->mutex);
    // The predicate covers a job that finished before the wait began, as well as spurious wakeups.
    // After two seconds the caller goes on even if the cleanup has not run.
    done->cv.wait_for(lock, std::chrono::seconds(2), [&] { return done->done; });
}

void ShellApp::restart() {
    cleanup_before_exit();
    // Control comes back only with a failure text; the window is already hidden by then, so the
    // process ends with code 1.
    const std::string failure = platform::restart_process(launch_args());
    std::fprintf(stderr, "restart failed: %s\n", failure.c_str());
    platform::end_process(1);
}

} // namespace quorvan::shell::gtk_backend
