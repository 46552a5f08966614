// Restarting and ending the process.
#include "platform/platform.hpp"
#include "platform/windows/utf16.hpp"

#include <cstdio>
#include <cstdlib>
#include <windows.h>

namespace quorvan::platform {

std::string restart_process(const std::vector<std::string>&) {
    // The new process gets this one's own command line, exactly as the system
    // gave it, rather than one rebuilt from the parsed arguments.
    std::wstring executable(32768, L'\0');
    const DWORD length =
        GetModuleFileNameW(nullptr, executable.data(), static_cast<DWORD>(executable.size()));
    if (length == 0 || length >= executable.size())
        return std::system_category().message(static_cast<int>(GetLastError()));
    executable.resize(length);
    std::wstring command_line = GetCommandLineW();

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(executable.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &process))
        return std::system_category().message(static_cast<int>(GetLastError()));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    end_process(0);
}

unsigned long current_process_id() {
    return GetCurrentProcessId();
}

bool named_mutex_exists(std::string_view name) {
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, windows::to_utf16(name).c_str());
    if (!mutex)
        return false;
    CloseHandle(mutex);
    return true;
}

void end_process(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace quorvan::platform
