/*
 * Decodes minisign public keys and signatures that arrive as the base64 of a whole text file.
 * `decode_file_text` undoes that outer layer, `LineReader` walks the lines, and `decode_exact`
 * undoes the inner base64 of a line into a block of fixed size, which is then cut into its parts.
 * Only the form is checked; no signature is verified here. Failures of the outer layer have error
 * kinds of their own, those inside the file are of kind `signature`.
 */
#include "updater/signature_files.hpp"

#include "text/utf8_repair.hpp"

#include <algorithm>
#include <optional>
#include <sodium.h>
#include <span>

namespace quorvan::updater {
namespace {

constexpr std::string_view base64_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view trusted_comment_prefix = "trusted comment: ";

// libsodium only says that decoding failed; say where, so the log line helps.
std::string describe_base64_failure(std::string_view text) {
    // Call this only after decoding has failed, as the last return is reached by elimination. `=`
    // is let through here, so a misplaced one ends up under length or padding. A line feed after
    // "QUJD" gives symbol 10, offset 4.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '=' && base64_alphabet.find(c) == std::string_view::npos)
            return "Invalid symbol " + std::to_string(static_cast<unsigned char>(c)) + ", offset " +
                   std::to_string(i) + ".";
    }
    if (text.size() % 4 != 0)
        return "Invalid input length.";
    return "Invalid padding.";
}

// Strict RFC 4648 decoding: standard alphabet, padding required, no
// whitespace, unused bits zero. Fails when the result would not fit in `out`.
std::optional<std::size_t> decode_base64_into(std::string_view text, std::span<std::uint8_t> out) {
    std::size_t length = 0;
    // The first null names no characters to ignore, so a line break fails. The last one asks for
    // no end position, and libsodium then fails unless it has consumed the whole text.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    return length;
}

std::expected<std::string, UpdateError> decode_file_text(std::string_view b64) {
    // Three bytes for every four characters, plus room for an incomplete group; `resize` drops the
    // excess. Dividing first keeps the product from overflowing.
    std::string decoded(b64.size() / 4 * 3 + 3, '\0');
    const auto length = decode_base64_into(
        b64, std::span(reinterpret_cast<std::uint8_t*>(decoded.data()), decoded.size()));
    if (!length)
        return std::unexpected(make_error(UpdateError::Kind::base64, describe_base64_failure(b64)));
    decoded.resize(*length);
    if (!is_valid_utf8(decoded))
        return std::unexpected(make_error(
            UpdateError::Kind::signature_not_text,
            "failed to decode \"" + std::string(b64) +
                "\" into text: check that it is a valid base64 string; the signature must be the "
                "contents of the \".sig\" file that packaging the update produced, given as a "
                "string"));
    return decoded;
}

// Lines end with a line feed; a carriage return right before it belongs to the
// ending, and the last line may lack its line feed.
class LineReader {
  public:
    explicit LineReader(std::string_view text) : rest_(text) {}

    std::optional<std::string_view> next() {
        // Only the end of the text gives nullopt; an empty line in the middle gives an empty view,
        // and a final line feed does not start another line.
        if (rest_.empty())
            return std::nullopt;
        const std::size_t lf = rest_.find('\n');
        if (lf == std::string_view::npos) {
            const std::string_view line = rest_;
            rest_ = {};
            return line;
        }
        std::string_view line = rest_.substr(0, lf);
        rest_.remove_prefix(lf + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        return line;
    }

  private:
    std::string_view rest_;
};

// Decodes a line that must give exactly `out.size()` bytes.
bool decode_exact(std::optional<std::string_view> line, std::span<std::uint8_t> out) {
    if (!line)
        return false;
    // `out` is the limit as well: longer data fails in the decoder, shorter data at the length
    // test.
    const auto length = decode_base64_into(*line, out);
    return length && *length == out.size();
}

// In minisign, `Ed` signs the file itself and `ED` its BLAKE2b hash. Both parsers keep the two
// bytes in their result, so the forms can still be told apart.
bool is_supported_algorithm(std::span<const std::uint8_t, 2> algorithm) {
    return algorithm[0] == 'E' && (algorithm[1] == 'd' || algorithm[1] == 'D');
}

UpdateError signature_error(std::string_view text) {
    return make_error(UpdateError::Kind::signature, std::string(text));
}

} // namespace

std::expected<MinisignPublicKey, UpdateError> parse_public_key(std::string_view public_key_b64) {
    const auto text = decode_file_text(public_key_b64);
    if (!text)
        return std::unexpected(text.error());
    LineReader lines(*text);
    (void)lines.next(); // untrusted comment
    // 2 bytes of algorithm, 8 of key id and 32 of key.
    std::array<std::uint8_t, 42> raw{};
    if (!decode_exact(lines.next(), raw))
        return std::unexpected(signature_error(invalid_encoding_text));

    MinisignPublicKey key;
    std::copy_n(raw.begin(), 2, key.algorithm.begin());
    std::copy_n(raw.begin() + 2, 8, key.key_id.begin());
    std::copy_n(raw.begin() + 10, 32, key.key.begin());
    if (!is_supported_algorithm(key.algorithm))
        return std::unexpected(signature_error(unsupported_algorithm_text));
    return key;
}

std::expected<MinisignSignature, UpdateError> parse_signature(std::string_view signature_b64) {
    const auto text = decode_file_text(signature_b64);
    if (!text)
        return std::unexpected(text.error());
    LineReader lines(*text);
    (void)lines.next(); // untrusted comment
    // 2 bytes of algorithm, 8 of key id and 64 of signature.
    std::array<std::uint8_t, 74> raw{};
    MinisignSignature sig;
    if (!decode_exact(lines.next(), raw))
        return std::unexpected(signature_error(invalid_encoding_text));
    const auto comment = lines.next();
    // The prefix is 17 characters long, so a line that holds nothing else passes and gives an
    // empty trusted comment. This test also keeps the `substr` below within the line.
    if (!comment || comment->size() <= 16 || !comment->starts_with(trusted_comment_prefix))
        return std::unexpected(signature_error(invalid_encoding_text));
    if (!decode_exact(lines.next(), sig.global_signature))
        return std::unexpected(signature_error(invalid_encoding_text));

    std::copy_n(raw.begin(), 2, sig.algorithm.begin());
    std::copy_n(raw.begin() + 2, 8, sig.key_id.begin());
    std::copy_n(raw.begin() + 10, 64, sig.signature.begin());
    sig.trusted_comment = std::string(comment->substr(trusted_comment_prefix.size()));
    // Tested last, so a malformed file is reported as such whatever its algorithm bytes are.
    if (!is_supported_algorithm(sig.algorithm))
        return std::unexpected(signature_error(unsupported_algorithm_text));
    return sig;
}

} // namespace quorvan::updater
