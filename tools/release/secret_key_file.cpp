/*
 * Turns the text of a minisign secret key file into a usable signing key in two steps. Parsing
 * decodes the base64 line into fixed fields and rejects unknown algorithms or excessive scrypt
 * costs before any derivation is tried. Unsealing removes the password layer if there is one,
 * splits the block into key id and secret key, and then tests the result by checksum and by
 * rebuilding the public half from the seed. Working copies of the key block and derived bytes sit
 * in buffers that clear themselves on every return path.
 */
#include "secret_key_file.hpp"

#include <algorithm>
#include <sodium.h>
#include <span>
#include <vector>

namespace quorvan::release {
namespace {

// The decoded line in file order: three two-byte algorithm tags, salt, two cost limits and the key
// block, 158 bytes in all.
constexpr std::size_t encoded_size = 2 + 2 + 2 + 32 + 8 + 8 + 104;

// What minisign asks of scrypt is 1 GiB and 2^25 operations; a file asking for
// far more is damaged, and scrypt would try to allocate whatever it says.
constexpr std::uint64_t opslimit_ceiling =
    4ull * crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_SENSITIVE;
constexpr std::uint64_t memlimit_ceiling =
    4ull * crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_SENSITIVE;

// Goes from the last byte to the first, so the result does not depend on the host's byte order.
// The bytes 00 00 00 02 00 00 00 00 give 0x02000000, which is 2^25.
std::uint64_t little_endian_u64(const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

// The four-iterator form of std::equal also compares lengths, so a tag never matches on a mere
// prefix.
bool equals(std::span<const std::uint8_t> bytes, std::string_view text) {
    return std::equal(bytes.begin(), bytes.end(), text.begin(), text.end(),
                      [](std::uint8_t b, char c) { return b == static_cast<std::uint8_t>(c); });
}

// A buffer of secret bytes, wiped when it goes.
class WipedBytes {
  public:
    explicit WipedBytes(std::size_t size) : bytes_(size) {}
    // sodium_memzero is used because a plain memset on memory about to be freed may be optimised
    // away.
    ~WipedBytes() { sodium_memzero(bytes_.data(), bytes_.size()); }
    // Not copyable, and the vector never grows after construction, so no second or reallocated
    // copy of the bytes escapes the wipe.
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;

    std::uint8_t* data() { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }

  private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace

SecretKey::~SecretKey() {
    sodium_memzero(secret_key.data(), secret_key.size());
}

std::expected<SealedSecretKey, std::string> parse_secret_key_file(std::string_view text) {
    const std::size_t first_end = text.find('\n');
    if (first_end == std::string_view::npos || !text.starts_with("untrusted comment:"))
        return std::unexpected("not a minisign secret key file (no comment line)");
    // When nothing follows the comment line this is empty, decodes to zero bytes and fails the
    // length test below.
    std::string_view line = text.substr(first_end + 1);
    line = line.substr(0, line.find('\n'));
    if (line.ends_with('\r'))
        line.remove_suffix(1);

    // The three spare bytes let a slightly long key decode and then be refused by its length;
    // anything beyond them fails inside the decoder. Exactly 158 bytes pass.
    std::array<std::uint8_t, encoded_size + 3> raw{};
    std::size_t length = 0;
    if (sodium_base642bin(raw.data(), raw.size(), line.data(), line.size(), nullptr, &length,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != encoded_size)
        return std::unexpected("the key line is not the base64 of a minisign secret key");

    SealedSecretKey key;
    const std::uint8_t* at = raw.data();
    // Copies as many bytes as the target array holds and moves on, so the order of the calls below
    // is the file layout and must not change.
    auto take = [&](auto& out) {
        std::copy_n(at, out.size(), out.begin());
        at += out.size();
    };
    take(key.signature_algorithm);
    take(key.kdf_algorithm);
    take(key.checksum_algorithm);
    take(key.kdf_salt);
    // The cursor is at offset 38 here (2 + 2 + 2 + 32). The limits take bytes 38 to 53, and the
    // key block runs from 54 to the end.
    key.kdf_opslimit = little_endian_u64(at);
    key.kdf_memlimit = little_endian_u64(at + 8);
    at += 16;
    take(key.key_block);
    // For a key without a password these bytes hold the secret key in the clear.
    sodium_memzero(raw.data(), raw.size());

    if (!equals(key.signature_algorithm, "Ed"))
        return std::unexpected("unsupported signature algorithm in the secret key");
    // A zero tag means no password, so the algorithm and the cost limits matter only when one is
    // needed.
    if (key.needs_password() && !equals(key.kdf_algorithm, "Sc"))
        return std::unexpected("unsupported key derivation algorithm in the secret key");
    if (!equals(key.checksum_algorithm, "B2"))
        return std::unexpected("unsupported checksum algorithm in the secret key");
    if (key.needs_password() &&
        (key.kdf_opslimit > opslimit_ceiling || key.kdf_memlimit > memlimit_ceiling))
        return std::unexpected("it asks scrypt for more than minisign ever does; "
                               "the file is damaged");
    return key;
}

std::expected<SecretKey, std::string> unseal_secret_key(const SealedSecretKey& sealed,
                                                        std::string_view password) {
    // Returns 1 when the library is already initialised, so only a negative value is a failure.
    if (sodium_init() < 0)
        return std::unexpected("libsodium could not be initialised");
    WipedBytes block(sealed.key_block.size());
    std::copy(sealed.key_block.begin(), sealed.key_block.end(), block.data());
    if (sealed.needs_password()) {
        WipedBytes stream(block.size());
        if (crypto_pwhash_scryptsalsa208sha256(stream.data(), stream.size(), password.data(),
                                               password.size(), sealed.kdf_salt.data(),
                                               sealed.kdf_opslimit,
                                               static_cast<std::size_t>(sealed.kdf_memlimit)) != 0)
            return std::unexpected("scrypt could not derive the key from the password "
                                   "(out of memory?)");
        // The block is sealed by XOR with a scrypt stream of equal length, so the same XOR opens
        // it. A wrong password raises no error here; it merely yields garbage that the checksum
        // exposes.
        for (std::size_t i = 0; i < block.size(); ++i)
            block.data()[i] ^= stream.data()[i];
    }

    SecretKey key;
    key.signature_algorithm = sealed.signature_algorithm;
    // The block splits into 8 bytes of key id, 64 of secret key and 32 of checksum, 104 in total.
    std::copy_n(block.data(), 8, key.key_id.begin());
    std::copy_n(block.data() + 8, 64, key.secret_key.begin());
    const std::uint8_t* stored_checksum = block.data() + 72;

    // The checksum is an unkeyed 32-byte BLAKE2b hash over algorithm tag, key id and secret key,
    // 74 bytes in that order.
    std::array<std::uint8_t, 2 + 8 + 64> summed{};
    std::copy(key.signature_algorithm.begin(), key.signature_algorithm.end(), summed.begin());
    std::copy(key.key_id.begin(), key.key_id.end(), summed.begin() + 2);
    std::copy(key.secret_key.begin(), key.secret_key.end(), summed.begin() + 10);
    std::array<std::uint8_t, 32> checksum{};
    crypto_generichash(checksum.data(), checksum.size(), summed.data(), summed.size(), nullptr, 0);
    sodium_memzero(summed.data(), summed.size());
    const bool checksum_matches = sodium_memcmp(checksum.data(), stored_checksum, 32) == 0;
    // Tested ahead of the seed comparison, so a mistyped password is reported as such and not as a
    // damaged file.
    if (sealed.needs_password() && !checksum_matches)
        return std::unexpected("wrong password (the key's checksum does not match; if the "
                               "password is right, the file is damaged)");
    // A key made without a password carries an all-zero checksum; one whose
    // password was removed later carries the real one.
    if (!sealed.needs_password() && !checksum_matches && !sodium_is_zero(stored_checksum, 32))
        return std::unexpected("the file is damaged (the key's checksum does not match)");

    // The key's public half must be the one its seed makes; this is all that
    // catches damage to a key without a checksum.
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> derived_public{};
    WipedBytes derived_secret(crypto_sign_SECRETKEYBYTES);
    // Only the first 32 bytes of secret_key, the seed, are read here. The public key made from
    // them must equal the last 32.
    crypto_sign_seed_keypair(derived_public.data(), derived_secret.data(), key.secret_key.data());
    if (!std::equal(derived_public.begin(), derived_public.end(), key.secret_key.begin() + 32))
        return std::unexpected("the file is damaged (the key's public half does not match its "
                               "seed)");
    return key;
}

} // namespace quorvan::release
