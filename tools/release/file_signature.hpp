#pragma once

#include "secret_key_file.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvan::release {

// The text of a prehashed minisign signature file for `file` (four lines, each
// ending with a line feed). The file is read in bounded chunks. `file_name`
// goes into the trusted comment, after the timestamp.
std::expected<std::string, std::string> sign_file(const SecretKey& key,
                                                  const std::filesystem::path& file,
                                                  std::string_view file_name,
                                                  std::int64_t unix_seconds);

} // namespace quorvan::release
