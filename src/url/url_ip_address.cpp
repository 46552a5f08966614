/*
 * Converts IPv4 and IPv6 host text to numbers and numbers back to text. The test for a numeric
 * last label and the IPv4 parser share the same splitting and number reading, and a host is meant
 * to pass that test before it is parsed. The IPv6 parser walks its input once, filling 16-bit
 * pieces from the left, and moves the pieces after "::" to the end when the input is used up.
 * Serialising a parsed value gives one spelling, whatever form the input had.
 */
#include "url/url_ip_address.hpp"

#include "text/percent_decoding.hpp"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace quorvan::url {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Returns at least one part, so callers may use back() at once: "" gives one empty part and "1.2."
// gives "1", "2" and "". The parts are views into `input`, whose text must outlive them.
std::vector<std::string_view> split_on_dots(std::string_view input) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = input.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(input.substr(start));
            return parts;
        }
        parts.push_back(input.substr(start, dot - start));
        start = dot + 1;
    }
}

// Values above 2^32 only ever mean "out of range", so they saturate instead of
// growing: a part of any length costs nothing extra.
constexpr std::uint64_t saturated = std::uint64_t{1} << 40;

std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    if (input.empty()) {
        return std::nullopt;
    }
    unsigned radix = 10;
    // The hex prefix must be tested before the octal one, or "0x10" would lose just its "0" and
    // fail at the "x". A bare "0x" leaves no digits and yields 0; a single "0" is too short for
    // either prefix and is read as decimal.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : input) {
        const int digit = hex_digit_value(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= radix) {
            return std::nullopt;
        }
        // `value` is at most 2^40 here, so multiplying by 16 and adding 15 stays far below 2^64.
        // The loop goes on after saturation because a later invalid digit must still make the part
        // a non-number.
        value = value * radix + static_cast<unsigned>(digit);
        if (value > saturated) {
            value = saturated;
        }
    }
    return value;
}

} // namespace

bool ends_in_a_number(std::string_view domain) {
    std::vector<std::string_view> parts = split_on_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1) {
            return false;
        }
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    // All-digit labels count even when they are not valid numbers: "09" fails as octal, but
    // returning true sends the host to parse_ipv4, which rejects it, instead of letting it pass as
    // a domain name.
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) {
        return true;
    }
    return parse_ipv4_number(last).has_value();
}

std::expected<std::uint32_t, std::string> parse_ipv4(std::string_view input) {
    std::vector<std::string_view> parts = split_on_dots(input);
    if (parts.back().empty() && parts.size() > 1) {
        parts.pop_back();
    }
    if (parts.size() > 4) {
        return std::unexpected("IPv4-too-many-parts: the IPv4 address has more than four parts");
    }
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        const std::optional<std::uint64_t> number = parse_ipv4_number(part);
        if (!number) {
            return std::unexpected(
                "IPv4-non-numeric-part: a part of the IPv4 address is not a number");
        }
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) {
            return std::unexpected(
                "IPv4-out-of-range-part: a part of the IPv4 address is greater than 255");
        }
    }
    // The last part covers the bytes that the earlier parts leave over. There are one to four
    // numbers here, so the limit runs from 2^32 for one down to 256 for four.
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) {
        return std::unexpected(
            "IPv4-out-of-range-part: the IPv4 address is greater than 255.255.255.255");
    }
    // Earlier parts go to the top bytes in order. For "1.2.772" the sum is 772 + (2 << 16) + (1 <<
    // 24) = 0x01020304, which is 1.2.3.4.
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        address += numbers[i] << (8 * (3 - i));
    }
    return static_cast<std::uint32_t>(address);
}

