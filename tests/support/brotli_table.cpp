/*
 * Builds asset tables for tests by compressing text with the real Brotli encoder, and spoils the
 * result where a test needs a bad stream. The other add functions all end in add_stored, which
 * keeps the bytes and returns the table for chaining.
 */
#include "support/brotli_table.hpp"

#include <brotli/encode.h>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quorvan::testing {

std::vector<std::uint8_t> brotli_compress(std::string_view data) {
    std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
    if (size == 0)
        size = 16;
    std::vector<std::uint8_t> out(size);
    // size goes in as the room in out and comes back as the bytes written, hence the resize below.
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               data.size(), reinterpret_cast<const std::uint8_t*>(data.data()),
                               &size, out.data()))
        throw std::runtime_error("BrotliEncoderCompress failed");
    out.resize(size);
    return out;
}

BrotliTable& BrotliTable::add(std::string_view key, std::string_view content) {
    return add_stored(key, brotli_compress(content));
}

BrotliTable& BrotliTable::add_stored(std::string_view key, std::vector<std::uint8_t> stored) {
    // A deque that grows at its end leaves its elements in place, so references to earlier keys
    // and streams stay valid.
    const std::string& k = keys_.emplace_back(key);
    const std::vector<std::uint8_t>& s = stored_.emplace_back(std::move(stored));
    entries_.push_back(BuiltinAsset{k, s});
    return *this;
}

BrotliTable& BrotliTable::add_truncated(std::string_view key, std::string_view content) {
    std::vector<std::uint8_t> stored = brotli_compress(content);
    stored.resize(stored.size() / 2);
    return add_stored(key, std::move(stored));
}

BrotliTable& BrotliTable::add_corrupted(std::string_view key, std::string_view content) {
    std::vector<std::uint8_t> stored = brotli_compress(content);
    // The length stays the same, unlike a truncated stream: of 41 bytes, 0 to 19 survive.
    for (std::size_t i = stored.size() / 2; i < stored.size(); ++i)
        stored[i] = 0xFF;
    return add_stored(key, std::move(stored));
}

std::vector<std::uint8_t> read_source_file(std::string_view relative_path) {
    std::ifstream in(std::string(QUORVAN_SOURCE_DIR) + "/" + std::string(relative_path),
                     std::ios::binary);
    // Throws so that a wrong path cannot pass for an empty file.
    if (!in)
        throw std::runtime_error("cannot read " + std::string(relative_path));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace quorvan::testing
