#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvan {
struct AppConfig;
}

namespace quorvan::shell::webview2_backend {

// Switches off the runtime's pop-up UI for pages and PDFs and SmartScreen,
// and lets media start without a gesture.
inline constexpr std::string_view additional_browser_arguments =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    "--autoplay-policy=no-user-gesture-required";

// What the web view's environment is created with.
struct EnvironmentPlan {
    // Empty when the local application data folder is unknown: the runtime
    // then picks its own default.
    std::filesystem::path user_data_folder;
    std::string additional_browser_arguments;
    std::string language;
    bool browser_extensions;
};

EnvironmentPlan plan_environment(const AppConfig& config,
                                 const std::optional<std::filesystem::path>& local_app_data,
                                 std::string ui_language);

} // namespace quorvan::shell::webview2_backend
