#include "shell/windows/hresult_text.hpp"

#include "platform/windows/utf16.hpp"

#include <cstdio>

namespace quorvan::shell::webview2_backend {

std::string system_text(DWORD code) {
    std::string described;
    wchar_t* text = nullptr;
    if (FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr) &&
        text)
        described = platform::windows::to_utf8(text).value_or("");
    LocalFree(text);
    while (!described.empty() &&
           (described.back() == '\n' || described.back() == '\r' || described.back() == ' '))
        described.pop_back();
    return described;
}

std::string hresult_text(const char* what, HRESULT result) {
    char code[32];
    std::snprintf(code, sizeof code, "(HRESULT 0x%08lX)", static_cast<unsigned long>(result));
    const std::string described = system_text(static_cast<DWORD>(result));
    if (described.empty())
        return std::string(what) + " " + code;
    return std::string(what) + ": " + described + " " + code;
}

} // namespace quorvan::shell::webview2_backend
