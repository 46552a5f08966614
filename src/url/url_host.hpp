#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quorvan::url {

// The host parser: "[...]" is an IPv6 address; for non-special schemes
// (`opaque`) anything else is an opaque host; otherwise the input is
// percent-decoded and becomes a domain or, if it ends in a number, an IPv4
// address. Returns the serialised host ("[::1]", "127.0.0.1", "example.com").
std::expected<std::string, std::string> parse_host(std::string_view input, bool opaque);

} // namespace quorvan::url
