#pragma once

#include "command_line.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvan::release {

struct ReleaseOutcome {
    std::string key_id; // as minisign prints it
    std::vector<std::filesystem::path> written;
};

// Signs the installer, writes the answer and, for a folder elsewhere, copies
// the installer and its signature there. Every check runs before the first
// file is renamed into place; on failure nothing is left behind.
std::expected<ReleaseOutcome, std::string> make_release(const ReleaseOptions& options,
                                                        std::int64_t now_unix_seconds);

} // namespace quorvan::release
