/*
 * Checks text for well-formed UTF-8 and repairs it. Both public functions walk the text with the
 * same decoder step, which gives the length of the sequence at a position or 0; the check stops at
 * the first 0, while the repair writes a replacement and skips the bytes the step marked as bad.
 */
#include "updater/install_utf8.hpp"

#include <cstddef>

namespace quorvan::updater {
namespace {

// Length of the well-formed sequence at `pos`, or 0 when it is ill-formed. On
// 0, `bad` is the length of the maximal ill-formed subpart (at least 1).
std::size_t sequence_length(std::string_view s, std::size_t pos, std::size_t& bad) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(pos);
    bad = 1;
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // overlong
        if (lead == 0xED)
            high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90; // overlong
        if (lead == 0xF4)
            high = 0x8F; // above U+10FFFF
    } else {
        return 0;
    }
    // `bad` grows with each byte that fits. In E2 82 41 the byte 82 raises it to 2 and 41 fails,
    // so E2 82 is one ill-formed part and 41 is read afresh as "A".
    for (std::size_t k = 1; k < length; ++k) {
        if (pos + k >= s.size())
            return 0;
        const unsigned char c = byte(pos + k);
        const bool ok = k == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
        if (!ok)
            return 0;
        bad = k + 1;
    }
    return length;
}

} // namespace

bool is_utf8(std::string_view text) {
    std::size_t bad = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t n = sequence_length(text, pos, bad);
        if (n == 0)
            return false;
        pos += n;
    }
    return true;
}

std::string to_utf8_lossy(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t bad = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t n = sequence_length(text, pos, bad);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // `bad` is at least 1, so the loop moves on even after a lone stray byte.
            pos += bad;
            continue;
        }
        out.append(text.substr(pos, n));
        pos += n;
    }
    return out;
}

} // namespace quorvan::updater
