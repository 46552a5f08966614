#pragma once

#include "config/app_config.hpp"
#include "shell/app_handle.hpp"
#include "shell/linux/script_queue.hpp"
#include "shell/permission_store.hpp"
#include "shell/service.hpp"

#include <atomic>
#include <expected>
#include <gtk/gtk.h>
#include <memory>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace quorvan::shell::gtk_backend {

// The running application on GTK: the configuration, the main window and its
// web view. GTK objects are touched on the main thread only; the AppHandle
// members are safe from any thread.
class ShellApp final : public AppHandle, public std::enable_shared_from_this<ShellApp> {
  public:
    // Initialises the services (their error stops the start) and opens the
    // display. Must be called on the thread that will run the main loop.
    static std::expected<std::shared_ptr<ShellApp>, std::string>
    open(AppConfig config, std::vector<std::unique_ptr<Service>> services);

    ~ShellApp() override;

    // Creates the main window with its web view and loads the start page.
    void create_main_window();

    // Main thread only. Null once gone.
    GtkWindow* window() const { return window_; }
    WebKitWebView* web_view() const { return view_; }

    const AppConfig& config() const override { return config_; }
    bool has_window(std::string_view label) const override;
    bool has_left_start_page(std::string_view label) const override;
    bool has_loaded_start_page(std::string_view label) const override;
    void eval_script(std::string_view label, std::string script) override;
    std::vector<std::string> launch_args() const override;
    void cleanup_before_exit() override;
    [[noreturn]] void restart() override;

    ShellApp(AppConfig config, std::vector<std::unique_ptr<Service>> services);

  private:
    void run_script(const std::string& label, const std::string& script);
    void cleanup_on_main();

    AppConfig config_;
    std::vector<std::unique_ptr<Service>> services_;
    std::vector<std::string> page_scripts_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::atomic<bool> window_open_ = false;
    std::atomic<bool> left_start_page_ = false;
    std::atomic<bool> loaded_start_page_ = false;
    ScriptQueue scripts_;
    std::unique_ptr<PermissionStore> permissions_;
};

} // namespace quorvan::shell::gtk_backend
