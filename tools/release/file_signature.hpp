#pragma once

#include "secret_key_file.hpp"
#include "updater/release_statement.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvan::release {

// The text of a prehashed minisign signature file for `file` (four lines, each
// ending with a line feed). The file is read in bounded chunks. The trusted
// comment is `statement` with its size set to the bytes signed, so that a
// program that requires it can bind the package to the offer.
std::expected<std::string, std::string> sign_file(const SecretKey& key,
                                                  const std::filesystem::path& file,
                                                  updater::ReleaseStatement statement);

} // namespace quorvan::release
