#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quorvan::release {

// A minisign secret-key file as it lies on disk: the key block may still be
// sealed with a key derived from the password.
struct SealedSecretKey {
    std::array<std::uint8_t, 2> signature_algorithm{};
    std::array<std::uint8_t, 2> kdf_algorithm{};
    std::array<std::uint8_t, 2> checksum_algorithm{};
    std::array<std::uint8_t, 32> kdf_salt{};
    std::uint64_t kdf_opslimit = 0;
    std::uint64_t kdf_memlimit = 0;
    std::array<std::uint8_t, 104> key_block{}; // key id, secret key, checksum

    bool needs_password() const { return kdf_algorithm[0] != 0 || kdf_algorithm[1] != 0; }
};

// The unsealed key. Its bytes are wiped when it goes.
class SecretKey {
  public:
    SecretKey() = default;
    SecretKey(const SecretKey&) = default;
    SecretKey& operator=(const SecretKey&) = default;
    ~SecretKey();

    std::array<std::uint8_t, 2> signature_algorithm{};
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> secret_key{}; // seed, then the public key
};

// Reads the text of the file (comment line, then the base64 key line).
std::expected<SealedSecretKey, std::string> parse_secret_key_file(std::string_view text);

// Opens the key block with the password (ignored when the key has none) and
// checks it. A checksum that does not match under a password means the
// password is wrong, and the error says so.
std::expected<SecretKey, std::string> unseal_secret_key(const SealedSecretKey& sealed,
                                                        std::string_view password);

} // namespace quorvan::release