// `piece_index` is the next piece to fill and `compress` the index just after the "::", if one was
// seen. Pieces start at zero, so those that are never written already hold the right value.
std::expected<Ipv6Address, std::string> parse_ipv6(std::string_view input) {
    Ipv6Address address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    // Reading past the end gives NUL, which the input itself may also contain; eof() tells the two
    // apart.
    const auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
    const auto eof = [&] { return pointer >= input.size(); };

    if (at(pointer) == ':' && !eof()) {
        if (at(pointer + 1) != ':' || pointer + 1 >= input.size()) {
            return std::unexpected(
                "IPv6-invalid-compression: the IPv6 address begins with a lone \":\"");
        }
        pointer += 2;
        // "::" stands for at least one zero piece, so the index steps over that piece before
        // `compress` is recorded.
        compress = ++piece_index;
    }
    while (!eof()) {
        // This check comes before any write in the loop and keeps `piece_index` within the array.
        if (piece_index == 8) {
            return std::unexpected(
                "IPv6-too-many-pieces: the IPv6 address has more than eight pieces");
        }
        // The colon after a piece is consumed further down, so a colon met here is the second one
        // of a "::".
        if (at(pointer) == ':') {
            if (compress) {
                return std::unexpected(
                    "IPv6-multiple-compression: the IPv6 address has more than one \"::\"");
            }
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // Stops after four digits, so that the value fits 16 bits; a fifth digit is then refused
        // as an invalid code point.
        while (length < 4 && !eof() && hex_digit_value(at(pointer)) >= 0) {
            value = value * 0x10 + static_cast<unsigned>(hex_digit_value(at(pointer)));
            ++pointer;
            ++length;
        }
        if (!eof() && at(pointer) == '.') {
            if (length == 0) {
                return std::unexpected("IPv4-in-IPv6-invalid-code-point: the IPv4 part of the IPv6 "
                                       "address is invalid");
            }
            // The digits just read as hex are the first decimal number of an IPv4 part, so they
            // are read again. That part fills two pieces and therefore has to start at piece 6 or
            // earlier.
            pointer -= length;
            if (piece_index > 6) {
                return std::unexpected("IPv4-in-IPv6-too-many-pieces: the IPv6 address has too "
                                       "many pieces before its IPv4 part");
            }
            int numbers_seen = 0;
            while (!eof()) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    // A dot is required between numbers, and after the fourth number nothing more
                    // may follow.
                    if (at(pointer) == '.' && numbers_seen < 4) {
                        ++pointer;
                    } else {
                        return std::unexpected("IPv4-in-IPv6-invalid-code-point: the IPv4 part of "
                                               "the IPv6 address is invalid");
                    }
                }
                if (eof() || !is_digit(at(pointer))) {
                    return std::unexpected("IPv4-in-IPv6-invalid-code-point: the IPv4 part of the "
                                           "IPv6 address is invalid");
                }
                while (!eof() && is_digit(at(pointer))) {
                    const unsigned number = static_cast<unsigned>(at(pointer) - '0');
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return std::unexpected("IPv4-in-IPv6-invalid-code-point: a number in the "
                                               "IPv4 part of the IPv6 address has a leading 0");
                    } else {
                        ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255) {
                        return std::unexpected("IPv4-in-IPv6-out-of-range-part: a number in the "
                                               "IPv4 part of the IPv6 address is greater than 255");
                    }
                    ++pointer;
                }
                // Two numbers share a piece, the first in the high byte: 192 and 168 give 192 *
                // 0x100 + 168 = 0xC0A8. The index moves on after the second and fourth numbers.
                address[piece_index] =
                    static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) {
                    ++piece_index;
                }
            }
            if (numbers_seen != 4) {
                return std::unexpected("IPv4-in-IPv6-too-few-parts: the IPv4 part of the IPv6 "
                                       "address has fewer than four numbers");
            }
            break;
        }
        if (!eof() && at(pointer) == ':') {
            ++pointer;
            // "1:" ends here with an error, while "1::" still has its second colon to read.
            if (eof()) {
                return std::unexpected(
                    "IPv6-invalid-code-point: the IPv6 address ends with a lone \":\"");
            }
        } else if (!eof()) {
            return std::unexpected(
                "IPv6-invalid-code-point: the IPv6 address holds an invalid code point");
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    if (compress) {
        // Moves the pieces after "::" to the end, last one first so that none is overwritten.
        // "1::2:3" has 2 and 3 at indices 2 and 3 with `compress` 2; the two swaps put 3 at index
        // 7 and 2 at index 6, and zeros take their old places.
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return std::unexpected("IPv6-too-few-pieces: the IPv6 address has fewer than eight pieces");
    }
    return address;
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift != 0) {
            out += '.';
        }
    }
    return out;
}

std::string serialize_ipv6(const Ipv6Address& address) {
    // The first longest run of zero pieces, if it is at least two long.
    std::optional<std::size_t> compress;
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < 8 && address[end] == 0) {
            ++end;
        }
        // Starting from 1 with a strict comparison skips single zeros and keeps the earlier of two
        // equal runs: 1:0:0:2:0:0:3:4 becomes "1::2:0:0:3:4".
        if (end - i > best_length) {
            best_length = end - i;
            compress = i;
        }
        i = end;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    bool ignore0 = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0) {
            continue;
        }
        ignore0 = false;
        if (compress == i) {
            // After an earlier piece its own ":" is already written, so one more completes the
            // "::"; at index 0 both are needed.
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        bool leading = true;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (address[i] >> shift) & 0xF;
            // Leading zeros are dropped, but the last digit is kept, so 0x0db8 prints "db8" and a
            // zero piece prints "0".
            if (leading && digit == 0 && shift != 0) {
                continue;
            }
            leading = false;
            out += digits[digit];
        }
        if (i != 7) {
            out += ':';
        }
    }
    return out;
}

} // namespace quorvan::url
