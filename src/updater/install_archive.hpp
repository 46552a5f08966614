#pragma once

#include "updater/installer_kind.hpp"
#include "updater/update_error.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>

namespace quorvan::updater {

// Unpacks every entry of a ZIP archive into `folder`. An entry that would
// land outside it (absolute name, "..", a symbolic link pointing out or
// followed on the way, a hard link) fails the whole unpacking, as does
// anything the archive reader reports.
std::expected<void, UpdateError> unpack_zip_archive(std::span<const std::uint8_t> archive,
                                                    const std::filesystem::path& folder);

struct FoundInstaller {
    std::filesystem::path path;
    InstallerKind kind;
};

// The first entry of `folder` itself, in listing order, named "*.exe" or
// "*.msi" (case-sensitive).
std::expected<std::optional<FoundInstaller>, UpdateError>
find_top_level_installer(const std::filesystem::path& folder);

} // namespace quorvan::updater
