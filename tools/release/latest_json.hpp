#pragma once

#include "config/semver.hpp"
#include "updater/release_statement.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvan::release {

inline constexpr std::string_view latest_json_name = "latest.json";

// The platform keys a release answers for: the Windows installer build asks
// for the first and falls back to the second.
std::vector<std::string> windows_platform_keys();

// The statement a release of `version` signs, for the Windows installer build;
// the size is left for the signer, which counts the bytes it signs.
updater::ReleaseStatement installer_statement(const Version& version, std::int64_t unix_seconds);

// What the installer build expects of that statement, as it would compare it
// after downloading `size` bytes offered as `offered`.
updater::ExpectedRelease installer_expectation(const Version& offered, std::uint64_t size);

struct ReleaseAnswer {
    std::string version;
    std::optional<std::string> notes;
    std::string pub_date;
    std::string url;
    std::string signature_b64; // base64 of the whole .minisig text
};

// The update service's answer, ending with a line feed.
std::string make_latest_json(const ReleaseAnswer& answer);

// "2026-12-17T10:00:00Z"
std::string rfc3339_utc(std::int64_t unix_seconds);

// The version an existing answer offers, read as the program reads it.
std::expected<Version, std::string> read_offered_version(const std::filesystem::path& file);

} // namespace quorvan::release
