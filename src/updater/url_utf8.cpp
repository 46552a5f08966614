/*
 * Copies well-formed UTF-8 through and puts U+FFFD in place of what is not, in one pass without
 * decoding to code points. A lead byte sets how many continuation bytes are needed and the range
 * allowed for the next one; the sequence is copied from the input once its last byte has passed.
 */
#include "updater/url_utf8.hpp"

#include <cstddef>

namespace quorvan::updater {

std::string repair_utf8(std::string_view bytes) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    std::size_t needed = 0;
    std::size_t seen = 0;
    std::size_t start = 0;
    unsigned lower = 0x80;
    unsigned upper = 0xBF;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned b = static_cast<unsigned char>(bytes[i]);
        if (needed == 0) {
            start = i;
            if (b <= 0x7F) {
                out += static_cast<char>(b);
            } else if (b >= 0xC2 && b <= 0xDF) {
                needed = 1;
            } else if (b >= 0xE0 && b <= 0xEF) {
                // The second byte has a narrower range after some lead bytes: E0 below A0 would be
                // an overlong form, and ED above 9F a surrogate.
                lower = b == 0xE0 ? 0xA0 : 0x80;
                upper = b == 0xED ? 0x9F : 0xBF;
                needed = 2;
            } else if (b >= 0xF0 && b <= 0xF4) {
                // F0 below 90 would be overlong, and F4 above 8F would lie beyond U+10FFFF.
                lower = b == 0xF0 ? 0x90 : 0x80;
                upper = b == 0xF4 ? 0x8F : 0xBF;
                needed = 3;
            } else {
                out += replacement;
            }
            continue;
        }
        if (b < lower || b > upper) {
            // The offending byte starts afresh: it may begin a valid sequence.
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            out += replacement;
            // Undoes the loop's increment so this byte is read again as a lead. E2 28 thus gives
            // U+FFFD and then "(". The index is at least 1 here, since a lead byte came before.
            --i;
            continue;
        }
        // The narrow range holds for the second byte alone; later ones may be anything from 80 to
        // BF.
        lower = 0x80;
        upper = 0xBF;
        if (++seen == needed) {
            out.append(bytes.substr(start, needed + 1));
            needed = seen = 0;
        }
    }
    // Input that ends inside a sequence, such as E2 82, yields one U+FFFD for all of its bytes.
    if (needed != 0) {
        out += replacement;
    }
    return out;
}

} // namespace quorvan::updater
