#pragma once

#include "updater/signature_files.hpp"
#include "updater/update_error.hpp"

#include <cstdint>
#include <expected>
#include <sodium.h>
#include <span>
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

  private:
    MinisignPublicKey key_;
    MinisignSignature signature_;
    crypto_generichash_state digest_;
};

// Reads both files and compares the key ids; no cryptography runs before
// that comparison has passed.
std::expected<PreparedSignature, UpdateError>
prepare_signature_check(std::string_view signature_b64, std::string_view public_key_b64);

// Proves that `package` was signed by the holder of the key. Both texts are
// the base64 form of minisign files.
std::expected<void, UpdateError> verify_package_signature(std::span<const std::uint8_t> package,
                                                          std::string_view signature_b64,
                                                          std::string_view public_key_b64);

} // namespace quorvan::updater
