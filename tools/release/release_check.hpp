#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvan::release {

// Reads the answer about to be published as the program will: it must decode,
// offer `version` at `url` under every Windows platform key, each entry's
// signature must verify over `installer` against the public key (base64 of
// the .pub file), the installer read in bounded chunks, and its trusted
// comment must be the release statement a build that requires one accepts.
std::expected<void, std::string> check_release(std::string_view latest_json,
                                               std::string_view version, std::string_view url,
                                               const std::filesystem::path& installer,
                                               std::string_view public_key_b64);

} // namespace quorvan::release
