/*
 * Derives the web view environment's creation values from the configuration, the local data folder
 * and the UI language.
 */
#include "shell/windows/environment_plan.hpp"

#include "config/app_config.hpp"

namespace quorvan::shell::webview2_backend {

EnvironmentPlan plan_environment(const AppConfig& config,
                                 const std::optional<std::filesystem::path>& local_app_data,
                                 std::string ui_language) {
    const WindowSettings& window = config.main_window();
    EnvironmentPlan plan;
    // Without a base folder the path stays empty; joining anyway would give a relative path made
    // of the identifier alone.
    if (local_app_data && !local_app_data->empty())
        plan.user_data_folder = *local_app_data / config.identifier;
    // Configured arguments replace the defaults entirely, even when empty.
    plan.additional_browser_arguments = window.additional_browser_args
                                            ? *window.additional_browser_args
                                            : std::string(additional_browser_arguments);
    plan.language = std::move(ui_language);
    plan.browser_extensions = window.browser_extensions_enabled;
    return plan;
}

} // namespace quorvan::shell::webview2_backend
