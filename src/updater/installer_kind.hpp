#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace quorvan::updater {

// What the installer is started as.
enum class InstallerKind { nsis, msi };

// What an update package holds, judged by its first bytes.
enum class PackageFormat { zip_archive, nsis_executable, msi_package };

// The package's format, or nothing when it is none the updater knows.
std::optional<PackageFormat> detect_package_format(std::span<const std::uint8_t> package);

} // namespace quorvan::updater
