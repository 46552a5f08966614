#pragma once

#include <WebView2.h>
#include <expected>
#include <string>

namespace quorvan::shell::webview2_backend {

// WebView2Loader.dll, shipped beside the executable and loaded at run time:
// a missing or broken loader then becomes a start-up error with a message
// instead of Windows refusing to start the program.
struct Webview2Loader {
    decltype(&::GetAvailableCoreWebView2BrowserVersionString) available_browser_version;
    decltype(&::CreateCoreWebView2EnvironmentWithOptions) create_environment;
};

// Loads the DLL from the executable's folder only.
std::expected<Webview2Loader, std::string> load_webview2_loader();

// Whether the loader finds an installed runtime (no browser folder given).
bool runtime_is_available(const Webview2Loader& loader);

} // namespace quorvan::shell::webview2_backend
