/*
 * Encodes bytes as one line of padded base64 through libsodium.
 */
#include "base64_text.hpp"

#include <sodium.h>

namespace quorvan::release {

std::string to_base64(std::span<const std::uint8_t> bytes) {
    // The length includes a closing NUL: 3 bytes make 4 characters, so 5 here.
    const std::size_t size =
        sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string text(size, '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(size - 1); // the terminating NUL
    return text;
}

} // namespace quorvan::release
