#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvan {

// True if the bytes are well-formed UTF-8 (no overlongs, surrogates or code
// points above U+10FFFF).
bool is_valid_utf8(std::span<const std::uint8_t> bytes);

// Copies the bytes, replacing each maximal ill-formed subsequence with U+FFFD
// (the replacement practice of the Unicode standard and of WHATWG decoders).
std::string repair_utf8(std::span<const std::uint8_t> bytes);

inline bool is_valid_utf8(std::string_view text) {
    return is_valid_utf8({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

inline std::string repair_utf8(std::string_view text) {
    return repair_utf8({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

} // namespace quorvan
