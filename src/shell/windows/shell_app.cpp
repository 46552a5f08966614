#include "shell/windows/shell_app.hpp"

#include "platform/launch_args.hpp"
#include "platform/platform.hpp"
#include "shell/windows/environment_plan.hpp"
#include "shell/windows/local_origin_route.hpp"
#include "shell/windows/ui_language.hpp"

#include <cstdio>
#include <cstdlib>
namespace quorvan::shell::webview2_backend {

void fail_setup(const std::string& description) {
    std::fprintf(stderr, "Failed to setup app: %s\n", description.c_str());
    platform::end_process(1);
}

ShellApp::ShellApp(AppConfig config, std::vector<std::string> page_scripts, Webview2Loader loader)
    : config_(std::move(config)), page_scripts_(std::move(page_scripts)), loader_(loader) {}

void ShellApp::create_main_window(std::function<void()> first_page_done) {
    window_ = std::make_unique<MainWindow>(config_.main_window(), [this] {
        window_open_ = false;
        PostQuitMessage(0);
    });
    window_open_ = true;

    WebViewHost::Setup setup{
        &config_,
        &loader_,
        &window_thread_,
        plan_environment(config_, platform::local_app_data_folder(), user_ui_language()),
        page_scripts_,
        std::move(first_page_done),
        // Noted as soon as a navigation starts, so an update found while the
        // web app is still loading is not installed over it either.
        [this](const std::string& uri) {
            if (!is_local_page(uri))
                left_start_page_ = true;
        },
        [](std::string description) { fail_setup(description); },
    };
    web_view_ = std::make_unique<WebViewHost>(*window_, std::move(setup));
    web_view_->create();
}

bool ShellApp::has_window(std::string_view label) const {
    return label == config_.main_window().label && window_open_;
}

bool ShellApp::has_left_start_page(std::string_view label) const {
    return label == config_.main_window().label && left_start_page_;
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

// The runtime writes the profile as it goes and its processes flush it when
// this process ends; nothing is held back on our side.
void ShellApp::cleanup_before_exit() {}

void ShellApp::restart() {
    cleanup_before_exit();
    const std::string failure = platform::restart_process(launch_args());
    std::fprintf(stderr, "restart failed: %s\n", failure.c_str());
    platform::end_process(1);
}

} // namespace quorvan::shell::webview2_backend
