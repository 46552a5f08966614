#pragma once

#include "config/app_config.hpp"
#include "shell/app_handle.hpp"
#include "shell/service.hpp"
#include "shell/windows/main_window.hpp"
#include "shell/windows/web_view_host.hpp"
#include "shell/windows/webview2_loader.hpp"
#include "shell/windows/window_thread.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

namespace quorvan::shell::webview2_backend {

// The running application on Windows: the configuration, the main window and
// its web view. Windows and WebView2 are touched on the window thread only;
// the AppHandle members are safe from any thread.
class ShellApp final : public AppHandle, public std::enable_shared_from_this<ShellApp> {
  public:
    ShellApp(AppConfig config, std::vector<std::string> page_scripts, Webview2Loader loader);

    // On the window thread: creates the main window and starts its web view.
    // `start_page_loading` runs once the start page has begun to load. A
    // window that cannot be made is an error; a web view that cannot be set
    // up is reported later, through setup_failure().
    std::expected<void, std::string> create_main_window(std::function<void()> start_page_loading);

    // On the window thread, once its loop has ended: closes the web view and
    // the window and lets go of the runtime here, whichever thread drops the
    // last handle to this object later.
    void close_on_window_thread();

    // Why the web view could not be set up, once the loop has ended for it.
    const std::optional<std::string>& setup_failure() const { return setup_failure_; }

    const AppConfig& config() const override { return config_; }
    bool has_window(std::string_view label) const override;
    bool has_left_start_page(std::string_view label) const override;
    bool has_loaded_start_page(std::string_view label) const override;
    void eval_script(std::string_view label, std::string script) override;
    std::vector<std::string> launch_args() const override;
    void cleanup_before_exit() override;
    [[noreturn]] void restart() override;

  private:
    void on_setup_failed(std::string description);
    // Closes the web view (window thread only); the browser process's id.
    std::uint32_t close_web_view();

    AppConfig config_;
    std::vector<std::string> page_scripts_;
    Webview2Loader loader_;
    WindowThread window_thread_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<WebViewHost> web_view_;
    std::atomic<bool> window_open_ = false;
    std::atomic<bool> left_start_page_ = false;
    std::atomic<bool> loaded_start_page_ = false;
    std::optional<std::string> setup_failure_;
};

// Ends start-up when the web view cannot be made: one line on the standard
// error stream (the user has been shown a dialog by then).
[[noreturn]] void fail_setup(const std::string& description);

} // namespace quorvan::shell::webview2_backend
