#include "text/utf8_repair.hpp"

#include <cstring>

namespace quorvan {
namespace {

// Length of the well-formed sequence starting at `at`, or 0 if ill-formed; in
// that case `bad` is the length of the maximal subpart to replace (at least 1).
std::size_t sequence_length(std::span<const std::uint8_t> b, std::size_t at, std::size_t& bad) {
    const std::uint8_t lead = b[at];
    bad = 1;
    if (lead < 0x80)
        return 1;
    std::size_t need;
    std::uint8_t lo = 0x80, hi = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        if (lead == 0xE0)
            lo = 0xA0;
        else if (lead == 0xED)
            hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        if (lead == 0xF0)
            lo = 0x90;
        else if (lead == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < need; ++i) {
        if (at + i >= b.size())
            return bad = i, 0;
        const std::uint8_t c = b[at + i];
        const bool ok = i == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
        if (!ok)
            return bad = i, 0;
    }
    return need;
}

} // namespace

bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0, bad = 0;
    while (at < bytes.size()) {
        // Pages are mostly ASCII: skip eight such bytes at a time.
        if (bytes.size() - at >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + at, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                at += 8;
                continue;
            }
        }
        if (bytes[at] < 0x80) {
            ++at;
            continue;
        }
        const std::size_t n = sequence_length(bytes, at, bad);
        if (n == 0)
            return false;
        at += n;
    }
    return true;
}

std::string repair_utf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0, bad = 0;
    while (at < bytes.size()) {
        const std::size_t n = sequence_length(bytes, at, bad);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            at += bad;
            continue;
        }
        out.append(reinterpret_cast<const char*>(bytes.data() + at), n);
        at += n;
    }
    return out;
}

} // namespace quorvan
