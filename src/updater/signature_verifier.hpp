#pragma once

#include "updater/signature_files.hpp"
#include "updater/update_error.hpp"

#include <cstdint>
#include <expected>
#include <sodium.h>
#include <span>
#include <string>
#include <string_view>

namespace quorvan::updater {

// A signature whose files have been read and whose key id matches, ready to
// be checked against the package. The download feeds it chunk by chunk so a
// prehashed ("ED") signature needs no second pass over the bytes.
class PreparedSignature {
  public:
    PreparedSignature(MinisignPublicKey key, MinisignSignature signature);

    // Feeds the next bytes of the package, in order. Does nothing for "Ed",
    // whose signature covers the bytes themselves.
    void update(std::span<const std::uint8_t> chunk);

    // Checks the signature and then the global signature. `whole_package` is
    // read only for "Ed". Call once, after every chunk has been fed.
    std::expected<void, UpdateError> finish(std::span<const std::uint8_t> whole_package);

    // The signature's trusted comment: to be trusted only once finish() has
    // succeeded, since the global signature is what vouches for it.
    const std::string& trusted_comment() const { return signature_.trusted_comment; }

  private:
    MinisignPublicKey key_;
    MinisignSignature signature_;
    crypto_generichash_state digest_;
};

// Reads the files and chooses the key whose id the signature names; no
// cryptography runs before one has been found. `public_keys_b64` is one key
// or several separated by commas (a build may trust an old and a new key
// while releases move from one to the other); a key given twice under one id
// is the first one's.
std::expected<PreparedSignature, UpdateError>
prepare_signature_check(std::string_view signature_b64, std::string_view public_keys_b64);

// Proves that `package` was signed by the holder of one of the keys. The
// texts are the base64 form of minisign files, the keys as above.
std::expected<void, UpdateError> verify_package_signature(std::span<const std::uint8_t> package,
                                                          std::string_view signature_b64,
                                                          std::string_view public_keys_b64);

} // namespace quorvan::updater
