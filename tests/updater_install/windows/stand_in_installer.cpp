// A stand-in for an installer or msiexec: reports how it was started and ends.
// It writes its own path and its command line, as UTF-8 on two lines, to the
// file named by QUORVAN_TEST_INSTALLER_REPORT; the report appears whole (it is
// written beside and renamed into place), so the test never reads half of it.
#include <string>
#include <windows.h>

namespace {

std::string utf8(const wchar_t* text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return {};
    std::string out(static_cast<std::size_t>(length - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    return out;
}

} // namespace

int main() {
    wchar_t report[32768];
    const DWORD length = GetEnvironmentVariableW(L"QUORVAN_TEST_INSTALLER_REPORT", report, 32768);
    if (length == 0 || length >= 32768)
        return 2;
    wchar_t self[32768];
    if (GetModuleFileNameW(nullptr, self, 32768) == 0)
        return 3;
    const std::string text = utf8(self) + "\n" + utf8(GetCommandLineW()) + "\n";

    const std::wstring partial = std::wstring(report) + L".partial";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 4;
    DWORD written = 0;
    const BOOL ok =
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    if (!ok || written != text.size() || !MoveFileW(partial.c_str(), report))
        return 5;
    return 0;
}
