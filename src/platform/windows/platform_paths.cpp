// Known folders and process facts for the Windows backend.
#include "platform/platform.hpp"
#include "platform/windows/utf16.hpp"

#include <windows.h>
// After windows.h, which these need.
#include <knownfolders.h>
#include <shlobj.h>

namespace quorvan::platform {
namespace {

using windows::path_from_utf16;

} // namespace

std::filesystem::path temporary_folder() {
    // GetTempPathW's limit is MAX_PATH + 1 characters and a terminating zero.
    wchar_t buffer[MAX_PATH + 2] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 2, buffer);
    if (length == 0 || length > MAX_PATH + 1)
        return std::filesystem::path(L"C:\\Windows\\Temp");
    return path_from_utf16({buffer, length});
}

std::optional<std::filesystem::path> local_app_data_folder() {
    PWSTR folder = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
    std::optional<std::filesystem::path> path;
    if (SUCCEEDED(result) && folder)
        path = path_from_utf16(folder);
    // The shell allocates the text even when the call fails.
    CoTaskMemFree(folder);
    return path;
}

std::optional<std::filesystem::path> cache_folder() {
    return local_app_data_folder();
}

std::expected<std::filesystem::path, std::string> current_executable_path() {
    // Long paths do not fit MAX_PATH: grow until the name is not cut off.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return std::unexpected(
                std::system_category().message(static_cast<int>(GetLastError())));
        if (length < buffer.size()) {
            buffer.resize(length);
            return path_from_utf16(buffer);
        }
        if (buffer.size() >= 32768)
            return std::unexpected(std::string("the executable's path is too long"));
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<std::string> environment_variable(const char* name) {
    const std::wstring wide_name = windows::to_utf16(name);
    const DWORD needed = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (needed == 0)
        return std::nullopt;
    std::wstring value(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed);
    if (length == 0 || length >= needed)
        return std::nullopt;
    value.resize(length);
    return windows::to_utf8(value);
}

} // namespace quorvan::platform
