/*
 * Checks how the package format is read from a marker text, first as a plain mapping to
 * PackageKind and its printed form, then with a real executable. The last test rewrites the marker
 * inside copies of a small probe program, runs each copy and compares what it prints. It therefore
 * needs a built probe at the path in QUORVAN_PACKAGE_KIND_PROBE and a temporary folder from which
 * programs may be started.
 */
#include "config/package_kind.hpp"
#include "support/test_environment.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace quorvan {
namespace {

// The last three of the 27 characters choose the kind, with case: NSS gives nsis, nss gives
// unknown. The 24 characters before them may be anything, here the letters A to X. Any other
// length gives unknown, even if the text ends in NSS.
TEST(PackageKindFromMarker, MapsTheCodeOfA27CharacterMarker) {
    struct Case {
        std::string_view marker;
        PackageKind kind;
    };
    const Case cases[] = {
        {"ABCDEFGHIJKLMNOPQRSTUVWXDEB", PackageKind::deb},
        {"ABCDEFGHIJKLMNOPQRSTUVWXRPM", PackageKind::rpm},
        {"ABCDEFGHIJKLMNOPQRSTUVWXAPP", PackageKind::appimage},
        {"ABCDEFGHIJKLMNOPQRSTUVWXMSI", PackageKind::msi},
        {"ABCDEFGHIJKLMNOPQRSTUVWXNSS", PackageKind::nsis},
        {"ABCDEFGHIJKLMNOPQRSTUVWXnss", PackageKind::unknown},
        {"ABCDEFGHIJKLMNOPQRSTUVWXZZZ", PackageKind::unknown},
        {"ABCDEFGHIJKLMNOPQRSTUVWNSS", PackageKind::unknown},   // 26
        {"ABCDEFGHIJKLMNOPQRSTUVWXYNSS", PackageKind::unknown}, // 28
        {"", PackageKind::unknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(package_kind_from_marker(c.marker), c.kind) << c.marker;
}

TEST(PackageKind, TextForms) {
    EXPECT_EQ(to_text(PackageKind::deb), "deb");
    EXPECT_EQ(to_text(PackageKind::rpm), "rpm");
    EXPECT_EQ(to_text(PackageKind::appimage), "appimage");
    EXPECT_EQ(to_text(PackageKind::msi), "msi");
    EXPECT_EQ(to_text(PackageKind::nsis), "nsis");
    EXPECT_EQ(to_text(PackageKind::unknown), "unknown");
}

// Returns what the program wrote to its standard output. If the pipe cannot be opened the result
// is empty, which the callers' comparisons report as a mismatch.
std::string run(const std::filesystem::path& program) {
    std::string output;
#ifdef _WIN32
    // Text mode: the probe ends its line with CR LF there.
    FILE* pipe = ::_wpopen(program.c_str(), L"rt");
#else
    FILE* pipe = ::popen(program.c_str(), "r");
#endif
    if (pipe) {
        char buffer[64];
        // fgets stops after a newline or 63 characters, so longer lines arrive in pieces and are
        // joined here.
        while (std::fgets(buffer, sizeof buffer, pipe))
            output += buffer;
#ifdef _WIN32
        ::_pclose(pipe);
#else
        ::pclose(pipe);
#endif
    }
    return output;
}

// What packaging does: find the marker by its prefix in a copy of the
// executable and overwrite the three letters after it.
TEST(ReadPackageKind, FollowsTheCodePatchedIntoTheExecutable) {
    const std::filesystem::path probe = QUORVAN_PACKAGE_KIND_PROBE;
    std::string image;
    {
        // Binary mode matters for reading and for writing the copies: on Windows, text mode would
        // translate line-end bytes and damage the image.
        std::ifstream in(probe, std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string prefix = std::string("QUORVAN-PACKAGE-KIND-") + "v1:";
    // 21 characters plus the 3 of "v1:" make 24, the offset at which the three-letter code starts.
    ASSERT_EQ(prefix.size(), 24u);
    const std::size_t at = image.find(prefix);
    ASSERT_NE(at, std::string::npos);
    // With a second occurrence the patch could land on text that the program does not read as its
    // marker.
    ASSERT_EQ(image.find(prefix, at + 1), std::string::npos) << "the prefix must be unique";
    EXPECT_EQ(image.substr(at + 24, 3), "NSS");
    EXPECT_EQ(run(probe), "nsis\n");

    const std::filesystem::path dir =
        test::make_unique_folder(std::filesystem::temp_directory_path(), "quorvan-kind-");
    struct Case {
        std::string_view code;
        std::string_view printed;
    };
    for (const Case& c : {Case{"MSI", "msi\n"}, Case{"DEB", "deb\n"}, Case{"APP", "appimage\n"},
                          Case{"XYZ", "unknown\n"}}) {
        std::string patched = image;
        // Three letters replace three, so the file keeps its length and everything behind the
        // marker stays at its offset.
        patched.replace(at + 24, 3, c.code);
        // Windows starts only what is named as a program.
        const auto copy = dir / ("probe-" + std::string(c.code) + probe.extension().string());
        {
            // The enclosing block closes the file before the copy is started. Otherwise part of
            // the data might still be unwritten, and Linux refuses to execute a file that is open
            // for writing.
            std::ofstream out(copy, std::ios::binary);
            out << patched;
        }
        // A newly written file has no execute permission on POSIX systems.
        std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
        EXPECT_EQ(run(copy), c.printed) << c.code;
    }
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace quorvan
