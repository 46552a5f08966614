#pragma once

#include "updater/update_error.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quorvan::updater {

inline constexpr std::string_view invalid_encoding_text = "Invalid encoding in minisign data";
inline constexpr std::string_view unsupported_algorithm_text =
    "This signature algorithm is not supported by this implementation";

// The key line of a minisign public-key file.
struct MinisignPublicKey {
    std::array<std::uint8_t, 2> algorithm{};
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// A minisign signature file. `algorithm` is "Ed" (the signature covers the
// bytes) or "ED" (it covers their BLAKE2b-512 digest).
struct MinisignSignature {
    std::array<std::uint8_t, 2> algorithm{};
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment; // without "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};

    bool is_prehashed() const { return algorithm[1] == 'D'; }
};

// Both take the base64 form of the whole file, as the update settings and the
// update service carry it.
std::expected<MinisignPublicKey, UpdateError> parse_public_key(std::string_view public_key_b64);
std::expected<MinisignSignature, UpdateError> parse_signature(std::string_view signature_b64);

} // namespace quorvan::updater
