#pragma once

#include "config/app_config.hpp"
#include "shell/app_handle.hpp"
#include "shell/service.hpp"
#include "shell/windows/main_window.hpp"
#include "shell/windows/web_view_host.hpp"
#include "shell/windows/webview2_loader.hpp"
#include "shell/windows/window_thread.hpp"

#include <atomic>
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
    // `first_page_done` runs once the start page has loaded.
    void create_main_window(std::function<void()> first_page_done);

    const AppConfig& config() const override { return config_; }
    bool has_window(std::string_view label) const override;
    bool has_left_start_page(std::string_view label) const override;
    void eval_script(std::string_view label, std::string script) override;
    std::vector<std::string> launch_args() const override;
    void cleanup_before_exit() override;
    [[noreturn]] void restart() override;

  private:
    AppConfig config_;
    std::vector<std::string> page_scripts_;
    Webview2Loader loader_;
    WindowThread window_thread_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<WebViewHost> web_view_;
    std::atomic<bool> window_open_ = false;
    std::atomic<bool> left_start_page_ = false;
};

// Ends start-up when the web view cannot be made: one line on the standard
// error stream, no window.
[[noreturn]] void fail_setup(const std::string& description);

} // namespace quorvan::shell::webview2_backend
