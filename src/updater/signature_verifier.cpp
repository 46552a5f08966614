/*
 * Verifies a package against a minisign signature in two stages: the key and signature texts are
 * parsed and a key is picked by id, then the bytes are checked with libsodium. A caller receiving
 * the package in pieces prepares the check, feeds the pieces in order and finishes once, while
 * verify_package_signature takes the same path over bytes already in memory. The running digest
 * lives in the prepared object between those calls. Success needs both the package signature and
 * the global signature to verify under the chosen key.
 */
#include "updater/signature_verifier.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace quorvan::updater {
namespace {

constexpr std::string_view different_key_text =
    "The signature was created with a different key than the one provided";
constexpr std::string_view verification_failed_text = "The signature verification failed";

UpdateError verification_failed() {
    return make_error(UpdateError::Kind::signature, std::string(verification_failed_text));
}

} // namespace

PreparedSignature::PreparedSignature(MinisignPublicKey key, MinisignSignature signature)
    : key_(key), signature_(std::move(signature)) {
    // Unkeyed, with a 64-byte result, which is BLAKE2b-512. The output length is one of the hash's
    // parameters, so finish has to ask for this same size.
    crypto_generichash_init(&digest_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void PreparedSignature::update(std::span<const std::uint8_t> chunk) {
    if (signature_.is_prehashed() && !chunk.empty())
        crypto_generichash_update(&digest_, chunk.data(), chunk.size());
}

std::expected<void, UpdateError>
PreparedSignature::finish(std::span<const std::uint8_t> whole_package) {
    int verdict = -1;
    if (signature_.is_prehashed()) {
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
        // Finalizing uses up the hash state, so no update or second finish may follow.
        crypto_generichash_final(&digest_, digest.data(), digest.size());
        verdict = crypto_sign_verify_detached(signature_.signature.data(), digest.data(),
                                              digest.size(), key_.key.data());
    } else {
        verdict = crypto_sign_verify_detached(signature_.signature.data(), whole_package.data(),
                                              whole_package.size(), key_.key.data());
    }
    if (verdict != 0)
        return std::unexpected(verification_failed());

    // The global signature binds the trusted comment to this signature.
    std::vector<std::uint8_t> global(signature_.signature.begin(), signature_.signature.end());
    // The signed message is the 64 signature bytes followed directly by the comment text: a
    // 10-byte comment gives 74 bytes.
    global.insert(global.end(), signature_.trusted_comment.begin(),
                  signature_.trusted_comment.end());
    if (crypto_sign_verify_detached(signature_.global_signature.data(), global.data(),
                                    global.size(), key_.key.data()) != 0)
        return std::unexpected(verification_failed());
    return {};
}

std::expected<PreparedSignature, UpdateError>
prepare_signature_check(std::string_view signature_b64, std::string_view public_keys_b64) {
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure.
    if (sodium_init() < 0)
        return std::unexpected(verification_failed());
    // Every key is read before the signature, as the single key always was.
    std::vector<MinisignPublicKey> keys;
    // With "A,B" the first pass parses "A" and drops two characters, and the second finds no
    // comma, parses "B" and ends. A trailing comma leaves an empty last text, which is still
    // handed to parse_public_key.
    for (std::string_view rest = public_keys_b64;;) {
        const std::size_t comma = rest.find(',');
        auto key = parse_public_key(rest.substr(0, comma));
        if (!key)
            return std::unexpected(std::move(key.error()));
        keys.push_back(*key);
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    auto signature = parse_signature(signature_b64);
    if (!signature)
        return std::unexpected(std::move(signature.error()));
    // The id only chooses the key; the cryptography decides.
    auto key = std::ranges::find(keys, signature->key_id, &MinisignPublicKey::key_id);
    if (key == keys.end())
        return std::unexpected(
            make_error(UpdateError::Kind::signature, std::string(different_key_text)));
    return PreparedSignature(*key, std::move(*signature));
}

std::expected<void, UpdateError> verify_package_signature(std::span<const std::uint8_t> package,
                                                          std::string_view signature_b64,
                                                          std::string_view public_keys_b64) {
    auto prepared = prepare_signature_check(signature_b64, public_keys_b64);
    if (!prepared)
        return std::unexpected(std::move(prepared.error()));
    // The package goes to both calls, but its bytes are read in one of them: here when prehashed,
    // otherwise in finish.
    prepared->update(package);
    return prepared->finish(package);
}

} // namespace quorvan::updater
