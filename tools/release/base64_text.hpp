#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvan::release {

// Standard base64 with padding, on one line: the form minisign's lines and the
// update service's "signature" values take.
std::string to_base64(std::span<const std::uint8_t> bytes);

inline std::string to_base64(std::string_view text) {
    return to_base64({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

} // namespace quorvan::release
