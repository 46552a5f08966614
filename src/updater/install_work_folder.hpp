#pragma once

#include "updater/update_error.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

namespace quorvan::updater {

// A File system error carrying the operating system's text.
UpdateError file_system_error(std::error_code error);

// Creates `<app_name>-<version>-updater-XXXXXX` in `parent`, where XXXXXX are
// random letters and digits; never reuses a folder that already exists.
std::expected<std::filesystem::path, UpdateError>
create_work_folder(const std::filesystem::path& parent, std::string_view app_name,
                   std::string_view version);

// Removes a work folder and what it holds, as far as it can: used when the
// update fails, so nothing of it stays behind.
void remove_work_folder(const std::filesystem::path& folder);

// Writes `bytes` to a file that must not exist yet. A file this call created
// is removed again when writing fails.
std::expected<void, UpdateError> write_new_file(const std::filesystem::path& path,
                                                std::span<const std::uint8_t> bytes);

} // namespace quorvan::updater
