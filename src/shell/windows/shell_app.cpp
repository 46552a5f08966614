#include "shell/windows/shell_app.hpp"

#include "platform/launch_args.hpp"
#include "platform/platform.hpp"
#include "shell/windows/environment_plan.hpp"
#include "shell/windows/local_origin_route.hpp"
#include "shell/windows/setup_failure_dialog.hpp"
#include "shell/windows/ui_language.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace quorvan::shell::webview2_backend {
namespace {

// How long the installer may wait for the browser process to let go of the
// profile folder. It usually ends within a few hundred milliseconds of its
// last web view; one that hangs must not keep the update from starting.
constexpr std::chrono::milliseconds browser_exit_limit{2000};

} // namespace

void fail_setup(const std::string& description) {
    std::fprintf(stderr, "Failed to setup app: %s\n", description.c_str());
    platform::end_process(1);
}

ShellApp::ShellApp(AppConfig config, std::vector<std::string> page_scripts, Webview2Loader loader)
    : config_(std::move(config)), page_scripts_(std::move(page_scripts)), loader_(loader) {}

std::expected<void, std::string>
ShellApp::create_main_window(std::function<void()> start_page_loading) {
    auto window = MainWindow::create(config_.main_window(), [this] {
        window_open_ = false;
        PostQuitMessage(0);
    });
    if (!window)
        return std::unexpected(window.error());
    window_ = std::move(*window);
    window_open_ = true;

    WebViewHost::Setup setup{
        &config_,
        &loader_,
        &window_thread_,
        plan_environment(config_, platform::local_app_data_folder(), user_ui_language()),
        page_scripts_,
        std::move(start_page_loading),
        // Noted as soon as a navigation starts, so an update found while the
        // web app is still loading is not installed over it either.
        [this](const std::string& uri) {
            if (!is_local_page(uri))
                left_start_page_ = true;
        },
        [this](std::string description) { on_setup_failed(std::move(description)); },
        [this] { loaded_start_page_ = true; },
    };
    web_view_ = std::make_unique<WebViewHost>(*window_, std::move(setup));
    window_->on_focused([this] {
        if (web_view_)
            web_view_->focus();
    });
    window_->on_moved([this] {
        if (web_view_)
            web_view_->window_moved();
    });
    web_view_->create();
    return {};
}

// Reported from inside the runtime's callback; the dialog and the end of the
// loop come from the loop itself. The window goes out of sight first: there
// is nothing in it to show.
void ShellApp::on_setup_failed(std::string description) {
    if (setup_failure_)
        return;
    setup_failure_ = std::move(description);
    window_thread_.post([this] {
        if (window_ && window_->window())
            ShowWindow(window_->window(), SW_HIDE);
        show_setup_failure_dialog(*setup_failure_);
        PostQuitMessage(1);
    });
}

std::uint32_t ShellApp::close_web_view() {
    if (!web_view_)
        return 0;
    const std::uint32_t browser = web_view_->close();
    web_view_.reset();
    return browser;
}

void ShellApp::close_on_window_thread() {
    close_web_view();
    window_open_ = false;
    window_.reset();
    window_thread_.close();
}

bool ShellApp::has_window(std::string_view label) const {
    return label == config_.main_window().label && window_open_;
}

bool ShellApp::has_left_start_page(std::string_view label) const {
    return label == config_.main_window().label && left_start_page_;
}

bool ShellApp::has_loaded_start_page(std::string_view label) const {
    return label == config_.main_window().label && loaded_start_page_;
}

void ShellApp::eval_script(std::string_view label, std::string script) {
    if (label != config_.main_window().label)
        return;
    if (window_thread_.is_current()) {
        if (web_view_ && window_open_)
            web_view_->execute_script(script);
        return;
    }
    auto self = shared_from_this();
    window_thread_.post([self, script = std::move(script)] {
        if (self->web_view_ && self->window_open_)
            self->web_view_->execute_script(script);
    });
}

std::vector<std::string> ShellApp::launch_args() const {
    return ::quorvan::platform::launch_args();
}

// The installer replaces files the browser process may still hold, and the
// program it starts again must not find the profile folder in use: the web
// view is closed on its own thread, and the browser process is given a
// bounded time to end.
void ShellApp::cleanup_before_exit() {
    const auto deadline = std::chrono::steady_clock::now() + browser_exit_limit;
    std::uint32_t browser = 0;
    if (window_thread_.is_current()) {
        browser = close_web_view();
    } else {
        struct Closing {
            std::mutex mutex;
            std::condition_variable done;
            bool closed = false;
            std::uint32_t browser = 0;
        };
        auto closing = std::make_shared<Closing>();
        auto self = shared_from_this();
        if (window_thread_.post([self, closing] {
                const std::uint32_t id = self->close_web_view();
                std::lock_guard lock(closing->mutex);
                closing->closed = true;
                closing->browser = id;
                closing->done.notify_all();
            })) {
            std::unique_lock lock(closing->mutex);
            if (closing->done.wait_until(lock, deadline, [&] { return closing->closed; }))
                browser = closing->browser;
        }
    }
    if (!browser)
        return;
    if (HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, browser)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        WaitForSingleObject(process, left.count() > 0 ? static_cast<DWORD>(left.count()) : 0);
        CloseHandle(process);
    }
}

void ShellApp::restart() {
    cleanup_before_exit();
    const std::string failure = platform::restart_process(launch_args());
    std::fprintf(stderr, "restart failed: %s\n", failure.c_str());
    platform::end_process(1);
}

} // namespace quorvan::shell::webview2_backend
