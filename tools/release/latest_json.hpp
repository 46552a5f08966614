#pragma once

#include "config/semver.hpp"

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
