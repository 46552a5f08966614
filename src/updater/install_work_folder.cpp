#include "updater/install_work_folder.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sodium.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvan::updater {
namespace {

constexpr std::string_view name_characters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int name_attempts = 1 << 16;

std::string random_suffix() {
    std::string suffix(6, '\0');
    for (char& c : suffix)
        c = name_characters[randombytes_uniform(name_characters.size())];
    return suffix;
}

std::error_code last_error() {
    return {errno, std::system_category()};
}

} // namespace

UpdateError file_system_error(std::error_code error) {
    return make_error(UpdateError::Kind::file_system,
                      error.message() + " (os error " + std::to_string(error.value()) + ")");
}

std::expected<std::filesystem::path, UpdateError>
create_work_folder(const std::filesystem::path& parent, std::string_view app_name,
                   std::string_view version) {
    if (sodium_init() < 0)
        return std::unexpected(file_system_error(std::make_error_code(std::errc::io_error)));
    const std::string prefix = std::string(app_name) + "-" + std::string(version) + "-updater-";
    std::error_code error = std::make_error_code(std::errc::file_exists);
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        auto folder = parent / (prefix + random_suffix());
        // Owner only: the installer in it is about to be run, nobody else may
        // swap it.
        if (::mkdir(folder.c_str(), 0700) == 0)
            return folder;
        error = last_error();
        if (errno != EEXIST)
            break;
    }
    return std::unexpected(file_system_error(error));
}

std::expected<void, UpdateError> write_new_file(const std::filesystem::path& path,
                                                std::span<const std::uint8_t> bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return std::unexpected(file_system_error(last_error()));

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
        return std::unexpected(file_system_error(error));
    }
    return {};
}

} // namespace quorvan::updater
