#include "config/package_kind.hpp"

#include <array>
#include <cstring>

namespace quorvan {

// The packaging step finds this text by its 24-character prefix in the built
// executable and overwrites the three letters after it. Nothing else in the
// program may spell out the prefix, so that it stays unique. Declared with
// external linkage so the compiler records its address, not a copy of its
// value, in the debug information.
extern const char package_kind_marker[28];
const char package_kind_marker[28] = "QUORVAN-PACKAGE-KIND-v1:NSS";

namespace {

constexpr std::size_t marker_length = sizeof package_kind_marker - 1;
static_assert(marker_length == 27);

// Reading through a volatile pointer keeps the compiler from folding the
// constant above into the code: the bytes must come from the file as patched.
const char* const volatile marker_reference = package_kind_marker;

} // namespace

PackageKind read_package_kind() {
    const char* marker = marker_reference;
    return package_kind_from_marker(
        std::string_view(marker, ::strnlen(marker, sizeof package_kind_marker)));
}

PackageKind package_kind_from_marker(std::string_view marker) {
    if (marker.size() != marker_length)
        return PackageKind::unknown;
    struct Code {
        std::string_view letters;
        PackageKind kind;
    };
    static constexpr std::array<Code, 5> codes{{{"DEB", PackageKind::deb},
                                                {"RPM", PackageKind::rpm},
                                                {"APP", PackageKind::appimage},
                                                {"MSI", PackageKind::msi},
                                                {"NSS", PackageKind::nsis}}};
    std::string_view code = marker.substr(marker_length - 3);
    for (const Code& c : codes)
        if (c.letters == code)
            return c.kind;
    return PackageKind::unknown;
}

std::string_view to_text(PackageKind kind) {
    switch (kind) {
    case PackageKind::deb:
        return "deb";
    case PackageKind::rpm:
        return "rpm";
    case PackageKind::appimage:
        return "appimage";
    case PackageKind::msi:
        return "msi";
    case PackageKind::nsis:
        return "nsis";
    case PackageKind::unknown:
        break;
    }
    return "unknown";
}

} // namespace quorvan
