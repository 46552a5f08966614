/*
 * Loads the WebView2 loader DLL, resolves two of its exports into a table of function pointers,
 * and uses that table to probe for an installed runtime. Load errors travel back as text in the
 * expected value, so a caller needs a successful load before it can probe.
 */
#include "shell/windows/webview2_loader.hpp"

#include "platform/windows/system_text.hpp"

#include <string>
#include <windows.h>

namespace quorvan::shell::webview2_backend {

namespace {

std::string system_message(DWORD code) {
    std::string message = platform::windows::system_text(code);
    // A code without system text still gives a usable message: 126 would become "error 126".
    return message.empty() ? "error " + std::to_string(code) : message;
}

// GetProcAddress yields null for a missing export, and the casts keep it null for the caller to
// test.
template <typename Function> Function find(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

} // namespace

std::expected<Webview2Loader, std::string> load_webview2_loader() {
    // Only the executable's own folder: a DLL of that name elsewhere on the
    // search path must not be picked up.
    HMODULE module =
        LoadLibraryExW(L"WebView2Loader.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
    if (!module)
        return std::unexpected("WebView2Loader.dll could not be loaded: " +
                               system_message(GetLastError()));
    Webview2Loader loader{
        find<decltype(loader.available_browser_version)>(
            module, "GetAvailableCoreWebView2BrowserVersionString"),
        find<decltype(loader.create_environment)>(module,
                                                  "CreateCoreWebView2EnvironmentWithOptions"),
    };
    if (!loader.available_browser_version || !loader.create_environment)
        return std::unexpected(
            std::string("WebView2Loader.dll lacks the functions this program uses"));
    // The module is not freed here, because the returned pointers are valid only while the DLL
    // stays loaded.
    return loader;
}

bool runtime_is_available(const Webview2Loader& loader) {
    LPWSTR version = nullptr;
    const HRESULT result = loader.available_browser_version(nullptr, &version);
    const bool found = SUCCEEDED(result) && version != nullptr;
    // The caller owns the version string; CoTaskMemFree accepts null, so the failure path needs no
    // branch.
    CoTaskMemFree(version);
    return found;
}

} // namespace quorvan::shell::webview2_backend
