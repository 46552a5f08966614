#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quorvan {

// A Semantic Versioning 2.0.0 version. Identifiers are kept as written.
struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre_release;
    std::vector<std::string> build;

    friend bool operator==(const Version&, const Version&) = default;
};

// Strict parse: three numeric components without leading zeros that fit in
// 64 bits, then optional "-pre.release" and "+build" identifiers.
std::expected<Version, std::string> parse_version(std::string_view text);

// major.minor.patch[-pre][+build]
std::string to_string(const Version& version);

// True only if `offered` is strictly greater than `running`. Pre-release by
// SemVer precedence; when those are equal the build metadata decides too.
bool is_newer_version(const Version& offered, const Version& running);

} // namespace quorvan
