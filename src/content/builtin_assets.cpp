/*
 * Looks up an asset by key and unpacks its Brotli data in memory. The stored bytes go to the
 * decoder in blocks of at most 4096, and the output of each round passes through one fixed buffer
 * before it is appended to the result. A missing key, a decoder that cannot be created and damaged
 * data all give nullopt, so a caller cannot tell them apart, and partly unpacked bytes are not
 * returned.
 */
#include "content/builtin_assets.hpp"

#include <algorithm>
#include <array>
#include <brotli/decode.h>
#include <memory>

namespace quorvan {
namespace {

constexpr std::size_t block_size = 4096;

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

} // namespace

std::optional<std::vector<std::uint8_t>> read_builtin_asset(const BuiltinAssets& assets,
                                                            std::string_view key) {
    const BuiltinAsset* entry = nullptr;
    // With duplicate keys the first entry wins.
    for (const BuiltinAsset& candidate : assets.entries)
        if (candidate.key == key) {
            entry = &candidate;
            break;
        }
    if (entry == nullptr)
        return std::nullopt;

    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder)
        return std::nullopt;

    std::vector<std::uint8_t> out;
    // A starting size only; the vector grows when the unpacked data is larger.
    out.reserve(entry->stored.size());
    std::array<std::uint8_t, block_size> block;
    std::span<const std::uint8_t> input = entry->stored;
    std::size_t fed = 0; // bytes of `input` handed to the decoder so far

    const std::uint8_t* next_in = input.data();
    std::size_t available_in = 0;
    for (;;) {
        // New input is taken only once the decoder has used up the last block, since it may stop
        // for a full output block with input left over.
        if (available_in == 0 && fed < input.size()) {
            const std::size_t n = std::min(block_size, input.size() - fed);
            next_in = input.data() + fed;
            available_in = n;
            fed += n;
        }
        std::uint8_t* next_out = block.data();
        std::size_t available_out = block.size();
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // Appended before the result is looked at, because the call that reports success can also
        // deliver the last bytes.
        out.insert(out.end(), block.data(), next_out);
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            // Bytes after the end of the stream mean the entry is not what was stored.
            if (available_in != 0 || fed != input.size())
                return std::nullopt;
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            continue;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            // An entry with no stored bytes also ends here, in the first round.
            if (fed == input.size())
                return std::nullopt; // truncated
            continue;
        case BROTLI_DECODER_RESULT_ERROR:
        default:
            return std::nullopt;
        }
    }
}

} // namespace quorvan
