#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quorvan {

// One file of the embedded content, stored Brotli-compressed.
struct BuiltinAsset {
    std::string_view key; // "/index.html"
    std::span<const std::uint8_t> stored;
};

// The read-only table generated at build time from frontend-shell/.
struct BuiltinAssets {
    std::span<const BuiltinAsset> entries;
};

// The table compiled into this executable (defined in the generated file).
const BuiltinAssets& embedded_builtin_assets();

// Decodes the entry with exactly this key into a fresh buffer; a missing key
// and a damaged or truncated stream both read as nothing.
std::optional<std::vector<std::uint8_t>> read_builtin_asset(const BuiltinAssets& assets,
                                                            std::string_view key);

} // namespace quorvan
