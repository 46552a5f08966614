// XDG folders and process facts for the Linux backend.
#include "platform/platform.hpp"
#include "text/utf8_repair.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <unistd.h>

namespace quorvan::platform {
namespace {

// An XDG base folder: the variable if it holds an absolute path, else the
// fallback under $HOME.
std::optional<std::filesystem::path> xdg_folder(const char* variable, const char* fallback) {
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return std::filesystem::path(value);
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::filesystem::path(home) / fallback;
    return std::nullopt;
}

} // namespace

std::filesystem::path temporary_folder() {
    if (const char* tmp = std::getenv("TMPDIR"); tmp && tmp[0] == '/')
        return tmp;
    return "/tmp";
}

std::optional<std::filesystem::path> local_app_data_folder() {
    return xdg_folder("XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> cache_folder() {
    return xdg_folder("XDG_CACHE_HOME", ".cache");
}

std::expected<std::filesystem::path, std::string> current_executable_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::unexpected(ec.message());
    return path;
}

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !is_valid_utf8(value))
        return std::nullopt;
    return std::string(value);
}

} // namespace quorvan::platform
