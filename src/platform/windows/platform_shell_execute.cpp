// Starting the installer through the Windows shell.
#include "platform/platform.hpp"
#include "platform/windows/com_apartment.hpp"
#include "platform/windows/utf16.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

namespace quorvan::platform {

void shell_execute_open(const std::filesystem::path& program, std::string_view parameters) {
    const std::wstring file = program.wstring();
    const std::wstring arguments = windows::to_utf16(parameters);
    const windows::ComApartment apartment;
    // The caller ends the process right after; what the shell answers changes
    // nothing.
    ShellExecuteW(nullptr, L"open", file.c_str(), arguments.c_str(), nullptr, SW_SHOW);
}

} // namespace quorvan::platform
