/*
 * Checks that read_builtin_asset finds an entry by its exact key and returns the unpacked bytes,
 * and that it returns nothing for an unknown key or for stored data that is not exactly one
 * complete brotli stream. Three tests fill a BrotliTable with good or deliberately damaged entries
 * and read them back through its assets(). The last one reads the table embedded in the program
 * and compares the logo with its source file.
 */
#include "content/builtin_assets.hpp"
#include "support/brotli_table.hpp"

#include <gtest/gtest.h>

namespace quorvan {
namespace {

using testing::BrotliTable;
using testing::text_of;

// Content big enough to need many 4096-byte blocks in both directions, and
// poorly compressible so the stored stream itself spans several input blocks.
std::string mixed_content(std::size_t size) {
    std::string text;
    text.reserve(size);
    // A fixed start value gives the same content on every run, so a failure can be repeated.
    std::uint32_t state = 12345;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        // When the middle bits are divisible by three, about one time in three, the byte is the
        // generator's top eight bits; otherwise it is 'a'.
        text += (state >> 16) % 3 == 0 ? static_cast<char>(state >> 24) : 'a';
    }
    return text;
}

TEST(ReadBuiltinAsset, DecodesEntriesOfEverySizeExactly) {
    const std::string empty;
    const std::string small = "<p>ciao</p>";
    const std::string large = mixed_content(50'000);
    BrotliTable table;
    table.add("/empty", empty).add("/small", small).add("/large", large);
    // Guards the premise of the test: if the stored stream became shorter than this, input that
    // spans several blocks would no longer be exercised.
    ASSERT_GT(testing::brotli_compress(large).size(), 3 * 4096u);

    for (const auto& [key, expected] :
         {std::pair{"/empty", &empty}, std::pair{"/small", &small}, std::pair{"/large", &large}}) {
        SCOPED_TRACE(key);
        const auto bytes = read_builtin_asset(table.assets(), key);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(text_of(*bytes), *expected);
    }
}

TEST(ReadBuiltinAsset, KeysAreComparedExactly) {
    BrotliTable table;
    table.add("/index.html", "page");
    // Each key differs from "/index.html" in one respect: case, the leading slash, an added
    // trailing slash, a missing last letter, or no text at all.
    for (const char* key : {"/Index.html", "index.html", "/index.html/", "/index.htm", ""}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(read_builtin_asset(table.assets(), key).has_value());
    }
    EXPECT_TRUE(read_builtin_asset(table.assets(), "/index.html").has_value());
}

TEST(ReadBuiltinAsset, DamagedOrTruncatedStreamsReadAsAbsent) {
    const std::string content = mixed_content(20'000);
    std::vector<std::uint8_t> trailing = testing::brotli_compress(content);
    // The stream before this byte is complete and would unpack in full. The entry must still read
    // as absent, so reaching the end of the stream is not enough: the stored data must end there
    // too.
    trailing.push_back(0x00);
    BrotliTable table;
    table.add_truncated("/truncated", content)
        .add_corrupted("/corrupted", content)
        .add_stored("/nothing-stored", {})
        .add_stored("/trailing-bytes", trailing)
        .add_stored("/not-brotli", {0xFF, 0xFF, 0xFF, 0xFF});
    for (const char* key :
         {"/truncated", "/corrupted", "/nothing-stored", "/trailing-bytes", "/not-brotli"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(read_builtin_asset(table.assets(), key).has_value());
    }
}

TEST(ReadBuiltinAsset, EmbeddedTableHoldsThePageAndTheLogo) {
    const BuiltinAssets& embedded = embedded_builtin_assets();
    // Embedding another file changes this count, which then has to be raised here.
    ASSERT_EQ(embedded.entries.size(), 2u);
    const auto logo = read_builtin_asset(embedded, "/logo.png");
    ASSERT_TRUE(logo.has_value());
    // An embedded logo that no longer matches the file in the source tree fails here.
    EXPECT_EQ(*logo, testing::read_source_file("frontend-shell/logo.png"));
    const auto page = read_builtin_asset(embedded, "/index.html");
    ASSERT_TRUE(page.has_value());
    EXPECT_FALSE(page->empty());
}

} // namespace
} // namespace quorvan
