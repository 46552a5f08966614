// The artwork is drawn by icons/draw_logo.py and committed; these checks keep
// the committed files in the shape the program and the icon group expect.
#include "support/brotli_table.hpp"

#include <gtest/gtest.h>

namespace quorvan {
namespace {

struct PngHeader {
    std::uint32_t width, height;
    int bit_depth, colour_type;
};

// Reads four bytes, most significant first, as PNG stores its numbers: 00 00 01 00 gives 256. The
// caller must make sure that at + 3 is inside the data. Widening to unsigned before the shift
// keeps a high first byte out of the sign bit of an int.
std::uint32_t big_endian(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
           std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

PngHeader read_header(const std::vector<std::uint8_t>& png) {
    static const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 33 bytes are the 8-byte signature plus the whole IHDR chunk: 4 for the length, 4 for the
    // type, 13 of data and 4 for the checksum. The type thus starts at 12, the width at 16, the
    // height at 20, and bit depth and colour type are bytes 24 and 25.
    EXPECT_GE(png.size(), 33u);
    EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), png.begin()));
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    return {big_endian(png, 16), big_endian(png, 20), png[24], png[25]};
}

TEST(Artwork, EveryIconSizeIsAn8BitRgbaPng) {
    for (std::uint32_t size : {32u, 16u, 24u, 48u, 64u, 256u}) {
        const std::string name =
            "icons/" + std::to_string(size) + "x" + std::to_string(size) + ".png";
        SCOPED_TRACE(name);
        const PngHeader header = read_header(testing::read_source_file(name));
        EXPECT_EQ(header.width, size);
        EXPECT_EQ(header.height, size);
        EXPECT_EQ(header.bit_depth, 8);
        EXPECT_EQ(header.colour_type, 6); // RGBA
    }
}

TEST(Artwork, TheLargestIconIsTheLogoByteForByte) {
    // The two files hold the same image, so they have to be replaced together.
    EXPECT_EQ(testing::read_source_file("icons/256x256.png"),
              testing::read_source_file("frontend-shell/logo.png"));
}

} // namespace
} // namespace quorvan
