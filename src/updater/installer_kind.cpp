/*
 * Tells a package's format from its leading bytes alone, reading nothing beyond them and looking
 * at no file name. The signatures are tried in turn and the first match decides; bytes that match
 * none give no format.
 */
#include "updater/installer_kind.hpp"

#include <algorithm>
#include <array>

namespace quorvan::updater {
namespace {

template <std::size_t N>
bool starts_with(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, N>& magic) {
    // The length test has to come first: std::equal reads N bytes of the span whatever its size,
    // so a 3-byte package must fail here against a 4-byte header.
    return bytes.size() >= N && std::equal(magic.begin(), magic.end(), bytes.begin());
}

} // namespace

std::optional<PackageFormat> detect_package_format(std::span<const std::uint8_t> package) {
    static constexpr std::array<std::array<std::uint8_t, 4>, 3> zip_headers{{
        {0x50, 0x4B, 0x03, 0x04}, // local file header
        {0x50, 0x4B, 0x05, 0x06}, // end of central directory (empty archive)
        {0x50, 0x4B, 0x07, 0x08}, // spanned archive
    }};
    // A spanned archive that turned out to need a single segment.
    static constexpr std::array<std::uint8_t, 8> single_segment_zip{0x50, 0x4B, 0x30, 0x30,
                                                                    0x50, 0x4B, 0x03, 0x04};
    static constexpr std::array<std::uint8_t, 2> executable{0x4D, 0x5A};
    static constexpr std::array<std::uint8_t, 8> compound_file{0xD0, 0xCF, 0x11, 0xE0,
                                                               0xA1, 0xB1, 0x1A, 0xE1};

    for (const auto& header : zip_headers)
        if (starts_with(package, header))
            return PackageFormat::zip_archive;
    // Here the local file header stands 4 bytes in, so the loop above, which compares at offset 0,
    // does not find it.
    if (starts_with(package, single_segment_zip))
        return PackageFormat::zip_archive;
    if (starts_with(package, executable))
        return PackageFormat::nsis_executable;
    if (starts_with(package, compound_file))
        return PackageFormat::msi_package;
    return std::nullopt;
}

} // namespace quorvan::updater
