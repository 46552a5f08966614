/*
 * Creates, fills and removes the temporary folder an update works in, and turns system error codes
 * into UpdateError. Folder names end in a random suffix, and creation insists on a new folder, so
 * a name already taken leads to another draw instead of a shared folder.
 */
#include "updater/install_work_folder.hpp"

#include "platform/platform.hpp"
#include "text/utf8_path.hpp"

#include <sodium.h>
#include <string>

namespace quorvan::updater {
namespace {

// With 62 characters in six places there are about 57 billion suffixes, so a second attempt is
// rare.
constexpr std::string_view name_characters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int name_attempts = 1 << 16;

std::string random_suffix() {
    std::string suffix(6, '\0');
    for (char& c : suffix)
        c = name_characters[randombytes_uniform(name_characters.size())];
    return suffix;
}

} // namespace

UpdateError file_system_error(std::error_code error) {
    return make_error(UpdateError::Kind::file_system,
                      error.message() + " (os error " + std::to_string(error.value()) + ")");
}

std::expected<std::filesystem::path, UpdateError>
create_work_folder(const std::filesystem::path& parent, std::string_view app_name,
                   std::string_view version) {
    // Must come before random_suffix draws from libsodium. Repeated calls are fine: it returns 1
    // when already initialised, and only a negative value means failure.
    if (sodium_init() < 0)
        return std::unexpected(file_system_error(std::make_error_code(std::errc::io_error)));
    const std::string prefix = std::string(app_name) + "-" + std::string(version) + "-updater-";
    std::error_code error = std::make_error_code(std::errc::file_exists);
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        auto folder = parent / path_from_utf8(prefix + random_suffix());
        auto created = platform::create_new_folder(folder);
        if (created)
            return folder;
        error = created.error();
        // Only a taken name is worth another try; any other error would meet the next name as
        // well.
        if (error != std::errc::file_exists)
            break;
    }
    return std::unexpected(file_system_error(error));
}

void remove_work_folder(const std::filesystem::path& folder) {
    // The error_code overload keeps a failed removal from throwing over the error the caller is
    // about to return.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

std::expected<void, UpdateError> write_new_file(const std::filesystem::path& path,
                                                std::span<const std::uint8_t> bytes) {
    if (auto written = platform::write_new_file(path, bytes); !written)
        return std::unexpected(file_system_error(written.error()));
    return {};
}

} // namespace quorvan::updater
