#pragma once

#include "config/app_config.hpp"
#include "shell/windows/com_callback.hpp"
#include "shell/windows/environment_plan.hpp"
#include "shell/windows/webview2_loader.hpp"
#include "shell/windows/window_thread.hpp"

#include <WebView2.h>
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace quorvan::shell::webview2_backend {

class MainWindow;

// The main window's WebView2: environment, controller, settings, events,
// page scripts and the local origin. Window thread only.
class WebViewHost {
  public:
    struct Setup {
        const AppConfig* config;
        const Webview2Loader* loader;
        const WindowThread* window_thread;
        EnvironmentPlan environment;
        std::vector<std::string> page_scripts;
        // Once, when the start page has loaded (or failed to).
        std::function<void()> first_page_done;
        // Each time a top-level navigation starts, with its address.
        std::function<void(const std::string& uri)> navigation_starting;
        // Creating the environment or the controller failed.
        std::function<void(std::string description)> failed;
    };

    WebViewHost(MainWindow& window, Setup setup);

    // Starts the asynchronous creation; the callbacks of Setup report.
    void create();

    // Runs a script in the current top-level document; nothing if the web
    // view is gone or not there yet. The answer is not waited for.
    void execute_script(const std::string& script);

    WebViewHost(const WebViewHost&) = delete;
    WebViewHost& operator=(const WebViewHost&) = delete;

  private:
    HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment);
    HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller);
    void apply_settings();
    void register_events();
    void answer_local_request(ICoreWebView2WebResourceRequestedEventArgs* args);

    MainWindow& window_;
    Setup setup_;
    ComPtr<ICoreWebView2Environment> environment_;
    std::string runtime_version_; // answers app.shell_version
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> view_;
    bool first_page_reported_ = false;
};

} // namespace quorvan::shell::webview2_backend
