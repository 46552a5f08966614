#pragma once

#include "content/builtin_assets.hpp"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace quorvan::testing {

std::vector<std::uint8_t> brotli_compress(std::string_view data);

// A BuiltinAssets table built in the test from real Brotli streams, so an entry
// can be damaged on purpose.
class BrotliTable {
  public:
    BrotliTable& add(std::string_view key, std::string_view content);
    // Stores bytes as they are: a damaged or truncated stream.
    BrotliTable& add_stored(std::string_view key, std::vector<std::uint8_t> stored);
    // A real stream cut in half: it ends early.
    BrotliTable& add_truncated(std::string_view key, std::string_view content);
    // A real stream whose second half is overwritten with garbage.
    BrotliTable& add_corrupted(std::string_view key, std::string_view content);

    BuiltinAssets assets() const { return BuiltinAssets{entries_}; }

  private:
    std::deque<std::string> keys_;
    std::deque<std::vector<std::uint8_t>> stored_;
    std::vector<BuiltinAsset> entries_;
};

inline std::string text_of(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> read_source_file(std::string_view relative_path);

} // namespace quorvan::testing
