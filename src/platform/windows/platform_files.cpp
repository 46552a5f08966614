// New folders and files for the installer hand-over, never reusing what exists.
#include "platform/platform.hpp"

#include <windows.h>

namespace quorvan::platform {
namespace {

std::error_code last_error() {
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
        return std::make_error_code(std::errc::file_exists);
    return {static_cast<int>(code), std::system_category()};
}

} // namespace

std::expected<void, std::error_code> create_new_folder(const std::filesystem::path& path) {
    // The temporary folder is the user's own; the folder inherits its access.
    if (!CreateDirectoryW(path.c_str(), nullptr))
        return std::unexpected(last_error());
    return {};
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // A read-only attribute would refuse the replacement.
    SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_NORMAL);
    return MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

std::expected<void, std::error_code> write_new_file(const std::filesystem::path& path,
                                                    std::span<const std::uint8_t> bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::unexpected(last_error());

    std::error_code error;
    for (std::size_t written = 0; written < bytes.size();) {
        const std::size_t left = bytes.size() - written;
        const DWORD piece = left > (1u << 30) ? DWORD(1u << 30) : static_cast<DWORD>(left);
        DWORD done = 0;
        if (!WriteFile(file, bytes.data() + written, piece, &done, nullptr)) {
            error = last_error();
            break;
        }
        written += done;
    }
    if (!CloseHandle(file) && !error)
        error = last_error();
    if (error) {
        DeleteFileW(path.c_str());
        return std::unexpected(error);
    }
    return {};
}

void advise_sequential_fill(std::uint8_t*, std::size_t) {
    // Windows offers no cheaper way to fill a fresh allocation.
}

} // namespace quorvan::platform
