// Starting the installer through the Windows shell. Built only for Windows.
#ifdef _WIN32

#include "shell/platform.hpp"

#include <shellapi.h>
#include <string>
#include <windows.h>

namespace quorvan::platform {
namespace {

std::wstring to_utf16(std::string_view text) {
    if (text.empty())
        return {};
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

} // namespace

void shell_execute_open(const std::filesystem::path& program, std::string_view parameters) {
    const std::wstring file = program.wstring();
    const std::wstring arguments = to_utf16(parameters);
    // The caller ends the process right after; what the shell answers changes
    // nothing.
    ShellExecuteW(nullptr, L"open", file.c_str(), arguments.c_str(), nullptr, SW_SHOW);
}

} // namespace quorvan::platform

#endif // _WIN32
