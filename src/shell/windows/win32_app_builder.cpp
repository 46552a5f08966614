#include "shell/app_builder.hpp"
#include "shell/command_bridge.hpp"
#include "shell/windows/dpi_awareness.hpp"
#include "shell/windows/missing_runtime_dialog.hpp"
#include "shell/windows/setup_failure_dialog.hpp"
#include "shell/windows/shell_app.hpp"

// windows.h comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <objbase.h>
// clang-format on

namespace quorvan::shell {
namespace {

constexpr const char* missing_runtime =
    "Could not find the webview runtime, make sure it is installed";

class Win32AppBuilder final : public AppBuilder {
  public:
    void add_service(std::unique_ptr<Service> service) override {
        services_.push_back(std::move(service));
    }

    void set_setup_hook(SetupHook hook) override { hook_ = std::move(hook); }

    std::expected<void, std::string> run(AppConfig config) override {
        using namespace webview2_backend;
        // Before any window exists; the manifest leaves the choice to us.
        declare_dpi_awareness();

        for (auto& service : services_)
            if (auto ready = service->initialise(config); !ready)
                return std::unexpected(ready.error());
        std::vector<std::string> scripts{bridge_script()};
        for (const auto& service : services_)
            for (auto& script : service->page_scripts())
                scripts.push_back(std::move(script));

        // The window thread is a single-threaded apartment for WebView2.
        if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
            fail_setup("COM could not be initialised on the window thread");

        auto loader = load_webview2_loader();
        if (!loader) {
            show_setup_failure_dialog(loader.error());
            fail_setup(loader.error());
        }
        const bool runtime_present = runtime_is_available(*loader);

        app_ = std::make_shared<ShellApp>(std::move(config), std::move(scripts), *loader);
        if (!runtime_present) {
            show_missing_runtime_dialog();
            fail_setup(std::string("runtime error: ") + missing_runtime);
        }
        // The update check starts while the start page loads; the scripts it
        // sends wait for the page's hooks (WebViewHost).
        if (auto created = app_->create_main_window([this] {
                if (hook_)
                    hook_(app_);
            });
            !created) {
            show_setup_failure_dialog(created.error());
            fail_setup(created.error());
        }

        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // The runtime's objects go here, on their thread, whoever holds the
        // application handle longer.
        app_->close_on_window_thread();
        if (const auto& failure = app_->setup_failure())
            fail_setup(*failure);
        return {};
    }

  private:
    std::vector<std::unique_ptr<Service>> services_;
    SetupHook hook_;
    std::shared_ptr<webview2_backend::ShellApp> app_;
};

} // namespace

std::unique_ptr<AppBuilder> make_app_builder() {
    return std::make_unique<Win32AppBuilder>();
}

} // namespace quorvan::shell
