// New folders and files for the installer hand-over, never reusing what exists.
#include "platform/platform.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvan::platform {
namespace {

std::error_code last_error() {
    return {errno, std::system_category()};
}

} // namespace

std::expected<void, std::error_code> create_new_folder(const std::filesystem::path& path) {
    // Owner only: the installer in it is about to be run, nobody else may
    // swap it.
    if (::mkdir(path.c_str(), 0700) != 0)
        return std::unexpected(last_error());
    return {};
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

std::expected<void, std::error_code> write_new_file(const std::filesystem::path& path,
                                                    std::span<const std::uint8_t> bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return std::unexpected(last_error());

    std::error_code error;
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = last_error();
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && !error)
        error = last_error();
    if (error) {
        ::unlink(path.c_str());
        return std::unexpected(error);
    }
    return {};
}

// A package of hundreds of MiB would otherwise take one page fault per 4 KiB
// as it is filled; huge pages make filling it cost about half as much.
void advise_sequential_fill([[maybe_unused]] std::uint8_t* data,
                            [[maybe_unused]] std::size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t huge = 2u << 20;
    auto begin = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(huge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE); // a hint only
#endif
}

} // namespace quorvan::platform
