#pragma once

#include "config/app_config.hpp"
#include "content/local_origin.hpp"
#include "shell/windows/com_callback.hpp"
#include "shell/windows/environment_plan.hpp"
#include "shell/windows/script_gate.hpp"
#include "shell/windows/webview2_loader.hpp"
#include "shell/windows/window_thread.hpp"

#include <WebView2.h>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvan::shell::webview2_backend {

class MainWindow;

// The main window's WebView2: environment, controller, settings, events,
// page scripts and the local origin. Window thread only: every WebView2
// object it holds is made, used and released there.
class WebViewHost {
  public:
    struct Setup {
        const AppConfig* config;
        const Webview2Loader* loader;
        const WindowThread* window_thread;
        EnvironmentPlan environment;
        std::vector<std::string> page_scripts;
        // Once, when the start page has begun to load.
        std::function<void()> start_page_loading;
        // Each time a top-level navigation starts, with its address.
        std::function<void(const std::string& uri)> navigation_starting;
        // The web view could not be set up; the description says what failed.
        std::function<void(std::string description)> failed;
        // Once, when the start page's document is ready (its load has ended).
        std::function<void()> start_page_loaded;
    };

    WebViewHost(MainWindow& window, Setup setup);
    // Releases what is left; on the window thread.
    ~WebViewHost();

    // Starts the asynchronous creation; the callbacks of Setup report.
    void create();

    // Runs a script in the current top-level document; nothing if the web
    // view is gone. Scripts that come before the start page's document is
    // ready wait for it. The answer is not waited for.
    void execute_script(std::string script);

    // The window got the focus or moved: the web view follows.
    void focus();
    void window_moved();

    // Closes the web view and lets go of every runtime object. Returns the
    // browser process's id (0 if unknown), whose end the caller may wait for.
    std::uint32_t close();

    WebViewHost(const WebViewHost&) = delete;
    WebViewHost& operator=(const WebViewHost&) = delete;

  private:
    // What a job finishing on the window thread finds: null once the host
    // has closed, so late answers are dropped there.
    struct Lifeline {
        WebViewHost* host;
    };
    // A resource request waiting for its answer from a worker.
    struct PendingRequest {
        ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
        ComPtr<ICoreWebView2Deferral> deferral;
    };

    HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment);
    HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller);
    void apply_settings();
    HRESULT register_events();
    template <typename Callback, typename Source, typename Adder, typename Handle>
    HRESULT subscribe(Source* source, Adder add, Handle handle);
    void on_frame_created(ICoreWebView2Frame* frame);
    void on_permission_requested(ICoreWebView2* sender,
                                 ICoreWebView2PermissionRequestedEventArgs* args);
    // `frame` is 0 for the top-level document, else a key of frames_.
    void on_web_message(std::uint64_t frame, ICoreWebView2WebMessageReceivedEventArgs* args);
    void post_reply(std::uint64_t frame, const std::string& reply);
    void on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
    void recover_browser();
    void start_page_ready();
    void request_local_resource(ICoreWebView2WebResourceRequestedEventArgs* args);
    void answer_local_resource(std::uint64_t id, const std::optional<LocalResponse>& answer);
    void fail(std::string description);
    void release_runtime();

    MainWindow& window_;
    Setup setup_;
    std::shared_ptr<Lifeline> lifeline_;
    ComPtr<ICoreWebView2Environment> environment_;
    std::string runtime_version_; // answers app.shell_version
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> view_;
    std::map<std::uint64_t, ComPtr<ICoreWebView2Frame>> frames_;
    std::uint64_t next_frame_ = 0;
    std::map<std::uint64_t, PendingRequest> pending_requests_;
    std::uint64_t next_request_ = 0;
    ScriptGate scripts_;
    std::string last_page_; // the top-level address last committed
    bool start_page_started_ = false;
    bool closed_ = false;
    int recoveries_ = 0;
};

} // namespace quorvan::shell::webview2_backend
