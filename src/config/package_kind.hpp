#pragma once

#include <optional>
#include <string_view>

namespace quorvan {

// How the running build was packaged, read from a 27-character marker in the
// executable whose last three letters the packaging step overwrites.
enum class PackageKind { deb, rpm, appimage, msi, nsis, unknown };

// Reads the marker through a reference the compiler cannot fold.
PackageKind read_package_kind();

// Maps a marker text to its kind; anything but 27 characters with a known code
// is unknown.
PackageKind package_kind_from_marker(std::string_view marker);

// "deb", "rpm", "appimage", "msi", "nsis", or "unknown".
std::string_view to_text(PackageKind kind);

} // namespace quorvan
