#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quorvan::url {

using Ipv6Address = std::array<std::uint16_t, 8>;

// A domain whose last label (ignoring one trailing dot) is all digits or a
// "0x" hex number is an IPv4 address or nothing: such hosts go to parse_ipv4.
bool ends_in_a_number(std::string_view domain);

// Dotted form with one to four parts, each decimal, octal ("0" prefix) or hex
// ("0x" prefix); the last part fills the remaining bytes.
std::expected<std::uint32_t, std::string> parse_ipv4(std::string_view input);

// The text between the brackets, with "::" compression and a trailing IPv4 part.
std::expected<Ipv6Address, std::string> parse_ipv6(std::string_view input);

std::string serialize_ipv4(std::uint32_t address);

// Lower-case hex pieces; the first longest run of two or more zero pieces becomes "::".
// No brackets.
std::string serialize_ipv6(const Ipv6Address& address);

} // namespace quorvan::url
