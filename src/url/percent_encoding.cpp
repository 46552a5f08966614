/*
 * Percent-encodes bytes by looking each one up in a table of 256 flags, one table per
 * PercentEncodeSet. The tables are built at compile time, the larger ones by adding characters to
 * a smaller one, and the enum value is the index into them.
 */
#include "url/percent_encoding.hpp"

#include <array>
#include <cstddef>

namespace quorvan::url {
namespace {

// Has to equal the number of PercentEncodeSet values; a new value needs its own table at the same
// position.
constexpr std::size_t set_count = 7;
using ByteSet = std::array<bool, 256>;

constexpr ByteSet with(ByteSet set, std::string_view extra) {
    for (char c : extra) {
        set[static_cast<unsigned char>(c)] = true;
    }
    return set;
}

constexpr std::array<ByteSet, set_count> make_sets() {
    ByteSet c0{};
    for (int b = 0; b < 256; ++b) {
        c0[b] = b < 0x20 || b > 0x7E;
    }
    const ByteSet fragment = with(c0, " \"<>`");
    const ByteSet query = with(c0, " \"#<>");
    const ByteSet special_query = with(query, "'");
    // Built on query and not on special_query, so the single quote stays unescaped in path,
    // userinfo and component.
    const ByteSet path = with(query, "?`{}");
    const ByteSet userinfo = with(path, "/:;=@[\\]^|");
    const ByteSet component = with(userinfo, "$%&+,");
    // The order has to follow the enum, because the lookups cast the enum value to an index.
    return {c0, fragment, query, special_query, path, userinfo, component};
}

constexpr std::array<ByteSet, set_count> sets = make_sets();

} // namespace

bool in_percent_encode_set(unsigned char byte, PercentEncodeSet set) {
    return sets[static_cast<std::size_t>(set)][byte];
}

// The percent sign is in the component set alone: "%20" becomes "%2520" there and passes unchanged
// through the others. The view must not point into out, whose storage may move as it grows.
void append_percent_encoded(std::string& out, std::string_view utf8, PercentEncodeSet set) {
    static constexpr char digits[] = "0123456789ABCDEF";
    const ByteSet& table = sets[static_cast<std::size_t>(set)];
    for (char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (table[byte]) {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0xF];
        } else {
            out += c;
        }
    }
}

std::string percent_encode(std::string_view utf8, PercentEncodeSet set) {
    std::string out;
    // A lower bound only, since an escaped byte takes three characters.
    out.reserve(utf8.size());
    append_percent_encoded(out, utf8, set);
    return out;
}

} // namespace quorvan::url
