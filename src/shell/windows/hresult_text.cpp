/*
 * Builds a one-line error text from a caller's phrase and an HRESULT.
 */
#include "shell/windows/hresult_text.hpp"

#include "platform/windows/system_text.hpp"

#include <cstdio>

namespace quorvan::shell::webview2_backend {

std::string hresult_text(const char* what, HRESULT result) {
    char code[32];
    // The unsigned cast matches %lX and keeps failures at eight digits: E_FAIL prints as
    // 0x80004005.
    std::snprintf(code, sizeof code, "(HRESULT 0x%08lX)", static_cast<unsigned long>(result));
    const std::string described = platform::windows::system_text(static_cast<DWORD>(result));
    if (described.empty())
        return std::string(what) + " " + code;
    return std::string(what) + ": " + described + " " + code;
}

} // namespace quorvan::shell::webview2_backend
