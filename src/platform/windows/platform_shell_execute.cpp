// Starting the installer: held suspended until the program has let go of its
// window, so the system's answer comes before anything is closed.
#include "platform/platform.hpp"
#include "platform/windows/com_apartment.hpp"
#include "platform/windows/system_text.hpp"
#include "platform/windows/utf16.hpp"
#include "text/utf8_path.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

namespace quorvan::platform {
namespace {

// winerror.h's ERROR_ELEVATION_REQUIRED, which mingw-w64's headers lack.
constexpr DWORD elevation_required = 740;

// The system's own text for an error code, the program's name standing
// where the text has a place for it ("%1").
std::string system_text(DWORD code, const std::filesystem::path& program) {
    std::string text = windows::system_text(code);
    if (const auto at = text.find("%1"); at != std::string::npos)
        text.replace(at, 2, path_to_utf8(program.filename()));
    if (text.empty())
        text = "error " + std::to_string(code);
    return text + " (os error " + std::to_string(code) + ")";
}

// An installer that asks for an administrator: only the shell can start it,
// and it runs at once.
std::expected<void, std::string> shell_execute(const std::filesystem::path& program,
                                               const std::wstring& arguments) {
    const std::wstring file = program.wstring();
    const windows::ComApartment apartment;
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof(execute);
    // The process handle proves a process was made. No error dialog of the
    // shell's: the caller reports the failure and carries on.
    execute.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    execute.lpVerb = L"open";
    execute.lpFile = file.c_str();
    execute.lpParameters = arguments.c_str();
    execute.nShow = SW_SHOW;
    if (!ShellExecuteExW(&execute))
        return std::unexpected(system_text(GetLastError(), program));
    if (execute.hProcess)
        CloseHandle(execute.hProcess);
    return {};
}

} // namespace

std::expected<void, std::string> start_program(const std::filesystem::path& program,
                                               std::string_view parameters,
                                               const std::function<void()>& before_it_runs) {
    const std::wstring file = program.wstring();
    const std::wstring arguments = windows::to_utf16(parameters);
    std::wstring command_line = L"\"" + file + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION process{};
    // A bare name ("msiexec.exe") is looked up as the shell would.
    const wchar_t* application = program.has_parent_path() ? file.c_str() : nullptr;
    if (!CreateProcessW(application, command_line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                        nullptr, nullptr, &startup, &process)) {
        const DWORD error = GetLastError();
        if (error != elevation_required)
            return std::unexpected(system_text(error, program));
        if (auto started = shell_execute(program, arguments); !started)
            return started;
        if (before_it_runs)
            before_it_runs();
        return {};
    }
    if (before_it_runs)
        before_it_runs();
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {};
}

} // namespace quorvan::platform
