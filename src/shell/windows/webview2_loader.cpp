#include "shell/windows/webview2_loader.hpp"

#include "platform/windows/utf16.hpp"

#include <cstdio>
#include <windows.h>

namespace quorvan::shell::webview2_backend {

using platform::windows::to_utf8;
namespace {

std::string system_message(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (length) {
        message = to_utf8(std::wstring_view(text, length)).value_or("");
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
            message.pop_back();
    } else {
        char fallback[32];
        std::snprintf(fallback, sizeof fallback, "error %lu", static_cast<unsigned long>(code));
        message = fallback;
    }
    LocalFree(text);
    return message;
}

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
    return loader;
}

bool runtime_is_available(const Webview2Loader& loader) {
    LPWSTR version = nullptr;
    const HRESULT result = loader.available_browser_version(nullptr, &version);
    const bool found = SUCCEEDED(result) && version != nullptr;
    CoTaskMemFree(version);
    return found;
}

} // namespace quorvan::shell::webview2_backend
