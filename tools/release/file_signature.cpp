/*
 * Builds a prehashed minisign signature in one pass over the file. The pass feeds a BLAKE2b hash
 * and counts the bytes; the digest is signed first, then the statement is formatted with the
 * counted size, and a second signature ties that comment to the first one. A read error ends the
 * work before anything is signed.
 */
#include "file_signature.hpp"

#include "base64_text.hpp"
#include "file_chunks.hpp"

#include <array>
#include <sodium.h>
#include <vector>

namespace quorvan::release {

std::expected<std::string, std::string> sign_file(const SecretKey& key,
                                                  const std::filesystem::path& file,
                                                  updater::ReleaseStatement statement) {
    if (sodium_init() < 0)
        return std::unexpected("libsodium could not be initialised");

    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::uint64_t size = 0;
    auto hashed = for_each_file_chunk(file, [&](std::span<const std::uint8_t> chunk) {
        crypto_generichash_update(&state, chunk.data(), chunk.size());
        size += chunk.size();
    });
    if (!hashed)
        return std::unexpected(hashed.error());
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_final(&state, digest.data(), digest.size());

    // "ED": the signature covers the digest rather than the bytes.
    std::array<std::uint8_t, 2 + 8 + crypto_sign_BYTES> line{'E', 'D'};
    // Layout: 2 bytes of algorithm, 8 of key id and 64 of signature, 74 in all, which base64 turns
    // into 100 characters.
    std::copy(key.key_id.begin(), key.key_id.end(), line.begin() + 2);
    std::uint8_t* signature = line.data() + 10;
    crypto_sign_detached(signature, nullptr, digest.data(), digest.size(), key.secret_key.data());

    // Must come before formatting, since the comment text is signed as it stands.
    statement.size = size;
    const std::string trusted_comment = updater::format_release_statement(statement);
    // Covers signature and comment together, so changing either one alone makes the second
    // signature fail.
    std::vector<std::uint8_t> global(signature, signature + crypto_sign_BYTES);
    global.insert(global.end(), trusted_comment.begin(), trusted_comment.end());
    std::array<std::uint8_t, crypto_sign_BYTES> global_signature{};
    crypto_sign_detached(global_signature.data(), nullptr, global.data(), global.size(),
                         key.secret_key.data());

    return "untrusted comment: signature from quorvan-release secret key\n" + to_base64(line) +
           "\ntrusted comment: " + trusted_comment + "\n" + to_base64(global_signature) + "\n";
}

} // namespace quorvan::release
