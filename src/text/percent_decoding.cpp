/*
 * Decodes percent escapes in one pass; the output is never longer than the input.
 */
#include "text/percent_decoding.hpp"

namespace quorvan {

std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '%' && i + 2 < input.size()) {
            const int hi = hex_digit_value(input[i + 1]);
            const int lo = hex_digit_value(input[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // For "%2B" this is 2 * 16 + 11 = 43, the byte for "+"; the result is not decoded
                // again.
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += input[i];
    }
    return out;
}

} // namespace quorvan
